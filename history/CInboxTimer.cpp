/*
 * Sends an owner object periodic ticks as synchronous events. Init and both ReInit forms end in
 * _Init, which starts the QTimer and sets m_timerId; timeouts and Check both go through the
 * virtual OnTimer, so an override sees either kind.
 */
#include "history/CInboxTimer.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <climits>

QEvent::Type CInboxTimerEvent::eventType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

CInboxTimer::CInboxTimer() = default;

CInboxTimer::CInboxTimer(const CInboxTimer& other)
    : m_owner(other.m_owner)
    , m_interval(other.m_interval)
    , m_pause(other.m_pause.load())
{ }

CInboxTimer& CInboxTimer::operator=(const CInboxTimer& other)
{
    if (this == &other) return *this;
    // Stopped first, or a running timer would tick for the new owner at the old interval. The
    // target stays stopped until the next Init or ReInit.
    Kill();
    m_owner = other.m_owner;
    m_interval = other.m_interval;
    m_pause = other.m_pause.load();
    return *this;
}

CInboxTimer::~CInboxTimer()
{
    Kill();
}

bool CInboxTimer::_CanInit() const
{
    return !m_owner.isNull();
}

bool CInboxTimer::_Init()
{
    if (!_CanInit()) return false;
    if (m_timerId != 0) Kill();
    // Tested after Kill, so ReInit(0) also stops a running timer.
    if (m_interval == 0) return false;
    if (!m_timer) {
        m_timer = std::make_unique<QTimer>();
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] { OnTimer(m_timerId); });
    }
    // Widened before multiplying: 3000000 s gives 3000000000 ms, which exceeds INT_MAX and is cut
    // to 2147483647.
    const qint64 ms = qint64(m_interval) * 1000;
    m_timer->start(std::chrono::milliseconds(ms > INT_MAX ? INT_MAX : ms));
    m_timerId = reinterpret_cast<quintptr>(this);
    return true;
}

bool CInboxTimer::Init(QObject& owner, unsigned seconds)
{
    m_owner = &owner;
    m_interval = seconds;
    return _Init();
}

bool CInboxTimer::ReInit(unsigned seconds)
{
    if (!_CanInit()) return false;
    m_interval = seconds;
    return _Init();
}

bool CInboxTimer::ReInit()
{
    if (!_CanInit()) return false;
    return _Init();
}

void CInboxTimer::Kill()
{
    if (m_timer) m_timer->stop();
    m_timerId = 0;
}

bool CInboxTimer::Check()
{
    if (m_timerId == 0) return false;
    OnTimer(reinterpret_cast<quintptr>(this));
    return true;
}

int CInboxTimer::OnTimer(quintptr wParam)
{
    if (m_pause.load()) return 0;
    // Null once the owner is destroyed; the tick then sends nothing but still returns 1.
    if (QObject* owner = m_owner.data()) {
        CInboxTimerEvent e(WM_INBOX_TIMER, wParam, 0);
        QCoreApplication::sendEvent(owner, &e);
    }
    return 1;
}
