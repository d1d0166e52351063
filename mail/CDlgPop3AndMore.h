#pragma once
// The user's three mail servers: POP3 (mail is fetched from it), SMTP (mail is sent through it) and the
// office directory (LDAP). It shows the user's own settings, or the administrator's read-only when the user
// follows them, offers copy and password buttons, and tests all three servers with the values in the
// fields. Passwords live in the fields and in the user record in memory only; the record's password store
// is the one way they reach the user definition file, and no message or detail ever shows them.
#include "controls/CNumberEdit.h"
#include "controls/topics/CUIDialog.h"

#include <QString>

class CDlgPop3AndMore : public CUIDialog
{
    Q_OBJECT
public:
    enum : int {
        IDD = 4012,
        IDC_SENDER_ADDRESS = 1180,
        IDC_SENDER_NAME = 1208,
        IDC_POP3_SERVER = 2522,
        IDC_POP3_PORT = 2536,
        IDC_POP3_USER = 2513,
        IDC_POP3_PASSWORD = 2518,
        IDC_LEAVE_COPY = 2540,
        IDC_SMTP_SERVER = 2525,
        IDC_SMTP_PORT = 2537,
        IDC_SMTP_IDENTIFY = 2530,
        IDC_SMTP_KIND0 = 2538,
        IDC_SMTP_KIND1 = 2532,
        IDC_SMTP_KIND2 = 2539,
        IDC_SMTP_USER = 2517,
        IDC_SMTP_PASSWORD = 2534,
        IDC_LDAP_SERVER = 2545,
        IDC_LDAP_PORT = 2552,
        IDC_LDAP_IDENTIFY = 2550,
        IDC_LDAP_USER = 2547,
        IDC_LDAP_PASSWORD = 2549,
        IDC_USE_ADMIN = 2681,
        IDC_NAME2SMTP = 2520,
        IDC_NAME2LDAP = 2541,
        IDC_USER2SMTP = 2533,
        IDC_USER2LDAP = 2542,
        IDC_PWD2SMTP = 2535,
        IDC_PWD2LDAP = 2544,
        IDC_CHANGE_PWD_POP = 2563,
        IDC_CHANGE_PWD_SMTP = 2557,
        IDC_CHANGE_PWD_LDAP = 2558,
        IDC_CHECK_CONNECTION = 2526,
    };
    enum : unsigned {
        IDS_FAILED = 10363,
        IDS_LOGIN_REFUSED = 10365,
        IDS_ALL_ANSWERED = 11037,
        IDS_PASSWORD_FOR = 14015,
        IDS_POP3 = 14016,
        IDS_SMTP = 14017,
        IDS_LDAP = 14018,
        IDS_TEST_SUBJECT = 14019,
        IDS_TEST_TEXT = 14020,
        IDS_TEST_FAILED = 14021,
    };
    // Error bits that mark a refused login of each server (both bits set).
    static constexpr int kPop3LoginMask = 0x8000 | 0x0200;
    static constexpr int kSmtpLoginMask = 0x4000 | 0x0200;
    static constexpr int kLdapLoginMask = 0x2000 | 0x0400;

    explicit CDlgPop3AndMore(QWidget* parent = nullptr, const QString& title = QString());
    ~CDlgPop3AndMore() override;

    // Tests the POP3 server on a worker while the window keeps painting. False, with message id 10365 (login
    // refused) or 10363 in messageId and a warning shown, when it did not answer.
    static bool CheckPop3(
        const QString& server, unsigned port, const QString& user, const QString& password, int& messageId);

    // The message id of a failed test's result: 10365 when both bits of the server's mask are set.
    static int FailureMessage(int result, int mask)
    {
        return (result & mask) == mask ? int(IDS_LOGIN_REFUSED) : int(IDS_FAILED);
    }

    bool OnInitDialog() override;
    void OnOK() override;

    QString m_Title;
    QString m_SenderAddress;
    QString m_SenderName;
    QString m_Pop3Server;
    CNumberEdit m_Pop3Port;
    QString m_Pop3User;
    QString m_Pop3Password;
    int m_LeaveCopy = 1;
    QString m_SmtpServer;
    CNumberEdit m_SmtpPort;
    int m_SmtpIdentify = 0;
    int m_SmtpIdentifyKind = 0;
    QString m_SmtpUser;
    QString m_SmtpPassword;
    QString m_LdapServer;
    CNumberEdit m_LdapPort;
    int m_LdapIdentify = 0;
    int m_LdapIdentifyValue = 0;
    QString m_LdapUser;
    QString m_LdapPassword;
    int m_UseAdminSettings = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void ConnectHandlers() override;

    void OnServerSettings();
    void OnSmtpIdentify();
    void OnSmtpSet();
    void OnLdapIdentify();
    void OnLdapSet();
    void OnName2smtp();
    void OnName2ldap();
    void OnUser2smtp();
    void OnUser2ldap();
    void OnPwd2smtp();
    void OnPwd2ldap();
    void OnChangePwdPop();
    void OnChangePwdSmtp();
    void OnChangePwdLdap();
    void OnCheckConnection();

private:
    void Enable(int id, bool on);
    bool IsEnabled(int id) const;
    bool IsChecked(int id) const;
    void SetReadOnly(int id, bool on);
    // Copies the text of the first enabled source into target when the target is enabled.
    void CopyText(int target, std::initializer_list<int> sources);
    void ChangePassword(unsigned kindId, QString& password);
    int PortValue(const CNumberEdit& edit) const;
};
