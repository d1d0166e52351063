#include "platform/ShareLock.h"

#include "platform/ServiceRoot.h"
#include "platform/SharedTextFile.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>
#include <map>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <set>
#include <mutex>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr qint64 kStaleLockMs = 30000;
// The file in a lock folder that names its holder: "owner-" and a random part, a name never used before, as
// a client may still take a name removed through another client for the file it was.
constexpr char kHolderPrefix[] = "owner-";

// The names in the lock folder path that name a holder; false when path is no folder (errno).
bool holderNames(const QByteArray& path, std::vector<QByteArray>* names)
{
    names->clear();
    // A link put in the lock's place is no lock folder: nothing is read or removed through it.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        const int err = errno == ELOOP ? ENOTDIR : errno;
        if (fd >= 0) ::close(fd);
        errno = err;
        return false;
    }
    while (const dirent* e = ::readdir(dir))
        if (std::strncmp(e->d_name, kHolderPrefix, sizeof kHolderPrefix - 1) == 0) names->emplace_back(e->d_name);
    ::closedir(dir);
    return true;
}

// How long ago sx's modification time was, by this host's clock.
qint64 ageMs(const struct statx& sx)
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(now).count())
        - (qint64(sx.stx_mtime.tv_sec) * 1000 + sx.stx_mtime.tv_nsec / 1000000);
}
// A holder touches its lock files well within the stale time.
constexpr int kRefreshMs = 5000;
constexpr char kOwnerAttr[] = "user.lockowner";

bool localFlock(long type)
{
    switch (static_cast<unsigned long>(type)) {
    case 0x65735546: // FUSE (sshfs and others)
    case 0x6969: // NFS
    case 0x517B: // SMB
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x00C36400: // Ceph
    case 0x01021997: // 9P
    case 0x5346414F: // AFS
    case 0x564C: // NCP
    case 0x73757245: // Coda
        return true;
    default: return false;
    }
}

const QByteArray& hostName()
{
    static const QByteArray name = [] {
        char buf[256] = {};
        if (::gethostname(buf, sizeof buf - 1) != 0) return QByteArray();
        return QByteArray(buf);
    }();
    return name;
}

struct Writer
{
    std::unique_ptr<ShareLock> lock;
    dev_t dev = 0;
    ino_t ino = 0;
};
// The holders' texts of the lock files this process holds (see NoteHeld).
std::mutex g_heldMutex;
std::set<QByteArray> g_held;

// Whether owner names this process, which no longer holds that lock.
bool ownLeftBehind(const QByteArray& owner)
{
    const QList<QByteArray> lines = owner.split('\n');
    if (lines.size() < 3 || lines.at(0) != QByteArray::number(qint64(::getpid())) || lines.at(2) != hostName())
        return false;
    std::lock_guard lock(g_heldMutex);
    return g_held.count(owner) == 0;
}

std::mutex g_writersMutex;
std::map<int, Writer> g_writers;
std::atomic<int> g_writerCount {0};

// Whether fd is still the file it was locked as and still holds an flock (its fdinfo lists it).
bool stillLocked(int fd, const Writer& w)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_dev != w.dev || st.st_ino != w.ino) return false;
    QFile info(QStringLiteral("/proc/self/fdinfo/%1").arg(fd));
    if (!info.open(QIODevice::ReadOnly)) return true;
    return info.readAll().contains("FLOCK");
}

void releaseWritersLeft()
{
    std::vector<std::unique_ptr<ShareLock>> done;
    {
        std::lock_guard lock(g_writersMutex);
        for (auto it = g_writers.begin(); it != g_writers.end();) {
            if (stillLocked(it->first, it->second)) {
                ++it;
                continue;
            }
            done.push_back(std::move(it->second.lock));
            it = g_writers.erase(it);
            --g_writerCount;
        }
    }
    // Destroyed outside the lock: each removes its lock file.
}

