// The recorder road (RecorderRoad.h lists its steps).
#include "base/CopyEngine.h"
#include "base/FileOpResult.h"
#include "history/CCollaborationClient.h"
#include "history/HistoryRecorder.h"
#include "transfer/job/CTransferJob.h"
#include "transfer/job/HistoryRoad.h"
#include "transfer/job/RecorderRoad.h"
#include "transfer/job/RunProtocol.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {
// A copy that is there whole: the operation reported it and it has its source's size.
bool isWholeCopy(int result, const QString& copy, const QString& source)
{
    if (result != FOR_OK) return false;
    const QFileInfo c(copy), s(source);
    return c.isFile() && (!s.exists() || c.size() == s.size());
}

bool wholeCopy(const PairOutcome& o)
{
    return isWholeCopy(o.result, o.finalTarget, o.source);
}
} // namespace

RecorderRoad::RecorderRoad(CTransferJob& job, CCollaborationClient& client, const CFiles& sources, CFiles& targets)
    : m_job(job)
    , m_client(&client)
    , m_road(client, sources.size())
    , files {sources, targets, m_road, std::vector<bool>(sources.size(), true), sources, {}, {}, true,
          std::vector<FileSeen>(sources.size()), std::vector<std::vector<CompanionSeen>>(sources.size())}
{ }

bool RecorderRoad::run(CFiles& copies, const CFiles& idents, int deleteMode, const int* index, QString* stays)
{
    m_stays = stays;
    const CFiles& sources = files.sources;
    CFiles& targets = files.targets;
    // Each file's road is in its history before its first copy is made; what then does not happen is
    // taken back (the copies and the delete are observed by the history's recorder, not its hook).
    // The backups stay in their folder: a run after one whose road ended there takes them.
    m_road.keepCopiesOut();
    planDeviceRoad(m_road, sources, copies, targets, idents, deleteMode);
    if (!copies.empty()) backUpDeviceFiles(copies);
    const bool arrived = copyDeviceFiles(index);
    // Only the files whose own copy is in the destination leave the recorder.
    if (arrived && deleteMode == 1) deleteDeviceFiles();
    m_finishing.reset();
    return arrived && files.ok;
}

void RecorderRoad::tellStays(const QString& line)
{
    if (m_stays) *m_stays += line + QStringLiteral("\r\n");
}

// Backup copies first. A file whose backup is not whole stays on the recorder untouched, so that the next
// run makes its backup; the others go on from their backups.
void RecorderRoad::backUpDeviceFiles(CFiles& copies)
{
    const size_t n = files.sources.size();
    CFiles to = copies;
    to.resize(n);
    std::vector<PairOutcome> outcomes;
    RunProtocol lines(m_client->ProtocolList(), files.sources);
    lines.SetDone(wholeCopy);
    std::unique_ptr<IFileJobObserver> history = files.road.watch(
        {.step = HistoryRecorder::CopyOut, .redone = HistoryRecorder::CopyOut, .happened = wholeCopy});
    const std::vector<int> made = m_job.CopyEach(files.sources, to,
        {.record = false, .outcomes = &outcomes, .protocol = lines.Watch(), .beside = history.get()});
    history.reset();
    CTransferJob::TellUnwritten(files.road);
    lines.Write();
    bool written = false;
    for (size_t i = 0; i < n; ++i) {
        if (!isWholeCopy(made[i], to[i], files.sources[i])) {
            files.ok = false;
            files.take[i] = false;
            if (made[i] != FOR_CANCELLED) tellStays(RunProtocol::NotCopiedText(files.sources[i], made[i]));
            continue;
        }
        files.from[i] = to[i];
        if (i < outcomes.size()) {
            files.seen[i] = outcomes[i].seen;
            files.companions[i] = outcomes[i].companions;
        }
        written = true;
    }
    copies = to;
    if (written) m_job.NoteResult(CTransferJob::BackupsMade);
}

// The copies into the destinations; false when none arrived.
bool RecorderRoad::copyDeviceFiles(const int* index)
{
    std::vector<size_t> at;
    CFiles fromTaken, toTaken, sourcesTaken;
    for (size_t i = 0; i < files.sources.size(); ++i) {
        if (!files.take[i]) continue;
        at.push_back(i);
        fromTaken.push_back(files.from[i]);
        toTaken.push_back(files.targets[i]);
        sourcesTaken.push_back(files.sources[i]);
    }
    std::vector<PairOutcome> outcomes;
    // A copy that failed gets its line with the reason, as the backup's: the file stays on the recorder.
    RunProtocol moved(m_client->ProtocolList(), sourcesTaken);
    moved.SetDone(wholeCopy);
    // What the records of the files that did not arrive announced goes back before any source goes. A copy
    // made again beside an earlier run's changed one: from the copy into the destination on, the road is
    // this run's own.
    std::vector<int> result;
    if (!at.empty()) {
        std::unique_ptr<IFileJobObserver> history = files.road.watch(
            {.files = at, .step = HistoryRecorder::CopyIn, .redone = HistoryRecorder::CopyIn, .happened = wholeCopy});
        result = m_job.CopyEach(fromTaken, toTaken,
            {.record = false, .outcomes = &outcomes, .protocol = moved.Watch(), .beside = history.get()});
    }
    // Quitting from here on waits: a dictation that arrived is not left in two places.
    m_finishing.emplace();
    CTransferJob::TellUnwritten(files.road);
    CFiles done;
    for (size_t k = 0; k < at.size(); ++k) {
        const size_t i = at[k];
        files.targets[i] = toTaken[k];
        if (!isWholeCopy(result[k], files.targets[i], files.from[i])) {
            files.ok = false;
            if (result[k] != FOR_CANCELLED) tellStays(RunProtocol::NotCopiedText(files.sources[i], result[k]));
            continue;
        }
        done.push_back(files.targets[i]);
        // Without a backup this copy read the recorder's file.
        if (files.from[i] == files.sources[i] && k < outcomes.size()) {
            files.seen[i] = outcomes[k].seen;
            files.companions[i] = outcomes[k].companions;
        }
        files.doneSources.push_back(files.sources[i]);
        files.doneAt.push_back(i);
    }
    if (done.empty()) return false;
    if (index) m_job.PostProcessTargets(done, *index);
    moved.Write();
    m_job.NoteResult(CTransferJob::FilesMoved);
    return true;
}

