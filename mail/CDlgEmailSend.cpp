/*
 * Sends dictations and their documents by mail, over SMTP or MAPI, or copies them into the
 * receivers' network folders. Both ways check the targets, let PreSendCryption encrypt, decrypt or
 * drop files, and have PreSend write the typist and a new status into the dictation headers. The
 * old header values collect in the caller's StatusMap; neither way puts them back itself, so a
 * caller that wants that after a failed send must call RestoreDssHeaders. Depending on the user's
 * header option, mail goes to the given targets, to an address read from the dictation headers, or
 * both in turn.
 */
#include "mail/CDlgEmailSend.h"

#include "base/CFileFnc.h"
#include "base/CGErrBox.h"
#include "base/FileJob.h"
#include "base/FileOpResultText.h"
#include "base/InstallerComponents.h"
#include "base/MailAddress.h"
#include "base/MmcRedirect.h"
#include "base/SpecialFolders.h"
#include "base/UtilsFileTypes.h"
#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "base/WaitCursor.h"
#include "cards/CMMCContainerEx.h"
#include "controls/CProgressDlg.h"
#include "dictfile/DictationCrypt.h"
#include "dictfile/DictationHeader.h"
#include "documents/CDocSelectDlg.h"
#include "documents/CTextFileUtil.h"
#include "mail/MailModules.h"
#include "platform/MessageCodes.h"
#include "users/CMailServerData.h"
#include "users/UserContainer.h"
#include "dictfile/DictationBlocks.h"

#include <QApplication>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace {

constexpr int kMapiTimeout = 10000;
constexpr int kCsidlProgramFilesCommon = 43;
constexpr int kTypistLength = 16;

bool isDictation(const QString& file)
{
    return Utils::GetIDXFileType(file) != -1;
}

bool listHolds(const CFiles& files, const QString& file, bool dictation = false)
{
    for (const QString& f : files)
        if (Utils::IsSameFileName(f, file, dictation)) return true;
    return false;
}

void warn(unsigned id, const QString& details = QString())
{
    CGErrBox& box = CGErrBox::GetErrBox();
    if (!details.isEmpty()) box.ErrDetailsDirect(details);
    box.ErrBox(CGErrBox::Warning, id);
}

QString mailText(const QString& text, int attachPlayer)
{
    // An empty text becomes the player note alone, without the blank line that otherwise parts the
    // two.
    if (!attachPlayer) return text;
    const QString player = Utils::LoadStringA(CDlgEmailSend::IDS_PLAYER_TEXT);
    return text.isEmpty() ? player : text + QStringLiteral("\n\n") + player;
}

struct Recipient
{
    QString address;
    bool cc = false;
};

// The targets' addresses in list order: users by their "EMAIL", addresses as they stand.
std::vector<Recipient> recipientsOf(const CViaData& via)
{
    const CUserContainer* users = AfxGetUserContainerAppPtr();
    std::vector<Recipient> out;
    const CFiles& to = via.GetToArray();
    const auto& kinds = via.GetViaArray();
    // The two arrays run in parallel, the kind at i telling how to read the target at i; the loop
    // ends with the shorter one.
    for (size_t i = 0; i < to.size() && i < kinds.size(); ++i) {
        const CViaData::VIA kind = kinds[i];
        // Network targets are skipped, so a mixed list may be passed in.
        if (kind == CViaData::VIA_LAN) continue;
        const bool user = kind == CViaData::VIA_EMAIL_USER_TO || kind == CViaData::VIA_EMAIL_USER_CC;
        Recipient r;
        r.address = user ? (users ? users->GetEmail(to[i], QString()) : QString()) : to[i];
        r.cc = kind == CViaData::VIA_EMAIL_USER_CC || kind == CViaData::VIA_EMAIL_ADDRESS_CC;
        out.push_back(r);
    }
    return out;
}

CFiles filesOfGroups(const CDlgEmailSend::AddressGroups& groups)
{
    // Flattens the groups into one file list and drops their addresses, because the callers have
    // by then settled on one address for the whole mail.
    CFiles out;
    for (const auto& [address, files] : groups)
        for (const QString& f : files) out.push_back(f);
    return out;
}

