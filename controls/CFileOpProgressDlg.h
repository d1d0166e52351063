#pragma once
// The progress of file-operation jobs shown in the progress dialog; the application object installs one
// with FileOpServices::SetProgress. A job may run on any thread. Like a desktop's own progress, the dialog
// shows only once a job has lasted a moment: a short job shows nothing.
#include "base/FileOpServices.h"

#include <QMutex>
#include <QObject>
#include <QPointer>

class CProgressDlg;

class CFileOpProgressDlg : public IFileOpProgress
{
public:
    static constexpr int kShowAfterMs = 1000;

    // Made on the GUI thread.
    explicit CFileOpProgressDlg(int showAfterMs = kShowAfterMs);

    void BeginProgress(const QString& title) override;
    bool StepProgress(int index, int count, const QString& file) override;
    void EndProgress(long timeout) override;

private:
    void showIfStillRunning(quint64 run);

    const int m_showAfterMs;
    QObject m_gui; // the GUI thread's side; its timers end with this object
    QMutex m_mutex;
    QPointer<CProgressDlg> m_dialog;
    QString m_title;
    quint64 m_run = 0; // the number of the job begun last
    bool m_running = false;
};
