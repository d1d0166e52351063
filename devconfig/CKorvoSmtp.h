#pragma once
// The mobile-mail settings of a recorder that sends its dictations on its own: SIM PIN and PUK, the
// access point, the GPRS login and the SMTP server it mails through, all in the "TRANSFER" section of
// the card's configuration file. The dialog writes only the card container's copy of that file; the
// copy reaches the card when the device lists are sent.
//
// The four secrets are asked twice in the password dialog and never shown: their fields show a fixed
// mask when a value is set. The dialog's plain values are cleared when it is destroyed.
#include "cards/CMMCContainer.h"

#include <QDialog>
#include <QPointer>
#include <QString>

class CKorvoSmtp : public QDialog
{
    Q_OBJECT
public:
    enum : int {
        IDD = 4030,
        IDC_SIM_PIN = 2641,
        IDC_SIM_PUK = 2642,
        IDC_SMTP_PWD = 2643,
        IDC_APN = 2644,
        IDC_GPRS_USERID = 2646,
        IDC_GPRS_PWD = 2647,
        IDC_SMTP_HOST = 2649,
        IDC_SMTP_DOMAIN = 2652,
        IDC_SMTP_PORT = 2537,
        IDC_SMTP_USER = 2517,
        IDC_SMTP_ADDR = 2657,
        IDC_SMTP_NAME = 2525,
        IDC_BTN_SIM_PIN = 2645,
        IDC_BTN_SIM_PUK = 2648,
        IDC_BTN_GPRS_PWD = 2650,
        IDC_BTN_SMTP_PWD = 2651,
        IDC_LABEL_SIM_PIN = 2699,
        IDC_LABEL_SIM_PUK = 2700,
        IDC_LABEL_GPRS_PWD = 2701,
        IDC_LABEL_SMTP_PWD = 2702,
    };
    enum : unsigned {
        IDS_CARD_NOT_READY = 7590, // "The memory card is not ready ..."
        IDS_BAD_PORT = 10261, // %1 the port typed
        IDS_WRITE_FAILED = 10262, // %1 the file
    };
    static constexpr int kMaxSecret = 16;

    // values: the "TRANSFER" values as the caller holds them; the dialog keeps its own copy.
    CKorvoSmtp(bool ownSmtp, const CMMCContainer::CKeyMap& values, QWidget* parent = nullptr);
    ~CKorvoSmtp() override;

    // Builds the template, registers the dialog for card notices and shows the values; false when the
    // language module has no template.
    bool OnInitDialog();
    // Modal run through the GUI bridge (source "CKorvoSmtp"): IDOK once the values are in the copy.
    int DoModal();

    void SetNewData(bool withDefaults);
    void Enable(int enable);
    // For card arrival (non-zero) and removal: reaches the open dialog, when there is one.
    static void OnMmcDeviceChange(int card);
    static CKorvoSmtp* OpenDialog() { return s_pOpen.data(); }

    // The dialog's values; the caller reads them after IDOK.
    const CMMCContainer::CKeyMap& Values() const { return m_mapTransfer; }

    void OnSimPin();
    void OnSimPuk();
    void OnGprsPwd();
    void OnPwd();
    void OnOK();
    void OnCancel();
    void reject() override;

protected:
    bool event(QEvent* e) override;

private:
    void GetPassword(unsigned labelId, const QString& key, unsigned controlId);
    void showSecret(unsigned controlId, const QString& value);
    void endRegistration();
    // Refused port text: the message, the focus on the field.
    bool checkPort();

    CMMCContainer::CKeyMap m_mapTransfer;
    bool m_bOwnSmtp;
    bool m_bCreated = false;
    // The server's SMTP password shown (masked) in place of an empty one; stored on OK.
    QString m_strSmtpPwdDefault;

    static QPointer<CKorvoSmtp> s_pOpen;
};

namespace KorvoTransfer {
// The keys of the four secrets in the dialog's values: cipher version 1, as the card stores them.
QString SecretKey(const char* pattern);
// Overwrites and empties every value of the map.
void Wipe(CMMCContainer::CKeyMap& values);
void Wipe(QString& value);
} // namespace KorvoTransfer