// The card container that runs the program's file jobs (history and protocol included), if any.
CMMCContainerEx* jobContainer()
{
    // The cast gives null both when there is no user container and when it is of another type; the
    // application's card container is then tried, and that may be null too, so callers test the
    // result.
    if (auto* c = dynamic_cast<CMMCContainerEx*>(AfxGetUserContainerAppPtr())) return c;
    return AfxGetMMCContainerExAppPtr();
}

// results, when given, receives one FileOpResult code per pair.
bool runJob(FileJob job, std::vector<int>* results = nullptr)
{
    // With a card container the job and its results go through it. Without one the job runs
    // directly, and the outcome of each pair is copied into results here, in the order of the
    // pairs.
    if (CMMCContainerEx* cards = jobContainer()) return cards->RunAndTell(std::move(job), nullptr, results);
    const FileJobResult result = CFileFnc::RunJob(job);
    if (results) {
        results->clear();
        for (const PairOutcome& o : result.pairs) results->push_back(o.result);
    }
    return result.ok();
}

// Sources and targets belong together by index. A header update passes the same list twice, a copy
// passes the receiver's folder repeated once for each source.
FileJob makeJob(FileJob::Operation op, const CFiles& sources, const CFiles& targets)
{
    FileJob job;
    job.operation = op;
    job.sources = sources;
    job.targets = targets;
    job.status = CDssHeader::STATUS_200;
    job.options = FileJobOption::Verify | FileJobOption::Pauses | FileJobOption::Protocol | FileJobOption::History;
    if (CMMCContainerEx* cards = jobContainer()) job.ident = cards->GetIdent();
    return job;
}

// Saves what PreSend is about to overwrite: the typist, the status, and the received date and
// time, which change as a side effect of setting the status. putBack is its counterpart, so a
// value added here must be restored there as well.
_STATUSFILEMAP recordOf(const CDssHeader& h)
{
    _STATUSFILEMAP r;
    r.status = h.GetStatus();
    r.date = h.Block2().GetText(CDssHeader2::OFS_RECEIVED_DATE, 6);
    r.time = h.Block2().GetText(CDssHeader2::OFS_RECEIVED_TIME, 6);
    r.typist = h.GetTypist();
    return r;
}

void putBack(CDssHeader& h, const _STATUSFILEMAP& r)
{
    h.SetTypist(r.typist);
    h.SetStatus(r.status, true);
    // After the status: setting it stamps the received date and time anew.
    h.Block2().SetText(CDssHeader2::OFS_RECEIVED_DATE, 6, r.date);
    h.Block2().SetText(CDssHeader2::OFS_RECEIVED_TIME, 6, r.time);
}

bool cardRoute(const QString& file)
{
    return MmcRedirect::IsActive(MmcRedirect::FEATURE_FILES) && MmcRedirect::IsOnClientDrive(file);
}

