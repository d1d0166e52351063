#include "base/CopyEngine.h"
#include "base/CopyPlan.h"
#include "platform/ShareLock.h"

#include "base/FileOpResult.h"
#include "base/FileOpServices.h"
#include "base/UtilsFileTypes.h"
#include "base/PartialFiles.h"
#include "base/UtilsPaths.h"
#include "platform/FdIo.h"
#include "platform/FileAttributes.h"
#include "platform/LinkSafety.h"
#include "platform/PathBytes.h"

#include <QDir>
#include <QFile>
#include <QVarLengthArray>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <fcntl.h>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <filesystem>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <sys/file.h>
#include <sys/xattr.h>
#include <sys/sendfile.h>
#include <unistd.h>
#include <utility>

namespace {

// The hooks are called one at a time, also from the job's threads.
std::mutex g_hookMutex;

int injectedFault(const QString& source, const QString& written)
{
    const CopyEngine::FaultHook* hook = platform::ServiceRoot::get<CopyEngine::FaultHook>();
    if (!hook || !*hook) return 0;
    std::lock_guard<std::mutex> lock(g_hookMutex);
    return (*hook)(source, written);
}

template<class Slot, class F> void installHook(F hook)
{
    if (hook)
        platform::ServiceRoot::process().installValue<Slot>(
            Slot([h = std::move(hook)](auto&&... a) { return h(std::forward<decltype(a)>(a)...); }));
    else
        platform::ServiceRoot::process().clear<Slot>();
}

QString folderOf(const QString& path)
{
    const QString folder = Utils::GetPath(path);
    return folder.isEmpty() ? QStringLiteral("./") : folder;
}

// What ChangeHead keeps of a copy: a header is a few blocks at the start of the file.
constexpr qint64 kHeadBytes = 16 * 1024;

// The last pair of file systems between which copy_file_range failed; asked once, not per file.
thread_local std::pair<dev_t, dev_t> t_noRange {dev_t(-1), dev_t(-1)};

// Quitting: the copies under way stop at their next block, and no further pair starts.
std::atomic<bool> g_stopRequested {false};
std::atomic<int> g_stopHolds {0};

void blockCopied(const QString& source, const QString& written, off_t copied)
{
    const CopyEngine::BlockHook* hook = platform::ServiceRoot::get<CopyEngine::BlockHook>();
    if (!hook || !*hook) return;
    std::lock_guard<std::mutex> lock(g_hookMutex);
    (*hook)(source, written, qint64(copied));
}

// The most a copy writes at once: a long copy looks between its blocks whether the program quits.
constexpr off_t kCopyBlock = off_t(8) << 20;

// Copies [pos, end) of one open file to the same place in another; pos ends where the copy ended (short
// of end when the source ended sooner). 0 or an errno (readFailed tells the side).
struct RangeCopier
{
    RangeCopier(int s, int d, std::pair<dev_t, dev_t> between, const QString& read, const QString& written)
        : sfd(s)
        , dfd(d)
        , devs(between)
        , source(read)
        , dest(written)
    { }
    int sfd, dfd;
    std::pair<dev_t, dev_t> devs;
    const QString& source;
    const QString& dest;
    bool useRange = devs != t_noRange;
    bool useSendfile = true;
    bool started = false; // a method that worked once is not given up for another
    // Where sendfile writes next: the copy is a new file, open at its start; sendfile moves it on.
    off_t written = 0;
    std::vector<char> buffer;

    int copy(off_t& pos, off_t end, bool& readFailed)
    {
        while (pos < end) {
            if (CopyEngine::StopRequested()) return ECANCELED;
            const size_t want = size_t(std::min<off_t>(end - pos, kCopyBlock));
            ssize_t n;
            if (useRange) {
                off_t in = pos, out = pos;
                n = copy_file_range(sfd, &in, dfd, &out, want, 0);
                if (n < 0 && !started
                    && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP
                        || errno == EBADF)) {
                    useRange = false;
                    t_noRange = devs;
                    continue;
                }
            } else if (useSendfile) {
                off_t in = pos;
                if (written != pos) written = lseek(dfd, pos, SEEK_SET);
                n = written == pos ? sendfile(dfd, sfd, &in, want) : -1;
                if (n > 0) written += n;
                if (n < 0 && !started && (errno == EINVAL || errno == ENOSYS)) {
                    useSendfile = false;
                    continue;
                }
            } else {
                buffer.resize(1 << 20);
                n = pread(sfd, buffer.data(), std::min(want, buffer.size()), pos);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    readFailed = true;
                    return errno;
                }
                if (!FdIo::PwriteFull(dfd, buffer.data(), size_t(n), pos)) return errno;
            }
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            if (n == 0) return 0; // the source got shorter; the caller's size check reports it
            started = true;
            pos += n;
            blockCopied(source, dest, pos);
        }
        return 0;
    }
};

// Copies the bytes of one open file into another: 0 or an errno (readFailed tells the side). Where the
// source has holes (fewer blocks than its length takes), only its data is copied: the copy keeps them.
int copyData(int sfd, int dfd, const struct stat& st, std::pair<dev_t, dev_t> devs, const QString& source,
    const QString& dest, off_t& done, bool& readFailed)
{
    const off_t size = st.st_size;
    RangeCopier copier(sfd, dfd, devs, source, dest);
    bool sparse = off_t(st.st_blocks) * 512 < size;
    off_t pos = 0;
    done = 0;
    while (pos < size) {
        off_t end = size;
        if (sparse) {
            const off_t data = lseek(sfd, pos, SEEK_DATA);
            if (data < 0 && errno == ENXIO) {
                pos = size; // a hole up to the end
                break;
            }
            if (data < 0) {
                sparse = false; // the file system does not tell: all of it is copied
            } else {
                const off_t hole = lseek(sfd, data, SEEK_HOLE);
                pos = std::min(data, size);
                end = hole > pos ? std::min(hole, size) : size;
            }
        }
        const off_t from = pos;
        if (const int err = copier.copy(pos, end, readFailed)) return err;
        if (pos < end) {
            done = pos;
            return 0;
        }
        if (pos == from) break;
    }
    // A hole at the end is the copy's length.
    if (sparse && ftruncate(dfd, size) != 0) return errno;
    done = pos;
    return 0;
}

// Copies one open regular file into a new file at dest. FileOpResult code; on failure dest is removed.
// lookAfter: the source is looked at once its data is copied, unless a comparison of the whole copy
// follows; setTimes: the copy takes the source's times, unless a header write follows.
int copyFile(const QString& source, int sfd, const struct stat& st, const QString& dest, int dfd, dev_t destDev,
    bool lookAfter = true, bool setTimes = true)
{
    bool readFailed = false;
    off_t done = 0;
    const int err = copyData(sfd, dfd, st, {st.st_dev, destDev}, source, dest, done, readFailed);
    int result = err ? FileOpResultFromErrno(err, readFailed) : FOR_OK;
    if (result == FOR_OK) {
        if (const int fault = injectedFault(source, dest)) result = FileOpResultFromErrno(fault, false);
    }
    if (result == FOR_OK) {
        // The copy has the source's size, and the source has not changed meanwhile.
        struct stat now
        { };
        if (done != st.st_size
            || (lookAfter && (fstat(sfd, &now) != 0 || !CopyEngine::Unchanged(CopyEngine::Seen(st), now))))
            result = FOR_SOURCE_CHANGED;
    }
    if (result == FOR_OK && setTimes) {
        const timespec times[2] = {st.st_atim, st.st_mtim};
        futimens(dfd, times);
    }
    return result;
}

int copyTree(const QString& source, const QString& target, dev_t destDev);

