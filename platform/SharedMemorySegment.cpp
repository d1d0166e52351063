/*
 * Maps a named POSIX shared memory block into the process; close drops only this mapping, while
 * the name and its contents last until unlink.
 */
#include "platform/SharedMemorySegment.h"

#include "platform/RuntimePaths.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

SharedMemorySegment::~SharedMemorySegment()
{
    close();
}

bool SharedMemorySegment::open(const QString& name, std::size_t size)
{
    // The old mapping goes first, so a failed open leaves the object closed.
    close();
    if (size == 0) return false;
    const QByteArray shmName = sharedMemoryName(name);
    bool created = true;
    // The exclusive create tells whether this call made the block; should the name vanish before
    // the second open, the call fails.
    int fd = ::shm_open(shmName.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = ::shm_open(shmName.constData(), O_RDWR | O_CLOEXEC, 0600);
    }
    if (fd < 0) return false;
    struct stat st
    { };
    if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0) {
        ::close(fd);
        return false;
    }
    // A block another process made smaller (or has not sized yet) grows with zeros, so no access faults.
    if (std::size_t(st.st_size) < size && ::ftruncate(fd, off_t(size)) != 0) {
        ::close(fd);
        return false;
    }
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) return false;
    m_data = p;
    // The size asked for, not the block's: asking 4096 of an 8192-byte block maps and reports
    // 4096, which munmap later needs.
    m_size = size;
    m_created = created;
    return true;
}

void SharedMemorySegment::close()
{
    if (m_data) ::munmap(m_data, m_size);
    m_data = nullptr;
    m_size = 0;
    m_created = false;
}

bool SharedMemorySegment::unlink(const QString& name)
{
    return ::shm_unlink(sharedMemoryName(name).constData()) == 0;
}

} // namespace platform
