// Mailing an entry's (or the recorder's) files: grouped by the recipient in their headers, the rest to
// the entry's address, through the MAPI container or an SMTP controller. Every file is reported on its
// own: only a file whose own mail was accepted counts as sent and gets the archive mark.
#include "transfer/job/CTransferJob.h"

#include "base/CGErrBox.h"
#include "base/CUserException.h"
#include "base/CopyEngine.h"
#include "base/FileOpServices.h"
#include "base/MailAddress.h"
#include "base/UtilsFileTypes.h"
#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "controls/CProgressDlg.h"
#include "dictfile/DictationHeader.h"
#include "history/CCollaborationClient.h"
#include "mail/FailureReason.h"
#include "mail/MailResults.h"
#include "platform/MessageCodes.h"
#include "platform/MessageFormat.h"
#include "transfer/CVessikonApp.h"
#include "transfer/MailModules.h"
#include "transfer/job/RunProtocol.h"

#include <QCoreApplication>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

constexpr unsigned IDS_SUBJECT = 10186;
constexpr unsigned IDS_NO_MAIL_CONTAINER = 11011;
constexpr unsigned IDS_NO_RECIPIENT = 11512;
constexpr unsigned IDS_SENT_SMTP = 11513;
constexpr unsigned IDS_SENT_MAPI = 11514;
constexpr unsigned IDS_BAD_HEADER_ADDRESS = 11515;
constexpr unsigned IDS_SMTP_FAILED = 10363;
constexpr unsigned IDS_SMTP_LOGIN_FAILED = 10365;
constexpr int kLogonTimeout = 10000;
// SendSmtp's answer for a mail a quit stopped before its end went out: nothing was sent and nothing failed.
constexpr int kMailQuit = -1;

QString text(unsigned id, const QVariantList& inserts = {})
{
    return platform::formatMessage(Utils::LoadStringA(id), inserts);
}

QString systemLoginName()
{
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
    return QString::fromLocal8Bit(found->pw_name);
}

// The user the program mails for: the one logged in, else the one of the system's login, else the only one.
const CGUserData* mailingUser(CCollaborationClient* client)
{
    if (!client) return nullptr;
    if (const CGUserData* user = client->GetLoggedInUserData()) return user;
    if (const QString login = systemLoginName(); !login.isEmpty())
        if (const CGUserData* user = client->GetUserDataByCiSearchWhat(login, CGUser::SEARCH_LOGIN)) return user;
    return client->GetUserCount() == 1 ? client->GetUserDataByIndex(0UL) : nullptr;
}

bool isSenderAddress(const QString& address)
{
    return Utils::IsPlainMailAddress(address) && address.contains(u'@');
}

} // namespace

// A sender servers accept and the typist can answer. Without one nothing is sent (the mail module refuses the
// null sender): the mail page asks for an address then.
void CTransferJob::MailSender(const CVessikonData& data, CCollaborationClient* client, QString& name, QString& address)
{
    name.clear();
    address.clear();
    if (isSenderAddress(data.m_strSenderAddress.trimmed())) {
        address = data.m_strSenderAddress.trimmed();
        return;
    }
    const QString login = data.m_bSmtpLogin ? data.m_strUserName.trimmed() : QString();
    if (const CGUserData* user = mailingUser(client)) {
        for (const QString& candidate : {user->m_Email.trimmed(), user->m_Pop3EmailAddress.trimmed()})
            if (isSenderAddress(candidate)) {
                address = candidate;
                name = !user->m_Name.trimmed().isEmpty() ? user->m_Name.trimmed() : user->m_Pop3Name.trimmed();
                return;
            }
    }
    if (isSenderAddress(login)) address = login;
}

namespace {

// Tells the user that the server did not take a mail, and answers the protocol's text of it. The box's
// details and the protocol line name the reason (certificate, no encryption, time-out ...).
QString tellSmtpFailure(int result, const QString& detail)
{
    const unsigned id = (result & 0x4000) && (result & 0x200) ? IDS_SMTP_LOGIN_FAILED : IDS_SMTP_FAILED;
    CGErrBox& box = CGErrBox::GetErrBox();
    if (!detail.isEmpty()) box.ErrDetailsDirect(detail);
    box.ErrBox(platform::StyleWarning, id);
    QString error = text(id);
    if (const QString reason = mail::failureReason(result); !reason.isEmpty() && id != IDS_SMTP_LOGIN_FAILED)
        error += u' ' + reason;
    return error;
}

} // namespace

