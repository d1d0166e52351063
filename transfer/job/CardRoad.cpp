// The card road: one slice of an entry's files copied into a private temporary folder, its history written
// ahead, copied on into the destinations, recorded, backed up, taken from the source exactly where its copy
// is complete and checked, and then converted and described.
#include "base/CopyEngine.h"
#include "base/FileAccess.h"
#include "base/FileOpResult.h"
#include "base/FileOpResultText.h"
#include "base/ParallelWork.h"
#include "base/UtilsFileTypes.h"
#include "base/UtilsFolders.h"
#include "base/UtilsStrings.h"
#include "dictfile/DictationHeader.h"
#include "history/CCollaborationClient.h"
#include "history/HistoryRecorder.h"
#include "platform/FileAttributes.h"
#include "platform/MessageFormat.h"
#include "transfer/job/CardRoad.h"
#include "transfer/job/CTransferJob.h"
#include "transfer/job/CTransferScanner.h"
#include "transfer/job/EntryTemp.h"
#include "transfer/job/HistoryRoad.h"
#include "transfer/job/OwedList.h"
#include "transfer/job/RunProtocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <unistd.h>
#include <sys/stat.h>

using transferjob::makeTempFolder;
using transferjob::onDisk;
using transferjob::removeTempFolder;
using transferjob::step;

namespace {

QString format(unsigned id, const QVariantList& inserts)
{
    return platform::formatMessage(Utils::LoadStringA(id), inserts);
}

// Where a file's backup copy goes: into its backup folder under its own name; beside its copy in the
// inbox, under the next free name after that copy's (the copy itself is no backup).
QString backupName(const QString& folder, const QString& inboxCopy, const QString& from)
{
    const QString name = HistoryRecorder::plannedName(folder, from);
    if (QDir::cleanPath(name) != QDir::cleanPath(inboxCopy)) return name;
    return Utils::NextUniqueName(inboxCopy, [&](const QString& n) { return n == inboxCopy; });
}

} // namespace

CardRoad::EntryFiles::~EntryFiles()
{
    removeTempFolder(spare);
}

CardRoad::CardRoad(CTransferJob& job, CCollaborationClient& client, CVessikonData& data, const CFiles& sources,
    CFiles& targets, const QString& tempFolder)
    : m_job(job)
    , m_client(&client)
    , m_data(data)
    , files(sources, targets, tempFolder, client.ProtocolList())
{ }

void CardRoad::run(int index, int deleteAfter, const CFiles& idents, const CFiles& copies, QString& error,
    std::vector<std::shared_ptr<OpenedSource>> opened)
{
    files.backups = &copies;
    files.opened = std::move(opened);
    readRoad();
    stageCopies(deleteAfter == 1);
    refuseRerouted(index, idents);
    // What the slice will do to each dictation is in its history before anything leaves the private
    // folder; what then does not happen is taken back. The records reach the disk before a source goes:
    // with the copies' own flush where they share its file system, else with one of their own; the road's
    // recorder carries the flushes they owe (HistoryRecorder::m_flushes) and makes them by the copies' end at the latest.
    writeAhead(idents, deleteAfter);
    refuseGoneDestinations();
    step("destinations checked", files.tempFolder);
    publishCopies(deleteAfter == 1);
    if (files.road) files.road->flushes().commit();
    // Quitting from here on waits: the dictations that arrived get their backups and leave the card.
    CopyEngine::StopHold finishing;
    recordArrivals(index, error);
    makeBackupCopies(copies);
    // Descriptions change no dictation, so they land before the sources go: a run killed meanwhile leaves
    // none that arrived undescribed, as the next run describes those it takes again. A conversion waits for
    // its source to go (see postProcess), and its description is named after the wave file.
    const bool describeFirst = m_data.GetXmlExport(index) && !m_data.GetExportToWave(index);
    if (describeFirst) postProcess(index);
    // What the conversions owe stays on the disk until they landed: a kill or power cut once the sources
    // went leaves it to the next run (CTransferJob::convertOwed).
    std::optional<OwedList> owed;
    if (m_data.GetExportToWave(index)) {
        owed.emplace(CTransferScanner::GetOwedConversionsFilePath(), CTransferScanner::kOwedConversionsKind);
        CFiles sources, targets;
        for (size_t i = 0; i < files.size(); ++i) {
            if (!files.done[i]) continue;
            sources.push_back(files.sources[i]);
            targets.push_back(files.targets[i]);
        }
        if (!owed->announce(index, sources, targets)) qWarning("the conversions owed could not be kept aside");
    }
    cleanUp(index, deleteAfter, error);
    const CFiles waiting = describeFirst ? CFiles() : postProcess(index);
    if (owed) {
        owed->keep(waiting);
        owed->settle();
    }
}

