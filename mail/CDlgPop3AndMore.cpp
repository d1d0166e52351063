/*
 * Loads, edits, tests and stores the settings of three mail servers. OnInitDialog fills the
 * personal fields and then calls OnServerSettings, which fills the server fields from the user's
 * or the administrator's data and decides which controls can be used; the admin box runs that same
 * path again. Text travels between members and controls through UpdateData, so a handler reads
 * with true before it uses members and writes with false after changing them. The connection check
 * tests all three servers without storing anything, while OK stores first and then tests POP3
 * alone.
 */
#include "mail/CDlgPop3AndMore.h"

#include "base/CGErrBox.h"
#include "base/CUserException.h"
#include "base/UtilsStrings.h"
#include "controls/CProgressDlg.h"
#include "controls/topics/TopicGuard.h"
#include "dictfile/DictationDialogs.h"
#include "mail/MailModules.h"
#include "mail/MailResults.h"
#include "users/UserContainer.h"

#include <QAbstractButton>
#include <QLineEdit>

#include <thread>

namespace {

constexpr quint32 kPortFormat = 0x10003; // unsigned decimal, backspace allowed

// Outcome of one server test. It starts as a failure, so a test that never gets as far as a
// controller cannot be taken for a success.
struct TestResult
{
    int code = mail::Pop3Failed;
    QString detail;
};

// Shows no message itself, because it runs inside RunWhileBusy; the callers report once that has
// returned. Without mail modules or a controller the result is a plain failure with an empty
// detail.
TestResult TestPop3(const QString& server, int port, const QString& user, const QString& password)
{
    IMailModules* modules = IMailModules::Get();
    std::unique_ptr<CPOP3Controller> pop3
        = modules ? modules->CreatePop3Controller(server, port, user, password) : nullptr;
    if (!pop3) return {mail::Pop3Failed, {}};
    TestResult r;
    r.code = pop3->TestServer();
    r.detail = pop3->LastErrorDetail();
    return r;
}

// One warning per failed server; the reason goes behind the message's details.
void ReportFailure(unsigned kindId, int messageId, const QString& detail)
{
    CGErrBox& box = CGErrBox::GetErrBox();
    box.ErrDetailsDirect(detail);
    // The id serves twice: it is passed to the box as it is, and its text is loaded as the second
    // insert.
    box.ErrBox(CGErrBox::Warning, 0, messageId, CDlgPop3AndMore::IDS_TEST_FAILED,
        {Utils::LoadStringA(kindId), Utils::LoadStringA(unsigned(messageId))});
}

void SetUpPort(CNumberEdit& edit)
{
    edit.SetFormat(kPortFormat);
    // Five digits alone would admit 99999; the range is what refuses anything above 65535.
    edit.SetRange(CNumberValue(quint32(0)), CNumberValue(quint32(65535)));
    edit.SetLimitText(5);
}

} // namespace

CDlgPop3AndMore::CDlgPop3AndMore(QWidget* parent, const QString& title)
    : CUIDialog(unsigned(IDD), parent)
    , m_Title(title)
    , m_Pop3Port(kPortFormat, 5, true)
    , m_SmtpPort(kPortFormat, 5, true)
    , m_LdapPort(kPortFormat, 5, true)
{ }

CDlgPop3AndMore::~CDlgPop3AndMore()
{
    // Overwrites the characters before the strings are freed; fill without a size keeps the
    // length.
    for (QString* pw : {&m_Pop3Password, &m_SmtpPassword, &m_LdapPassword}) pw->fill(u'\0');
}

