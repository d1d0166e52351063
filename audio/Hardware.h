#pragma once
// The one-byte codes of serial dictation hardware and the events its button-code object posts to the
// caller object.
#include <QEvent>
#include <QString>

#include <cstdint>

namespace Hardware {

enum tagMICSTAT : unsigned char {
    // Commands of the PC.
    MICSTAT_PC_INIT = 0x10,
    MICSTAT_PC_ASK_ID = 0x11,
    MICSTAT_PC_ASK_VERSION = 0x12,
    MICSTAT_PC_ASK_SERIAL = 0x13,
    // String frame of the device.
    MICSTAT_STRING_BEGIN = 0x14,
    MICSTAT_STRING_END = 0x15,
    MICSTAT_PC_ASK_MICSTAT = 0x16,
    MICSTAT_PC_REC_BEGIN = 0x17,
    MICSTAT_PC_REC_END = 0x18,
    MICSTAT_PC_UNMUTE = 0x19,
    MICSTAT_PC_MUTE = 0x1A,
    MICSTAT_PC_ASK_MUTE = 0x1B,
    // Play states.
    MICSTAT_STOP = 0x80,
    MICSTAT_REWIND = 0x81,
    MICSTAT_FORWARD = 0x82,
    MICSTAT_PLAY = 0x83,
    // Buttons and answers.
    MICSTAT_REC = 0x86,
    MICSTAT_MUTE = 0x8A,
    MICSTAT_UNMUTE = 0x8B,
    MICSTAT_INDEX = 0x8C,
    MICSTAT_REC_PLAY = 0x8D,
    MICSTAT_REC_STOP = 0x8E,
    MICSTAT_REC_INSERT = 0x8F,
    MICSTAT_F1 = 0x90,
    MICSTAT_F2 = 0x91,
    MICSTAT_F3 = 0x92,
    MICSTAT_V2 = 0x93,
    MICSTAT_V1 = 0x94,
};

// Click kinds, carried in bits 16 to 23 of a button event's lParam.
enum ClickKind : unsigned {
    CLICK = 0,
    LONG_CLICK = 1,
    DOUBLE_CLICK = 2,
    BUTTON_DOWN = 3,
    BUTTON_UP = 4,
};

} // namespace Hardware

// The five messages, numbered as the clients know them.
constexpr unsigned WM_MICSTAT_RECEIVED = 0x401; // wParam the code, lParam the previous received code
constexpr unsigned WM_MICSTAT_BUTTON = 0x402; // wParam the code, lParam kind << 16 | previous button code
constexpr unsigned WM_MICSTAT_STRING = 0x403; // text of a finished string frame
constexpr unsigned WM_MICSTAT_DEVICE_ID = 0x404; // the device's new id text
constexpr unsigned WM_MICSTAT_RAW = 0x405; // wParam the byte as received

// One message, posted to the caller object. Each message has an event type of its own (QEvent::User plus
// the message number), so the pending events of one kind can be removed. The two text messages carry
// their own copy of the text.
class MicStatEvent : public QEvent
{
public:
    MicStatEvent(unsigned message, quintptr wParam, qintptr lParam, const QString& text = QString())
        : QEvent(typeOf(message))
        , m_message(message)
        , m_wParam(wParam)
        , m_lParam(lParam)
        , m_text(text)
    { }

    static QEvent::Type typeOf(unsigned message) { return QEvent::Type(QEvent::User + int(message)); }
    // Whether an event is one of the five messages.
    static bool isMicStat(const QEvent* e)
    {
        const int t = int(e->type()) - int(QEvent::User);
        return t >= int(WM_MICSTAT_RECEIVED) && t <= int(WM_MICSTAT_RAW);
    }

    unsigned message() const { return m_message; }
    quintptr wParam() const { return m_wParam; }
    qintptr lParam() const { return m_lParam; }
    const QString& text() const { return m_text; }
    unsigned kind() const { return unsigned(m_lParam >> 16) & 0xFF; }

private:
    unsigned m_message;
    quintptr m_wParam;
    qintptr m_lParam;
    QString m_text;
};