void CardRoad::stageCopies(bool holdSources)
{
    const size_t n = files.size();
    files.temps = CFiles(n, files.tempFolder);
    std::vector<PairOutcome> outcomes;
    // The sources keep their marks: only a complete copy in its destination may mark one. The road's
    // records are written ahead (writeAhead), not by the copies.
    files.result = m_job.CopyEach(files.sources, files.temps,
        {.keepSourceMarks = true,
            .record = false,
            .outcomes = &outcomes,
            .protocol = files.lines.Watch(),
            .comparedOnward = true,
            .holdOriginals = holdSources,
            .opened = files.opened.empty() ? nullptr : &files.opened,
            .carryCopies = true});
    // What the copies did not take is closed: the card's files are held no longer than their slice's copy.
    std::vector<std::shared_ptr<OpenedSource>>().swap(files.opened);
    files.stagedStatus.assign(n, -1);
    files.originals.assign(n, CopyOriginal());
    files.companions.assign(n, {});
    files.carried.assign(n, nullptr);
    for (size_t i = 0; i < n; ++i) keepStaged(i, outcomes, i);
    stageOnDisk(holdSources);
    CopyEngine::LearnFileSystems(files.originals);
    step("temporary copies", files.tempFolder);
}

void CardRoad::keepStaged(size_t i, const std::vector<PairOutcome>& outcomes, size_t k)
{
    if (k >= outcomes.size()) return;
    files.stagedStatus[i] = outcomes[k].headerStatus;
    files.originals[i] = {files.sources[i], outcomes[k].head, outcomes[k].seen, outcomes[k].held, {}};
    // As the private copies found them; the copies on compare them with the card's own.
    files.companions[i] = outcomes[k].companions;
    files.carried[i] = std::move(outcomes[k].carried);
}

void CardRoad::refuseRerouted(int index, const CFiles& idents)
{
    // The scan chose a user's folder by the header it read; the private copy is of the file the name leads
    // to now (a card swapped for another with the same names, a file saved anew): sent on, another user's
    // dictation would land in this one's folder and leave its card.
    const bool byTypist = m_data.GetDefDest(index) == 1;
    for (size_t i = 0; i < files.size() && i < idents.size(); ++i) {
        if (files.result[i] != FOR_OK || idents[i].isEmpty()) continue;
        // Read as the scan read the card's file.
        CTransferFileEntry copy(nullptr);
        copy.m_strPath = files.temps[i];
        if (copy.ReadHeader() && (byTypist ? copy.GetTypist() : copy.GetAuthor()) == idents[i]) continue;
        files.result[i] = FOR_SOURCE_CHANGED;
        files.lines.Refused(
            i, files.targets[i], FOR_SOURCE_CHANGED, RunProtocol::NotCopiedText(files.sources[i], FOR_SOURCE_CHANGED));
    }
}

void CardRoad::stageOnDisk(bool holdSources)
{
    // Files the temporary folder had no room for (in memory) go through one on the disk.
    std::vector<size_t> full;
    for (size_t i = 0; i < files.size(); ++i)
        if (files.result[i] == FOR_DISK_FULL) full.push_back(i);
    // The entry's own private copies may just have used the memory's room up.
    if (full.empty() || onDisk(files.tempFolder)) return;
    files.spare = makeTempFolder(true);
    if (files.spare.isEmpty()) return;
    CFiles from, to(full.size(), files.spare);
    for (size_t i : full) from.push_back(files.sources[i]);
    std::vector<PairOutcome> outcomes;
    const std::vector<int> again = m_job.CopyEach(from, to,
        {.keepSourceMarks = true,
            .record = false,
            .outcomes = &outcomes,
            .protocol = files.lines.Watch(full),
            .comparedOnward = true,
            .holdOriginals = holdSources,
            .carryCopies = true});
    for (size_t k = 0; k < full.size(); ++k) {
        files.result[full[k]] = again[k];
        files.temps[full[k]] = to[k];
        keepStaged(full[k], outcomes, k);
    }
}

