#include "history/HistoryRecorder.h"

#include "base/FileJob.h"
#include "base/ParallelWork.h"
#include "base/UtilsFileTypes.h"
#include "base/UtilsPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include "dictfile/DictationHeader.h"
#include "dictfile/DictationShell.h"
#include "dictfile/DictationBlocks.h"

#include <QDateTime>

#include <algorithm>
#include <atomic>
#include <set>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace {
QString hashId(const QString& key)
{
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(20));
}

// A step's record across runs: its road's id and the step's number, which stays what histories of
// earlier versions hold (the backup, recorded on the road later, came last).
QString operationId(const QString& roadId, HistoryRecorder::Step step)
{
    static constexpr int kNumber[] = {1, 2, 3, 5, 4}; // CopyOut, CopyIn, TakeOver, Backup, Gone
    return roadId + u'.' + QString::number(kNumber[int(step)]);
}

bool isFile(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// The file systems of these folders (those that exist).
std::set<dev_t> devicesOf(const std::set<QString>& folders)
{
    std::set<dev_t> devices;
    for (const QString& folder : folders) {
        struct stat st;
        if (::stat(QFile::encodeName(folder).constData(), &st) == 0) devices.insert(st.st_dev);
    }
    return devices;
}
} // namespace

QString HistoryRecorder::plannedName(const QString& target, const QString& from)
{
    if (Utils::IsDssFileName(target)) return target;
    return Utils::AddFileNameToPath(target, QFileInfo(from).fileName());
}

HistoryRecorder::HistoryRecorder(CCollaborationClient& client, size_t files)
    : m_client(client)
    , m_at(files, -1)
{
    m_roads.reserve(files);
    m_steps.reserve(files * 4);
}

HistoryRecorder::~HistoryRecorder()
{
    if (m_writing.joinable()) m_writing.join();
}

void HistoryRecorder::start(size_t i, const QString& roadId, const Record& head)
{
    dropEmptyRoad();
    if (i >= m_at.size()) m_at.resize(i + 1, -1);
    m_file = int(i);
    m_at[i] = int(m_roads.size());
    m_roads.push_back({head.m_UUID, head.m_LogFile, head.m_Ident, head.m_DictLength, head.m_AdditionalInfo, roadId,
        head.m_Time, uint32_t(m_steps.size()), 0, 0, 0, QString()});
}

void HistoryRecorder::add(CCollaborationClient::tagOperations op, Step step, const QString& pre, int preStatus,
    const QString& post, int postStatus, const QString& ident)
{
    m_steps.push_back({pre, post, ident, preStatus, postStatus, op, step});
    ++m_roads.back().count;
}

void HistoryRecorder::withoutStep(Step step)
{
    if (!m_roads.empty()) m_roads.back().without |= uint8_t(1u << step);
}

HistoryRecorder::Record HistoryRecorder::record(const Road& road, const StepRecord& s) const
{
    Record w;
    w.m_UUID = road.uuid;
    w.m_LogFile = road.logFile;
    w.m_Time = road.time;
    w.m_Operation = s.op;
    w.m_Ident = s.ident.isEmpty() ? road.ident : s.ident;
    w.m_DictLength = road.dictLength;
    w.m_AdditionalInfo = road.comment;
    w.m_PreStatus = s.preStatus;
    w.m_PrePath = s.pre;
    w.m_PostStatus = s.postStatus;
    w.m_PostPath = s.post;
    w.m_OperationId = idOf(road, s.step);
    w.m_ReconcileMoved = s.step == CopyIn || s.step == TakeOver || s.step == Backup;
    // A private copy out is the same operation as an earlier run's only where that run's road went on from
    // it: each run makes its own.
    if (s.step == CopyOut && !m_keptOut && !road.ownOut && !plannedOf(road, CopyIn).isEmpty())
        w.m_HeldOnlyWith = idOf(road, CopyIn);
    return w;
}

