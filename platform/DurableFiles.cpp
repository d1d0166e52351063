/*
 * Writes the bytes to a temporary file in the target's folder, flushes it, renames it to the
 * target without replacing, then flushes the folder so that the new name itself is on disk. If the
 * write or the rename fails, the temporary file is removed.
 */
#include "platform/DurableFiles.h"

#include "platform/FdIo.h"
#include "platform/ShareLock.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

bool syncFolder(const QString& folder)
{
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// A new, flushed file beside path holding the bytes; its name, empty on failure.
QString writeBeside(const QString& path, const QByteArray& data, unsigned mode)
{
    static std::atomic<unsigned> counter {0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Process id and counter keep the names of processes and threads apart, e.g.
        // a.txt.new.812.0; where a leftover has that name, O_EXCL refuses it and the next counter
        // value is tried.
        const QString name = path + QStringLiteral(".new.%1.%2").arg(::getpid()).arg(counter++);
        const int fd = ::open(native(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode));
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return {};
        }
        // Flushed before the rename, or the name could reach the disk ahead of the data.
        const bool ok = FdIo::WriteFull(fd, data.constData(), size_t(data.size())) && ::fsync(fd) == 0;
        ::close(fd);
        if (ok) return name;
        ::unlink(native(name).constData());
        return {};
    }
    return {};
}

} // namespace

Publish PublishNewFile(const QString& path, const QByteArray& bytes, unsigned mode)
{
    const QString temporary = writeBeside(path, bytes, mode);
    if (temporary.isEmpty()) return Publish::Failed;
    // Never a replace, also where a share has neither hard links nor renames that do not replace.
    const int error = ShareLocks::RenameNoReplace(native(temporary), native(path));
    if (error != 0) {
        ::unlink(native(temporary).constData());
        return error == EEXIST ? Publish::Exists : Publish::Failed;
    }
    // Failed here still leaves the whole file under path: only the flush of the folder did not
    // succeed.
    return syncFolder(QFileInfo(path).absolutePath()) ? Publish::Done : Publish::Failed;
}

} // namespace platform
