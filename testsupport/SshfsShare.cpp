#include "testsupport/SshfsShare.h"

#include "testsupport/MailServers.h"
#include "testsupport/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <vector>

#include <fcntl.h>
#include <spawn.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

constexpr long kFuseMagic = 0x65735546;

bool isFuseMount(const QString& path)
{
    struct statfs fs;
    return ::statfs(QFile::encodeName(path).constData(), &fs) == 0 && fs.f_type == kFuseMagic;
}

// Started as our child (so it can be waited for), its output into a log file.
qint64 spawnLogged(const QStringList& command, const QString& log)
{
    const int out = ::open(QFile::encodeName(log).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out < 0) return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, out, 2);
    std::vector<QByteArray> storage;
    for (const QString& a : command) storage.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out);
    return rc == 0 ? qint64(pid) : 0;
}

void stopPid(qint64& pid)
{
    if (pid <= 0) return;
    ::kill(pid_t(pid), SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid_t(pid), nullptr, WNOHANG) == pid_t(pid)) {
            pid = 0;
            return;
        }
        QThread::msleep(10);
    }
    ::kill(pid_t(pid), SIGKILL);
    ::waitpid(pid_t(pid), nullptr, 0);
    pid = 0;
}

} // namespace

QString SshfsShare::unavailableReason()
{
    if (::geteuid() != 0) return QStringLiteral("the shared-folder tests need root (UTS namespaces, sshd, mounts)");
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return QStringLiteral("no usable /dev/fuse: FUSE is missing here");
    for (const char* program : {"sshd", "sshfs", "ssh-keygen", "unshare"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(program),
            {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin"), QStringLiteral("/bin")});
        if (found.isEmpty()) return QStringLiteral("%1 is not installed (scripts/install-deps.sh)").arg(program);
    }
    // A UTS namespace of our own: the two workstations need their own host names.
    if (runProgram(QStringLiteral("unshare"), {"--uts", "true"}) != 0)
        return QStringLiteral("cannot make a UTS namespace (unshare --uts)");
    return {};
}

SshfsShare::SshfsShare() = default;

SshfsShare::~SshfsShare()
{
    stop();
}

QString SshfsShare::serverFolder() const
{
    return m_dir ? m_dir->file(QStringLiteral("share")) : QString();
}

QString SshfsShare::mount(int workstation) const
{
    return m_dir ? m_dir->file(QStringLiteral("ws%1").arg(workstation)) : QString();
}

QString SshfsShare::hostName(int workstation) const
{
    return QStringLiteral("workstation%1").arg(workstation + 1);
}

QStringList SshfsShare::command(int workstation, const QString& program, const QStringList& args) const
{
    QStringList out {QStringLiteral("--uts"), QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
        QStringLiteral("hostname \"$0\" && exec \"$@\""), hostName(workstation), program};
    out += args;
    out.prepend(QStringLiteral("unshare"));
    return out;
}

bool SshfsShare::start(const QString& sshfsOptions)
{
    stop();
    m_error = unavailableReason();
    if (!m_error.isEmpty()) return false;
    m_dir = std::make_unique<TempDir>();
    QDir(m_dir->path()).mkpath(QStringLiteral("share"));
    QDir(m_dir->path()).mkpath(QStringLiteral("ws0"));
    QDir(m_dir->path()).mkpath(QStringLiteral("ws1"));
    const QString hostKey = m_dir->file(QStringLiteral("host_key")), userKey = m_dir->file(QStringLiteral("user_key"));
    for (const QString& key : {hostKey, userKey}) {
        if (runProgram(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-f", key}) != 0) {
            m_error = QStringLiteral("ssh-keygen failed");
            return false;
        }
    }
    QFile::copy(userKey + QStringLiteral(".pub"), m_dir->file(QStringLiteral("authorized_keys")));
    m_port = unusedPort();
    const QString config = m_dir->file(QStringLiteral("sshd_config"));
    const QString sftp = QFile::exists(QStringLiteral("/usr/lib/openssh/sftp-server"))
        ? QStringLiteral("/usr/lib/openssh/sftp-server")
        : QStringLiteral("internal-sftp");
    writeFile(config,
        QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\nAuthorizedKeysFile %3\n"
                       "PermitRootLogin prohibit-password\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                       "UsePAM no\nStrictModes no\nPidFile none\nSubsystem sftp %4\nLogLevel ERROR\n")
            .arg(m_port)
            .arg(hostKey, m_dir->file(QStringLiteral("authorized_keys")), sftp)
            .toUtf8());
    QFile::setPermissions(hostKey, QFile::ReadOwner | QFile::WriteOwner);
    QFile::setPermissions(userKey, QFile::ReadOwner | QFile::WriteOwner);
    ::mkdir("/run/sshd", 0755); // privilege separation wants it
    m_sshd = spawnLogged({QStandardPaths::findExecutable(QStringLiteral("sshd"), {QStringLiteral("/usr/sbin")}),
                             QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), config},
        m_dir->file(QStringLiteral("sshd.log")));
    if (m_sshd <= 0) {
        m_error = QStringLiteral("sshd did not start");
        return false;
    }
    // Bounded only against hanging: sshd starts slowly on a loaded machine.
    bool listening = false;
    for (QDeadlineTimer deadline(120000); !listening && !deadline.hasExpired();) {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_port));
        listening = probe.waitForConnected(100);
        if (!listening) QThread::msleep(10);
    }
    if (!listening) {
        m_error = QStringLiteral("sshd does not listen: ") + QString::fromUtf8(readFile(m_dir->file("sshd.log")));
        return false;
    }
    for (int ws = 0; ws < 2; ++ws)
        if (!mountOne(ws, sshfsOptions)) return false;
    return true;
}

bool SshfsShare::mountOne(int ws, const QString& options)
{
    QStringList o {QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("UserKnownHostsFile=/dev/null"),
        QStringLiteral("IdentityFile=") + m_dir->file(QStringLiteral("user_key")), QStringLiteral("BatchMode=yes"),
        QStringLiteral("LogLevel=ERROR")};
    if (!options.isEmpty()) o << options;
    const QString log = m_dir->file(QStringLiteral("sshfs%1.log").arg(ws));
    // In the foreground, so that the process id is the one that serves the mount.
    m_sshfs[ws] = spawnLogged(
        {QStringLiteral("sshfs"), QStringLiteral("-f"), QStringLiteral("-p"), QString::number(m_port),
            QStringLiteral("-o"), o.join(u','), QStringLiteral("root@127.0.0.1:") + serverFolder(), mount(ws)},
        log);
    if (m_sshfs[ws] <= 0) {
        m_error = QStringLiteral("sshfs did not start");
        return false;
    }
    for (QDeadlineTimer deadline(120000); !isFuseMount(mount(ws)) && !deadline.hasExpired();) {
        if (::waitpid(pid_t(m_sshfs[ws]), nullptr, WNOHANG) == pid_t(m_sshfs[ws])) {
            m_sshfs[ws] = 0;
            break;
        }
        QThread::msleep(10);
    }
    m_mounted[ws] = isFuseMount(mount(ws));
    if (!m_mounted[ws]) m_error = QStringLiteral("sshfs did not mount: ") + QString::fromUtf8(readFile(log));
    return m_mounted[ws];
}

void SshfsShare::stop()
{
    for (int ws = 0; ws < 2; ++ws) {
        if (m_mounted[ws]) ::umount2(QFile::encodeName(mount(ws)).constData(), MNT_DETACH);
        m_mounted[ws] = false;
        stopPid(m_sshfs[ws]);
    }
    stopPid(m_sshd);
    m_dir.reset();
}

} // namespace testsupport