QString HistoryRecorder::idOf(const Road& road, Step step) const
{
    // The delete and the backup happen once per source, also beside a copy made again.
    const bool own = !road.again.isEmpty() && int(step) >= road.againFrom && step != Gone && step != Backup;
    const QString id = operationId(own ? road.again : road.id, step);
    if (step != CopyOut || !road.ownOut) return id;
    return Record::OwnOperationId(id, plannedOf(road, CopyOut));
}

void HistoryRecorder::dropEmptyRoad()
{
    // A road started without a step has no record.
    if (m_file < 0 || m_roads.empty() || m_roads.back().count > 0) return;
    m_roads.pop_back();
    m_at[size_t(m_file)] = -1;
    m_file = -1;
}

void HistoryRecorder::write()
{
    m_written = true;
    dropEmptyRoad();
    m_file = -1;
    // A few hundred roads' records at a time, in the roads' order: a history two roads share gets them in
    // that order.
    constexpr size_t kRoadsAtOnce = 256;
    QStringList failed;
    std::vector<Record> records;
    for (size_t begin = 0; begin < m_roads.size(); begin += kRoadsAtOnce) {
        records.clear();
        const size_t end = std::min(m_roads.size(), begin + kRoadsAtOnce);
        for (size_t r = begin; r < end; ++r)
            for (uint32_t k = 0; k < m_roads[r].count; ++k)
                records.push_back(record(m_roads[r], m_steps[m_roads[r].first + k]));
        if (records.empty()) continue;
        m_client.WriteRecords(records, &failed, &m_flushes);
        // What an earlier run wrote: a copy found changed in its place is told apart by it (arrivedAs).
        size_t at = 0;
        for (size_t r = begin; r < end; ++r)
            for (uint32_t k = 0; k < m_roads[r].count; ++k, ++at) {
                const Step step = m_steps[m_roads[r].first + k].step;
                if (records[at].m_Held) m_roads[r].held |= uint8_t(1u << step);
                if (step == CopyOut && records[at].m_OperationId != idOf(m_roads[r], step)) m_roads[r].ownOut = true;
            }
    }
    failed.removeDuplicates();
    m_unwritten += failed;
}

void HistoryRecorder::writeBeside()
{
    m_written = true;
    auto writeAll = [this] { write(); };
    // A long plan's transactions run while the job decides its pairs and writes its data: on a machine of
    // few cores the job leaves one idle meanwhile.
    if (m_roads.size() >= Utils::kParallelFrom) {
        try {
            m_writing = std::jthread(writeAll);
            return;
        } catch (const std::system_error&) {
            // none to be had: written here
        }
    }
    writeAll();
}

void HistoryRecorder::ready()
{
    if (!m_written) write();
    if (m_writing.joinable()) m_writing.join();
}

QStringList HistoryRecorder::takeUnwritten()
{
    QStringList told = std::exchange(m_unwritten, {});
    told.removeDuplicates();
    return told;
}

bool HistoryRecorder::unwrittenAhead(size_t i)
{
    if (!has(i)) return false;
    if (!m_written || m_writing.joinable()) {
        ready();
        m_unwritten.removeDuplicates();
    }
    return m_unwritten.contains(m_roads[size_t(m_at[i])].logFile);
}

bool HistoryRecorder::holdsUnwritten(size_t i) const
{
    return has(i) && m_unwritten.contains(m_roads[size_t(m_at[i])].logFile);
}

void HistoryRecorder::didNotHappen(size_t i, Step from, bool alone)
{
    if (!has(i)) return;
    const Road& road = m_roads[size_t(m_at[i])];
    QStringList ids;
    for (uint32_t k = 0; k < road.count; ++k) {
        const StepRecord& s = m_steps[road.first + k];
        if (alone ? s.step == from : s.step >= from) ids << idOf(road, s.step);
    }
    if (!ids.isEmpty()) m_back.emplace_back(road.logFile, ids);
}

bool HistoryRecorder::earlierCopyAt(
    const Road& road, const std::vector<StepRecord>& steps, const QString& planned, const QString& final)
{
    if (planned == final || road.uuid.isEmpty() || QDir::cleanPath(planned) == QDir::cleanPath(final)) return false;
    bool told = false;
    for (uint32_t k = 0; k < road.count && !told; ++k) {
        const StepRecord& s = steps[road.first + k];
        told = s.op == CCollaborationClient::OP_COPY && s.post == planned && (road.held >> s.step & 1u);
    }
    // Only a copy that took another name than planned, after a killed run, costs this header read.
    return told && CCollaborationClient::UUIDOfDssFileName(planned) == road.uuid;
}

