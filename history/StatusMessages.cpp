// Status changes with the device messages that tell an author of them, and protests kept in the
// dictation's history and header.
#include "base/UtilsFileTypes.h"
#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "cards/CDriveDeviceInfo.h"
#include "cards/CKorvoMessaging.h"
#include "dictfile/DictationHeader.h"
#include "history/CCollaborationClient.h"
#include "platform/GuiBridge.h"
#include "platform/IniFile.h"
#include "platform/SharedTextFile.h"
#include "users/CGUserData.h"
#include "users/CViaData.h"
#include "dictfile/DictationBlocks.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>

using platform::IniFile;

namespace {

// As a result of SetDSSStatus this means the header did not take the status; as its argument it
// skips both that check and the history record.
constexpr int kNoStatus = 0xFFFF;

// The three boxes of this file keep their German texts; they are not taken from the language module.
void plainBox(const QString& text)
{
    // The lambda holds p by reference, so it must run before ask returns. Its answer 1 matches the
    // only button offered, and nobody reads it.
    platform::Prompt p;
    p.source = QStringLiteral("CCollaborationClient");
    p.kind = QStringLiteral("warning");
    p.text = text;
    p.buttons = {1};
    platform::GuiBridge::ask(p, [&p] {
        QMessageBox::warning(nullptr, p.caption, p.text);
        return 1;
    });
}

// Only 350 and 500 have a message. The 0 for all others keeps SetDSSStatus from opening the
// header; the other values are tested as bits against the header's message flags.
int ConvertStatusToMessageStatus(int status)
{
    if (status == 350) return KorvoMessaging::KMS_STATUS_1;
    if (status == 500) return KorvoMessaging::KMS_STATUS_4;
    return 0;
}

// A name a message file may give its companion: a plain file name, never a path or a folder step.
bool IsPlainFileName(const QString& name)
{
    // The two dot names contain no separator, so the character test below would let them through.
    // The colon is refused because of names such as C:x. An empty name, as CompanionOf gives for a
    // missing entry, fails here too.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    return !name.contains(u'/') && !name.contains(u'\\') && !name.contains(u':') && !name.contains(QChar(0));
}

// A recorder id as one path component of the message folder.
bool IsPlainComponent(const QString& id)
{
    return IsPlainFileName(id);
}

// [KMS] FILE of a message file; read as plain text so that a damaged file never throws.
QString CompanionOf(const QString& kmsFile)
{
    QSettings ini(kmsFile, QSettings::IniFormat);
    return ini.value(QStringLiteral("KMS/FILE")).toString().trimmed();
}

} // namespace

// True when the status bit is requested and not yet confirmed. With requested 5 and sent 1, status
// 4 gives 5 & ~1 & 4 = 4, so it is due; status 1 gives 0, as it was told before. A request field
// of all ones counts as no request.
bool CCollaborationClient::IsMessagingStatusRequested(const CDssHeader& header, int kmsStatus)
{
    const uint32_t requested = header.Block5().GetU32(CDssHeader5::OFS_MSG_FLAGS);
    if (requested == 0xFFFFFFFFu) return false;
    const uint32_t sent = header.Block5().GetU32(CDssHeader5::OFS_MSG_CONFIRM_FLAGS);
    return (requested & ~sent & uint32_t(kmsStatus)) != 0;
}

// Works in the order header, message, history. A status the file already has returns at once,
// without message or record. A message that fails does not change the result: once the header
// holds the status, the answer is that status.
int CCollaborationClient::SetDSSStatus(const QString& file, int status, bool flag)
{
    const int old = DssHeader::GetStatusOfFile(file);
    if (old == status) return status;
    // The status is written first: the author hears only of a status the dictation really has.
    const int written = DssHeader::SetStatusOfFile(file, status, flag);
    if (status != kNoStatus && written != status) return kNoStatus;

    if (IsFullClient()) {
        const int m = ConvertStatusToMessageStatus(status);
        CDssFileHeader header;
        if (m != 0 && header.Open(file, true) == 0) {
            bool changed = false;
            if (IsMessagingStatusRequested(header.GetHeader(), m)) {
                try {
                    changed = CreateMessageOnStatusChange(header.GetHeader(), m, file);
                } catch (const CKorvoMessaging::CFileException&) {
                    // No message file: the status change and its record still stand.
                }
            }
            // Stays false when no message was due or its creation failed, so the confirm flag that
            // CreateMessageOnStatusChange may have set in memory is not meant to be kept.
            header.Close(changed);
        }
    }

    if (status == kNoStatus || !IsLoggingAllowed()) return status;
    CDescrRecord r;
    RecordOfDSS(file, r, OP_STATUS);
    // The file carries the new status by now, so the one read at the start has to be put into the
    // record by hand.
    r.m_PreStatus = old;
    if (!r.m_LogFile.isEmpty()) r.Write(QString(), false);
    return status;
}