// One mail over SMTP with the user's server data; the upload runs on a worker while the window paints.
// player: the player program to attach, or "".
bool smtpSend(const CContacts& to, const CContacts& cc, const CFiles& files, const QString& subject,
    const QString& text, int attachPlayer, const QString& player)
{
    IMailModules* modules = IMailModules::Get();
    const CUserContainer* users = AfxGetUserContainerAppPtr();
    // Both are needed: the container supplies the server data, the modules supply the controllers.
    // Nothing has been sent at this point.
    if (!modules || !users) {
        warn(CDlgEmailSend::IDS_SEND_FAILED);
        return false;
    }
    const CMailServerData data
        = users->GetMailServerData(CMailServerData::SERVER_SMTP, CMailServerData::SOURCE_BY_USER, QString());
    const int identify = data.Identify();
    int mode = CSMTPController::AUTH_NONE;
    CMailServerData::ServerType login = CMailServerData::SERVER_SMTP;
    // 0 logs in with the SMTP user and password, 1 with those stored for POP3, and 2 uses AUTH_1
    // after a POP3 test in the worker below. Other values leave AUTH_NONE.
    switch (identify) {
    case 0: mode = CSMTPController::AUTH_LOGIN; break;
    case 1:
        mode = CSMTPController::AUTH_LOGIN;
        login = CMailServerData::SERVER_POP3;
        break;
    case 2: mode = CSMTPController::AUTH_1; break;
    default: break;
    }
    const QString server = data.Server(CMailServerData::SERVER_SMTP);
    const int port = data.Port(CMailServerData::SERVER_SMTP);
    const QString user = data.User(login), password = data.Password(login);
    const QString pop3Server = data.Server(CMailServerData::SERVER_POP3);
    const int pop3Port = data.Port(CMailServerData::SERVER_POP3);
    const QString pop3User = data.User(CMailServerData::SERVER_POP3);
    const QString pop3Password = data.Password(CMailServerData::SERVER_POP3);
    // The sender's name and address are read from the POP3 entry whichever login is used, even
    // when POP3 is not contacted at all.
    const QString senderName = data.Name(CMailServerData::SERVER_POP3);
    const QString senderAddress = data.Address(CMailServerData::SERVER_POP3);

    CSMTPController::Attachments attachments;
    // The second value is the name shown for the attachment. It stays empty for the files and is
    // set for the player.
    for (const QString& f : files) attachments.append({f, QString()});
    if (attachPlayer && !player.isEmpty())
        attachments.append({player, QString::fromLatin1(CDlgEmailSend::kPlayerAttachmentName)});
    const QString body = mailText(text, attachPlayer);

    // The start values matter. pop3 is 1, so the check after the run passes when no POP3 test was
    // made; sent is 0, so an SMTP controller that could not be created counts as a failure.
    int pop3 = 1, sent = 0;
    QString detail;
    // The worker only fills pop3, sent and detail, which it holds by reference. The warnings wait
    // until the call has returned, so no box is opened from the worker.
    CProgressDlg::RunWhileBusy([&] {
        // The POP3 test has to come first: if it does not return 1, the lambda ends and no SMTP
        // controller is created.
        if (identify == 2) {
            auto test = modules->CreatePop3Controller(pop3Server, pop3Port, pop3User, pop3Password);
            pop3 = test ? test->TestServer() : 0;
            if (pop3 != 1) {
                if (test) detail = test->LastErrorDetail();
                return;
            }
        }
        auto smtp = modules->CreateSmtpController(server, port, user, password, mode);
        if (!smtp) return;
        sent = smtp->SendEMail(senderName, senderAddress, to, cc, subject, body, attachments);
        detail = smtp->LastErrorDetail();
    });
    if (pop3 != 1) {
        // Anything but 1 is a failure, and two bits together select the login message. For example
        // 0x8200 has both 0x8000 and 0x0200 and reports a refused login, while 0x8000 alone gives
        // the general message.
        warn((pop3 & 0x8000) && (pop3 & 0x0200) ? CDlgEmailSend::IDS_LOGIN_REFUSED : CDlgEmailSend::IDS_SEND_FAILED,
            detail);
        return false;
    }
    if (sent != 1) {
        // Same scheme as for POP3, but the SMTP result pairs 0x0200 with 0x4000, so the two tests
        // cannot share one mask.
        warn((sent & 0x4000) && (sent & 0x0200) ? CDlgEmailSend::IDS_LOGIN_REFUSED : CDlgEmailSend::IDS_SEND_FAILED,
            detail);
        return false;
    }
    return true;
}

// The mail object to use: the caller's, else one of the installed MAPI module for this call.
class MapiMail
{
public:
    explicit MapiMail(CPostwell* given)
        : m_mail(given)
    {
        // A mail object from the caller is used as it is: no container is created and Term is not
        // called for it.
        if (m_mail) return;
        if (IMailModules* modules = IMailModules::Get()) {
            m_container = modules->CreatePostwellContainer();
            // The mail is fetched only after Init has succeeded, and m_ownInit notes that a Term
            // is now owed. If a step fails, get() returns null and the callers report that there
            // is no mail client.
            if (m_container && m_container->Init()) {
                m_mail = m_container->GetMail();
                m_ownInit = true;
            }
        }
    }
    ~MapiMail()
    {
        // Runs while m_container still exists, since members are destroyed after the destructor's
        // body.
        if (m_ownInit) m_container->Term();
    }
    // Copying is barred because a second object would call Term again for the same Init.
    MapiMail(const MapiMail&) = delete;
    MapiMail& operator=(const MapiMail&) = delete;
    CPostwell* get() const { return m_mail; }

private:
    CPostwell* m_mail = nullptr;
    std::unique_ptr<CPostwellContainer> m_container;
    bool m_ownInit = false;
};

