#include "base/ParallelWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <latch>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace {

using Utils::ParallelWork;

// The CPUs this thread may run on, in order.
std::vector<int> allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    return cpus;
}

// Runs body on a thread narrowed to the first `count` allowed CPUs (as `taskset` narrows a program);
// threads it starts inherit that.
template<class Body> void onCpus(size_t count, const Body& body)
{
    const std::vector<int> cpus = allowedCpus();
    ASSERT_GE(cpus.size(), count);
    std::thread t([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (size_t k = 0; k < count; ++k) CPU_SET(cpus[k], &set);
        ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
        body();
    });
    t.join();
}

// The threads that ran the pieces, and how often each piece ran.
struct Spread
{
    std::set<std::thread::id> threads;
    std::vector<int> calls;
};

Spread runAll(ParallelWork kind, size_t n)
{
    Spread run;
    run.calls.assign(n, 0);
    std::mutex m;
    Utils::ForEachParallel(kind, n, [&](size_t k) {
        std::lock_guard lock(m);
        run.threads.insert(std::this_thread::get_id());
        ++run.calls[k];
    });
    return run;
}

TEST(ParallelWork, EachPieceRunsOnceOnTheCallerBelowTheThreshold)
{
    for (const size_t n : {size_t(0), size_t(1), Utils::kParallelFrom - 1, Utils::kParallelFrom, size_t(5000)}) {
        SCOPED_TRACE(n);
        const Spread run = runAll(ParallelWork::StageCopies, n);
        EXPECT_EQ(run.calls, std::vector<int>(n, 1));
        if (n < Utils::kParallelFrom) {
            EXPECT_LE(run.threads.size(), 1u);
            if (n > 0) {
                EXPECT_EQ(*run.threads.begin(), std::this_thread::get_id());
            }
        }
        EXPECT_LE(run.threads.size(), Utils::kParallelThreads);
    }
}

// A program narrowed to fewer CPUs than threads (`taskset -c 0,1`) starts no more threads for work on the
// CPU than it may use; work that waits for a device keeps its threads.
TEST(ParallelWork, ThreadsFollowTheCpusTheProgramMayUse)
{
    const size_t allowed = allowedCpus().size();
    EXPECT_EQ(Utils::UsableCores(), allowed);
    for (const size_t cpus : {size_t(1), size_t(2)}) {
        if (cpus > allowed) continue;
        SCOPED_TRACE(cpus);
        onCpus(cpus, [&] {
            EXPECT_EQ(Utils::UsableCores(), cpus);
            EXPECT_EQ(Utils::ParallelThreads(ParallelWork::StageCopies), cpus);
            EXPECT_EQ(Utils::ParallelThreads(ParallelWork::CheckFlushed), Utils::kParallelThreads);
            const Spread run = runAll(ParallelWork::MarkStaged, 2000);
            EXPECT_EQ(run.calls, std::vector<int>(2000, 1));
            EXPECT_LE(run.threads.size(), cpus);
        });
    }
}

TEST(ParallelWork, ABenchmarkSetsTheThreadsOfAKind)
{
    auto set = platform::ServiceGuard<Utils::ParallelTesting::Threads>::value([](ParallelWork kind) {
        return kind == ParallelWork::StageCopies ? 1u : kind == ParallelWork::ReadBack ? 64u : 0u;
    });
    EXPECT_EQ(Utils::ParallelThreads(ParallelWork::StageCopies), 1u);
    EXPECT_EQ(runAll(ParallelWork::StageCopies, 500).threads.size(), 1u);
    // More than the CPUs only for work that waits for a device; 0 leaves the kind its own number.
    EXPECT_EQ(Utils::ParallelThreads(ParallelWork::ReadBack), Utils::UsableCores());
    EXPECT_EQ(
        Utils::ParallelThreads(ParallelWork::MarkStaged), std::min(Utils::kParallelThreads, Utils::UsableCores()));
}

// What must happen in order follows the work: each then(k) on the caller, in the order of k, only once
// work(k) has returned, whatever order the pieces finish in (the first after the last here), on one thread or
// several, and when no helper runs at all.
TEST(ParallelWork, ThenRunsInOrderOnTheCallerEachAfterItsWork)
{
    struct Case
    {
        size_t n;
        size_t minParallel;
        unsigned threads;
    };
    for (const Case c : {Case {0, 1, 4}, Case {1, 1, 4}, Case {200, 1, 4}, Case {200, 1, 1}, Case {200, 1000, 4}}) {
        SCOPED_TRACE(testing::Message() << c.n << " pieces, " << c.threads << " threads");
        std::vector<std::atomic<int>> worked(c.n);
        std::vector<size_t> thens;
        bool thenBeforeWork = false;
        std::set<std::thread::id> thenThreads;
        Utils::ForEachThenInOrder(
            c.n, c.minParallel, c.threads,
            [&](size_t k) {
                // Where helpers run, the first piece ends only after the last one (bounded against a hang).
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                if (k == 0 && c.n > 1 && c.threads > 1 && c.n >= c.minParallel)
                    while (worked[c.n - 1].load() == 0 && std::chrono::steady_clock::now() < deadline)
                        std::this_thread::yield();
                ++worked[k];
            },
            [&](size_t k) {
                thenBeforeWork = thenBeforeWork || worked[k].load() != 1;
                thenThreads.insert(std::this_thread::get_id());
                thens.push_back(k);
            });
        std::vector<size_t> inOrder(c.n);
        for (size_t k = 0; k < c.n; ++k) inOrder[k] = k;
        EXPECT_EQ(thens, inOrder);
        EXPECT_FALSE(thenBeforeWork);
        for (size_t k = 0; k < c.n; ++k) EXPECT_EQ(worked[k].load(), 1) << k;
        EXPECT_LE(thenThreads.size(), 1u);
        if (c.n > 0) {
            EXPECT_EQ(*thenThreads.begin(), std::this_thread::get_id());
        }
    }
}

} // namespace

TEST(ParallelWork, CallsAfterEachOtherReuseTheirHelpersAndNestedWorkFinishes)
{
    // Twenty calls of three helpers each, every piece waiting for the other three (so that each call
    // needs its three helpers): a slice after slice of a long card started as many threads.
    std::mutex mutex;
    std::set<pid_t> helpers;
    const pid_t caller = gettid();
    // Helpers idle from earlier work may take it too.
    const auto threadsBefore = size_t(std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}));
    for (int call = 0; call < 20; ++call) {
        std::latch all(4);
        Utils::ForEachOnThreads(4, 1, 4, [&](size_t) {
            {
                std::lock_guard lock(mutex);
                if (gettid() != caller) helpers.insert(gettid());
            }
            all.arrive_and_wait();
        });
    }
    EXPECT_GE(helpers.size(), 3u);
    EXPECT_LE(helpers.size(), threadsBefore + 8);
    // Work that spreads work of its own while every helper is busy: each piece once, none waiting forever.
    std::vector<std::atomic<int>> runs(16 * 16);
    Utils::ForEachOnThreads(16, 1, 4,
        [&](size_t outer) { Utils::ForEachOnThreads(16, 1, 4, [&](size_t inner) { ++runs[outer * 16 + inner]; }); });
    for (const std::atomic<int>& r : runs) EXPECT_EQ(r.load(), 1);
}