// Keeps the lock files this process holds on shares younger than the stale time, however long they are
// held (a dictation may be open for writing for an hour).
class Refresher
{
public:
    static Refresher& instance()
    {
        static Refresher* one = new Refresher; // outlives every static that holds a lock
        return *one;
    }
    void add(int fd)
    {
        std::lock_guard lock(m_mutex);
        m_fds.insert(fd);
        if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
    }
    void remove(int fd)
    {
        std::lock_guard lock(m_mutex);
        m_fds.erase(fd);
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait_for(lock, std::chrono::milliseconds(kRefreshMs));
            lock.unlock();
            if (g_writerCount.load() > 0) releaseWritersLeft();
            lock.lock();
            for (const int fd : m_fds) ::futimens(fd, nullptr);
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::set<int> m_fds;
    std::thread m_thread;
};

// CreateFoundFile for a name in the open folder folder (or a path, with AT_FDCWD); errno is kept.
bool createFoundFileAt(int folder, int err, const QByteArray& name)
{
    if (err == EEXIST) return true;
    if (err != EPERM && err != EACCES) return false;
    struct stat st;
    const bool found = ::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    errno = err;
    return found;
}

} // namespace

namespace ShareLocks {

bool FlockIsLocal(const QByteArray& path)
{
    struct statfs fs;
    if (::statfs(path.constData(), &fs) == 0) return localFlock(long(fs.f_type));
    // A name that is gone (or that a share's client still remembers): its folder tells.
    const int slash = path.lastIndexOf('/');
    if (slash < 0 || errno != ENOENT) return false;
    return ::statfs(slash == 0 ? "/" : path.left(slash).constData(), &fs) == 0 && localFlock(long(fs.f_type));
}

bool FlockIsLocalType(long type)
{
    return localFlock(type);
}

bool FlockIsLocalFd(int fd)
{
    struct statfs fs;
    return ::fstatfs(fd, &fs) == 0 && localFlock(long(fs.f_type));
}

QByteArray OwnerText()
{
    quint64 token = 0;
    if (::getrandom(&token, sizeof token, 0) != ssize_t(sizeof token))
        token = quint64(std::chrono::steady_clock::now().time_since_epoch().count());
    return QByteArray::number(qint64(::getpid())) + '\n' + QByteArray(program_invocation_short_name) + '\n' + hostName()
        + '\n' + QByteArray::number(token, 16) + '\n';
}

bool OwnerIsDead(const QByteArray& owner)
{
    const QList<QByteArray> lines = owner.split('\n');
    bool numeric = false;
    const qint64 pid = lines.value(0).toLongLong(&numeric);
    if (!numeric || pid <= 0 || lines.size() < 3 || lines.at(2) != hostName()) return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

bool CreateFoundFile(int err, const QByteArray& path)
{
    return createFoundFileAt(AT_FDCWD, err, path);
}

bool LockAsFolder(const QByteArray& lockPath)
{
    const int slash = lockPath.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? lockPath.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    if (!FlockIsLocal(folder)) return false;
    // sshfs makes a file exclusively on the server (an SFTP open with EXCL), and its caches would keep
    // answering for a lock folder another client removed: there the lock stays a file. A mount this process
    // does not list (another namespace's, reached through /proc) is taken for any other share.
    struct statx sx;
    if (::statx(AT_FDCWD, folder.constData(), 0, STATX_MNT_ID, &sx) != 0 || !(sx.stx_mask & STATX_MNT_ID)) return true;
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly)) return true;
    const QByteArray id = QByteArray::number(quint64(sx.stx_mnt_id)) + ' ';
    for (const QByteArray& line : table.readAll().split('\n')) {
        if (!line.startsWith(id)) continue;
        const int dash = line.indexOf(" - ");
        return dash < 0 || !line.mid(dash + 3).startsWith("fuse.sshfs ");
    }
    return true;
}

