/*
 * Each received code takes two routes to the caller. PostMICSTAT compares it with the code posted
 * before it and reports button down and up, while receiveLocked keeps a short register of recent
 * codes that, with the tick count of OnTimer, tells click, long click and double click apart.
 * During a hold, play and button codes wait in a queue and go through the same handling later,
 * ahead of the next byte or on ReplayDeferred. The mutex is recursive because these methods call
 * one another and the virtual hooks while it is locked.
 */
#include "audio/CHardwareBase.h"

#include <QCoreApplication>
#include <QTimer>

using namespace Hardware;

namespace {

struct CodeName
{
    unsigned char code;
    const char* text;
};

constexpr CodeName kNames[] = {
    {0x10, "PC: init"},
    {0x11, "PC: ask id"},
    {0x12, "PC: ask version"},
    {0x13, "PC: ask serial number"},
    {0x14, "string begin"},
    {0x15, "string end"},
    {0x16, "PC: ask micstat"},
    {0x17, "PC: rec begin"},
    {0x18, "PC: rec end"},
    {0x19, "PC: unmute"},
    {0x1A, "PC: mute"},
    {0x1B, "PC: ask mute"},
    {0x80, "stop"},
    {0x81, "rewind"},
    {0x82, "forward"},
    {0x83, "play"},
    {0x86, "rec"},
    {0x8A, "mute"},
    {0x8B, "unmute"},
    {0x8C, "index"},
    {0x8D, "rec play"},
    {0x8E, "rec stop"},
    {0x8F, "rec insert"},
    {0x90, "F1"},
    {0x91, "F2"},
    {0x92, "F3"},
    {0x93, "V2"},
    {0x94, "V1"},
};

} // namespace

CHardwareBase::CHardwareBase(QObject* caller)
    : m_caller(caller)
    , m_timer(new QTimer(this))
{
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] {
        {
            // A timeout may be handled after its detection has ended and another has begun;
            // counting it would shorten the new one.
            std::lock_guard lock(m_state);
            if (!m_detecting || m_timerGeneration != m_generation) return;
        }
        OnTimer();
    });
}

CHardwareBase::~CHardwareBase() = default;

int CHardwareBase::Init(QObject* caller)
{
    std::lock_guard lock(m_state);
    if (caller) m_caller = caller;
    m_initialised = true;
    return 0;
}

// Ends a running detection without reporting a click. The caller and the deferred codes stay.
void CHardwareBase::Exit()
{
    std::lock_guard lock(m_state);
    m_initialised = false;
    Reset();
    resetFiFo();
}

void CHardwareBase::Reset()
{
    std::lock_guard lock(m_state);
    m_prevReceived = 0;
    m_prevButton = 0;
}

void CHardwareBase::SetCallerWnd(QObject* caller)
{
    std::lock_guard lock(m_state);
    m_caller = caller;
}

QObject* CHardwareBase::CallerWnd() const
{
    std::lock_guard lock(m_state);
    return m_caller.data();
}

void CHardwareBase::RemovePendingMsg()
{
    QObject* caller = CallerWnd();
    if (!caller) return;
    QCoreApplication::removePostedEvents(caller, MicStatEvent::typeOf(WM_MICSTAT_RECEIVED));
    QCoreApplication::removePostedEvents(caller, MicStatEvent::typeOf(WM_MICSTAT_BUTTON));
}

// Limits are whole ticks, rounded down: 1000 ms gives 20, 120 ms gives 2. Below 50 ms the limit is
// 0, which OnTimer takes as no long click.
void CHardwareBase::SetLongClickMS(unsigned long ms)
{
    std::lock_guard lock(m_state);
    m_longClickMs = ms;
    m_longLimit = ms / kTickMs;
}

unsigned long CHardwareBase::GetLongClickMS() const
{
    std::lock_guard lock(m_state);
    return m_longClickMs;
}