int copyEntry(const QString& from, const QString& to, dev_t destDev)
{
    struct stat st
    { };
    if (lstat(platform::pathBytes(from).constData(), &st) != 0) return FileOpResultFromErrno(errno, true);
    if (S_ISDIR(st.st_mode)) {
        if (mkdir(platform::pathBytes(to).constData(), 0777) != 0) return FileOpResultFromErrno(errno, false);
        return copyTree(from, to, destDev);
    }
    if (S_ISREG(st.st_mode)) {
        UniqueFd sfd(open(platform::pathBytes(from).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!sfd) return FileOpResultFromErrno(errno, true);
        UniqueFd dfd(open(platform::pathBytes(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!dfd) return FileOpResultFromErrno(errno, false);
        int r = copyFile(from, sfd.get(), st, to, dfd.get(), destDev);
        if (const int err = dfd.Close(); err && r == FOR_OK) r = FileOpResultFromErrno(err, false);
        return r;
    }
    if (S_ISLNK(st.st_mode)) {
        char buf[4096];
        const ssize_t n = readlink(platform::pathBytes(from).constData(), buf, sizeof buf - 1);
        if (n < 0) return FileOpResultFromErrno(errno, true);
        buf[n] = 0;
        return symlink(buf, platform::pathBytes(to).constData()) == 0 ? FOR_OK : FileOpResultFromErrno(errno, false);
    }
    return FOR_OK; // sockets and devices stay behind
}

// Copies the entries of a folder tree into the existing folder target.
int copyTree(const QString& source, const QString& target, dev_t destDev)
{
    DIR* dir = opendir(platform::pathBytes(source).constData());
    if (!dir) return FileOpResultFromErrno(errno, true);
    int result = FOR_OK;
    while (result == FOR_OK) {
        dirent* e = readdir(dir);
        if (!e) break;
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        const QString name = QFile::decodeName(e->d_name);
        result = copyEntry(Utils::AddFileNameToPath(source, name), Utils::AddFileNameToPath(target, name), destDev);
    }
    closedir(dir);
    return result;
}

// Whether the open file or folder lies on a file system that keeps its files in memory only, or on a FAT
// volume. Asked of a descriptor, not by device number: those of such file systems are handed out again
// after an unmount.
void fileSystemOf(int fd, bool& inMemory, bool& fat, bool& quietClose, bool* umaskMode = nullptr)
{
    struct statfs fs
    { };
    if (fstatfs(fd, &fs) != 0) return;
    inMemory = fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC;
    fat = fs.f_type == MSDOS_SUPER_MAGIC;
    const bool localDisk = fs.f_type == EXT4_SUPER_MAGIC || fs.f_type == XFS_SUPER_MAGIC
        || fs.f_type == BTRFS_SUPER_MAGIC || fs.f_type == F2FS_SUPER_MAGIC;
    // What a local file system failed to write its flush reports, never a close; a share's close may. An
    // overlay (a container's disk) passes the close to the local one beneath.
    quietClose = inMemory || localDisk || fs.f_type == OVERLAYFS_SUPER_MAGIC;
    // The local file systems give a new file the mode asked for less the umask, unless the folder has a
    // default ACL; a share's server or mount options may decide otherwise.
    if (umaskMode)
        *umaskMode = (inMemory || localDisk) && fgetxattr(fd, "system.posix_acl_default", nullptr, 0) < 0
            && (errno == ENODATA || errno == EOPNOTSUPP);
}

// The mode of a new file made with 0666 where the umask decides: the umask is read once, it is the
// process's own and stays.
mode_t newFileMode()
{
    static const mode_t mode = S_IFREG | platform::LinkSafety::NewFileMode();
    return mode;
}

// Descriptors of compared originals kept open for their deletes (HeldOriginal), across all jobs.
std::atomic<int> g_heldOriginals {0};

bool holdOriginal()
{
    // A quarter of the descriptors, as a copy batch holds (each of its copies two).
    const int cap = CopyEngine::CopyPlan::DefaultBatchFiles();
    int held = g_heldOriginals.load();
    while (held < cap)
        if (g_heldOriginals.compare_exchange_weak(held, held + 1)) return true;
    return false;
}

// The copy's descriptor Stage kept, or the partial file opened again for reading.
int openCopy(const CopyEngine::Staged& staged, UniqueFd& own)
{
    if (staged.copy) return staged.copy.get();
    own.reset(open(platform::pathBytes(staged.partial).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    return own.get();
}

void removeTree(const QString& path)
{
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(platform::pathBytes(path).toStdString()), ec);
}

} // namespace

namespace CopyEngine {

void RequestStop(bool stop)
{
    g_stopRequested.store(stop);
}

bool StopRequested()
{
    return g_stopRequested.load(std::memory_order_relaxed) && g_stopHolds.load(std::memory_order_relaxed) == 0;
}

StopHold::StopHold()
{
    ++g_stopHolds;
}

StopHold::~StopHold()
{
    --g_stopHolds;
}

FileSeen Seen(const struct stat& st)
{
    FileSeen f;
    f.dev = quint64(st.st_dev);
    f.ino = quint64(st.st_ino);
    f.size = qint64(st.st_size);
    f.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    f.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return f;
}

bool Unchanged(const FileSeen& seen, const struct stat& now)
{
    return seen == Seen(now);
}

FileSeen SeenAfterOwnMark(const FileSeen& seen, const QString& path)
{
    struct stat now
    { };
    if (!seen.known() || ::lstat(platform::pathBytes(path).constData(), &now) != 0) return seen;
    FileSeen marked = Seen(now);
    marked.ctimeNs = seen.ctimeNs;
    return marked == seen ? Seen(now) : seen;
}

int LookSettled(int fd, struct stat& st, const timespec* lookedAt, std::optional<bool> onFat)
{
    timespec res {};
    clock_getres(CLOCK_REALTIME_COARSE, &res);
    constexpr qint64 kTwoSeconds = 2000000000;
    // Whether the file system is FAT is asked only where the answer matters: a file settled under both
    // steps needs no question.
    std::optional<bool> fat = onFat;
    for (int look = 0;; ++look) {
        timespec now {};
        if (look == 0 && lookedAt) {
            now = *lookedAt;
        } else {
            clock_gettime(CLOCK_REALTIME_COARSE, &now);
            if (fstat(fd, &st) != 0) return FileOpResultFromErrno(errno, true);
        }
        // The file clock's step: FAT keeps times to two seconds, and times without their fraction tell
        // a file system that keeps whole seconds; the others follow the kernel's coarse clock.
        const bool whole = st.st_ctim.tv_nsec == 0 && st.st_mtim.tv_nsec == 0;
        const qint64 fine = whole ? kTwoSeconds : std::max<qint64>(res.tv_nsec, 1);
        const qint64 at = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
        const FileSeen seen = Seen(st);
        const qint64 changed = std::max(seen.ctimeNs, seen.mtimeNs);
        // Written before the clock's current step: a later write moves its times. Times ahead of the clock
        // (set so, or a card's own) are moved by any write as well.
        auto settled = [&](qint64 step) { return changed < at / step * step || changed > at + step; };
        if (!fat && settled(fine) && settled(kTwoSeconds)) return FOR_OK;
        if (!fat) {
            bool inMemory = false, isFat = false, quiet = false;
            fileSystemOf(fd, inMemory, isFat, quiet);
            fat = isFat;
        }
        const qint64 step = *fat ? kTwoSeconds : fine;
        if (settled(step)) return FOR_OK;
        // Still written to as it is looked at.
        if (look == 3) return FOR_SOURCE_CHANGED;
        const qint64 wait = (changed / step + 1) * step - at + res.tv_nsec;
        const timespec pause {time_t(wait / 1000000000), long(wait % 1000000000)};
        nanosleep(&pause, nullptr);
    }
}

void step(const char* name, const QString& path)
{
    const StepHook* hook = platform::ServiceRoot::get<StepHook>();
    if (!hook || !*hook) return;
    std::lock_guard<std::mutex> lock(g_hookMutex);
    (*hook)(name, path);
}

int RenameNoReplace(const QString& from, const QString& to)
{
    return platform::ShareLocks::RenameNoReplace(platform::pathBytes(from), platform::pathBytes(to));
}

int RemovePath(const QString& path)
{
    struct stat st
    { };
    if (lstat(platform::pathBytes(path).constData(), &st) != 0) return FileOpResultFromErrno(errno, true);
    if (S_ISDIR(st.st_mode)) {
        // remove_all removes links as links and never walks through them.
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(platform::pathBytes(path).toStdString()), ec);
        return ec ? FileOpResultFromErrno(ec.value(), false) : FOR_OK;
    }
    return unlink(platform::pathBytes(path).constData()) == 0 ? FOR_OK : FileOpResultFromErrno(errno, false);
}

int SyncFolderOf(const QString& path)
{
    UniqueFd fd(open(platform::pathBytes(folderOf(path)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return errno;
    return fsync(fd.get()) == 0 ? 0 : errno;
}

int OpenSource(const QString& path, bool lock, UniqueFd& fd, struct stat& st)
{
    const QByteArray p = platform::pathBytes(path);
    for (int attempt = 0;; ++attempt) {
        fd.reset(open(p.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (!fd) return errno == ELOOP ? FOR_INVALID_FILES : FileOpResultFromErrno(errno, true);
        if (fstat(fd.get(), &st) != 0) return FileOpResultFromErrno(errno, true);
        if (!lock || !S_ISREG(st.st_mode)) return FOR_OK;
        int rc;
        do rc = flock(fd.get(), LOCK_EX | LOCK_NB);
        while (rc != 0 && errno == EINTR);
        if (rc != 0 && errno == EBADF) {
            // Network file systems lock exclusively only what is open for writing.
            UniqueFd rw(open(p.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
            struct stat again
            { };
            if (!rw) return FileOpResultFromErrno(errno, true);
            if (fstat(rw.get(), &again) != 0 || again.st_dev != st.st_dev || again.st_ino != st.st_ino) {
                if (attempt == 2) return FOR_IN_USE;
                continue;
            }
            fd = std::move(rw);
            do rc = flock(fd.get(), LOCK_EX | LOCK_NB);
            while (rc != 0 && errno == EINTR);
        }
        if (rc != 0) return errno == EWOULDBLOCK ? FOR_IN_USE : FileOpResultFromErrno(errno, true);
        // Replaced between the open and the lock: the name now belongs to another file.
        struct stat named
        { };
        if (lstat(p.constData(), &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino) {
            // On a share the flock keeps out this machine only; the lock file beside it the others.
            if (platform::WritersLocks::Lock(fd.get(), p) != EWOULDBLOCK) return FOR_OK;
            fd.reset();
            return FOR_IN_USE;
        }
        fd.reset();
        if (attempt == 2) return FOR_IN_USE;
    }
}

bool SameDictation(const QString& arrived, const QString& source, FileSeen* seen)
{
    UniqueFd a(open(platform::pathBytes(arrived).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    UniqueFd b(open(platform::pathBytes(source).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat sa
    {
    }, sb {};
    if (!a || !b || fstat(a.get(), &sa) != 0 || LookSettled(b.get(), sb) != FOR_OK) return false;
    if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size) return false;
    // The source as compared, when it stayed so throughout.
    auto same = [&] {
        struct stat now
        { };
        if (fstat(b.get(), &now) != 0 || !Unchanged(Seen(sb), now)) return false;
        if (seen) *seen = Seen(sb);
        return true;
    };
    if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return same(); // two names of one file
    // Buffers of the file's size up to a chunk: a dictation is far smaller than a chunk, and zeroing
    // a chunk it never fills costs more than comparing it.
    constexpr off_t kChunk = off_t(1) << 20;
    std::vector<char> x(size_t(std::min(sa.st_size, kChunk))), y(x.size());
    bool equal = true;
    for (off_t pos = 0; pos < sa.st_size && equal;) {
        const size_t want = size_t(std::min<off_t>(sa.st_size - pos, kChunk));
        const ssize_t n = FdIo::PreadFull(a.get(), x.data(), want, pos);
        if (n != ssize_t(want) || FdIo::PreadFull(b.get(), y.data(), want, pos) != n) return false;
        equal = memcmp(x.data(), y.data(), want) == 0;
        pos += n;
    }
    if (equal) return same();
    if (!Utils::IsDssFileName(arrived) || !Utils::IsDssFileName(source)) return false;
    IDictationHeaderService* headers = FileOpServices::HeaderService();
    if (!headers) return false;
    // Headers first: a name another recording took (a card's names come again) costs no digest of either.
    const QByteArray key = headers->IdentityKey(arrived);
    if (!key.isEmpty() && key != headers->IdentityKey(source)) return false;
    const QByteArray id = headers->Identity(arrived);
    return !id.isEmpty() && id == headers->Identity(source) && same();
}

namespace {
// The descriptor of opened for a copy that needs no lock, while it is the file named (the name's look just
// before): the copy is then of the file the name leads to, as an open by the name would have found it.
bool takeOpened(OpenedSource* opened, const struct stat* named, bool lock, UniqueFd& fd, struct stat& st)
{
    if (!opened || !named || lock) return false;
    UniqueFd taken = opened->take();
    if (!taken || fstat(taken.get(), &st) != 0) return false;
    if (st.st_dev != named->st_dev || st.st_ino != named->st_ino) return false;
    fd = std::move(taken);
    return true;
}
} // namespace

int Stage(const QString& source, const QString& target, dev_t targetDev, bool lockSource, Staged& out,
    bool keepCopyOpen, const TargetFolder* folder, Afterwards after, OpenedSource* opened, const struct stat* named)
{
    out = Staged();
    struct stat& st = out.sourceSt;
    clock_gettime(CLOCK_REALTIME_COARSE, &out.sourceLookedAt);
    if (!takeOpened(opened, named, lockSource, out.source, st)) {
        if (const int r = OpenSource(source, lockSource, out.source, st); r != FOR_OK) return r;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return FOR_INVALID_FILES;
    out.isDir = S_ISDIR(st.st_mode);
    if (!out.isDir) out.sourceSeen = Seen(st);
    QString partial;
    if (out.isDir) {
        // A folder travels under a partial name of its own.
        if (const int err
            = Utils::CreatePartialFolderAt(folder && folder->fd >= 0 ? folder->fd : AT_FDCWD, target, partial))
            return FileOpResultFromErrno(err, false);
        const int copied = copyTree(source, partial, targetDev);
        if (copied == FOR_OK)
            out.partial = partial;
        else
            removeTree(partial);
        return copied;
    }
    UniqueFd dfd;
    // A copy kept open up to its naming, where a close has nothing to report, is made without a name: a
    // kill leaves nothing of it, and its folder's names change once, when it is named.
    if (keepCopyOpen && folder && folder->fd >= 0 && folder->quietClose) {
        dfd.reset(Utils::CreateUnnamedFileAt(folder->fd, 0666));
        if (dfd) {
            out.unnamed = true;
            partial = Utils::OpenFilePath(dfd.get());
        }
    }
    if (!dfd)
        dfd.reset(folder && folder->fd >= 0
                ? Utils::CreatePartialFileAt(folder->fd, target, partial, 0666, keepCopyOpen)
                : Utils::CreatePartialFile(target, partial, 0666, keepCopyOpen));
    if (!dfd) return FileOpResultFromErrno(errno, false);
    if (folder && folder->fd >= 0) {
        out.inMemory = folder->inMemory;
        out.onFat = folder->onFat;
        out.quietClose = folder->quietClose;
        if (folder->umaskMode) out.madeMode = newFileMode();
    } else {
        fileSystemOf(dfd.get(), out.inMemory, out.onFat, out.quietClose);
    }
    // What follows is done only to a copy kept open.
    const bool verifyFollows = keepCopyOpen && after.verify;
    const bool headerFollows = keepCopyOpen && after.newHeader;
    const bool ownTimes = after.copyOfMtimeNs && *after.copyOfMtimeNs != Seen(st).mtimeNs;
    int result = copyFile(
        source, out.source.get(), st, partial, dfd.get(), targetDev, !verifyFollows, !headerFollows && !ownTimes);
    if (headerFollows && !ownTimes) {
        out.sourceTimes[0] = st.st_atim;
        out.sourceTimes[1] = st.st_mtim;
        out.timesPending = true;
    }
    // The batch's flush then waits for data already on its way: the copy's pages go to the disk now,
    // beside the next copies, but for the first bytes a new header is still to change.
    if (keepCopyOpen && result == FOR_OK && !out.inMemory)
        sync_file_range(dfd.get(), headerFollows ? kHeadBytes : 0, 0, SYNC_FILE_RANGE_WRITE);
    if (keepCopyOpen && result == FOR_OK)
        out.copy = std::move(dfd);
    else if (const int err = dfd.Close(); err && result == FOR_OK)
        result = FileOpResultFromErrno(err, false);
    if (result != FOR_OK && !out.unnamed) unlink(platform::pathBytes(partial).constData());
    out.bytes = st.st_size;
    out.dev = folder && folder->fd >= 0 ? folder->dev : targetDev;
    if (result == FOR_OK)
        out.partial = partial;
    else
        out.unnamed = false;
    return result;
}

void StartHeadWriteback(const Staged& staged)
{
    if (staged.copy && !staged.inMemory) sync_file_range(staged.copy.get(), 0, kHeadBytes, SYNC_FILE_RANGE_WRITE);
}

void KeepSourceTimes(Staged& staged)
{
    if (!staged.timesPending) return;
    staged.timesPending = false;
    if (staged.copy) futimens(staged.copy.get(), staged.sourceTimes);
}

namespace {
// Whether the file open at fd is no longer as it was seen (written since, or not to be looked at).
bool changedSince(int fd, const FileSeen& seen)
{
    struct stat now
    { };
    return seen.known() && (fstat(fd, &now) != 0 || !Unchanged(seen, now));
}

// A change of the runs given, their bytes taken from found and now: kept in one piece, as a job holds one
// per copy.
void keepRuns(ChangedHead& head, const QVarLengthArray<ChangedHead::Run, 8>& runs, const char* found, const char* now)
{
    head = {};
    if (runs.isEmpty()) return;
    qsizetype total = 0;
    for (const ChangedHead::Run& r : runs) total += r.size;
    const qint32 count = qint32(runs.size());
    const qsizetype table = qsizetype(sizeof count) + count * qsizetype(sizeof(ChangedHead::Run));
    head.changes.resize(table + 2 * total);
    char* out = head.changes.data();
    std::memcpy(out, &count, sizeof count);
    std::memcpy(out + sizeof count, runs.data(), size_t(table) - sizeof count);
    qsizetype k = table;
    for (const ChangedHead::Run& r : runs) {
        std::memcpy(out + k, found + r.at, size_t(r.size));
        std::memcpy(out + k + total, now + r.at, size_t(r.size));
        k += r.size;
    }
    head.bytes = qint64(runs.back().at) + runs.back().size;
}

// A change's runs, read back from the piece keepRuns made: their number, the runs, their bytes.
struct RunsOf
{
    QVarLengthArray<ChangedHead::Run, 8> runs;
    const char* found = nullptr;
    const char* now = nullptr;

    explicit RunsOf(const ChangedHead& head)
    {
        const char* at = head.changes.constData();
        qint32 count = 0;
        std::memcpy(&count, at, sizeof count);
        runs.resize(count);
        std::memcpy(runs.data(), at + sizeof count, size_t(count) * sizeof(ChangedHead::Run));
        qsizetype total = 0;
        for (const ChangedHead::Run& r : runs) total += r.size;
        found = at + sizeof count + size_t(count) * sizeof(ChangedHead::Run);
        now = found + total;
    }
};

// The runs where a header change made now of found, those a few bytes apart taken as one.
ChangedHead changedRuns(const std::vector<char>& found, const std::vector<char>& now)
{
    constexpr size_t kBlock = 64, kJoin = 16;
    QVarLengthArray<ChangedHead::Run, 8> runs;
    size_t at = 0, end = 0;
    const auto close = [&] { runs.push_back({qint32(at), qint32(end - at)}); };
    for (size_t block = 0; block < found.size(); block += kBlock) {
        const size_t len = std::min(kBlock, found.size() - block);
        if (std::memcmp(found.data() + block, now.data() + block, len) == 0) continue;
        for (size_t i = block; i < block + len; ++i) {
            if (found[i] == now[i]) continue;
            if (end > 0 && i - end <= kJoin) {
                end = i + 1;
                continue;
            }
            if (end > 0) close();
            at = i;
            end = i + 1;
        }
    }
    if (end > 0) close();
    ChangedHead head;
    keepRuns(head, runs, found.data(), now.data());
    return head;
}

// Reads want bytes at pos asking for one more, so that one call where the file ends there tells its
// length too: want when it ends there, more when it goes on, less when it is shorter. -1 on an error.
ssize_t readToEnd(int fd, char* buf, size_t want, off_t pos)
{
    ssize_t n;
    do n = pread(fd, buf, want + 1, pos);
    while (n < 0 && errno == EINTR);
    if (n <= 0 || size_t(n) >= want) return n;
    // Less than asked before the end expected (a network file system may answer in parts): read on.
    const ssize_t more = FdIo::PreadFull(fd, buf + n, want + 1 - size_t(n), pos + n);
    return more < 0 ? -1 : n + more;
}

// The read-back's chunk: a dictation is read in one go.
constexpr off_t kChunk = off_t(1) << 20;
// Read-back buffers are aligned for direct I/O; a page covers what local disks ask of memory.
constexpr size_t kBufferAlign = 4096;
// What a thread keeps of its buffers between files: the job's helper threads live on, and a dictation
// rarely needs more.
constexpr size_t kKeptBuffer = 256 * 1024;

size_t roundUp(size_t n, size_t to)
{
    return (n + to - 1) / to * to;
}

// A thread's buffer for reading back: grown to what a file needs, without zeroing, and let go after use
// when it grew beyond what is worth keeping.
class ReadBuffer
{
public:
    char* reserve(size_t bytes)
    {
        if (bytes > m_size) {
            m_data.reset();
            m_size = 0;
            const size_t size = roundUp(bytes, kBufferAlign);
            m_data.reset(static_cast<char*>(std::aligned_alloc(kBufferAlign, size)));
            if (m_data) m_size = size;
        }
        return m_data.get();
    }
    void trim()
    {
        if (m_size <= kKeptBuffer) return;
        m_data.reset();
        m_size = 0;
    }

private:
    struct Free
    {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, Free> m_data;
    size_t m_size = 0;
};

// Per file system: how direct reads must be aligned there (0: not taken, read through the page cache).
// Asked of the first copy on it; TargetFolders::Prepare has it asked again for each job.
struct DirectDevice
{
    dev_t dev;
    unsigned align;
};
std::mutex g_directMutex;
std::vector<DirectDevice> g_directDevices;
// Bumped when an answer is forgotten: a thread's last answer counts only while it stays.
std::atomic<unsigned> g_directForgotten {0};

void forgetDirectAlignment(dev_t dev)
{
    std::lock_guard<std::mutex> lock(g_directMutex);
    std::erase_if(g_directDevices, [dev](const DirectDevice& d) { return d.dev == dev; });
    ++g_directForgotten;
}

unsigned askDirectAlignment(int fd)
{
    // A share keeps the read-back it has: its answer comes from the server's cache anyway.
    if (platform::ShareLocks::FlockIsLocalFd(fd)) return 0;
    struct statx sx
    { };
    if (statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &sx) != 0 || !(sx.stx_mask & STATX_DIOALIGN)) return 0;
    const unsigned align = sx.stx_dio_offset_align;
    if (align == 0 || sx.stx_dio_mem_align == 0 || sx.stx_dio_mem_align > kBufferAlign || kChunk % align != 0
        || kHeadBytes % align != 0)
        return 0;
    return align;
}

unsigned directAlignment(const CopyEngine::Staged& staged)
{
    // Only the descriptor the job keeps is switched, and in memory the pages are the medium.
    if (staged.isDir || staged.partial.isEmpty() || staged.inMemory || !staged.copy || staged.dev == 0) return 0;
    // The read-back threads ask for every copy: each keeps the answer it had (a cache), so they do not
    // queue on the lock.
    thread_local DirectDevice cached {0, 0};
    thread_local unsigned cachedAt = ~0u; // the forgetting it was had after
    const unsigned forgotten = g_directForgotten.load(std::memory_order_acquire);
    if (cached.dev == staged.dev && cachedAt == forgotten) return cached.align;
    std::lock_guard<std::mutex> lock(g_directMutex);
    const auto known = std::find_if(
        g_directDevices.begin(), g_directDevices.end(), [&](const DirectDevice& d) { return d.dev == staged.dev; });
    const unsigned align = known != g_directDevices.end() ? known->align : askDirectAlignment(staged.copy.get());
    if (known == g_directDevices.end()) g_directDevices.push_back({staged.dev, align});
    cached = {staged.dev, align};
    cachedAt = forgotten;
    return align;
}

// Switches a flushed copy's descriptor to direct reads: the alignment, or 0 when that is refused.
unsigned startDirectReads(const CopyEngine::Staged& staged)
{
    const unsigned align = directAlignment(staged);
    if (align == 0) return 0;
    if (const CopyEngine::DirectReadHook* hook = platform::ServiceRoot::get<CopyEngine::DirectReadHook>();
        hook && *hook) {
        int refused = 0;
        {
            std::lock_guard<std::mutex> lock(g_hookMutex);
            refused = (*hook)(staged.partial);
        }
        if (refused) return 0;
    }
    // Stage's descriptor carries no status flag that this would clear; the read-back leaves the copy's
    // times as they are, where its owner may ask that.
    const int fd = staged.copy.get();
    return fcntl(fd, F_SETFL, O_DIRECT | O_NOATIME) == 0 || fcntl(fd, F_SETFL, O_DIRECT) == 0 ? align : 0;
}

// The copy's side of a read-back: through the page cache, its pages dropped first, or directly.
class CopyReader
{
public:
    CopyReader(int fd, unsigned align, bool dropPages)
        : m_fd(fd)
        , m_align(align)
    {
        if (!align && dropPages) dropCached();
    }
    // want bytes at pos; with last one more (for a direct read rounded up to the alignment), so that
    // the length shows as with readToEnd. buf holds what is asked. -1 on an error.
    ssize_t read(char* buf, size_t want, off_t pos, bool last)
    {
        if (m_align) {
            const ssize_t n = readDirect(buf, last ? roundUp(want + 1, m_align) : want, pos);
            if (n >= 0 || errno != EINVAL) return n;
            // The file system refused after all: back to the page cache, its pages dropped first.
            fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) & ~O_DIRECT);
            m_align = 0;
            dropCached();
        }
        return last ? readToEnd(m_fd, buf, want, pos) : FdIo::PreadFull(m_fd, buf, want, pos);
    }
    // How much buffer a read of want bytes takes.
    size_t room(size_t want) const { return m_align ? roundUp(want + 1, m_align) : want + 1; }

private:
    void dropCached() const
    {
        // Only clean pages are dropped: those still to be written (a copy read back before the batch's
        // flush) are written first, so that they too come back from the medium.
        sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        posix_fadvise(m_fd, 0, 0, POSIX_FADV_DONTNEED);
    }
    ssize_t readDirect(char* buf, size_t ask, off_t pos) const
    {
        // A direct read is short only where the file ends (or on an error, which the length shows).
        ssize_t n;
        do n = pread(m_fd, buf, ask, pos);
        while (n < 0 && errno == EINTR);
        return n;
    }
    int m_fd;
    unsigned m_align;
};
} // namespace

bool ReadsBackDirectly(const Staged& staged)
{
    return directAlignment(staged) != 0;
}

void ReadBackAhead(const Staged& staged)
{
    // In memory the pages written are the medium: dropping them would lose nothing to read back.
    if (staged.isDir || staged.partial.isEmpty() || staged.inMemory || ReadsBackDirectly(staged)) return;
    UniqueFd own;
    const int copy = openCopy(staged, own);
    if (copy < 0) return;
    // The flushed pages are clean: dropped, they come back from the medium, not from what was written.
    posix_fadvise(copy, 0, 0, POSIX_FADV_DONTNEED);
    posix_fadvise(copy, 0, 0, POSIX_FADV_WILLNEED);
}

int ChangeHead(Staged& staged, const std::function<void(IDictationHeaderService::KnownHead&)>& change, bool keepsHead)
{
    if (staged.isDir || staged.partial.isEmpty()) {
        IDictationHeaderService::KnownHead none;
        change(none);
        return FOR_OK;
    }
    UniqueFd own;
    const int copy = openCopy(staged, own);
    if (copy < 0) return FileOpResultFromErrno(errno, false);
    const qint64 head = std::min(staged.bytes, kHeadBytes);
    std::vector<char> found(static_cast<size_t>(head)), now(found.size());
    // The copy's first bytes are the source's as just copied: read once, from the source, they are what the
    // change finds, where it writes all it changes into them. That the copy holds them shows when it is read
    // back: the runs the change wrote must hold what it left, and the source's what it found.
    const bool fromSource = keepsHead && staged.source;
    if (fromSource) {
        const ssize_t n = FdIo::PreadFull(staged.source.get(), found.data(), found.size(), 0);
        if (n != ssize_t(head))
            return changedSince(staged.source.get(), staged.sourceSeen) || n >= 0 ? FOR_SOURCE_CHANGED : FOR_READ_FAULT;
    } else if (FdIo::PreadFull(copy, found.data(), found.size(), 0) != ssize_t(head)) {
        return FOR_WRITE_FAULT;
    }
    std::memcpy(now.data(), found.data(), found.size());
    IDictationHeaderService::KnownHead known;
    known.data = now.data();
    known.size = head;
    known.fileLength = staged.bytes;
    change(known);
    if (!known.current && FdIo::PreadFull(copy, now.data(), now.size(), 0) != ssize_t(head)) return FOR_WRITE_FAULT;
    // Read from the source, the copy's own bytes were not looked at before the change: one that wrote and
    // did not keep what it wrote leaves them unknown (one that wrote nothing leaves them as copied).
    if (fromSource && !known.current && now != found) return FOR_WRITE_FAULT;
    // Unchanged (the copy already said what was asked, its stamps too), the first bytes are compared with
    // the rest.
    if (now == found) {
        staged.head = {};
        return FOR_OK;
    }
    // Changed, the runs it changed are kept: what the change found there must have been the source's, or
    // the copy is dropped.
    if (!fromSource) {
        std::vector<char> original(found.size());
        if (FdIo::PreadFull(staged.source.get(), original.data(), original.size(), 0) != ssize_t(head))
            return changedSince(staged.source.get(), staged.sourceSeen) ? FOR_SOURCE_CHANGED : FOR_READ_FAULT;
        if (original != found)
            return changedSince(staged.source.get(), staged.sourceSeen) ? FOR_SOURCE_CHANGED : FOR_WRITE_FAULT;
    }
    staged.head = changedRuns(found, now);
    return FOR_OK;
}

namespace {
// What a staged copy is compared with: the file (its source, or the original its source was copied from
// unchecked), and the runs of its first bytes a header change wrote, with what it found there.
struct Against
{
    int fd = -1;
    const ChangedHead* head = nullptr; // none: the copy holds the file's bytes throughout
    ChangedHead composed; // a change of the copy after its source's: both at once
    FileSeen opened; // the file as it was opened for the copy
    UniqueFd own; // the original, when the copy is compared with one
    std::shared_ptr<HeldOriginal> carried; // or the original as the first copy kept it open
    // The original's look as it was opened, and the clock just before it.
    bool looked = false;
    struct stat st
    { };
    timespec lookedAt {};
};

// The runs of two header changes, the second made on the first's copy, as one change of the original:
// where they overlap, the second must have found what the first left.
bool composeHeads(const ChangedHead& first, const ChangedHead& second, ChangedHead& out)
{
    const size_t extent = size_t(std::max(first.bytes, second.bytes));
    std::vector<char> found(extent), now(extent), changed(extent, 0);
    const RunsOf one(first), two(second);
    qsizetype k = 0;
    for (const ChangedHead::Run& r : one.runs) {
        for (qint32 i = 0; i < r.size; ++i, ++k) {
            const size_t p = size_t(r.at + i);
            found[p] = one.found[k];
            now[p] = one.now[k];
            changed[p] = 1;
        }
    }
    k = 0;
    for (const ChangedHead::Run& r : two.runs) {
        for (qint32 i = 0; i < r.size; ++i, ++k) {
            const size_t p = size_t(r.at + i);
            if (changed[p] && now[p] != two.found[k]) return false;
            if (!changed[p]) found[p] = two.found[k];
            now[p] = two.now[k];
            changed[p] = 1;
        }
    }
    QVarLengthArray<ChangedHead::Run, 8> runs;
    for (size_t p = 0; p < extent;) {
        if (!changed[p]) {
            ++p;
            continue;
        }
        size_t end = p;
        while (end < extent && changed[end]) ++end;
        runs.push_back({qint32(p), qint32(end - p)});
        p = end;
    }
    out = {};
    keepRuns(out, runs, found.data(), now.data());
    return true;
}

// The file a staged copy must equal, and what a header change found of its first bytes.
int openAgainst(const Staged& staged, const CopyOriginal* original, Against& against)
{
    against.fd = staged.source.get();
    if (!staged.head.changes.isEmpty()) against.head = &staged.head;
    against.opened = staged.sourceSeen;
    if (!original || original->path.isEmpty()) return FOR_OK;
    struct stat& st = against.st;
    if (original->held && original->held->carried && original->held->fd) {
        // Kept open since the first copy: its look then is the first of its settling, and its delete
        // takes it only while its name still leads to it.
        against.carried = original->held;
        st = against.carried->st;
        against.lookedAt = against.carried->lookedAt;
        against.fd = against.carried->fd.get();
    } else {
        // The look at the original as it is opened is the first look of its settling.
        clock_gettime(CLOCK_REALTIME_COARSE, &against.lookedAt);
        if (const int r = OpenSource(original->path, false, against.own, st); r != FOR_OK) return r;
        against.fd = against.own.get();
    }
    if (!S_ISREG(st.st_mode)) return FOR_READ_FAULT;
    against.looked = true;
    against.opened = original->seen;
    if (!original->head.changes.isEmpty()) {
        if (original->head.bytes > staged.bytes) return FOR_WRITE_FAULT;
        if (!against.head) {
            against.head = &original->head;
        } else {
            if (!composeHeads(original->head, staged.head, against.composed)) return FOR_WRITE_FAULT;
            against.head = &against.composed;
        }
    }
    return FOR_OK;
}

// The source must hold what was copied, no more and no less: one of another length changed.
int sourceFault(ssize_t n, size_t want)
{
    return n >= 0 && size_t(n) != want ? FOR_SOURCE_CHANGED : FOR_READ_FAULT;
}

// One comparison's reads: the copy's reader and a buffer for each side.
struct Comparison
{
    CopyReader& reader;
    int against;
    off_t size;
    char* a; // the file compared with
    char* b; // the copy
    std::vector<char>* againstHead = nullptr; // receives the first bytes of the file compared with
    void keepAgainstHead(size_t read)
    {
        if (againstHead) againstHead->assign(a, a + std::min(read, size_t(kHeadBytes)));
    }
};

// The first bytes a header change wrote: the copy holds what it left in its runs and the file's bytes
// elsewhere, and the file still holds in them what the change found. done: a copy of up to a chunk was
// compared whole.
int compareHead(Comparison& c, const ChangedHead& changed, off_t& pos, bool& done)
{
    // A copy of up to a chunk is read back in one go, its first bytes with the rest; a larger one's first
    // 16 KiB first (a size a direct read takes).
    const bool whole = c.size <= kChunk;
    const size_t first = whole ? size_t(c.size) : size_t(kHeadBytes);
    if (c.reader.read(c.b, first, 0, whole) != ssize_t(first)) return FOR_WRITE_FAULT;
    const ssize_t n = whole ? readToEnd(c.against, c.a, first, 0) : FdIo::PreadFull(c.against, c.a, first, 0);
    if (n != ssize_t(first)) return sourceFault(n, first);
    size_t at = 0, k = 0;
    const RunsOf runs(changed);
    for (const ChangedHead::Run& run : runs.runs) {
        const size_t from = size_t(run.at), len = size_t(run.size);
        if (memcmp(c.a + at, c.b + at, from - at) != 0 || memcmp(c.b + from, runs.now + k, len) != 0)
            return FOR_WRITE_FAULT;
        if (memcmp(c.a + from, runs.found + k, len) != 0) return FOR_SOURCE_CHANGED;
        at = from + len;
        k += len;
    }
    c.keepAgainstHead(first);
    pos = off_t(first);
    done = whole;
    return memcmp(c.a + at, c.b + at, first - at) == 0 ? FOR_OK : FOR_WRITE_FAULT;
}

// The bytes from pos on, chunk by chunk; head takes the copy's first bytes when they are read here.
int compareRest(Comparison& c, off_t pos, std::vector<char>* head)
{
    for (;;) {
        if (StopRequested()) return FOR_CANCELLED;
        const size_t want = size_t(std::min<off_t>(c.size - pos, kChunk));
        const bool last = pos + off_t(want) >= c.size;
        const ssize_t n = last ? readToEnd(c.against, c.a, want, pos) : FdIo::PreadFull(c.against, c.a, want, pos);
        if (n != ssize_t(want)) return sourceFault(n, want);
        if (c.reader.read(c.b, want, pos, last) != n || memcmp(c.a, c.b, want) != 0) return FOR_WRITE_FAULT;
        if (head && pos == 0) head->assign(c.b, c.b + std::min(want, size_t(kHeadBytes)));
        if (pos == 0) c.keepAgainstHead(want);
        pos += off_t(want);
        if (last) return FOR_OK;
    }
}

// Compares a staged copy with the file it must equal, both read to their ends: a file of another length
// fails.
int compareStaged(
    const Staged& staged, const Against& with, std::vector<char>* head, mode_t* mode, std::vector<char>* againstHead)
{
    UniqueFd own;
    const int copy = openCopy(staged, own);
    if (copy < 0) return FileOpResultFromErrno(errno, false);
    if (mode) {
        struct stat st
        { };
        if (fstat(copy, &st) != 0) return FOR_WRITE_FAULT;
        *mode = st.st_mode;
    }
    // A flushed copy on a disk comes back from the medium: directly where its file system takes that,
    // else through pages dropped by ReadBackAhead (or here, when direct reads were refused after all).
    const unsigned align = startDirectReads(staged);
    if (!align && staged.copy) fcntl(copy, F_SETFL, O_NOATIME);
    CopyReader reader(copy, align, !align && ReadsBackDirectly(staged));
    // The lengths are checked by the reads: each file's last chunk is asked for with a byte more.
    const off_t size = off_t(staged.bytes);
    // Reused, grown only to what the files need and let go after a large one.
    thread_local ReadBuffer sourceBuffer, copyBuffer;
    struct Trim
    {
        ~Trim()
        {
            sourceBuffer.trim();
            copyBuffer.trim();
        }
    } trim;
    const size_t need = size_t(std::max<off_t>(std::min(size, kChunk), with.head ? with.head->bytes : 0));
    Comparison c {
        reader, with.fd, size, sourceBuffer.reserve(need + 1), copyBuffer.reserve(reader.room(need)), againstHead};
    if (!c.a || !c.b) return FileOpResultFromErrno(ENOMEM, false);
    off_t pos = 0;
    if (head) head->clear();
    if (with.head) {
        bool done = false;
        if (const int r = compareHead(c, *with.head, pos, done); r != FOR_OK || done) return r;
    }
    return compareRest(c, pos, head);
}
} // namespace

void LearnFileSystems(std::vector<CopyOriginal>& originals)
{
    // The descriptors held keep their file systems mounted: a device's number names one while they are open.
    std::map<dev_t, bool> fat;
    for (CopyOriginal& original : originals) {
        HeldOriginal* held = original.held.get();
        if (!held || !held->carried || !held->fd) continue;
        const auto known = fat.try_emplace(held->st.st_dev, false);
        if (known.second) {
            bool inMemory = false, quiet = false;
            fileSystemOf(held->fd.get(), inMemory, known.first->second, quiet);
        }
        held->onFat = known.first->second;
    }
}

int VerifyStaged(const Staged& staged, std::vector<char>* head, mode_t* mode, const CopyOriginal* original,
    FileSeen* compared, std::shared_ptr<HeldOriginal>* keep)
{
    if (staged.isDir || staged.partial.isEmpty()) return FOR_OK;
    Against with;
    if (const int r = openAgainst(staged, original, with); r != FOR_OK) return r;
    // The file compared against as its bytes are read: one written since the copy began is not the
    // dictation that was copied, and one written while it is read shows it afterwards.
    struct stat before = with.st;
    if (const int r = LookSettled(
            with.fd, before, with.looked ? &with.lookedAt : nullptr, with.carried ? with.carried->onFat : std::nullopt);
        r != FOR_OK)
        return r;
    if (with.opened.known() && !Unchanged(with.opened, before)) return FOR_SOURCE_CHANGED;
    // The original's first bytes, for its protection, when it stays open for its delete.
    const bool keeps = keep && (with.own || with.carried) && original;
    thread_local std::vector<char> originalHead;
    originalHead.clear();
    const int r = compareStaged(staged, with, head, mode, keeps ? &originalHead : nullptr);
    if (r == FOR_CANCELLED) return r;
    struct stat after
    { };
    if (fstat(with.fd, &after) != 0) return r == FOR_OK ? FileOpResultFromErrno(errno, true) : r;
    if (!Unchanged(Seen(before), after)) return FOR_SOURCE_CHANGED;
    if (r == FOR_OK && compared) *compared = Seen(after);
    // A carried original holds its share of the descriptors already.
    if (r == FOR_OK && keeps && (with.carried || holdOriginal())) {
        std::shared_ptr<HeldOriginal> held = with.carried ? with.carried : std::make_shared<HeldOriginal>();
        held->st = after;
        held->carried = false;
        IDictationHeaderService* headers
            = Utils::IsDssFileName(original->path) ? FileOpServices::HeaderService() : nullptr;
        if (headers && !originalHead.empty()) {
            held->protection = headers->ReadProtectionFrom(
                with.fd, original->path, originalHead.data(), qint64(originalHead.size()), qint64(after.st_size));
            held->protectionRead = true;
        }
        if (!with.carried) held->fd = std::move(with.own);
        *keep = std::move(held);
    }
    return r;
}

int CompareWithOriginal(const QString& copy, const CopyOriginal& original, FileSeen* compared)
{
    Staged file;
    file.partial = copy;
    file.inMemory = true; // read through the page cache: nothing was flushed for it to come back from
    struct stat st
    { };
    if (const int r = OpenSource(copy, false, file.copy, st); r != FOR_OK) return r;
    if (!S_ISREG(st.st_mode)) return FOR_READ_FAULT;
    file.bytes = st.st_size;
    return VerifyStaged(file, nullptr, nullptr, &original, compared);
}

std::shared_ptr<HeldOriginal> HoldSource(Staged& staged)
{
    if (staged.isDir || !staged.source || !holdOriginal()) return nullptr;
    auto held = std::make_shared<HeldOriginal>();
    held->fd = std::move(staged.source);
    held->st = staged.sourceSt;
    held->lookedAt = staged.sourceLookedAt;
    held->carried = true;
    return held;
}

ChangedHead HeadOf(const Staged& staged)
{
    return staged.head;
}

int RemoveSource(const QString& source, const Staged& staged)
{
    if (staged.isDir) return RemovePath(source);
    const QByteArray path = platform::pathBytes(source);
    // Only the very file that was compared goes, as it was: its name still leads to it, and nothing
    // wrote it since.
    const FileSeen& seen = staged.compared.known() ? staged.compared : staged.sourceSeen;
    if (seen.known() && staged.source) {
        struct stat held
        {
        }, named {};
        if (fstat(staged.source.get(), &held) != 0 || !Unchanged(seen, held)) return FOR_SOURCE_CHANGED;
        if (lstat(path.constData(), &named) != 0) return FileOpResultFromErrno(errno, true);
        if (named.st_dev != held.st_dev || named.st_ino != held.st_ino) return FOR_SOURCE_CHANGED;
    }
    return unlink(path.constData()) == 0 ? FOR_OK : FileOpResultFromErrno(errno, false);
}

std::shared_ptr<OpenedSource> CarryCopy(Staged& staged)
{
    if (staged.isDir || !staged.copy || !staged.quietClose) return nullptr;
    return OpenedSource::Keep(staged.copy);
}

int CloseCopy(Staged& staged)
{
    if (!staged.copy) return FOR_OK;
    const int err = staged.copy.Close();
    return err ? FileOpResultFromErrno(err, false) : FOR_OK;
}

void ClearStagedAttributes(const Staged& staged, mode_t known)
{
    struct stat st
    { };
    st.st_mode = known != 0 ? known : staged.madeMode;
    if (staged.copy && !staged.onFat && (st.st_mode != 0 || fstat(staged.copy.get(), &st) == 0) && S_ISREG(st.st_mode)
        && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)))
        return;
    if (staged.copy)
        platform::ChangeOpenFileAttributes(
            staged.copy.get(), staged.partial, 0, platform::FA_READONLY | platform::FA_ARCHIVE);
    else
        platform::ChangeFileAttributes(staged.partial, 0, platform::FA_READONLY | platform::FA_ARCHIVE);
}

void Discard(Staged& staged)
{
    // An unnamed copy goes with its descriptor.
    staged.copy.reset();
    if (!staged.partial.isEmpty() && !staged.unnamed) RemovePath(staged.partial);
    staged = Staged();
}

TargetFolders::Folder* TargetFolders::find(const QString& target)
{
    auto it = m_folders.find(folderOf(target));
    return it == m_folders.end() ? nullptr : &it->second;
}

int TargetFolders::Prepare(const QString& target, dev_t& dev, TargetFolder* held)
{
    const QString folder = folderOf(target);
    auto it = m_folders.find(folder);
    if (it != m_folders.end()) {
        const Folder& f = it->second;
        dev = f.dev;
        if (held) *held = TargetFolder {f.fd.get(), f.dev, f.inMemory, f.onFat, f.umaskMode, f.quietClose};
        return f.result;
    }
    Folder& f = m_folders[folder];
    // A link on the way that another user could have planted (an inbox on a shared folder) is not followed,
    // nor written through: the copies would land in a folder of hers.
    const QByteArray resolved = platform::LinkSafety::ResolveForWrite(platform::pathBytes(folder), nullptr);
    constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (resolved.isEmpty()) errno = EACCES;
    if (!resolved.isEmpty()) f.fd.reset(platform::LinkSafety::OpenWithoutLinks(resolved, kFolderFlags));
    if (!f.fd && errno == ENOENT && m_makeMissing && QDir().mkpath(QFile::decodeName(resolved)))
        f.fd.reset(platform::LinkSafety::OpenWithoutLinks(resolved, kFolderFlags));
    struct stat st
    { };
    if (!f.fd || fstat(f.fd.get(), &st) != 0) {
        f.result = errno == ENOENT ? FOR_PATH_NOT_FOUND : FileOpResultFromErrno(errno, false);
        return f.result;
    }
    f.dev = dev = st.st_dev;
    f.ino = st.st_ino;
    fileSystemOf(f.fd.get(), f.inMemory, f.onFat, f.quietClose, &f.umaskMode);
    // Another file system may sit there now: whether it takes direct reads is asked again.
    forgetDirectAlignment(f.dev);
    if (held) *held = TargetFolder {f.fd.get(), f.dev, f.inMemory, f.onFat, f.umaskMode, f.quietClose};
    Utils::RemoveDeadPartials(f.fd.get(), folder, true);
    return FOR_OK;
}

void TargetFolders::DataWritten(const QString& target)
{
    if (Folder* f = find(target)) f->dataPending = true;
}

void TargetFolders::Renamed(const QString& target)
{
    if (Folder* f = find(target)) f->renamePending = true;
}

int TargetFolders::FlushData()
{
    // One syncfs per file system writes the data and the metadata of every copy on it.
    ++m_dataFlushes;
    std::vector<dev_t> done;
    int result = 0;
    for (auto it = m_folders.begin(); it != m_folders.end(); ++it) {
        Folder& f = it->second;
        if (!f.dataPending) continue;
        f.dataPending = false;
        if (std::find(done.begin(), done.end(), f.dev) != done.end()) continue;
        done.push_back(f.dev);
        if (syncfs(f.fd.get()) != 0 && !result) result = errno;
        step("data flushed", it->first);
    }
    return result;
}

int TargetFolders::FlushRenames()
{
    int result = 0;
    for (auto it = m_folders.begin(); it != m_folders.end(); ++it) {
        Folder& f = it->second;
        if (!f.renamePending) continue;
        f.renamePending = false;
        if (fsync(f.fd.get()) != 0 && !result) result = errno;
        step("folder flushed", it->first);
    }
    return result;
}

int TargetFolders::HeldFolder(const QString& target)
{
    Folder* f = find(target);
    if (!f || !f->fd) return -1;
    if (f->lookedAt != m_dataFlushes) {
        // A folder that another took the path of since it was opened: renames by path fail there.
        struct stat st
        { };
        f->lookedAt = m_dataFlushes;
        f->atPath = stat(platform::pathBytes(folderOf(target)).constData(), &st) == 0 && st.st_dev == f->dev
            && st.st_ino == f->ino;
    }
    return f->atPath ? f->fd.get() : -1;
}

int RenameNoReplaceAt(int folder, const QString& from, const QString& to)
{
    return platform::ShareLocks::RenameNoReplaceAt(
        folder, platform::pathBytes(Utils::GetFileName(from)), platform::pathBytes(Utils::GetFileName(to)));
}

int NameStagedAt(const Staged& staged, int folder, const QString& to)
{
    if (!staged.unnamed || !staged.copy) return EBADF;
    return Utils::NameUnnamedFileAt(staged.copy.get(), folder, Utils::GetFileName(to));
}

namespace {

// Closes descriptors on one thread of its own, made when first needed and kept for the process (never
// destroyed: it may still run at exit).
class Closer
{
public:
    static Closer& instance()
    {
        static Closer* one = new Closer;
        return *one;
    }
    bool take(int fd)
    {
        std::lock_guard lock(m_mutex);
        if (m_inFlight >= kMaxInFlight) return false;
        if (!m_started) {
            try {
                std::thread([this] { run(); }).detach();
            } catch (const std::system_error&) {
                return false;
            }
            m_started = true;
        }
        m_fds.push_back(fd);
        ++m_inFlight;
        // Woken once a batch is full: a wake for each descriptor cost two futex calls a file.
        if (m_fds.size() == kBatch) m_wake.notify_one();
        return true;
    }

    void waitUntilClosed()
    {
        std::unique_lock lock(m_mutex);
        if (m_inFlight == 0) return;
        // What is left of a batch goes now.
        ++m_waiting;
        m_wake.notify_one();
        m_closed.wait(lock, [this] { return m_inFlight == 0; });
        --m_waiting;
    }

private:
    // Far below the descriptors a job holds in a batch.
    static constexpr size_t kMaxInFlight = 64;
    static constexpr size_t kBatch = 16;
    void run()
    {
        std::vector<int> closing;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_fds.size() >= kBatch || (m_waiting > 0 && !m_fds.empty()); });
            closing.swap(m_fds);
            lock.unlock();
            for (const int fd : closing) ::close(fd);
            lock.lock();
            m_inFlight -= closing.size();
            closing.clear();
            if (m_inFlight == 0) m_closed.notify_all();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_wake, m_closed;
    std::vector<int> m_fds;
    size_t m_inFlight = 0;
    unsigned m_waiting = 0; // callers of waitUntilClosed
    bool m_started = false;
};

} // namespace

void CloseLater(UniqueFd& fd)
{
    if (!fd) return;
    const int raw = fd.release();
    platform::WritersLocks::Unlock(raw); // as UniqueFd does: the lock file goes before the descriptor
    if (!Closer::instance().take(raw)) ::close(raw);
}

void WaitForLaterCloses()
{
    Closer::instance().waitUntilClosed();
}

} // namespace CopyEngine

HeldOriginal::~HeldOriginal()
{
    if (fd) --g_heldOriginals;
}

UniqueFd HeldOriginal::take()
{
    if (fd) --g_heldOriginals;
    return std::move(fd);
}

OpenedSource::~OpenedSource()
{
    if (m_share) --g_heldOriginals;
}

std::shared_ptr<OpenedSource> OpenedSource::Open(const QString& path)
{
    if (!holdOriginal()) return nullptr;
    std::shared_ptr<OpenedSource> opened(new OpenedSource);
    opened->m_share = true;
    opened->m_fd.reset(open(platform::pathBytes(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!opened->m_fd) return nullptr;
    return opened;
}

std::shared_ptr<OpenedSource> OpenedSource::Keep(UniqueFd& fd)
{
    if (!fd || !holdOriginal()) return nullptr;
    std::shared_ptr<OpenedSource> kept(new OpenedSource);
    kept->m_share = true;
    kept->m_fd = std::move(fd);
    return kept;
}

UniqueFd OpenedSource::take()
{
    if (std::exchange(m_share, false)) --g_heldOriginals;
    return std::move(m_fd);
}

namespace FileFncTesting {
void SetCopyFaultHook(std::function<int(const QString&, const QString&)> hook)
{
    installHook<CopyEngine::FaultHook>(std::move(hook));
}
void SetStepHook(std::function<void(const char*, const QString&)> hook)
{
    installHook<CopyEngine::StepHook>(std::move(hook));
}
void SetDirectReadHook(std::function<int(const QString&)> hook)
{
    installHook<CopyEngine::DirectReadHook>(std::move(hook));
}
void SetBlockHook(std::function<void(const QString&, const QString&, qint64)> hook)
{
    installHook<CopyEngine::BlockHook>(std::move(hook));
}
} // namespace FileFncTesting