void CDlgPop3AndMore::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, IDC_SENDER_ADDRESS, m_SenderAddress);
    DDX_Text(pDX, IDC_SENDER_NAME, m_SenderName);
    DDX_Text(pDX, IDC_POP3_SERVER, m_Pop3Server);
    // The ports are bound as controls, not as text: the edit object itself holds the value. They
    // are therefore set with SetValue and read through PortValue, not by a plain member.
    DDX_Control(pDX, IDC_POP3_PORT, m_Pop3Port);
    DDX_Text(pDX, IDC_POP3_USER, m_Pop3User);
    DDX_Text(pDX, IDC_POP3_PASSWORD, m_Pop3Password);
    DDX_Check(pDX, IDC_LEAVE_COPY, m_LeaveCopy);
    DDX_Text(pDX, IDC_SMTP_SERVER, m_SmtpServer);
    DDX_Control(pDX, IDC_SMTP_PORT, m_SmtpPort);
    DDX_Check(pDX, IDC_SMTP_IDENTIFY, m_SmtpIdentify);
    // The member holds the position in the group, 0 to 2. The three button ids are not consecutive
    // (2538, 2532, 2539), so the choice cannot be computed from an id.
    DDX_Radio(pDX, IDC_SMTP_KIND0, m_SmtpIdentifyKind);
    DDX_Text(pDX, IDC_SMTP_USER, m_SmtpUser);
    DDX_Text(pDX, IDC_SMTP_PASSWORD, m_SmtpPassword);
    DDX_Text(pDX, IDC_LDAP_SERVER, m_LdapServer);
    DDX_Control(pDX, IDC_LDAP_PORT, m_LdapPort);
    DDX_Check(pDX, IDC_LDAP_IDENTIFY, m_LdapIdentify);
    DDX_Text(pDX, IDC_LDAP_USER, m_LdapUser);
    DDX_Text(pDX, IDC_LDAP_PASSWORD, m_LdapPassword);
    DDX_Check(pDX, IDC_USE_ADMIN, m_UseAdminSettings);
}

void CDlgPop3AndMore::ConnectHandlers()
{
    topics::OnCommand(this, IDC_SMTP_IDENTIFY, &CDlgPop3AndMore::OnSmtpIdentify);
    for (int id : {IDC_SMTP_KIND0, IDC_SMTP_KIND1, IDC_SMTP_KIND2})
        topics::OnCommand(this, id, &CDlgPop3AndMore::OnSmtpSet);
    topics::OnCommand(this, IDC_LDAP_IDENTIFY, &CDlgPop3AndMore::OnLdapIdentify);
    topics::OnCommand(this, IDC_NAME2SMTP, &CDlgPop3AndMore::OnName2smtp);
    topics::OnCommand(this, IDC_NAME2LDAP, &CDlgPop3AndMore::OnName2ldap);
    topics::OnCommand(this, IDC_USER2SMTP, &CDlgPop3AndMore::OnUser2smtp);
    topics::OnCommand(this, IDC_USER2LDAP, &CDlgPop3AndMore::OnUser2ldap);
    topics::OnCommand(this, IDC_PWD2SMTP, &CDlgPop3AndMore::OnPwd2smtp);
    topics::OnCommand(this, IDC_PWD2LDAP, &CDlgPop3AndMore::OnPwd2ldap);
    topics::OnCommand(this, IDC_CHANGE_PWD_POP, &CDlgPop3AndMore::OnChangePwdPop);
    topics::OnCommand(this, IDC_CHANGE_PWD_SMTP, &CDlgPop3AndMore::OnChangePwdSmtp);
    topics::OnCommand(this, IDC_CHANGE_PWD_LDAP, &CDlgPop3AndMore::OnChangePwdLdap);
    topics::OnCommand(this, IDC_CHECK_CONNECTION, &CDlgPop3AndMore::OnCheckConnection);
    topics::OnCommand(this, IDC_USE_ADMIN, &CDlgPop3AndMore::OnServerSettings);
}