bool mapiSend(QWidget* parent, CPostwell& mail, const CViaData& via, const std::vector<Recipient>& recipients,
    const CFiles& files, const QString& subject, const QString& text, int attachPlayer, const QString& player)
{
    const CGUserData* user = AfxGetUserDataPtr();
    // An empty subject is replaced by the standard one here; the SMTP way passes the subject on
    // unchanged.
    mail.SetSubject(subject.isEmpty() ? Utils::LoadStringA(CDlgEmailSend::IDS_MAIL_SUBJECT) : subject);
    mail.SetText(mailText(text, attachPlayer));
    // The sender set in via goes first, then the user's own address; with neither, the sender is
    // empty.
    mail.SetFrom(!via.m_From.isEmpty() ? via.m_From : (user ? user->m_Email : QString()));
    for (const Recipient& r : recipients) {
        if (r.cc)
            mail.AddCc(r.address);
        else
            mail.AddTo(r.address);
    }
    for (const QString& f : files) mail.AddAttach(f, nullptr);
    if (attachPlayer && !player.isEmpty()) {
        const QString name = QString::fromLatin1(CDlgEmailSend::kPlayerAttachmentName);
        mail.AddAttach(player, &name);
    }
    CPostwell::CLogonData logon;
    if (user) {
        logon.profile = user->m_Login;
        logon.password = user->m_Password;
    }
    logon.parent = parent;
    logon.timeout = kMapiTimeout;
    // Send reports success with a value other than 0. The error code is read straight after a
    // failure and serves both the details and the message text.
    if (mail.Send(logon, false) != 0) return true;
    const int code = mail.GetLastError();
    CGErrBox& box = CGErrBox::GetErrBox();
    box.ErrDetails(CDlgEmailSend::IDS_MAPI_ERROR_DETAILS, {code});
    box.ErrBox(CGErrBox::Warning, 2, 432, mail.GetErrMsgText(code));
    return false;
}

} // namespace

// ---- before sending ----

bool CDlgEmailSend::PreSendCryption(CFiles& files)
{
    CUserContainer* users = AfxGetUserContainerAppPtr();
    if (!users) return false;
    // Works on a copy, so a return of false leaves the caller's list as it was. actions is read by
    // the index of copy, and a file without an entry counts as ACTION_NONE.
    CFiles copy = files;
    std::vector<DssCrypt::Pair> actions;
    if (!users->DssEncryption(copy, actions, 1, true)) return false;
    const CGUserData* user = users->GetLoggedInUserData();
    const unsigned short version = user ? user->m_EncryptionVersion : 1;
    CFiles kept;
    for (size_t i = 0; i < copy.size(); ++i) {
        QString file = copy[i];
        QString password = i < actions.size() ? actions[i].second : QString();
        const int action = i < actions.size() ? actions[i].first : DssCrypt::ACTION_NONE;
        bool ok = true;
        // A file that is already in the wanted state, encrypted or plain, is not converted again
        // and counts as done. An unknown action counts as a failure.
        switch (action) {
        case DssCrypt::ACTION_NONE: break;
        case DssCrypt::ACTION_ENCRYPTED:
            if (!Dss::IsEncrypted(file)) ok = users->EncryptFileA(file, password, version, false);
            break;
        case DssCrypt::ACTION_DECRYPTED:
            if (Dss::IsEncrypted(file)) ok = users->DecryptFileA(file, password, false, false);
            break;
        default: ok = false; break;
        }
        // A file whose conversion failed is left out while the call still returns true, so the
        // list can come back shorter or even empty.
        if (ok) kept.push_back(file);
    }
    // A dictation that is not sent keeps its document back too.
    CFiles removed;
    for (const QString& f : files)
        if (!listHolds(kept, f, isDictation(f))) removed.push_back(f);
    // If a dictation was dropped and its document is still in kept, the document is taken out
    // here. With a dictation A, its document A1 and a dictation B, a failed A leaves just B.
    for (const QString& r : removed) {
        if (!isDictation(r)) continue;
        const QString doc = CTextFileUtil::GetExistingTxtFile(r);
        if (doc.isEmpty()) continue;
        CFiles next;
        for (const QString& f : kept)
            if (!Utils::IsSameFileName(f, doc)) next.push_back(f);
        kept = next;
    }
    files = kept;
    return true;
}

