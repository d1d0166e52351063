/*
 * Holds what the kinds of share have in common: choosing and starting one, giving a command a
 * workstation's host name, and starting and stopping helper processes. spawnLogged() hands out a
 * process id and stopPid() takes it back and sets it to 0; in both, 0 means that no process is
 * there.
 */
#include "testsupport/WorkstationShare.h"

#include "testsupport/SambaShare.h"
#include "testsupport/SshfsShare.h"

#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <vector>

#include <fcntl.h>
#include <spawn.h>

#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

QString WorkstationShare::unavailableReason(Kind kind)
{
    return kind == Kind::Smb ? SambaShare::unavailableReason() : SshfsShare::unavailableReason();
}

// error is written only on failure and must not be null. A share that failed to start is destroyed
// here, after its message has been copied out.
std::unique_ptr<WorkstationShare> WorkstationShare::started(Kind kind, QString* error)
{
    if (kind == Kind::Smb) {
        auto share = std::make_unique<SambaShare>();
        if (share->start()) return share;
        *error = share->error();
        return nullptr;
    }
    auto share = std::make_unique<SshfsShare>();
    if (share->start()) return share;
    *error = share->error();
    return nullptr;
}

const char* WorkstationShare::name(Kind kind)
{
    return kind == Kind::Smb ? "smb" : "sshfs";
}

QString WorkstationShare::hostName(int workstation) const
{
    // Workstations count from 0 in the code and from 1 in their names: 0 is "workstation1".
    return QStringLiteral("workstation%1").arg(workstation + 1);
}

QStringList WorkstationShare::withHostName(int workstation, const QString& program, const QStringList& args) const
{
    // The shell gets the host name as $0 and the program with its arguments as "$@", so none of
    // them needs quoting. For workstation 0 and "ls -l" it sets the name workstation1 and then
    // becomes ls. The name changes only inside the new UTS namespace.
    QStringList out {QStringLiteral("unshare"), QStringLiteral("--uts"), QStringLiteral("--"),
        QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("hostname \"$0\" && exec \"$@\""),
        hostName(workstation), program};
    out += args;
    return out;
}

qint64 WorkstationShare::spawnLogged(const QStringList& command, const QString& log)
{
    // Appending keeps the messages of an earlier run when a server is started again. O_CLOEXEC
    // closes this descriptor in the child, where the copies made as 1 and 2 stay open.
    const int out = ::open(QFile::encodeName(log).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out < 0) return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, out, 2);
    // Owns the bytes that argv points into, so it has to live until the spawn call has returned.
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

void WorkstationShare::stopPid(qint64& pid)
{
    if (pid <= 0) return;
    ::kill(pid_t(pid), SIGTERM);
    // Allows 200 waits of 10 ms, about two seconds, for an orderly end before SIGKILL. The process
    // must be a child of this one, or waitpid could not collect it.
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

bool WorkstationShare::isFuseMount(const QString& path)
{
    constexpr long kFuseMagic = 0x65735546;
    struct statfs fs;
    // The folder exists before anything is mounted on it, so the file system's type is what tells.
    // A mount whose sshfs has ended makes statfs fail and counts as not mounted.
    return ::statfs(QFile::encodeName(path).constData(), &fs) == 0 && fs.f_type == kFuseMagic;
}

QString WorkstationShare::program(const char* name)
{
    // Searches these folders instead of PATH, since a PATH without the sbin folders would hide
    // sshd. The result is an absolute path, or empty when nothing is found.
    return QStandardPaths::findExecutable(QString::fromLatin1(name),
        {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin"), QStringLiteral("/bin")});
}

} // namespace testsupport
