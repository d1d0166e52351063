#pragma once
// How a long operation reports its end: 0 closes the progress at once, a positive time-out closes it after
// that many milliseconds, a negative one waits for the user.
#include <QEvent>
#include <QObject>
#include <QPointer>

class CProgressReceiver
{
public:
    virtual ~CProgressReceiver() = default;
    virtual void EndProgress(long timeout) = 0;
};

// The message a progress container posts to its window: active 1 when a progress starts, 0 when it ends.
class CProgressActiveEvent : public QEvent
{
public:
    static constexpr unsigned WM_PROGRESS_ACTIVE = 0x0400 + 65;
    explicit CProgressActiveEvent(int active)
        : QEvent(eventType())
        , m_active(active)
    { }
    int active() const { return m_active; }
    static QEvent::Type eventType();

private:
    int m_active;
};

// A receiver that tells a window of the caller's choice that a progress started and ended, in place of a
// progress dialog. Usable from any thread: it only posts.
class CProgressContainer : public CProgressReceiver
{
public:
    // A new container for a live window, which gets "started" (1) at once; null for no window.
    static CProgressContainer* ForWindow(QObject* window);
    // Posts "ended" (0) to the window and deletes the container.
    void EndProgress(long timeout) override;

private:
    explicit CProgressContainer(QObject* window)
        : m_hWndNotify(window)
    { }
    QPointer<QObject> m_hWndNotify;
};
