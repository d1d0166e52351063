#include "platform/SharedTextFile.h"
#include "platform/SharedTextFilePrivate.h"

#include "platform/FdIo.h"
#include "platform/LinkSafety.h"
#include "platform/PathWatch.h"
#include "platform/RuntimePaths.h"
#include "platform/ShareLock.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>

namespace platform {

bool sharedtext::sameFile(int fd, const QByteArray& path, struct stat* mine)
{
    struct stat own, there;
    struct stat* st = mine ? mine : &own;
    return ::fstat(fd, st) == 0 && ::stat(path.constData(), &there) == 0 && st->st_dev == there.st_dev
        && st->st_ino == there.st_ino;
}

// The lock byte of a log appended in place, far beyond its data.
constexpr off_t kFileLockByte = off_t(1) << 62;

bool sharedtext::lockByte(int fd, short type, bool wait)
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

// ---- the lock file ----
//
// "<file>.lck" is made exclusively: a file made with O_EXCL, or on a share a folder made by mkdir with the
// file "owner" in it (see ShareLocks). Its holder keeps an flock on the file and names itself as QLockFile
// does ("pid", "program", "host" lines; in an extended attribute where the file system has them, else as
// the file's text), so a lock left by a dead process on this host is taken over at once and one from
// another host after 30 s. Off a share the new version of the file is written into the lock file itself,
// which is then renamed over the file: publishing the version and releasing the lock are one step, and a
// write makes one new file, not two. A lock is never flushed for its own sake: it does not need to survive
// a power loss.

namespace {

// How long at most a waiter on a share waits before it asks for the lock again (one waiter per host, see
// takeQueue), and the turn a writer that just let go of it leaves the others.
constexpr int kSharePollMs = 8;
constexpr int kShareTurnMs = 20;

// A pause of about ms (a quarter more or less), so that waiters of two hosts do not keep asking in step.
std::chrono::microseconds jittered(int ms)
{
    thread_local std::minstd_rand random(std::random_device {}());
    const int us = ms * 1000;
    return std::chrono::microseconds(us * 3 / 4 + int(random() % unsigned(us / 2 + 1)));
}

bool folderThere(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    struct stat st;
    return ::stat(slash > 0 ? path.left(slash).constData() : (slash == 0 ? "/" : "."), &st) == 0 && S_ISDIR(st.st_mode);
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

// A waiter on a share looks at a held lock file by its attributes while they stay as they were when it
// last read whose it is (for a second at most): an open of it would keep its holder from removing it there.
struct JudgedHeld
{
    QByteArray path, holder, owner;
    qint64 size = -1;
    long long mtimeNs = 0;
    std::chrono::steady_clock::time_point when;
};
thread_local JudgedHeld t_judged;

bool statServer(const char* path, int fd, qint64* size, long long* mtimeNs)
{
    struct statx sx;
    if (::statx(fd, path, (fd == AT_FDCWD ? 0 : AT_EMPTY_PATH) | AT_STATX_FORCE_SYNC, STATX_SIZE | STATX_MTIME, &sx)
        != 0)
        return false;
    *size = qint64(sx.stx_size);
    *mtimeNs = (long long)sx.stx_mtime.tv_sec * 1000000000LL + sx.stx_mtime.tv_nsec;
    return true;
}

void noteJudgedHeld(const QByteArray& path, const QByteArray& holder, int fd, const QByteArray& owner)
{
    t_judged.path = path;
    t_judged.holder = holder;
    t_judged.owner = owner;
    t_judged.when = std::chrono::steady_clock::now();
    if (!statServer("", fd, &t_judged.size, &t_judged.mtimeNs)) t_judged.path.clear();
}

bool stillJudgedHeld(const QByteArray& path)
{
    if (t_judged.path != path || std::chrono::steady_clock::now() - t_judged.when > std::chrono::seconds(1))
        return false;
    qint64 size = -1;
    long long mtimeNs = 0;
    if (!statServer(t_judged.holder.constData(), AT_FDCWD, &size, &mtimeNs) || size != t_judged.size
        || mtimeNs != t_judged.mtimeNs)
        return false;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const long long ageMs = std::chrono::duration_cast<std::chrono::milliseconds>(now).count() - mtimeNs / 1000000;
    return !ShareLocks::OwnerIsDead(t_judged.owner) && ageMs <= ShareLocks::StaleMs();
}

// Removes the left-behind lock at path on a share that fd, open on its holder's file holder, judged; closes
// fd first, as such a share may refuse to remove an open file. true when it is gone.
bool removeJudged(const QByteArray& path, const QByteArray& holder, int fd, bool* tookOver);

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

// Removes the lock at path when it was left behind; true when the caller should try again at once.
// tookOver: whether a lock left behind was removed (not one released meanwhile).
bool removeLeftBehind(const QByteArray& path, bool* tookOver)
{
    if (stillJudgedHeld(path)) return false;
    QByteArray holder;
    bool bare = false;
    // Read only: an SMB server may refuse its holder's own look at it while another has it open for writing.
    const int fd = ShareLocks::OpenHolder(path, O_RDONLY, &holder, &bare);
    if (fd < 0 && bare) {
        // A lock folder whose maker never named itself: left behind once stale.
        *tookOver = ShareLocks::BareFolderStale(path) && ShareLocks::RemoveUnheld(path) == 0;
        return *tookOver;
    }
    if (fd < 0) return errno == ENOENT; // released meanwhile
    bool retry = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) { // a live holder keeps its flock
        QByteArray named;
        if (ShareLocks::LeftBehind(fd, &named)) {
            // Only the lock that was judged: on a share by its text read afresh (a client's inode numbers
            // are its own), elsewhere by its inode.
            if (ShareLocks::FlockIsLocalFd(fd) || holder != path) return removeJudged(path, holder, fd, tookOver);
            if (sharedtext::sameFile(fd, path)) {
                *tookOver = ::unlink(path.constData()) == 0;
                retry = *tookOver || errno == ENOENT;
            }
        } else if (ShareLocks::FlockIsLocalFd(fd)) {
            noteJudgedHeld(path, holder, fd, named);
        }
    }
    ::close(fd);
    return retry;
}

bool removeJudged(const QByteArray& path, const QByteArray& holder, int fd, bool* tookOver)
{
    const QByteArray judged = contentOf(fd);
    ::close(fd);
    const auto stillJudged = [&] {
        QByteArray now;
        return ShareLocks::ReadFresh(holder, &now) && now == judged;
    };
    // Tried again by name: where a removal is refused while the file is open, a lock a writer made meanwhile
    // is open while it is held, and so is never removed so.
    *tookOver = stillJudged() && ShareLocks::RemoveUnheld(path) == 0;
    return *tookOver;
}

// Temporary files of writers of file that died before they renamed theirs into place, found once a lock
// they left behind was taken over: each names the file and is made by mkostemp beside it; one a writer
// of this client still writes keeps its flock.
void removeDeadTemps(const QByteArray& file)
{
    const int slash = file.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? file.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    const QByteArray prefix = file.mid(slash + 1) + sharedtext::kTempInfix;
    DIR* dir = ::opendir(folder.constData());
    if (!dir) return;
    std::vector<QByteArray> dead;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name.size() != prefix.size() + 6 || !name.startsWith(prefix)) continue;
        const QByteArray path = folder + '/' + name;
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st;
        const bool unheld = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        if (unheld) dead.push_back(path);
    }
    ::closedir(dir);
    for (const QByteArray& path : dead) ShareLocks::RemoveUnheld(path);
}

} // namespace