void CardRoad::readRoad()
{
    if (!m_client->IsLoggingAllowed()) return;
    // Reading the headers and making each history's folder is most of what its first records
    // cost: a long slice's are done beside its private copies (writeAhead waits for them).
    auto prepare = [client = m_client, &files = files, context = m_client->ThisThreadsRecordContext()] {
        client->PrepareRecords(
            context, files.sources, files.head, files.made, CCollaborationClient::OP_COPY, files.assumed);
    };
    if (files.size() >= Utils::kParallelFrom) {
        try {
            files.making = std::jthread([&files = files, prepare] {
                prepare();
                for (size_t i = 0; i < files.size(); ++i)
                    if (files.made[i] && HistoryFiles::MakeNewLog(files.head[i].m_LogFile))
                        files.madeAhead.push_back(files.head[i].m_LogFile);
            });
            return;
        } catch (const std::system_error&) {
            // none to be had: read here, and the records make their histories
        }
    }
    prepare();
}

void CardRoad::writeAhead(const CFiles& idents, int deleteAfter)
{
    const size_t n = files.size();
    files.road = std::make_unique<HistoryRecorder>(*m_client, n);
    files.planned.assign(n, QString());
    if (files.making.joinable()) files.making.join();
    if (files.head.size() != n) return;
    checkAssumed();
    std::unordered_set<QString> recorded;
    for (size_t i = 0; i < n; ++i) {
        if (files.result[i] != FOR_OK || !roadHistory(i)) continue;
        addRoad(i, i < idents.size() ? idents[i] : QString(), deleteAfter);
        recorded.insert(files.head[i].m_LogFile);
    }
    // A history made ahead for a dictation whose private copy failed goes again while it is empty.
    for (const QString& log : files.madeAhead)
        if (!recorded.count(log)) HistoryFiles::RemoveEmptyLog(log);
    // The roads hold what their records need: the headers' records go before the copies on.
    std::vector<CCollaborationClient::CDescrRecord>().swap(files.head);
    std::vector<QString>().swap(files.madeAhead);
    if (!files.recorded()) return;
    // One transaction per history and one flush for the slice; a long slice's beside the copies into the
    // destinations, whose job waits for them before its flush.
    files.road->writeBeside();
}

void CardRoad::checkAssumed()
{
    CFiles again;
    std::vector<size_t> at;
    for (size_t i = 0; i < files.size() && i < files.assumed.size(); ++i) {
        const CCollaborationClient::HeaderTeller::Seen& a = files.assumed[i];
        if (!a.known || files.result[i] != FOR_OK) continue;
        const FileSeen& copied = files.originals[i].seen;
        if (copied.known() && copied.dev == a.dev && copied.ino == a.ino && copied.size == a.size
            && copied.mtimeNs == a.mtimeNs && copied.ctimeNs == a.ctimeNs)
            continue;
        again.push_back(files.sources[i]);
        at.push_back(i);
    }
    std::vector<CCollaborationClient::HeaderTeller::Seen>().swap(files.assumed);
    if (at.empty()) return;
    std::vector<CCollaborationClient::CDescrRecord> records;
    std::vector<char> made;
    m_client->PrepareRecords(again, records, made, CCollaborationClient::OP_COPY);
    for (size_t k = 0; k < at.size(); ++k) {
        files.head[at[k]] = records[k];
        files.head[at[k]].m_nIndex = uint32_t(at[k]);
        files.made[at[k]] = made[k];
    }
}

bool CardRoad::roadHistory(size_t i)
{
    if (files.made[i]) return true;
    // A dictation without a usable UUID: its private copy gets one, which the copy on carries.
    CCollaborationClient::CDescrRecord& r = files.head[i];
    if (r.m_PrePath.isEmpty() || !Utils::IsDssFileName(files.temps[i])) return false;
    // The new UUID changes the private copy: compared with its source before, the copy on is compared
    // with it instead.
    FileSeen seen;
    if (CopyEngine::CompareWithOriginal(files.temps[i], files.originals[i], &seen) != FOR_OK) return false;
    files.originals[i] = CopyOriginal();
    if (files.compared.size() != files.size()) files.compared.assign(files.size(), FileSeen());
    files.compared[i] = seen;
    const QString uuid = DssHeader::CreateUuidOfFile(files.temps[i], true);
    r.m_LogFile = m_client->LogFileNameOfUUID(uuid);
    if (r.m_LogFile.isEmpty()) return false;
    r.m_UUID = uuid;
    return true;
}

