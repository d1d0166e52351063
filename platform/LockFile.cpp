/*
 * Holds an exclusive flock through a descriptor that stays open as long as the lock lasts; m_fd is
 * -1 while this object holds nothing. Locking opens the file, then blocks or polls, and stores the
 * descriptor only on success. Unlocking, a new path and destruction all release it, and the file
 * itself stays on disk.
 */
#include "platform/LockFile.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

int openLockFile(const QString& path)
{
    if (path.isEmpty()) return -1;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    struct stat st
    { };
    // The file may have existed before, so what was opened is checked: a regular file owned by the
    // real user.
    if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid() || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

LockFile::~LockFile()
{
    unlock();
}

void LockFile::setPath(const QString& path)
{
    unlock();
    m_path = path;
}

bool LockFile::tryLock()
{
    return lock(0);
}

bool LockFile::lock(int timeoutMs)
{
    if (m_fd >= 0) return true;
    const int fd = openLockFile(m_path);
    if (fd < 0) return false;
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (timeoutMs < 0) {
            if (::flock(fd, LOCK_EX) == 0) break;
            if (errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        // With a timeout of 0 the deadline is already reached here, so tryLock makes a single
        // attempt.
        if ((errno != EWOULDBLOCK && errno != EINTR) || clock::now() >= deadline) {
            ::close(fd);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    m_fd = fd;
    return true;
}

void LockFile::unlock()
{
    if (m_fd < 0) return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

bool LockFile::isHeld(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    // The probe has its own open file, so it conflicts even with a lock held by this process. If
    // it gets the lock, the close drops it again.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace platform