bool CDlgEmailSend::PreSend(const CFiles& files, const QString& typist, StatusMap& statuses)
{
    // Without a typist the headers stay untouched and nothing is recorded, which counts as
    // success.
    if (files.empty() || typist.isEmpty()) return true;
    // The map is not emptied: a dictation that an earlier step of the same send (the mail before the
    // network) already changed keeps its first record, the values to put back.
    auto record = [&statuses](const QString& file, const _STATUSFILEMAP& before) {
        if (!statuses.contains(file)) statuses.insert(file, before);
    };
    CFiles dictations;
    for (const QString& f : files)
        if (isDictation(f)) dictations.push_back(f);
    // A longer name is cut to its first 16 characters for both the card route and the file job.
    const QString newTypist = typist.left(kTypistLength);

    bool onCard = false;
    // One dictation on a client drive is enough to choose the card route for this call.
    if (MmcRedirect::IsActive(MmcRedirect::FEATURE_FILES))
        for (const QString& f : dictations) onCard = onCard || MmcRedirect::IsOnClientDrive(f);
    if (onCard) {
        bool ok = true;
        for (const QString& f : dictations) {
            if (!MmcRedirect::IsOnClientDrive(f)) continue;
            CDssHeader h;
            if (!h.ImportBlocksFromCardDll(f)) {
                ok = false;
                continue;
            }
            // Taken before the header is changed but stored only after the export has succeeded,
            // so RestoreDssHeaders does not later rewrite a card header that was left unchanged.
            const _STATUSFILEMAP before = recordOf(h);
            h.SetTypist(newTypist);
            h.SetStatus(CDssHeader::STATUS_200, false);
            if (h.ExportBlocksToCardDll(f))
                record(f, before);
            else
                ok = false;
        }
        return ok;
    }
    if (dictations.empty()) return true;
    // Every header the status job changes is recorded first, the card module in use or not.
    for (const QString& f : dictations) {
        // A header that cannot be read is not changed by the job either.
        CDssFileHeader h;
        if (h.Open(f, false) == 0) record(f, recordOf(h.GetHeader()));
    }
    // An update in place: each dictation is its own target. makeJob has already set the status, so
    // only the typist is added.
    FileJob job = makeJob(FileJob::Update, dictations, dictations);
    job.typist = newTypist;
    return runJob(std::move(job));
}

bool CDlgEmailSend::RestoreDssHeaders(const StatusMap& statuses)
{
    bool ok = true;
    for (auto it = statuses.cbegin(); it != statuses.cend(); ++it) {
        const QString& file = it.key();
        if (!isDictation(file)) continue;
        // The route is chosen anew for each file, so one map may hold dictations on a client drive
        // next to others.
        if (cardRoute(file)) {
            CDssHeader h;
            if (!h.ImportBlocksFromCardDll(file)) {
                ok = false;
                continue;
            }
            putBack(h, it.value());
            // The export stands left of &&, so it runs even after an earlier file has failed. A
            // failure is remembered in ok and does not keep the remaining headers from being
            // restored.
            ok = h.ExportBlocksToCardDll(file) && ok;
            continue;
        }
        CDssFileHeader h;
        if (h.Open(file, true) != 0) {
            ok = false;
            continue;
        }
        putBack(h.GetHeader(), it.value());
        // Open and Close report success as 0. Close comes first in the expression for the same
        // reason as the export above.
        ok = h.Close(true) == 0 && ok;
    }
    return ok;
}

