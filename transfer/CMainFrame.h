#pragma once
// The program's hidden main window: the notification-area icon, the timer of timed runs and the job runner.
#include "transfer/CJobRunner.h"

#include <QObject>
#include <QTimer>

#include <memory>

class CTrayIcon2;
class QSocketNotifier;
namespace platform {
class WindowClassListener;
}

class CMainFrame : public QObject
{
    Q_OBJECT
public:
    static constexpr unsigned WM_VESSIK_RUN = 0x0400 + 100;
    static constexpr unsigned TrayId = 104;

    CMainFrame(int refreshSeconds, bool timedRun, QObject* parent = nullptr);
    ~CMainFrame() override;

    // Registers "HalvornVessikon"; false when another instance of this user runs.
    bool Create();
    // Starts a run (tray, timer, another program); runs on the job runner's worker.
    void RunJob();
    // Ends the program as the tray's exit does: waits for the job, then quits the event loop.
    void Exit();
    int TimerInterval() const { return m_timer.isActive() ? m_timer.interval() : 0; }
    CJobRunner& Runner() { return m_runner; }

private:
    void onMessage(quint32 message, quint64 wParam, qint64 lParam);

    QTimer m_timer;
    std::unique_ptr<platform::WindowClassListener> m_channel;
    std::unique_ptr<CTrayIcon2> m_tray;
    CJobRunner m_runner;
};
