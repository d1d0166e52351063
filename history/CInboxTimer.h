#pragma once
// A periodic timer bound to an owner object: each tick that is not paused sends the owner
// WM_INBOX_TIMER (a CInboxTimerEvent, delivered before the tick returns). The timer is a QTimer of the
// thread that starts it, which must be the owner's; every public operation runs there.
#include "platform/WindowChannel.h"

#include <QEvent>
#include <QPointer>

#include <atomic>
#include <memory>

class QObject;
class QTimer;

inline constexpr quint32 WM_INBOX_TIMER = platform::WM_USER + 5;
inline constexpr quint32 WM_INBOX_NEWFILES = platform::WM_USER + 6;

// What the timers tell their owner: the message and its two parameters.
class CInboxTimerEvent : public QEvent
{
public:
    static QEvent::Type eventType();
    CInboxTimerEvent(quint32 message, quintptr wParam, qintptr lParam)
        : QEvent(eventType())
        , message(message)
        , wParam(wParam)
        , lParam(lParam)
    { }
    quint32 message;
    quintptr wParam;
    qintptr lParam;
};

class CInboxTimer
{
public:
    CInboxTimer();
    // A copy has the owner, interval and pause flag of the original but no timer of its own: it never
    // stops or answers for the original's timer.
    CInboxTimer(const CInboxTimer& other);
    CInboxTimer& operator=(const CInboxTimer& other);
    virtual ~CInboxTimer();

    // Sets owner and interval and starts; true when a timer is now set (an interval of 0 sets none).
    bool Init(QObject& owner, unsigned seconds);
    // Restarts with a new interval, or the stored one; false, changing nothing, when it may not start.
    bool ReInit(unsigned seconds);
    bool ReInit();
    void Kill();
    // One tick at once (the object's address as wParam) when a timer is set; answers whether one is.
    bool Check();
    // Ticks while paused send nothing; the timer keeps running. Answers the previous flag.
    bool Pause(bool pause) { return m_pause.exchange(pause); }
    bool IsPaused() const { return m_pause.load(); }
    bool Initialized() const { return m_timerId != 0; }

    unsigned Interval() const { return m_interval; }
    // The id of the running timer (the object's address), 0 when none.
    quintptr TimerId() const { return m_timerId; }

protected:
    virtual bool _CanInit() const;
    // One tick; 0 when paused.
    virtual int OnTimer(quintptr wParam);
    QObject* Owner() const { return m_owner.data(); }

private:
    bool _Init();

    QPointer<QObject> m_owner;
    quintptr m_timerId = 0;
    unsigned m_interval = 0;
    std::atomic<bool> m_pause {false};
    std::unique_ptr<QTimer> m_timer;
};
