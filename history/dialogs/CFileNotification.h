#pragma once
// The result of one monitoring pass shown to the user: a row per reported dictation with its box, its
// path within the box and, as the result holds them, its latest status and operation or the state and
// sender of its document release.
#include "history/CDssMonitoring.h"

#include <QDialog>
#include <QString>

class CListCtrl2;

class CFileNotification : public QDialog
{
    Q_OBJECT
public:
    enum {
        // Template 4041 is the document selection dialog's; this dialog has its own.
        IDD = 4042,
        IDC_LIST = 2725,
        IDC_EXTRA = 2753,
        IDC_TEXT = 2754,
        IDS_RELEASED = 10132,
        IDS_TITLE_FINISHED = 10133,
        IDS_TITLE_RELEASES = 10134,
        IDS_TITLE_BOTH = 10135,
        IDS_COL_BOX = 10032,
        IDS_COL_FILE = 10030,
        IDS_COL_STATUS = 10054,
        IDS_COL_RELEASE = 10055,
        IDS_WORKBOX = 10064,
        IDS_INBOX = 10065,
        IDS_OUTBOX = 10066,
        IDS_ARCHIVE = 10067,
    };

    // events is read while the dialog initialises; it is neither changed nor freed.
    CFileNotification(
        const CDssMonitoring::MonitorList* events, CCollaborationClient& client, QWidget* parent = nullptr);
    ~CFileNotification() override;

    bool OnInitDialog();
    int DoModal();

    int FinishedFlag() const { return m_bFinished; }
    int ReleaseFlag() const { return m_bRelease; }
    CListCtrl2* list() const { return m_list; }

    static QString getFolder(USERBOX box);
    // The file's path within its box folder; the whole path when it does not lie under it.
    QString getFileName(const tagMONITORELEMENT& e) const;
    QString getDsstatus(const QString& file) const;
    QString getRelease(const QString& file) const;

private:
    void SetDlgTitle();
    void ListItems();
    void VoidControls();

    CListCtrl2* m_list = nullptr;
    CCollaborationClient& m_client;
    const CDssMonitoring::MonitorList* m_events;
    int m_bFinished = 0;
    int m_bRelease = 0;
    bool m_initialised = false;
};
