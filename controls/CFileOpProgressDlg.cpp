#include "controls/CFileOpProgressDlg.h"

#include "controls/CProgressDlg.h"

void CFileOpProgressDlg::BeginProgress(const QString& title)
{
    CProgressDlg* dialog = CProgressDlg::DoProgressDlg(true, false);
    if (dialog && !title.isEmpty())
        QMetaObject::invokeMethod(
            dialog, [dialog, title] { dialog->setWindowTitle(title); }, Qt::QueuedConnection);
    QMutexLocker lock(&m_mutex);
    m_dialog = dialog;
}

bool CFileOpProgressDlg::StepProgress(int, int, const QString&)
{
    // The bar runs by itself; the dialog offers no abort.
    return true;
}

void CFileOpProgressDlg::EndProgress(long timeout)
{
    QMutexLocker lock(&m_mutex);
    if (m_dialog) m_dialog->EndProgressDlg(timeout);
    m_dialog = nullptr;
}