void HistoryRecorder::arrivedAs(size_t i, const QString& planned, const QString& final, int status, Step redone)
{
    if (!has(i)) return;
    Road& road = m_roads[size_t(m_at[i])];
    // The earlier run's copy was changed where it arrived (by a typist, say): this run copied again
    // beside it, and its records would otherwise rename the earlier run's.
    const bool again = road.again.isEmpty() && earlierCopyAt(road, m_steps, planned, final);
    if (again) {
        road.again = hashId(road.id + u'\n' + final);
        road.againFrom = uint8_t(redone);
    }
    auto renamed = [&](StepRecord s) {
        if (s.pre == planned) {
            s.pre = final;
            if (status >= 0) s.preStatus = status;
        }
        if (s.post == planned) {
            s.post = final;
            if (status >= 0) s.postStatus = status;
        }
        return s;
    };
    for (uint32_t k = 0; k < road.count; ++k) {
        StepRecord& held = m_steps[road.first + k];
        if (again && held.step >= redone) {
            held = renamed(held);
            if (held.step == Gone || held.step == Backup)
                m_toEnd.emplace_back(road.logFile, QStringList {idOf(road, held.step)});
            m_renamed.push_back(record(road, held));
            continue;
        }
        const StepRecord now = renamed(held);
        if (now.pre == held.pre && now.post == held.post && now.preStatus == held.preStatus
            && now.postStatus == held.postStatus)
            continue;
        // The road keeps what its records name now, for a later step's arrivedAs.
        held = now;
        Record r = record(road, now);
        r.m_Reconcile = true;
        m_renamed.push_back(std::move(r));
    }
}

void HistoryRecorder::arrivedAside(size_t i, Step step, const QString& final, int status)
{
    if (!has(i)) return;
    const Road& road = m_roads[size_t(m_at[i])];
    for (uint32_t k = 0; k < road.count; ++k) {
        const StepRecord& held = m_steps[road.first + k];
        if (held.step != step) continue;
        const int nowStatus = status >= 0 ? status : held.postStatus;
        if (QDir::cleanPath(held.post) == QDir::cleanPath(final) && nowStatus == held.postStatus) return;
        tellAs(i, step, held.op, held.pre, held.preStatus, final, nowStatus);
        return;
    }
}

void HistoryRecorder::tellAs(size_t i, Step step, CCollaborationClient::tagOperations op, const QString& pre,
    int preStatus, const QString& post, int postStatus)
{
    if (!has(i)) return;
    const Road& road = m_roads[size_t(m_at[i])];
    for (uint32_t k = 0; k < road.count; ++k) {
        StepRecord& held = m_steps[road.first + k];
        if (held.step != step) continue;
        if (held.op == op && held.pre == pre && held.post == post && held.preStatus == preStatus
            && held.postStatus == postStatus)
            return;
        held.op = op;
        held.pre = pre;
        held.preStatus = preStatus;
        held.post = post;
        held.postStatus = postStatus;
        Record r = record(road, held);
        r.m_Reconcile = true;
        m_renamed.push_back(std::move(r));
        return;
    }
}

void HistoryRecorder::settle()
{
    takeBackAndRetell();
    // Whatever the road's records still owe, the job's end included.
    m_flushes.commit();
}

void HistoryRecorder::takeBackAndRetell()
{
    QStringList* const unwritten = &m_unwritten;
    // Only a road an earlier run wrote ahead can hold a step this run's goes without.
    for (Road& road : m_roads) {
        if (!road.without || !road.held) continue;
        for (int step = CopyOut; step <= Gone; ++step)
            if (road.without >> step & 1u) m_toEnd.emplace_back(road.logFile, QStringList {idOf(road, Step(step))});
        road.without = 0;
    }
    if (!m_back.empty()) m_client.TakeBackRecords(m_back, unwritten, &m_flushes);
    // A record that another one follows stays where it is: it tells the same operation.
    for (const auto& [file, ids] : m_toEnd) Record::takeBack(file, ids, &m_flushes);
    if (!m_renamed.empty()) m_client.WriteRecords(m_renamed, unwritten, &m_flushes);
    m_back.clear();
    m_toEnd.clear();
    m_renamed.clear();
}

