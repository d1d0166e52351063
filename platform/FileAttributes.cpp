/*
 * Translates between attribute bits and what a POSIX file can hold: permission bits, a leading
 * dot, and either the FAT attribute byte or an extended attribute for the archive mark. Each
 * operation first finds out whether the file lies on FAT, since that decides where the mark is
 * kept. The writers also follow one order: write permission is added before the mark is stored and
 * taken away after it.
 */
#include "platform/FileAttributes.h"

#include <QFile>

#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr const char* kArchiveXattr = "user.zuruzi.archive";
constexpr long kMsdosMagic = 0x4d44;

bool isFat(int fd)
{
    struct statfs fs
    { };
    return fstatfs(fd, &fs) == 0 && fs.f_type == kMsdosMagic;
}

} // namespace

long GetFileAttributes(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st
    { };
    // lstat describes a link itself, so a dangling link still has attributes; the O_NOFOLLOW below
    // matches this.
    if (lstat(p.constData(), &st) != 0) return -1;
    unsigned attr = 0;
    if (S_ISDIR(st.st_mode)) attr |= FA_DIRECTORY;
    // Read-only means that nobody may write: 0444 gets the bit, 0644 and 0464 do not.
    if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) attr |= FA_READONLY;
    const QByteArray name = p.mid(p.lastIndexOf('/') + 1);
    if (name.startsWith('.') && name != "." && name != "..") attr |= FA_HIDDEN;
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
        int fd = open(p.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            __u32 fat = 0;
            if (isFat(fd) && ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &fat) == 0) {
                // The kernel's ATTR_ values equal the FA_ ones (hidden 0x02, system 0x04, archive
                // 0x20), so the byte is merged without translation.
                attr |= fat & (ATTR_HIDDEN | ATTR_SYS | ATTR_ARCH);
            } else {
                char v = 0;
                if (fgetxattr(fd, kArchiveXattr, &v, 1) == 1 && v == '1') attr |= FA_ARCHIVE;
            }
            close(fd);
        }
    }
    // Plain files give FA_NORMAL and never 0, which leaves -1 as the only special result.
    return attr ? long(attr) : long(FA_NORMAL);
}

long GetFileAttributes(const QByteArray& path, unsigned mode, bool onFat)
{
    unsigned attr = 0;
    if (S_ISDIR(mode)) attr |= FA_DIRECTORY;
    if (!(mode & (S_IWUSR | S_IWGRP | S_IWOTH))) attr |= FA_READONLY;
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    if (name.startsWith('.') && name != "." && name != "..") attr |= FA_HIDDEN;
    if (S_ISREG(mode) || S_ISDIR(mode)) {
        if (onFat) {
            // O_NONBLOCK keeps the open from hanging should the path have become a FIFO since the
            // caller took its mode.
            const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            __u32 fat = 0;
            if (fd >= 0 && ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &fat) == 0)
                attr |= fat & (ATTR_HIDDEN | ATTR_SYS | ATTR_ARCH);
            if (fd >= 0) close(fd);
        } else {
            char v = 0;
            if (lgetxattr(path.constData(), kArchiveXattr, &v, 1) == 1 && v == '1') attr |= FA_ARCHIVE;
        }
    }
    return attr ? long(attr) : long(FA_NORMAL);
}

bool IsOnFat(int fd)
{
    return isFat(fd);
}

