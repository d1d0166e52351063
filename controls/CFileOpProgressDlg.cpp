/*
 * Shows a progress dialog for a job that outlasts a delay, whichever thread the job runs on. Each
 * begun job gets a number under the mutex, and the delayed check compares it, so a timer left from
 * an earlier job shows nothing. Ending the job also ends the stored dialog.
 */
#include "controls/CFileOpProgressDlg.h"

#include "controls/CProgressDlg.h"

#include <QTimer>

CFileOpProgressDlg::CFileOpProgressDlg(int showAfterMs)
    : m_showAfterMs(qMax(0, showAfterMs))
{ }

void CFileOpProgressDlg::BeginProgress(const QString& title)
{
    quint64 run = 0;
    {
        QMutexLocker lock(&m_mutex);
        run = ++m_run;
        m_running = true;
        m_title = title;
    }
    // The queued call starts the timer on m_gui's thread, as the caller's thread may have no event
    // loop.
    QMetaObject::invokeMethod(
        &m_gui, [this, run] { QTimer::singleShot(m_showAfterMs, &m_gui, [this, run] { showIfStillRunning(run); }); },
        Qt::QueuedConnection);
}

void CFileOpProgressDlg::showIfStillRunning(quint64 run)
{
    QString title;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_running || run != m_run) return;
        title = m_title;
    }
    CProgressDlg* dialog = CProgressDlg::DoProgressDlg(true, false);
    if (!dialog) return;
    if (!title.isEmpty()) dialog->setWindowTitle(title);
    // The mutex was free while the dialog was made, so the job may have ended meanwhile; a late
    // dialog is ended at once.
    QMutexLocker lock(&m_mutex);
    if (m_running && run == m_run)
        m_dialog = dialog;
    else
        dialog->EndProgressDlg(0);
}

bool CFileOpProgressDlg::StepProgress(int, int, const QString&)
{
    // The bar runs by itself; the dialog offers no abort.
    return true;
}

void CFileOpProgressDlg::EndProgress(long timeout)
{
    QMutexLocker lock(&m_mutex);
    m_running = false;
    if (m_dialog) m_dialog->EndProgressDlg(timeout);
    m_dialog = nullptr;
}
