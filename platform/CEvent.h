#pragma once
// A manual-reset event shared between threads: set, reset, tested without waiting or waited for. Others
// may listen for it being set (a waiting call that also waits for something else).
#include <QMutex>
#include <QWaitCondition>

#include <functional>
#include <map>

namespace platform {

class CEvent
{
public:
    explicit CEvent(bool initiallySet = false)
        : m_set(initiallySet)
    { }
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    void SetEvent();
    void ResetEvent();
    bool IsSet() const;
    // Waits until the event is set; ms < 0 without limit. True when it is set.
    bool Wait(int ms = -1) const;

    // Calls fn (on the setting thread, without the event's lock) each time the event is set, and at once
    // when it is set already. The id removes it again; a set racing Unlisten may still call fn once, so fn
    // holds what it touches by a shared pointer.
    int Listen(std::function<void()> fn);
    void Unlisten(int id);

private:
    mutable QMutex m_mutex;
    mutable QWaitCondition m_cond;
    bool m_set;
    int m_nextId = 1;
    std::map<int, std::function<void()>> m_listeners;
};

} // namespace platform