CPostwell* CTransferJob::GetMailContainer()
{
    if (m_host.mailContainer) return m_host.mailContainer();
    if (auto* app = dynamic_cast<CVessikonApp*>(QCoreApplication::instance())) return app->GetMailContainer();
    return nullptr;
}

bool CTransferJob::IsPlainMailAddress(const QString& address)
{
    return Utils::IsPlainMailAddress(address);
}

bool CTransferJob::SendMails(
    QString& error, const CFiles& files, const int* index, std::vector<bool>* sent, const CFiles* sources)
{
    if (sent) sent->assign(files.size(), false);
    if (files.empty()) return true;

    // Without a MAPI client there may well be SMTP: the container is asked for only when MAPI sends.
    const int kind = m_data.GetMailInterface();
    CPostwell* mail = kind == 0 ? GetMailContainer() : nullptr;
    if (kind == 0 ? !mail : kind == 1 && !IMailModules::Get()) {
        error = text(IDS_NO_MAIL_CONTAINER);
        // Each file that stays for want of a mail program gets its line, as every refused file does.
        LogMail(sources && sources->size() == files.size() ? *sources : files, QString(), kMailFailedKind, error);
        return false;
    }
    ShowProgress();

    m_mailSourceOf.clear();
    m_mailAccepted.clear();
    for (size_t i = 0; i < files.size(); ++i)
        m_mailSourceOf[files[i]] = sources && i < sources->size() ? sources->at(i) : files[i];

    MailGroups groups;
    CFiles refused;
    if (index && *index >= 0 && *index < CVessikonData::kEntries && m_data.m_bEmailRecDssHeader[size_t(*index)]) {
        GroupByHeaderRecipient(files, groups, refused);
        SendGroups(groups, mail);
    }
    SendToEntryAddress(groups, files, refused, mail, index);

    bool all = true;
    // Exact names: two attachments may differ in case only. A set: a run may mail tens of thousands.
    const std::set<QString> accepted(m_mailAccepted.begin(), m_mailAccepted.end());
    for (size_t i = 0; i < files.size(); ++i) {
        const bool ok = accepted.count(files[i]) > 0;
        if (sent) (*sent)[i] = ok;
        all = all && ok;
    }
    m_mailSourceOf.clear();
    m_mailAccepted.clear();
    return all;
}

void CTransferJob::GroupByHeaderRecipient(const CFiles& files, MailGroups& groups, CFiles& refused)
{
    for (const QString& file : files) {
        if (!Utils::IsDssFileName(file)) continue;
        const QString address = DssHeader::GetEmailAddressOfFile(file);
        if (address.isEmpty()) continue;
        // The header is outside data: it may name one recipient, never a list or further header lines.
        if (!IsPlainMailAddress(address)) {
            QString shown = address;
            shown.replace(u'\r', u' ').replace(u'\n', u' ');
            const auto source = m_mailSourceOf.find(file);
            LogMail({source != m_mailSourceOf.end() ? source->second : file}, QString(), kMailFailedKind,
                text(IDS_BAD_HEADER_ADDRESS, {shown}));
            refused.push_back(file);
            continue;
        }
        groups[address.trimmed()].push_back(file);
    }
}

void CTransferJob::SendGroups(const MailGroups& groups, CPostwell* mail)
{
    // Quitting, no further mail starts: what it would carry stays for the next run.
    for (const auto& [address, files] : groups)
        if (!files.empty() && !CopyEngine::StopRequested()) SendMail(address, files, mail);
}

int CTransferJob::SendToEntryAddress(
    const MailGroups& groups, const CFiles& files, const CFiles& refused, CPostwell* mail, const int* index)
{
    std::set<QString> grouped;
    for (const auto& group : groups) grouped.insert(group.second.begin(), group.second.end());
    grouped.insert(refused.begin(), refused.end());
    CFiles rest;
    for (const QString& file : files)
        if (!grouped.count(file)) rest.push_back(file);
    if (rest.empty() || CopyEngine::StopRequested()) return 1;
    return SendMail(m_data.GetEmailAddress(index), rest, mail);
}

