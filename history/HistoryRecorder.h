#pragma once
// The history's recorder of a road of file jobs: the records of each file's road (the caller's plan:
// which copies are private, which are taken over, whether the source goes), written into the dictations'
// histories ahead of the operations they tell, each with an id that names it across runs: a run killed on
// the way and the next one write each record once. It writes at the first job's beforeVisible (or beside
// it, started earlier) and settles at each watched job's end: what did not happen is taken back; a copy
// that took another name than the one planned is recorded under the name it took, or, where an earlier
// run's copy is there and was changed since, as a copy of this run's own.
#include "history/CCollaborationClient.h"
#include "platform/FlushBatch.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

class HistoryRecorder
{
public:
    using Record = CCollaborationClient::CDescrRecord;
    // The steps of a file's road that its history records, in their order: the copy out of the source
    // (into a private folder or a backup), the copy on into the inbox, the take-over by its user, a
    // backup copy made beside the road (from its private copy), the source's delete.
    enum Step : int { CopyOut, CopyIn, TakeOver, Backup, Gone };

    explicit HistoryRecorder(CCollaborationClient& client, size_t files = 0);
    ~HistoryRecorder();
    HistoryRecorder(HistoryRecorder&&) = delete;
    // The name a copy of from into target takes when nothing is in its way (target: a folder or a file).
    static QString plannedName(const QString& target, const QString& from);
    bool empty() const { return m_steps.empty(); }
    bool has(size_t i) const { return i < m_at.size() && m_at[i] >= 0; }

    // Runs job by run with its records written by a recorder whose plan is the job itself, each dictation
    // it changes a road of one step (the hook of every job with the history option); the histories that
    // could not be written are in the result.
    static FileJobResult recordJob(
        CCollaborationClient& client, FileJob& job, const std::function<FileJobResult(FileJob&)>& run);

    // ---- the plan, from the caller ----
    // Starts file i's road from head, its source's record as the header told before the run touched it
    // (its history named); roadId names the road across runs (the caller's: what stays of the file).
    void start(size_t i, const QString& roadId, const Record& head);
    // Adds step's record to the road started last; ident, when given, names the user instead of the
    // head's (a take-over).
    void add(CCollaborationClient::tagOperations op, Step step, const QString& pre, int preStatus, const QString& post,
        int postStatus, const QString& ident = QString());

    // The road started last goes without step now (its entry no longer deletes its sources): a record of
    // it that an earlier run wrote ahead, killed before it settled, is taken back.
    void withoutStep(Step step);

    // The copies out land where they are kept (backups), not in a private folder: a later run takes an
    // earlier run's copy there instead of making it again, so that run's record of it counts.
    void keepCopiesOut() { m_keptOut = true; }

    // ---- writing ahead ----
    // Writes every record now: one transaction per history, their flush owed (m_flushes).
    void write();
    // Starts writing on a thread beside the caller (a long plan); the first watched job waits for it.
    void writeBeside();

    // ---- the jobs of the road ----
    // How a watched job's pairs tell what happened: pair k of the job is file files[k]'s step.
    struct WatchHow
    {
        std::vector<size_t> files {}; // empty: pair k is file k
        Step step = CopyIn;
        // A copy made again beside an earlier run's changed one: this run's own steps from redone on.
        Step redone = CopyIn;
        bool headerStatus = true; // a copy's record takes the status the job wrote into its header
        // The records ride the job's own flush where they share its file systems (owed until the job ends
        // unless it made them durable); else they are flushed before anything the job does is seen.
        bool rideJobFlush = false;
        // The step lies beside the road (a backup copy): what becomes of it touches its own record only.
        bool aside = false;
        // Whether the pair's step happened; unset: a copy answered FOR_OK, a delete removed its source.
        std::function<bool(const PairOutcome&)> happened {};
        // Hears the road's steps as they are done: "histories flushed" (records on a file system of their
        // own, flushed before the job's first change is seen), "history written" (the plan is written).
        std::function<void(const char* step)> told {};
    };
    // An observer for one job of the road: it has the plan written (and durable) by the job's
    // beforeVisible and settles the road from the job's outcomes at its end. The recorder outlives it.
    std::unique_ptr<IFileJobObserver> watch(WatchHow how);

