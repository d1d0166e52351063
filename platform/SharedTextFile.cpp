#include "platform/SharedTextFile.h"
#include "platform/SharedTextFilePrivate.h"

#include "platform/PathWatch.h"
#include "platform/ShareLock.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>

namespace platform {

// Long enough for another writer to finish a burst of updates on a slow share; waiters poll, so a
// waiter is not served in order.
std::atomic<int> sharedtext::g_lockTimeoutMs {60000};
std::atomic<quint64> sharedtext::g_replacements {0};

namespace {

// How long a local file found unchanged counts as unchanged for the next check of the same reader.
constexpr long long kCheckReuseNs = 1000000;
// Checks in a row, each within that time of the one before, after which a check is reused.
constexpr int kBurstChecks = 8;

// Read from the clock page the kernel maps into every process: no system call.
long long monotonicNanos()
{
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return sharedtext::nanos(ts);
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
    sharedtext::g_lockTimeoutMs = ms;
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
// once it stays so (see readSharedWhole). Refused: the client answered EIO, as smbnetfs does for a moment
// for a file another client is replacing; asked again, for a while at most. Failed with errno.
enum class SharedRead { Whole, Torn, Absent, Refused, Failed };

SharedRead readShared(const QByteArray& path, QByteArray* data, bool* exists, struct stat* st)
{
    data->clear();
    *exists = false;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    // ESTALE: the name led to a version another client replaced meanwhile.
    if (fd < 0)
        return errno == ENOENT ? SharedRead::Absent
            : errno == ESTALE  ? SharedRead::Torn
            : errno == EIO     ? SharedRead::Refused
                               : SharedRead::Failed;
    auto fail = [fd](int err) {
        ::close(fd);
        errno = err;
        return err == ENOENT || err == ESTALE ? SharedRead::Torn
            : err == EIO                      ? SharedRead::Refused
                                              : SharedRead::Failed;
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

// A reader on a share waits while a writer holds the file's lock (for a while at most): a share that will
// not replace a file somebody has open (SMB) would otherwise keep a new version out for as long as readers
// keep the file open, one after the other. What it then reads is the version before, which is current
// until the writer's rename.
constexpr int kGiveWayMs = 2000;

bool lockHeld(const QByteArray& path)
{
    // EIO: a lock folder that smbnetfs is still unsure of (just made or removed through another client).
    struct stat st;
    return ::lstat((path + ".lck").constData(), &st) == 0 || errno == EIO;
}

void giveWayToWriter(const QByteArray& path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGiveWayMs);
    for (int pauseMs = 1; lockHeld(path) && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        pauseMs = std::min(pauseMs * 2, 20);
    }
}

// A missing file is taken once this many opens in a row found nothing, over at least kAbsentMs: an open
// on the client that replaces the file may miss it now and then, a few times in a row.
constexpr int kAbsentReads = 4;
constexpr int kAbsentMs = 20;

} // namespace

bool sharedtext::readSharedWhole(
    const QByteArray& path, QByteArray* data, bool* exists, struct stat* st, bool confirm, bool giveWay)
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(sharedtext::g_lockTimeoutMs.load());
    QByteArray before;
    bool existedBefore = false;
    int agreeing = 0; // Whole reads in a row that agree, the last one in before
    int absent = 0; // Absent reads in a row, the first one at absentSince
    clock::time_point absentSince;
    int refused = 0; // Refused reads in a row, the first one at refusedSince
    clock::time_point refusedSince;
    for (int pauseMs = 1;;) {
        const SharedRead r = readShared(path, data, exists, st);
        if (r == SharedRead::Failed) return false;
        if (r != SharedRead::Refused) {
            refused = 0;
        } else if (refused++ == 0) {
            refusedSince = clock::now();
        } else if (clock::now() - refusedSince >= std::chrono::milliseconds(kGiveWayMs)) {
            errno = EIO; // not a passing answer
            return false;
        }
        // The file is being replaced: give it a moment.
        bool settle = r == SharedRead::Torn || r == SharedRead::Refused;
        if (r == SharedRead::Absent) {
            agreeing = 0;
            if (absent++ == 0) absentSince = clock::now();
            // Missing while a writer holds the lock: a client that replaces a file by removing it first
            // (smbnetfs) has it missing until the writer's rename went through.
            const auto missing = clock::now() - absentSince;
            if (!confirm
                || (absent >= kAbsentReads && missing >= std::chrono::milliseconds(kAbsentMs)
                    && (!giveWay || missing >= std::chrono::milliseconds(kGiveWayMs) || !lockHeld(path))))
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

bool SharedTextFile::prefillsAsRead() const
{
    if (m_copiesBlocks < 0) {
        const int slash = m_nativePath.lastIndexOf('/');
        const QByteArray folder = slash > 0 ? m_nativePath.left(slash) : QByteArray(slash == 0 ? "/" : ".");
        struct statfs fs;
        if (::statfs(folder.constData(), &fs) != 0) return false;
        m_copiesBlocks = fs.f_type == TMPFS_MAGIC || fs.f_type == EXT4_SUPER_MAGIC ? 1 : 0;
    }
    return m_copiesBlocks == 1;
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
        if (m_lockFd < 0) giveWayToWriter(m_nativePath);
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
    const quint64 written = sharedtext::g_replacements.load(std::memory_order_acquire);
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
        sharedtext::fill(now, st);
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
    m_prefillNext = 0;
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
    sharedtext::fill(*id, st);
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
    if (m_lockFd < 0) giveWayToWriter(m_nativePath);
    if (!sharedtext::readSharedWhole(m_nativePath, data, &exists, &st, true, m_lockFd < 0)) {
        m_error = errno == ETIMEDOUT ? QStringLiteral("the file is replaced too often to be read")
                                     : QString::fromLocal8Bit(std::strerror(errno));
        invalidate();
        return false;
    }
    Identity id;
    if (exists) {
        sharedtext::fill(id, st);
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
    if (!sharedtext::readSharedWhole(name, data, &exists, st, ShareLocks::FlockIsLocal(name))) return false;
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

} // namespace platform
