#pragma once
// The mail page: MAPI or SMTP, and the SMTP server, port, authentication and login. The password is
// asked with the password dialog and kept in the settings copy; its field only shows that one is set. Without
// a MAPI client the page starts on SMTP; OK tells when the port and the server's TLS form disagree. The page
// says which address mails are sent from, and asks for one where none is known (nothing is sent without).
#include "controls/CNumberEdit.h"
#include "transfer/settings/CSettingsPage.h"

class CEmailEigenschaften : public CSettingsPage
{
    Q_OBJECT
public:
    static constexpr unsigned IDD = 4045;

    explicit CEmailEigenschaften(CVessikonData* data);
    ~CEmailEigenschaften() override;

    bool OnInitDialog() override;
    void OnOK() override;
    void OnReset() override;
    bool OnQueryCancel() override { return true; }
    void UpdateFromData();
    void OnPassword();

    CNumberEdit& PortEdit() { return m_editSmtpPort; }
    // A MAPI mail client exists on this system.
    static bool MapiAvailable();

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    void applyEnableRules();
    void showSender();

    int m_nMailInterface = 0;
    QString m_strSmtpServer;
    CNumberEdit m_editSmtpPort {CNumberEdit::kDefaultFormat, 0, true};
    int m_bSmtpAuthenRequired = 0;
    int m_bSmtpLogin = 0;
    QString m_strUserName;
    QString m_strPassword;
    QString m_strSender;
};
