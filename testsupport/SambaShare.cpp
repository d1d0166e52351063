/*
 * Builds the share out of child processes. start() spawns a holder that keeps a new network and
 * mount namespace alive; startServer() and mountOne() then enter it through the holder's pid to
 * run smbd and one smbnetfs per workstation, so the holder has to come first. This process stays
 * outside and looks in through /proc: files by the holder's root, the listening port by its socket
 * table. stop() ends the clients, the server, whatever else runs in the namespace, and the holder
 * last.
 */
#include "testsupport/SambaShare.h"

#include "testsupport/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <functional>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Polls until done() holds, alive() fails or two minutes (a loaded machine) passed.
bool waitFor(const std::function<bool()>& done, const std::function<bool()>& alive)
{
    // done() is asked before alive(), so a result reached just before the process ended still
    // counts; the last call covers a condition met during the final sleep.
    for (QDeadlineTimer deadline(120000); !deadline.hasExpired();) {
        if (done()) return true;
        if (!alive()) return false;
        QThread::msleep(10);
    }
    return done();
}

bool running(qint64 pid)
{
    // Works only for children of this process: waitpid() gives 0 while one runs, reaps it once it
    // has ended, and gives -1 for other pids.
    return pid > 0 && ::waitpid(pid_t(pid), nullptr, WNOHANG) == 0;
}

// Whether the network namespace of pid has a socket listening on 127.0.0.1:445.
bool listensOn445(qint64 pid)
{
    const QList<QByteArray> lines = readFile(QStringLiteral("/proc/%1/net/tcp").arg(pid)).split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() > 3 && f.at(1) == "0100007F:01BD" && f.at(3) == "0A") return true;
    }
    return false;
}

// The network namespace of a process ("net:[inode]"), empty when it is gone.
QByteArray netNamespace(qint64 pid)
{
    // readlink() adds no terminator, so the last byte is held back as a zero.
    char target[64] = {};
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/ns/net";
    return ::readlink(link.constData(), target, sizeof target - 1) > 0 ? QByteArray(target) : QByteArray();
}

constexpr char kShare[] = "dict";

} // namespace

QString SambaShare::unavailableReason()
{
    if (::geteuid() != 0) return QStringLiteral("the SMB share tests need root (namespaces, smbd, mounts)");
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return QStringLiteral("no usable /dev/fuse: FUSE is missing here");
    for (const char* name : {"smbd", "smbnetfs", "unshare", "nsenter", "setsid", "ip"})
        if (program(name).isEmpty()) return QStringLiteral("%1 is not installed (scripts/install-deps.sh)").arg(name);
    // Tried for real, because root inside a container may still lack the right to make namespaces.
    if (runProgram(QStringLiteral("unshare"), {"--net", "--mount", "--uts", "true"}) != 0)
        return QStringLiteral("cannot make network, mount and UTS namespaces (unshare)");
    return {};
}

// Defined here because the header only declares TempDir, and unique_ptr needs the whole type to
// delete it.
SambaShare::SambaShare() = default;

SambaShare::~SambaShare()
{
    stop();
}

QString SambaShare::serverFolder() const
{
    return m_dir ? m_dir->file(QStringLiteral("share")) : QString();
}

QString SambaShare::mount(int workstation) const
{
    return m_dir ? m_dir->file(QStringLiteral("ws%1/127.0.0.1/%2").arg(workstation).arg(QLatin1String(kShare)))
                 : QString();
}

QStringList SambaShare::command(int workstation, const QString& program, const QStringList& args) const
{
    return QStringList {QStringLiteral("nsenter"), QStringLiteral("-t"), QString::number(m_holder),
               QStringLiteral("-n"), QStringLiteral("-m"), QStringLiteral("--")}
    + withHostName(workstation, program, args);
}

bool SambaShare::waitUntilClosedOnServer(const QString& relative) const
{
    // The server's own list of open files (its lock database, read without the network).
    const QStringList args
        = {QStringLiteral("-L"), QStringLiteral("--configfile=") + m_dir->file(QStringLiteral("samba/smb.conf"))};
    // The blanks on both sides make it match a whole name, so "a.txt" is not found in "data.txt".
    const QByteArray name = ' ' + relative.toUtf8() + ' ';
    for (QDeadlineTimer deadline(60000); !deadline.hasExpired(); QThread::msleep(20)) {
        QByteArray out;
        // One of the two headings has to appear, so output without any list is not taken for a
        // closed file.
        if (runProgram(program("smbstatus"), args, &out) == 0
            && (out.contains("Locked files") || out.contains("No locked files")) && !out.contains(name))
            return true;
    }
    return false;
}

