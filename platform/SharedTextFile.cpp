#include "platform/SharedTextFile.h"

#include "platform/FdIo.h"
#include "platform/PathWatch.h"
#include "platform/ShareLock.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {

namespace {

// Long enough for another writer to finish a burst of updates on a slow share; waiters poll, so a
// waiter is not served in order.
std::atomic<int> g_lockTimeoutMs {60000};
std::atomic<quint64> g_replacements {0};
std::atomic<quint64> g_inPlace {0};
// How long a local file found unchanged counts as unchanged for the next check of the same reader.
constexpr long long kCheckReuseNs = 1000000;
// Checks in a row, each within that time of the one before, after which a check is reused.
constexpr int kBurstChecks = 8;
// The most bytes before the old end that an append in place rewrites (a count's digits).
constexpr qsizetype kMaxInPlacePatch = 64;

long long nanos(const timespec& ts)
{
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Read from the clock page the kernel maps into every process: no system call.
long long monotonicNanos()
{
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return nanos(ts);
}

template<typename Id> void keepOwner(int fd, const Id& id)
{
    struct stat old
    { };
    old.st_uid = id.uid;
    old.st_gid = id.gid;
    old.st_mode = id.mode;
    FdIo::KeepOwner(fd, old);
}

template<typename Id> void fill(Id& id, const struct stat& st)
{
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtimeNs = nanos(st.st_mtim);
    id.ctimeNs = nanos(st.st_ctim);
    id.mode = st.st_mode;
    if constexpr (requires { id.uid; }) {
        id.uid = st.st_uid;
        id.gid = st.st_gid;
    }
    id.exists = true;
    id.valid = true;
}

} // namespace

namespace {

// Closes the descriptors of versions that were replaced meanwhile on a thread of its own: the last close
// of a removed file frees its blocks, which on some file systems (mounted with discard) waits for the
// device. Nothing depends on when that happens; a process that ends frees them with its descriptors.
class VersionReleaser
{
public:
    static VersionReleaser& instance()
    {
        static VersionReleaser* one = new VersionReleaser; // outlives every static that holds a file
        return *one;
    }

    void close(int fd)
    {
        struct stat st;
        struct statfs fs;
        // In memory (tmpfs) freeing waits for no device, and pages freed here are the ones the next
        // version is written into while they are still in the cache.
        if (::fstat(fd, &st) == 0 && st.st_nlink == 0 && !(::fstatfs(fd, &fs) == 0 && fs.f_type == TMPFS_MAGIC)) {
            std::unique_lock lock(m_mutex);
            if (m_pending.size() < m_limit) {
                if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
                m_pending.push_back(fd);
                m_wake.notify_one();
                return;
            }
        }
        ::close(fd);
    }

    void settle()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_pending.empty() && !m_busy; });
    }

private:
    VersionReleaser()
    {
        // A share of the descriptors this process may open, never all of them.
        struct rlimit rl;
        if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
            m_limit = std::clamp<size_t>(size_t(rl.rlim_cur) / 4, 16, 4096);
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_pending.empty(); });
            std::vector<int> batch = std::exchange(m_pending, {});
            m_busy = true;
            lock.unlock();
            for (int fd : batch) ::close(fd);
            lock.lock();
            m_busy = false;
            if (m_pending.empty()) m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    std::vector<int> m_pending;
    bool m_busy = false;
    size_t m_limit = 4096;
    std::thread m_thread;
};

} // namespace

// ---- a loaded version with changes ----

void TextEdits::reset(qint64 size)
{
    m_pieces.clear();
    if (size > 0) m_pieces.push_back({0, size, {}});
    m_size = m_base = size;
}

// Splits the piece that holds at inside it: the index of the piece that starts at at (the count at the end).
size_t TextEdits::split(qint64 at)
{
    qint64 start = 0;
    for (size_t i = 0; i < m_pieces.size(); ++i) {
        Piece& p = m_pieces[i];
        if (at == start) return i;
        if (at < start + p.size) {
            const qint64 head = at - start;
            Piece tail {p.from < 0 ? -1 : p.from + head, p.size - head, p.from < 0 ? p.bytes.mid(head) : QByteArray()};
            p.size = head;
            if (p.from < 0) p.bytes.truncate(qsizetype(head));
            m_pieces.insert(m_pieces.begin() + qsizetype(i) + 1, std::move(tail));
            return i + 1;
        }
        start += p.size;
    }
    return m_pieces.size();
}

void TextEdits::replace(qint64 from, qint64 length, const QByteArray& with)
{
    const size_t first = split(from);
    const size_t last = split(from + length);
    m_pieces.erase(m_pieces.begin() + qsizetype(first), m_pieces.begin() + qsizetype(last));
    m_size += with.size() - length;
    if (with.isEmpty()) return;
    // New bytes next to new bytes join them, so that many small changes keep few pieces.
    if (first > 0 && m_pieces[first - 1].from < 0) {
        Piece& before = m_pieces[first - 1];
        before.bytes += with;
        before.size = before.bytes.size();
        if (first < m_pieces.size() && m_pieces[first].from < 0) {
            before.bytes += m_pieces[first].bytes;
            before.size = before.bytes.size();
            m_pieces.erase(m_pieces.begin() + qsizetype(first));
        }
    } else if (first < m_pieces.size() && m_pieces[first].from < 0) {
        Piece& after = m_pieces[first];
        after.bytes.prepend(with);
        after.size = after.bytes.size();
    } else {
        m_pieces.insert(m_pieces.begin() + qsizetype(first), Piece {-1, with.size(), with});
    }
}

qint64 TextEdits::read(int fd, char* out, qint64 size, qint64 at) const
{
    qint64 done = 0, start = 0;
    for (const Piece& p : m_pieces) {
        if (done == size) break;
        const qint64 end = start + p.size;
        if (at + done < end) {
            const qint64 offset = at + done - start, take = std::min(size - done, p.size - offset);
            if (p.from < 0) {
                memcpy(out + done, p.bytes.constData() + offset, size_t(take));
            } else {
                const ssize_t got = FdIo::PreadFull(fd, out + done, size_t(take), off_t(p.from + offset));
                if (got < 0) return -1;
                if (got != take) return done + got;
            }
            done += take;
        }
        start = end;
    }
    return done;
}

SharedTextFile::SharedTextFile(const QString& path)
    : m_path(path)
    , m_nativePath(QFile::encodeName(path))
    , m_writePath(m_nativePath) // taken for no link until an open refuses it (O_NOFOLLOW)
{ }