void CDlgEmailSend::SortEmailSendFiles(const CFiles& files, AddressGroups& groups, CFiles& rest)
{
    const CGUserData* user = AfxGetUserDataPtr();
    // Mode 2 reads the sender's address from the header, mode 1 the address it names as receiver.
    // In other modes the key stays empty and the files land in rest.
    const int mode = user ? user->m_HeaderOptions : 0;
    for (const QString& file : files) {
        const QString doc = CTextFileUtil::GetExistingTxtFile(file);
        QString key;
        if (mode == 2)
            key = DssHeader::GetEmailFromOfFile(file).trimmed();
        else if (mode == 1)
            key = DssHeader::GetEmailAddressOfFile(file).trimmed();
        // A header is outside data: anything but one plain address names nobody.
        if (!Utils::IsPlainMailAddress(key)) key.clear();
        // groups[key] creates the group at its first file. The document is then added to the same
        // list, so it stays with its dictation.
        CFiles& into = key.isEmpty() ? rest : groups[key];
        into.push_back(file);
        if (!doc.isEmpty()) into.push_back(doc);
    }
}

// ---- mail ----

bool CDlgEmailSend::SendEmail(QWidget* parent, const QString& product, CPostwell* mail, CViaData& via, CFiles& files,
    StatusMap& statuses, const QString& subject, const QString& text, const QString& typist, int attachPlayer)
{
    if (!via.HasEmail() || !via.assert_valid() || via.CheckAbsense(true, false) <= 0) return false;
    // Has to run before PreSend: files dropped here then get neither a new typist and status nor a
    // record in statuses.
    if (!PreSendCryption(files)) return false;
    PreSend(files, typist, statuses);
    WaitCursor wait;
    // The restriction to mail is made on a copy, so the network targets in the caller's via remain
    // for a later SendLan.
    CViaData targets(via);
    if (targets.RestrictEmail() <= 0) return false;
    CGUserData* user = AfxGetUserDataPtr();
    if (!user) return false;
    // 1 selects SMTP and 0 MAPI; other values end the send. PreSend has run by then, so statuses
    // may already hold records.
    const int iface = user->m_EmailInterface;
    if (iface != 0 && iface != 1) return false;
    const bool smtp = iface == 1;
    const int mode = user->m_HeaderOptions;
    if (mode == 1 || mode == 2) {
        AddressGroups groups;
        CFiles rest;
        SortEmailSendFiles(files, groups, rest);
        // Two mails are tried, and the second only if the first succeeded. SMTP sends the files
        // without a header address first, to the normal targets; MAPI begins with the grouped
        // files.
        bool ok;
        if (smtp)
            ok = SendEmailSmtp(product, targets, rest, subject, text, attachPlayer)
                && SendEmailSmtpWithHeaderOptions(product, targets, groups, subject, text, attachPlayer);
        else
            ok = SendEmailWithHeaderOptions(parent, product, mail, targets, groups, subject, text, attachPlayer)
                && SendEmailMapi(parent, product, mail, targets, rest, subject, text, attachPlayer);
        // One send only, whatever became of it; the record is not written here.
        if (CGUserData* now = AfxGetUserDataPtr()) now->m_HeaderOptions = 0;
        return ok;
    }
    return smtp ? SendEmailSmtp(product, targets, files, subject, text, attachPlayer)
                : SendEmailMapi(parent, product, mail, targets, files, subject, text, attachPlayer);
}

bool CDlgEmailSend::SendEmailSmtp(
    const QString& product, CViaData& via, CFiles& files, const QString& subject, const QString& text, int attachPlayer)
{
    CContacts to, cc;
    // One pass splits the recipients by their cc flag and keeps the order of the targets within
    // both lists.
    for (const Recipient& r : recipientsOf(via)) (r.cc ? cc : to).append(CContact({}, {}, r.address));
    return smtpSend(
        to, cc, files, subject, text, attachPlayer, attachPlayer ? GetAuraloerPath(product, true) : QString());
}

bool CDlgEmailSend::SendEmailSmtpWithHeaderOptions(const QString& product, CViaData& via, AddressGroups& groups,
    const QString& subject, const QString& text, int attachPlayer)
{
    // The files of all groups go out in one mail to this one address. It is empty when there are
    // no groups or the choice was cancelled, and then nothing is sent.
    const QString address = ChooseEmail(groups);
    if (address.isEmpty()) return false;
    CContacts to {CContact({}, {}, address)}, cc;
    const CFiles& targets = via.GetToArray();
    const auto& kinds = via.GetViaArray();
    // The header address takes the place of the given main receivers. Of the targets in via, only
    // plain CC addresses are kept; users set as CC are not.
    for (size_t i = 0; i < targets.size() && i < kinds.size(); ++i)
        if (kinds[i] == CViaData::VIA_EMAIL_ADDRESS_CC) cc.append(CContact({}, {}, targets[i]));
    return smtpSend(to, cc, filesOfGroups(groups), subject, text, attachPlayer,
        attachPlayer ? GetAuraloerPath(product, true) : QString());
}

