#pragma once
// The history of one dictation: every record of its history file as a row, the fields of the selected
// record below the list. The dialog opens in its short form, without the lower part from control 1435
// down; button 1427 switches to the full form and back.
#include "history/CCollaborationClient.h"

#include <QDialog>
#include <QString>

#include <array>
#include <cstdint>

class CListCtrl2;

class CSyslogDlg : public QDialog
{
    Q_OBJECT
public:
    enum {
        IDD = 3089,
        IDC_LIST = 986,
        IDC_RECORD = 1429,
        IDC_IDENT = 1208,
        IDC_PRE_PATH = 1432,
        IDC_POST_PATH = 1430,
        IDC_TIME = 1433,
        IDC_PRE_STATUS = 1434,
        IDC_POST_STATUS = 1428,
        IDC_OPERATION = 1431,
        IDC_MINMAX = 1427,
        IDC_SHORT_END = 1435,
        IDC_HIDDEN = 1449,
    };
    // The detail texts, in the order of their controls above.
    enum Detail { D_RECORD, D_IDENT, D_PRE_PATH, D_POST_PATH, D_TIME, D_PRE_STATUS, D_POST_STATUS, D_OPERATION };

    CSyslogDlg(CCollaborationClient& client, const QString& file, bool minMaxAllowed, QWidget* parent = nullptr);
    ~CSyslogDlg() override;

    bool OnInitDialog();
    int DoModal();

    // Adds the rows of the file's history (an empty file: the one given before).
    void Init(const QString& file);
    // Shows record index (negative: the last) in the detail texts; the index shown, -1 when none.
    int SetRecord(long index);
    void Minimize(bool shortForm);
    bool CanWork() const { return !m_file.isEmpty() && !m_logFile.isEmpty(); }

    bool IsShortForm() const { return m_bShort; }
    int FullHeight() const { return m_nFullHeight; }
    const QString& DetailText(Detail d) const { return m_details[std::size_t(d)]; }
    CListCtrl2* list() const { return m_list; }

    // A path in the form shown: what follows its last "$", led by "...".
    static QString DisplayPath(const QString& path);

private:
    void OnMinMaximize();
    void OnItemChanged();
    void UpdateData();
    // Records the file holds: the count, less records missing at its end.
    uint32_t HeldRecords() const;
    // Record k when the file holds its section.
    bool ReadRecord(uint32_t k, CCollaborationClient::CDescrRecord& record) const;
    void FillDetails(const CCollaborationClient::CDescrRecord& record);

    CListCtrl2* m_list = nullptr;
    std::array<QString, 8> m_details;
    QString m_uuid;
    QString m_file;
    QString m_logFile;
    QString m_titleFormat;
    int m_nFullHeight = 0;
    bool m_bShort = false;
    bool m_bMinMax;
    bool m_initialised = false;
    CCollaborationClient& m_client;
};