SharedTextFile::~SharedTextFile()
{
    releaseLock(); // also ends a copy into it
    if (m_fd >= 0 && m_fdLinked)
        ::close(m_fd);
    else if (m_fd >= 0)
        VersionReleaser::instance().close(m_fd);
}

void SharedTextFile::setLockTimeout(int ms)
{
    g_lockTimeoutMs = ms;
}

namespace {

// One read of a file from a new open. On a share the client asks the server for the file and, as it
// reads no further than the length it has cached (which another machine's replace leaves stale for a
// while), for its length too. Yet the open and that length may still belong to two versions (the client
// asks for the handle and the path's attributes side by side, and a late answer about an older version
// may overwrite a newer one): the read then ends inside the version or runs past its end, where the client
// pads it with NUL bytes, and an open file's attributes may be refused (ENOENT). Such a read is Torn: its
// length differs from the length found before or after it, or it cannot be told. While the file is
// replaced, an open on the replacing client may also find no file at all: Absent is a missing file only
// once it stays so (see readSharedWhole). Failed with errno.
enum class SharedRead { Whole, Torn, Absent, Failed };

SharedRead readShared(const QByteArray& path, QByteArray* data, bool* exists, struct stat* st)
{
    data->clear();
    *exists = false;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    // ESTALE: the name led to a version another client replaced meanwhile.
    if (fd < 0) return errno == ENOENT ? SharedRead::Absent : errno == ESTALE ? SharedRead::Torn : SharedRead::Failed;
    auto fail = [fd](int err) {
        ::close(fd);
        errno = err;
        return err == ENOENT || err == ESTALE ? SharedRead::Torn : SharedRead::Failed;
    };
    struct statx sx;
    const bool sized
        = ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &sx) == 0 && (sx.stx_mask & STATX_SIZE) != 0;
    if (::fstat(fd, st) != 0) return fail(errno);
    if (!S_ISREG(st->st_mode)) return fail(EINVAL);
    data->resize(qsizetype(st->st_size) + 1);
    qsizetype got = 0;
    for (;;) {
        if (got == data->size()) data->resize(got + 65536);
        const ssize_t n = ::read(fd, data->data() + got, size_t(data->size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        if (n == 0) break;
        got += n;
    }
    struct stat after;
    if (::fstat(fd, &after) != 0) return fail(errno);
    ::close(fd);
    data->resize(got);
    *exists = true;
    if (got != st->st_size || after.st_size != st->st_size || (sized && off_t(sx.stx_size) != st->st_size))
        return SharedRead::Torn;
    return SharedRead::Whole;
}

// A missing file is taken once this many opens in a row found nothing, over at least kAbsentMs: an open
// on the client that replaces the file may miss it now and then, a few times in a row.
constexpr int kAbsentReads = 4;
constexpr int kAbsentMs = 20;

// A version is taken once reads in a row agree (confirm; elsewhere one descriptor reads one version): two,
// or three where it ends in NUL bytes, which a client pads a read with that ran past the version's end.
// Torn reads never count; a missing file counts once it stayed missing (kAbsentReads, kAbsentMs). false
// with errno (ETIMEDOUT: it never held still for the lock timeout).
bool readSharedWhole(const QByteArray& path, QByteArray* data, bool* exists, struct stat* st, bool confirm)
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(g_lockTimeoutMs.load());
    QByteArray before;
    bool existedBefore = false;
    int agreeing = 0; // Whole reads in a row that agree, the last one in before
    int absent = 0; // Absent reads in a row, the first one at absentSince
    clock::time_point absentSince;
    for (int pauseMs = 1;;) {
        const SharedRead r = readShared(path, data, exists, st);
        if (r == SharedRead::Failed) return false;
        bool settle = r == SharedRead::Torn; // the file is being replaced: give it a moment
        if (r == SharedRead::Absent) {
            agreeing = 0;
            if (absent++ == 0) absentSince = clock::now();
            if (!confirm
                || (absent >= kAbsentReads && clock::now() - absentSince >= std::chrono::milliseconds(kAbsentMs)))
                return true;
            settle = true;
        } else {
            absent = 0;
        }
        if (r == SharedRead::Whole) {
            const bool same = agreeing > 0 && *exists == existedBefore && *data == before;
            settle = agreeing > 0 && !same;
            agreeing = same ? agreeing + 1 : 1;
            const int needed = !confirm ? 1 : (data->endsWith('\0') ? 3 : 2);
            if (agreeing >= needed) return true;
            before = *data;
            existedBefore = *exists;
        } else {
            agreeing = 0;
        }
        if (!settle) continue;
        if (clock::now() >= deadline) {
            errno = ETIMEDOUT;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        pauseMs = std::min(pauseMs * 2, 50);
    }
}

} // namespace

bool SharedTextFile::onShare() const
{
    if (m_onShare < 0) {
        const int slash = m_nativePath.lastIndexOf('/');
        const QByteArray folder = slash > 0 ? m_nativePath.left(slash) : QByteArray(slash == 0 ? "/" : ".");
        struct statfs fs;
        if (::statfs(folder.constData(), &fs) != 0) return false; // asked again once the folder is there
        m_onShare = ShareLocks::FlockIsLocalType(long(fs.f_type)) ? 1 : 0;
    }
    return m_onShare == 1;
}

bool SharedTextFile::changedOnDisk() const
{
    if (!m_loaded.valid) return true;
    if (onShare()) {
        // A share's client may answer stat from its cache long after another machine replaced the file:
        // there the content is what tells.
        QByteArray now;
        bool exists = false;
        struct stat st;
        const SharedRead r = readShared(m_nativePath, &now, &exists, &st);
        // Still missing: as loaded. Missing after it was there: read again, which tells a replace from a removal.
        if (r == SharedRead::Absent) return m_loaded.exists;
        if (r != SharedRead::Whole) return true;
        return exists != m_loaded.exists || now != m_sharedBytes;
    }
    // A reader that keeps looking (a burst of checks, each within a millisecond of the one before) takes a
    // check made within the last millisecond for this one, without a system call, unless this process
    // wrote a settings file since: its own writes are seen at once. A single look always asks.
    const long long now = monotonicNanos();
    const quint64 written = g_replacements.load(std::memory_order_acquire);
    const bool burst = m_lookedNs != 0 && now - m_lookedNs < kCheckReuseNs && written == m_checkedWrites;
    m_quickChecks = burst ? std::min(m_quickChecks + 1, kBurstChecks) : 0;
    m_lookedNs = now;
    if (m_quickChecks >= kBurstChecks && m_checkedNs != 0 && now - m_checkedNs < kCheckReuseNs) return false;
    const bool changed = changedOnDiskNow();
    if (changed) m_quickChecks = 0;
    m_checkedNs = changed ? 0 : now;
    m_checkedWrites = written;
    return changed;
}

bool SharedTextFile::changedOnDiskNow() const
{
    // Elsewhere every change is made through this kernel, which reports it before the change returns.
    if (m_watch) {
        switch (m_watch->check()) {
        case PathWatch::Since::Quiet: return false;
        case PathWatch::Since::Written: return true;
        case PathWatch::Since::Unknown: break;
        }
    }
    struct stat st;
    Identity now;
    if (::stat(m_nativePath.constData(), &st) == 0) {
        fill(now, st);
    } else {
        now.valid = true;
        now.exists = false;
    }
    const bool changed = !(now == m_loaded);
    // Not for logs appended in place: their writers' own appends would read as another program's.
    if (!changed && !m_appendInPlace && (!m_watch || !m_watch->armed()) && ++m_unchangedChecks == 2) {
        if (!m_watch) m_watch = std::make_unique<PathWatch>(m_nativePath);
        // Not watchable here: asked again much later.
        m_unchangedChecks = m_watch->arm() ? 0 : -1000000;
    }
    return changed;
}

void SharedTextFile::settleReleases()
{
    VersionReleaser::instance().settle();
}

void SharedTextFile::holdOpen(int fd, const Identity& id)
{
    settlePrefill(false); // it reads the descriptor closed here
    m_prefilled = -1;
    // Another descriptor of the same file frees nothing when closed.
    const bool sameInode
        = fd >= 0 && id.exists && m_loaded.valid && m_loaded.exists && m_loaded.dev == id.dev && m_loaded.ino == id.ino;
    if (m_fd >= 0 && (sameInode || m_fdLinked))
        ::close(m_fd);
    else if (m_fd >= 0)
        VersionReleaser::instance().close(m_fd);
    m_fd = fd;
    m_fdLinked = false;
    m_loaded = id;
    m_loadedBytes = QByteArray();
    if (id.valid && m_watch) m_watch->fileReplaced();
}

namespace {

// A large file read into fresh memory costs a page fault per page, which here costs more than the copy:
// large pages make it one per 2 MB where the system has them.
void adviseLargePages(QByteArray* data)
{
    constexpr quintptr kLarge = 2 * 1024 * 1024;
    if (data->size() < qsizetype(4 * kLarge)) return;
    const auto begin = reinterpret_cast<quintptr>(data->data());
    const quintptr from = (begin + kLarge - 1) & ~(kLarge - 1), to = (begin + quintptr(data->size())) & ~(kLarge - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

} // namespace

// Opens the version at the path (local files): *fd is -1 for a missing file, which is then the version
// loaded. false when it cannot be read.
bool SharedTextFile::openCurrent(int* fd, Identity* id)
{
    *fd = ::open(m_nativePath.constData(), O_RDONLY | O_CLOEXEC);
    if (*fd < 0) {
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
    if (::fstat(*fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_error = QStringLiteral("not a regular file");
        ::close(*fd);
        invalidate();
        return false;
    }
    fill(*id, st);
    return true;
}

bool SharedTextFile::readCurrent(QByteArray* data)
{
    if (onShare()) return readCurrentShared(data);
    data->clear();
    int fd = -1;
    Identity id;
    if (!openCurrent(&fd, &id)) return false;
    if (fd < 0) return true;
    // One byte more than the file holds, so that its end is found without growing (copying) the buffer.
    data->resize(static_cast<qsizetype>(id.size) + 1);
    adviseLargePages(data);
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
    if (m_appendInPlace && id.valid) m_loadedBytes = *data;
    return true;
}

bool SharedTextFile::readCurrentShared(QByteArray* data)
{
    bool exists = false;
    struct stat st;
    // Under the lock too: nobody replaces the file then, but the client may still answer with the length
    // of a version it saw before.
    if (!readSharedWhole(m_nativePath, data, &exists, &st, true)) {
        m_error = errno == ETIMEDOUT ? QStringLiteral("the file is replaced too often to be read")
                                     : QString::fromLocal8Bit(std::strerror(errno));
        invalidate();
        return false;
    }
    Identity id;
    if (exists) {
        fill(id, st);
    } else {
        id.valid = true;
    }
    holdOpen(-1, id);
    m_sharedBytes = *data;
    if (m_appendInPlace && exists) m_loadedBytes = *data;
    return true;
}

bool SharedTextFile::ReadWhole(const QString& path, QByteArray* data, struct stat* st)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat own;
    if (!st) st = &own;
    bool exists = false;
    // Elsewhere one descriptor reads one version, whatever replaces the file meanwhile.
    if (!readSharedWhole(name, data, &exists, st, ShareLocks::FlockIsLocal(name))) return false;
    if (!exists) errno = ENOENT;
    return exists;
}

bool SharedTextFile::reloadIfChanged(QByteArray* data, bool* ok)
{
    *ok = true;
    if (!changedOnDisk()) return false;
    *ok = readCurrent(data);
    return *ok;
}

bool SharedTextFile::reopenIfChanged(QByteArray* data, bool* ok)
{
    *ok = true;
    *data = QByteArray();
    if (!changedOnDisk()) return false;
    *ok = openInPieces(data);
    return *ok;
}

// Loads the current version for a reader that reads it in pieces: by its descriptor where that holds a
// version, else (a share, a log appended in place) by its content, read into data.
bool SharedTextFile::openInPieces(QByteArray* data)
{
    *data = QByteArray();
    if (onShare() || m_appendInPlace) return readCurrent(data);
    int fd = -1;
    Identity id;
    if (!openCurrent(&fd, &id)) return false;
    if (fd >= 0) holdOpen(fd, id);
    return true;
}

void SharedTextFile::setAppendInPlace(bool on)
{
    // The bytes of a version loaded before are not kept: it is read again first.
    if (on && !m_appendInPlace && m_lockFd < 0 && m_loadedBytes.isNull()) invalidate();
    if (on) m_watch.reset(); // see changedOnDisk
    m_appendInPlace = on;
}

void SharedTextFile::invalidate()
{
    Identity none;
    holdOpen(-1, none);
    m_sharedBytes = QByteArray();
}

quint64 SharedTextFile::replacements()
{
    return g_replacements.load();
}

quint64 SharedTextFile::appendsInPlace()
{
    return g_inPlace.load();
}

// ---- the lock file ----
//
// "<file>.lck" is made with O_EXCL (which also works between machines on a share). Its holder keeps an
// flock on it and names itself as QLockFile does ("pid", "program", "host" lines; in an extended
// attribute where the file system has them, else as the file's text), so a lock left by a dead process
// on this host is taken over at once and one from another host after 30 s. The new version of the file
// is written into the lock file itself, which is then renamed over the file: publishing the version
// and releasing the lock are one step, and a write makes one new file, not two. A lock is never
// flushed for its own sake: it does not need to survive a power loss.

namespace {

constexpr char kLockOwnerAttr[] = "user.lockowner";

// mine, when given, receives the descriptor's stat.
bool sameFile(int fd, const QByteArray& path, struct stat* mine = nullptr)
{
    struct stat own, there;
    struct stat* st = mine ? mine : &own;
    return ::fstat(fd, st) == 0 && ::stat(path.constData(), &there) == 0 && st->st_dev == there.st_dev
        && st->st_ino == there.st_ino;
}

// STATX_MNT_ID_UNIQUE, newer than the system's headers: an id the kernel never gives another mount while it
// runs. An older kernel leaves it out of the answer's mask.
constexpr unsigned kStatxMountUnique = 0x4000U;

// fstat of fd, and the unique id of its mount (0 when the kernel gives none): one call.
bool statOpen(int fd, struct stat* st, quint64* mount)
{
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | kStatxMountUnique, &sx) != 0
        || (sx.stx_mask & STATX_BASIC_STATS) != STATX_BASIC_STATS)
        return ::fstat(fd, st) == 0 && ((*mount = 0), true);
    *st = {};
    st->st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st->st_ino = ino_t(sx.stx_ino);
    st->st_mode = sx.stx_mode;
    st->st_nlink = sx.stx_nlink;
    st->st_uid = sx.stx_uid;
    st->st_gid = sx.stx_gid;
    st->st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
    st->st_size = off_t(sx.stx_size);
    st->st_blksize = blksize_t(sx.stx_blksize);
    st->st_blocks = blkcnt_t(sx.stx_blocks);
    st->st_atim = {time_t(sx.stx_atime.tv_sec), long(sx.stx_atime.tv_nsec)};
    st->st_mtim = {time_t(sx.stx_mtime.tv_sec), long(sx.stx_mtime.tv_nsec)};
    st->st_ctim = {time_t(sx.stx_ctime.tv_sec), long(sx.stx_ctime.tv_nsec)};
    *mount = (sx.stx_mask & kStatxMountUnique) ? quint64(sx.stx_mnt_id) : 0;
    return true;
}

// Whether the open file fd (on the mount with that unique id) is on a share. Told once per mount: a writer
// of many logs would otherwise ask for each; a mount without a unique id is asked each time, as its device
// number may pass to a later mount of another kind.
bool shareOfOpen(int fd, quint64 mount)
{
    static std::mutex mutex;
    static std::map<quint64, bool> known;
    if (mount != 0) {
        std::lock_guard lock(mutex);
        if (const auto it = known.find(mount); it != known.end()) return it->second;
    }
    const bool share = ShareLocks::FlockIsLocalFd(fd);
    if (mount != 0) {
        std::lock_guard lock(mutex);
        known.emplace(mount, share);
    }
    return share;
}

QByteArray contentOf(int fd)
{
    QByteArray data;
    char buf[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return data;
        data.append(buf, n);
        at += n;
    }
}

// Removes the lock file at path when it was left behind; true when the caller should try again at once.
bool removeLeftBehind(const QByteArray& path)
{
    int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == EACCES) fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); // another user's
    if (fd < 0) return errno == ENOENT; // released meanwhile
    bool retry = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) { // a live holder keeps its flock
        QByteArray named;
        if (ShareLocks::LeftBehind(fd, &named)) {
            // Only the lock file that was judged: on a share by its text read afresh (a client's inode
            // numbers are its own), elsewhere by its inode.
            QByteArray now;
            const bool same = ShareLocks::FlockIsLocalFd(fd) ? ShareLocks::ReadFresh(path, &now) && now == contentOf(fd)
                                                             : sameFile(fd, path);
            if (same) retry = ::unlink(path.constData()) == 0 || errno == ENOENT;
        }
    }
    ::close(fd);
    return retry;
}

} // namespace

