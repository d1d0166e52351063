#include "dictfile/container/CBlockFile.h"
#include "dictfile/container/DssErrors.h"

#include "base/PartialFiles.h"
#include "platform/FdIo.h"
#include "platform/LinkSafety.h"
#include "platform/ShareLock.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QByteArray localBytes(const QString& path)
{
    return path.toLocal8Bit();
}

// The bytes of a path for open(): an ASCII path, the usual one, is copied without an allocation.
class NativePath
{
public:
    explicit NativePath(const QString& path)
    {
        const qsizetype n = path.size();
        if (n < qsizetype(sizeof m_buf)) {
            const QChar* s = path.constData();
            qsizetype i = 0;
            for (; i < n; ++i) {
                const char16_t c = s[i].unicode();
                if (c == 0 || c >= 0x80) break;
                m_buf[i] = char(c);
            }
            if (i == n) {
                m_buf[n] = '\0';
                return;
            }
        }
        m_bytes = localBytes(path);
        m_ptr = m_bytes.constData();
    }
    const char* constData() const { return m_ptr; }

private:
    char m_buf[256];
    QByteArray m_bytes;
    const char* m_ptr = m_buf;
};

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether path still names the file open as fd (whose stat is known when given).
bool pathNames(int fd, const QByteArray& path, const struct stat* known = nullptr)
{
    struct stat opened
    {
    }, named {};
    if (known)
        opened = *known;
    else if (::fstat(fd, &opened) != 0)
        return false;
    return ::stat(path.constData(), &named) == 0 && sameFile(opened, named);
}

// A writer follows no link that another user of a shared folder could have planted: hers would aim this
// user's writes at a file of his own elsewhere. Refused: -1 with EACCES.
int openForWriting(const char* path)
{
    constexpr int flags = O_RDWR | O_CLOEXEC;
    const int fd = platform::LinkSafety::OpenWithoutLinks(path, flags);
    if (fd >= 0 || errno != ELOOP) return fd;
    const QByteArray resolved = platform::LinkSafety::ResolveForWrite(path, nullptr);
    if (resolved.isEmpty()) {
        errno = EACCES;
        return -1;
    }
    // The kernel's own links (a file this process holds open, /proc/self/fd/N) lead where they are.
    return resolved.startsWith("/proc/") ? ::open(resolved.constData(), flags)
                                         : platform::LinkSafety::OpenWithoutLinks(resolved, flags);
}
} // namespace

CBlockFile::~CBlockFile()
{
    Close();
}

int CBlockFile::LockForReplace(int fd, const QString& path, const struct stat* opened)
{
    if (fd < 0) return Dss::DSS_NOT_OPEN;
    int rc;
    do rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) return errno == EWOULDBLOCK ? Dss::DSS_IN_USE : Dss::DSS_NOT_OPEN;
    // Replaced between our open and the lock: the caller would work on a file nobody sees any more.
    if (!pathNames(fd, localBytes(path), opened)) {
        ::flock(fd, LOCK_UN);
        return Dss::DSS_NOT_OPEN;
    }
    // On a share the flock keeps out this machine only; the lock file beside it the others.
    if (platform::WritersLocks::Lock(fd, localBytes(path)) == EWOULDBLOCK) {
        ::flock(fd, LOCK_UN);
        return Dss::DSS_IN_USE;
    }
    return Dss::DSS_OK;
}

int CBlockFile::Open(const QString& path, bool forWriting)
{
    Close();
    const NativePath p(path);
    // A writer that loses the race against a replacement opens the new file instead.
    for (int attempt = 0;; ++attempt) {
        int fd = forWriting ? openForWriting(p.constData()) : ::open(p.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            const int e = errno;
            if (e == ENOENT || e == ENOTDIR) return Dss::DSS_NOT_FOUND;
            if (e == EACCES || e == EPERM || e == EROFS) {
                if (::access(p.constData(), R_OK) != 0) return Dss::DSS_READ_FAILED;
                return forWriting ? Dss::DSS_WRITE_FAILED : Dss::DSS_READ_FAILED;
            }
            return Dss::DSS_NOT_OPEN;
        }
        // A writer checks the kind of file and locks it; a reader learns the length of a short file from its
        // first cluster read, which saves a system call per file when scanning folders.
        int64_t length = -1;
        struct stat st
        { };
        if (forWriting) {
            if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                ::close(fd);
                return Dss::DSS_NOT_OPEN;
            }
            const int lock = LockForReplace(fd, path, &st);
            if (lock != Dss::DSS_OK) {
                ::close(fd);
                if (lock == Dss::DSS_NOT_OPEN && attempt < 3) continue;
                return lock == Dss::DSS_IN_USE ? Dss::DSS_IN_USE : Dss::DSS_NOT_OPEN;
            }
            length = st.st_size;
        }
        m_fd = fd;
        m_dev = forWriting ? uint64_t(st.st_dev) : 0;
        m_ino = forWriting ? uint64_t(st.st_ino) : 0;
        m_pos = 0;
        m_length = length;
        m_path = path;
        DropCache();
        return Dss::DSS_OK;
    }
}

