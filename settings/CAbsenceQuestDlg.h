#pragma once
// The question shown to a sender when a recipient reached over the network is absent: send anyway (OK),
// send to the substitute (button 1512, the recipient becomes the substitute's ident) or leave the
// recipient out (Cancel). It is built and run whole on the GUI thread, also when a worker asks.
#include "controls/CDataExchange.h"
#include "users/AbsenceQuestion.h"

#include <QDate>
#include <QDialog>

class CAbsenceQuestDlg : public QDialog, public CDataExchangeWnd
{
    Q_OBJECT
public:
    enum : int {
        IDD = 3087,
        IDC_NOTE = 505,
        IDC_SUBSTITUTE = 1136,
        IDC_RETURN = 1085,
        IDC_NAMED = 1426,
        IDC_MESSAGE = 1423,
        IDC_SEND_ALTERNATE = 1512,
        IDS_LAN = 10123,
        IDS_NOT_LAN = 10124,
        IDS_EMPTY_ENTRY = 10179,
    };

    // What the dialog shows of a recipient, read from the user list.
    struct Facts
    {
        bool found = false;
        QString shownName;
        QString note;
        QString substituteIdent;
        QString substituteName;
        QDate returnDate; // null: no day set
    };
    // Throws CUserException without a user container.
    static Facts ReadFacts(const QString& recipient);

    CAbsenceQuestDlg(const QString& recipient, bool lan, QWidget* parent = nullptr);

    // Builds the template and fills it (once); false when the template is missing. GUI thread.
    bool Create();
    // Asks about one absent recipient through the GUI bridge: a sink answers, or the dialog runs on the GUI
    // thread. IDOK, IDC_SEND_ALTERNATE (recipient then holds the substitute's ident) or IDCANCEL.
    static int Ask(QString& recipient, bool lan);

    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnSendAlternate();
    virtual void OnCancel();
    // Fills the control's text, a template with one text conversion, with text.
    void InsertStringIntoDlgItem(int id, const QString& text);

    QString m_Note;
    QString m_SubstituteName;
    QDate m_ReturnDate;
    QString m_Recipient;
    QString m_SubstituteIdent;
    bool m_bLan;

    void accept() override;
    void reject() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    void Fill();
    bool m_bCreated = false;
};

namespace settings {

// The absence question of the send-target check, answered by CAbsenceQuestDlg.
class DialogAbsenceQuestion : public users::IAbsenceQuestion
{
public:
    users::AbsenceAnswer Ask(QString& ident, bool lan) override;
};

} // namespace settings