int CreateLockFile(const QByteArray& path, bool asFolder, QByteArray* holder)
{
    if (holder) *holder = path;
    const auto* hook = ServiceRoot::get<LockCreateHook>();
    if (const int refusal = hook && *hook ? (*hook)(path) : 0) {
        errno = refusal;
        return -1;
    }
    if (!asFolder) return ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    // The server makes a folder or says it is there, in one request, whichever client asks.
    if (::mkdir(path.constData(), 0777) != 0) return -1;
    quint64 random = 0;
    if (::getrandom(&random, sizeof random, 0) != ssize_t(sizeof random))
        random = quint64(std::chrono::steady_clock::now().time_since_epoch().count());
    const QByteArray name = path + '/' + kHolderPrefix + QByteArray::number(random, 16);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0 && holder) *holder = name;
    if (fd < 0) {
        const int err = errno;
        ::rmdir(path.constData());
        errno = err;
    }
    return fd;
}

int OpenHolder(const QByteArray& lockPath, int flags, QByteArray* holder, bool* bare)
{
    *bare = false;
    *holder = lockPath;
    std::vector<QByteArray> names;
    if (!holderNames(lockPath, &names)) {
        if (errno != ENOTDIR) return -1;
        return ::open(lockPath.constData(), flags | O_CLOEXEC | O_NOFOLLOW); // a lock file
    }
    *bare = names.empty();
    if (names.empty()) {
        errno = ENOENT;
        return -1;
    }
    *holder = lockPath + '/' + names.front();
    return ::open(holder->constData(), flags | O_CLOEXEC | O_NOFOLLOW);
}

bool BareFolderStale(const QByteArray& lockPath)
{
    struct statx sx;
    if (::statx(AT_FDCWD, lockPath.constData(), AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, STATX_MTIME, &sx) != 0)
        return false;
    return ageMs(sx) > kStaleLockMs;
}

qint64 StaleMs()
{
    return kStaleLockMs;
}

bool LeftBehind(int fd, QByteArray* owner)
{
    char buf[512];
    ssize_t n = ::fgetxattr(fd, kOwnerAttr, buf, sizeof buf);
    if (n < 0) n = ::pread(fd, buf, sizeof buf, 0);
    const QByteArray named = n > 0 ? QByteArray(buf, n) : QByteArray();
    if (owner) *owner = named;
    if (!named.isEmpty() && (OwnerIsDead(named) || ownLeftBehind(named))) return true;
    // Its age as the server has it, not as a client's cache remembers it.
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_MTIME, &sx) != 0) return false;
    return ageMs(sx) > kStaleLockMs;
}

int RemoveUnheld(const QByteArray& path, const std::function<bool()>& stillMeant, const QByteArray& holder)
{
    // Long enough for a waiter's look at the file and a close the server hears late, short against the stale
    // time: nobody takes the file over meanwhile.
    constexpr int kBusyMs = 3000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyMs);
    const auto removed = [&](const auto& remove, int alsoAgain) {
        for (int pauseMs = 1;;) {
            if (remove() == 0 || errno == ENOENT) return 0;
            const int err = errno;
            if ((err != EBUSY && err != alsoAgain) || std::chrono::steady_clock::now() >= deadline) return err;
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            pauseMs = std::min(pauseMs * 2, 50);
            if (stillMeant && !stillMeant()) return ENOLCK;
        }
    };
    if (!holder.isEmpty() && holder != path) {
        // Its holder's own lock folder: no look into it first (each request waits its turn at the client).
        if (const int held = removed([&] { return ::unlink(holder.constData()); }, 0)) return held;
        const int err = removed([&] { return ::rmdir(path.constData()); }, 0);
        if (err != ENOTEMPTY) return err;
    } else if (const int err = removed([&] { return ::unlink(path.constData()); }, 0); err != EISDIR) {
        return err;
    }
    // A lock folder: its holder's file first, then the folder. A client that keeps a removed file while
    // somebody has it open under a hidden name in the folder (sshfs) lets the folder go once it is closed.
    std::vector<QByteArray> names;
    holderNames(path, &names);
    for (const QByteArray& name : names)
        if (const int held = removed([&] { return ::unlink((path + '/' + name).constData()); }, 0)) return held;
    // The folder stays ours while it is there: a look into it by a waiter (SMB: EBUSY) ends soon.
    return removed([&] { return ::rmdir(path.constData()); }, ENOTEMPTY);
}

