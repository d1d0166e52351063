#include "testsupport/SshfsShare.h"

#include "testsupport/MailServers.h"
#include "testsupport/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QThread>

#include <csignal>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// The checks run from the cheapest to the one that starts a process, and the first that fails
// gives the reason.
QString SshfsShare::unavailableReason()
{
    if (::geteuid() != 0) return QStringLiteral("the shared-folder tests need root (UTS namespaces, sshd, mounts)");
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return QStringLiteral("no usable /dev/fuse: FUSE is missing here");
    for (const char* name : {"sshd", "sshfs", "ssh-keygen", "unshare"})
        if (program(name).isEmpty()) return QStringLiteral("%1 is not installed (scripts/install-deps.sh)").arg(name);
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
    // Empty before start() and after stop(), since the path lives in the temporary folder.
    return m_dir ? m_dir->file(QStringLiteral("share")) : QString();
}

QString SshfsShare::mount(int workstation) const
{
    return m_dir ? m_dir->file(QStringLiteral("ws%1").arg(workstation)) : QString();
}

QStringList SshfsShare::command(int workstation, const QString& program, const QStringList& args) const
{
    return withHostName(workstation, program, args);
}

bool SshfsShare::start(const QString& sshfsOptions)
{
    // A second start() begins from nothing: old mounts, processes and folder go first.
    stop();
    m_error = unavailableReason();
    if (!m_error.isEmpty()) return false;
    m_dir = std::make_unique<TempDir>();
    QDir(m_dir->path()).mkpath(QStringLiteral("share"));
    // The mount points have to exist before sshfs is run on them.
    QDir(m_dir->path()).mkpath(QStringLiteral("ws0"));
    QDir(m_dir->path()).mkpath(QStringLiteral("ws1"));
    const QString hostKey = m_dir->file(QStringLiteral("host_key")), userKey = m_dir->file(QStringLiteral("user_key"));
    for (const QString& key : {hostKey, userKey}) {
        if (runProgram(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-f", key}) != 0) {
            m_error = QStringLiteral("ssh-keygen failed");
            return false;
        }
    }
    // The user key's public half is the whole list of keys sshd accepts, so only this share's own
    // mounts can log in.
    QFile::copy(userKey + QStringLiteral(".pub"), m_dir->file(QStringLiteral("authorized_keys")));
    m_port = unusedPort();
    const QString config = m_dir->file(QStringLiteral("sshd_config"));
    const QString sftp = QFile::exists(QStringLiteral("/usr/lib/openssh/sftp-server"))
        ? QStringLiteral("/usr/lib/openssh/sftp-server")
        : QStringLiteral("internal-sftp");
    // Root may log in by key only, which is how sshfs connects. StrictModes is off because sshd
    // would otherwise judge the owner and mode of the key file and the folders above it. The port
    // is filled in first, then the three paths in a single arg() call, so a "%" in a path is not
    // taken for a place marker.
    writeFile(config,
        QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\nAuthorizedKeysFile %3\n"
                       "PermitRootLogin prohibit-password\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                       "UsePAM no\nStrictModes no\nPidFile none\nSubsystem sftp %4\nLogLevel ERROR\n")
            .arg(m_port)
            .arg(hostKey, m_dir->file(QStringLiteral("authorized_keys")), sftp)
            .toUtf8());
    // ssh and sshd refuse a private key that others can read.
    QFile::setPermissions(hostKey, QFile::ReadOwner | QFile::WriteOwner);
    QFile::setPermissions(userKey, QFile::ReadOwner | QFile::WriteOwner);
    // Kept for startServer(), which mounts again with the same options.
    m_options = sshfsOptions;
    return startSshd() && mountOne(0) && mountOne(1);
}

bool SshfsShare::startSshd()
{
    ::mkdir("/run/sshd", 0755); // privilege separation wants it
    // -D keeps sshd in the foreground, so the id returned is the listener's own, which
    // killServer() and stop() rely on. -e sends its messages to standard error and so into
    // sshd.log. sshd runs itself again for connections and insists on being started by an absolute
    // path, which program() gives.
    m_sshd = spawnLogged({program("sshd"), QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"),
                             m_dir->file(QStringLiteral("sshd_config"))},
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
    if (!listening)
        m_error = QStringLiteral("sshd does not listen: ") + QString::fromUtf8(readFile(m_dir->file("sshd.log")));
    return listening;
}

void SshfsShare::killServer()
{
    // The listener and every process below it (one per connection, and its sftp-server), killed at once:
    // the connections end as a power cut ends them.
    QList<qint64> gone {m_sshd};
    // Passes over /proc repeat until one adds nothing, because a child can be listed before its
    // parent. With sshd 500, its child 620 and 620's child 610, the first pass meets 610 too early
    // and adds only 620, the second adds 610, and the third ends the loop.
    for (bool more = true; more;) {
        more = false;
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool numeric = false;
            const qint64 pid = entry.toLongLong(&numeric);
            if (!numeric || gone.contains(pid)) continue;
            const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
            // The program name stands in parentheses and may itself hold spaces or ")", so the
            // split starts after the last ")". From "620 (sshd) S 500 ..." the fields are "S",
            // "500" and so on, and fields[1] is the parent. A process that ended meanwhile reads
            // as empty, gives one field and is passed over.
            const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && gone.contains(fields[1].toLongLong())) {
                gone << pid;
                more = true;
            }
        }
    }
    // Only the listener is a child of this process, so it alone is waited for below.
    for (const qint64 pid : gone) ::kill(pid_t(pid), SIGKILL);
    ::waitpid(pid_t(m_sshd), nullptr, 0);
    // Cleared so that a later stop() does not signal an id the system may have given to another
    // process.
    m_sshd = 0;
}