QString SambaShare::reached(int workstation, const QString& relative) const
{
    return seen(on(workstation, relative));
}

QString SambaShare::seen(const QString& path) const
{
    // /proc/<pid>/root is the file system as that process sees it, mounts included. The path must
    // be absolute: with holder 4321, "/tmp/x/ws0" becomes "/proc/4321/root/tmp/x/ws0".
    return QStringLiteral("/proc/%1/root%2").arg(m_holder).arg(path);
}

QString SambaShare::log(const QString& name) const
{
    return m_dir->file(name + QStringLiteral(".log"));
}

bool SambaShare::start()
{
    stop();
    m_error = unavailableReason();
    if (!m_error.isEmpty()) return false;
    m_dir = std::make_unique<TempDir>();
    // The umask belongs to the whole process and is inherited by the programs started below; the
    // old value is kept for stop().
    m_umask = int(::umask(0));
    // The server serves guests as the user nobody, who must reach the shared folder.
    ::chmod(QFile::encodeName(m_dir->path()).constData(), 0755);
    for (const char* f : {"share", "ws0", "ws1", "home0/.smb", "home1/.smb", "samba/private", "samba/lock",
             "samba/state", "samba/cache", "samba/pid", "samba/ncalrpc"})
        QDir(m_dir->path()).mkpath(QString::fromLatin1(f));
    ::chmod(QFile::encodeName(serverFolder()).constData(), 0777);
    // The namespace: its loopback brought up, then held by a process that waits to be ended.
    const QString up = m_dir->file(QStringLiteral("namespace-up"));
    // The path arrives as $0, so the script needs no quoting for its content. The file appears
    // only once loopback is up, and exec lets sleep keep the shell's pid, so ending m_holder
    // leaves no child behind.
    m_holder = spawnLogged(
        {QStringLiteral("unshare"), QStringLiteral("--net"), QStringLiteral("--mount"), QStringLiteral("--propagation"),
            QStringLiteral("private"), QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
            QStringLiteral("ip link set lo up && : > \"$0\" && exec sleep infinity"), up},
        log(QStringLiteral("namespace")));
    if (m_holder <= 0 || !waitFor([&] { return QFileInfo::exists(up); }, [&] { return running(m_holder); })) {
        m_error = QStringLiteral("the namespace was not made: ")
            + QString::fromUtf8(readFile(log(QStringLiteral("namespace"))));
        return false;
    }
    // The server comes first, as each mountOne() waits until the share can be reached through its
    // mount.
    return startServer() && mountOne(0) && mountOne(1);
}

bool SambaShare::startServer()
{
    const QString samba = m_dir->file(QStringLiteral("samba"));
    const QString config = samba + QStringLiteral("/smb.conf");
    // The directories named here lie in the private folder, apart from those of a Samba installed
    // on the machine. This can run again after killServer(), which leaves the namespace, the
    // folder and the clients in place.
    writeFile(config,
        QStringLiteral("[global]\n"
                       "server role = standalone server\nworkgroup = OFFICE\nnetbios name = SERVER\n"
                       "interfaces = lo\nbind interfaces only = yes\nsmb ports = 445\ndisable netbios = yes\n"
                       "private dir = %1/private\nlock directory = %1/lock\nstate directory = %1/state\n"
                       "cache directory = %1/cache\npid directory = %1/pid\nncalrpc dir = %1/ncalrpc\n"
                       "binddns dir = %1/private/bind-dns\npassdb backend = tdbsam:%1/private/passdb.tdb\n"
                       "log file = %1/smbd.log\nlog level = 1\n"
                       "map to guest = Bad User\nguest account = nobody\n"
                       "load printers = no\nprinting = bsd\nprintcap name = /dev/null\ndisable spoolss = yes\n"
                       "[%2]\npath = %3\nread only = no\nguest ok = yes\nguest only = yes\n")
            .arg(samba, QLatin1String(kShare), serverFolder())
            .toUtf8());
    // In a session of its own: when it ends it ends its whole process group.
    m_smbd = spawnLogged({QStringLiteral("nsenter"), QStringLiteral("-t"), QString::number(m_holder),
                             QStringLiteral("-n"), QStringLiteral("-m"), QStringLiteral("--"), QStringLiteral("setsid"),
                             program("smbd"), QStringLiteral("--foreground"), QStringLiteral("--no-process-group"),
                             QStringLiteral("--configfile=") + config},
        log(QStringLiteral("smbd-start")));
    // The port is looked up through m_holder, whose namespace smbd joined. killServer() waits for
    // the port to close, so that an old listener is not taken for the new one.
    if (m_smbd <= 0 || !waitFor([&] { return listensOn445(m_holder); }, [&] { return running(m_smbd); })) {
        m_error = QStringLiteral("smbd does not listen: ") + QString::fromUtf8(readFile(log("smbd-start")))
            + QString::fromUtf8(readFile(samba + QStringLiteral("/smbd.log")));
        return false;
    }
    return true;
}

