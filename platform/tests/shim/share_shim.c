// Loaded before the C library by tests: a folder as a share gives it. SHARE_SHIM_FUSE=1: statfs reports
// FUSE, as for SMB through FUSE. SHARE_SHIM_BUSY=1: renaming or removing a file this process has open
// fails with EBUSY, as such a share refuses it (a file open elsewhere is not seen, as it would be there).
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <string.h>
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

static int busy(int fromDir, const char* from, int toDir, const char* to)
{
    if (!on("SHARE_SHIM_BUSY")) return 0;
    if ((from && isOpen(fromDir, from)) || (to && isOpen(toDir, to))) {
        errno = EBUSY;
        return 1;
    }
    return 0;
}

int rename(const char* from, const char* to)
{
    static int (*real)(const char*, const char*);
    if (!real) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    return busy(AT_FDCWD, from, AT_FDCWD, to) ? -1 : real(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    static int (*real)(int, const char*, int, const char*);
    if (!real) real = (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
    return busy(fromDir, from, toDir, to) ? -1 : real(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags)
{
    static int (*real)(int, const char*, int, const char*, unsigned);
    if (!real) real = (int (*)(int, const char*, int, const char*, unsigned))dlsym(RTLD_NEXT, "renameat2");
    return busy(fromDir, from, toDir, to) ? -1 : real(fromDir, from, toDir, to, flags);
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
