#pragma once
// Sending dictations to colleagues: a copy into each receiver's inbox over the network, or one mail with
// the dictations and their documents through the SMTP or the MAPI module. The operations are static so
// that client programs call them without the send dialog; they report their failures themselves, by
// message id through CGErrBox.
//
// Before anything goes out the new typist and status 200 are written into the dictation headers, and
// what they held before is kept in the caller's status map: a send that failed puts them back with
// RestoreDssHeaders, or the dictation looks sent and nobody types it.
//
// As a dialog (template 3030) it lets the user pick the main receiver and copies among the suite's users,
// type an address or look one up in the address book (the office directory over SMTP, the mail client's
// over MAPI), add files, write subject and text, and send.
#include "base/CFiles.h"
#include "history/CCollaborationClient.h"
#include "users/CViaData.h"

#include <QDialog>
#include <QIcon>
#include <QMap>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class CPostwell;
class CPostwellContainer;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPoint;
class QWidget;

class CDlgEmailSend : public QDialog
{
    Q_OBJECT
public:
    using StatusMap = QMap<QString, _STATUSFILEMAP>;
    // A header address and the files that go to it, in address order.
    using AddressGroups = std::map<QString, CFiles>;

    // The installer category under which a player program for mailed dictations is published.
    static constexpr const char* kPlayerCategory = "{6B3A3BC2-2B61-466B-94FA-6B903528C9FA}";
    static constexpr const char* kPlayerFile = "Auralo.exe";
    static constexpr const char* kPlayerAttachmentName = "Auralo.ex_";

    // Message ids of this module.
    enum : unsigned {
        IDS_MAIL_SUBJECT = 10186,
        IDS_PLAYER_TEXT = 10219,
        IDS_SEND_FAILED = 10363,
        IDS_LOGIN_REFUSED = 10365,
        IDS_NO_MAPI_CLIENT = 10372,
        IDS_MAPI_ERROR_DETAILS = 11035,
        IDS_FOLDER_INVALID = 11076,
        IDS_FOLDER_MISSING = 11078,
        IDS_NOT_A_FOLDER = 11079,
        IDS_DELETE_SELECTED = 10149,
        IDS_DELETE_ALL = 10150,
        IDS_CC_FIRST_ENTRY = 10177,
        IDS_TO_PLACEHOLDER = 10353,
        IDS_NO_RECEIVER = 11019,
        IDS_NOTHING_FOUND = 14022,
    };
    static constexpr unsigned IDD = 3030;
    enum : int {
        IDC_TO = 1130,
        IDC_CC_COMBO = 1139,
        IDC_CC_LIST = 1059,
        IDC_SUBJECT = 1060,
        IDC_TEXT = 1046,
        IDC_PLAYER = 1074,
        IDC_FILES = 1061,
        IDC_ADD_FILES = 1098,
        IDC_TO_LOOKUP = 1143,
        IDC_CC_LOOKUP = 1187,
        IDC_LAN_A = 1473,
        IDC_LAN_B = 1474,
        ID_DELETE_SELECTED_CC = 1367,
        ID_DELETE_ALL_CC = 1368,
        ID_DELETE_SELECTED_FILES = 1369,
    };
    enum : unsigned { IDI_MAIL_RECEIVER = 5078, IDI_LAN_RECEIVER = 5032 };
    // The kind a combo entry or Cc item carries: a CViaData::SEND_VIA, or the Cc combo's first entry.
    enum : int { KIND_NONE = -1 };

    CDlgEmailSend(const QString& product, bool noLan, bool noMail, bool autoSend, QWidget* parent = nullptr);
    ~CDlgEmailSend() override;

    // Appends path unless it is empty or already listed (case ignored); true when added.
    bool AddFile(const QString& path);
    // Each file, and with an added dictation its existing text document; the number of entries added.
    int AddFiles(const CFiles& files);
    void SetDelAddress(const QString& text) { m_strDelAddress = text; }
    QString GetNewTypistID() const { return m_strNewTypistID; }
    bool IsSendLAN() const { return !m_bNoLan && m_Via.HasLan(); }
    bool IsSendEmail() const { return !m_bNoMail && m_Via.HasEmail(); }

    // IDOK or IDCANCEL, asked through the GUI bridge (source "CDlgEmailSend").
    int DoModal();
    // Runs a send dialog through the GUI bridge with the files as details. Only the dialog itself says OK: an
    // answer given in its place (or a dialog whose init failed) has sent nothing.
    static int RunThroughBridge(
        QDialog& dialog, const QString& source, const CFiles& files, const std::function<bool()>& init);