bool CDlgPop3AndMore::OnInitDialog()
{
    CUIDialog::OnInitDialog();
    // The template's caption holds one insert: a blank and the title, or nothing.
    const QString caption = windowTitle();
    // arg is called only if the marker is there, since QString::arg warns about a missing one.
    setWindowTitle(
        caption.contains(QLatin1String("%1")) ? caption.arg(m_Title.isEmpty() ? QString() : u' ' + m_Title) : caption);
    // Format and range have to stand before OnServerSettings puts values into the ports.
    for (CNumberEdit* edit : {&m_Pop3Port, &m_SmtpPort, &m_LdapPort}) SetUpPort(*edit);

    if (const CUserContainer* container = AfxGetUserContainerAppPtr()) {
        // Only personal data and the admin flag are taken here; server names, ports and login
        // kinds are left to OnServerSettings, which needs that flag to pick its source. If the
        // container throws, the dialog still opens with whatever the members hold.
        try {
            const CMailServerData data = container->GetMailServerData(
                CMailServerData::SERVER_GIVEN, CMailServerData::SOURCE_BY_USER, QString());
            using S = CMailServerData;
            m_SenderAddress = data.Address(S::SERVER_POP3);
            m_SenderName = data.Name(S::SERVER_POP3);
            m_Pop3User = data.User(S::SERVER_POP3);
            m_Pop3Password = data.Password(S::SERVER_POP3);
            m_LeaveCopy = data.LeaveCopy(S::SERVER_POP3) ? 1 : 0;
            m_SmtpUser = data.User(S::SERVER_SMTP);
            m_SmtpPassword = data.Password(S::SERVER_SMTP);
            m_LdapUser = data.User(S::SERVER_LDAP);
            m_LdapPassword = data.Password(S::SERVER_LDAP);
            m_UseAdminSettings = data.UseAdminSettings() ? 1 : 0;
        } catch (const CUserException&) { }
    }
    // Has to come before OnServerSettings, which starts by reading the controls: without this step
    // the still unfilled controls would overwrite the members just loaded.
    UpdateData(false);
    OnServerSettings();
    return true;
}

// Reloads the server part for the current state of the admin box. Server names and ports typed but
// not yet stored are replaced by the stored ones, while the personal fields survive, because they
// are read first and written back afterwards.
void CDlgPop3AndMore::OnServerSettings()
{
    UpdateData(true);
    const CUserContainer* container = AfxGetUserContainerAppPtr();
    if (container) {
        try {
            using S = CMailServerData;
            const CMailServerData data = container->GetMailServerData(
                S::SERVER_GIVEN, m_UseAdminSettings ? S::SOURCE_ADMIN : S::SOURCE_USER, QString());
            m_Pop3Server = data.Server(S::SERVER_POP3);
            // Clamps before the cast to unsigned: 70000 becomes 65535 and -1 becomes 0, where the
            // bare cast would turn -1 into 4294967295.
            m_Pop3Port.SetValue(CNumberValue(quint32(qBound(0, data.Port(S::SERVER_POP3), 65535))));
            m_SmtpServer = data.Server(S::SERVER_SMTP);
            m_SmtpPort.SetValue(CNumberValue(quint32(qBound(0, data.Port(S::SERVER_SMTP), 65535))));
            const int smtpIdentify = data.Identify(S::SERVER_SMTP);
            // A negative value means no login. So -1 clears the box, 2 ticks it and selects kind
            // 2, and an unknown 5 ticks it but falls back to kind 0.
            m_SmtpIdentify = smtpIdentify >= 0 ? 1 : 0;
            m_SmtpIdentifyKind = smtpIdentify >= 0 && smtpIdentify <= 2 ? smtpIdentify : 0;
            m_LdapServer = data.Server(S::SERVER_LDAP);
            m_LdapPort.SetValue(CNumberValue(quint32(qBound(0, data.Port(S::SERVER_LDAP), 65535))));
            // The raw value is kept beside the tick, because the dialog shows only on or off and
            // OnOK has to write the same kind back.
            m_LdapIdentifyValue = data.Identify(S::SERVER_LDAP);
            m_LdapIdentify = m_LdapIdentifyValue >= 0 ? 1 : 0;
        } catch (const CUserException&) {
            return;
        }
    }
    if (!container) return;
    UpdateData(false);
    const bool admin = m_UseAdminSettings != 0;
    // Read-only, not disabled: CopyText takes its text from enabled fields only, so these can
    // still serve as sources.
    for (int id : {IDC_POP3_SERVER, IDC_POP3_PORT, IDC_SMTP_SERVER, IDC_SMTP_PORT, IDC_LDAP_SERVER, IDC_LDAP_PORT})
        SetReadOnly(id, admin);
    // The two name buttons must be off under the administrator's settings: setText works on a
    // read-only field too, so a copy would replace the administrator's server name on screen.
    for (int id : {IDC_SMTP_IDENTIFY, IDC_LDAP_IDENTIFY, IDC_NAME2SMTP, IDC_NAME2LDAP}) Enable(id, !admin);
    // These two read the buttons, not the members, so they must follow UpdateData(false). Each
    // goes on to the matching Set method for the login fields.
    OnSmtpIdentify();
    OnLdapIdentify();
}

