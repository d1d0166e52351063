#pragma once
// The local road of a file-operation job (CFileFnc): the pairs on local file systems, through the copy
// plan (base/CopyPlan.h), in these steps:
//   decide / transferOne   each pair looked at: a delete (deleteOne), a copy an interrupted run left
//                          (takeArrived), a rename within one file system (renameWithin), or a copy written
//                          through a partial file (stageCopy, recordStage)
//   settle, settleBatch    per batch: headers and attributes (markStaged), one flush, the copies read back
//                          and compared (compareAndPublish), named (publishStaged),
//                          the folders flushed, and only then the sources of moves removed (removeSources)
//   finishOne              each pair's outcome told to the job's observers
#include "base/CFileFnc.h"
#include "base/CopyPlan.h"
#include "base/ParallelWork.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace cfilefnc {

class LocalRoad final : public CopyEngine::CopyPlanSteps
{
public:
    LocalRoad(CFileFnc& job, const FileJob& view, FileJobResult& result);
    LocalRoad(const LocalRoad&) = delete;
    LocalRoad& operator=(const LocalRoad&) = delete;

    // Runs the job's pairs through the copy plan.
    void run();
    // Only settles the pairs, which a route that wrote them already (the card's module) or the follow-up
    // steps left: no folders to flush.
    void settleAll();

    // The plan's steps.
    bool starting(int index) override;
    Decision decide(
        int index, CopyEngine::StageOrder* order, const std::function<void(const struct stat&)>& beforeActing) override;
    bool written(int index, const CopyEngine::StageOrder& order) override;
    void settle(int from, int to) override;

private:
    using HeldSource = CFileFnc::HeldSource;

