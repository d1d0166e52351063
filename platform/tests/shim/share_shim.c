// Loaded before the C library by tests: a folder as a share gives it. SHARE_SHIM_FUSE=1: statfs reports
// FUSE, as for SMB through FUSE. SHARE_SHIM_BUSY=1: removing a file this process has open fails with EBUSY,
// and so does renaming onto one; renaming a file this process has open fails with EBUSY after the name it
// was to replace is removed, as such a client removes the target first (a file open elsewhere is not seen,
// as it would be there). The first opens of one file may find it missing or read it torn, as a client
// does while the file is replaced: SHARE_SHIM_FLAKY=<name>:<count>:<kind>, for the file of that name
// (without its folder) and its first count opens; kind "absent": the open fails with ENOENT; "stale": with
// ESTALE, as when the name led to a version another client replaced meanwhile; "refused": with EIO, as
// smbnetfs answers for a moment while another client replaces the file (so does a no-replace rename onto
// it, counted with the opens, as smbnetfs answers a look-up in a folder where another client just removed
// a folder); "short": the
// length the open learns is a stale, shorter one, and reads end there (the length asked of the server,
// statx with AT_STATX_FORCE_SYNC, is the true one); "pad": the length is 64 bytes more, the reads go on
// with NUL bytes, and the server is asked for nothing. SHARE_SHIM_KEEP=<name>: the file of that name is
// never removed (EBUSY), as when a program elsewhere has it open. SHARE_SHIM_LATE=<n> (with SHARE_SHIM_BUSY):
// the server hears of a close late, so the next n removals or renames of a file closed here still fail
// with EBUSY. SHARE_SHIM_NOEXCL=1: an exclusive create (O_CREAT|O_EXCL) opens a file that is there, as
// smbnetfs's does; a folder's mkdir stays exclusive. SHARE_SHIM_NOLINK=1: no hard links (EPERM) and no
// no-replace rename (EINVAL), as such a client has neither. SHARE_SHIM_REPLACE=<name>: just before the first
// write lock asked for on a file of that name (fcntl F_OFD_SETLK/F_OFD_SETLKW, or flock LOCK_EX as a
// dictation's writer takes), "<file>.other" is renamed over it, as another writer that replaced the file
// between this one's open and its lock.
// SHARE_SHIM_PENDING=<name>: the folder of that name is being removed by the client that holds it, and a look
// at it that goes to the server (statx with AT_STATX_FORCE_SYNC) drops the connection, as smbnetfs's does:
// that look and every later open, rename, link and statx fail with EIO.
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <string.h>
#include <stdarg.h>
#include <pthread.h>
#include <unistd.h>