bool SshfsShare::startServer()
{
    // The same configuration file is used, so sshd comes back on the same port with the same host
    // key.
    if (!startSshd()) return false;
    for (int ws = 0; ws < 2; ++ws) {
        // sshfs ends with its connection; its mount answers "not connected" until it is mounted again.
        if (m_sshfs[ws] > 0 && ::waitpid(pid_t(m_sshfs[ws]), nullptr, WNOHANG) == 0) continue;
        // Either there was no process or waitpid has just collected it; the id must not be used
        // again.
        m_sshfs[ws] = 0;
        // The dead mount still covers the folder and has to be detached before sshfs can mount
        // there again.
        if (m_mounted[ws]) ::umount2(QFile::encodeName(mount(ws)).constData(), MNT_DETACH);
        m_mounted[ws] = false;
        if (!mountOne(ws)) return false;
    }
    return true;
}

bool SshfsShare::mountOne(int ws)
{
    // Nobody can answer a prompt here: BatchMode makes ssh fail instead of asking, and the host
    // key, new with each start(), is accepted without being remembered.
    QStringList o {QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("UserKnownHostsFile=/dev/null"),
        QStringLiteral("IdentityFile=") + m_dir->file(QStringLiteral("user_key")), QStringLiteral("BatchMode=yes"),
        QStringLiteral("LogLevel=ERROR")};
    // All options end up in one comma-separated -o value, so the caller's string may itself hold
    // several, separated by commas.
    if (!m_options.isEmpty()) o << m_options;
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
    // Waits for the mount to appear, up to two minutes. An sshfs that has already ended will never
    // mount, so its exit ends the wait early and clears its id.
    for (QDeadlineTimer deadline(120000); !isFuseMount(mount(ws)) && !deadline.hasExpired();) {
        if (::waitpid(pid_t(m_sshfs[ws]), nullptr, WNOHANG) == pid_t(m_sshfs[ws])) {
            m_sshfs[ws] = 0;
            break;
        }
        QThread::msleep(10);
    }
    // Asked once more after the loop, which also ends on time-out or on sshfs's exit; on failure
    // the log becomes part of error().
    m_mounted[ws] = isFuseMount(mount(ws));
    if (!m_mounted[ws]) m_error = QStringLiteral("sshfs did not mount: ") + QString::fromUtf8(readFile(log));
    return m_mounted[ws];
}

void SshfsShare::stop()
{
    // Mounts go before the processes and the folder: removing the folder while a mount is still in
    // it would reach through to the served files. MNT_DETACH works even when a program still has
    // files open there.
    for (int ws = 0; ws < 2; ++ws) {
        if (m_mounted[ws]) ::umount2(QFile::encodeName(mount(ws)).constData(), MNT_DETACH);
        m_mounted[ws] = false;
        stopPid(m_sshfs[ws]);
    }
    stopPid(m_sshd);
    m_dir.reset();
}

} // namespace testsupport
