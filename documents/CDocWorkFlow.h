#pragma once
// The release dialog: the user passes a dictation's text document to the next user with a release state
// and notes (OK), does the same and copies the dictation into the receiver's inbox (OK and send), or
// refuses it. Each commit appends one step to the dictation's document log; which receivers and states are
// offered, and which commits are possible, is read from that log. While it is open the dialog can run
// the text program on the document.
#include "controls/topics/CUIDialog.h"
#include "documents/CDocLogRecord.h"

#include <QString>

#include <memory>

class CCollaborationClient;
class CGUserData;
class CTextFileUtil;
class QComboBox;

class CDocWorkFlow : public CUIDialog
{
    Q_OBJECT
public:
    static constexpr unsigned IDD = 4036;
    enum {
        IDC_RECEIVER = 2721,
        IDC_STATE = 2722,
        IDC_NOTES = 2744,
        IDC_TOPMOST = 2751,
        IDC_OK_AND_SEND = 2747,
        IDC_REFUSE = 2766,
    };
    static constexpr unsigned IDS_NO_INBOX = 11140;
    static constexpr unsigned IDS_STEP_NOT_WRITTEN = 10590;
    static constexpr unsigned kFinalState = 10;

    CDocWorkFlow(CCollaborationClient& client, QString soundFile, bool startTextApp);
    // Stores the top-most choice in the user's record (in memory) and stops a text program still watched.
    ~CDocWorkFlow() override;

    bool OnInitDialog() override;
    // A release step; the dialog closes with IDOK once it is logged.
    void OnOK() override;

    QString m_strState;
    QString m_strSoundFile;
    CDocLogRecord m_DocLogRecord;
    QString m_strReceiver;
    QString m_strNotes;
    bool m_bStartTextApp = false;
    int m_bTopMost = 0;
    QString m_strAuthorName;
    QString m_strTypistName;
    QString m_strFinalState;

    CTextFileUtil* TextFileUtil() const { return m_pTextFileUtil.get(); }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void ConnectHandlers() override;
    void customEvent(QEvent* event) override;

public:
    void OnOkAndSend();
    void OnOkRefuse();
    long OnEndTextApp(unsigned wParam, long lParam);

private:
    void FillComboBox();
    void FillReleaseStatusCombo();
    // Logs one step (a refusal when refuse is set); false when nothing was logged, the dialog then stays.
    bool OnDoDocLogs(bool refuse);
    void OnReceiverSelect();
    void OnStatusSelect();
    void OnTopMost();

    QString DocLog() const;
    CGUserData* LoggedIn() const;
    QComboBox* Combo(int id) const;
    // Selects the entry that is this name, ignoring case; only when none is, the first entry that begins
    // with it. False when neither is there.
    static bool SelectName(QComboBox* combo, const QString& name);
    void Enable(int id, bool on);

    CCollaborationClient* m_pClient;
    std::unique_ptr<CTextFileUtil> m_pTextFileUtil;
    // Only a dialog that read the choice from a logged-in user stores it back.
    bool m_bLoaded = false;
};
