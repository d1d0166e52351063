#pragma once
// Windows-style file attribute bits on POSIX files. Read-only maps to the write permission bits,
// directory to the file type, hidden to a leading dot (or the FAT bit). Archive has no POSIX meaning:
// on a FAT volume (memory cards) the real FAT attribute byte is used, elsewhere an extended attribute.
#include <QString>

namespace platform {

enum FileAttributeBits : unsigned {
    FA_READONLY = 0x01,
    FA_HIDDEN = 0x02,
    FA_SYSTEM = 0x04,
    FA_DIRECTORY = 0x10,
    FA_ARCHIVE = 0x20,
    FA_NORMAL = 0x80,
};

// The attribute bits of path (symbolic links are not followed); -1 when it does not exist.
long GetFileAttributes(const QString& path);
// The same for a file whose lstat mode the caller already holds (a folder's listing): no second lstat, and
// off FAT the archive mark is read by the path without an open. onFat: whether the file's folder lies on a
// FAT volume, known once per folder (IsOnFat).
long GetFileAttributes(const QByteArray& path, unsigned mode, bool onFat);
// Whether the file or folder open as fd lies on a FAT volume.
bool IsOnFat(int fd);
// Writes read-only and archive (and hidden/system on FAT); other bits are ignored. True on success.
bool SetFileAttributes(const QString& path, unsigned attributes);

// Sets the bits of setBits and clears those of clearBits (read-only and archive), keeping the others,
// with one open of the file. True on success.
bool ChangeFileAttributes(const QString& path, unsigned setBits, unsigned clearBits);
// The same for the file open as fd, which path names (a FAT volume's attributes are set by path).
bool ChangeOpenFileAttributes(int fd, const QString& path, unsigned setBits, unsigned clearBits);

} // namespace platform