void CardRoad::addRoad(size_t i, const QString& ident, int deleteAfter)
{
    const CCollaborationClient::CDescrRecord& r = files.head[i];
    const int staged = files.stagedStatus[i] >= 0 ? files.stagedStatus[i] : r.m_PreStatus;
    HistoryRecorder& road = *files.road;
    files.planned[i] = HistoryRecorder::plannedName(files.targets[i], files.temps[i]);
    // The card's file as its private copy found it; one without a UUID has it from the comparison.
    const FileSeen& seen
        = files.originals[i].seen.known() || i >= files.compared.size() ? files.originals[i].seen : files.compared[i];
    road.start(i, HistoryRoad::idOf(files.sources[i], r, seen.known() ? seen.mtimeNs : 0), r);
    // The private copy, then the copy on from it.
    road.add(CCollaborationClient::OP_COPY, HistoryRecorder::CopyOut, files.sources[i], r.m_PreStatus, files.temps[i],
        staged);
    road.add(CCollaborationClient::OP_COPY, HistoryRecorder::CopyIn, files.temps[i], staged, files.planned[i], staged);
    // A file without a user has no take-over.
    if (!ident.isEmpty())
        road.add(CCollaborationClient::OP_TAKE_OVER, HistoryRecorder::TakeOver, files.planned[i], staged,
            files.planned[i], staged, ident);
    // The backup copy, made from the private copy once the copy on arrived, before the source goes.
    if (const QString folder = i < files.backups->size() ? (*files.backups)[i] : QString(); !folder.isEmpty())
        road.add(CCollaborationClient::OP_COPY, HistoryRecorder::Backup, files.temps[i], staged,
            backupName(folder, files.planned[i], files.temps[i]), CDssHeader::STATUS_200);
    if (deleteAfter == 1)
        road.add(CCollaborationClient::OP_DELETE, HistoryRecorder::Gone, files.sources[i], r.m_PreStatus, QString(),
            CDssHeader::STATUS_NONE);
    else
        road.withoutStep(HistoryRecorder::Gone);
}

void CardRoad::refuseGoneDestinations()
{
    const size_t n = files.size();
    files.folderGone.assign(n, false);
    std::map<QString, bool> same; // each destination looked at once per slice
    for (size_t i = 0; i < n; ++i) {
        if (files.result[i] != FOR_OK) continue;
        auto known = same.find(files.targets[i]);
        if (known == same.end()) known = same.emplace(files.targets[i], m_job.sameDestination(files.targets[i])).first;
        if (known->second) continue;
        // Not the folder the entry set out for (a share gone from its mount point, a folder made anew):
        // nothing goes into it and the file stays; its history keeps only the private copy, as for a copy
        // on that failed.
        if (files.road) files.road->didNotHappen(i, HistoryRecorder::CopyIn);
        files.result[i] = FOR_PATH_NOT_FOUND;
        files.folderGone[i] = true;
        files.lines.Refused(i, files.targets[i], FOR_PATH_NOT_FOUND,
            RunProtocol::NotCopiedText(files.sources[i], FOR_PATH_NOT_FOUND, files.targets[i]));
    }
}