bool SharedTextFile::resolveWritePath()
{
    // A file that is a symbolic link stays one: its target is locked and replaced. Only a link nobody else
    // could have placed is followed (a shared folder's links may aim at another user's files).
    QString why;
    const QByteArray resolved = LinkSafety::ResolveForWrite(m_nativePath, &why);
    if (resolved.isEmpty()) {
        m_error = why;
        return false;
    }
    m_writePath = resolved;
    return true;
}

// Writers of one host wait for a lock on a share in a queue of this host (an flock on a file in the user's
// runtime folder named after the lock), so that one of them at a time asks the share: a client sends the
// requests to one server one after the other (smbnetfs), and waiters asking there again and again would
// delay the holder's own requests. The queue only spares the share; the lock on it is what keeps writers
// apart. false once the deadline passed; without a runtime folder there is no queue.
bool SharedTextFile::takeQueue(std::chrono::steady_clock::time_point deadline)
{
    if (m_queueFor != m_lockPath) {
        m_queueFor = m_lockPath;
        m_queuePath = QFile::encodeName(
            runtimeFile(QStringLiteral("share-lock ") + QFile::decodeName(m_lockPath), QStringLiteral(".queue")));
    }
    if (m_queuePath.isEmpty()) return true;
    for (int pauseMs = 1;;) {
        const int fd = ::open(m_queuePath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return true;
        bool held = false;
        for (;;) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                held = true;
                break;
            }
            if (errno != EINTR && errno != EWOULDBLOCK) break;
            if (std::chrono::steady_clock::now() >= deadline) {
                ::close(fd);
                return false;
            }
            if (errno == EWOULDBLOCK) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            pauseMs = std::min(pauseMs * 2, 2);
        }
        // The writer before removed the file as it left (see leaveQueue): the queue goes on in a new one.
        struct stat mine, there;
        if (!held
            || (::fstat(fd, &mine) == 0 && ::stat(m_queuePath.constData(), &there) == 0 && mine.st_dev == there.st_dev
                && mine.st_ino == there.st_ino)) {
            if (held)
                m_queueFd = fd;
            else
                ::close(fd);
            return true;
        }
        ::close(fd);
    }
}