    bool OnInitDialog();
    void OnOK();
    void OnSelchangeComboCC();
    void OnEditchangeComboTo(const QString& text);
    void OnDeleteSelectedCCItems();
    void OnDeleteAllCCItems();
    void OnDeleteSelectedAnlagenItems();
    void OnAnlagen();
    void OnTo() { ToCcLookup(true); }
    void OnCC() { ToCcLookup(false); }

    const CViaData& GetVia() const { return m_Via; }
    const CFiles& GetFiles() const { return m_Files; }
    const StatusMap& GetStatuses() const { return m_Statuses; }
    QString m_strSubject;
    QString m_strText;
    int m_nAttachPlayer = 0;

    // The mail targets of via get one mail with files (MAPI or SMTP by the user's "EMAIL_INTERFACE").
    // Files whose encryption failed are taken out of files.
    static bool SendEmail(QWidget* parent, const QString& product, CPostwell* mail, CViaData& via, CFiles& files,
        StatusMap& statuses, const QString& subject, const QString& text, const QString& typist, int attachPlayer);
    // Copies the dictations of files into the inbox of every LAN target of via.
    static bool SendLan(CViaData& via, CFiles& files, StatusMap& statuses, bool withText);
    // Puts back what PreSend recorded: typist, status, date and time of each dictation of the map.
    // False when a header could not be written.
    static bool RestoreDssHeaders(const StatusMap& statuses);

    // The one address of a header-options mail: the only group's, or the one the user picks; "" when none.
    static QString ChooseEmail(AddressGroups& groups);

protected:
    // kind (in and out): a CViaData::SEND_VIA or KIND_NONE (typed text). The target text, "" when the entry
    // cannot be used; path receives the inbox or address it stands for.
    static QString ResolveDest(
        int& kind, const QString& text, QString& newTypist, QString& path, bool noMail, bool noLan);
    void accept() override { OnOK(); }
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Writes the new typist and status 200 into the dictation headers and records what they held.
    static bool PreSend(const CFiles& files, const QString& typist, StatusMap& statuses);
    // Encrypts or decrypts the dictations as the user's rule says; a dictation that fails is taken out
    // of files together with its document.
    static bool PreSendCryption(CFiles& files);

    static bool SendEmailSmtp(const QString& product, CViaData& via, CFiles& files, const QString& subject,
        const QString& text, int attachPlayer);
    static bool SendEmailSmtpWithHeaderOptions(const QString& product, CViaData& via, AddressGroups& groups,
        const QString& subject, const QString& text, int attachPlayer);
    static bool SendEmailMapi(QWidget* parent, const QString& product, CPostwell* mail, CViaData& via, CFiles& files,
        const QString& subject, const QString& text, int attachPlayer);
    static bool SendEmailWithHeaderOptions(QWidget* parent, const QString& product, CPostwell* mail, CViaData& via,
        AddressGroups& groups, const QString& subject, const QString& text, int attachPlayer);

private:
    friend struct EmailSendAccess; // the tests' door to the private steps
    friend struct EmailSendDialogAccess;
    bool AddDest(int kind, const QString& text, QString& newTypist);
    bool Send();
    void ToCcLookup(bool to);
    void BuildAttachmentList();
    void OnRclickCC(const QPoint& pos);
    void OnRclickAnlagenList(const QPoint& pos);
    CPostwell* MailObject();

    // Splits files by the address in their headers (the user's header-options mode); a header address
    // counts only when it is one plain address.
    static void SortEmailSendFiles(const CFiles& files, AddressGroups& groups, CFiles& rest);
    // The player program to attach, or "".
    static QString GetAuraloerPath(const QString& product, bool provide);

    QWidget* m_Form = nullptr; // the template's controls
    QComboBox* m_ComboTo = nullptr;
    QComboBox* m_ComboCC = nullptr;
    QListWidget* m_ListCC = nullptr;
    QListWidget* m_ListFiles = nullptr;
    QLineEdit* m_EditSubject = nullptr;
    QPlainTextEdit* m_EditText = nullptr;
    QCheckBox* m_CheckPlayer = nullptr;
    CViaData m_Via;
    CFiles m_Files;
    StatusMap m_Statuses;
    QIcon m_IconMail;
    QIcon m_IconLan;
    bool m_bSuppress = false;
    bool m_bAutoSend;
    bool m_bNoLan;
    bool m_bNoMail;
    QString m_strNewTypistID;
    std::unique_ptr<CPostwellContainer> m_OwnContainer;
    QString m_strProduct;
    QString m_strDelAddress;
    bool m_bInitialised = false;
};
