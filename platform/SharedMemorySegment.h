#pragma once
// A named block of shared memory (shm_open/mmap) private to the user (mode 0600), zero when first made.
#include <QString>

#include <cstddef>

namespace platform {

class SharedMemorySegment
{
public:
    SharedMemorySegment() = default;
    ~SharedMemorySegment();
    SharedMemorySegment(const SharedMemorySegment&) = delete;
    SharedMemorySegment& operator=(const SharedMemorySegment&) = delete;

    // Opens the block of this name or creates it with size bytes. False when it cannot be mapped or
    // belongs to another user.
    bool open(const QString& name, std::size_t size);
    void close();
    // Removes the name; mappings that are open stay valid.
    static bool unlink(const QString& name);

    bool isOpen() const { return m_data != nullptr; }
    bool created() const { return m_created; }
    void* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    void* m_data = nullptr;
    std::size_t m_size = 0;
    bool m_created = false;
};

} // namespace platform
