#pragma once
// Sending dictations to colleagues: a copy into each receiver's inbox over the network, or one mail with
// the dictations and their documents through the SMTP or the MAPI module. The operations are static so
// that client programs call them without the send dialog; they report their failures themselves, by
// message id through CGErrBox.
//
// Before anything goes out the new typist and status 200 are written into the dictation headers, and
// what they held before is kept in the caller's status map: a send that failed puts them back with
// RestoreDssHeaders, or the dictation looks sent and nobody types it.
#include "base/CFiles.h"
#include "history/CCollaborationClient.h"
#include "users/CViaData.h"

#include <QMap>
#include <QString>

#include <map>

class CPostwell;
class QWidget;

class CDlgEmailSend
{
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
        IDS_NO_MAPI_CLIENT = 10366,
        IDS_MAPI_ERROR_DETAILS = 11035,
        IDS_FOLDER_INVALID = 11076,
        IDS_FOLDER_MISSING = 11078,
        IDS_NOT_A_FOLDER = 11079,
    };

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
    // Splits files by the address in their headers (the user's header-options mode); a header address
    // counts only when it is one plain address.
    static void SortEmailSendFiles(const CFiles& files, AddressGroups& groups, CFiles& rest);
    // The player program to attach, or "".
    static QString GetAuraloerPath(const QString& product, bool provide);
};
