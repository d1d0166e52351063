// Bytes from dictation hardware, or line noise, through the button-code handling and the serial driver's
// frames: hold toggles and ticks are mixed into the stream. Whatever comes, no button event names a code
// that is no button or play state, a held-back stream posts only raw events, frames stay within 255
// bytes, and every deferred code is replayed once the hold ends. The same bytes also go through the
// reading of the shared id block.
// Smoke inputs: 300
#include "audio/CHardware.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void check(bool ok)
{
    if (!ok) __builtin_trap();
}

class FuzzHardware : public CHardware
{
public:
    using CHardware::DisabledCharsAvail;
    using CHardware::ReplayDeferred;
    bool hold = false;

protected:
    bool IsMicStatDisabled() const override { return hold || CHardware::IsMicStatDisabled(); }
};

class Checker : public QObject
{
public:
    bool held = false;
    bool event(QEvent* e) override
    {
        if (!MicStatEvent::isMicStat(e)) return QObject::event(e);
        const auto* m = static_cast<const MicStatEvent*>(e);
        if (held) check(m->message() == WM_MICSTAT_RAW);
        if (m->message() == WM_MICSTAT_BUTTON) {
            const auto code = static_cast<unsigned char>(m->wParam());
            check(CHardwareBase::IsPlayOrButMicStat(code));
            check(m->kind() <= Hardware::BUTTON_UP);
            if (m->kind() != Hardware::CLICK) check(CHardwareBase::IsButMicStat(code));
        }
        if (m->message() == WM_MICSTAT_STRING || m->message() == WM_MICSTAT_DEVICE_ID)
            check(m->text().size() <= CHardware::kMaxFrame);
        if (m->message() == WM_MICSTAT_DEVICE_ID)
            check(m->text().compare(u"rec", Qt::CaseInsensitive) == 0
                || m->text().compare(u"typ", Qt::CaseInsensitive) == 0);
        return true;
    }
};

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "micstat_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

} // namespace

namespace {

void feed(const uint8_t* data, size_t size)
{
    Checker caller;
    FuzzHardware hw;
    hw.SetCallerWnd(&caller);
    hw.UseExternalTicks(true);
    // The first byte picks the settings: special mode, no double clicks, no long clicks.
    hw.SetTX310SpecialMode(data[0] & 1);
    if (data[0] & 2) hw.SetDoubleClickMS(0);
    if (data[0] & 4) hw.SetLongClickMS(0);
    for (size_t i = 1; i < size; ++i) {
        // 0x01 escapes: 0x01 0x40 toggles the hold, 0x01 n (n < 0x40) is n ticks.
        if (data[i] == 0x01 && i + 1 < size && data[i + 1] <= 0x40) {
            const uint8_t op = data[++i];
            if (op == 0x40) {
                hw.hold = !hw.hold;
                if (!hw.hold) {
                    hw.ReplayDeferred();
                    check(hw.DisabledCharsAvail() == 0);
                }
            } else {
                for (int t = 0; t < op * 8; ++t) hw.OnTimer();
            }
        } else {
            hw.ReceiveCharCB(data[i]);
        }
        caller.held = hw.hold;
        QCoreApplication::sendPostedEvents(&caller, 0);
        check(hw.GetLastReceivedString().size() <= CHardware::kMaxFrame);
    }
    hw.hold = false;
    hw.ReplayDeferred();
    caller.held = false;
    QCoreApplication::sendPostedEvents(&caller, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureApplication();

    // The id block: at most 255 bytes, up to the first zero.
    const QString id = CHardware::IdFromBlock(data, size);
    check(id.size() <= int(CHardware::kSharedSize) && size_t(id.size()) <= size);
    check(!id.contains(QChar(0)));
    check(std::memcmp(id.toLatin1().constData(), data, size_t(id.size())) == 0);

    if (size == 0) return 0;
    feed(data, size);
    // Entries of destroyed receivers leave the thread's queue only when it is run whole.
    QCoreApplication::sendPostedEvents();
    return 0;
}
