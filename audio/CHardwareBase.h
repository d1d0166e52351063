#pragma once
// Turns the bytes that dictation hardware reports into events for one caller object: every byte, every
// accepted code, button down and up, and the clicks of a button (click, long click, double click),
// measured with a 50 ms tick.
//
// Bytes arrive on any thread (ReceiveCharCB). The click state is guarded by one mutex and every event is
// posted under it, so the caller sees the events in the order they were detected. The tick is a timer on
// the object's own thread, started and stopped by queued calls; a tick of a detection that has ended
// is ignored.
#include "audio/Hardware.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <deque>
#include <mutex>

class QTimer;

class CHardwareBase : public QObject
{
    Q_OBJECT

public:
    explicit CHardwareBase(QObject* caller = nullptr);
    ~CHardwareBase() override;
    CHardwareBase(const CHardwareBase&) = delete;
    CHardwareBase& operator=(const CHardwareBase&) = delete;

    // A non-null caller replaces the one given before. Always 0.
    int Init(QObject* caller);
    virtual void Exit();
    virtual void Reset();

    // Feeds one received byte; any byte source may call it, from any thread.
    void ReceiveCharCB(unsigned char c);
    // Removes the pending received and button events of the caller (call on the caller's thread).
    void RemovePendingMsg();
    void SetCallerWnd(QObject* caller);
    QObject* CallerWnd() const;

    void SetLongClickMS(unsigned long ms);
    unsigned long GetLongClickMS() const;
    // In the special mode of the TX310, 0 keeps 500 ms.
    void SetDoubleClickMS(unsigned long ms);
    unsigned long GetDoubleClickMS() const;
    void SetTX310SpecialMode(bool on);
    void SetChangeRewindForwardForFootPedal(bool on);
    bool GetChangeRewindForwardForFootPedal() const;

    unsigned char GetLastReceivedChar() const;
    unsigned char GetLastReceivedPlayMicStat() const;

    // One tick of the click timer. With external ticks the object starts no timer of its own and the
    // owner of the clock calls OnTimer every tick (a test, a replayed recording).
    void OnTimer();
    void UseExternalTicks(bool external);

    static bool IsPlayMicStat(unsigned char c);
    static bool IsButMicStat(unsigned char c);
    static bool IsPlayOrButMicStat(unsigned char c);
    static bool IsExtendedMicStat(unsigned char c);
    static bool IsPcCommand(unsigned char c);
    static QString MicStatName(unsigned char c, unsigned long lParam);

    static constexpr unsigned long kTickMs = 50;
    static constexpr unsigned long kGiveUpMs = 900000;

protected:
    // 1 when posted. The text goes with the two text messages as the event's own copy.
    int PostMICSTAT(unsigned message, quintptr wParam, qintptr lParam, const QString& text = QString());
    int DisabledCharsAvail() const;
    unsigned char DisabledCharPop();
    // Hands the deferred codes, oldest first, to the byte handling once codes are no longer held back.
    void ReplayDeferred();

    // Called for every byte that passed the filter, under the state mutex.
    virtual void OnReceiveChar(unsigned char c) { }
    // While true, play and button codes are deferred and only the raw event is posted.
    virtual bool IsMicStatDisabled() const { return false; }

    // The mutex of the click state and of every post; derived classes keep their received data under it.
    std::recursive_mutex& StateMutex() const { return m_state; }

private:
    void receiveLocked(unsigned char c, bool disabled);
    void replayLocked();
    void postLocked(unsigned message, quintptr wParam, qintptr lParam, const QString& text);
    void resetFiFo();
    void startDetection(unsigned char c);
    void requestTimer(bool start);

    mutable std::recursive_mutex m_state;
    bool m_tx310 = false;
    bool m_detecting = false; // a click timer runs
    quint64 m_generation = 0; // of the running detection
    quint64 m_timerGeneration = 0; // detection the own timer was started for
    unsigned char m_timerCode = 0;
    unsigned long m_longClickMs = 1000;
    unsigned long m_doubleClickMs = 500;
    unsigned long m_longLimit = 1000 / kTickMs;
    unsigned long m_doubleLimit = 500 / kTickMs;
    unsigned long m_giveUpLimit = kGiveUpMs / kTickMs;
    unsigned long m_ticks = 0;
    std::array<unsigned char, 4> m_register {};
    unsigned char m_lastChar = 0;
    unsigned char m_lastPlay = 0;
    unsigned char m_lastButton = 0;
    QPointer<QObject> m_caller;
    std::deque<unsigned char> m_deferred;
    unsigned char m_prevReceived = 0;
    unsigned char m_prevButton = 0;
    bool m_initialised = false;
    bool m_footPedal = false;
    bool m_inTick = false;
    bool m_externalTicks = false;
    QTimer* m_timer = nullptr;
};
