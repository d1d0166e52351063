#pragma once
// The progress of file-operation jobs shown in the progress dialog; the application object installs one
// with FileOpServices::SetProgress. A job may run on any thread.
#include "base/FileOpServices.h"

#include <QMutex>
#include <QPointer>

class CProgressDlg;

class CFileOpProgressDlg : public IFileOpProgress
{
public:
    void BeginProgress(const QString& title) override;
    bool StepProgress(int index, int count, const QString& file) override;
    void EndProgress(long timeout) override;

private:
    QMutex m_mutex;
    QPointer<CProgressDlg> m_dialog;
};
