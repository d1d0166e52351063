#include "platform/SharedTextFile.h"

#include <QFile>
#include <QLockFile>
#include <QSaveFile>

#include <atomic>
#include <cerrno>
#include <set>
#include <utility>
#include <vector>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Long enough for another writer to finish a burst of updates on a slow share; QLockFile polls, so a
// waiter is not served in order.
std::atomic<int> g_lockTimeoutMs {60000};
std::atomic<quint64> g_replacements {0};

long long nanos(const timespec& ts)
{
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

template<typename Id> void fill(Id& id, const struct stat& st)
{
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtimeNs = nanos(st.st_mtim);
    id.ctimeNs = nanos(st.st_ctim);
    id.exists = true;
    id.valid = true;
}

} // namespace

SharedTextFile::SharedTextFile(const QString& path)
    : m_path(path)
    , m_nativePath(QFile::encodeName(path))
{ }

SharedTextFile::~SharedTextFile()
{
    if (m_fd >= 0) ::close(m_fd);
}

void SharedTextFile::setLockTimeout(int ms)
{
    g_lockTimeoutMs = ms;
}

bool SharedTextFile::changedOnDisk() const
{
    if (!m_loaded.valid) return true;
    struct stat st;
    Identity now;
    if (::stat(m_nativePath.constData(), &st) == 0) {
        fill(now, st);
    } else {
        now.valid = true;
        now.exists = false;
    }
    return !(now == m_loaded);
}

void SharedTextFile::holdOpen(int fd, const Identity& id)
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
    m_loaded = id;
}

bool SharedTextFile::readCurrent(QByteArray* data)
{
    data->clear();
    const int fd = ::open(m_nativePath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            Identity none;
            none.valid = true;
            holdOpen(-1, none);
            return true;
        }
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        invalidate();
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_error = QStringLiteral("not a regular file");
        ::close(fd);
        invalidate();
        return false;
    }
    Identity id;
    fill(id, st);
    data->resize(static_cast<qsizetype>(st.st_size));
    qsizetype got = 0;
    for (;;) {
        if (got == data->size()) data->resize(got + 65536); // the file grew in place; keep reading
        const ssize_t n = ::read(fd, data->data() + got, static_cast<size_t>(data->size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            invalidate();
            return false;
        }
        if (n == 0) break;
        got += n;
    }
    data->resize(got);
    if (got != id.size) id.valid = false; // changed while we read: read it again next time
    holdOpen(fd, id);
    return true;
}

bool SharedTextFile::reloadIfChanged(QByteArray* data, bool* ok)
{
    *ok = true;
    if (!changedOnDisk()) return false;
    *ok = readCurrent(data);
    return *ok;
}

void SharedTextFile::invalidate()
{
    Identity none;
    holdOpen(-1, none);
}

quint64 SharedTextFile::replacements()
{
    return g_replacements.load();
}

bool SharedTextFile::beginWrite(const std::function<void(const QByteArray&)>& reload)
{
    m_error.clear();
    if (m_lock) {
        m_error = QStringLiteral("a write is already in progress");
        return false;
    }
    auto lock = std::make_unique<QLockFile>(m_path + QStringLiteral(".lck"));
    lock->setStaleLockTime(30000);
    if (!lock->tryLock(g_lockTimeoutMs.load())) {
        m_error = lock->error() == QLockFile::LockFailedError ? QStringLiteral("the file is locked by another program")
                                                              : QStringLiteral("cannot create the lock file");
        return false;
    }
    if (changedOnDisk()) {
        QByteArray current;
        if (!readCurrent(&current)) return false; // the lock is released with it
        reload(current);
    }
    m_lock = std::move(lock);
    return true;
}

namespace {

// QSaveFile flushes the file before its rename; the folder is flushed after it, so the new name
// survives a power loss.
void syncFolderOf(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? path.left(slash) : (slash == 0 ? QByteArray("/") : QByteArray("."));
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

namespace {
thread_local int t_syncDepth = 0;
thread_local std::vector<QByteArray> t_syncFolders;

QByteArray folderOf(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    return slash > 0 ? path.left(slash) : (slash == 0 ? QByteArray("/") : QByteArray("."));
}
} // namespace

SharedTextFile::SyncBatch::SyncBatch()
{
    ++t_syncDepth;
}

SharedTextFile::SyncBatch::~SyncBatch()
{
    if (--t_syncDepth > 0) return;
    std::set<dev_t> done;
    for (const QByteArray& folder : std::exchange(t_syncFolders, {})) {
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        if (::fstat(fd, &st) == 0 && done.insert(st.st_dev).second) ::syncfs(fd);
        ::close(fd);
    }
}

bool SharedTextFile::replaceUnsynced(const QByteArray& out)
{
    static std::atomic<unsigned> counter {0};
    const QByteArray temp = m_nativePath + ".tmp" + QByteArray::number(qint64(::getpid())) + '.'
        + QByteArray::number(counter.fetch_add(1));
    const int fd = ::open(temp.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0666);
    bool ok = fd >= 0;
    qsizetype done = 0;
    while (ok && done < out.size()) {
        const ssize_t n = ::write(fd, out.constData() + done, size_t(out.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += n;
    }
    const int err = ok ? 0 : errno;
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.constData(), m_nativePath.constData()) != 0) ok = false;
    if (!ok) {
        if (fd >= 0) ::unlink(temp.constData());
        m_error = QString::fromLocal8Bit(std::strerror(err ? err : errno));
        invalidate();
        return false;
    }
    t_syncFolders.push_back(folderOf(m_nativePath));
    return true;
}

bool SharedTextFile::replace(const QByteArray& out)
{
    m_error.clear();
    if (!m_lock) {
        m_error = QStringLiteral("the file is not locked for writing");
        return false;
    }
    if (t_syncDepth > 0) {
        if (!replaceUnsynced(out)) return false;
        ++g_replacements;
        holdWritten(out.size());
        return true;
    }
    QSaveFile file(m_path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
        m_error = file.errorString();
        invalidate();
        return false;
    }
    ++g_replacements;
    syncFolderOf(m_nativePath);
    holdWritten(out.size());
    return true;
}

void SharedTextFile::holdWritten(qint64 size)
{
    // We still hold the lock, so what is on disk now is what we wrote.
    const int fd = ::open(m_nativePath.constData(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0) {
        Identity id;
        fill(id, st);
        id.valid = st.st_size == size;
        holdOpen(fd, id);
    } else {
        if (fd >= 0) ::close(fd);
        invalidate();
    }
}

void SharedTextFile::endWrite()
{
    m_lock.reset();
}

bool SharedTextFile::update(
    const std::function<void(const QByteArray&)>& reload, const std::function<bool(QByteArray*)>& modify)
{
    if (!beginWrite(reload)) return false;
    QByteArray out;
    const bool ok = modify(&out) && replace(out);
    endWrite();
    return ok;
}

} // namespace platform
