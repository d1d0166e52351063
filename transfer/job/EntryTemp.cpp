#include "transfer/job/EntryTemp.h"

#include "base/UtilsFolders.h"
#include "platform/ServiceRoot.h"
#include "transfer/job/CTransferJob.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Free room the session's runtime folder must have to hold the private copies.
constexpr quint64 kMinRuntimeRoom = quint64(512) << 20;

QString rootBelow(const QString& base)
{
    return base + QStringLiteral("/vessikon-%1").arg(::getuid());
}

// The user's own folder for the runs' temporary folders: made 0700, and used only when it is a real
// folder of this user (not a link someone else put there).
QString privateTempRoot(const QString& base)
{
    const QString root = rootBelow(base);
    const QByteArray native = QFile::encodeName(root);
    const int made = ::mkdir(native.constData(), 0700) == 0 ? 0 : errno;
    struct stat st
    { };
    if (::lstat(native.constData(), &st) != 0) {
        errno = made != 0 && made != EEXIST ? made : errno; // why it is not there, for the run's message
        return QString();
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return QString();
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) return QString();
    return root;
}

// Removes the folders of runs whose process has ended (a killed run leaves its folder behind).
void removeDeadRunFolders(const QString& root)
{
    if (root.isEmpty()) return;
    const QStringList names = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : names) {
        bool ok = false;
        const pid_t pid = pid_t(name.toLongLong(&ok));
        if (!ok || pid <= 0 || pid == ::getpid()) continue;
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        QDir(root + u'/' + name).removeRecursively();
    }
}

} // namespace

namespace transferjob {

// Where the runs' temporary folders go: $TMPDIR when it is set; otherwise the session's runtime folder
// (memory on a desktop: the private copies cost no disk writes) while it has room; else the system's.
QString tempBase(bool disk)
{
    if (!disk && qEnvironmentVariableIsEmpty("TMPDIR")) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        struct statvfs vfs
        { };
        if (!runtime.isEmpty() && ::statvfs(QFile::encodeName(runtime).constData(), &vfs) == 0
            && quint64(vfs.f_bavail) * vfs.f_frsize >= kMinRuntimeRoom)
            return runtime;
    }
    return QDir::tempPath();
}

// A fresh temporary folder below this process's folder; the folders of ended runs go first.
QString makeTempFolder(bool disk)
{
    const QString root = privateTempRoot(tempBase(disk));
    if (root.isEmpty()) return QString();
    removeDeadRunFolders(root);
    if (!disk) {
        const QString other = tempBase(true);
        if (other != tempBase(false) && QFileInfo::exists(rootBelow(other)))
            removeDeadRunFolders(privateTempRoot(other));
    }
    const QString folder = root + u'/' + QString::number(::getpid());
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) return QString();
    if (!QFileInfo(folder).isDir()) return QString();
    return Utils::MakeTempDir(folder + u'/');
}

bool onDisk(const QString& folder)
{
    return folder.startsWith(rootBelow(tempBase(true)) + u'/');
}

// Removes a temporary folder and, when it was the last one, this process's folder above it.
void removeTempFolder(const QString& folder)
{
    if (folder.isEmpty()) return;
    if (QFileInfo::exists(folder)) QDir(folder).removeRecursively();
    ::rmdir(QFile::encodeName(QFileInfo(folder).absolutePath()).constData());
}

void step(const char* name, const QString& path)
{
    const TransferJobTesting::StepHook* hook = platform::ServiceRoot::get<TransferJobTesting::StepHook>();
    if (hook && *hook) (*hook)(name, path);
}

} // namespace transferjob