void CDlgPop3AndMore::OnSmtpIdentify()
{
    const bool on = IsChecked(IDC_SMTP_IDENTIFY) && !IsChecked(IDC_USE_ADMIN);
    for (int id : {IDC_SMTP_KIND0, IDC_SMTP_KIND1, IDC_SMTP_KIND2}) Enable(id, on);
    OnSmtpSet();
}

void CDlgPop3AndMore::OnSmtpSet()
{
    // Kind 0 is the choice with a name and password of its own. The password field follows that
    // choice alone, while the name field and its buttons also stay usable under the
    // administrator's settings.
    const bool own = IsChecked(IDC_SMTP_IDENTIFY) && IsChecked(IDC_SMTP_KIND0);
    for (int id : {2553, 2554, int(IDC_SMTP_PASSWORD)}) Enable(id, own);
    const bool user = own || IsChecked(IDC_USE_ADMIN);
    for (int id : {IDC_SMTP_USER, IDC_USER2SMTP, IDC_PWD2SMTP, IDC_CHANGE_PWD_SMTP}) Enable(id, user);
}

void CDlgPop3AndMore::OnLdapIdentify()
{
    const bool on = IsChecked(IDC_LDAP_IDENTIFY) && !IsChecked(IDC_USE_ADMIN);
    for (int id : {2546, 2551}) Enable(id, on);
    OnLdapSet();
}

void CDlgPop3AndMore::OnLdapSet()
{
    // Follows the tick alone, unlike OnLdapIdentify, which also looks at the admin box.
    const bool on = IsChecked(IDC_LDAP_IDENTIFY);
    for (int id : {2555, int(IDC_LDAP_USER), int(IDC_USER2LDAP), 2556, int(IDC_CHANGE_PWD_LDAP), int(IDC_LDAP_PASSWORD),
             int(IDC_PWD2LDAP)})
        Enable(id, on);
}

void CDlgPop3AndMore::OnName2smtp()
{
    CopyText(IDC_SMTP_SERVER, {IDC_POP3_SERVER});
}
void CDlgPop3AndMore::OnName2ldap()
{
    CopyText(IDC_LDAP_SERVER, {IDC_SMTP_SERVER, IDC_POP3_SERVER});
}
void CDlgPop3AndMore::OnUser2smtp()
{
    CopyText(IDC_SMTP_USER, {IDC_POP3_USER});
}
void CDlgPop3AndMore::OnUser2ldap()
{
    // The order is a preference. If SMTP reuses the POP3 login (kind 1) and the admin box is off,
    // OnSmtpSet has disabled the SMTP name, so the POP3 name is copied instead.
    CopyText(IDC_LDAP_USER, {IDC_SMTP_USER, IDC_POP3_USER});
}
void CDlgPop3AndMore::OnPwd2smtp()
{
    CopyText(IDC_SMTP_PASSWORD, {IDC_POP3_PASSWORD});
}
void CDlgPop3AndMore::OnPwd2ldap()
{
    CopyText(IDC_LDAP_PASSWORD, {IDC_SMTP_PASSWORD, IDC_POP3_PASSWORD});
}

void CDlgPop3AndMore::OnChangePwdPop()
{
    ChangePassword(IDS_POP3, m_Pop3Password);
}
void CDlgPop3AndMore::OnChangePwdSmtp()
{
    ChangePassword(IDS_SMTP, m_SmtpPassword);
}
void CDlgPop3AndMore::OnChangePwdLdap()
{
    ChangePassword(IDS_LDAP, m_LdapPassword);
}

void CDlgPop3AndMore::ChangePassword(unsigned kindId, QString& password)
{
    // The UpdateData(false) further down rewrites every bound field from the members, so anything
    // typed must be read first or it would be lost.
    if (!UpdateData(true)) return;
    const QString title = Utils::LoadStringA(IDS_PASSWORD_FOR).arg(Utils::LoadStringA(kindId));
    // Starts empty: a text passed in would be shown locked for confirmation only, and nothing could change.
    QString entered;
    if (CDssPassword::GetPassword(1, 16, entered, title, true, true) == platform::IDOK) {
        password = entered;
        UpdateData(false);
    }
    // QString copies on write: this fill detaches first and so leaves the password just assigned
    // intact. After a cancel it clears what was left in the local string.
    entered.fill(u'\0');
}