int CBlockFile::Adopt(int fd, const QString& path, int64_t length, Mirror* mirror)
{
    Close();
    if (fd < 0) return Dss::DSS_NOT_OPEN;
    m_fd = fd;
    m_borrowed = true;
    m_dev = 0;
    m_ino = 0;
    m_pos = 0;
    m_length = length;
    m_path = path;
    DropCache();
    m_mirror = mirror;
    // A whole first cluster the caller holds is what a read of it would load.
    if (mirror && mirror->data && mirror->size >= CLUSTER_SIZE && (length < 0 || length >= CLUSTER_SIZE)) {
        std::memcpy(m_cluster, mirror->data, CLUSTER_SIZE);
        m_loadedCluster = 0;
        m_lastBlock = 0;
        m_valid = CLUSTER_SIZE;
    }
    return Dss::DSS_OK;
}

bool CBlockFile::mirrorHolds(int64_t offset, const void* data, int64_t count) const
{
    return m_mirror && m_mirror->data && m_mirror->intact && offset >= 0 && count <= m_mirror->size - offset
        && std::memcmp(m_mirror->data + offset, data, size_t(count)) == 0;
}

void CBlockFile::mirrorWritten(int64_t offset, const void* data, int64_t count) const
{
    if (!m_mirror || !m_mirror->data || offset >= m_mirror->size) return;
    const int64_t n = std::min(count, m_mirror->size - offset);
    std::memcpy(m_mirror->data + offset, data, size_t(n));
}

int CBlockFile::Create(const QString& path, bool exclusive)
{
    Close();
    // This process's own partial file (made empty and exclusively) is simply written.
    const bool ownPartial = Utils::IsPartialName(path.mid(path.lastIndexOf(u'/') + 1));
    if (!exclusive && !ownPartial) {
        // A file already there is never truncated: its writers' lock first, then the new content goes
        // into a partial file that takes its place when closed.
        const int r = createReplacement(path);
        if (r != Dss::DSS_NOT_FOUND) return r;
    }
    const int mode = ownPartial && !exclusive ? O_TRUNC : O_EXCL;
    int fd = ::open(localBytes(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | mode, 0666);
    if (fd < 0) {
        if (!exclusive && errno == EEXIST) return Create(path, false); // it appeared meanwhile
        return Dss::DSS_NOT_OPEN;
    }
    struct stat st
    { };
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0) {
        ::close(fd);
        return Dss::DSS_NOT_OPEN;
    }
    // A new dictation is held against the other machines of a share as well while it is written.
    if (!ownPartial) platform::WritersLocks::Lock(fd, localBytes(path));
    m_fd = fd;
    m_dev = uint64_t(st.st_dev);
    m_ino = uint64_t(st.st_ino);
    m_pos = 0;
    m_length = 0;
    m_path = path;
    DropCache();
    return Dss::DSS_OK;
}