bool SambaShare::mountOne(int ws)
{
    const QString home = m_dir->file(QStringLiteral("home%1").arg(ws));
    const QString config = home + QStringLiteral("/.smb/smbnetfs.conf");
    // Only the host named; no browsing, no keyring; a guest, as the server takes everybody.
    writeFile(config, "auth \"guest\" \"\"\nsmb_query_browsers \"false\"\nuse_libsecret \"false\"\n");
    QFile::setPermissions(config, QFile::ReadOwner | QFile::WriteOwner); // else it ignores the auth line
    writeFile(home + QStringLiteral("/.smb/smb.conf"), "[global]\ndisable netbios = yes\n");
    const QString at = m_dir->file(QStringLiteral("ws%1").arg(ws));
    // -f keeps smbnetfs in the foreground, so m_client[ws] stays its pid. Success then takes two
    // things: a FUSE mount on the folder, and the share showing up as a folder below it, which
    // needs the server.
    m_client[ws] = spawnLogged(
        {QStringLiteral("nsenter"), QStringLiteral("-t"), QString::number(m_holder), QStringLiteral("-n"),
            QStringLiteral("-m"), QStringLiteral("--"), QStringLiteral("env"), QStringLiteral("HOME=") + home,
            program("smbnetfs"), at, QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("config=") + config},
        log(QStringLiteral("smbnetfs%1").arg(ws)));
    // Mounted, and the server's share reached through it.
    if (m_client[ws] <= 0
        || !waitFor([&] { return isFuseMount(seen(at)) && QFileInfo(seen(mount(ws))).isDir(); },
            [&] { return running(m_client[ws]); })) {
        m_error = QStringLiteral("smbnetfs did not mount the share: ")
            + QString::fromUtf8(readFile(log(QStringLiteral("smbnetfs%1").arg(ws))));
        return false;
    }
    return true;
}

void SambaShare::killServer()
{
    ::kill(pid_t(m_smbd), SIGKILL);
    ::waitpid(pid_t(m_smbd), nullptr, 0);
    m_smbd = 0;
    // Its children (one per connection) are in the namespace too, and are what the clients talk to.
    const QByteArray ours = netNamespace(m_holder);
    const QString server = QFileInfo(program("smbd")).canonicalFilePath();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        // /proc also has entries that are no processes, hence numeric. Comparing the executable
        // spares the holder and the clients, which share the namespace.
        if (numeric && netNamespace(pid) == ours
            && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == server)
            ::kill(pid_t(pid), SIGKILL);
    }
    // The connection processes are not children of this one and cannot be reaped here, so the
    // closed port serves as the sign.
    waitFor([&] { return !listensOn445(m_holder); }, [] { return true; });
}

void SambaShare::stop()
{
    for (qint64& client : m_client) stopPid(client);
    stopPid(m_smbd);
    // What the server and the clients left running in the namespace (a server process per connection, a
    // client process per server) ends with it: each by its id.
    if (m_holder > 0) {
        const QByteArray ours = netNamespace(m_holder);
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool numeric = false;
            const qint64 pid = entry.toLongLong(&numeric);
            // Without the isEmpty() test an empty ours would equal the empty result for a process
            // that has just vanished. Unlike in killServer() the program does not matter, so
            // commands still running for a workstation end too.
            if (numeric && pid != m_holder && !ours.isEmpty() && netNamespace(pid) == ours) ::kill(pid_t(pid), SIGKILL);
        }
    }
    stopPid(m_holder);
    m_dir.reset();
    // -1 means no umask was replaced, as after a start() that unavailableReason() refused or on a
    // second stop().
    if (m_umask >= 0) ::umask(mode_t(m_umask));
    m_umask = -1;
}

} // namespace testsupport
