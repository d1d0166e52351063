#include "base/ReplaceBatch.h"

#include "base/CopyEngine.h"
#include "base/PartialFiles.h"
#include "platform/FdIo.h"
#include "platform/LinkSafety.h"
#include "platform/ShareLock.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cstring>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Utils {

namespace {
QString failure(const QString& path, int err)
{
    return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(err)));
}

// A share's client may refuse a rename for a moment (smbnetfs: EIO, or EBUSY while the server has not
// heard yet that the file was closed): asked again while the folder's refusals last (EBUSY: up to 2 s),
// unless it went through all the same.
int renameOnShare(const QByteArray& from, const QByteArray& to)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int pauseMs = 1;;) {
        const int err = ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
        if (err != EIO) platform::ShareLocks::WentThrough(AT_FDCWD, to);
        if (!err) return 0;
        struct stat st;
        if (err == EIO && ::lstat(from.constData(), &st) != 0 && errno == ENOENT && ::lstat(to.constData(), &st) == 0)
            return 0;
        if (err == EIO ? !platform::ShareLocks::MayAskAgain(AT_FDCWD, to)
                       : err != EBUSY || std::chrono::steady_clock::now() >= deadline)
            return err;
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        pauseMs = std::min(pauseMs * 2, 50);
    }
}

// Flushes a file written and closed by another writer (a share's: there syncfs does not reach the server).
int flushFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno;
    const int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return err;
}
} // namespace

ReplaceBatch::~ReplaceBatch()
{
    for (const Entry& e : m_entries) ::unlink(e.partial.constData());
    clear();
}

void ReplaceBatch::clear()
{
    m_entries.clear();
    m_paths.clear();
    for (const auto& [name, f] : m_folders) ::close(f.fd);
    m_folders.clear();
}

int ReplaceBatch::folderOf(const QByteArray& target, Entry& e)
{
    const int slash = target.lastIndexOf('/');
    const QByteArray name = slash > 0 ? target.left(slash) : QByteArrayLiteral("/");
    auto it = m_folders.find(name);
    if (it == m_folders.end()) {
        Folder f;
        f.fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st;
        if (f.fd < 0) return -1;
        if (::fstat(f.fd, &st) != 0) {
            const int err = errno;
            ::close(f.fd);
            errno = err;
            return -1;
        }
        f.dev = st.st_dev;
        f.remote = platform::ShareLocks::FlockIsLocalFd(f.fd);
        it = m_folders.emplace(name, f).first;
    }
    e.dev = it->second.dev;
    e.remote = it->second.remote;
    e.folder = it->second.fd;
    return e.folder;
}

bool ReplaceBatch::add(const QString& path, const QByteArray& bytes, QString* error)
{
    QString why;
    Entry e;
    e.path = path;
    e.target = platform::LinkSafety::ResolveForWrite(QFile::encodeName(path), &why);
    if (e.target.isEmpty()) {
        if (error) *error = why.isEmpty() ? path : why;
        return false;
    }
    auto fail = [&](int err) {
        if (error) *error = failure(path, err ? err : EIO);
        return false;
    };
    if (folderOf(e.target, e) < 0) return fail(errno);
    QString partial;
    // Made with 0666: the kernel takes the umask off, as for any new file.
    const int fd = CreatePartialFileAt(e.folder, QFile::decodeName(e.target), partial, 0666);
    if (fd < 0) return fail(errno);
    e.partial = QFile::encodeName(partial);
    int err = FdIo::WriteFull(fd, bytes.constData(), size_t(bytes.size())) ? 0 : errno;
    struct stat old;
    if (!err && ::lstat(e.target.constData(), &old) == 0 && S_ISREG(old.st_mode)) FdIo::KeepOwner(fd, old);
    // On a share syncfs does not reach the server: there each file is flushed itself, while it is open.
    if (!err && e.remote && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (err) {
        ::unlink(e.partial.constData());
        return fail(err);
    }
    m_paths.insert(path);
    m_entries.push_back(std::move(e));
    return true;
}

bool ReplaceBatch::adopt(const QString& partial, const QString& path, const QString& replaces, QString* error)
{
    Entry e;
    e.path = path;
    // Beside its partial file: the rename replaces whatever is at path, a link too, and never follows it.
    e.target = QFile::encodeName(path);
    e.partial = QFile::encodeName(partial);
    e.replaces = QFile::encodeName(replaces);
    const int err = folderOf(e.target, e) < 0 ? errno : e.remote ? flushFile(e.partial) : 0;
    if (err) {
        if (error) *error = failure(path, err);
        ::unlink(e.partial.constData());
        return false;
    }
    m_paths.insert(path);
    m_entries.push_back(std::move(e));
    return true;
}

QStringList ReplaceBatch::commit(QStringList* errors)
{
    QStringList done;
    // One syncfs per file system writes every new file on it, data and metadata.
    std::map<dev_t, int> flushed;
    for (const Entry& e : m_entries)
        if (!flushed.count(e.dev)) flushed[e.dev] = ::syncfs(e.folder) == 0 ? 0 : errno;
    std::set<int> renamedInto;
    for (const Entry& e : m_entries) {
        int err = flushed[e.dev];
        // rename replaces a link put there meanwhile, never its target.
        if (!err)
            err = e.remote                                                   ? renameOnShare(e.partial, e.target)
                : ::rename(e.partial.constData(), e.target.constData()) == 0 ? 0
                                                                             : errno;
        if (err) {
            ::unlink(e.partial.constData());
            if (errors) *errors << failure(e.path, err);
            continue;
        }
        if (!e.replaces.isEmpty()) ::unlink(e.replaces.constData());
        CopyEngine::step("replaced", e.path);
        renamedInto.insert(e.folder);
        done << e.path;
    }
    for (const int folder : renamedInto) ::fsync(folder);
    clear();
    return done;
}

} // namespace Utils
