// The mail half of an entry (mail only, or mail what the move left): scan for mail, copy each file into
// the private temporary folder, mail only whole copies, and then take from the source, copy and record
// exactly the files whose own mail was accepted.
#include "base/CopyEngine.h"
#include "base/FileOpResult.h"
#include "base/FileOpResultText.h"
#include "base/UtilsStrings.h"
#include "history/CCollaborationClient.h"
#include "history/HistoryRecorder.h"
#include "platform/FileAttributes.h"
#include "platform/MessageFormat.h"
#include "transfer/job/CTransferJob.h"
#include "transfer/job/CTransferScanner.h"
#include "transfer/job/HistoryRoad.h"
#include "transfer/job/OwedList.h"
#include "transfer/job/RunProtocol.h"

#include <QDir>
#include <QFileInfo>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {
// Whether the folder lies on a read-only file system (a card's lock switch).
bool onReadOnlyMedium(const QString& folder)
{
    struct statvfs vfs
    { };
    return ::statvfs(QFile::encodeName(folder).constData(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY);
}

// Whether each file has its archive mark.
std::vector<bool> archiveMarks(const CFiles& files)
{
    std::vector<bool> marked(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        const long attributes = platform::GetFileAttributes(files[i]);
        marked[i] = attributes >= 0 && (attributes & platform::FA_ARCHIVE);
    }
    return marked;
}

// The sources (and their copies, where those are parallel to them) for which keep answers true.
void keepWhere(CFiles& sources, CFiles& copies, const std::function<bool(const QString& source)>& keep)
{
    CFiles kept, keptCopies;
    for (size_t i = 0; i < sources.size(); ++i) {
        if (!keep(sources[i])) continue;
        kept.push_back(sources[i]);
        if (copies.size() == sources.size()) keptCopies.push_back(copies[i]);
    }
    sources = std::move(kept);
    copies = std::move(keptCopies);
}

// The mailed sources whose delete failed and that are still there: owed still, for a later run to take
// once the cause is mended (a folder made writable), and told with why. One changed since its mail is
// owed no longer.
CFiles stillOwed(const CFiles& sources, const FileJobResult& deleted, QString& error)
{
    CFiles kept;
    for (size_t k = 0; k < deleted.pairs.size() && k < sources.size(); ++k) {
        const int result = deleted.pairs[k].result;
        if (result == FOR_OK || result == FOR_SOURCE_CHANGED || !QFileInfo(sources[k]).isFile()) continue;
        kept.push_back(sources[k]);
        error += RunProtocol::NotRemovedText(sources[k], result) + QStringLiteral("\r\n");
    }
    return kept;
}
} // namespace

// Modes 0 and 2 run alike here; when the scan fails the caller's end of the entry removes the temporary
// folder in either mode.
void CTransferJob::MailHalf(const QString& source, int index, int, int deleteAfter, const QString& tempFolder)
{
    if (!m_client) return;
    CTransferScanner scanner(m_data, m_client);
    CFiles sources, copies;
    const bool scanned = scanner.ScanForMail(source, sources, copies, false, &index);
    QString error = TakeDeliveredStays(sources, copies);
    if (scanned) error += MailScanned(sources, copies, &index, deleteAfter, tempFolder);
    if (scanned || !error.isEmpty()) ReportMailResult(error, &index);
}

QString CTransferJob::TakeDeliveredStays(CFiles& sources, CFiles& copies)
{
    const std::set<QString> delivered = std::exchange(m_deliveredStays, {});
    keepWhere(sources, copies, [&](const QString& source) { return !delivered.count(source); });
    return std::exchange(m_deliveredStaysText, QString());
}