void SharedTextFile::leaveQueue()
{
    if (m_queueFd < 0) return;
    // Removed, else a file per file ever written would stay in the runtime folder.
    ::unlink(m_queuePath.constData());
    ::close(m_queueFd); // ends its flock
    m_queueFd = -1;
}

bool SharedTextFile::takeLock()
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(sharedtext::g_lockTimeoutMs.load());
    int pauseMs = 1;
    // Refusals in a row after which no lock file was there (see below).
    int refusedOnNothing = 0;
    bool tookOver = false;
    if (!resolveWritePath()) return false;
    m_lockPath = m_writePath + ".lck";
    const bool share = m_writePath != m_nativePath || onShare();
    const bool asFolder = share && ShareLocks::LockAsFolder(m_lockPath);
    // Waiters on a share poll: a writer that let go of this lock a moment ago leaves them a turn before it
    // takes it again, else one writing again and again would keep the others waiting past their timeout.
    const int maxPauseMs = asFolder ? kSharePollMs : 50;
    if (asFolder && m_releasedAt.time_since_epoch().count() != 0) {
        const auto turn = m_releasedAt + std::chrono::milliseconds(kShareTurnMs);
        if (clock::now() < turn) std::this_thread::sleep_until(turn);
    }
    // Only where the lock is a folder: sshfs sends requests side by side, and polling a local queue would only
    // add a race a busy processor can lose again and again.
    if (asFolder && !takeQueue(deadline)) {
        m_error = QStringLiteral("the file is locked by another program");
        return false;
    }
    const auto fail = [this](const QString& why) {
        m_error = why;
        leaveQueue();
        return false;
    };
    for (;;) {
        const auto asked = clock::now();
        const int fd = ShareLocks::CreateLockFile(m_lockPath, asFolder, &m_lockHolder);
        if (fd >= 0) {
            m_lockTakenAt = asked;
            ::flock(fd, LOCK_EX | LOCK_NB); // ours alone: the file is new
            m_owner = ShareLocks::OwnerText();
            m_ownerInText
                = ::fsetxattr(fd, sharedtext::kLockOwnerAttr, m_owner.constData(), size_t(m_owner.size()), 0) != 0;
            // Without a name the lock still holds; it is only taken over later when left behind.
            if (m_ownerInText && ::write(fd, m_owner.constData(), size_t(m_owner.size())) != m_owner.size())
                m_ownerInText = false;
            m_shared = ShareLocks::FlockIsLocalFd(fd);
            m_lockFd = fd;
            ShareLocks::NoteHeld(m_owner, true);
            if (tookOver) removeDeadTemps(m_writePath);
            return true;
        }
        if (errno == EINTR) continue;
        const int err = errno;
        // A share's server may answer EPERM or EACCES where the lock file exists: locked all the same.
        if (ShareLocks::CreateFoundFile(err, m_lockPath)) {
            refusedOnNothing = 0;
            // Removed, or released meanwhile: again at once, though never past the timeout (a client that
            // still remembers a removed lock file answers "exists" again and again).
            bool removed = false;
            const bool again = removeLeftBehind(m_lockPath, &removed);
            tookOver = tookOver || removed;
            if (again && clock::now() < deadline) continue;
        } else if (asFolder && (err == EIO || (err == ENOENT && folderThere(m_lockPath)))) {
            // A client that still remembers a lock folder removed through another one may refuse to make
            // it (smbnetfs: EIO), or another writer's removal of a folder it judged left behind took the one
            // just made: as though it were there.
        } else if ((err != EPERM && err != EACCES) || ++refusedOnNothing >= 20 || clock::now() >= deadline) {
            // Nothing there after a share's refusal: its holder let go between the two requests (another
            // workstation's whole write fits between them when the look waits behind other requests or
            // for the processor). Over a long wait that happens now and then; only a refusal that stays,
            // attempt after attempt, is a real one.
            return fail(QStringLiteral("cannot create the lock file"));
        }
        if (clock::now() >= deadline) return fail(QStringLiteral("the file is locked by another program"));
        if (asFolder)
            std::this_thread::sleep_for(jittered(pauseMs));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        pauseMs = std::min(pauseMs * 2, maxPauseMs);
    }
}