    // File i's records from step on (with alone: that step's only) tell what did not happen: they are
    // taken back.
    void didNotHappen(size_t i, Step from, bool alone = false);
    // File i's copy took the name final instead of planned: its records name it. With status >= 0 the
    // copy carries that status, which its records tell as well. Where planned holds this dictation as an
    // earlier run copied it there (its records were in the history before this run's), that copy happened
    // and stays told: this run's steps from redone on are its own and get ids of their own; the delete,
    // which happens once, keeps its id and moves behind them.
    void arrivedAs(size_t i, const QString& planned, const QString& final, int status = -1, Step redone = CopyOut);
    // File i's step happened as op from pre to post: where its record tells otherwise, it is made to tell this.
    void tellAs(size_t i, Step step, CCollaborationClient::tagOperations op, const QString& pre, int preStatus,
        const QString& post, int postStatus);
    // Writes what didNotHappen and arrivedAs gathered; every flush the road's records owe is made before
    // it answers.
    void settle();
    // Where no job of the road runs: the plan is written and settled, flushed before it answers.
    void settleWithoutJob();
    // The flushes the road's records owe (see m_flushes); its commit makes them.
    platform::FlushBatch& flushes() { return m_flushes; }
    // The history files that could not be written since the last call (for the caller to tell once).
    QStringList takeUnwritten();
    // Whether file i's records could not be written ahead (waits for a write beside): what they tell must
    // then not happen.
    bool unwrittenAhead(size_t i);
    // Whether file i's history is among those not written since the last takeUnwritten (a take-back that
    // failed leaves it telling what did not happen).
    bool holdsUnwritten(size_t i) const;

private:
    class Watch;
    class JobPlan;
    // The plan written (waits for a write beside); pending: the file systems it wrote and did not flush.
    void ready();
    // What the plan's write left unflushed is flushed now, but for the file systems whose flush the job
    // does itself before its first change is seen (rideJobFlush: those of its targets). Whether it
    // flushed any.
    bool flushAhead(const FileJob& job, bool rideJobFlush);
    QString logFileOf(size_t i) const { return has(i) ? m_roads[size_t(m_at[i])].logFile : QString(); }
    // What settle writes, without its flush: what the records owe stays in m_flushes.
    void takeBackAndRetell();
    // Where file i's step was planned to arrive (its record's post path); empty: no such step.
    QString plannedOf(size_t i, Step step) const;
    struct Road;
    QString plannedOf(const Road& road, Step step) const;
    // What a road's records share, taken from its head; the records themselves are made only to be
    // written, a few roads at a time, so that a slice holds its roads in this smaller form.
    struct Road
    {
        QString uuid, logFile, ident, dictLength, comment, id;
        QDateTime time;
        uint32_t first = 0; // its first step in m_steps
        uint32_t count = 0;
        uint8_t held = 0; // the steps whose records the history held before this run wrote them
        uint8_t againFrom = 0;
        QString again; // the id of this run's own steps from againFrom on (a copy made again)
        // Its copy out was held from an earlier run whose road ended there: this run's is its own.
        bool ownOut = false;
        uint8_t without = 0; // the steps it goes without, whose records an earlier run may have written
    };
    struct StepRecord
    {
        QString pre, post, ident;
        int preStatus = 0, postStatus = 0;
        CCollaborationClient::tagOperations op = CCollaborationClient::OP_NONE;
        Step step = CopyOut;
    };
    Record record(const Road& road, const StepRecord& s) const;
    QString idOf(const Road& road, Step step) const;
    // Whether planned holds the copy of road's dictation that an earlier run recorded (final: where this
    // run's copy went instead).
    static bool earlierCopyAt(
        const Road& road, const std::vector<StepRecord>& steps, const QString& planned, const QString& final);
    void dropEmptyRoad();
    // File i's step beside the road arrived as final (with status >= 0: carrying it): its record tells so.
    void arrivedAside(size_t i, Step step, const QString& final, int status);

    CCollaborationClient& m_client;
    std::vector<Road> m_roads;
    std::vector<StepRecord> m_steps;
    std::vector<int> m_at; // per file: its road (-1: none)
    int m_file = -1; // the road started last
    std::vector<std::pair<QString, QStringList>> m_back;
    // Taken back where they are last (then written again, or gone without in this run), where they are there.
    std::vector<std::pair<QString, QStringList>> m_toEnd;
    std::vector<Record> m_renamed;
    bool m_written = false;
    bool m_keptOut = false;
    std::jthread m_writing;
    QStringList m_unwritten;
    // The flushes the road's records owe (its writes flush no file one by one): made before a job's first
    // change is seen, but for the file systems the job flushes itself, and when a job of the road ends.
    platform::FlushBatch m_flushes;
};
