#pragma once
// Independent pieces of one job spread over a few threads: work that is mostly system calls waits on the
// kernel one call at a time per thread.
#include "platform/ServiceRoot.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace Utils {

// Below this many pieces a job stays on its own thread; above, up to this many threads share it: more
// would only queue on the same disk.
constexpr size_t kParallelFrom = 32;
constexpr unsigned kParallelThreads = 4;

// The kinds of work spread over threads, each with its own number of threads.
enum class ParallelWork {
    Other,
    StageCopies, // copies into staged files, each file's open, copy and comparison
    MarkStaged, // a staged copy's check in memory, header and attributes
    ReadBack, // the flushed copies' pages dropped and read ahead
    CheckFlushed, // the flushed copies read back and compared
    RemoveCopies, // unlinks in one folder
    ReadHeaders, // dictation headers read for their history records
    ReadProtections, // the protection of the dictations a delete is to remove
    SettleRecords, // what happened to each dictation, read from its target
    WriteHistories, // one history file each
    Kinds
};

// The CPUs this process may run on (its affinity, as `taskset` narrows it), at least 1.
unsigned UsableCores();

// How many threads a piece of work of this kind gets: maxThreads (a benchmark's number where it sets
// one), no more than the usable CPUs unless the work mostly waits for a device.
unsigned ParallelThreads(ParallelWork kind, unsigned maxThreads = kParallelThreads);

// For benchmarks: the number of threads per kind (the hook answers 0 for the program's own).
namespace ParallelTesting {
using Threads = platform::ServiceFunction<struct ParallelThreadsTag, unsigned(ParallelWork)>;
void SetThreads(Threads threads);
} // namespace ParallelTesting

// A task run on helper threads of the process's pool: a thread is started only when none is idle, and
// stays for later work (a run of 1,000 dictations spread its pieces over some 100 thread starts).
class HelperGroup
{
public:
    explicit HelperGroup(std::function<void()> task)
        : m_task(std::move(task))
    { }
    HelperGroup(const HelperGroup&) = delete;
    HelperGroup& operator=(const HelperGroup&) = delete;
    ~HelperGroup() { wait(); }
    // Runs the task on up to count helpers at once: how many took it (fewer when no thread can be had).
    unsigned start(unsigned count);
    // Returns when every helper that took the task has returned from it.
    void wait();

private:
    friend struct HelperPool;
    void finished();
    std::function<void()> m_task;
    std::mutex m_mutex;
    std::condition_variable m_done;
    unsigned m_left = 0;
};

// Calls work(k) for each k below n, in any order: on the calling thread alone below minParallel, else on
// up to threads threads (fewer when no thread can be had). work must touch only what belongs to its k.
// Returns when every call has returned.
template<class Work> void ForEachOnThreads(size_t n, size_t minParallel, unsigned threads, const Work& work)
{
    std::atomic<size_t> next {0};
    auto run = [&] {
        for (size_t k = next++; k < n; k = next++) work(k);
    };
    if (n < minParallel || threads < 2 || n < 2) {
        run();
        return;
    }
    HelperGroup helpers(run);
    // No helper without a piece of its own to start on.
    helpers.start(unsigned(std::min<size_t>(threads, n)) - 1);
    run();
    helpers.wait();
}

// Calls work(k) for each k below n, as ForEachOnThreads, and then(k) on the calling thread in the order of
// k, each as soon as work(k) and the then calls before it have returned: what must be done in order
// follows the work while the rest of it still runs. The calling thread takes on work while it waits.
// work must touch only what belongs to its k; then(k) may also touch what belongs to the k before it.
template<class Work, class Then>
void ForEachThenInOrder(size_t n, size_t minParallel, unsigned threads, const Work& work, const Then& then)
{
    std::atomic<size_t> next {0};
    const std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[n]());
    auto claim = [&] {
        const size_t k = next++;
        if (k >= n) return false;
        work(k);
        done[k].store(true, std::memory_order_release);
        done[k].notify_all();
        return true;
    };
    HelperGroup helpers([&] {
        while (claim()) { }
    });
    // The calling thread's own work is the then calls: helpers do the rest.
    if (n >= minParallel) helpers.start(unsigned(std::min<size_t>(threads, n)));
    for (size_t k = 0; k < n; ++k) {
        while (!done[k].load(std::memory_order_acquire)) {
            if (!claim()) done[k].wait(false, std::memory_order_acquire);
        }
        then(k);
    }
    helpers.wait();
}

// As above, on at most maxThreads threads and no more than the usable CPUs.
template<class Work> void ForEachParallel(size_t n, size_t minParallel, unsigned maxThreads, const Work& work)
{
    ForEachOnThreads(n, minParallel, n >= minParallel ? ParallelThreads(ParallelWork::Other, maxThreads) : 1, work);
}

template<class Work> void ForEachParallel(ParallelWork kind, size_t n, const Work& work)
{
    ForEachOnThreads(n, kParallelFrom, n >= kParallelFrom ? ParallelThreads(kind) : 1, work);
}

template<class Work> void ForEachParallel(size_t n, const Work& work)
{
    ForEachParallel(ParallelWork::Other, n, work);
}

} // namespace Utils