void HistoryRecorder::settleWithoutJob()
{
    ready();
    settle();
}

bool HistoryRecorder::flushAhead(const FileJob& job, bool rideJobFlush)
{
    // Records on a file system that the job does not flush are flushed now, before the job's first
    // change is seen; the others go with the job's own flush, which precedes every copy's name, and stay
    // owed until the job ends, unless that flush made them durable (Watch::leaveFlushed).
    std::set<dev_t> flushedByJob;
    if (rideJobFlush) {
        std::set<QString> folders;
        for (const QString& target : job.targets)
            if (!target.isEmpty()) folders.insert(QFileInfo(target).absolutePath());
        flushedByJob = devicesOf(folders);
    }
    return m_flushes.commit(flushedByJob);
}

class HistoryRecorder::Watch final : public IFileJobObserver
{
public:
    Watch(HistoryRecorder& recorder, WatchHow how)
        : m_recorder(recorder)
        , m_how(std::move(how))
    { }

    void beforeVisible(const FileJob& job) override
    {
        m_visible = true;
        m_recorder.ready();
        if (m_recorder.flushAhead(job, m_how.rideJobFlush)) tell("histories flushed");
        tell("history written");
    }

    // A job that never ran (refused whole before it started) did none of its steps.
    ~Watch() override
    {
        if (m_told) return;
        if (m_visible) {
            m_recorder.m_flushes.commit();
            return;
        }
        FileJob none;
        jobFinished(none, FileJobResult());
    }

    void jobFinished(const FileJob& job, const FileJobResult& result) override
    {
        m_told = true;
        if (!m_visible) {
            // A job that changed nothing has the plan written too.
            m_recorder.ready();
            tell("history written");
        }
        if (m_how.rideJobFlush) leaveFlushed(result);
        const size_t n = m_how.files.empty() ? job.sources.size() : m_how.files.size();
        for (size_t k = 0; k < n; ++k) {
            const size_t i = m_how.files.empty() ? k : m_how.files[k];
            if (!m_recorder.has(i)) continue;
            // A pair the job did not answer for did not happen.
            const PairOutcome none;
            const PairOutcome& o = k < result.pairs.size() ? result.pairs[k] : none;
            if (!happened(o)) {
                m_recorder.didNotHappen(i, m_how.step, m_how.aside);
                continue;
            }
            if (m_how.step == Gone) continue;
            const QString planned = m_recorder.plannedOf(i, m_how.step);
            const int status = m_how.headerStatus ? o.headerStatus : -1;
            if (m_how.aside) {
                if (!planned.isEmpty()) m_recorder.arrivedAside(i, m_how.step, o.finalTarget, status);
                continue;
            }
            if (planned.isEmpty() || (status < 0 && QDir::cleanPath(planned) == QDir::cleanPath(o.finalTarget)))
                continue;
            m_recorder.arrivedAs(i, planned, o.finalTarget, status, m_how.redone);
        }
        m_recorder.settle();
    }

private:
    void tell(const char* step) const
    {
        if (m_how.told) m_how.told(step);
    }

    bool happened(const PairOutcome& o) const
    {
        if (m_how.happened) return m_how.happened(o);
        return m_how.step == Gone ? o.result == FOR_OK && o.deleted : o.result == FOR_OK;
    }

    // The records written ahead on the file systems whose copies the job wrote and flushed are durable.
    void leaveFlushed(const FileJobResult& result)
    {
        std::set<QString> folders;
        for (const PairOutcome& o : result.pairs)
            if (o.written && o.flushed && !o.arrived) folders.insert(QFileInfo(o.finalTarget).absolutePath());
        if (folders.empty()) return;
        m_recorder.m_flushes.paid(devicesOf(folders));
    }