// ---- a log as its own lock ----
//
// A log appended in place is locked by an open-file-description lock on one byte far beyond its data: no
// lock file is made per write, the kernel drops the lock when its holder dies, network file systems pass
// it on to the server, and as nothing is ever read there it keeps no reader out. A writer that got the
// lock on a version another writer has replaced meanwhile tries again on the new one.

namespace {

bool noFileLocks(int err)
{
    return err == EINVAL || err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS;
}

QString lockByteError(int err)
{
    return err == EAGAIN ? QStringLiteral("the file is locked by another program")
                         : QString::fromLocal8Bit(std::strerror(err));
}

// The files expected new (see expectNew), by path. Bounded: a file beyond it is looked for as any other.
class ExpectedNew
{
public:
    static ExpectedNew& instance()
    {
        static ExpectedNew* one = new ExpectedNew; // writers on other threads may outlive statics
        return *one;
    }
    void add(const QByteArray& path)
    {
        std::lock_guard lock(m_mutex);
        if (m_paths.size() < kMax) m_paths.insert(path);
    }
    bool take(const QByteArray& path)
    {
        std::lock_guard lock(m_mutex);
        return !m_paths.empty() && m_paths.erase(path) != 0;
    }

private:
    static constexpr size_t kMax = 8192; // a few slices of a long job, each taken by its writer soon after
    std::mutex m_mutex;
    std::unordered_set<QByteArray> m_paths;
};
} // namespace

void SharedTextFile::expectNew(const QString& path)
{
    ExpectedNew::instance().add(QFile::encodeName(path));
}

