#pragma once
// Whole reads and writes on a file descriptor: the loops over short transfers and EINTR that every
// raw file user needs.
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace FdIo {

// Reads up to size bytes, fewer only at the end of the file. The count read, or -1 with errno set.
inline ssize_t ReadFull(int fd, void* buf, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, static_cast<char*>(buf) + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += size_t(n);
    }
    return ssize_t(done);
}

// ReadFull at offset, leaving the file position alone.
inline ssize_t PreadFull(int fd, void* buf, size_t size, off_t offset)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, static_cast<char*>(buf) + done, size - done, offset + off_t(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += size_t(n);
    }
    return ssize_t(done);
}

// Writes all size bytes; false (errno set) when the file takes no more.
inline bool WriteFull(int fd, const void* buf, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, static_cast<const char*>(buf) + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// WriteFull at offset, leaving the file position alone.
inline bool PwriteFull(int fd, const void* buf, size_t size, off_t offset)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, static_cast<const char*>(buf) + done, size - done, offset + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

} // namespace FdIo