void CardRoad::publishCopies(bool holdOriginals)
{
    // Only what reached the temporary folder goes on into the destinations.
    const size_t n = files.size();
    // A dictation whose history could not tell its road ahead does not take it: it stays on its card.
    for (size_t i = 0; files.recorded() && i < n; ++i) {
        if (files.result[i] != FOR_OK || !files.road->unwrittenAhead(i)) continue;
        files.road->didNotHappen(i, HistoryRecorder::CopyIn);
        files.result[i] = FOR_HISTORY_UNWRITTEN;
        files.lines.Refused(i, files.targets[i], FOR_HISTORY_UNWRITTEN,
            RunProtocol::NotCopiedText(files.sources[i], FOR_HISTORY_UNWRITTEN));
    }
    std::vector<size_t> pos;
    CFiles fromTemp, toTarget;
    std::vector<CopyOriginal> originals;
    // Each private copy is read through the descriptor its making kept, while its name still leads to it.
    std::vector<std::shared_ptr<OpenedSource>> carried;
    for (size_t i = 0; i < n; ++i) {
        if (files.result[i] != FOR_OK) continue;
        pos.push_back(i);
        fromTemp.push_back(files.temps[i]);
        toTarget.push_back(files.targets[i]);
        originals.push_back(i < files.originals.size() ? files.originals[i] : CopyOriginal());
        carried.push_back(i < files.carried.size() ? std::move(files.carried[i]) : nullptr);
    }
    // The private copies that go no further are closed.
    std::vector<std::shared_ptr<OpenedSource>>().swap(files.carried);
    if (!pos.empty()) {
        // The records written ahead are complete before the copies' flush, which they share where they
        // are on its file systems, and before any copy gets its name. A copy that did not arrive has
        // what its records announced taken back; one that took another name (one in the way, or the one an
        // interrupted run's copy has) is recorded under it, and where an interrupted run's copy of it is
        // in the way, changed since, this run's private copy is new too.
        std::unique_ptr<IFileJobObserver> history;
        if (files.recorded())
            history = files.road->watch({.files = pos,
                .step = HistoryRecorder::CopyIn,
                .redone = HistoryRecorder::CopyOut,
                .headerStatus = false,
                .rideJobFlush = true,
                .told = [&files = files](const char* name) { step(name, files.tempFolder); }});
        // The private copies are removed after the entry: marking them archived would serve nobody. Their
        // headers have the status the copies take.
        std::vector<PairOutcome> outcomes;
        const std::vector<int> second = m_job.CopyEach(fromTemp, toTarget,
            {.keepSourceMarks = true,
                .record = false,
                .outcomes = &outcomes,
                .protocol = files.lines.Watch(pos),
                .beside = history.get(),
                .intoExistingFolders = true,
                .originals = &originals,
                .keepStatus = true,
                .holdOriginals = holdOriginals,
                .opened = &carried});
        // What the copies on did not take is closed.
        std::vector<std::shared_ptr<OpenedSource>>().swap(carried);
        if (files.compared.size() != n) files.compared.assign(n, FileSeen());
        files.held.assign(n, nullptr);
        for (size_t k = 0; k < pos.size(); ++k) {
            files.result[pos[k]] = second[k];
            files.folderGone[pos[k]] = second[k] == FOR_PATH_NOT_FOUND;
            if (second[k] == FOR_OK) files.targets[pos[k]] = toTarget[k];
            // Compared with the card's file itself, unless a new UUID had it compared with the private copy.
            if (k < outcomes.size() && !originals[k].path.isEmpty()) {
                files.compared[pos[k]] = outcomes[k].seen;
                files.companions[pos[k]] = outcomes[k].companions;
                files.held[pos[k]] = std::move(outcomes[k].held);
            }
        }
    } else if (files.recorded()) {
        // No copy goes on (every destination gone): what the records announced is taken back all the same.
        files.road->settleWithoutJob();
    }
    // The sources the private copies kept open have served their comparison: those not kept for a delete
    // (their copy on failed, or never ran) are closed now.
    originals.clear();
    for (CopyOriginal& o : files.originals) o.held.reset();
    // Told once the copies are done: the copy job is not held up by the user.
    if (files.road) {
        // A full disk may refuse the take-back of what its copies' records announced as well: the next run
        // that carries them sets those histories right, and the protocol says so meanwhile.
        size_t promised = 0, first = n;
        for (size_t i = 0; i < n; ++i)
            if (files.result[i] == FOR_DISK_FULL && files.road->holdsUnwritten(i) && promised++ == 0) first = i;
        if (promised > 0)
            files.lines.Note(QFileInfo(files.sources[first]).absolutePath(), files.targets[first], FOR_DISK_FULL,
                format(TransferStrings::IDS_HISTORIES_TELL_COPY, {qulonglong(promised)}));
        CTransferJob::TellUnwritten(*files.road);
    }
    files.done.assign(n, false);
    // A copy that answered well was read back from its medium after the flush: it is there, whole.
    for (size_t i = 0; i < n; ++i) files.done[i] = files.result[i] == FOR_OK;
    step("targets copied", files.tempFolder);
}