QString CTransferJob::MailScanned(
    const CFiles& sources, const CFiles& copies, const int* index, int deleteAfter, const QString& tempFolder)
{
    QString error;
    if (!m_client) return error;
    // What a killed run mailed is not mailed again (a recorder's scan takes marked files too).
    const CFiles mailedBefore = deleteAfter == 1 ? deleteOwedMailSources(index, error) : markOwedMailSources(index);
    const std::set<QString> before(mailedBefore.begin(), mailedBefore.end());
    if (sources.empty()) return error;
    // A source on a write-protected medium is not mailed: neither a delete nor a mark could keep the next
    // run (with timed runs, seconds later) from mailing it again. It stays, told why, until the card is
    // unlocked.
    CFiles writable = sources, writableCopies = copies;
    std::map<QString, bool> locked;
    keepWhere(writable, writableCopies, [&](const QString& source) {
        if (before.count(source)) return false;
        const QString folder = QFileInfo(source).absolutePath();
        const auto [known, fresh] = locked.try_emplace(folder, false);
        if (fresh) known->second = onReadOnlyMedium(folder);
        if (!known->second) return true;
        const QString why = platform::formatMessage(Utils::LoadStringA(TransferStrings::IDS_MAIL_WRITE_PROTECTED),
            {QFileInfo(source).fileName(), FileOpResultText(FOR_WRITE_PROTECTED)});
        LogMail({source}, QString(), kMailFailedKind, why);
        error += why + QStringLiteral("\r\n");
        return false;
    });
    if (writable.size() < sources.size())
        return error + MailScanned(writable, writableCopies, index, deleteAfter, tempFolder);
    const size_t n = sources.size();

    // A source gets its mark only once its mail was accepted (SendMail): a run that ends before leaves it
    // unmarked, for the next run to mail.
    const std::vector<bool> wasMarked = archiveMarks(sources);
    // Only a whole copy in the temporary folder is mailed; a source without one stays as it is.
    CFiles temps(n, tempFolder);
    std::vector<PairOutcome> outcomes;
    // One that stays is told with why, in its line (no private path in it) and in the entry's message.
    RunProtocol staged(m_client->ProtocolList(), sources, RunProtocol::Lines::Failed, CFiles(qsizetype(n), QString()));
    const std::vector<int> result
        = CopyEach(sources, temps, {.keepSourceMarks = true, .outcomes = &outcomes, .protocol = staged.Watch()});
    staged.Write();
    std::vector<size_t> at;
    CFiles attach, attachSources;
    for (size_t i = 0; i < n; ++i) {
        if (result[i] != FOR_OK || !QFileInfo(temps[i]).isFile()) {
            if (result[i] != FOR_CANCELLED)
                error += RunProtocol::NotCopiedText(sources[i], result[i]) + QStringLiteral("\r\n");
            continue;
        }
        at.push_back(i);
        attach.push_back(temps[i]);
        attachSources.push_back(sources[i]);
    }

    // What the server took is kept on the disk until it left its card (moving) or has its mark (copying):
    // a source killed on the way keeps its mark, and no scan would take it again; one without its mark (a
    // card too full for it, or pulled) would be mailed by every later run.
    std::optional<OwedList> owed;
    std::map<QString, size_t> indexOf;
    owed.emplace(CTransferScanner::GetOwedMailDeletesFilePath(), CTransferScanner::kOwedMailDeletesKind);
    for (size_t i = 0; i < n; ++i) indexOf.emplace(sources[i], i);
    m_mailTaken = [&, entry = index ? *index : -1](const CFiles& taken) {
        std::vector<OwedList::Item> items;
        for (const QString& source : taken) {
            const auto i = indexOf.find(source);
            if (i == indexOf.end() || i->second >= outcomes.size()) continue;
            const FileSeen& seen = outcomes[i->second].seen;
            if (seen.known()) items.push_back({entry, source, source, seen.size, seen.mtimeNs});
        }
        if (!owed->announce(items)) qWarning("the mailed sources could not be kept aside");
    };
    std::vector<bool> sent;
    SendMails(error, attach, index, &sent, &attachSources);
    m_mailTaken = nullptr;
    struct Settle
    {
        std::optional<OwedList>& owed;
        ~Settle()
        {
            if (owed) owed->settle();
        }
    } settle {owed};
    // What was sent is finished even when quitting: kept as a mail copy and gone from its source, else the
    // next run would mail it again.
    CopyEngine::StopHold finishing;
    CFiles sentSources, sentTemps, copyFolders;
    // A source written since its copy was mailed stays: the mail holds what it was before. Its mark is
    // no such change.
    std::vector<CopyOriginal> mailed;
    std::vector<size_t> sentAt;
    for (size_t k = 0; k < at.size(); ++k) {
        if (!sent[k]) continue;
        sentAt.push_back(at[k]);
        sentSources.push_back(sources[at[k]]);
        const FileSeen seen = at[k] < outcomes.size() ? outcomes[at[k]].seen : FileSeen();
        mailed.push_back({sources[at[k]], {}, CopyEngine::SeenAfterOwnMark(seen, sources[at[k]]), nullptr, {}});
        sentTemps.push_back(attach[k]);
        if (at[k] < copies.size()) copyFolders.push_back(copies[at[k]]);
    }
    if (sentSources.empty()) return error;
    if (!copies.empty() && copyFolders.size() == sentTemps.size()) makeMailCopies(sentSources, sentTemps, copyFolders);
    // ... and gets its mark back as it was, so that the next run mails it as it is now.
    const auto unmark = [&](size_t k) {
        if (!wasMarked[sentAt[k]]) platform::ChangeFileAttributes(sentSources[k], 0, platform::FA_ARCHIVE);
    };
    if (deleteAfter != 1) {
        CFiles unmarked;
        for (size_t k = 0; k < sentSources.size(); ++k) {
            struct stat now
            { };
            if (mailed[k].seen.known() && ::lstat(QFile::encodeName(sentSources[k]).constData(), &now) == 0
                && !CopyEngine::Unchanged(mailed[k].seen, now))
                unmark(k);
            else if (const long marks = platform::GetFileAttributes(sentSources[k]);
                     marks == -1 || !(marks & platform::FA_ARCHIVE))
                unmarked.push_back(sentSources[k]);
        }
        owed->keep(unmarked);
        return error;
    }
    const FileJobResult deleted = deleteMailed(sentSources, index, mailed);
    for (size_t k = 0; k < deleted.pairs.size() && k < sentAt.size(); ++k)
        if (deleted.pairs[k].result == FOR_SOURCE_CHANGED) unmark(k);
    owed->keep(stillOwed(sentSources, deleted, error));
    return error;
}