    HistoryRecorder& m_recorder;
    const WatchHow m_how;
    bool m_visible = false, m_told = false;
};

std::unique_ptr<IFileJobObserver> HistoryRecorder::watch(WatchHow how)
{
    return std::make_unique<Watch>(*this, std::move(how));
}

QString HistoryRecorder::plannedOf(size_t i, Step step) const
{
    if (!has(i)) return QString();
    return plannedOf(m_roads[size_t(m_at[i])], step);
}

QString HistoryRecorder::plannedOf(const Road& road, Step step) const
{
    for (uint32_t k = 0; k < road.count; ++k)
        if (m_steps[road.first + k].step == step) return m_steps[road.first + k].post;
    return QString();
}

// The plan of a job with the history option is the job itself: each dictation's header is read before
// the job runs; at its beforeVisible each dictation the job will change is a road of one step, with an id
// of this job's own, which the recorder writes, flushes and settles as any road's. The records of a merge
// and of dictations that get their UUID only with the copy are written when the job ends.
class HistoryRecorder::JobPlan final : public IFileJobObserver
{
public:
    using CDescrRecord = CCollaborationClient::CDescrRecord;
    using tagOperations = CCollaborationClient::tagOperations;
    // A job's records have always been numbered as a road's first step.
    static constexpr Step kStep = CopyOut;

    explicit JobPlan(CCollaborationClient& client)
        : m_client(client)
        , m_recorder(client)
    { }

    void jobStarted(const FileJob& job) override
    {
        m_reading = m_client.reading();
        listRecords(job);
        m_logMade.assign(m_records.size(), 0);
        m_ahead.assign(m_records.size(), 0);
        m_aheadPlanned = !job.has(FileJobOption::MergeHistory);
        if (readBeside(job)) return;
        m_client.readRecords(m_records, [&](size_t, CDescrRecord& r) { readOne(job.sources, r, true); });
        makeNewLogsAhead(job);
    }

    void beforeVisible(const FileJob& job) override
    {
        // Possibly on a thread of the job's own: what the records need of the caller's thread was taken
        // when the job started (its logging was allowed then, or this plan would not watch).
        if (!m_aheadPlanned) return;
        if (m_newLogs.joinable()) m_newLogs.join();
        if (m_readBeside)
            for (CDescrRecord& r : m_records) r.m_AdditionalInfo = m_comment;
        const QString stamp = jobStamp();
        bool any = false;
        for (size_t k = 0; k < m_records.size(); ++k) {
            CDescrRecord p = m_records[k];
            if (!plan(job, p)) continue;
            m_recorder.start(k, hashId(p.m_UUID + u'\n' + p.m_PrePath + u'\n' + stamp + u'\n' + QString::number(k)), p);
            m_recorder.add(p.m_Operation, kStep, p.m_PrePath, p.m_PreStatus, p.m_PostPath, p.m_PostStatus);
            m_ahead[k] = 1;
            any = true;
        }
        if (!any) return;
        // Durable before the job's first change is seen, whatever batch the caller holds open.
        m_recorder.ready();
        m_recorder.flushAhead(job, false);
        // A record whose history could not be written ahead is written when the job ends, as a record
        // without its history ahead would be.
        for (size_t k = 0; k < m_records.size(); ++k)
            if (m_ahead[k] && m_recorder.holdsUnwritten(k)) m_ahead[k] = 0;
        m_recorder.takeUnwritten();
    }