bool CDlgEmailSend::SendEmailMapi(QWidget* parent, const QString& product, CPostwell* mail, CViaData& via,
    CFiles& files, const QString& subject, const QString& text, int attachPlayer)
{
    MapiMail object(mail);
    if (!object.get()) {
        warn(IDS_NO_MAPI_CLIENT);
        return false;
    }
    return mapiSend(parent, *object.get(), via, recipientsOf(via), files, subject, text, attachPlayer,
        attachPlayer ? GetAuraloerPath(product, true) : QString());
}

bool CDlgEmailSend::SendEmailWithHeaderOptions(QWidget* parent, const QString& product, CPostwell* mail, CViaData& via,
    AddressGroups& groups, const QString& subject, const QString& text, int attachPlayer)
{
    // Created before the address is asked for, so nobody has to choose one only to learn that
    // there is no mail client.
    MapiMail object(mail);
    if (!object.get()) {
        warn(IDS_NO_MAPI_CLIENT);
        return false;
    }
    const QString address = ChooseEmail(groups);
    if (address.isEmpty()) return false;
    // The chosen address is the sole recipient here, without the CC addresses the SMTP way adds;
    // mapiSend uses via just for the sender.
    Recipient to;
    to.address = address;
    return mapiSend(parent, *object.get(), via, {to}, filesOfGroups(groups), subject, text, attachPlayer,
        attachPlayer ? GetAuraloerPath(product, true) : QString());
}

QString CDlgEmailSend::ChooseEmail(AddressGroups& groups)
{
    if (groups.empty()) return {};
    // With a single group there is nothing to choose, so no dialog opens.
    if (groups.size() == 1) return groups.begin()->first;
    CDocSelectDlg dialog(&groups, CDocSelectDlg::MODE_FILES);
    if (dialog.DoModal() != platform::IDOK) return {};
    const QString chosen = dialog.GetSelectedText();
    // The dialog's text is accepted only if it is one of the group addresses; anything else counts
    // as no choice.
    return groups.count(chosen) ? chosen : QString();
}

QString CDlgEmailSend::GetAuraloerPath(const QString& product, bool provide)
{
    // Looks in four places in turn: the installed component, two folders under the common program
    // files, and the program's own folder. A path is returned only if the file exists; an empty
    // result means that no player is attached.
    QString path;
    if (Utils::ProvideInstallerComponentPath(QString::fromLatin1(kPlayerCategory), product, path, provide ? 0 : -1)
        && !path.isEmpty() && QFileInfo::exists(path))
        return path;
    // Must outlive the loop, which uses a pointer into its bytes.
    const QByteArray tools = (product + QStringLiteral("/Tools")).toUtf8();
    for (const char* sub : {tools.constData(), "DSS-SDK"}) {
        path = Utils::GetSpecialFolderFilePath(kCsidlProgramFilesCommon, kPlayerFile, sub, false);
        if (!path.isEmpty() && QFileInfo::exists(path)) return path;
    }
    path = Utils::GetModuleFolderFilePath(kPlayerFile, nullptr);
    if (!path.isEmpty() && QFileInfo::exists(path)) return path;
    return {};
}

// ---- the network ----

