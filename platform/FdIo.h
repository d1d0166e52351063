#pragma once
// Whole reads and writes on a file descriptor: the loops over short transfers and EINTR that every
// raw file user needs.
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace FdIo {

namespace detail {

// Calls step(done) until size bytes are moved; step returns what one call moved. A read stops early at
// the end of the file (0); a write that moves nothing fails with EIO. The count moved, or -1 (errno set).
template<class Step> ssize_t transferAll(size_t size, bool writing, Step step)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = step(done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) {
            if (!writing) break;
            errno = EIO;
            return -1;
        }
        done += size_t(n);
    }
    return ssize_t(done);
}

} // namespace detail

// Reads up to size bytes, fewer only at the end of the file. The count read, or -1 with errno set.
inline ssize_t ReadFull(int fd, void* buf, size_t size)
{
    return detail::transferAll(
        size, false, [&](size_t done) { return ::read(fd, static_cast<char*>(buf) + done, size - done); });
}

// ReadFull at offset, leaving the file position alone.
inline ssize_t PreadFull(int fd, void* buf, size_t size, off_t offset)
{
    return detail::transferAll(size, false,
        [&](size_t done) { return ::pread(fd, static_cast<char*>(buf) + done, size - done, offset + off_t(done)); });
}

// Writes all size bytes; false (errno set) when the file takes no more.
inline bool WriteFull(int fd, const void* buf, size_t size)
{
    return detail::transferAll(size, true, [&](size_t done) {
        return ::write(fd, static_cast<const char*>(buf) + done, size - done);
    }) >= 0;
}

// WriteFull at offset, leaving the file position alone.
inline bool PwriteFull(int fd, const void* buf, size_t size, off_t offset)
{
    return detail::transferAll(size, true, [&](size_t done) {
        return ::pwrite(fd, static_cast<const char*>(buf) + done, size - done, offset + off_t(done));
    }) >= 0;
}

// A file that takes another's place takes its owner, group and access rights: the group always where
// the writer belongs to it, the owner where the writer may give it (root); the rights last, since a change
// of owner clears the set-id bits.
inline void KeepOwner(int fd, const struct stat& old)
{
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)!::fchown(fd, uid_t(-1), old.st_gid);
    ::fchmod(fd, old.st_mode & 07777);
}

} // namespace FdIo
