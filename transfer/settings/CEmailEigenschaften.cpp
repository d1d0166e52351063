/*
 * Edits how mails are sent and previews the resulting sender address. UpdateFromData loads trimmed
 * values into the members and the controls; clicks and typing then refresh just the enabled states
 * and the sender note, reading the controls directly. The members catch up in OnOK, which checks
 * the input and stores it through CommitMail. The password is the exception: OnPassword puts it
 * straight into its member, because no control carries it. OnReset does not wait for OK and
 * changes the settings object immediately.
 */
#include "transfer/settings/CEmailEigenschaften.h"

#include "base/CGErrBox.h"
#include "base/UtilsStrings.h"
#include "controls/PasswordMask.h"
#include "dictfile/DictationDialogs.h"
#include "mail/FailureReason.h"
#include "mail/MailModules.h"
#include "mail/ServerAddress.h"
#include "history/CCollaborationClient.h"
#include "platform/MessageCodes.h"
#include "platform/MessageFormat.h"
#include "transfer/CVessikonData.h"
#include "transfer/job/CTransferJob.h"
#include "transfer/settings/SettingsSheetEntry.h"
#include "transfer/settings/SettingsControls.h"

#include <QLineEdit>

using namespace SettingsControls;

CEmailEigenschaften::CEmailEigenschaften(CVessikonData* data)
    : CSettingsPage(data, IDD)
{ }

CEmailEigenschaften::~CEmailEigenschaften() = default;

void CEmailEigenschaften::DoDataExchange(CDataExchange* pDX)
{
    // The value is 0 for MAPI and 1 for SMTP; UpdateFromData and OnOK compare against these
    // numbers.
    DDX_Radio(pDX, IDC_MAPI, m_nMailInterface);
    DDX_Text(pDX, IDC_SMTP_SERVER, m_strSmtpServer);
    DDX_Control(pDX, IDC_SMTP_PORT, m_editSmtpPort);
    DDX_Check(pDX, IDC_SMTP_AUTHENTICATION, m_bSmtpAuthenRequired);
    DDX_Check(pDX, IDC_SMTP_LOGIN, m_bSmtpLogin);
    DDX_Text(pDX, IDC_SMTP_USER, m_strUserName);
    DDX_Text(pDX, IDC_SMTP_SENDER, m_strSender);
    // The password never goes into a control: its field shows a mask while one is set.
    if (!pDX->m_bSaveAndValidate) SetItemText(IDC_PASSWORD_MASK, controls::PasswordMask(m_strPassword));
}

bool CEmailEigenschaften::OnInitDialog()
{
    CSettingsPage::OnInitDialog();
    m_editSmtpPort.SetFormat(CNumberEdit::kBackspace | CNumberEdit::kDecimal);
    m_editSmtpPort.SetRange(CNumberValue(quint32(0)), CNumberValue(quint32(65535)));
    // Five digits are needed for 65535 but also allow 99999, so the length limit does not replace
    // the range check in OnOK.
    m_editSmtpPort.SetLimitText(5);
    if (auto* mask = qobject_cast<QLineEdit*>(GetDlgItem(IDC_PASSWORD_MASK))) mask->setReadOnly(true);
    UpdateFromData();
    for (int id : {IDC_MAPI, IDC_SMTP, IDC_SMTP_AUTHENTICATION, IDC_SMTP_LOGIN})
        OnClicked(id, [this] {
            applyEnableRules();
            showSender();
        });
    // The sender note follows each keystroke, since either field can change the address mails are
    // sent from.
    for (int id : {IDC_SMTP_SENDER, IDC_SMTP_USER})
        if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(id)))
            connect(edit, &QLineEdit::textChanged, this, [this] { showSender(); });
    OnClicked(IDC_PASSWORD, [this] { OnPassword(); });
    OnClicked(504, [this] { OnReset(); });
    return true;
}

// Works from the live controls because a click runs no exchange and the members may be out of
// date. UpdateFromData passes the members instead, as it sets the states before the controls are
// filled.
void CEmailEigenschaften::applyEnableRules()
{
    const int smtp = IsChecked(IDC_SMTP) ? 1 : 0;
    EnableItems(SettingsRules::MailEnable(smtp, IsChecked(IDC_SMTP_AUTHENTICATION), IsChecked(IDC_SMTP_LOGIN)));
}