    void jobFinished(const FileJob& job, const FileJobResult& result) override
    {
        if (m_newLogs.joinable()) m_newLogs.join();
        // The records of one operation reach the disk together, once, before it answers (settle commits
        // the recorder's flushes, into which the records written at the end go as well).
        if (m_readBeside) {
            for (CDescrRecord& r : m_records) {
                r.m_AdditionalInfo = m_comment;
                if (r.m_LogFile.isEmpty()) giveUuidAfterCopy(job, result, r);
            }
        }
        // What happened to each dictation, read from its target: a long list's on a few threads.
        std::vector<char> keep(m_records.size(), 0);
        Utils::ForEachParallel(Utils::ParallelWork::SettleRecords, m_records.size(),
            [&](size_t k) { keep[k] = settle(job, result, m_records[k]) ? 1 : 0; });
        std::vector<CDescrRecord*> pending;
        pending.reserve(m_records.size());
        for (size_t k = 0; k < m_records.size(); ++k) {
            const CDescrRecord& r = m_records[k];
            if (!m_ahead[k]) {
                if (keep[k] && m_client.IsLoggingAllowed()) pending.push_back(&m_records[k]);
            } else if (!keep[k] || r.m_LogFile != m_recorder.logFileOf(k)) {
                // Did not happen, or went to another history.
                m_recorder.didNotHappen(k, kStep);
                if (keep[k]) pending.push_back(&m_records[k]);
            } else {
                m_recorder.tellAs(k, kStep, r.m_Operation, r.m_PrePath, r.m_PreStatus, r.m_PostPath, r.m_PostStatus);
            }
        }
        // Taken back before anything is appended behind the records.
        m_recorder.takeBackAndRetell();
        m_client.writeRecords(pending, job.has(FileJobOption::MergeHistory), &m_unwritten, &m_recorder.m_flushes);
        m_recorder.m_flushes.commit();
        m_unwritten += m_recorder.takeUnwritten();
        for (size_t k = 0; k < m_records.size(); ++k)
            if (m_logMade[k] && !keep[k]) HistoryFiles::RemoveEmptyLog(m_records[k].m_LogFile);
        m_unwritten.removeDuplicates();
    }

    // The history files that could not be written, for the job's result.
    const QStringList& unwritten() const { return m_unwritten; }

private:
    // What the job will do to r's dictation when all goes as asked; false: nothing to record ahead.
    static bool plan(const FileJob& job, CDescrRecord& r)
    {
        if (r.m_LogFile.isEmpty() || r.m_nIndex >= job.targets.size()) return false;
        const QString& source = job.sources[r.m_nIndex];
        const int status = job.status == FileJob::StatusUnchanged ? r.m_PreStatus : job.status;
        switch (job.operation) {
        case FileJob::Copy:
        case FileJob::Move:
        case FileJob::MoveAlt:
            r.m_Operation
                = job.operation == FileJob::Copy ? CCollaborationClient::OP_COPY : CCollaborationClient::OP_MOVE;
            r.m_PostPath = plannedName(job.targets[r.m_nIndex], source);
            r.m_PostStatus = status;
            return true;
        case FileJob::Delete:
        case FileJob::DeleteForce:
            r.m_Operation = CCollaborationClient::OP_DELETE;
            r.m_PostPath.clear();
            r.m_PostStatus = CDssHeader::STATUS_NONE;
            return true;
        case FileJob::Rename:
            r.m_Operation = CCollaborationClient::OP_RENAME;
            r.m_PostPath = job.targets[r.m_nIndex];
            return true;
        case FileJob::Update:
            // Only a status the dictation does not have yet is recorded.
            if (job.status == FileJob::StatusUnchanged || job.status == r.m_PreStatus) return false;
            r.m_Operation = CCollaborationClient::OP_STATUS;
            r.m_PostPath.clear();
            r.m_PostStatus = job.status;
            return true;
        }
        return false;
    }

    // Names this job among every job of every run: its ids are its own.
    static QString jobStamp()
    {
        static std::atomic<unsigned> jobs {0};
        return QString::number(QDateTime::currentMSecsSinceEpoch()) + u'.' + QString::number(::getpid()) + u'.'
            + QString::number(jobs.fetch_add(1));
    }

    void listRecords(const FileJob& job)
    {
        m_records.reserve(job.sources.size());
        for (size_t i = 0; i < job.sources.size(); ++i) {
            if (!Utils::IsDssFileName(job.sources[i])) continue;
            m_records.emplace_back();
            m_records.back().m_nIndex = uint32_t(i);
        }
    }

