#include "dictfile/frames/UtilsBeep.h"
#include "base/MmcRedirect.h"

#include <QApplication>

#include <atomic>

namespace {
std::atomic<unsigned> g_lastType {0};
std::atomic<bool> g_busy {false};
} // namespace

unsigned Utils::LastBeepType()
{
    return g_lastType.load();
}

int Utils::BeepSignal(unsigned soundType)
{
    if (MmcRedirect::IsActive(1)) return 0;
    g_lastType = soundType;
    bool expected = false;
    if (g_busy.compare_exchange_strong(expected, true)) {
        // The desktop has one beep sound; the type only tells the caller's intent.
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
        g_busy = false;
    }
    return 1;
}