    // A copy of this job waiting for its batch to be flushed and published.
    struct Pending
    {
        CopyEngine::Staged copy;
        bool staged = false; // the data went through a partial file
        bool published = false;
        bool verified = false;
        bool flushed = false; // published and its folder flushed
        bool sourceRemoved = false;
        bool deleteSource = false; // a move across file systems: the source goes last
        bool arrived = false; // the target already held the dictation: only the source's removal is left
        int headerStatus = -1; // the status its header update left in the copy
        QString stageTarget;
        // Its original as compared, kept open for its delete; or its source, kept open for the comparison
        // of the copy made of this one.
        std::shared_ptr<HeldOriginal> held;
        // The copy as it was written, kept open for the job that copies it on (FileJobOption::CarryCopies).
        std::shared_ptr<OpenedSource> carried;
    };
    // With order, a copy whose data is to be written is only decided on and filled into it; beforeActing,
    // when set, is told the source's lstat before anything is done to it.
    int transferOne(int index, CopyEngine::TargetFolders& folders, Pending& pending,
        CopyEngine::StageOrder* order = nullptr, const std::function<void(const struct stat&)>& beforeActing = nullptr);
    // Where one pair's source goes, as transferOne found it.
    struct Route
    {
        QString source;
        QString target;
        struct stat st
        { }; // the source's lstat
        dev_t targetDev = 0;
        CopyEngine::TargetFolder folder;
        std::shared_ptr<OpenedSource> opened; // the source as the job's caller held it open
        bool isDir() const { return S_ISDIR(st.st_mode); }
    };
    int checkRoute(const Route& route) const;
    // The lstat of pair index's source as read ahead with the next pairs' (a large copy or move whose
    // sources are regular files): false when the job thread is to look itself.
    bool takeStatAhead(int index, struct stat& st);
    struct StatAhead
    {
        struct stat st
        { };
        bool valid = false;
    };
    struct StatsAhead
    {
        std::vector<StatAhead> stats;
        size_t end = 0; // the pairs before it were read ahead
        bool off = false; // a folder was met: the pairs after it may lie in it
    };
    static constexpr size_t kStatsAhead = 256;
    StatsAhead m_statAhead;
    // Takes the copy an interrupted run left as pair index's target.
    int takeArrived(int index, const QString& arrived, CopyEngine::TargetFolders& folders, Pending& pending);
    // A move by renaming: its outcome, or none when source and target lie on different file systems.
    std::optional<int> renameWithin(int index, Route& route);
    // Writes the copy through a partial file, or with order only fills in what is to be written.
    int stageCopy(int index, const Route& route, CopyEngine::TargetFolders& folders, Pending& pending,
        CopyEngine::StageOrder* order);
    // The outcome of writing the copy of pair index (Stage): its result, and the data to flush.
    void recordStage(int index, int result, CopyEngine::TargetFolders& folders, Pending& pending);
    // Settles the staged copies of pairs [from, to) in stages: each takes its header and attributes
    // (markStaged), the batch is flushed, read back and compared (compareAndPublish), named (publishStaged),
    // its folders flushed, and only then are the sources of moves removed (removeSources).
    void settleBatch(
        int from, int to, std::vector<Pending>& pending, CopyEngine::TargetFolders* folders, const FileJob& view);
    void markStaged(const std::vector<int>& written, std::vector<Pending>& pending);
    // Where a comparison keeps pending's original open for its delete (FileJobOption::HoldOriginals).
    std::shared_ptr<HeldOriginal>* holdsOriginal(Pending& pending) const
    {
        return m_job.has(FileJobOption::HoldOriginals) ? &pending.held : nullptr;
    }
    // Whether the sources stay open for the comparison of the copies made of these copies (PairOutcome::held).
    bool carriesSources() const
    {
        return m_job.has(FileJobOption::HoldOriginals) && m_job.has(FileJobOption::ComparedOnward) && !m_job.isMove()
            && !m_job.isDelete();
    }
    // Whether the copies stay open for the job that copies them on (PairOutcome::carried). Compared there,
    // they are never read back here, which would switch their descriptors to direct reads.
    bool carriesCopies() const
    {
        return m_job.has(FileJobOption::CarryCopies) && m_job.has(FileJobOption::ComparedOnward) && !m_job.isMove()
            && !m_job.isDelete();
    }
    // The header and attributes of one staged copy (a copy in memory compared first): FOR_OK, or why the
    // copy cannot be kept. isDss: its target is a dictation; startHead: a new header starts for the disk.
    int markOne(int index, Pending& p, IDictationHeaderService* headers, bool isDss);
    // The new header written into a staged copy; written tells whether the service changed it.
    int writeStagedHeader(Pending& p, IDictationHeaderService& headers, std::vector<char>& head, bool& written);
    // Reads back and compares the copies written, and names (publishStaged) each once it and the pairs
    // before it are settled, while the rest are still compared.
    void compareAndPublish(int from, int to, const std::vector<int>& written, std::vector<Pending>& pending,
        CopyEngine::TargetFolders* folders);
    void publishStaged(int from, int to, std::vector<Pending>& pending, CopyEngine::TargetFolders* folders);
    void removeSources(int from, int to, std::vector<Pending>& pending, CopyEngine::TargetFolders* folders);
    void removeSource(int index, Pending& p);
    // A staged copy that cannot be kept: discarded, its pair failed with result.
    void dropCopy(int index, Pending& pending, int result);
    void failStaged(int from, int to, std::vector<Pending>& pending, int result);
    int publish(int index, Pending& pending, CopyEngine::TargetFolders* folders);
    void finishOne(int index, const Pending& pending, const FileJob& view);
    // Per file system of a run's deletes: whether its flock reaches this machine only (a share), so the
    // writers' lock needs its lock file too. Asked once per file system, not per file.
    std::map<dev_t, bool> m_flockLocalOnly;
    // Removes the source of delete pair index; FOR_OK when it is gone.
    int deleteOne(int index, const QString& source, const std::function<void(const struct stat&)>& beforeActing);
    // Opens a source again whose descriptor was not held: FOR_IN_USE when the name leads to another file.
    static int reopenHeld(HeldSource& held, const QByteArray& path);
    // FOR_OK while the file a delete takes is the one its pair's original names as compared (when it does);
    // protectionRead: locked is the file whose protection was read (another one under the name is in use).
    int stillAsCompared(int index, const QByteArray& path, const struct stat* locked, bool protectionRead) const;
    // Whether pair index's original was compared (its file is looked at just before it goes).
    bool comparedBefore(int index) const;
    // Takes the writers' lock through the descriptor held for a delete; locked receives it when the lock
    // holds (sst: the name's lstat, or with lookedLater the descriptor's, the name being looked at just
    // before the unlink).
    int lockHeld(HeldSource& held, const QByteArray& path, struct stat& sst, UniqueFd& locked, bool lookedLater);

    CFileFnc& m_job;
    std::vector<Pending> m_pending;
    const FileJob& m_view;
    FileJobResult& m_result;
    CopyEngine::TargetFolders m_folders;
};

} // namespace cfilefnc
