/*
 * Creates a file without replacing anything: the bytes go to a uniquely named neighbour, which is
 * hard-linked to the final name and then unlinked, and last the folder is flushed so that the new
 * entry lasts.
 */
#include "netwizard/DurableFiles.h"

#include "platform/FdIo.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace netwizard {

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
QString writeBeside(const QString& path, const QByteArray& data)
{
    static std::atomic<unsigned> counter {0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = path + QStringLiteral(".new.%1.%2").arg(::getpid()).arg(counter++);
        // O_EXCL makes a leftover file of the same name show up as EEXIST; the next counter value
        // is then tried, up to 100 attempts in all.
        const int fd = ::open(native(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return {};
        }
        const bool ok = FdIo::WriteFull(fd, data.constData(), size_t(data.size())) && ::fsync(fd) == 0;
        ::close(fd);
        if (ok) return name;
        ::unlink(native(name).constData());
        return {};
    }
    return {};
}

} // namespace

Publish PublishNewFile(const QString& path, const QByteArray& bytes)
{
    const QString temporary = writeBeside(path, bytes);
    if (temporary.isEmpty()) return Publish::Failed;
    const bool linked = ::link(native(temporary).constData(), native(path).constData()) == 0;
    // Saved here because unlink can overwrite errno, which tells Exists from Failed.
    const int error = errno;
    ::unlink(native(temporary).constData());
    if (!linked) return error == EEXIST ? Publish::Exists : Publish::Failed;
    // Failed at this point means the name is already in place but its folder could not be flushed.
    return syncFolder(QFileInfo(path).absolutePath()) ? Publish::Done : Publish::Failed;
}

} // namespace netwizard