void CEmailEigenschaften::UpdateFromData()
{
    if (!IsCreated()) return;
    const CVessikonData& d = *m_pData;
    m_nMailInterface = d.GetMailInterface();
    // MAPI has no module on this system: the page starts on SMTP, which works (stored only with OK).
    if (m_nMailInterface == 0 && !MapiAvailable()) m_nMailInterface = 1;
    m_strSmtpServer = d.m_strSmtpServer.trimmed();
    // Clamping comes before the unsigned conversion: a stored -1 becomes 0 rather than 4294967295,
    // and 70000 becomes 65535.
    m_editSmtpPort.SetValue(CNumberValue(quint32(qBound(0, d.m_nSmtpPort, 65535))));
    m_bSmtpAuthenRequired = d.m_bSmtpAuthenRequired;
    m_bSmtpLogin = d.m_bSmtpLogin;
    m_strUserName = d.m_strUserName.trimmed();
    m_strPassword = d.m_strPassword.trimmed();
    m_strSender = d.m_strSenderAddress.trimmed();
    EnableItems(SettingsRules::MailEnable(m_nMailInterface, m_bSmtpAuthenRequired, m_bSmtpLogin));
    UpdateData(false);
    // Has to follow UpdateData(false), because it reads the sender, user and login state from the
    // controls.
    showSender();
}

// The address the job would send from with what the page shows now, or the request for one.
void CEmailEigenschaften::showSender()
{
    // A scratch copy takes the unsaved input, so the preview runs the job's own sender rule
    // without altering the settings. What is not overwritten below, such as the server, keeps its
    // stored value.
    CVessikonData now(*m_pData);
    const auto text = [this](int id) {
        auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(id));
        return edit ? edit->text() : QString();
    };
    now.m_strSenderAddress = text(IDC_SMTP_SENDER);
    now.m_strUserName = text(IDC_SMTP_USER);
    // The login box can stay checked while authentication is off, so it counts only together with
    // it.
    now.m_bSmtpLogin = IsChecked(IDC_SMTP_AUTHENTICATION) && IsChecked(IDC_SMTP_LOGIN);
    QString name, address;
    // The cast gives null when there is no user container or it is of another kind; MailSender is
    // then called without a client.
    CTransferJob::MailSender(now, dynamic_cast<CCollaborationClient*>(AfxGetUserContainerAppPtr()), name, address);
    SetItemText(IDC_SENDER_NOTE,
        address.isEmpty() ? Utils::LoadStringA(IDS_ASK_SENDER)
                          : platform::formatMessage(Utils::LoadStringA(IDS_SENT_FROM), {address}));
}

// Resets the stored mail settings at once and reloads the page, which replaces unsaved input,
// including a password just entered.
void CEmailEigenschaften::OnReset()
{
    m_pData->ResetMailSettings();
    UpdateFromData();
}

void CEmailEigenschaften::OnPassword()
{
    const QString title = Utils::LoadStringA(IDS_PASSWORD_FOR).arg(Utils::LoadStringA(IDS_THE_SMTP_SERVER));
    QString entered;
    // Leaving the dialog without OK keeps the previous password. A new one stays in the member
    // until OnOK stores it.
    if (CDssPassword::GetPassword(1, 16, entered, title, true, true) != platform::IDOK) return;
    m_strPassword = entered;
    SetItemText(IDC_PASSWORD_MASK, controls::PasswordMask(m_strPassword));
}

bool CEmailEigenschaften::MapiAvailable()
{
    IMailModules* modules = IMailModules::Get();
    // It is not enough that mail modules are registered: they must also be able to deliver a
    // container.
    return modules && modules->CreatePostwellContainer() != nullptr;
}

void CEmailEigenschaften::OnOK()
{
    // Both checks return before the first write, so a failed exchange or a port out of range
    // leaves the settings unchanged and does not reach the base OnOK.
    if (!UpdateData(true)) return;
    if (m_editSmtpPort.CheckRange(false) != 0) return;
    // A bare name on another protocol's TLS port (or a TLS scheme on a STARTTLS port) would wait out the
    // whole time-out: the user is told how to write it; what was typed is stored as it stands.
    const int port = int(m_editSmtpPort.GetValue(true).AsUInt());
    QVariantList inserts;
    // The hint applies to SMTP alone and just informs; storing continues with the server and port
    // as typed.
    if (m_nMailInterface == 1)
        if (const unsigned hint = mail::portHintId(int(mail::Protocol::Smtp), m_strSmtpServer, port, &inserts))
            CGErrBox::GetErrBox().ErrBox(platform::StyleInformation, hint, inserts);
    SettingsRules::MailValues v;
    v.mailInterface = m_nMailInterface;
    v.server = m_strSmtpServer;
    v.port = int(m_editSmtpPort.GetValue(true).AsUInt());
    v.authRequired = m_bSmtpAuthenRequired;
    v.login = m_bSmtpLogin;
    v.userName = m_strUserName;
    v.password = m_strPassword;
    v.sender = m_strSender;
    SettingsRules::CommitMail(*m_pData, v);
    CSettingsPage::OnOK();
    SettingsSheetHooks::PostAskParallelRun();
}