void SharedTextFile::resolveWritePath()
{
    // A file that is a symbolic link stays one: its target is locked and replaced.
    m_writePath = m_nativePath;
    struct stat link;
    if (::lstat(m_nativePath.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* target = ::realpath(m_nativePath.constData(), nullptr)) {
            m_writePath = target;
            ::free(target);
        }
    }
}

bool SharedTextFile::takeLock()
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(g_lockTimeoutMs.load());
    int pauseMs = 1;
    // Refusals in a row after which no lock file was there (see below).
    int refusedOnNothing = 0;
    resolveWritePath();
    m_lockPath = m_writePath + ".lck";
    for (;;) {
        const int fd = ShareLocks::CreateLockFile(m_lockPath);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX | LOCK_NB); // ours alone: the file is new
            m_owner = ShareLocks::OwnerText();
            m_ownerInText = ::fsetxattr(fd, kLockOwnerAttr, m_owner.constData(), size_t(m_owner.size()), 0) != 0;
            // Without a name the lock still holds; it is only taken over later when left behind.
            if (m_ownerInText && ::write(fd, m_owner.constData(), size_t(m_owner.size())) != m_owner.size())
                m_ownerInText = false;
            m_shared = ShareLocks::FlockIsLocalFd(fd);
            m_lockFd = fd;
            return true;
        }
        if (errno == EINTR) continue;
        const int err = errno;
        // A share's server may answer EPERM or EACCES where the lock file exists: locked all the same.
        if (ShareLocks::CreateFoundFile(err, m_lockPath)) {
            refusedOnNothing = 0;
            // Removed, or released meanwhile: again at once, though never past the timeout (a client that
            // still remembers a removed lock file answers "exists" again and again).
            if (removeLeftBehind(m_lockPath) && clock::now() < deadline) continue;
        } else if ((err != EPERM && err != EACCES) || ++refusedOnNothing >= 20 || clock::now() >= deadline) {
            // Nothing there after a share's refusal: its holder let go between the two requests (another
            // workstation's whole write fits between them when the look waits behind other requests or
            // for the processor). Over a long wait that happens now and then; only a refusal that stays,
            // attempt after attempt, is a real one.
            m_error = QStringLiteral("cannot create the lock file");
            return false;
        }
        if (clock::now() >= deadline) {
            m_error = QStringLiteral("the file is locked by another program");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        pauseMs = std::min(pauseMs * 2, 50);
    }
}