// With 0 a click is reported on release, without waiting for a second press. The special mode is
// checked only here, so it must be set before this call for 0 to become 500.
void CHardwareBase::SetDoubleClickMS(unsigned long ms)
{
    std::lock_guard lock(m_state);
    if (m_tx310 && ms == 0) ms = 500;
    m_doubleClickMs = ms;
    m_doubleLimit = ms / kTickMs;
}

unsigned long CHardwareBase::GetDoubleClickMS() const
{
    std::lock_guard lock(m_state);
    return m_doubleClickMs;
}

void CHardwareBase::SetTX310SpecialMode(bool on)
{
    std::lock_guard lock(m_state);
    m_tx310 = on;
}

void CHardwareBase::SetChangeRewindForwardForFootPedal(bool on)
{
    std::lock_guard lock(m_state);
    m_footPedal = on;
}

bool CHardwareBase::GetChangeRewindForwardForFootPedal() const
{
    std::lock_guard lock(m_state);
    return m_footPedal;
}

unsigned char CHardwareBase::GetLastReceivedChar() const
{
    std::lock_guard lock(m_state);
    return m_lastChar;
}

unsigned char CHardwareBase::GetLastReceivedPlayMicStat() const
{
    std::lock_guard lock(m_state);
    return m_lastPlay;
}

void CHardwareBase::UseExternalTicks(bool external)
{
    std::lock_guard lock(m_state);
    if (m_externalTicks == external) return;
    m_externalTicks = external;
    // requestTimer does nothing once external ticks are on, so the stop is queued straight to the
    // timer.
    if (external)
        QMetaObject::invokeMethod(m_timer, qOverload<>(&QTimer::stop), Qt::QueuedConnection);
    else if (m_detecting)
        requestTimer(true);
}

bool CHardwareBase::IsPlayMicStat(unsigned char c)
{
    return (c >= MICSTAT_STOP && c <= MICSTAT_PLAY) || c == MICSTAT_REC_PLAY || c == MICSTAT_REC_STOP;
}

bool CHardwareBase::IsButMicStat(unsigned char c)
{
    return c == MICSTAT_REC || c == MICSTAT_INDEX || (c >= MICSTAT_REC_INSERT && c <= MICSTAT_V1);
}

bool CHardwareBase::IsPlayOrButMicStat(unsigned char c)
{
    return IsPlayMicStat(c) || IsButMicStat(c);
}

bool CHardwareBase::IsExtendedMicStat(unsigned char c)
{
    return IsButMicStat(c);
}

// The string begin and end codes, 0x14 and 0x15 in the table, lie between the two ranges, so they
// are not filtered out and reach OnReceiveChar.
bool CHardwareBase::IsPcCommand(unsigned char c)
{
    return (c >= MICSTAT_PC_INIT && c <= MICSTAT_PC_ASK_SERIAL)
        || (c >= MICSTAT_PC_ASK_MICSTAT && c <= MICSTAT_PC_ASK_MUTE);
}

// The kind is read from bits 16 to 23 of lParam, where PostMICSTAT puts it for button events: code
// 0x86 with 0x30080 gives "rec down". Kind 0 is a click, so an lParam of 0 also appends " click".
QString CHardwareBase::MicStatName(unsigned char c, unsigned long lParam)
{
    QString name;
    for (const CodeName& n : kNames)
        if (n.code == c) name = QString::fromLatin1(n.text);
    if (name.isEmpty()) {
        const QString hex = QString::number(c, 16).toUpper();
        if (c == 0)
            name = QStringLiteral("unsupported micstat: 0x0, 0");
        else
            name = QStringLiteral("unsupported micstat: '%1', 0x%2, %3").arg(QChar(c), hex).arg(c);
    }
    static constexpr const char* kKinds[] = {" click", " long click", " doubleclick", " down", " up"};
    const unsigned kind = (lParam >> 16) & 0xFF;
    if (kind < 5) name += QString::fromLatin1(kKinds[kind]);
    return name;
}

