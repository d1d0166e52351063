/*
 * Keeps the event's state as one int in a shared memory block: set() stores 1 and wakes the
 * sleepers, reset() stores 0, and wait() sleeps while it reads 0. Without an open block the
 * setters do nothing and the queries answer false.
 */
#include "platform/NamedEvent.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

std::atomic<int>* flag(const SharedMemorySegment& block)
{
    static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);
    return static_cast<std::atomic<int>*>(block.data());
}

} // namespace

bool NamedEvent::open(const QString& name)
{
    return m_block.open(name + QStringLiteral(".event"), sizeof(int));
}

void NamedEvent::set()
{
    if (!isOpen()) return;
    // Stored before the wake: a waiter about to sleep has the kernel compare the flag with 0 and
    // returns at once.
    flag(m_block)->store(1);
    ::syscall(SYS_futex, reinterpret_cast<int*>(m_block.data()), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void NamedEvent::reset()
{
    if (isOpen()) flag(m_block)->store(0);
}

bool NamedEvent::isSet() const
{
    return isOpen() && flag(m_block)->load() != 0;
}

bool NamedEvent::wait(int timeoutMs) const
{
    if (!isOpen()) return false;
    using clock = std::chrono::steady_clock;
    // One deadline for all rounds, so early wakes do not lengthen the wait.
    const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
    while (flag(m_block)->load() == 0) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - clock::now()).count();
        if (left <= 0) return false;
        timespec ts {time_t(left / 1000000000), long(left % 1000000000)};
        ::syscall(SYS_futex, reinterpret_cast<int*>(m_block.data()), FUTEX_WAIT, 0, &ts, nullptr, 0);
    }
    return true;
}

} // namespace platform
