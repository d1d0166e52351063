#pragma once
// The release history of one dictation's text document: a row per step of its document log with time,
// sender, receiver, release state and notes, newest first. It only reads. Each view owns the records
// behind its rows.
#include "documents/CDocLogRecord.h"

#include <QDialog>
#include <QString>

#include <vector>

class CCollaborationClient;
class CListCtrl2;

class CDocLogView : public QDialog
{
    Q_OBJECT
public:
    enum {
        IDD = 4037,
        IDC_LIST = 2725,
        IDC_HIDDEN = 1449,
        IDS_COL_TIME = 10208,
        IDS_COL_SENDER = 10056,
        IDS_COL_RECEIVER = 10053,
        IDS_COL_STATE = 10128,
        IDS_COL_NOTES = 10075,
        IDS_REFUSED = 10132,
    };

    // dictation is the caller's and stays alive while the dialog exists.
    CDocLogView(const QString& dictation, CCollaborationClient& client, QWidget* parent = nullptr);
    ~CDocLogView() override;

    // Asked through the GUI bridge (source "CDocLogView"); what the template's buttons return.
    int DoModal();
    bool OnInitDialog();

    CListCtrl2* list() const { return m_list; }
    // The records behind the rows (a row's item data is its record's index).
    const std::vector<CDocLogRecord>& records() const { return m_records; }
    // Newest first by the time as the list shows it for sort 0; every pair equal for any other sort.
    static int CompareItems(const CDocLogRecord& a, const CDocLogRecord& b, long sort);
    // The time as column 0 shows it.
    static QString FormatTime(const QDateTime& time);
    // The state column's text for an op code.
    static QString StateText(unsigned op);
    void OnColClick(int column);

private:
    void setDlgTitle();
    void ListItems();

    CListCtrl2* m_list = nullptr;
    const QString* m_pDictation;
    CCollaborationClient* m_client;
    std::vector<CDocLogRecord> m_records;
    QString m_titleFormat;
    bool m_initialised = false;
};
