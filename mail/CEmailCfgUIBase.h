/*
 * Edits the mail part of the user record in one topic that three kinds of window share. Load
 * copies the record into members, Loaded then sets which controls can be used, Check refuses an
 * interval out of range, and Commit writes the members back and restarts the timer. The handlers
 * that enable controls or change members read the controls with UpdateData(true) first, so that
 * nothing typed is lost. The inbox timer belongs to someone else and may be null, in which case
 * the interval controls are hidden.
 */
#pragma once
// How a user's mail works: the interface (the mail client over MAPI, or SMTP with POP3 and the directory,
// whose servers the server dialog sets), the mail profile's login and password, the default recipient,
// the periodic inbox check and how mails are imported. The topic changes the logged-in user's record in
// memory; the user container writes it. With the inbox timer it restarts the timer with the new interval.
#include "base/DlgControlGroup.h"
#include "base/UtilsStrings.h"
#include "controls/CNumberEdit.h"
#include "controls/topics/CUIBase.h"
#include "dictfile/DictationDialogs.h"
#include "history/CInboxTimer.h"
#include "mail/CDlgPop3AndMore.h"
#include "mail/MailModules.h"
#include "users/UserContainer.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>
#include <QSpinBox>

namespace mail {

// A date as a day number since 30 December 1899, as the user's locale shows it: the date alone at
// midnight, the time alone on day 0.
QString FormatDayNumber(double days);

// True when the program holds a MAPI mail client.
inline bool HasMapiClient()
{
    return platform::ServiceRoot::get<CPostwellContainer>() != nullptr;
}

} // namespace mail

class CEmailCfgTopic : public topics::Topic
{
public:
    enum : int {
        IDD = 3044,
        IDC_RECIPIENT = 1092,
        IDC_PASSWORD = 1200,
        IDC_LOGIN = 1094,
        IDC_CHECK = 1408,
        IDC_INTERVAL = 1402,
        IDC_INTERVAL_LABEL = 1403,
        IDC_INTERVAL_SPIN = 1457,
        IDC_PROMPT = 1409,
        IDC_IMPORT_A = 2499,
        IDC_IMPORT_B = 2631,
        IDC_LAST_IMPORT = 2501,
        IDC_RESET_LAST_IMPORT = 2503,
        IDC_MAPI = 2507,
        IDC_SMTP = 2509,
        IDC_SERVERS = 2510,
        IDC_CHANGE_PASSWORD = 2562,
        IDC_NOTE = 505,
    };
    enum : unsigned { IDS_LAST_IMPORT = 10193, IDS_NOTE = 10358, IDS_PASSWORD_TITLE = 14014 };
    static constexpr int kMinInterval = 1;
    static constexpr int kMaxInterval = 2000;

    QString m_Recipient;
    QString m_Password;
    QString m_Login;
    int m_InboxCheck = 0;
    CNumberEdit m_Interval {0x10003, 4, true};
    int m_AskBeforeImport = 1;
    int m_ImportA = 0;
    int m_ImportB = 1;
    double m_LastImport = 0.0;
    bool m_LastImportValid = false; // false until loaded: the commit then never touches the record's value
    // Position in the radio group that starts at IDC_MAPI: 0 is MAPI, 1 is SMTP.
    int m_Interface = 0;
    CInboxTimer* m_pInboxTimer = nullptr;
    bool m_bLocked = false;
    DlgControlGroup m_IntervalGroup {IDC_CHECK, IDC_INTERVAL, IDC_INTERVAL_LABEL, IDC_INTERVAL_SPIN};

    ~CEmailCfgTopic() override { m_Password.fill(u'\0'); }

    bool Commit() override
    {
        // Without a logged-in user nothing is written, and the commit still reports true.
        if (CGUserData* user = AfxGetUserDataPtr()) {
            user->m_Login = m_Login;
            user->m_Recipient = m_Recipient;
            user->m_Password = m_Password;
            user->m_ImportFromReadEmails[0] = m_ImportA ? 1 : 0;
            // The second option is stored inverted: ticked writes 0, unticked writes 1. Load
            // inverts it the same way, so the two must change together.
            user->m_ImportFromReadEmails[1] = m_ImportB ? 0 : 1;
            // Only the reset button's 0.0 is written: an import may have moved the record's time meanwhile.
            if (m_LastImportValid && m_LastImport == 0.0) user->m_LastEmailImport = 0.0;
            // Must run before the next line overwrites the old interface. A change of interface
            // voids the last server test: -1 is neither the 1 for passed nor the 0 for failed that
            // the server dialog stores. Only the low 16 bits count, so a stored 0x10001 equals
            // SMTP and keeps its test result.
            if ((user->m_EmailInterface & 0xFFFF) != m_Interface) user->m_MailTestState = -1;
            user->m_EmailInterface = m_Interface;
            const int minutes = IntervalValue();
            // There is no separate flag for the check: off is stored as 0 minutes, which also
            // drops the interval that was in the field.
            user->m_EmailInCheckMin = m_InboxCheck ? minutes : 0;
            user->m_EmailInPrompt = m_AskBeforeImport ? 1 : 0;
            // The timer takes seconds: 15 minutes become 900, and a check switched off passes 0.
            if (m_pInboxTimer) m_pInboxTimer->ReInit(unsigned(user->m_EmailInCheckMin) * 60u);
        }
        return true;
    }