bool SharedTextFile::removeIfEmpty(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    ExpectedNew::instance().take(name); // its first writer would make it anew
    if (ShareLocks::FlockIsLocal(name)) {
        // Its writers there hold the lock file.
        ShareLock lock;
        if (lock.tryTake(name + ".lck") != ShareLock::Result::Taken) return false;
        QByteArray data;
        bool exists = false;
        struct stat st;
        if (!sharedtext::readSharedWhole(name, &data, &exists, &st, true) || !exists || !data.isEmpty()) return false;
        // The share refuses to remove a file somebody has open (SMB: EBUSY), also for a moment after a close
        // its server hears late: that of the read just made, or of a writer that has just ended.
        for (int pauseMs = 1; ::unlink(name.constData()) != 0; pauseMs *= 2) {
            if (errno != EBUSY || pauseMs >= 1024) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
        return true;
    }
    const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st;
    const bool gone = sharedtext::lockByte(fd, F_WRLCK, false) && ::fstat(fd, &st) == 0 && st.st_size == 0
        && sharedtext::sameFile(fd, name) && ::unlink(name.constData()) == 0;
    ::close(fd); // ends the lock
    return gone;
}

namespace {
std::atomic<quint64> g_lockWaits {0};
} // namespace

quint64 SharedTextFile::lockWaits()
{
    return g_lockWaits.load();
}

// Waits for the lock byte of fd (polling until the lock timeout): 0, or an errno (EAGAIN: still held). waited:
// whether it was held by another when first asked.
int SharedTextFile::waitForLockByte(int fd, short type, bool* waited)
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(sharedtext::g_lockTimeoutMs.load());
    int pauseMs = 1;
    while (!sharedtext::lockByte(fd, type, false)) {
        const int err = errno == EACCES ? EAGAIN : errno;
        if (waited) *waited = true;
        if (err != EAGAIN || clock::now() >= deadline) return err;
        if (pauseMs == 1) ++g_lockWaits;
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        pauseMs = std::min(pauseMs * 2, 50);
    }
    return 0;
}