// True tells the caller to keep the changed header. The header is changed in memory only, and
// after Send has succeeded; a refused id or a failed Send leaves it untouched.
bool CCollaborationClient::CreateMessageOnStatusChange(CDssHeader& header, int m, const QString& file)
{
    CKorvoMessaging msg;
    QString text(14, u'0');
    const QString author = header.GetAuthor().trimmed();
    // May stay null for an unknown author; the name then falls back to the bare author id, and the
    // DSS-Lib branch below tests it again.
    CGUserData* u = author.isEmpty() ? nullptr : GetUserDataPtr(author, false);
    QString name;
    if (author.compare(QLatin1String("DICT"), Qt::CaseInsensitive) == 0)
        name = QStringLiteral("DICT,DICT");
    else if (u)
        name = u->m_Name + u',' + author;
    else
        name = author;

    msg.SetSystem(header.GetMessagingSystem());
    msg.SetName(name);
    msg.SetType(1);
    msg.SetStatus(m);
    msg.SetUuid(header.Block3().GetUuid());
    msg.SetTimespan(1);
    msg.SetRetry(0);
    msg.SetReturn(0);
    // For these statuses the fourteen zeros give way to the file name, with the reference behind
    // it if there is one: a.dss with reference 12 becomes a.dss@12.
    if (m == 1 || m == 2 || m == 4) {
        QString fileName = QFileInfo(file).fileName();
        const QString noRef = header.Block2().GetNoRef().trimmed();
        if (!noRef.isEmpty()) fileName += u'@' + noRef;
        text = fileName;
    }
    msg.SetAction(1);
    msg.SetMsg(text);
    // The id comes out of the dictation's header and names a folder, so it is tested before Send
    // uses it; an id such as .. ends here with nothing sent.
    if (!IsPlainComponent(msg.GetSystem())) return false;
    if (msg.Send(GetServerPath()) != 0) return false;

    // Earlier confirmations are kept by the OR: 1 sent before and 4 now give 5, and
    // IsMessagingStatusRequested then answers false for both.
    uint32_t sent = header.Block5().GetU32(CDssHeader5::OFS_MSG_CONFIRM_FLAGS);
    header.Block5().SetU32(CDssHeader5::OFS_MSG_CONFIRM_FLAGS, sent | uint32_t(m));

    // Messages of this system go straight to the author's inbox; those of any other id go to a
    // card, if the matching one is connected.
    if (msg.GetSystem().compare(QLatin1String("DSS-Lib"), Qt::CaseInsensitive) == 0) {
        if (!u) {
            plainBox(QStringLiteral("User ist nicht verfügbar"));
            return false;
        }
        if (TransferMessage(msg.GetMessageFolder(), GetUserInBoxPath(author)) != 0) {
            plainBox(QStringLiteral("Message konnte nicht übertragen werden"));
            return false;
        }
        return true;
    }
    const QString drive = GetMMCDrive();
    if (drive.isEmpty()) return true;
    CDriveDeviceInfo device(drive);
    // The message is meant for one recorder, so the card's serial must equal its id. A missing or
    // different card is no failure: the message stays in its folder and the confirm flag is kept.
    if (!device.IsConnected() || device.GetSerial().Format() != msg.GetSystem()) return true;
    if (TransferMessage(msg.GetMessageFolder(), drive + QStringLiteral("/SYSTEM/IN/")) != 0) {
        plainBox(QStringLiteral("Message konnte nicht übertragen werden"));
        return false;
    }
    return true;
}

// Moves each message file with its companion. Answers 0 when all were moved or there was nothing
// to move, 1 when either folder is not valid, 2 when the move failed.
int CCollaborationClient::TransferMessage(const QString& sourceFolder, const QString& targetFolder)
{
    if (!Utils::IsValidDirectory(sourceFolder) || !Utils::IsValidDirectory(targetFolder)) return 1;
    QDir dir(sourceFolder);
    const QStringList found = dir.entryList({QStringLiteral("*.KMS")}, QDir::Files, QDir::Name);
    CFiles files;
    for (const QString& name : found) {
        const QString path = dir.filePath(name);
        if (!QFileInfo::exists(path)) continue;
        files.push_back(path);
        const QString companion = CompanionOf(path);
        if (!IsPlainFileName(companion)) continue;
        const QString companionPath = dir.filePath(companion);
        // A companion that is missing, or is a folder, is left out, and the message travels alone.
        if (QFileInfo(companionPath).isFile()) files.push_back(companionPath);
    }
    // Files that vanished between the search and now leave nothing to pass.
    if (files.empty()) return 0;
    FileJob move;
    move.operation = FileJob::Move;
    move.sources = files;
    // Sources and targets run in parallel, so the one folder is repeated for each file: three
    // sources need three entries.
    move.targets = CFiles(files.size(), targetFolder);
    move.options = FileJobOption::Verify | FileJobOption::Pauses | FileJobOption::Protocol | FileJobOption::History;
    move.progress.target = FileJobProgress::Dialog;
    if (!RunAndTell(move)) {
        plainBox(QStringLiteral("Message konnte nicht versendet werden"));
        return 2;
    }
    return 0;
}