void CardRoad::recordArrivals(int index, QString& error)
{
    const size_t n = files.size();
    files.lines.Write();
    for (size_t i = 0; i < n; ++i) {
        // A quit is no failure: what it left on the card the next run carries.
        if (files.done[i] || files.result[i] == FOR_CANCELLED) continue;
        const bool gone = i < files.folderGone.size() && files.folderGone[i];
        error += RunProtocol::NotCopiedText(files.sources[i], files.result[i], gone ? files.targets[i] : QString())
            + QStringLiteral("\r\n");
    }
    step("protocol written", files.tempFolder);
    if (std::find(files.done.begin(), files.done.end(), true) != files.done.end())
        m_job.NoteResult(CTransferJob::FilesMoved);
}

CFiles CardRoad::postProcess(int index)
{
    // A conversion replaces the copy that arrived, which a run finds when it takes the source again (one
    // that could not be deleted or marked): only a copy whose source is gone or marked is converted, else
    // the next run would copy it a second time. The others are converted by the run that finishes them.
    CFiles moved;
    std::map<QString, size_t> at;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!files.done[i] || (i < files.stays.size() && files.stays[i])) continue;
        moved.push_back(files.targets[i]);
        at.emplace(files.targets[i], i);
    }
    std::vector<std::pair<QString, QString>> undescribed;
    CFiles waiting;
    m_job.PostProcessTargets(moved, index, &undescribed, &waiting);
    files.undescribed.assign(files.size(), QString());
    for (const auto& [target, why] : undescribed)
        if (const auto it = at.find(target); it != at.end()) files.undescribed[it->second] = why;
    step("post-processed", files.tempFolder);
    return waiting;
}

void CardRoad::makeBackupCopies(const CFiles& copies)
{
    // Backup copies of the files that reached their destination.
    CFiles shown, from, to;
    std::vector<size_t> pos;
    for (size_t i = 0; i < files.size() && i < copies.size(); ++i) {
        if (!files.done[i] || copies[i].isEmpty()) continue;
        shown.push_back(files.sources[i]);
        from.push_back(files.temps[i]);
        to.push_back(backupName(copies[i], files.targets[i], files.temps[i]));
        pos.push_back(i);
    }
    if (from.empty()) return;
    RunProtocol lines(m_client->ProtocolList(), shown);
    // The dictation leaves the card all the same: its copy in the inbox is the one that counts.
    lines.SetAsideText(TransferStrings::IDS_BACKUP_NOT_MADE);
    // Each backup is a step of its file's road, recorded ahead with it: one an interrupted run made is
    // taken, not made again. Its sources are the private copies, which go after the entry: no mark on them.
    std::unique_ptr<IFileJobObserver> history;
    if (files.recorded()) history = files.road->watch({.files = pos, .step = HistoryRecorder::Backup, .aside = true});
    const std::vector<int> made = m_job.CopyEach(from, to,
        {.keepSourceMarks = true, .record = !files.recorded(), .protocol = lines.Watch(), .beside = history.get()});
    history.reset();
    lines.Write();
    CFiles written;
    for (size_t k = 0; k < to.size(); ++k)
        if (made[k] == FOR_OK) written.push_back(to[k]);
    if (!written.empty()) m_data.AddNetworkCopies(written);
    step("copies made", files.tempFolder);
}