// ---- a log as its own lock ----
//
// A log appended in place is locked by an open-file-description lock on one byte far beyond its data: no
// lock file is made per write, the kernel drops the lock when its holder dies, network file systems pass
// it on to the server, and as nothing is ever read there it keeps no reader out. A writer that got the
// lock on a version another writer has replaced meanwhile tries again on the new one.

namespace {
constexpr off_t kFileLockByte = off_t(1) << 62;

bool lockByte(int fd, short type, bool wait)
{
    struct flock fl
    { };
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = kFileLockByte;
    fl.l_len = 1;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

bool noFileLocks(int err)
{
    return err == EINVAL || err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS;
}

QString lockByteError(int err)
{
    return err == EAGAIN ? QStringLiteral("the file is locked by another program")
                         : QString::fromLocal8Bit(std::strerror(err));
}
} // namespace

bool SharedTextFile::removeIfEmpty(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (ShareLocks::FlockIsLocal(name)) {
        // Its writers there hold the lock file.
        ShareLock lock;
        if (lock.tryTake(name + ".lck") != ShareLock::Result::Taken) return false;
        QByteArray data;
        bool exists = false;
        struct stat st;
        return readSharedWhole(name, &data, &exists, &st, true) && exists && data.isEmpty()
            && ::unlink(name.constData()) == 0;
    }
    const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st;
    const bool gone = lockByte(fd, F_WRLCK, false) && ::fstat(fd, &st) == 0 && st.st_size == 0 && sameFile(fd, name)
        && ::unlink(name.constData()) == 0;
    ::close(fd); // ends the lock
    return gone;
}

// Waits for the lock byte of fd (polling until the lock timeout): 0, or an errno (EAGAIN: still held).
int SharedTextFile::waitForLockByte(int fd, short type)
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(g_lockTimeoutMs.load());
    int pauseMs = 1;
    while (!lockByte(fd, type, false)) {
        const int err = errno == EACCES ? EAGAIN : errno;
        if (err != EAGAIN || clock::now() >= deadline) return err;
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        pauseMs = std::min(pauseMs * 2, 50);
    }
    return 0;
}