int CBlockFile::createReplacement(const QString& path)
{
    QString target = path;
    struct stat link
    { };
    if (::lstat(localBytes(path).constData(), &link) != 0)
        return errno == ENOENT ? Dss::DSS_NOT_FOUND : Dss::DSS_NOT_OPEN;
    // A link stays a link: the file it names is replaced, where it is no link another user could have put.
    if (S_ISLNK(link.st_mode)) {
        const QByteArray resolved = platform::LinkSafety::ResolveForWrite(localBytes(path), nullptr);
        if (resolved.isEmpty() || ::access(resolved.constData(), F_OK) != 0) return Dss::DSS_NOT_OPEN;
        target = QString::fromLocal8Bit(resolved);
    }
    const int old = ::open(localBytes(target).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (old < 0) return errno == ENOENT ? Dss::DSS_NOT_FOUND : Dss::DSS_NOT_OPEN;
    struct stat st
    { };
    if (::fstat(old, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(old);
        return Dss::DSS_NOT_OPEN;
    }
    const int lock = LockForReplace(old, target, &st);
    if (lock != Dss::DSS_OK) {
        ::close(old);
        return lock == Dss::DSS_IN_USE ? Dss::DSS_IN_USE : Dss::DSS_NOT_OPEN;
    }
    QString partial;
    int fd = Utils::CreatePartialFile(target, partial);
    if (fd >= 0) {
        // Written and read again, as a created dictation is.
        const int rw = ::open(QFile::encodeName(partial).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        ::close(fd);
        fd = rw;
        if (fd < 0) ::unlink(QFile::encodeName(partial).constData());
    }
    struct stat made
    { };
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &made) != 0) {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(QFile::encodeName(partial).constData());
        }
        platform::WritersLocks::Unlock(old);
        ::close(old);
        return Dss::DSS_NOT_OPEN;
    }
    FdIo::KeepOwner(fd, st);
    // The new, empty file takes the name while the old one is still locked; the old one keeps its bytes
    // for whoever still reads it.
    if (::rename(QFile::encodeName(partial).constData(), localBytes(target).constData()) != 0) {
        ::close(fd);
        ::unlink(QFile::encodeName(partial).constData());
        platform::WritersLocks::Unlock(old);
        ::close(old);
        return Dss::DSS_NOT_OPEN;
    }
    // The name's lock file stays held, now for the file that took the name.
    platform::WritersLocks::Move(old, fd);
    ::close(old);
    m_fd = fd;
    m_dev = uint64_t(made.st_dev);
    m_ino = uint64_t(made.st_ino);
    m_pos = 0;
    m_length = 0;
    m_path = path;
    DropCache();
    return Dss::DSS_OK;
}

bool CBlockFile::IsStillAtPath() const
{
    if (m_fd < 0) return false;
    // The caller's own new file: it answers for its name itself.
    if (m_borrowed) return true;
    struct stat named
    { };
    if (::stat(localBytes(m_path).constData(), &named) != 0) return false;
    if (m_ino == 0) return pathNames(m_fd, localBytes(m_path));
    return uint64_t(named.st_dev) == m_dev && uint64_t(named.st_ino) == m_ino;
}

void CBlockFile::Close()
{
    writeGathered();
    m_gathering = false;
    m_gatherFailed = false;
    DropCache();
    if (m_fd >= 0 && !m_borrowed) {
        platform::WritersLocks::Unlock(m_fd);
        ::close(m_fd);
    }
    m_mirror = nullptr;
    m_fd = -1;
    m_borrowed = false;
    m_pos = 0;
    m_length = -1;
}

int64_t CBlockFile::Seek(int64_t pos)
{
    if (m_fd < 0 || pos < 0) return -1;
    m_pos = pos;
    return m_pos;
}

int64_t CBlockFile::SeekToEnd()
{
    const int64_t len = GetLength();
    if (len < 0) return -1;
    m_pos = len;
    return m_pos;
}

int64_t CBlockFile::GetLength() const
{
    if (m_fd < 0) return -1;
    writeGathered();
    if (m_length < 0) {
        struct stat st;
        if (::fstat(m_fd, &st) != 0) return -1;
        m_length = st.st_size;
    }
    return m_length;
}

int64_t CBlockFile::Read(void* buf, int64_t count)
{
    if (m_fd < 0 || count < 0) return -1;
    writeGathered();
    const int64_t n = FdIo::PreadFull(m_fd, buf, size_t(count), m_pos);
    if (n > 0) m_pos += n;
    return n;
}

bool CBlockFile::Write(const void* buf, int64_t count)
{
    DropCache();
    if (m_fd < 0 || count < 0) return false;
    if (m_gathering) {
        if (!m_gathered.empty() && m_gatherAt + int64_t(m_gathered.size()) != m_pos && !writeGathered()) return false;
        if (m_gathered.empty()) m_gatherAt = m_pos;
        const auto* bytes = static_cast<const uint8_t*>(buf);
        m_gathered.insert(m_gathered.end(), bytes, bytes + count);
        m_pos += count;
        if (m_length >= 0 && m_pos > m_length) m_length = m_pos;
        return true;
    }
    // Bytes the file is known to hold already (a header written back unchanged) are not written again.
    if (!mirrorHolds(m_pos, buf, count) && !FdIo::PwriteFull(m_fd, buf, size_t(count), m_pos)) {
        m_length = -1;
        if (m_mirror) m_mirror->intact = false;
        return false;
    }
    mirrorWritten(m_pos, buf, count);
    m_pos += count;
    if (m_length >= 0 && m_pos > m_length) m_length = m_pos;
    return true;
}

