#pragma once
// The schedule of a local file-operation job: in which order its pairs are decided, which copies have their
// data written together on a few threads (waves), and where a batch ends to be flushed and published at
// once (one syncfs per file system for a job of a few thousand dictations). The job says what each pair
// is (CopyPlanSteps); the plan runs them. All calls to the steps come from the calling thread, in pair
// order; only the data of deferred copies is written on helper threads (CopyEngine::Stage).
//
// Rules the plan keeps:
// - a batch ends before a dictation, never between it and its companions;
// - a batch holds at most Limits::batchFiles copies (a quarter of the descriptors the process may open:
//   the sources stay open, and locked for moves, until they are removed, and each copy until it gets
//   its name: half the descriptors) or Limits::batchBytes;
// - a companion whose dictation's copy is deferred waits for that copy's wave;
// - a pair whose source is a folder, or the source of a copy still to be written, waits until the copies
//   decided on before it are written.
#include "base/CopyEngine.h"

#include <QString>

#include <functional>
#include <set>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace CopyEngine {

// A copy decided on whose data is still to be written: what a helper thread runs.
struct StageOrder
{
    QString source;
    QString target;
    dev_t targetDev = 0;
    bool lockSource = false; // a move: the source keeps the writers' lock until it is removed
    qint64 bytes = 0; // the source's size when decided on
    Staged* into = nullptr; // where the staged copy goes
    int result = 0; // Stage's answer, once written
    TargetFolder folder; // the target's open folder, when the job holds it
    Afterwards after;
    std::shared_ptr<OpenedSource> opened; // the source opened before (Stage's opened)
    struct stat named
    { }; // the source's lstat when decided on
};

// What the job does for its plan.
class CopyPlanSteps
{
public:
    virtual ~CopyPlanSteps() = default;
    // Before pair index; false stops the job (the job marks the pairs left as cancelled).
    virtual bool starting(int index) = 0;
    // How pair index went when the job decided it.
    struct Decision
    {
        bool deferred = false; // order was filled: the plan writes the data later
        bool staged = false; // its data went through a partial file and waits for the batch's flush
        qint64 bytes = 0; // what the staged copy holds
    };
    // Decides pair index and carries out what writes no data (renames, deletes, copies an interrupted
    // run left). order is null when the copy must be written here; else a copy to be written is only
    // filled into it. beforeActing is to be told the source's lstat before anything is done to it.
    virtual Decision decide(int index, StageOrder* order, const std::function<void(const struct stat&)>& beforeActing)
        = 0;
    // The data of a deferred copy was written (order.result: Stage's answer); answers whether it is
    // staged and waits for the flush.
    virtual bool written(int index, const StageOrder& order) = 0;
    // Verifies, flushes, publishes and finishes the pairs [from, to).
    virtual void settle(int from, int to) = 0;
};

class CopyPlan
{
public:
    struct Limits
    {
        int batchFiles = 0; // 0: from the process's descriptor limit
        qint64 batchBytes = qint64(256) << 20;
        size_t wave = 256; // copies decided on before their data is written together
        size_t deferFrom = 32; // jobs of fewer pairs write each copy as it is decided
    };
    // companionOf: for each pair, the index of the dictation it travels with, or -1.
    explicit CopyPlan(std::vector<int> companionOf);
    CopyPlan(std::vector<int> companionOf, Limits limits);

    // Runs every pair through steps; returns when the last batch is settled.
    void run(CopyPlanSteps& steps);

    // A batch's copies under the process's descriptor limit.
    static int DefaultBatchFiles();
    // Grows the process's descriptor table at once for a batch of files copies (two descriptors each), as
    // a batch does before it starts; a scan that keeps many files open for their copies does so first.
    static void ReserveDescriptors(int files);

private:
    struct Entry
    {
        StageOrder order;
        bool deferred = false;
        bool waiting = false; // a companion whose dictation's copy is still deferred
    };
    void runWave(CopyPlanSteps& steps);
    // Decides pair i, or has it wait for its dictation's wave.
    void decide(CopyPlanSteps& steps, int i, bool defer, const std::function<void(const struct stat&)>& beforeActing);
    void count(const CopyPlanSteps::Decision& d);
    bool batchFull() const { return m_batchFiles >= m_limits.batchFiles || m_batchBytes >= m_limits.batchBytes; }

    std::vector<int> m_companionOf;
    Limits m_limits;
    std::vector<Entry> m_entries;
    std::vector<int> m_wave;
    std::set<std::pair<dev_t, ino_t>> m_waveSources;
    std::pair<dev_t, ino_t> m_lastSource; // the source the last decision looked at
    int m_batchFiles = 0;
    qint64 m_batchBytes = 0;
};

} // namespace CopyEngine
