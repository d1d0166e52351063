/*
 * Locks in two stages: the threads of a process first claim a shared record under its inner mutex,
 * then the claiming thread takes the file lock against other processes. Objects with the same path
 * share that record through a registry of weak pointers, so recursion counts across them. unlock()
 * undoes both stages when the depth reaches zero.
 */
#include "platform/NamedMutex.h"

#include "platform/LockFile.h"
#include "platform/RuntimePaths.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace platform {

// One per lock file and process: the threads of a process queue here; the owning thread holds the file lock.
struct NamedMutex::Shared
{
    std::mutex m;
    std::condition_variable cv;
    std::thread::id owner;
    int depth = 0;
    LockFile file;
};

namespace {

std::mutex g_registryMutex;
std::map<QString, std::weak_ptr<NamedMutex::Shared>> g_registry;

std::shared_ptr<NamedMutex::Shared> sharedFor(const QString& path)
{
    std::lock_guard<std::mutex> guard(g_registryMutex);
    auto& weak = g_registry[path];
    // Empty once the last object for this path is gone; the entry is then filled anew.
    auto s = weak.lock();
    if (!s) {
        s = std::make_shared<NamedMutex::Shared>();
        s->file.setPath(path);
        weak = s;
    }
    return s;
}

} // namespace

NamedMutex::NamedMutex(const QString& name)
    : m_name(name)
{
    const QString path = runtimeFile(name, QStringLiteral(".lock"));
    if (!path.isEmpty()) m_shared = sharedFor(path);
}

NamedMutex::~NamedMutex()
{
    // unlock() refuses on a thread that is not the owner, which ends the loop.
    while (m_heldHere > 0 && unlock()) { }
}

bool NamedMutex::isValid() const
{
    return m_shared != nullptr;
}

bool NamedMutex::lock(int timeoutMs)
{
    if (!m_shared) return false;
    Shared& s = *m_shared;
    const auto me = std::this_thread::get_id();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    std::unique_lock<std::mutex> lk(s.m);
    if (s.depth > 0 && s.owner == me) {
        ++s.depth;
        ++m_heldHere;
        return true;
    }
    auto free = [&] { return s.depth == 0; };
    if (timeoutMs < 0)
        s.cv.wait(lk, free);
    else if (!s.cv.wait_until(lk, deadline, free))
        return false;
    // Claim the process side first, then wait for the other processes without holding the inner mutex.
    s.owner = me;
    s.depth = 1;
    lk.unlock();
    int remaining = -1;
    if (timeoutMs >= 0) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Time spent queuing comes off the file wait: 200 of 500 ms used leaves 300. When nothing
        // is left 0 is passed, as -1 stands for no limit.
        remaining = left.count() > 0 ? int(left.count()) : 0;
    }
    const bool ok = s.file.lock(remaining);
    lk.lock();
    if (!ok) {
        // The claim is given back, so a queued thread can try the file itself.
        s.depth = 0;
        s.owner = {};
        s.cv.notify_all();
        return false;
    }
    ++m_heldHere;
    return true;
}

bool NamedMutex::unlock()
{
    if (!m_shared) return false;
    Shared& s = *m_shared;
    std::lock_guard<std::mutex> lk(s.m);
    if (s.depth == 0 || s.owner != std::this_thread::get_id()) return false;
    if (m_heldHere > 0) --m_heldHere;
    if (--s.depth == 0) {
        // Released while the inner mutex is held, so the next thread asks for the file only after
        // this.
        s.file.unlock();
        s.owner = {};
        s.cv.notify_all();
    }
    return true;
}

} // namespace platform
