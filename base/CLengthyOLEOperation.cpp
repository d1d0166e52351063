/*
 * Holds a process-wide nesting count, a pending delay and a dialog flag under one mutex. Entering
 * sets the long delay and turns the dialogs off; the exit from the outermost level restores the
 * defaults.
 */
#include "base/CLengthyOLEOperation.h"

#include <mutex>

namespace {
std::mutex g_mutex;
int g_nesting = 0;
int g_delay = CLengthyOLEOperation::kDefaultDelayMs;
bool g_dialogs = true;
} // namespace

void CLengthyOLEOperation::EnterLenghtyOLEOperation()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_dialogs = false;
    g_delay = kLengthyDelayMs;
    ++g_nesting;
}

void CLengthyOLEOperation::ExitLenghtyOLEOperation()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // From 2 an exit leaves 1 and keeps the long settings. From 1 or 0 it ends at 0, so an
    // unmatched exit cannot make the count negative.
    if (g_nesting >= 2) {
        --g_nesting;
        return;
    }
    g_nesting = 0;
    g_dialogs = true;
    g_delay = kDefaultDelayMs;
}

int CLengthyOLEOperation::nesting()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_nesting;
}

int CLengthyOLEOperation::messagePendingDelay()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_delay;
}

bool CLengthyOLEOperation::busyDialogsOn()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_dialogs;
}