int CTransferJob::SendMail(const QString& recipient, const CFiles& files, CPostwell* mail)
{
    if (files.empty()) return 1;
    // What the protocol shows and what gets the mark: the file each attachment stands for.
    CFiles shown;
    for (const QString& file : files) {
        const auto source = m_mailSourceOf.find(file);
        shown.push_back(source != m_mailSourceOf.end() ? source->second : file);
    }
    int result = 0;
    bool accepted = false;
    QString info, failure;
    switch (m_data.GetMailInterface()) {
    case 0:
        if (!mail) return 0;
        info = text(IDS_SENT_MAPI, {recipient});
        result = SendMapi(failure, files, recipient, *mail);
        accepted = result != 0;
        break;
    case 1:
        info = text(IDS_SENT_SMTP, {recipient});
        result = SendSmtp(failure, files, recipient);
        // A quit is no failure: the files stay for the next run, unmarked.
        if (result == kMailQuit) return 0;
        accepted = result == 1;
        break;
    default: return 0;
    }
    if (!accepted) {
        LogMail(shown, info, kMailFailedKind, failure);
        return result;
    }
    // Kept aside first: a source a kill leaves marked is then still known as mailed.
    if (m_mailTaken) m_mailTaken(shown);
    for (size_t i = 0; i < files.size(); ++i) {
        m_mailAccepted.push_back(files[i]);
        Utils::SetFileAttributesA(shown[i], true, false);
    }
    LogMail(shown, info, 0, QString());
    return result;
}

int CTransferJob::SendMapi(QString& error, const CFiles& files, const QString& recipient, CPostwell& mail)
{
    mail.AddTo(recipient);
    mail.SetSubject(text(IDS_SUBJECT));
    for (const QString& file : files) mail.AddAttach(file, nullptr);
    CPostwell::CLogonData logon;
    logon.timeout = kLogonTimeout;
    const int result = mail.Send(logon, m_data.IsMapiShowMail() != 0);
    if (!result) error = mail.GetErrMsgText(mail.GetLastError());
    return result;
}

int CTransferJob::SendSmtp(QString& error, const CFiles& files, const QString& recipient)
{
    const QString subject = text(IDS_SUBJECT);
    const CContacts to {CContact(QString(), QString(), recipient)};
    const CContacts cc;
    CSMTPController::Attachments attachments;
    for (const QString& file : files) attachments.append({file, QString()});
    if (recipient.trimmed().isEmpty()) {
        CGErrBox::GetErrBox().ErrBox(platform::StyleWarning, IDS_NO_RECIPIENT);
        error = text(IDS_NO_RECIPIENT);
        return 0;
    }
    IMailModules* modules = IMailModules::Get();
    if (!modules) {
        error = text(IDS_NO_MAIL_CONTAINER);
        return 0;
    }
    const int mode = m_data.m_bSmtpAuthenRequired ? CSMTPController::AUTH_LOGIN : CSMTPController::AUTH_NONE;
    const QString user = m_data.m_bSmtpLogin ? m_data.m_strUserName : QString();
    const QString password = m_data.m_bSmtpLogin ? m_data.m_strPassword : QString();
    QString senderName, senderAddress;
    MailSender(m_data, m_client, senderName, senderAddress);
    int result = 0;
    QString detail;
    try {
        std::unique_ptr<CSMTPController> smtp
            = modules->CreateSmtpController(m_data.m_strSmtpServer, m_data.m_nSmtpPort, user, password, mode);
        if (smtp) {
            smtp->SetCancel([] { return CopyEngine::StopRequested(); });
            result = smtp->SendEMail(senderName, senderAddress, to, cc, subject, QString(), attachments);
            detail = smtp->LastErrorDetail();
        }
    } catch (const CUserException&) {
        // The module has told the user itself; the mail was not accepted.
        error = text(IDS_SMTP_FAILED);
        return 0;
    }
    if (result == 1) return 1;
    if (result == mail::SmtpCancelled) return kMailQuit;
    error = tellSmtpFailure(result, detail);
    return 0;
}

void CTransferJob::LogMail(const CFiles& files, const QString& info, int kind, const QString& message)
{
    // A mail's line shows the copy it hands on.
    IOperationLog* log = m_client ? m_client->ProtocolList() : nullptr;
    if (!log) return;
    IOperationLog::Batch lines(log);
    for (const QString& file : files) log->addToList(RunProtocol::Ident(), FileJob::Copy, file, info, kind, message);
}