void RecorderRoad::deleteDeviceFiles()
{
    const CFiles& sources = files.doneSources;
    // The protocol names each file's delete, and why one stays (written since its copy, the recorder
    // locked).
    RunProtocol deleted(m_client->ProtocolList(), sources);
    FileJob job
        = m_job.RunJob(FileJob::Delete, sources, CFiles(sources.size(), QString()), {}, CDssHeader::STATUS_NONE);
    job.options.setFlag(FileJobOption::History, files.road.empty());
    // One written since its copy read it stays: the next run carries it as it is then.
    for (size_t i : files.doneAt)
        job.originals.push_back({files.sources[i], {}, files.seen[i], nullptr, files.companions[i]});
    job.attach(deleted.Watch());
    // A file that stayed has its delete record taken back.
    std::unique_ptr<IFileJobObserver> history;
    if (!files.road.empty())
        history = files.road.watch({.files = files.doneAt,
            .step = HistoryRecorder::Gone,
            .happened = [](const PairOutcome& o) { return o.deleted; }});
    job.attach(history.get());
    // Announced ahead, as the card's delete: its lines are owed to the next run where a cut comes first.
    IOperationLog* log = m_client->ProtocolList();
    if (log) log->announceAhead(m_client->GetIdent(), FileJob::Delete, sources);
    const FileJobResult gone = m_client->Run(job);
    history.reset();
    for (const PairOutcome& o : gone.pairs) {
        if ((o.result == FOR_OK && o.deleted) || o.result == FOR_CANCELLED) continue;
        const QString why = RunProtocol::NotRemovedText(o.source, o.result);
        tellStays(why);
        m_job.NoteDeliveredStays(o.source, why);
    }
    deleted.Write();
    if (log) log->settleAhead();
    CTransferJob::ShowJobResult(gone);
    CTransferJob::TellUnwritten(files.road);
}

void RecorderRoad::planDeviceRoad(HistoryRecorder& road, const CFiles& sources, const CFiles& copies,
    const CFiles& targets, const CFiles& idents, int deleteMode)
{
    const size_t n = sources.size();
    if (!m_client->IsLoggingAllowed()) return;
    std::vector<CCollaborationClient::CDescrRecord> head;
    std::vector<char> made;
    // A recorder's dictation without a usable UUID gets one before its road, as a job's history gives it.
    m_client->PrepareRecords(sources, head, made, CCollaborationClient::OP_COPY, true);
    // The copies write this status into their headers; one that writes another is told so after it.
    const int copied = CDssHeader::STATUS_200;
    for (size_t i = 0; i < n; ++i) {
        if (!made[i]) continue;
        // Its modification time tells a dictation put back on the recorder unchanged from its first road.
        struct stat st
        { };
        const bool seen = ::stat(QFile::encodeName(sources[i]).constData(), &st) == 0;
        road.start(i, HistoryRoad::idOf(sources[i], head[i], seen ? CopyEngine::Seen(st).mtimeNs : 0), head[i]);
        QString from = sources[i];
        int fromStatus = head[i].m_PreStatus;
        if (!copies.empty()) {
            const QString backup = HistoryRecorder::plannedName(i < copies.size() ? copies[i] : QString(), sources[i]);
            road.add(CCollaborationClient::OP_COPY, HistoryRecorder::CopyOut, from, fromStatus, backup, copied);
            from = backup;
            fromStatus = copied;
        }
        const QString target = HistoryRecorder::plannedName(targets[i], from);
        road.add(CCollaborationClient::OP_COPY, HistoryRecorder::CopyIn, from, fromStatus, target, copied);
        if (const QString ident = i < idents.size() ? idents[i] : QString(); !ident.isEmpty())
            road.add(
                CCollaborationClient::OP_TAKE_OVER, HistoryRecorder::TakeOver, target, copied, target, copied, ident);
        if (deleteMode == 1)
            road.add(CCollaborationClient::OP_DELETE, HistoryRecorder::Gone, sources[i], head[i].m_PreStatus, QString(),
                CDssHeader::STATUS_NONE);
    }
    // Written by the recorder at the first copy's beforeVisible: one transaction per history, flushed
    // before anything of the copy is seen.
}