int CCollaborationClient::TransferMessage(char drive)
{
    // The transfer program names the card by the first character of its path; the card container knows
    // the root that stands for it (a drive letter of a remote client's card, else a mount point's '/').
    const QString root = GetMMCDrive();
    // The empty root must be ruled out before root[0] is read. Case does not matter: e matches a
    // root of E:/.
    if (drive == 0 || root.isEmpty() || root[0].toUpper() != QChar::fromLatin1(drive).toUpper()) return 1;
    const QString id = CDriveDeviceInfo(root).GetSerial().Format();
    if (!IsPlainComponent(id)) return 1;
    const QString source = KorvoMessaging::MessageFolderPath(GetServerPath(), id, KorvoMessaging::DIRECTION_OUT);
    return TransferMessage(source, root + QStringLiteral("/SYSTEM/IN/"));
}

// Only a bar with a space on both sides separates, and blank pieces are dropped: "late |  | noisy"
// gives late and noisy, while "a|b" stays one piece.
QStringList CCollaborationClient::SplitProtests(const QString& text)
{
    QStringList out;
    for (const QString& piece : text.split(QStringLiteral(" | "))) {
        const QString t = piece.trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

// Fails only when nobody is logged in. History and header are written independently: a missing
// history still lets the header take the protest, and a header that cannot be opened still answers
// true.
bool CCollaborationClient::LogProtestNotes(const QString& file, bool author)
{
    // The protester is known before anything is written.
    const CGUserData* user = GetLoggedInUserData();
    if (!user) return false;
    const QDateTime now = QDateTime::currentDateTime();
    const QString date = now.toString(QStringLiteral("yyyyMMdd"));
    const QString time = now.toString(QStringLiteral("HHmmss"));

    const QString logFile = LogFileNameOfDssFileName(file);
    if (!logFile.isEmpty() && QFileInfo::exists(logFile)) {
        // Counter and section in one transaction: two programs never share a section.
        IniFile::Transaction t(HistoryFiles::Log(logFile));
        if (t.isActive()) {
            const QString key
                = author ? QStringLiteral("NUMBER_OF_AUTHOR_PROTESTS") : QStringLiteral("NUMBER_OF_TYPIST_PROTESTS");
            // The old counter numbers the new section, so numbering starts at 0: with a counter of
            // 2 the author's protest goes into AUTHOR00000002 and the counter becomes 3. A
            // negative counter is treated as 0.
            const int n = qMax(0, t->integer(QStringLiteral("INFO"), key, 0));
            t->setValue(QStringLiteral("INFO"), key, QString::number(n + 1));
            const QString section = QStringLiteral("%1%2")
                                        .arg(author ? QStringLiteral("AUTHOR") : QStringLiteral("TYPIST"))
                                        .arg(n, 8, 10, QChar(u'0'));
            t->removeSection(section); // beyond the counter: left by a writer killed before it counted it
            t->setValue(section, QStringLiteral("IDENT"), user->m_Ident);
            t->setValue(section, QStringLiteral("TIME"), date + time);
            const QStringList pieces = SplitProtests(user->m_ProtestText);
            for (int i = 0; i < pieces.size(); ++i)
                t->setValue(section, QStringLiteral("PROTEST%1").arg(i + 1), pieces[i]);
            t.commit();
        }
    }

    CDssFileHeader header;
    if (header.Open(file, true) != 0) return true;
    CDssHeader6& b6 = header.GetHeader().Block6();
    // The header has one place for each side, so a new protest replaces the previous one there,
    // while the history gets a section for each.
    if (author) {
        b6.SetAuthorProtestUser(user->m_Ident);
        b6.SetAuthorProtestDate(date);
        b6.SetAuthorProtestTime(time);
    } else {
        b6.SetTypistProtestUser(user->m_Ident);
        b6.SetTypistProtestDate(date);
        b6.SetTypistProtestTime(time);
    }
    header.Close(true);
    return true;
}

bool CCollaborationClient::SetDSSLastPosition(const QString& file, uint32_t position)
{
    // The helper answers 0 for success. The position must fit into int32_t to keep its value.
    return DssHeader::SetLastPositionOfFile(file, int32_t(position)) == 0;
}

bool CCollaborationClient::SetDSSLastMark(const QString& file, uint32_t start, uint32_t end)
{
    return DssHeader::SetSelectionOfFile(file, int32_t(start), int32_t(end)) == 0;
}

bool CCollaborationClient::SetDSSTermin(const QString& file, const QDateTime& time)
{
    return DssHeader::SetTerminOfFile(file, time) == 0;
}

// The records are gathered while the files still lie at their old paths, completed as the headers
// change, and written only after the put-away job.
void CCollaborationClient::PostDssSend(const CFiles& files, const CViaData& via,
    const QMap<QString, _STATUSFILEMAP>& statuses, const QDateTime& termin, QStringList* unwritten)
{
    if (files.empty() || via.IsEmpty()) return;
    const bool lan = via.HasLan();
    const bool mail = via.HasEmail();
    QString sendText;
    if (!via.FirstTo().isEmpty()) {
        if (lan) {
            // Restricting changes the object, so each way works on its own copy; the mail part
            // still needs the full list.
            CViaData v(via);
            v.RestrictLan();
            const QString names = GetDisplayNames(v.GetToArray(), false, true, true).AsString(QStringLiteral(", "));
            sendText += Utils::LoadStringA(IDS_VIA_NETWORK) + QStringLiteral(" (") + names + u')';
        }
        if (mail) {
            CViaData v(via);
            v.RestrictEmail();
            const QString names = GetDisplayNames(v.GetToArray(), false, true, true).AsString(QStringLiteral(", "));
            if (!sendText.isEmpty()) sendText += QStringLiteral(", ");
            sendText += Utils::LoadStringA(IDS_VIA_MAIL) + QStringLiteral(" (") + names + u')';
        }
    }
    std::vector<CDescrRecord> records;
    // A send by both ways is recorded as a network send; the text still names the recipients of
    // both.
    RecordsOfDSSs(files, records, lan ? OP_SEND_LAN : OP_SEND_MAIL);
    for (CDescrRecord& r : records) {
        r.m_Ident = GetIdent();
        // Keys are compared without regard to case, which a lookup in the map would not do. A file
        // without an entry keeps the status its record was made with.
        for (auto it = statuses.begin(); it != statuses.end(); ++it) {
            if (it.key().compare(r.m_PrePath, Qt::CaseInsensitive) == 0) {
                r.m_PreStatus = it.value().status;
                break;
            }
        }
        // Takes what the call answers rather than 200 itself. This must come before the job below,
        // which may move the file away from m_PrePath.
        r.m_PostStatus = DssHeader::SetStatusOfFile(r.m_PrePath, 200, false);
        // An invalid time, or one at second 0 of the epoch, means no date was given and leaves the
        // header's own.
        if (termin.isValid() && termin.toSecsSinceEpoch() != 0) DssHeader::SetTerminOfFile(r.m_PrePath, termin);
        // For a send the post path holds the text with ways and recipients, not a path.
        r.m_PostPath = sendText;
    }

    // Into the out box, or left in the work box with the new status.
    const bool outBox = SendToOutBox();
    const QString target = outBox ? GetUserOutBoxPath(QString()) : GetUserWorkBoxPath(QString());
    CFiles audio;
    for (const QString& f : files)
        if (Utils::GetIDXFileType(f) != -1) audio.push_back(f);
    if (!audio.empty()) {
        // The job has the history option too, so logging is suspended around it; the former state
        // must be back before IsLoggingAllowed is asked below.
        const bool was = SuspendLogging(true);
        // The program's protocol carries on after the put-away.
        IOperationLog* protocol = ProtocolList();
        FileJob putAway;
        putAway.operation = outBox ? FileJob::Move : FileJob::Update;
        putAway.sources = audio;
        putAway.targets = CFiles(audio.size(), target);
        putAway.status = CDssHeader::STATUS_200;
        putAway.options = FileJobOption::Verify | FileJobOption::Pauses | FileJobOption::Protocol
            | FileJobOption::History | FileJobOption::WithText | FileJobOption::UniqueNames
            | FileJobOption::SkipProtectionTest;
        putAway.progress.target = FileJobProgress::Dialog;
        putAway.progress.endTimeout = 1000;
        RunAndTell(putAway);
        SetProtocolList(protocol);
        SuspendLogging(was);
    }
    if (IsLoggingAllowed()) {
        // Durable together before the send answers (one flush); records without a history are skipped.
        std::vector<CDescrRecord*> pending;
        // The pointers lead into records, which must not grow or shrink until writeRecords has
        // returned.
        for (CDescrRecord& r : records)
            if (!r.m_LogFile.isEmpty()) pending.push_back(&r);
        writeRecords(pending, false, unwritten);
    }
}