    bool Check() override { return m_Interval.CheckRange(true) == 0; }

protected:
    CEmailCfgTopic(CInboxTimer* timer, bool locked)
        : m_pInboxTimer(timer)
        , m_bLocked(locked)
    { }

    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Text(pDX, IDC_RECIPIENT, m_Recipient);
        DDX_Text(pDX, IDC_PASSWORD, m_Password);
        DDX_Text(pDX, IDC_LOGIN, m_Login);
        DDX_Check(pDX, IDC_CHECK, m_InboxCheck);
        DDX_Control(pDX, IDC_INTERVAL, m_Interval);
        DDX_Check(pDX, IDC_PROMPT, m_AskBeforeImport);
        DDX_Check(pDX, IDC_IMPORT_A, m_ImportA);
        DDX_Check(pDX, IDC_IMPORT_B, m_ImportB);
        DDX_Radio(pDX, IDC_MAPI, m_Interface);
        // The label has no member of its own. It is rebuilt whenever members are written to the
        // controls, which is how a reset shows up at once.
        if (!pDX->m_bSaveAndValidate) {
            if (auto* label = qobject_cast<QLabel*>(GetDlgItem(IDC_LAST_IMPORT)))
                label->setText(Utils::LoadStringA(IDS_LAST_IMPORT).arg(mail::FormatDayNumber(m_LastImport)));
        }
    }

    void Load() override
    {
        m_IntervalGroup.Attach(Window(), kMinInterval, kMaxInterval);
        if (const CGUserData* user = AfxGetUserDataPtr()) {
            m_Login = user->m_Login;
            m_Recipient = user->m_Recipient;
            m_Password = user->m_Password;
            m_ImportA = user->m_ImportFromReadEmails[0] ? 1 : 0;
            m_ImportB = user->m_ImportFromReadEmails[1] ? 0 : 1;
            m_LastImport = user->m_LastEmailImport;
            m_LastImportValid = true;
            const int iface = user->m_EmailInterface & 0xFFFF;
            // Everything but 1 in the low 16 bits shows as MAPI: 0x10001 gives 1, while 2 gives 0.
            m_Interface = iface == 1 ? 1 : 0;
        }
        int minutes = 0;
        if (const CUserContainer* container = AfxGetUserContainerAppPtr()) {
            if (const CGUserData* current = container->GetUserDataPtr(QString())) {
                minutes = current->m_EmailInCheckMin;
                m_AskBeforeImport = current->m_EmailInPrompt ? 1 : 0;
            }
        }
        // An interval outside 1 to 2000 counts as switched off: a stored 5000 becomes 0, the box
        // is cleared, and the field shows 1, because 0 would lie outside its own range.
        if (minutes < kMinInterval || minutes > kMaxInterval) minutes = 0;
        m_InboxCheck = minutes != 0 ? 1 : 0;
        m_Interval.SetFormat(0x10003);
        m_Interval.SetRange(CNumberValue(quint32(kMinInterval)), CNumberValue(quint32(kMaxInterval)));
        m_Interval.SetLimitText(4);
        m_Interval.SetValue(CNumberValue(quint32(minutes == 0 ? 1 : minutes)));
        // Has to follow SetValue, since the spin box takes its start value from the interval
        // field.
        LinkSpin();
        if (auto* note = qobject_cast<QLabel*>(GetDlgItem(IDC_NOTE))) note->setText(Utils::LoadStringA(IDS_NOTE));
        if (m_bLocked) {
            if (auto* login = qobject_cast<QLineEdit*>(GetDlgItem(IDC_LOGIN))) login->setReadOnly(true);
            for (int id : {IDC_CHANGE_PASSWORD, IDC_MAPI, IDC_SMTP}) Enable(id, false);
        }
        // Without a mail client the MAPI choice cannot be made; a stored 0 stays until SMTP is chosen.
        if (!mail::HasMapiClient()) Enable(IDC_MAPI, false);
    }
    void Loaded() override
    {
        // Reads the controls back into the members, so it relies on the loaded values already
        // being on screen.
        UpdateData(true);
        Enable(IDC_IMPORT_B, !m_ImportA);
        Enable(IDC_SERVERS, m_Interface == 1);
        if (!m_pInboxTimer)
            m_IntervalGroup.Show(false);
        else
            m_IntervalGroup.UpdateFromCheck();
        // Has the last word on IDC_IMPORT_B: it adds the inbox check and the lock to the simpler
        // rule applied above.
        EnableImportOptions();
    }

    void ConnectHandlers() override
    {
        OnCommand(IDC_CHECK, &CEmailCfgTopic::OnCheck);
        OnCommand(IDC_MAPI, &CEmailCfgTopic::OnInterface);
        OnCommand(IDC_SMTP, &CEmailCfgTopic::OnInterface);
        OnCommand(IDC_SERVERS, &CEmailCfgTopic::OnServers);
        OnCommand(IDC_RESET_LAST_IMPORT, &CEmailCfgTopic::OnResetLastImport);
        OnCommand(IDC_CHANGE_PASSWORD, &CEmailCfgTopic::OnChangePassword);
        OnCommand(IDC_IMPORT_A, &CEmailCfgTopic::OnImportA);
    }