void CardRoad::cleanUp(int index, int deleteAfter, QString& error)
{
    // The private copies have served: the mail half of the entry starts from an empty folder. Freeing
    // a folder in memory file by file takes a while, so a long list is freed on a few threads.
    const QString& temp = files.tempFolder;
    Utils::ForEachParallel(Utils::ParallelWork::RemoveCopies, files.size(), [&](size_t i) {
        const QString& copy = files.temps[i];
        const bool own
            = copy.startsWith(temp + u'/') || (!files.spare.isEmpty() && copy.startsWith(files.spare + u'/'));
        // a name only: never a folder
        if (own && ::unlink(QFile::encodeName(copy).constData()) == 0) m_job.folderNames().Removed(copy);
    });
    // Only the sources whose copy is complete and checked leave the source, or, when the entry copies,
    // get the mark that keeps them out of the next scans. One whose description did not land stays too:
    // the next run finds its copy, describes it and finishes the move.
    std::vector<size_t> finished, undescribed;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!files.done[i]) continue;
        if (i < files.undescribed.size() && !files.undescribed[i].isEmpty()) {
            undescribed.push_back(i);
            if (files.recorded() && deleteAfter == 1) files.road->didNotHappen(i, HistoryRecorder::Gone);
            const QString why = format(TransferStrings::IDS_SOURCE_UNDESCRIBED,
                {QFileInfo(files.sources[i]).fileName(), files.undescribed[i]});
            error += why + QStringLiteral("\r\n");
            m_job.NoteDeliveredStays(files.sources[i], why);
            continue;
        }
        finished.push_back(i);
    }
    if (deleteAfter == 1) {
        deleteFinished(finished, index, error);
        for (size_t i : undescribed) files.stays[i] = true;
        step("sources deleted", temp);
        return;
    }
    // A marked source is not looked at again: the lines of its copy are on the disk before its mark.
    if (IOperationLog* log = finished.empty() ? nullptr : m_client->ProtocolList()) log->sync();
    // One that cannot be marked (a write-protected card) is taken again by the next run, and so is one
    // written since its copy compared it: it is marked only as it was compared.
    files.stays.assign(files.size(), false);
    for (size_t i : finished) {
        struct stat now
        { };
        const bool written = i < files.compared.size() && files.compared[i].known()
            && ::lstat(QFile::encodeName(files.sources[i]).constData(), &now) == 0
            && !CopyEngine::Unchanged(files.compared[i], now);
        files.stays[i]
            = written || !FileAccess::For(files.sources[i]).ChangeAttributes(files.sources[i], platform::FA_ARCHIVE, 0);
        if (files.stays[i]) m_job.NoteDeliveredStays(files.sources[i], QString());
    }
    for (size_t i : undescribed) files.stays[i] = true;
    step("sources marked", temp);
}

void CardRoad::deleteFinished(const std::vector<size_t>& finished, int index, QString& error)
{
    // A source that was missing at the delete (its folder moved away, or made unreadable), or that
    // stays after it, is said: its copy is in place, and the next run finishes the move. The delete's
    // own outcome tells which: no second look at each source.
    CFiles sources;
    // Each goes only as it was compared: one written since stays, and the next run carries it as it is now.
    std::vector<CopyOriginal> compared;
    for (size_t i : finished) {
        sources.push_back(files.sources[i]);
        compared.push_back({files.sources[i], {}, i < files.compared.size() ? files.compared[i] : FileSeen(),
            i < files.held.size() ? std::move(files.held[i]) : nullptr,
            i < files.companions.size() ? files.companions[i] : std::vector<CompanionSeen>()});
    }
    // Its delete was recorded ahead: a source that stayed has the record taken back.
    std::unique_ptr<IFileJobObserver> history;
    if (files.recorded()) history = files.road->watch({.files = finished, .step = HistoryRecorder::Gone});
    const FileJobResult gone = m_job.deleteSources(sources, &index, !files.recorded(), history.get(), &compared);
    history.reset(); // a delete that never ran removed nothing
    const bool told = gone.pairs.size() == sources.size();
    files.stays.assign(files.size(), false);
    for (size_t k = 0; k < sources.size(); ++k) {
        const PairOutcome* o = told ? &gone.pairs[k] : nullptr;
        if (o && o->result == FOR_OK && o->deleted) continue;
        files.stays[finished[k]] = true;
        const bool missing = o && (o->result == FOR_FILE_NOT_FOUND || o->result == FOR_PATH_NOT_FOUND);
        // The delete's own reason where it has one (a write-protected card, a file in use, a read error).
        const int code = missing ? FOR_PATH_NOT_FOUND : o && o->result > FOR_OK ? o->result : FOR_ACCESS_DENIED;
        const QString why = RunProtocol::NotRemovedText(sources[k], code);
        error += why + QStringLiteral("\r\n");
        m_job.NoteDeliveredStays(sources[k], why);
    }
    if (!files.road) return;
    FileJobResult kept;
    kept.unwrittenHistories = files.road->takeUnwritten();
    CTransferJob::ShowJobResult(kept);
}