SharedTextFile::FileLock SharedTextFile::takeFileLock()
{
    // A path that was no link last time is opened straight away: should it be one now, the open refuses
    // it (O_NOFOLLOW) and the link is resolved then.
    if (m_writePath != m_nativePath) resolveWritePath();
    // While its file system is not known, a log that is there tells it by its descriptor (see shareOfOpen);
    // a missing one is made only once its folder is known to be no share, where its writers use the lock
    // file.
    bool create = m_onShare == 0;
    for (int stale = 0;;) {
        const int fd = ::open(m_writePath.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0666);
        // A share's client whose name led to a version another client replaced meanwhile: asked again.
        if (fd < 0 && errno == ESTALE && ++stale < 100) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (fd < 0 && errno == ELOOP && m_writePath == m_nativePath) {
            resolveWritePath();
            if (m_writePath != m_nativePath) continue;
            errno = ELOOP;
        }
        if (fd < 0 && !create && (errno == ENOENT || errno == EACCES || errno == EPERM)) {
            const int err = errno;
            if (onShare()) return FileLock::Unsupported; // the lock file, as for other files there
            if (err == ENOENT) {
                create = true;
                continue;
            }
            errno = err;
        }
        if (fd < 0) {
            // Another user's log on a shared folder: replaced as other files are, see guardReadOnly.
            if (errno == EACCES || errno == EPERM) return FileLock::ReadOnly;
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return FileLock::Failed;
        }
        if (const int err = waitForLockByte(fd, F_WRLCK)) {
            ::close(fd);
            if (noFileLocks(err)) return FileLock::Unsupported;
            m_error = lockByteError(err);
            return FileLock::Failed;
        }
        struct stat st, there;
        quint64 mount = 0;
        if (!statOpen(fd, &st, &mount)) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            return FileLock::Failed;
        }
        if (m_onShare < 0) {
            m_onShare = shareOfOpen(fd, mount) ? 1 : 0;
            if (m_onShare == 1) {
                ::close(fd); // ends the byte lock, which reaches one client only there
                return FileLock::Unsupported;
            }
        }
        if (::stat(m_writePath.constData(), &there) == 0 && there.st_dev == st.st_dev && there.st_ino == st.st_ino) {
            m_lockFd = fd;
            m_fileLock = true;
            fill(m_lockedId, st);
            return FileLock::Taken;
        }
        ::close(fd); // replaced (or removed) meanwhile: the path's file is the one to lock
        create = true;
    }
}

