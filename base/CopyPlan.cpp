/*
 * Walks the pairs of a copy job in order, puts off writing the data of copies in larger jobs, and
 * writes the put-off ones together in parallel. For each pair, decide has the steps act at once,
 * fills an order for the coming wave, or leaves a companion waiting. runWave writes those orders,
 * reports each result and then decides the waiting companions. m_batchFiles and m_batchBytes tell
 * run when a batch is full; its wave has to be written before the batch is settled.
 */
#include "base/CopyPlan.h"

#include "base/ParallelWork.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kMinBatchFiles = 256;
constexpr int kMaxBatchFiles = 4096;

// The process's descriptor table grows in steps as descriptors are opened, and each step waits until
// every other thread of the process has passed a quiet point: a batch that holds many descriptors while
// its copies run on several threads grows the table once, before it starts.
void reserveDescriptors(int count)
{
    static std::atomic<int> reserved {0};
    const int want = count * 2 + 64;
    if (want <= reserved.load()) return;
    struct rlimit rl
    { };
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return;
    const int highest = rl.rlim_cur == RLIM_INFINITY ? want : int(std::min<rlim_t>(rl.rlim_cur - 1, rlim_t(want)));
    const int any = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (any < 0) return;
    // F_DUPFD_CLOEXEC returns a number of at least highest, which makes the kernel grow the table
    // in one go; the table keeps its size after the close. For 256 copies highest is 576, or 511
    // under a limit of 512.
    const int far = ::fcntl(any, F_DUPFD_CLOEXEC, highest);
    if (far >= 0) {
        ::close(far);
        reserved = highest;
    }
    ::close(any);
}

} // namespace

namespace CopyEngine {

int CopyPlan::DefaultBatchFiles()
{
    // A quarter of the descriptors (256 under the usual limit of 1024), at most 4096: a job of a few
    // thousand dictations is flushed once.
    static const int files = [] {
        struct rlimit rl
        { };
        if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return kMinBatchFiles;
        if (rl.rlim_cur == RLIM_INFINITY) return kMaxBatchFiles;
        // A limit of 65536 gives 16384, cut to 4096; a limit of 512 gives 128, raised to 256.
        return int(std::clamp<rlim_t>(rl.rlim_cur / 4, kMinBatchFiles, kMaxBatchFiles));
    }();
    return files;
}

void CopyPlan::ReserveDescriptors(int files)
{
    reserveDescriptors(files);
}

CopyPlan::CopyPlan(std::vector<int> companionOf)
    : CopyPlan(std::move(companionOf), Limits())
{ }

CopyPlan::CopyPlan(std::vector<int> companionOf, Limits limits)
    : m_companionOf(std::move(companionOf))
    , m_limits(limits)
{
    if (m_limits.batchFiles <= 0) m_limits.batchFiles = DefaultBatchFiles();
    m_entries.resize(m_companionOf.size());
}

void CopyPlan::count(const CopyPlanSteps::Decision& d)
{
    // For a deferred copy these are expected bytes, which runWave later corrects from the order,
    // so the steps must return the same bytes as they put there.
    if (d.deferred || d.staged) {
        ++m_batchFiles;
        m_batchBytes += d.bytes;
    }
}

void CopyPlan::runWave(CopyPlanSteps& steps)
{
    // The pointers stay good because m_entries gets its size in the constructor and is not resized
    // afterwards.
    std::vector<StageOrder*> orders;
    for (int i : m_wave) {
        if (m_entries[size_t(i)].deferred) orders.push_back(&m_entries[size_t(i)].order);
    }
    Utils::ForEachParallel(Utils::ParallelWork::StageCopies, orders.size(), [&](size_t k) {
        StageOrder& o = *orders[k];
        o.result = Stage(
            o.source, o.target, o.targetDev, o.lockSource, *o.into, true, &o.folder, o.after, o.opened.get(), &o.named);
        o.opened.reset();
    });
    // m_wave is in pair order, so a dictation's result is reported before its companions are
    // decided.
    for (int i : m_wave) {
        Entry& e = m_entries[size_t(i)];
        if (e.deferred) {
            e.deferred = false;
            // Counted when decided on: now as written.
            if (steps.written(i, e.order)) {
                m_batchBytes += e.order.into->bytes - e.order.bytes;
            } else {
                --m_batchFiles;
                m_batchBytes -= e.order.bytes;
            }
        } else if (e.waiting) {
            e.waiting = false;
            // Without an order the companion is written here, and without beforeActing it cannot
            // start another runWave while this loop walks m_wave.
            count(steps.decide(i, nullptr, nullptr));
        }
    }
    m_wave.clear();
    m_waveSources.clear();
}

void CopyPlan::run(CopyPlanSteps& steps)
{
    const int pairs = int(m_companionOf.size());
    const bool defer = size_t(pairs) >= m_limits.deferFrom;
    if (defer) reserveDescriptors(std::min(pairs, m_limits.batchFiles));
    std::function<void(const struct stat&)> beforeActing;
    if (defer) {
        beforeActing = [&](const struct stat& st) {
            m_lastSource = {st.st_dev, st.st_ino};
            if (S_ISDIR(st.st_mode) || m_waveSources.count(m_lastSource)) runWave(steps);
        };
    }
    int batchStart = 0;
    for (int i = 0; i < pairs; ++i) {
        // Tested before a dictation only, so companions still join a batch that is already full.
        if (m_companionOf[size_t(i)] < 0 && batchFull()) {
            runWave(steps);
            // Copies that turned out not to be staged have left the count: 256 counted with 3 of
            // them failed is 253, and the batch goes on.
            if (batchFull()) {
                steps.settle(batchStart, i);
                batchStart = i;
                m_batchFiles = 0;
                m_batchBytes = 0;
            }
        }
        if (!steps.starting(i)) break;
        decide(steps, i, defer, beforeActing);
    }
    runWave(steps);
    // After a stop this range also takes in the pairs that were not started.
    steps.settle(batchStart, pairs);
}

void CopyPlan::decide(
    CopyPlanSteps& steps, int i, bool defer, const std::function<void(const struct stat&)>& beforeActing)
{
    Entry& e = m_entries[size_t(i)];
    const int main = m_companionOf[size_t(i)];
    if (main >= 0 && m_entries[size_t(main)].deferred) {
        e.waiting = true;
        m_wave.push_back(i);
        return;
    }
    const CopyPlanSteps::Decision d = steps.decide(i, defer ? &e.order : nullptr, beforeActing);
    count(d);
    if (d.deferred) {
        e.deferred = true;
        m_wave.push_back(i);
        // m_lastSource is this pair's source only if the steps called beforeActing before they
        // returned a deferred decision.
        m_waveSources.insert(m_lastSource);
        if (m_wave.size() >= m_limits.wave) runWave(steps);
    }
}

} // namespace CopyEngine