bool SetFileAttributes(const QString& path, unsigned attributes)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st
    { };
    if (lstat(p.constData(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
    // Keeps the set-id and sticky bits, which a later fchmod would otherwise drop.
    mode_t mode = st.st_mode & 07777;
    // Setting read-only turns 0664 into 0444. Clearing it gives write access to the owner alone,
    // 0444 to 0644, and leaves a mode that has any write bit as it is.
    if (attributes & FA_READONLY)
        mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
    else if (!(mode & (S_IWUSR | S_IWGRP | S_IWOTH)))
        mode |= S_IWUSR;
    int fd = open(p.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    bool ok = true;
    // Non-zero only when a bit is new: from 0444 to 0644 it is 0200, from 0644 to 0444 it is 0.
    const bool addsWrite = (mode & ~st.st_mode) != 0;
    if (addsWrite) ok = fchmod(fd, mode) == 0; // write access first, so the attribute below may be stored
    if (!ok) {
        close(fd);
        return false;
    }
    if (isFat(fd)) {
        // FAT keeps read-only in the same byte; the permission change below maps to it.
        __u32 fat = 0;
        ok = ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &fat) == 0;
        if (ok) {
            // Only these four bits are replaced; others in the byte, such as the directory bit, go
            // back as they were read.
            fat &= ~__u32(ATTR_HIDDEN | ATTR_SYS | ATTR_ARCH | ATTR_RO);
            fat |= attributes & (FA_HIDDEN | FA_SYSTEM | FA_ARCHIVE | FA_READONLY);
            ok = ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &fat) == 0;
        }
    } else if (S_ISREG(st.st_mode)) {
        const char v = (attributes & FA_ARCHIVE) ? '1' : '0';
        bool hadArchive = false;
        char old = 0;
        if (fgetxattr(fd, kArchiveXattr, &old, 1) == 1) hadArchive = old == '1';
        // A cleared mark is written only over an existing '1', so files that never had one do not
        // gain an extended attribute.
        if (hadArchive != ((attributes & FA_ARCHIVE) != 0) || (attributes & FA_ARCHIVE))
            ok = fsetxattr(fd, kArchiveXattr, &v, 1, 0) == 0;
        if (!ok && !(attributes & FA_ARCHIVE)) ok = true; // nothing to clear where no attribute can be stored
    }
    // Write access goes last, because storing a user extended attribute needs write permission on
    // the file.
    if (ok && !addsWrite && mode != (st.st_mode & 07777)) ok = fchmod(fd, mode) == 0;
    return ok;
}

bool ChangeFileAttributes(const QString& path, unsigned setBits, unsigned clearBits)
{
    const QByteArray p = QFile::encodeName(path);
    const int fd = open(p.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    const bool ok = ChangeOpenFileAttributes(fd, path, setBits, clearBits);
    close(fd);
    return ok;
}

bool ChangeOpenFileAttributes(int fd, const QString& path, unsigned setBits, unsigned clearBits)
{
    struct stat st
    { };
    bool ok = fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
    if (ok && isFat(fd)) {
        const long attr = GetFileAttributes(path);
        if (attr == -1) return false;
        // FA_NORMAL stands for no bits at all and must not be carried along. With 0x20 read, 0x01
        // to set and 0x20 to clear, the result is 0x01; a bit in both masks ends up set.
        unsigned a = (unsigned(attr) & ~unsigned(FA_NORMAL) & ~clearBits) | setBits;
        return SetFileAttributes(path, a);
    }
    // After a failed fstat or for another file type ok is already false, and each change below
    // depends on it.
    mode_t mode = st.st_mode & 07777;
    if (setBits & FA_READONLY)
        mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
    else if ((clearBits & FA_READONLY) && !(mode & (S_IWUSR | S_IWGRP | S_IWOTH)))
        mode |= S_IWUSR;
    const bool addsWrite = ok && (mode & ~st.st_mode) != 0;
    if (addsWrite) ok = fchmod(fd, mode) == 0;
    if (ok && S_ISREG(st.st_mode) && ((setBits | clearBits) & FA_ARCHIVE)) {
        char old = 0;
        const bool had = fgetxattr(fd, kArchiveXattr, &old, 1) == 1 && old == '1';
        const bool want = (setBits & FA_ARCHIVE) != 0;
        if (had != want) {
            const char v = want ? '1' : '0';
            // Failing to clear the mark is tolerated, failing to set it is an error.
            ok = fsetxattr(fd, kArchiveXattr, &v, 1, 0) == 0 || !want;
        }
    }
    if (ok && !addsWrite && mode != (st.st_mode & 07777)) ok = fchmod(fd, mode) == 0;
    return ok;
}

} // namespace platform
