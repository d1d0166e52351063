#pragma once
// A named mutex between the processes of one user: a lock file in the runtime folder. Like a Windows mutex
// it is recursive for the thread that owns it, and a holder that dies releases it.
#include <QString>

#include <memory>

namespace platform {

class NamedMutex
{
public:
    explicit NamedMutex(const QString& name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // False when the runtime folder cannot hold the lock file.
    bool isValid() const;
    const QString& name() const { return m_name; }

    // Waits up to timeoutMs (negative: without limit); true when the calling thread owns the mutex.
    bool lock(int timeoutMs = -1);
    // Releases one ownership of the calling thread; false when it owns none.
    bool unlock();

    struct Shared;

private:
    QString m_name;
    std::shared_ptr<Shared> m_shared;
    int m_heldHere = 0; // ownerships taken through this object, released with it
};

} // namespace platform