private:
    int IntervalValue() const { return int(m_Interval.GetValue(true).AsUInt()); }
    bool IsChecked(int id) const
    {
        const auto* b = qobject_cast<const QAbstractButton*>(GetDlgItem(id));
        return b && b->isChecked();
    }
    void LinkSpin()
    {
        auto* spin = qobject_cast<QSpinBox*>(GetDlgItem(IDC_INTERVAL_SPIN));
        if (!spin) return;
        {
            // setRange and setValue can both emit valueChanged. Once the link exists, that would
            // write into the interval field while the spin box is only being set up.
            const QSignalBlocker block(spin);
            spin->setRange(kMinInterval, kMaxInterval);
            spin->setValue(IntervalValue());
        }
        // Load may run again on the same topic; a second connection would call the lambda twice
        // for each step.
        if (!m_bSpinLinked) {
            // The link goes from the spin box to the field only. With m_Interval as context
            // object, Qt drops the connection when the field is destroyed, so the lambda does not
            // outlive it.
            QObject::connect(spin, &QSpinBox::valueChanged, &m_Interval,
                [this](int v) { m_Interval.SetValue(CNumberValue(quint32(v))); });
            m_bSpinLinked = true;
        }
    }
    void EnableImportOptions()
    {
        const QWidget* check = GetDlgItem(IDC_CHECK);
        const bool on = IsChecked(IDC_CHECK) && check && check->isEnabled();
        Enable(IDC_PROMPT, on && !m_bLocked);
        Enable(IDC_IMPORT_A, on);
        Enable(IDC_RESET_LAST_IMPORT, on && !m_bLocked);
        // Needs all of these at once: the inbox check ticked and enabled, no lock, and the first
        // import option unticked.
        Enable(IDC_IMPORT_B, on && !m_bLocked && !IsChecked(IDC_IMPORT_A));
    }
    void OnCheck()
    {
        UpdateData(true);
        m_IntervalGroup.UpdateFromCheck();
        EnableImportOptions();
    }
    void OnInterface()
    {
        UpdateData(true);
        Enable(IDC_SERVERS, m_Interface == 1);
    }
    void OnServers()
    {
        const auto* login = qobject_cast<const QLineEdit*>(GetDlgItem(IDC_LOGIN));
        CDlgPop3AndMore dialog(nullptr, login ? login->text() : QString());
        // The dialog writes to the user record on its own OK, so its changes do not wait for this
        // topic's Commit.
        dialog.DoModal();
    }
    void OnResetLastImport()
    {
        UpdateData(true);
        // Changes the member only; the record keeps its time until Commit.
        m_LastImport = 0.0;
        // Set here too, so that the reset is written even if Load found no user.
        m_LastImportValid = true;
        UpdateData(false);
    }
    void OnChangePassword()
    {
        UpdateData(true);
        QString entered; // empty: a text passed in could only be confirmed, never changed
        if (CDssPassword::GetPassword(1, 16, entered, Utils::LoadStringA(IDS_PASSWORD_TITLE), true, true)
            == platform::IDOK) {
            m_Password = entered;
            UpdateData(false);
        }
        entered.fill(u'\0');
    }
    void OnImportA()
    {
        UpdateData(true);
        Enable(IDC_IMPORT_B, !m_ImportA);
    }

    bool m_bSpinLinked = false;
};

// Joins a window class with the topic. The classes below differ only in that window and in what
// they pass on: parent, timer and lock.
template<class T> using CEmailCfgUIBase = topics::Form<T, CEmailCfgTopic>;

class CEmailCfgPropPage : public CEmailCfgUIBase<CUIPropertyPage>
{
    Q_OBJECT
public:
    CEmailCfgPropPage(CInboxTimer* timer, bool locked)
        : Form(nullptr, timer, locked)
    { }
};

class CEmailCfgDialog : public CEmailCfgUIBase<CUIDialog>
{
    Q_OBJECT
public:
    CEmailCfgDialog(CInboxTimer* timer, bool locked, QWidget* parent = nullptr)
        : Form(parent, timer, locked)
    { }
};

// Made from its class: no inbox timer, not locked.
class CEmailCfgView : public CEmailCfgUIBase<CUIFormViewDialogT>
{
    Q_OBJECT
public:
    // Q_INVOKABLE lets Qt's meta-object system create the view by calling this constructor without
    // arguments. As the timer is null, Loaded hides the interval controls and Commit restarts
    // nothing.
    Q_INVOKABLE CEmailCfgView()
        : Form(nullptr, nullptr, false)
    { }
};