SharedTextFile::FileLock SharedTextFile::takeFileLock()
{
    // A path that had no link last time is opened straight away: should it hold one now, the open refuses
    // it and the links are resolved then.
    if (m_writePath != m_nativePath && !resolveWritePath()) return FileLock::Failed;
    // While its file system is not known, a log that is there tells it by its descriptor (see shareOfOpen);
    // a missing one is made only once its folder is known to be no share, where its writers use the lock
    // file.
    bool create = m_onShare == 0;
    // A log expected new is made by this open, exclusively: one that is there already is opened as it is.
    bool fresh = m_writePath == m_nativePath && ExpectedNew::instance().take(m_nativePath);
    for (int stale = 0;;) {
        const bool exclusive = std::exchange(fresh, false);
        const int flags = exclusive ? O_CREAT | O_EXCL : (create ? O_CREAT : 0);
        const int fd = LinkSafety::OpenWithoutLinks(m_writePath, O_RDWR | O_CLOEXEC | flags, 0666);
        if (fd < 0 && exclusive && errno == EEXIST) continue;
        // A share's client whose name led to a version another client replaced meanwhile: asked again.
        if (fd < 0 && errno == ESTALE && ++stale < 100) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (fd < 0 && errno == ELOOP && m_writePath == m_nativePath) {
            if (!resolveWritePath()) return FileLock::Failed;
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
        bool waited = false;
        if (const int err = waitForLockByte(fd, F_WRLCK, &waited)) {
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
        // A writer that replaces or removes a log does so under its lock, which leaves the version it
        // replaced without a name: a file this open made, that nobody held when it was first asked for and
        // that has its one name, is still the path's. Any other is looked up by the path again.
        const bool ownNew = exclusive && !waited && st.st_nlink == 1;
        if (ownNew
            || (::stat(m_writePath.constData(), &there) == 0 && there.st_dev == st.st_dev
                && there.st_ino == st.st_ino)) {
            m_lockFd = fd;
            m_fileLock = true;
            sharedtext::fill(m_lockedId, st);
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
        if (sharedtext::sameFile(fd, m_writePath)) {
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
// Nobody takes over a lock younger than the stale time whose holder lives: within half of it, by this
// writer's clock (the hosts' clocks are a few seconds apart at most), it is still ours.
bool SharedTextFile::lockYoung() const
{
    return std::chrono::steady_clock::now() - m_lockTakenAt < std::chrono::milliseconds(ShareLocks::StaleMs() / 2);
}

bool SharedTextFile::lockNamesUs() const
{
    // Each look is a request the share's client sends after all the others.
    if (lockYoung()) return true;
    QByteArray now;
    if (m_ownerInText) {
        // A look a share refused for a moment (a waiter has the file open) is asked again: only a file that is
        // gone or names another holder is no longer ours.
        for (int tries = 0; !ShareLocks::ReadFresh(m_lockHolder, &now); ++tries) {
            if (errno == ENOENT || tries == 20) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return now == m_owner;
    }
    now.resize(m_owner.size() + 1);
    const ssize_t n = ::getxattr(m_lockHolder.constData(), sharedtext::kLockOwnerAttr, now.data(), size_t(now.size()));
    return n == m_owner.size() && now.left(n) == m_owner;
}

void SharedTextFile::releaseLock()
{
    settlePrefill(false);
    m_prefilled = -1;
    m_prefillNext = 0;
    closeGuard();
    if (m_lockFd < 0) {
        leaveQueue();
        return;
    }
    if (m_fileLock) {
        sharedtext::lockByte(m_lockFd, F_UNLCK, false);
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
    if (m_shared || m_lockHolder != m_lockPath) {
        releaseSharedLock();
        return;
    }
    // Removed while its flock is held, so a waiter that checks it afterwards sees another file.
    struct stat held
    { };
    const bool ours = sharedtext::sameFile(m_lockFd, m_lockPath, &held);
    const bool busy = ours && ::unlink(m_lockPath.constData()) != 0 && errno == EBUSY;
    ShareLocks::NoteHeld(m_owner, false);
    ::close(m_lockFd);
    m_lockFd = -1;
    // A folder that refuses to remove a file while it is open (SMB through FUSE): removed once closed, while
    // it is still the one this writer made.
    struct stat there;
    if (busy && held.st_ino != 0 && ::lstat(m_lockPath.constData(), &there) == 0 && there.st_dev == held.st_dev
        && there.st_ino == held.st_ino)
        ::unlink(m_lockPath.constData());
    leaveQueue();
}

// On a share the lock file is removed once closed, as such a share may refuse to remove an open file (and
// for a moment after a close the server hears late), and only while it still names this writer: inode
// numbers there are the client's own. A lock the share would not let go of is made stale for everybody.
void SharedTextFile::releaseSharedLock()
{
    // A young lock is not taken over by anybody while its removal is tried again by name; an older one
    // is looked at again before each try.
    const bool young = lockYoung();
    const bool ours = lockNamesUs();
    ::close(m_lockFd);
    m_lockFd = -1;
    m_releasedAt = std::chrono::steady_clock::now();
    if (ours) {
        std::function<bool()> stillOurs;
        if (!young) stillOurs = [this] { return lockNamesUs(); };
        if (ShareLocks::RemoveUnheld(m_lockPath, stillOurs, m_lockHolder) == EBUSY)
            ShareLocks::MarkReleased(m_lockPath);
    }
    ShareLocks::NoteHeld(m_owner, false);
    leaveQueue();
}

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
// or a card shows) is not replaced: its folder would let it be. Another user's file is, except on a share
// whose server will not let this user write it (a client may show such a file writable all the same).
bool SharedTextFile::writable()
{
    if (!m_loaded.valid || !m_loaded.exists || ((m_loaded.mode & 0222) != 0 && !serverRefusesWrites())) return true;
    releaseLock();
    m_error = QStringLiteral("the file is read-only");
    return false;
}

// Asked by opening the file for writing (nothing written): only where the lock file is on a share.
bool SharedTextFile::serverRefusesWrites()
{
    if (!m_shared || m_fileLock) return false;
    const int fd = ::open(m_writePath.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == EACCES || errno == EPERM || errno == EROFS;
}

} // namespace platform