// During a hold only raw events are posted, and m_prevReceived and m_prevButton stay as they are,
// so withheld codes do not disturb the pairing of down and up.
int CHardwareBase::PostMICSTAT(unsigned message, quintptr wParam, qintptr lParam, const QString& text)
{
    std::lock_guard lock(m_state);
    if (!m_caller) return 0;
    if (message == WM_MICSTAT_RAW) {
        postLocked(message, wParam, lParam, QString());
        return 1;
    }
    if (IsMicStatDisabled()) return 0;
    switch (message) {
    case WM_MICSTAT_RECEIVED: {
        const auto c = static_cast<unsigned char>(wParam);
        // A play code right after a button code counts as that button's release. REC then STOP
        // posts REC down, REC received, REC up, STOP received.
        if (IsButMicStat(m_prevReceived) && IsPlayMicStat(c))
            PostMICSTAT(WM_MICSTAT_BUTTON, m_prevReceived, BUTTON_UP);
        else if (IsButMicStat(c))
            PostMICSTAT(WM_MICSTAT_BUTTON, c, BUTTON_DOWN);
        postLocked(WM_MICSTAT_RECEIVED, c, m_prevReceived, QString());
        m_prevReceived = c;
        return 1;
    }
    case WM_MICSTAT_BUTTON:
        // The kind goes above the code of the previous button event: kind 3 after 0x86 gives
        // 0x30086.
        postLocked(WM_MICSTAT_BUTTON, wParam, qintptr((quint32(lParam) & 0xFF) << 16 | m_prevButton), QString());
        m_prevButton = static_cast<unsigned char>(wParam);
        return 1;
    case WM_MICSTAT_STRING:
    case WM_MICSTAT_DEVICE_ID: postLocked(message, 0, 0, text); return 1;
    default: return 0;
    }
}

void CHardwareBase::postLocked(unsigned message, quintptr wParam, qintptr lParam, const QString& text)
{
    QCoreApplication::postEvent(m_caller.data(), new MicStatEvent(message, wParam, lParam, text));
}

int CHardwareBase::DisabledCharsAvail() const
{
    std::lock_guard lock(m_state);
    return int(m_deferred.size());
}

// A code taken here is no longer replayed. 0 can only mean an empty queue, since receiveLocked
// never defers a zero.
unsigned char CHardwareBase::DisabledCharPop()
{
    std::lock_guard lock(m_state);
    if (m_deferred.empty()) return 0;
    const unsigned char c = m_deferred.front();
    m_deferred.pop_front();
    return c;
}

void CHardwareBase::ReplayDeferred()
{
    std::lock_guard lock(m_state);
    if (!IsMicStatDisabled()) replayLocked();
}

void CHardwareBase::replayLocked()
{
    while (!m_deferred.empty()) {
        const unsigned char c = m_deferred.front();
        m_deferred.pop_front();
        receiveLocked(c, false);
    }
}

void CHardwareBase::ReceiveCharCB(unsigned char c)
{
    std::lock_guard lock(m_state);
    // One answer for the whole byte, so a hold that ends meanwhile cannot make it both deferred and
    // detected; codes deferred before it go first.
    const bool disabled = IsMicStatDisabled();
    if (!disabled) replayLocked();
    receiveLocked(c, disabled);
}