CFiles CTransferJob::deleteOwedMailSources(const int* index, QString& error)
{
    OwedList owed(CTransferScanner::GetOwedMailDeletesFilePath(), CTransferScanner::kOwedMailDeletesKind);
    // Each one still as it was mailed goes; one gone is no longer owed, nor one changed since, which loses
    // its mark for the next scan to mail it as it is now; one whose card is out or locked stays owed.
    CFiles changed;
    const CFiles now = owed.take(
        index ? *index : -1,
        [](const OwedList::Item& item) {
            return onReadOnlyMedium(QFileInfo(item.source).absolutePath()) ? std::nullopt : std::optional<bool>(true);
        },
        &changed);
    for (const QString& source : changed) platform::ChangeFileAttributes(source, 0, platform::FA_ARCHIVE);
    if (!now.empty()) {
        std::vector<CopyOriginal> mailed;
        for (const QString& source : now) {
            struct stat st
            { };
            const bool seen = ::lstat(QFile::encodeName(source).constData(), &st) == 0;
            mailed.push_back({source, {}, seen ? CopyEngine::Seen(st) : FileSeen(), nullptr, {}});
        }
        owed.keep(stillOwed(now, deleteMailed(now, index, mailed), error));
    }
    owed.settle();
    return now;
}

CFiles CTransferJob::markOwedMailSources(const int* index)
{
    OwedList owed(CTransferScanner::GetOwedMailDeletesFilePath(), CTransferScanner::kOwedMailDeletesKind);
    // Each one still as it was mailed gets the mark it lacks; one that still cannot take it stays owed;
    // one gone or changed since is no longer owed, and the next scan mails a changed one as it is now.
    const CFiles now = owed.take(index ? *index : -1, [](const OwedList::Item&) { return std::optional<bool>(true); });
    CFiles unmarked;
    for (const QString& source : now)
        if (!platform::ChangeFileAttributes(source, platform::FA_ARCHIVE, 0)) unmarked.push_back(source);
    owed.keep(unmarked);
    owed.settle();
    return now;
}

FileJobResult CTransferJob::deleteMailed(
    const CFiles& sources, const int* index, const std::vector<CopyOriginal>& mailed)
{
    // A killed run may have written a delete's record and left its source, owed: the next run's delete
    // must find that record, not write a second one, so its id is the source's as mailed, not the job's.
    HistoryRecorder road(*m_client, sources.size());
    if (m_client->IsLoggingAllowed()) {
        std::vector<CCollaborationClient::CDescrRecord> head;
        std::vector<char> made;
        m_client->PrepareRecords(sources, head, made, CCollaborationClient::OP_DELETE);
        for (size_t i = 0; i < sources.size(); ++i) {
            if (!made[i]) continue;
            const qint64 modified = i < mailed.size() && mailed[i].seen.known() ? mailed[i].seen.mtimeNs : 0;
            road.start(i, HistoryRoad::idOf(sources[i], head[i], modified), head[i]);
            road.add(CCollaborationClient::OP_DELETE, HistoryRecorder::Gone, sources[i], head[i].m_PreStatus, QString(),
                CDssHeader::STATUS_NONE);
        }
    }
    std::unique_ptr<IFileJobObserver> history;
    if (!road.empty())
        history
            = road.watch({.step = HistoryRecorder::Gone, .happened = [](const PairOutcome& o) { return o.deleted; }});
    FileJobResult gone = deleteSources(sources, index, road.empty(), history.get(), &mailed);
    history.reset();
    TellUnwritten(road);
    return gone;
}

void CTransferJob::makeMailCopies(const CFiles& sentSources, const CFiles& sentTemps, CFiles to)
{
    // The protocol names each source whose mail copy is there, and says of the others that it was mailed
    // all the same.
    RunProtocol lines(m_client->ProtocolList(), sentSources);
    lines.SetDone([](const PairOutcome& o) { return QFileInfo(o.finalTarget).isFile(); });
    lines.SetAsideText(TransferStrings::IDS_MAIL_COPY_NOT_MADE);
    const std::vector<int> made = CopyEach(sentTemps, to, {.protocol = lines.Watch()});
    lines.Write();
    CFiles written;
    for (size_t k = 0; k < to.size(); ++k)
        if (made[k] == FOR_OK && QFileInfo(to[k]).isFile()) written.push_back(to[k]);
    if (!written.empty()) m_data.AddEmailCopies(written);
}

void CTransferJob::ReportMailResult(const QString& error, const int* index)
{
    ReportEntry(error, m_data.GetEmailAddress(index));
}
