/*
 * Keeps a flag, a condition variable and a table of callbacks under one mutex: setting the flag
 * wakes the waiters, then runs the callbacks, and it stays set until reset.
 */
#include "platform/CEvent.h"

#include <QDeadlineTimer>

#include <vector>

namespace platform {

void CEvent::SetEvent()
{
    // Copied so that the callbacks run unlocked: QMutex is not recursive, and one that called back
    // into the event would deadlock.
    std::vector<std::function<void()>> calls;
    {
        QMutexLocker lock(&m_mutex);
        m_set = true;
        m_cond.wakeAll();
        for (const auto& entry : m_listeners) calls.push_back(entry.second);
    }
    for (const auto& fn : calls) fn();
}

void CEvent::ResetEvent()
{
    QMutexLocker lock(&m_mutex);
    m_set = false;
}

bool CEvent::IsSet() const
{
    QMutexLocker lock(&m_mutex);
    return m_set;
}

bool CEvent::Wait(int ms) const
{
    QMutexLocker lock(&m_mutex);
    QDeadlineTimer deadline(ms < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(ms));
    while (!m_set)
        if (!m_cond.wait(&m_mutex, deadline)) break;
    return m_set;
}

int CEvent::Listen(std::function<void()> fn)
{
    bool setNow = false;
    int id = 0;
    {
        QMutexLocker lock(&m_mutex);
        id = m_nextId++;
        m_listeners.emplace(id, fn);
        // Read under the lock that registers fn, so no set can fall between the two unnoticed.
        setNow = m_set;
    }
    if (setNow) fn();
    return id;
}

void CEvent::Unlisten(int id)
{
    QMutexLocker lock(&m_mutex);
    m_listeners.erase(id);
}

} // namespace platform