// Call with the mutex held. The register holds the newest code first: REC makes it {REC, 0, 0, 0},
// a following STOP makes it {STOP, REC, 0, 0}, so a button in slot 1 has been pressed and
// released. REC again before the limit is then a double click.
void CHardwareBase::receiveLocked(unsigned char c, bool disabled)
{
    PostMICSTAT(WM_MICSTAT_RAW, c, 0);
    if (c == 0 || IsPcCommand(c)) return;
    m_lastChar = c;
    PostMICSTAT(WM_MICSTAT_RECEIVED, c, 0);
    if (IsPlayMicStat(c)) {
        if (disabled)
            m_deferred.push_back(c);
        else
            m_lastPlay = c;
    } else if (IsButMicStat(c)) {
        if (disabled)
            m_deferred.push_back(c);
        else
            m_lastButton = c;
    }
    OnReceiveChar(c);
    if (disabled) return;

    if (!m_detecting) {
        if (IsButMicStat(c)) startDetection(c);
    } else if (IsButMicStat(c)) {
        // Only a release fills slot 1, so a repeated code of a button still held does not match
        // and restarts the detection below.
        if (c == m_register[1]) {
            if (m_tx310 && c == MICSTAT_REC)
                PostMICSTAT(WM_MICSTAT_BUTTON, MICSTAT_INDEX, CLICK);
            else
                PostMICSTAT(WM_MICSTAT_BUTTON, c, DOUBLE_CLICK);
            resetFiFo();
        } else {
            // A second button while the first is still held: the first has no click to report.
            if (m_register[1] != 0) PostMICSTAT(WM_MICSTAT_BUTTON, m_register[1], CLICK);
            resetFiFo();
            startDetection(c);
        }
    } else if (m_doubleClickMs == 0) {
        PostMICSTAT(WM_MICSTAT_BUTTON, m_register[0], CLICK);
        resetFiFo();
    } else if (IsButMicStat(m_register[0])) {
        m_register = {c, m_register[0], m_register[1], m_register[2]};
    } else {
        // A second play code after the release rules out a double click, so the click is reported
        // before the limit.
        PostMICSTAT(WM_MICSTAT_BUTTON, m_register[1], CLICK);
        resetFiFo();
    }
    // The play code that releases a button normally leaves the detection running and gets no click
    // of its own; outside a detection, or when it ends one, it is a click at once.
    if (!m_detecting && IsPlayMicStat(c)) PostMICSTAT(WM_MICSTAT_BUTTON, c, CLICK);
}

void CHardwareBase::startDetection(unsigned char c)
{
    resetFiFo();
    m_register[0] = c;
    m_timerCode = c;
    m_detecting = true;
    ++m_generation;
    requestTimer(true);
}

void CHardwareBase::resetFiFo()
{
    if (m_detecting) {
        m_detecting = false;
        ++m_generation;
        requestTimer(false);
    }
    m_timerCode = 0;
    m_ticks = 0;
    m_register = {};
}

// Call with the mutex held. A QTimer has to be started and stopped on its own thread, so the call
// is queued and checks the state again when it runs.
void CHardwareBase::requestTimer(bool start)
{
    if (m_externalTicks) return;
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, start, generation] {
            std::lock_guard lock(m_state);
            if (start) {
                if (!m_detecting || generation != m_generation || m_externalTicks) return;
                m_timerGeneration = generation;
                m_timer->start(int(kTickMs));
            } else if (!m_detecting || m_externalTicks) {
                // Skipped while a newer detection runs, or a late stop would silence its timer.
                m_timer->stop();
            }
        },
        Qt::QueuedConnection);
}

// Ticks count from the press, not the release. With the default limits of 10 and 20, a button
// released after tick 4 is a click at tick 10, one released after tick 12 is a click at tick 13,
// and one still held at tick 20 is a long click.
void CHardwareBase::OnTimer()
{
    std::lock_guard lock(m_state);
    if (!m_detecting || m_inTick) return;
    m_inTick = true;
    ++m_ticks;
    if (m_register[1] != 0) {
        if (m_ticks >= m_doubleLimit) {
            PostMICSTAT(WM_MICSTAT_BUTTON, m_timerCode, CLICK);
            resetFiFo();
        }
    } else if (m_longLimit != 0 && m_ticks >= m_longLimit) {
        PostMICSTAT(WM_MICSTAT_BUTTON, m_timerCode, LONG_CLICK);
        resetFiFo();
    }
    // Ends a detection that no other limit closes, such as a button held with long clicks off:
    // 900000 ms is 18000 ticks, so it stops at tick 18001 without an event.
    if (m_ticks > m_giveUpLimit) resetFiFo();
    m_inTick = false;
}