    // One header read per dictation; with fixUuid one without a usable UUID gets one (files on the card
    // are not touched before the operation) and is read again.
    void readOne(const FileList& sources, CDescrRecord& r, bool fixUuid) const
    {
        const uint32_t index = r.m_nIndex;
        const QString& source = sources[index];
        if (m_client.RecordOfDSS(source, r, CCollaborationClient::OP_NONE, m_reading).isEmpty() && fixUuid
            && !m_client.IsOnMMC(source) && isFile(source) && !CCollaborationClient::ensureUuid(source).isEmpty())
            m_client.RecordOfDSS(source, r, CCollaborationClient::OP_NONE, m_reading);
        r.m_nIndex = index;
    }

    // A long local copy leaves its sources as they are: their headers are read, and the new histories
    // made, on a thread beside it rather than before it. A source that needs a UUID gets it afterwards,
    // and its copy the same one (giveUuidAfterCopy).
    bool readBeside(const FileJob& job)
    {
        if (job.operation != FileJob::Copy || m_records.size() < Utils::kParallelFrom) return false;
        for (size_t i = 0; i < job.sources.size(); ++i)
            if (m_client.IsOnMMC(job.sources[i]) || (i < job.targets.size() && m_client.IsOnMMC(job.targets[i])))
                return false;
        m_comment = m_client.GetComment(); // the calling thread's
        try {
            m_newLogs = std::jthread([this, sources = job.sources] {
                Utils::ForEachParallel(Utils::ParallelWork::ReadHeaders, m_records.size(),
                    [&](size_t k) { readOne(sources, m_records[k], false); });
                makeNewLogs();
            });
        } catch (const std::system_error&) {
            return false; // none to be had: read before the job
        }
        m_readBeside = true;
        return true;
    }

    // What reading before the job does for a dictation without a usable UUID, once the copy is made:
    // the source gets a UUID and the copy the same one, so that both share one history.
    void giveUuidAfterCopy(const FileJob& job, const FileJobResult& result, CDescrRecord& r)
    {
        const QString& source = job.sources[r.m_nIndex];
        if (!isFile(source)) return;
        const QString uuid = CCollaborationClient::ensureUuid(source);
        if (uuid.isEmpty()) return;
        if (r.m_nIndex < result.pairs.size()) {
            const PairOutcome& o = result.pairs[r.m_nIndex];
            if (o.written && Utils::IsDssFileName(o.finalTarget) && isFile(o.finalTarget)) setUuid(o.finalTarget, uuid);
        }
        readOne(job.sources, r, false);
        r.m_AdditionalInfo = m_comment;
    }

    // The copy's file system is flushed with the histories'.
    void setUuid(const QString& file, const QString& uuid)
    {
        CDssFileHeader header;
        if (header.Open(file, true) != 0) return;
        header.GetHeader().Block3().SetUuid(uuid);
        header.SetKeepFormat(true);
        if (header.Close(true) != 0) return;
        struct stat st;
        const QByteArray name = QFile::encodeName(file);
        if (::stat(name.constData(), &st) == 0)
            m_recorder.m_flushes.owe(st.st_dev, QFile::encodeName(QFileInfo(file).absolutePath()));
    }

    // A new history's folder is made while the operation runs: making folders, one after the other in the
    // history base, is most of what a long list's first records cost (the file is made by its first record).
    void makeNewLogsAhead(const FileJob& job)
    {
        if (m_records.size() < Utils::kParallelFrom || job.isDelete()) return;
        try {
            m_newLogs = std::jthread([this] { makeNewLogs(); });
        } catch (const std::system_error&) {
            // none to be had: the records make their logs
        }
    }

    void makeNewLogs()
    {
        for (size_t k = 0; k < m_records.size(); ++k)
            if (CCollaborationClient::firstMakeAhead(m_reading, m_records[k].m_LogFile))
                m_logMade[k] = HistoryFiles::MakeNewLog(m_records[k].m_LogFile) ? 1 : 0;
    }