// A writer that may not write the log itself replaces it under the lock file, which keeps the likes of it
// out, and holds a read lock on the log's lock byte, which keeps out those that append to it in place.
bool SharedTextFile::guardReadOnly()
{
    for (;;) {
        const int fd = ::open(m_writePath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            if (errno == ENOENT) return true; // gone: the rename makes it anew
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        if (const int err = waitForLockByte(fd, F_RDLCK)) {
            ::close(fd);
            if (noFileLocks(err)) return true; // none here: every writer of this file system uses the lock file
            m_error = lockByteError(err);
            return false;
        }
        if (sameFile(fd, m_writePath)) {
            m_guardFd = fd;
            return true;
        }
        ::close(fd);
    }
}

void SharedTextFile::closeGuard()
{
    if (m_guardFd < 0) return;
    ::close(m_guardFd); // ends its read lock
    m_guardFd = -1;
}

bool SharedTextFile::loadLocked(const std::function<void(const QByteArray&)>& reload)
{
    // As the lock found it; writers hold the lock to change it.
    const Identity id = m_lockedId;
    if (id == m_loaded && (!m_loadedBytes.isNull() || id.size == 0)) return true;
    QByteArray data(qsizetype(id.size), Qt::Uninitialized);
    // Shorter only when a foreign program cut it: writers hold the lock.
    const ssize_t got = FdIo::PreadFull(m_lockFd, data.data(), size_t(data.size()), 0);
    if (got < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        invalidate();
        return false;
    }
    data.resize(qsizetype(got));
    // The version read stays held by the locked descriptor, which is kept when the lock ends (see
    // releaseLock); a descriptor of the same file held from before simply stays.
    if (m_fd >= 0 && m_loaded.valid && m_loaded.exists && m_loaded.dev == id.dev && m_loaded.ino == id.ino) {
        m_loaded = id;
        if (m_watch) m_watch->fileReplaced();
    } else {
        holdOpen(-1, id);
    }
    m_loadedBytes = data;
    if (got != id.size) m_loaded.valid = false;
    reload(data);
    return true;
}

// Whether the lock file still names this writer, read afresh (on a share, where inode numbers are the
// client's own): its text, or the attribute that holds the name.
bool SharedTextFile::lockNamesUs() const
{
    QByteArray now;
    if (m_ownerInText) return ShareLocks::ReadFresh(m_lockPath, &now) && now == m_owner;
    now.resize(m_owner.size() + 1);
    const ssize_t n = ::getxattr(m_lockPath.constData(), kLockOwnerAttr, now.data(), size_t(now.size()));
    return n == m_owner.size() && now.left(n) == m_owner;
}

void SharedTextFile::releaseLock()
{
    settlePrefill(false);
    m_prefilled = -1;
    closeGuard();
    if (m_lockFd < 0) return;
    if (m_fileLock) {
        lockByte(m_lockFd, F_UNLCK, false);
        // The descriptor of the version loaded under the lock, unless one is held already.
        if (m_fd < 0 && m_loaded.valid && m_loaded.exists && m_loaded.dev == m_lockedId.dev
            && m_loaded.ino == m_lockedId.ino) {
            m_fd = m_lockFd;
            m_fdLinked = false;
        } else
            ::close(m_lockFd);
        m_lockFd = -1;
        m_fileLock = false;
        return;
    }
    // Removed while its flock is held, so a waiter that checks it afterwards sees another file. On a
    // share only while it still names us: inode numbers there are the client's own.
    struct stat held
    { };
    const bool ours = m_shared ? lockNamesUs() : sameFile(m_lockFd, m_lockPath, &held);
    const bool busy = ours && ::unlink(m_lockPath.constData()) != 0 && errno == EBUSY;
    if (busy && m_shared && ::fstat(m_lockFd, &held) != 0) held.st_ino = 0;
    ::close(m_lockFd);
    m_lockFd = -1;
    // A folder that refuses to remove a file while it is open (SMB through FUSE): removed once closed, while
    // it is still the one this writer made.
    struct stat there;
    if (busy && held.st_ino != 0 && ::lstat(m_lockPath.constData(), &there) == 0 && there.st_dev == held.st_dev
        && there.st_ino == held.st_ino)
        ::unlink(m_lockPath.constData());
}

namespace {

QString replaceError(int err)
{
    // The new version is renamed over the file while open; some shares refuse that.
    if (err == EBUSY)
        return QStringLiteral("the folder does not let an open file be renamed or removed (%1): files there "
                              "cannot be changed safely, and this one was left as it was")
            .arg(QString::fromLocal8Bit(std::strerror(err)));
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

bool SharedTextFile::beginWrite(const std::function<void(const QByteArray&)>& reload)
{
    m_error.clear();
    if (m_lockFd >= 0) {
        m_error = QStringLiteral("a write is already in progress");
        return false;
    }
    // On a share a byte-range lock reaches the processes of one client only: logs there are written under
    // the lock file and replaced, as other files are.
    if (m_appendInPlace && m_onShare != 1) {
        switch (takeFileLock()) {
        case FileLock::Taken:
            if (loadLocked(reload)) return writable();
            releaseLock();
            return false;
        case FileLock::Failed: return false;
        case FileLock::ReadOnly:
            if (!takeLock()) return false;
            if (!guardReadOnly()) {
                releaseLock();
                return false;
            }
            break;
        case FileLock::Unsupported: break; // the lock file, as for other files
        }
    }
    if (m_lockFd < 0 && !takeLock()) return false;
    // A share's client may answer stat from its cache for a while after another machine replaced the
    // file: there the file is always read anew (a new open and read) under the lock.
    if ((m_shared || onShare()) && !m_fileLock) invalidate();
    if (changedOnDisk()) {
        QByteArray current;
        if (!(m_readsInPieces ? openInPieces(&current) : readCurrent(&current))) {
            releaseLock();
            return false;
        }
        reload(current);
    }
    return writable();
}

// A file that nobody may write (no write permission at all, as the read-only attribute of a Windows share
// or a card shows) is not replaced: its folder would let it be. Another user's file is.
bool SharedTextFile::writable()
{
    if (!m_loaded.valid || !m_loaded.exists || (m_loaded.mode & 0222) != 0) return true;
    releaseLock();
    m_error = QStringLiteral("the file is read-only");
    return false;
}

// ---- replacing ----

namespace {

QByteArray folderOf(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    return slash > 0 ? path.left(slash) : (slash == 0 ? QByteArray("/") : QByteArray("."));
}

void syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

thread_local int t_syncDepth = 0;
// One folder per file system written in the open batch: syncfs flushes the whole file system.
thread_local std::map<dev_t, QByteArray> t_syncFolders;

} // namespace

SharedTextFile::SyncBatch::SyncBatch()
{
    ++t_syncDepth;
}

SharedTextFile::SyncBatch::Pending SharedTextFile::SyncBatch::release()
{
    return std::exchange(t_syncFolders, {});
}

void SharedTextFile::SyncBatch::adopt(const Pending& pending)
{
    for (const auto& [dev, folder] : pending) t_syncFolders.try_emplace(dev, folder);
}

SharedTextFile::SyncBatch::~SyncBatch()
{
    if (--t_syncDepth > 0) return;
    flush(std::exchange(t_syncFolders, {}));
}

void SharedTextFile::SyncBatch::flush(const Pending& pending)
{
    for (const auto& [dev, folder] : pending) {
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        ::syncfs(fd);
        ::close(fd);
    }
}

// The new version goes into a file of its own and is renamed over the old one while the lock is held.
// Where the holder is named in the lock file's text, the lock keeps naming it until the rename, so a writer
// killed meanwhile leaves a lock that says whose it was (taken over at once on its host) rather than half a
// version; under a byte-range lock, a waiter finds the path names another file once it gets the old one.
bool SharedTextFile::writeBeside(const Version& out, bool durable, bool lockNamesHolder)
{
    QByteArray name = m_writePath + ".XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    bool ok = writeVersion(fd, out);
    if (ok && m_loaded.exists) keepOwner(fd, m_loaded);
    if (ok && durable && ::fdatasync(fd) != 0) ok = false;
    struct stat st;
    if (ok && ::fstat(fd, &st) != 0) ok = false;
    // Closed before the rename: a share that will not rename an open file (SMB through FUSE) removes the
    // file it was to replace before it refuses.
    const int failed = ok ? 0 : errno;
    if (::close(fd) != 0)
        ok = false;
    else if (!ok)
        errno = failed;
    // Only under our own lock file, never one that replaced a lock taken over from us; read afresh, as a
    // share's client may answer stat from its cache.
    if (ok && lockNamesHolder && !lockNamesUs()) {
        errno = ENOLCK;
        ok = false;
    }
    if (ok && ::rename(name.constData(), m_writePath.constData()) != 0) ok = false;
    if (!ok) {
        m_error = replaceError(errno ? errno : EIO);
        ::unlink(name.constData());
        invalidate();
        return false; // endWrite removes a lock file
    }
    releaseLock();
    // The version published is held open again where a descriptor holds one (see holdOpen); on a share
    // it is known by its bytes.
    int held = -1;
    if (!onShare()) {
        struct stat there;
        held = ::open(m_writePath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (held >= 0 && (::fstat(held, &there) != 0 || there.st_dev != st.st_dev || there.st_ino != st.st_ino)) {
            ::close(held);
            held = -1;
        }
        if (held < 0) st.st_size = -1; // replaced meanwhile: read again next time
    }
    adoptPublished(held, st, out, durable);
    return true;
}

bool SharedTextFile::writeReplacement(const Version& out, bool durable)
{
    // On a share the lock file, open while it is ours, is not renamed: the new version goes beside it.
    if (m_ownerInText || m_shared || onShare()) return writeBeside(out, durable, true);
    const int fd = m_lockFd;
    bool ok = writeVersion(fd, out);
    if (ok && ::ftruncate(fd, off_t(out.size())) != 0) ok = false; // the holder's name, when it was text
    // The new version keeps the old one's owner, group and permissions.
    if (ok && m_loaded.exists) keepOwner(fd, m_loaded);
    // The data reaches the disk before the new name does.
    if (ok && durable && ::fdatasync(fd) != 0) ok = false;
    // Only our own lock file is published, never one that replaced a lock taken over from us.
    if (ok && !sameFile(fd, m_lockPath)) {
        errno = ENOLCK;
        ok = false;
    }
    if (ok && ::rename(m_lockPath.constData(), m_writePath.constData()) != 0) ok = false;
    struct stat st;
    if (ok) {
        // The lock ended with the rename; its holder stays named until then, so a writer killed while
        // flushing leaves a lock that is taken over at once.
        if (!m_ownerInText) ::fremovexattr(fd, kLockOwnerAttr);
        ::flock(fd, LOCK_UN);
        m_lockFd = -1;
        closeGuard(); // the replaced version's: writers waiting on it go on to the new one
        if (::fstat(fd, &st) != 0) st.st_size = -1;
    }
    if (!ok) {
        m_error = replaceError(errno ? errno : EIO);
        invalidate();
        return false; // endWrite removes a lock file
    }
    adoptPublished(fd, st, out, durable);
    return true;
}

void SharedTextFile::adoptPublished(int fd, const struct stat& st, const Version& out, bool durable)
{
    const QByteArray folder = folderOf(m_writePath);
    if (durable)
        syncFolder(folder);
    else
        t_syncFolders.try_emplace(st.st_dev, folder);
    // What is at the path now is what we wrote; its descriptor (if any) stays open.
    if (st.st_size != out.size() || (!out.bytes && (m_appendInPlace || onShare())) || (fd < 0 && !onShare())) {
        if (fd >= 0) ::close(fd);
        invalidate();
        return;
    }
    Identity id;
    fill(id, st);
    holdOpen(fd, id);
    m_fdLinked = fd >= 0 && st.st_nlink > 0;
    // Bytes kept of a version are the bytes written (a version with changes is written whole there, see
    // replace).
    if (m_appendInPlace && out.bytes) m_loadedBytes = *out.bytes;
    if (onShare() && out.bytes) m_sharedBytes = *out.bytes;
}

SharedTextFile::InPlace SharedTextFile::writeInPlace(const QByteArray& out, bool durable)
{
    const QByteArray& old = m_loadedBytes;
    const qsizetype oldSize = old.size();
    // Only onto a whole last line of the version this writer holds under its lock.
    if (!m_loaded.valid || !m_loaded.exists || m_loaded.size != oldSize || out.size() <= oldSize)
        return InPlace::NotApplicable;
    if (oldSize > 0 && old.at(oldSize - 1) != '\n') return InPlace::NotApplicable;
    qsizetype first = 0;
    while (first < oldSize && old.at(first) == out.at(first)) ++first;
    qsizetype last = oldSize;
    while (last > first && old.at(last - 1) == out.at(last - 1)) --last;
    if (last - first > kMaxInPlacePatch) return InPlace::NotApplicable;
    // The rewrite stays inside one line (a value's digits); anything that moves lines replaces.
    for (qsizetype i = first; i < last; ++i)
        if (old.at(i) == '\n' || old.at(i) == '\r' || out.at(i) == '\n' || out.at(i) == '\r')
            return InPlace::NotApplicable;
    // Under a file lock the locked descriptor is the file; under a lock file the file is opened.
    const int fd = m_fileLock ? m_lockFd : ::open(m_writePath.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return InPlace::NotApplicable; // not writable as it stands: a replace may still be
    auto drop = [&] {
        if (!m_fileLock) ::close(fd);
    };
    // Under the file's own lock it is as the lock found it (loaded then).
    struct stat st;
    if (!m_fileLock
        && (::fstat(fd, &st) != 0 || st.st_dev != m_loaded.dev || st.st_ino != m_loaded.ino || st.st_size != oldSize)) {
        drop();
        return InPlace::NotApplicable;
    }
    // A lock file taken over from us is no longer ours to write under.
    bool ok = m_fileLock || sameFile(m_lockFd, m_lockPath);
    if (!ok) errno = ENOLCK;
    // The tail first: a count never names a record that is not there yet.
    ok = ok && FdIo::PwriteFull(fd, out.constData() + oldSize, size_t(out.size() - oldSize), off_t(oldSize));
    ok = ok && (last == first || FdIo::PwriteFull(fd, out.constData() + first, size_t(last - first), off_t(first)));
    if (ok && durable && ::fdatasync(fd) != 0) ok = false;
    if (!ok) {
        const int err = errno ? errno : EIO;
        // Back to the old version where the tail went in but the rest did not.
        if (::ftruncate(fd, off_t(oldSize)) == 0 && last > first)
            FdIo::PwriteFull(fd, old.constData() + first, size_t(last - first), off_t(first));
        drop();
        m_error = QString::fromLocal8Bit(std::strerror(err));
        invalidate();
        return InPlace::Failed;
    }
    if (!durable) t_syncFolders.try_emplace(m_loaded.dev, folderOf(m_writePath));
    if (m_fileLock && !durable) {
        // One of a batch's many logs, each written once: closing it ends the lock, and nothing is kept
        // (the next access reads it again) rather than a descriptor per log and a look at what was written.
        ::close(fd);
        m_lockFd = -1;
        m_fileLock = false;
        invalidate();
        return InPlace::Written;
    }
    if (m_fileLock) {
        // The descriptor stays, unlocked, as the one of the version now loaded.
        lockByte(fd, F_UNLCK, false);
        m_lockFd = -1;
        m_fileLock = false;
    } else {
        releaseLock();
    }
    Identity id;
    if (::fstat(fd, &st) == 0 && st.st_size == out.size()) {
        fill(id, st);
        holdOpen(fd, id);
        m_fdLinked = st.st_nlink > 0;
        m_loadedBytes = out;
    } else {
        ::close(fd);
        invalidate();
    }
    return InPlace::Written;
}

bool SharedTextFile::replace(const QByteArray& out)
{
    settlePrefill(false);
    m_prefilled = -1;
    m_error.clear();
    if (m_lockFd < 0) {
        m_error = QStringLiteral("the file is not locked for writing");
        return false;
    }
    errno = 0;
    if (m_appendInPlace && !onShare()) {
        switch (writeInPlace(out, t_syncDepth == 0)) {
        case InPlace::Written:
            ++g_replacements;
            ++g_inPlace;
            return true;
        case InPlace::Failed: return false;
        case InPlace::NotApplicable: break;
        }
    }
    return replaceWith({&out, nullptr});
}

bool SharedTextFile::replace(const TextEdits& edits)
{
    m_error.clear();
    if (m_lockFd < 0) {
        m_error = QStringLiteral("the file is not locked for writing");
        return false;
    }
    if (edits.baseSize() != (m_loaded.valid && m_loaded.exists ? m_loaded.size : 0)
        || (edits.baseSize() > 0 && m_fd < 0)) {
        m_error = QStringLiteral("the changes were made to a version of the file that is no longer loaded");
        return false;
    }
    // Where the bytes of a version are kept, or a log may append in place, the text is written whole.
    if (m_appendInPlace || onShare()) {
        QByteArray out(qsizetype(edits.size()), Qt::Uninitialized);
        if (edits.read(m_fd, out.data(), edits.size(), 0) != edits.size()) {
            m_error = QString::fromLocal8Bit(std::strerror(errno ? errno : EIO));
            return false;
        }
        return replace(out);
    }
    errno = 0;
    return replaceWith({nullptr, &edits});
}

bool SharedTextFile::replaceWith(const Version& out)
{
    const bool durable = t_syncDepth == 0;
    if (m_fileLock) {
        if (!writeBeside(out, durable, false)) return false;
        ++g_replacements;
        return true;
    }
    if (!writeReplacement(out, durable)) return false;
    ++g_replacements;
    return true;
}

namespace {

// Copies size bytes of in from inAt to out at outAt: in the kernel (copy_file_range, which shares the blocks
// where the file system can), else through a buffer. false with errno; EIO where in ends early.
bool copyRange(int in, off_t inAt, int out, off_t outAt, qint64 size)
{
    bool inKernel = true;
    QByteArray buffer;
    while (size > 0) {
        ssize_t n = -1;
        if (inKernel) {
            loff_t from = inAt, to = outAt;
            n = ::copy_file_range(in, &from, out, &to, size_t(std::min<qint64>(size, qint64(1) << 30)), 0);
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                inKernel = false;
                continue;
            }
        } else {
            buffer.resize(qsizetype(std::min<qint64>(size, 1 << 20)));
            n = ::pread(in, buffer.data(), size_t(buffer.size()), inAt);
            if (n > 0 && !FdIo::PwriteFull(out, buffer.constData(), size_t(n), outAt)) return false;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        inAt += n;
        outAt += n;
        size -= n;
    }
    return true;
}

} // namespace

// Writes the new version into fd (empty, or holding a lock's text that the caller cuts off).
bool SharedTextFile::writeVersion(int fd, const Version& out)
{
    if (out.bytes) return FdIo::PwriteFull(fd, out.bytes->constData(), size_t(out.bytes->size()), 0);
    // A range still where the copy made ahead put it is there already.
    settlePrefill(true);
    const bool prefilled = fd == m_lockFd && m_prefilled >= 0 && m_prefilled == out.edits->baseSize();
    m_prefilled = -1;
    qint64 at = 0;
    for (const TextEdits::Piece& p : out.edits->pieces()) {
        const bool ok = p.from < 0      ? FdIo::PwriteFull(fd, p.bytes.constData(), size_t(p.size), off_t(at))
            : prefilled && p.from == at ? true
                                        : copyRange(m_fd, off_t(p.from), fd, off_t(at), p.size);
        if (!ok) return false;
        at += p.size;
    }
    return true;
}

void SharedTextFile::prefillReplacement()
{
    // Only into a lock file that takes the new version (see writeReplacement), from a version held open.
    if (m_lockFd < 0 || m_fileLock || m_ownerInText || m_fd < 0 || !m_loaded.valid || m_appendInPlace || onShare()
        || m_prefill.joinable() || m_prefilled >= 0)
        return;
    const int in = m_fd, out = m_lockFd;
    const qint64 size = m_loaded.size;
    m_prefillStop = false;
    try {
        m_prefill = std::thread([this, in, out, size] {
            constexpr qint64 kStep = qint64(4) << 20; // how much is copied between looks at m_prefillStop
            for (qint64 at = 0; at < size; at += kStep)
                if (m_prefillStop || !copyRange(in, off_t(at), out, off_t(at), std::min(kStep, size - at))) return;
            m_prefilled = size;
        });
    } catch (const std::system_error&) {
        // No thread to be had: the replace copies what it needs itself.
    }
}

// Ends the copy made ahead: waits for it where it is used, else stops it first.
void SharedTextFile::settlePrefill(bool use)
{
    if (!m_prefill.joinable()) return;
    if (!use) m_prefillStop = true;
    m_prefill.join();
}

void SharedTextFile::endWrite()
{
    releaseLock();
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
