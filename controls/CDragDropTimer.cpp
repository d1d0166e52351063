/*
 * Runs one repeating timer on a remembered window and keeps an expand countdown beside it, where
 * -1 means no countdown is running.
 */
#include "controls/CDragDropTimer.h"

#include <QWidget>

CDragDropTimer::CDragDropTimer() = default;

CDragDropTimer::~CDragDropTimer()
{
    Stop();
}

int CDragDropTimer::Start(QWidget* wnd, int periodMs)
{
    // A null wnd restarts the timer on the window kept from before; if there is none, nothing
    // starts.
    if (wnd) {
        Stop();
        m_pWnd = wnd;
    }
    if (!m_pWnd) return 0;
    m_timer.start(periodMs);
    m_nTimerId = kTimerId;
    return m_nTimerId;
}

void CDragDropTimer::Stop()
{
    if (!m_pWnd || m_nTimerId == 0) return;
    m_timer.stop();
    m_nTimerId = 0;
}

void CDragDropTimer::SetExpandDelay(int ticks)
{
    if (ticks >= 0) m_nExpandCountdown = ticks;
}

void CDragDropTimer::ResetExpand()
{
    m_nExpandCountdown = -1;
    m_bExpanded = false;
}

void CDragDropTimer::SetExpanded()
{
    m_nExpandCountdown = -1;
    m_bExpanded = true;
}