bool CBlockFile::SetLength(int64_t length)
{
    DropCache();
    if (m_fd < 0 || length < 0) return false;
    writeGathered();
    m_length = -1;
    // What was cut off is still in the mirror: it no longer shows the file.
    if (m_mirror && length < m_mirror->size) m_mirror->intact = false;
    return ::ftruncate(m_fd, length) == 0;
}

bool CBlockFile::Flush()
{
    return m_fd >= 0 && writeGathered() && ::fsync(m_fd) == 0;
}

void CBlockFile::BeginGather()
{
    m_gathering = true;
    m_gatherFailed = false;
}

bool CBlockFile::EndGather()
{
    const bool written = writeGathered();
    m_gathering = false;
    const bool ok = written && !m_gatherFailed;
    m_gatherFailed = false;
    return ok;
}

bool CBlockFile::writeGathered() const
{
    if (m_gathered.empty()) return true;
    const bool ok = m_fd >= 0
        && (mirrorHolds(m_gatherAt, m_gathered.data(), int64_t(m_gathered.size()))
            || FdIo::PwriteFull(m_fd, m_gathered.data(), m_gathered.size(), m_gatherAt));
    if (ok)
        mirrorWritten(m_gatherAt, m_gathered.data(), int64_t(m_gathered.size()));
    else if (m_mirror)
        m_mirror->intact = false;
    m_gathered.clear();
    if (!ok) {
        m_length = -1;
        m_gatherFailed = true;
    }
    return ok;
}

int CBlockFile::LoadBlock(int n, bool strict, const uint8_t** data)
{
    *data = nullptr;
    if (n < 0) return Dss::DSS_END_OF_DATA;
    const int last = m_lastBlock;
    const int lastCluster = last < 0 ? -1 : last / CLUSTER_BLOCKS;
    const int cluster = n / CLUSTER_BLOCKS;
    const int offset = (n % CLUSTER_BLOCKS) * BLOCK_SIZE;
    // Only the first page was loaded and the block lies behind it.
    const bool beyondHead = m_loadedCluster == cluster && offset >= m_valid && !m_atEnd;
    const bool reload = lastCluster != cluster || n < last || m_loadedCluster != cluster || beyondHead;
    m_lastBlock = n;
    if (reload) {
        if (m_fd < 0) return Dss::DSS_NOT_OPEN;
        writeGathered();
        // A strict read asks for the whole cluster, so it always loads one.
        const int want = cluster == 0 && n < HEAD_BLOCKS && !strict ? HEAD_BLOCKS * BLOCK_SIZE : CLUSTER_SIZE;
        m_valid = 0;
        m_loadedCluster = -1;
        m_atEnd = false;
        const int64_t got = FdIo::PreadFull(m_fd, m_cluster, size_t(want), int64_t(cluster) * CLUSTER_SIZE);
        if (got < 0) {
            m_lastBlock = -1;
            return errno == EISDIR ? Dss::DSS_NOT_OPEN : Dss::DSS_READ_FAILED;
        }
        m_valid = int(got);
        m_loadedCluster = cluster;
        m_atEnd = got < want;
        if (got < want && got > 0) m_length = int64_t(cluster) * CLUSTER_SIZE + got;
        if (got == 0) return Dss::DSS_END_OF_DATA;
        if (got < CLUSTER_SIZE && strict) return Dss::DSS_READ_FAILED;
    }
    if (offset >= m_valid) return Dss::DSS_END_OF_DATA;
    // The last, partial block of a file reads with 0xFF beyond the end.
    if (offset + BLOCK_SIZE > m_valid) std::memset(m_cluster + m_valid, 0xFF, size_t(offset + BLOCK_SIZE - m_valid));
    *data = m_cluster + offset;
    return Dss::DSS_OK;
}

int64_t CBlockFile::ReadAt(int64_t offset, void* buf, int64_t count)
{
    if (m_fd < 0 || offset < 0 || count < 0) return -1;
    if (const uint8_t* cached = CachedAt(offset, count)) {
        std::memcpy(buf, cached, size_t(count));
        return count;
    }
    writeGathered();
    return FdIo::PreadFull(m_fd, buf, size_t(count), offset);
}