bool CDlgPop3AndMore::CheckPop3(
    const QString& server, unsigned port, const QString& user, const QString& password, int& messageId)
{
    TestResult r;
    // The lambda writes into a local by reference, so the code relies on RunWhileBusy returning
    // only when the test is over.
    CProgressDlg::RunWhileBusy([&] { r = TestPop3(server, int(port), user, password); });
    if (r.code == mail::Success) return true;
    // Set only on failure; after a success the caller's value is untouched. With the POP3 mask
    // 0x8200 a code of 0x8200 gives 10365, while 0x8000 alone lacks the second bit and gives
    // 10363.
    messageId = FailureMessage(r.code, kPop3LoginMask);
    ReportFailure(IDS_POP3, messageId, r.detail);
    return false;
}

void CDlgPop3AndMore::OnCheckConnection()
{
    if (!UpdateData(true)) return;
    // The ports are read from their widgets here, before any worker starts, because widgets may be
    // used on the GUI thread only.
    const int pop3Port = PortValue(m_Pop3Port);
    const int smtpPort = PortValue(m_SmtpPort);
    const int ldapPort = PortValue(m_LdapPort);
    // The credentials and the mode each SMTP identify choice stands for, as the sending uses them.
    QString smtpUser = m_SmtpUser, smtpPassword = m_SmtpPassword;
    int smtpMode = CSMTPController::AUTH_NONE;
    if (m_SmtpIdentify) {
        switch (m_SmtpIdentifyKind) {
        case 1:
            smtpUser = m_Pop3User;
            smtpPassword = m_Pop3Password;
            smtpMode = CSMTPController::AUTH_LOGIN;
            break;
        case 2: smtpMode = CSMTPController::AUTH_1; break;
        default: smtpMode = CSMTPController::AUTH_LOGIN; break;
        }
    }
    const int ldapMode = m_LdapIdentify ? CLDAPController::AUTH_SIMPLE : CLDAPController::AUTH_ANONYMOUS;
    const QString subject = Utils::LoadStringA(IDS_TEST_SUBJECT);
    const QString text = Utils::LoadStringA(IDS_TEST_TEXT);

    // SMTP and LDAP start with their own failure codes, which stay in place if a worker finds no
    // controller and returns early.
    TestResult pop3, smtp {mail::SmtpFailed, {}}, ldap {mail::LdapFailed, {}};
    CProgressDlg::RunWhileBusy([&] {
        IMailModules* modules = IMailModules::Get();
        // Two servers get a thread each and POP3 runs in this callback, so the waits overlap:
        // tests of 5, 8 and 3 seconds take about 8, not 16. Each test writes only its own result,
        // which is why no lock is needed.
        std::thread smtpWorker([&] {
            auto c = modules ? modules->CreateSmtpController(m_SmtpServer, smtpPort, smtpUser, smtpPassword, smtpMode)
                             : nullptr;
            if (!c) return;
            smtp.code = c->TestServer(m_SenderName, m_SenderAddress, subject, text);
            smtp.detail = c->LastErrorDetail();
        });
        std::thread ldapWorker([&] {
            auto c = modules
                ? modules->CreateLdapController(m_LdapServer, ldapPort, m_LdapUser, m_LdapPassword, ldapMode)
                : nullptr;
            if (!c) return;
            ldap.code = c->TestServer();
            ldap.detail = c->LastErrorDetail();
        });
        pop3 = TestPop3(m_Pop3Server, pop3Port, m_Pop3User, m_Pop3Password);
        // Both joins must come before the lambda ends: destroying a joinable std::thread
        // terminates the program, and the results may be read only after the workers have
        // finished.
        smtpWorker.join();
        ldapWorker.join();
    });
    smtpPassword.fill(u'\0');

    // The boxes follow in the order POP3, SMTP, directory.
    if (pop3.code != mail::Success) ReportFailure(IDS_POP3, FailureMessage(pop3.code, kPop3LoginMask), pop3.detail);
    if (smtp.code != mail::Success) ReportFailure(IDS_SMTP, FailureMessage(smtp.code, kSmtpLoginMask), smtp.detail);
    if (ldap.code != mail::Success) ReportFailure(IDS_LDAP, FailureMessage(ldap.code, kLdapLoginMask), ldap.detail);
    if (pop3.code == mail::Success && smtp.code == mail::Success && ldap.code == mail::Success)
        CGErrBox::GetErrBox().ErrBox(CGErrBox::Information, IDS_ALL_ANSWERED);
}