static int isOpen(int dir, const char* path)
{
    struct stat named;
    if (fstatat(dir, path, &named, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) return 0;
    int open = 0;
    for (struct dirent* e; !open && (e = readdir(fds)) != NULL;) {
        if (e->d_name[0] == '.') continue;
        const int fd = atoi(e->d_name);
        struct stat st;
        if (fd != dirfd(fds) && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == named.st_dev
            && st.st_ino == named.st_ino)
            open = 1;
    }
    closedir(fds);
    return open;
}

static int on(const char* name)
{
    const char* v = getenv(name);
    return v && strcmp(v, "1") == 0;
}

// Whether the file path leads to (without its folder) is the one the variable names.
static int named(const char* variable, const char* path)
{
    const char* name = getenv(variable);
    const char* base = path ? strrchr(path, '/') : NULL;
    base = base ? base + 1 : path;
    return name && *name && base && strcmp(base, name) == 0;
}

// The connection dropped (SHARE_SHIM_PENDING): every request fails.
static int g_dropped;
static int dropped(void)
{
    if (!__atomic_load_n(&g_dropped, __ATOMIC_SEQ_CST)) return 0;
    errno = EIO;
    return 1;
}
static int dropsConnection(const char* path, int flags)
{
    if ((flags & AT_STATX_FORCE_SYNC) == 0 || !named("SHARE_SHIM_PENDING", path)) return 0;
    __atomic_store_n(&g_dropped, 1, __ATOMIC_SEQ_CST);
    return 1;
}

static int kept(const char* path)
{
    return named("SHARE_SHIM_KEEP", path);
}

// Files closed lately, each with the removals or renames that still find it open (SHARE_SHIM_LATE).
enum { kLate = 64 };
static pthread_mutex_t g_lateMutex = PTHREAD_MUTEX_INITIALIZER;
static struct
{
    dev_t dev;
    ino_t ino;
    int left;
} g_late[kLate];

static void closedLate(int fd)
{
    const char* late = getenv("SHARE_SHIM_LATE");
    struct stat st;
    if (!late || atoi(late) <= 0 || !on("SHARE_SHIM_BUSY") || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    pthread_mutex_lock(&g_lateMutex);
    int slot = 0;
    for (int i = 0; i < kLate; ++i) {
        if (g_late[i].dev == st.st_dev && g_late[i].ino == st.st_ino) {
            slot = i;
            break;
        }
        if (g_late[i].left < g_late[slot].left) slot = i;
    }
    g_late[slot].dev = st.st_dev;
    g_late[slot].ino = st.st_ino;
    g_late[slot].left = atoi(late);
    pthread_mutex_unlock(&g_lateMutex);
}

static int stillOpenLate(int dir, const char* path)
{
    struct stat st;
    if (!path || fstatat(dir, path, &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    int late = 0;
    pthread_mutex_lock(&g_lateMutex);
    for (int i = 0; i < kLate && !late; ++i)
        if (g_late[i].left > 0 && g_late[i].dev == st.st_dev && g_late[i].ino == st.st_ino) {
            --g_late[i].left;
            late = 1;
        }
    pthread_mutex_unlock(&g_lateMutex);
    return late;
}

static int busy(int fromDir, const char* from, int toDir, const char* to)
{
    if (kept(from)) {
        errno = EBUSY;
        return 1;
    }
    if (!on("SHARE_SHIM_BUSY")) return 0;
    if ((from && (isOpen(fromDir, from) || stillOpenLate(fromDir, from))) || (to && isOpen(toDir, to))) {
        errno = EBUSY;
        return 1;
    }
    return 0;
}

// A rename the client refuses: onto an open file nothing happens; of an open file the target goes first.
static int renameRefused(int fromDir, const char* from, int toDir, const char* to, int noReplace)
{
    if (!on("SHARE_SHIM_BUSY")) return 0;
    if (isOpen(toDir, to)) {
        errno = EBUSY;
        return 1;
    }
    if (!isOpen(fromDir, from) && !stillOpenLate(fromDir, from)) return 0;
    static int (*realUnlinkat)(int, const char*, int);
    if (!realUnlinkat) realUnlinkat = (int (*)(int, const char*, int))dlsym(RTLD_NEXT, "unlinkat");
    if (!noReplace) realUnlinkat(toDir, to, 0);
    errno = EBUSY;
    return 1;
}

int rename(const char* from, const char* to)
{
    static int (*real)(const char*, const char*);
    if (!real) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    if (dropped()) return -1;
    return renameRefused(AT_FDCWD, from, AT_FDCWD, to, 0) ? -1 : real(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    static int (*real)(int, const char*, int, const char*);
    if (!real) real = (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
    if (dropped()) return -1;
    return renameRefused(fromDir, from, toDir, to, 0) ? -1 : real(fromDir, from, toDir, to);
}

enum Kind { None, Absent, Stale, Refused, Short, Pad };
static enum Kind nextOpen(const char* path);

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags)
{
    static int (*real)(int, const char*, int, const char*, unsigned);
    if (!real) real = (int (*)(int, const char*, int, const char*, unsigned))dlsym(RTLD_NEXT, "renameat2");
    if (dropped()) return -1;
    if ((flags & 1) != 0 && nextOpen(to) == Refused) {
        errno = EIO;
        return -1;
    }
    if ((flags & 1) != 0 && on("SHARE_SHIM_NOLINK")) {
        errno = EINVAL;
        return -1;
    }
    return renameRefused(fromDir, from, toDir, to, (flags & 1) != 0) ? -1 : real(fromDir, from, toDir, to, flags);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    static int (*real)(int, const char*, int, const char*, int);
    if (!real) real = (int (*)(int, const char*, int, const char*, int))dlsym(RTLD_NEXT, "linkat");
    if (dropped()) return -1;
    if (on("SHARE_SHIM_NOLINK")) {
        errno = EPERM;
        return -1;
    }
    return real(fromDir, from, toDir, to, flags);
}

int link(const char* from, const char* to)
{
    return linkat(AT_FDCWD, from, AT_FDCWD, to, 0);
}

// ---- opens that find the file missing or torn (SHARE_SHIM_FLAKY) ----

enum { kPad = 64, kMaxFds = 1024 };

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static int g_opens; // opens of the file so far
static struct
{
    enum Kind kind;
    off_t size; // the file's true size at the open
    off_t pos; // where the reads are
} g_fds[kMaxFds];

// The kind of the next open of path, counting it.
static enum Kind nextOpen(const char* path)
{
    const char* flaky = getenv("SHARE_SHIM_FLAKY");
    if (!flaky || !path) return None;
    const char* colon = strchr(flaky, ':');
    if (!colon) return None;
    const char* base = strrchr(path, '/');
    base = base ? base + 1 : path;
    if (strlen(base) != (size_t)(colon - flaky) || strncmp(base, flaky, (size_t)(colon - flaky)) != 0) return None;
    const int count = atoi(colon + 1);
    const char* kind = strchr(colon + 1, ':');
    pthread_mutex_lock(&g_mutex);
    const int n = g_opens++;
    pthread_mutex_unlock(&g_mutex);
    if (n >= count || !kind) return None;
    return strcmp(kind + 1, "absent") == 0 ? Absent
        : strcmp(kind + 1, "stale") == 0   ? Stale
        : strcmp(kind + 1, "refused") == 0 ? Refused
        : strcmp(kind + 1, "short") == 0   ? Short
                                           : Pad;
}

static int opened(int fd, enum Kind kind)
{
    if (fd < 0 || fd >= kMaxFds) return fd;
    struct stat st;
    static int (*realFstat)(int, struct stat*);
    if (!realFstat) realFstat = (int (*)(int, struct stat*))dlsym(RTLD_NEXT, "fstat");
    pthread_mutex_lock(&g_mutex);
    g_fds[fd].kind = kind == Absent || kind == Stale || kind == Refused ? None : kind;
    g_fds[fd].size = realFstat(fd, &st) == 0 ? st.st_size : 0;
    g_fds[fd].pos = 0;
    pthread_mutex_unlock(&g_mutex);
    return fd;
}

static enum Kind kindOf(int fd)
{
    if (fd < 0 || fd >= kMaxFds) return None;
    pthread_mutex_lock(&g_mutex);
    const enum Kind k = g_fds[fd].kind;
    pthread_mutex_unlock(&g_mutex);
    return k;
}

// The length the open learned.
static off_t shownSize(int fd)
{
    const off_t size = g_fds[fd].size;
    return g_fds[fd].kind == Short ? size / 2 : size + kPad;
}

static int openWith(int dir, const char* path, int flags, mode_t mode, const char* name)
{
    static int (*realOpenat)(int, const char*, int, ...);
    if (!realOpenat) realOpenat = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, name);
    if (dropped()) return -1;
    // An exclusive create that reaches the server as an open of a file that may be there.
    if (on("SHARE_SHIM_NOEXCL") && (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) flags &= ~O_EXCL;
    const enum Kind kind = nextOpen(path);
    if (kind == Absent || kind == Stale || kind == Refused) {
        errno = kind == Absent ? ENOENT : kind == Stale ? ESTALE : EIO;
        return -1;
    }
    return opened(realOpenat(dir, path, flags, mode), kind);
}

#define MODE_ARG(flags, mode)                                                                                          \
    mode_t mode = 0;                                                                                                   \
    if ((flags) & (O_CREAT | __O_TMPFILE)) {                                                                           \
        va_list ap;                                                                                                    \
        va_start(ap, flags);                                                                                           \
        mode = va_arg(ap, mode_t);                                                                                     \
        va_end(ap);                                                                                                    \
    }

int open(const char* path, int flags, ...)
{
    MODE_ARG(flags, mode)
    return openWith(AT_FDCWD, path, flags, mode, "openat");
}

int open64(const char* path, int flags, ...)
{
    MODE_ARG(flags, mode)
    return openWith(AT_FDCWD, path, flags, mode, "openat64");
}

int openat(int dir, const char* path, int flags, ...)
{
    MODE_ARG(flags, mode)
    return openWith(dir, path, flags, mode, "openat");
}

int openat64(int dir, const char* path, int flags, ...)
{
    MODE_ARG(flags, mode)
    return openWith(dir, path, flags, mode, "openat64");
}

int close(int fd)
{
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "close");
    if (fd >= 0 && fd < kMaxFds) {
        pthread_mutex_lock(&g_mutex);
        g_fds[fd].kind = None;
        pthread_mutex_unlock(&g_mutex);
    }
    if (fd >= 0) closedLate(fd);
    return real(fd);
}

int fstat(int fd, struct stat* st)
{
    static int (*real)(int, struct stat*);
    if (!real) real = (int (*)(int, struct stat*))dlsym(RTLD_NEXT, "fstat");
    const int rc = real(fd, st);
    if (rc == 0 && kindOf(fd) != None) st->st_size = shownSize(fd);
    return rc;
}

int fstat64(int fd, struct stat64* st)
{
    return fstat(fd, (struct stat*)st);
}

int statx(int dir, const char* path, int flags, unsigned mask, struct statx* sx)
{
    static int (*real)(int, const char*, int, unsigned, struct statx*);
    if (!real) real = (int (*)(int, const char*, int, unsigned, struct statx*))dlsym(RTLD_NEXT, "statx");
    if (dropped() || dropsConnection(path, flags)) {
        errno = EIO;
        return -1;
    }
    const int rc = real(dir, path, flags, mask, sx);
    // What a client answers from what it holds; a forced one is the server's (not for "pad": not asked).
    const int fd = (flags & AT_EMPTY_PATH) && !*path ? dir : -1;
    const enum Kind kind = kindOf(fd);
    if (rc == 0 && kind != None && (kind == Pad || (flags & AT_STATX_FORCE_SYNC) == 0)) sx->stx_size = shownSize(fd);
    return rc;
}

ssize_t read(int fd, void* buf, size_t count)
{
    static ssize_t (*real)(int, void*, size_t);
    if (!real) real = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
    if (kindOf(fd) == None) return real(fd, buf, count);
    const off_t end = shownSize(fd), pos = g_fds[fd].pos;
    if (pos >= end) return 0;
    if ((off_t)count > end - pos) count = (size_t)(end - pos);
    ssize_t n = pos < g_fds[fd].size ? real(fd, buf, count) : 0;
    if (n == 0 && pos >= g_fds[fd].size) { // past the end: the client pads
        memset(buf, 0, count);
        n = (ssize_t)count;
    }
    if (n > 0) g_fds[fd].pos += n;
    return n;
}

int unlink(const char* path)
{
    static int (*real)(const char*);
    if (!real) real = (int (*)(const char*))dlsym(RTLD_NEXT, "unlink");
    return busy(AT_FDCWD, path, AT_FDCWD, NULL) ? -1 : real(path);
}

int unlinkat(int dir, const char* path, int flags)
{
    static int (*real)(int, const char*, int);
    if (!real) real = (int (*)(int, const char*, int))dlsym(RTLD_NEXT, "unlinkat");
    return busy(dir, path, AT_FDCWD, NULL) ? -1 : real(dir, path, flags);
}

static int asFuse(int rc, struct statfs* fs)
{
    if (rc == 0 && on("SHARE_SHIM_FUSE")) fs->f_type = 0x65735546;
    return rc;
}

int statfs(const char* path, struct statfs* fs)
{
    static int (*real)(const char*, struct statfs*);
    if (!real) real = (int (*)(const char*, struct statfs*))dlsym(RTLD_NEXT, "statfs");
    return asFuse(real(path, fs), fs);
}

int fstatfs(int fd, struct statfs* fs)
{
    static int (*real)(int, struct statfs*);
    if (!real) real = (int (*)(int, struct statfs*))dlsym(RTLD_NEXT, "fstatfs");
    return asFuse(real(fd, fs), fs);
}

// ---- a file replaced between a writer's open and its lock (SHARE_SHIM_REPLACE) ----

static void replaceBeforeLock(int fd, int cmd, const struct flock* fl)
{
    static int done;
    const char* name = getenv("SHARE_SHIM_REPLACE");
    if (!name || done) return;
    // cmd 0: an exclusive flock
    if (cmd != 0 && ((cmd != F_OFD_SETLK && cmd != F_OFD_SETLKW) || !fl || fl->l_type != F_WRLCK)) return;
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 7);
    if (n <= 0) return;
    path[n] = '\0';
    const char* base = strrchr(path, '/');
    if (strcmp(base ? base + 1 : path, name) != 0) return;
    done = 1;
    char other[PATH_MAX + 8];
    snprintf(other, sizeof other, "%s.other", path);
    rename(other, path);
}

int fcntl(int fd, int cmd, ...)
{
    static int (*real)(int, int, ...);
    if (!real) real = (int (*)(int, int, ...))dlsym(RTLD_NEXT, "fcntl");
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW) replaceBeforeLock(fd, cmd, (const struct flock*)arg);
    return real(fd, cmd, arg);
}

int flock(int fd, int operation)
{
    static int (*real)(int, int);
    if (!real) real = (int (*)(int, int))dlsym(RTLD_NEXT, "flock");
    if (operation & LOCK_EX) replaceBeforeLock(fd, 0, NULL);
    return real(fd, operation);
}

int fcntl64(int fd, int cmd, ...)
{
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    return fcntl(fd, cmd, arg);
}
