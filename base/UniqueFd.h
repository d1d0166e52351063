#pragma once
// A file descriptor that closes itself. Close() reports the close's own error, which matters for files
// just written.
#include "platform/ShareLock.h"

#include <cerrno>
#include <unistd.h>
#include <utility>

class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : m_fd(fd)
    { }
    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    { }
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0) {
            platform::WritersLocks::Unlock(m_fd); // a writers' lock file on a share ends with its descriptor
            ::close(m_fd);
        }
        m_fd = fd;
    }
    // 0, or the errno of a failed close.
    int Close()
    {
        const int fd = release();
        if (fd >= 0) platform::WritersLocks::Unlock(fd);
        return (fd >= 0 && ::close(fd) != 0) ? errno : 0;
    }

private:
    int m_fd = -1;
};