void CDlgPop3AndMore::OnOK()
{
    if (!UpdateData(true)) return;
    // A non-zero return means a value out of range. Leaving here keeps the dialog open with
    // nothing stored.
    for (CNumberEdit* edit : {&m_Pop3Port, &m_SmtpPort, &m_LdapPort})
        if (edit->CheckRange(true)) return;

    CGUserData* user = AfxGetUserDataPtr();
    if (user) {
        user->m_UseAdminServer = m_UseAdminSettings ? 1 : 0;
        // Under the administrator's settings the server fields hold the administrator's values;
        // storing them would overwrite the user's own servers.
        if (!m_UseAdminSettings) {
            user->SetPop3Server(m_Pop3Server, PortValue(m_Pop3Port));
            user->SetSmtpServer(m_SmtpServer, PortValue(m_SmtpPort), m_SmtpIdentify ? m_SmtpIdentifyKind : -1);
            user->SetSmtpUser(m_SmtpUser, m_SmtpPassword);
            // A ticked box means a login, whatever the value kept from before said.
            const int ldapIdentify = !m_LdapIdentify ? -1 : (m_LdapIdentifyValue < 0 ? 0 : m_LdapIdentifyValue);
            user->SetLdapServer(m_LdapServer, PortValue(m_LdapPort), ldapIdentify);
            user->SetLdapUser(m_LdapUser, m_LdapPassword);
        }
        user->SetPop3Name(m_SenderAddress, m_SenderName);
        user->SetPop3User(m_Pop3User, m_Pop3Password, m_LeaveCopy);
    }
    int messageId = 0;
    // Runs after the settings are stored, and a failure does not hold the dialog open: it warns
    // and is remembered as 0, a success as 1.
    const bool passed = CheckPop3(m_Pop3Server, unsigned(PortValue(m_Pop3Port)), m_Pop3User, m_Pop3Password, messageId);
    // The record is looked up again instead of reusing the pointer fetched before the test.
    if (CGUserData* now = AfxGetUserDataPtr()) now->m_MailTestState = passed ? 1 : 0;
    EndDialog(platform::IDOK);
}

int CDlgPop3AndMore::PortValue(const CNumberEdit& edit) const
{
    return int(edit.GetValue(true).AsUInt());
}

void CDlgPop3AndMore::Enable(int id, bool on)
{
    if (QWidget* w = GetDlgItem(id)) w->setEnabled(on);
}

bool CDlgPop3AndMore::IsEnabled(int id) const
{
    const QWidget* w = GetDlgItem(id);
    return w && w->isEnabled();
}

bool CDlgPop3AndMore::IsChecked(int id) const
{
    const auto* b = qobject_cast<const QAbstractButton*>(GetDlgItem(id));
    // A missing control, or one that is no button, counts as not ticked.
    return b && b->isChecked();
}

void CDlgPop3AndMore::SetReadOnly(int id, bool on)
{
    if (auto* e = qobject_cast<QLineEdit*>(GetDlgItem(id))) e->setReadOnly(on);
}

void CDlgPop3AndMore::CopyText(int target, std::initializer_list<int> sources)
{
    auto* to = qobject_cast<QLineEdit*>(GetDlgItem(target));
    if (!to || !to->isEnabled()) return;
    // The first enabled source wins even if it is empty, and then clears the target; later ones
    // serve only when the earlier are disabled or absent.
    for (int id : sources) {
        auto* from = qobject_cast<QLineEdit*>(GetDlgItem(id));
        if (from && from->isEnabled()) {
            to->setText(from->text());
            return;
        }
    }
}