void NoteHeld(const QByteArray& owner, bool held)
{
    std::lock_guard lock(g_heldMutex);
    if (held)
        g_held.insert(owner);
    else
        g_held.erase(owner);
}

void MarkReleased(const QByteArray& path)
{
    const struct timespec longAgo[2] = {{0, 0}, {0, 0}};
    std::vector<QByteArray> names;
    holderNames(path, &names);
    for (const QByteArray& name : names)
        ::utimensat(AT_FDCWD, (path + '/' + name).constData(), longAgo, AT_SYMLINK_NOFOLLOW);
    ::utimensat(AT_FDCWD, path.constData(), longAgo, AT_SYMLINK_NOFOLLOW);
}

bool ExistsFresh(const QByteArray& path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) return errno != ENOENT && errno != ENOTDIR;
    // The folder's file system: a statfs of the name itself would go to the server, which no longer has it.
    const int slash = path.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? path.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    if (S_ISLNK(st.st_mode) || !FlockIsLocal(folder)) return true;
    // The open goes to the server, and a client that remembered the name forgets it on ENOENT.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return errno != ENOENT;
}

namespace {

// A lock folder that names nobody and is older than the stale time (a named one is judged by its holder).
bool bareAndStale(const QByteArray& lock)
{
    // Its age first, as the client already knows it: a young one, the usual, costs no request. A name's lock
    // found taken is most often just being let go of, and smbnetfs drops its connection to the server (EIO
    // on every name for seconds) when it asks after a folder that another client is removing.
    struct statx cached;
    if (::statx(AT_FDCWD, lock.constData(), AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_MTIME, &cached) != 0
        || ageMs(cached) <= kStaleLockMs)
        return false;
    QByteArray holder;
    bool bare = false;
    const int fd = ShareLocks::OpenHolder(lock, O_RDONLY, &holder, &bare);
    if (fd >= 0) ::close(fd);
    return fd < 0 && bare && ShareLocks::BareFolderStale(lock);
}

// Takes a name's lock folder: 0, or why not (as renameUnderNameLock answers).
int takeNameLock(const QByteArray& lock)
{
    for (int attempt = 0;; ++attempt) {
        if (::mkdir(lock.constData(), 0777) == 0) return 0;
        const int err = errno;
        // A client unsure of a lock folder just removed (smbnetfs: EIO) is asked again; a lock left behind by
        // a publisher that died is taken over once stale.
        if (err == EIO && attempt < 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (err == EEXIST && attempt == 0 && bareAndStale(lock) && ShareLocks::RemoveUnheld(lock) == 0) continue;
        if (err == EEXIST || err == EIO) return err;
        return err == ENOENT || err == ENOTDIR ? err : ENOLCK;
    }
}

void releaseNameLock(const QByteArray& lock)
{
    // Empty, so only a waiter's look at it may hold it up for a moment (SMB: EBUSY).
    for (int pauseMs = 1; ::rmdir(lock.constData()) != 0 && errno == EBUSY && pauseMs < 1000; pauseMs *= 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
}

// The no-replace rename on a share without hard links: under the name's lock ("<to>.lck", the one a
// dictation's writers take), a folder the server makes whichever client asks, the name is looked up afresh
// and the file renamed only onto a free one. The lock names nobody (four requests in all, where a named one
// takes ten): others take it for held while it is young, and over once it is stale. A name whose lock another
// holds is being taken: EEXIST. ENOLCK: no lock can be made here.
// An SMB server takes names that differ only in case for one name, but two of its clients that make such
// names at once may both succeed ("A.dss.lck" beside "a.dss.lck"): both publishers then found the name free
// and the second rename replaced the first copy. So each also takes the lock of its name in small letters,
// which the server makes for one of them only; ".anycase.lck", as the server would take "<to>.lck" in small
// letters for the publisher's own lock.
int renameUnderNameLock(int folder, const QByteArray& from, const QByteArray& to)
{
    // The folder by a path that leads to the open folder itself, wherever it is now.
    const QByteArray base
        = folder == AT_FDCWD || to.startsWith('/') ? QByteArray() : "/proc/self/fd/" + QByteArray::number(folder) + '/';
    const QByteArray lock = base + to + ".lck";
    const qsizetype slash = to.lastIndexOf('/') + 1;
    const QByteArray lower = to.left(slash) + QFile::encodeName(QFile::decodeName(to.mid(slash)).toLower());
    const QByteArray caseLock = base + lower + ".anycase.lck";
    if (const int taken = takeNameLock(lock)) return taken;
    if (const int taken = takeNameLock(caseLock)) {
        releaseNameLock(lock);
        return taken;
    }
    int err = ShareLocks::ExistsFresh(base + to) ? EEXIST : 0;
    // The client may refuse for a moment (smbnetfs: EIO, or EBUSY while the server has not heard yet that
    // the file was closed): asked again for up to 2 s, unless the rename went through all the same.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int pauseMs = 1; err == 0 && ::renameat(folder, from.constData(), folder, to.constData()) != 0;) {
        err = errno;
        if ((err != EIO && err != EBUSY) || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        pauseMs = std::min(pauseMs * 2, 50);
        struct stat st;
        err = 0;
        if (::lstat((base + from).constData(), &st) != 0 && errno == ENOENT && ShareLocks::ExistsFresh(base + to))
            break;
    }
    releaseNameLock(caseLock);
    releaseNameLock(lock);
    return err;
}

int renameNoReplaceOnce(int folder, const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(folder, from.constData(), folder, to.constData(), RENAME_NOREPLACE) == 0) return 0;
    int err = errno;
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return err;
    if (::linkat(folder, from.constData(), folder, to.constData(), 0) == 0) {
        if (::unlinkat(folder, from.constData(), 0) == 0) return 0;
        err = errno;
        ::unlinkat(folder, to.constData(), 0);
        return err;
    }
    err = errno;
    if (err == EEXIST) return EEXIST;
    if (err != EPERM && err != EOPNOTSUPP && err != ENOSYS && err != EMLINK) return err;
    // No hard links, and no no-replace rename either: a share's client (local file systems have the rename).
    // Its exclusive create may open a file another workstation made meanwhile (smbnetfs), and the rename
    // would then replace it: the name's lock keeps them apart. Where no lock can be made, the name is first
    // made ours, then replaced by the file.
    if (const int locked = renameUnderNameLock(folder, from, to); locked != ENOLCK) return locked;
    const int fd = ::openat(folder, to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return createFoundFileAt(folder, errno, to) ? EEXIST : errno;
    ::close(fd);
    if (::renameat(folder, from.constData(), folder, to.constData()) == 0) return 0;
    err = errno;
    ::unlinkat(folder, to.constData(), 0);
    return err;
}

} // namespace

int RenameNoReplace(const QByteArray& from, const QByteArray& to)
{
    return RenameNoReplaceAt(AT_FDCWD, from, to);
}

int RenameNoReplaceAt(int folder, const QByteArray& from, const QByteArray& to)
{
    // smbnetfs answers EIO for a moment, for any name of a folder in which another client just removed a
    // lock folder: asked again while the folder's refusals last, unless the file went meanwhile (then the
    // rename went through).
    for (int pauseMs = 1;; pauseMs = std::min(pauseMs * 2, 50)) {
        const int err = renameNoReplaceOnce(folder, from, to);
        if (err != EIO) {
            WentThrough(folder, to);
            return err;
        }
        if (!MayAskAgain(folder, to)) return err;
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        struct stat st;
        if (::fstatat(folder, from.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
            return ::fstatat(folder, to.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : EIO;
    }
}

namespace {

// Each folder's period of refusals: when it began and when the last one came. Few and short-lived, so a
// list under a lock.
struct Refused
{
    std::chrono::steady_clock::time_point since, last;
};
struct Refusals
{
    std::mutex mutex;
    std::map<QByteArray, Refused> folders;
    std::atomic<int> count {0};
};

Refusals& refusals()
{
    static Refusals r;
    return r;
}

// The folder's path: where its descriptor points (the kernel knows it; the server is not asked), else the
// part of path before its last slash.
QByteArray refusalKey(int folder, const QByteArray& path)
{
    if (folder != AT_FDCWD) {
        char target[4096];
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(folder);
        const ssize_t n = ::readlink(link.constData(), target, sizeof target);
        return n > 0 ? QByteArray(target, int(n)) : link;
    }
    const qsizetype slash = path.lastIndexOf('/');
    return slash > 0 ? path.left(slash) : QByteArray(".");
}

constexpr auto kRefusalsLast = std::chrono::seconds(10);
constexpr auto kPeriodOver = std::chrono::minutes(5);

} // namespace

bool MayAskAgain(int folder, const QByteArray& path)
{
    Refusals& r = refusals();
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard<std::mutex> hold(r.mutex);
    const auto [it, first] = r.folders.emplace(refusalKey(folder, path), Refused {now, now});
    if (first) r.count.store(int(r.folders.size()));
    // A refusal long after the last one (a later run's) starts a period of its own. Not sooner: a run
    // whose server is gone waits out each folder's period in turn, and a folder's next refusal can come
    // only after those of the others.
    if (now - it->second.last >= kPeriodOver) it->second.since = now;
    it->second.last = now;
    return now - it->second.since < kRefusalsLast;
}

void WentThrough(int folder, const QByteArray& path)
{
    Refusals& r = refusals();
    if (r.count.load(std::memory_order_relaxed) == 0) return;
    const std::lock_guard<std::mutex> hold(r.mutex);
    r.folders.erase(refusalKey(folder, path));
    r.count.store(int(r.folders.size()));
}

bool ReadFresh(const QByteArray& path, QByteArray* data)
{
    data->clear();
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data->append(buf, n);
    }
    ::close(fd);
    return true;
}

bool IsLockFileName(QStringView name)
{
    return name.endsWith(u".lck", Qt::CaseInsensitive);
}

} // namespace ShareLocks

ShareLocks::LockState ShareLocks::RemoveLeftBehind(const QByteArray& lockPath)
{
    QByteArray holder;
    bool bare = false;
    const int old = OpenHolder(lockPath, O_RDONLY, &holder, &bare);
    if (old < 0) {
        if (!bare) return errno == ENOENT ? LockState::Gone : LockState::Held;
        if (!BareFolderStale(lockPath)) return LockState::Held;
        RemoveUnheld(lockPath);
        return LockState::Removed;
    }
    QByteArray named;
    const bool gone = LeftBehind(old, &named);
    ::close(old); // before the removal: a share may refuse to remove an open file
    if (!gone) return LockState::Held;
    // Only the lock file that was judged, not one a live holder made meanwhile.
    // Tried again by name: where a removal is refused while the file is open, a lock a writer made
    // meanwhile is open while it is held, and so is never removed so.
    QByteArray now;
    if (ReadFresh(holder, &now) && now == named) RemoveUnheld(lockPath);
    return LockState::Removed;
}

ShareLock::Result ShareLock::tryTake(const QByteArray& lockPath)
{
    release();
    // Refusals in a row after which no lock file was there.
    int refusedOnNothing = 0;
    const bool asFolder = ShareLocks::LockAsFolder(lockPath);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QByteArray owner = ShareLocks::OwnerText();
        QByteArray holder;
        const int fd = ShareLocks::CreateLockFile(lockPath, asFolder, &holder);
        if (fd >= 0) {
            // Named before anything else is done under it.
            if (::write(fd, owner.constData(), size_t(owner.size())) != owner.size()) {
                const int err = errno ? errno : EIO;
                ::close(fd);
                ShareLocks::RemoveUnheld(lockPath);
                errno = err;
                return Result::Failed;
            }
            m_fd = fd;
            m_path = lockPath;
            m_holder = holder;
            m_owner = owner;
            ShareLocks::NoteHeld(owner, true);
            Refresher::instance().add(fd);
            return Result::Taken;
        }
        const int err = errno;
        if (err == EINTR) continue;
        // A client that still remembers a lock folder removed through another one may refuse to make it
        // (smbnetfs: EIO) for a moment, or another's removal of a folder it judged left behind took the one
        // just made.
        if (asFolder && (err == EIO || err == ENOENT) && ++refusedOnNothing < 10) {
            --attempt;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (asFolder && (err == EIO || err == ENOENT)) return Result::Held;
        if (!ShareLocks::CreateFoundFile(err, lockPath)) {
            // A share refuses the name of a lock file that exists; its holder may have let go before the
            // look. Only a refusal that stays is a real one: else two workstations would write at once.
            if ((err == EPERM || err == EACCES) && ++refusedOnNothing < 10) {
                --attempt;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            errno = err;
            return Result::Failed;
        }
        refusedOnNothing = 0;
        // Left behind: removed, and made again.
        if (ShareLocks::RemoveLeftBehind(lockPath) == ShareLocks::LockState::Held) return Result::Held;
    }
    return Result::Held;
}

bool ShareLock::stillOurs() const
{
    QByteArray now;
    return m_fd >= 0 && ShareLocks::ReadFresh(m_holder, &now) && now == m_owner;
}

void ShareLock::release()
{
    if (m_fd < 0) return;
    Refresher::instance().remove(m_fd);
    const bool ours = stillOurs();
    // Closed first: a share that refuses to remove an open file (SMB through FUSE) would keep it.
    ::close(m_fd);
    if (ours && ShareLocks::RemoveUnheld(m_path) == EBUSY) ShareLocks::MarkReleased(m_path);
    ShareLocks::NoteHeld(m_owner, false);
    m_fd = -1;
    m_path.clear();
    m_holder.clear();
    m_owner.clear();
}

} // namespace platform

namespace platform::WritersLocks {

int Lock(int fd, const QByteArray& path)
{
    if (!ShareLocks::FlockIsLocalFd(fd)) return 0;
    struct stat st;
    if (::fstat(fd, &st) != 0) return errno;
    auto lock = std::make_unique<ShareLock>();
    switch (lock->tryTake(path + ".lck")) {
    case ShareLock::Result::Held: return EWOULDBLOCK;
    case ShareLock::Result::Failed: return 0; // no lock file can be made here (a read-only folder): the flock alone
    case ShareLock::Result::Taken: break;
    }
    std::unique_ptr<ShareLock> replaced;
    std::lock_guard guard(g_writersMutex);
    Writer& w = g_writers[fd];
    if (w.lock)
        replaced = std::move(w.lock); // a descriptor closed without Unlock, its number used again
    else
        ++g_writerCount;
    w.lock = std::move(lock);
    w.dev = st.st_dev;
    w.ino = st.st_ino;
    return 0;
}

void Unlock(int fd)
{
    if (fd < 0 || g_writerCount.load() == 0) return;
    std::unique_ptr<ShareLock> done;
    std::lock_guard guard(g_writersMutex);
    const auto it = g_writers.find(fd);
    if (it == g_writers.end()) return;
    done = std::move(it->second.lock);
    g_writers.erase(it);
    --g_writerCount;
}

void Move(int from, int to)
{
    if (g_writerCount.load() == 0) return;
    std::lock_guard guard(g_writersMutex);
    const auto it = g_writers.find(from);
    if (it == g_writers.end()) return;
    Writer w = std::move(it->second);
    g_writers.erase(it);
    struct stat st;
    if (::fstat(to, &st) == 0) {
        w.dev = st.st_dev;
        w.ino = st.st_ino;
    }
    g_writers[to] = std::move(w);
}

bool HeldElsewhere(const QByteArray& path)
{
    if (!ShareLocks::FlockIsLocal(path)) return false;
    ShareLock probe;
    return probe.tryTake(path + ".lck") == ShareLock::Result::Held;
}

} // namespace platform::WritersLocks
