#pragma once
// The timer of a drag over a tree: it ticks every period on the tree while the drag runs, and counts down
// the ticks the cursor rests on an item's button before the item is expanded or collapsed.
#include "controls/IScrivoDropTarget.h"

#include <QTimer>

class QWidget;

class CDragDropTimer
{
public:
    static constexpr int kTimerId = 1;

    CDragDropTimer();
    virtual ~CDragDropTimer();
    CDragDropTimer(const CDragDropTimer&) = delete;
    CDragDropTimer& operator=(const CDragDropTimer&) = delete;

    // Starts ticking on wnd (a new window stops the timer on the previous one); the timer's id, 0 without a
    // window.
    int Start(QWidget* wnd, int periodMs);
    void Stop();
    void SetExpandDelay(int ticks);
    void ResetExpand();
    void SetExpanded();

    // Each tick emits the timer's timeout; the tree connects its tick handler to it.
    QTimer& Timer() { return m_timer; }

    HTREEITEM m_hExpandItem = nullptr;
    QWidget* m_pWnd = nullptr;
    int m_nTimerId = 0;
    int m_nExpandCountdown = -1;
    bool m_bExpanded = false;

private:
    QTimer m_timer;
};