    // Only what happened to this dictation is recorded.
    static tagOperations recordedOperation(FileJob::Operation kind, const PairOutcome& o)
    {
        switch (kind) {
        case FileJob::Move:
        case FileJob::MoveAlt:
            if (!o.written) return CCollaborationClient::OP_NONE;
            return o.deleted ? CCollaborationClient::OP_MOVE
                             : CCollaborationClient::OP_COPY; // a move that only copied is a copy
        case FileJob::Copy: return o.written ? CCollaborationClient::OP_COPY : CCollaborationClient::OP_NONE;
        case FileJob::Delete:
        case FileJob::DeleteForce: return o.deleted ? CCollaborationClient::OP_DELETE : CCollaborationClient::OP_NONE;
        case FileJob::Rename:
            return o.result == FOR_OK ? CCollaborationClient::OP_RENAME : CCollaborationClient::OP_NONE;
        case FileJob::Update:
            return o.result == FOR_OK ? CCollaborationClient::OP_STATUS : CCollaborationClient::OP_NONE;
        }
        return CCollaborationClient::OP_NONE;
    }

    // The job wrote the target from a source whose header was read, in the same format, and changed
    // neither status nor typist.
    static bool keepsHeader(const FileJob& job, const CDescrRecord& r, const QString& target)
    {
        if (job.status != FileJob::StatusUnchanged || !job.typist.isEmpty() || r.m_LogFile.isEmpty()) return false;
        return Utils::GetExt(job.sources[r.m_nIndex]).compare(Utils::GetExt(target), Qt::CaseInsensitive) == 0;
    }

    bool settle(const FileJob& job, const FileJobResult& result, CDescrRecord& r) const
    {
        if (r.m_nIndex >= result.pairs.size()) return false;
        const PairOutcome& o = result.pairs[r.m_nIndex];
        const QString target = o.finalTarget;
        const tagOperations code = recordedOperation(job.operation, o);
        if (code == CCollaborationClient::OP_NONE) return false;
        r.m_Operation = code;
        r.m_PostPath = target;
        if (code == CCollaborationClient::OP_DELETE) {
            r.m_PostPath.clear();
            r.m_PostStatus = CDssHeader::STATUS_NONE;
        } else if (code == CCollaborationClient::OP_STATUS) {
            const QString at = isFile(target) ? target : job.sources[r.m_nIndex];
            r.m_PostStatus = DssHeader::GetStatusOfFile(at);
            r.m_PostPath.clear();
            // Only dictations whose status changed have something to record.
            if (r.m_PostStatus == r.m_PreStatus) return false;
        } else if (keepsHeader(job, r, target)) {
            // A copy whose header the job left alone carries its source's status: no second read.
            r.m_PostStatus = r.m_PreStatus;
        } else if (o.written && o.headerStatus >= 0) {
            // The job wrote this copy's header itself and says which status it left there.
            r.m_PostStatus = o.headerStatus;
        } else {
            const int s = isFile(target) ? DssHeader::GetStatusOfFile(target) : CDssHeader::STATUS_NONE;
            r.m_PostStatus = s < 0 ? CDssHeader::STATUS_NONE : s;
        }
        if (r.m_LogFile.isEmpty() && !r.m_PostPath.isEmpty() && !m_client.IsOnMMC(r.m_PostPath)
            && isFile(r.m_PostPath)) {
            const QString uuid = CCollaborationClient::ensureUuid(r.m_PostPath);
            if (!uuid.isEmpty()) {
                r.m_UUID = uuid;
                r.m_LogFile = m_client.LogFileNameOfUUID(uuid);
            }
        }
        return !r.m_LogFile.isEmpty();
    }

    CCollaborationClient& m_client;
    std::vector<CDescrRecord> m_records;
    std::vector<char> m_logMade;
    QStringList m_unwritten;
    QString m_comment;
    bool m_readBeside = false;
    bool m_aheadPlanned = false;
    std::vector<char> m_ahead; // written ahead, a road of the recorder
    HistoryRecorder m_recorder;
    CCollaborationClient::Reading m_reading;
    std::jthread m_newLogs;
};

FileJobResult HistoryRecorder::recordJob(
    CCollaborationClient& client, FileJob& job, const std::function<FileJobResult(FileJob&)>& run)
{
    JobPlan plan(client);
    job.attach(&plan);
    FileJobResult result = run(job);
    result.unwrittenHistories += plan.unwritten();
    return result;
}
