#pragma once
// An exclusive lock on a file (flock). The kernel drops it when the holder ends in any way, also when it is
// killed, which is what makes it the counterpart of a Windows mutex that a crashed owner abandons.
#include <QString>

namespace platform {

class LockFile
{
public:
    LockFile() = default;
    explicit LockFile(const QString& path)
        : m_path(path)
    { }
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    void setPath(const QString& path);
    const QString& path() const { return m_path; }

    // Takes the lock without waiting; false when another open file holds it or the file cannot be opened.
    bool tryLock();
    // Waits up to timeoutMs (negative: without limit).
    bool lock(int timeoutMs);
    void unlock();
    bool isLocked() const { return m_fd >= 0; }

    // Whether some process holds a lock on the file at path right now.
    static bool isHeld(const QString& path);

private:
    bool open();

    QString m_path;
    int m_fd = -1;
};

} // namespace platform