bool CDlgEmailSend::SendLan(CViaData& via, CFiles& files, StatusMap& statuses, bool withText)
{
    CUserContainer* users = AfxGetUserContainerAppPtr();
    if (!users || !via.HasLan() || !via.assert_valid() || via.CheckAbsense(false, true) <= 0) return false;
    CViaData targets(via);
    if (targets.RestrictLan() <= 0) return false;
    if (!PreSendCryption(files)) return false;
    // Safe to take without a further test because RestrictLan returned more than 0. This first
    // receiver becomes the typist in the headers, even if there are several, unless it is an
    // author.
    const QString first = targets.GetToArray().front();
    if (!users->IsAutor(first)) PreSend(files, first, statuses);

    // A dictation whose document is in the list takes it along, so the document keeps the dictation's
    // name in the receiver's folder even where the dictation gets a new one there.
    CFiles withDoc, plain;
    for (const QString& f : files) {
        // Documents in the list are not copied on their own; they travel with their dictation
        // through the WithText job.
        if (!isDictation(f)) continue;
        const QString doc = CTextFileUtil::GetExistingTxtFile(f);
        ((withText || (!doc.isEmpty() && listHolds(files, doc))) ? withDoc : plain).push_back(f);
    }
    bool sourcesOnCard = false;
    if (MmcRedirect::IsActive(MmcRedirect::FEATURE_FILES))
        for (const QString& f : files) sourcesOnCard = sourcesOnCard || MmcRedirect::IsOnClientDrive(f);

    CGErrBox& box = CGErrBox::GetErrBox();
    bool result = true;
    CFiles folders;
    // Receivers that share one inbox (a pool, however its path is written) get each dictation once.
    std::vector<std::pair<dev_t, ino_t>> served;
    for (const QString& target : targets.GetToArray()) {
        const QString folder = users->GetSendPath(target, QString());
        // A zero character would end the path early in stat, which would then test another folder
        // than the one named.
        if (folder.isEmpty() || folder.contains(QChar(0))) {
            box.ErrBox(CGErrBox::Error, IDS_FOLDER_INVALID, {folder});
            result = false;
            continue;
        }
        struct stat st
        { };
        if (::stat(QFile::encodeName(folder).constData(), &st) != 0) {
            // Kept at once, since the calls that follow may overwrite errno.
            const int error = errno;
            if (error == ENOENT || error == ENOTDIR)
                box.ErrBox(CGErrBox::Error, IDS_FOLDER_MISSING, {folder});
            else if (error != 0)
                box.ErrBoxSystem(CGErrBox::Error, error, folder);
            // An unusable folder fails the send as a whole, but the loop goes on, so the other
            // receivers still get their files.
            result = false;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            box.ErrBox(CGErrBox::Error, IDS_NOT_A_FOLDER, {folder});
            result = false;
            continue;
        }
        // Device and inode identify the folder itself, whatever its spelling. If two receivers
        // have /pool/in and /pool/x/../in, both give the same pair and the second is skipped
        // without counting as an error.
        const std::pair<dev_t, ino_t> id {st.st_dev, st.st_ino};
        if (std::find(served.begin(), served.end(), id) != served.end()) continue;
        served.push_back(id);
        folders.push_back(folder);
    }
    // One job a receiver (one for the dictations that take their documents along, one for the others):
    // a copy that failed is taken back from the dictation's history only while no other receiver's
    // record follows it there. Any pair that failed fails the send, and the receiver's folder is named
    // once with the system's text of its first failure.
    for (const QString& folder : folders) {
        // Declared outside the inner loop so that both jobs of a receiver share it and lead to one
        // box at most.
        int failure = FOR_OK;
        for (const bool text : {true, false}) {
            const CFiles& sources = text ? withDoc : plain;
            if (sources.empty()) continue;
            // The folder is repeated to match the sources: three dictations give three pairs with
            // the same target.
            FileJob job = makeJob(FileJob::Copy, sources, CFiles(sources.size(), folder));
            job.options |= FileJobOption::UniqueNames;
            job.options.setFlag(FileJobOption::WithText, text);
            job.options.setFlag(FileJobOption::SourcesOnCard, sourcesOnCard);
            job.progress.target = FileJobProgress::Dialog;
            std::vector<int> results;
            const bool ok = runJob(std::move(job), &results);
            result = result && ok;
            for (const int r : results) {
                result = result && r == FOR_OK;
                // A cancelled pair fails the send but is not kept as the cause. For the results
                // FOR_OK, FOR_CANCELLED and then an error, the box names the error; if pairs were
                // only cancelled, no box appears.
                if (failure == FOR_OK && r != FOR_OK && r != FOR_CANCELLED) failure = r;
            }
        }
        if (failure != FOR_OK)
            box.ErrBox(CGErrBox::Error, CGErrBox::ClassNone, 0, QStringLiteral("'%1' - %2"),
                {folder, FileOpResultText(failure)});
    }
    return result;
}
