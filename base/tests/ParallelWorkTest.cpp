#include "base/ParallelWork.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <csignal>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include <poll.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Utils::ParallelWork;

// Spins until done() holds; false when it has not after two minutes (a bound only against a hang).
template<class Done> bool waitFor(const Done& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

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

// Pieces that themselves spread work, from several threads at once, each piece of each level once and every
// call back: nobody waits for a thread that another call holds.
TEST(ParallelWork, NestedCallsFromSeveralThreadsRunEveryPieceOnce)
{
    constexpr size_t kOuter = 48;
    constexpr size_t kInner = 40;
    auto round = [&] {
        std::vector<std::atomic<int>> ran(kOuter * kInner);
        std::vector<int> thens;
        Utils::ForEachThenInOrder(
            kOuter, 1, 4,
            [&](size_t o) { Utils::ForEachOnThreads(kInner, 1, 4, [&](size_t i) { ++ran[o * kInner + i]; }); },
            [&](size_t o) { thens.push_back(int(o)); });
        Utils::ForEachParallel(ParallelWork::StageCopies, kOuter, [&](size_t o) {
            Utils::ForEachParallel(ParallelWork::CheckFlushed, kInner, [&](size_t i) { ++ran[o * kInner + i]; });
        });
        bool each = thens.size() == kOuter;
        for (const std::atomic<int>& r : ran) each = each && r.load() == 2;
        return each;
    };
    std::atomic<int> wrong {0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 6; ++t)
        callers.emplace_back([&] {
            for (int r = 0; r < 15; ++r)
                if (!round()) ++wrong;
        });
    for (int r = 0; r < 15; ++r)
        if (!round()) ++wrong;
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A call returns only once every piece has returned, the slow one among them wherever it runs (the caller
// or a helper), and no helper touches the caller's stack after that: the stack object the pieces write to
// is checked when it goes.
TEST(ParallelWork, ACallReturnsAfterItsSlowestPieceAndNothingRunsLater)
{
    static std::atomic<int> touchedAfterwards {0};
    struct Witness
    {
        std::atomic<bool> alive {true};
        std::atomic<int> inFlight {0};
        ~Witness() { alive = false; }
    };
    constexpr size_t kFirstOnAHelper = size_t(-1);
    struct Case
    {
        size_t n;
        size_t slow;
        bool inOrder;
    };
    for (const Case c : {Case {64, 0, false}, Case {64, 63, false}, Case {200, kFirstOnAHelper, false},
             Case {64, kFirstOnAHelper, true}, Case {64, 63, true}, Case {7, 3, true}}) {
        SCOPED_TRACE(testing::Message() << c.n << " pieces, slow " << c.slow << (c.inOrder ? ", in order" : ""));
        const std::thread::id caller = std::this_thread::get_id();
        int inFlightAtReturn = -1;
        std::vector<int> ran(c.n, 0);
        std::atomic<bool> slowTaken {false};
        // Under load no helper may start before the caller has done everything: then none is slow.
        bool othersBeforeSlow = true;
        {
            Witness w;
            std::atomic<size_t> finished {0};
            auto work = [&](size_t k) {
                ++w.inFlight;
                const bool slow = c.slow == kFirstOnAHelper
                    ? std::this_thread::get_id() != caller && !slowTaken.exchange(true)
                    : k == c.slow;
                if (slow) {
                    othersBeforeSlow = waitFor([&] { return finished.load() == c.n - 1; });
                    // It lingers on while the caller runs out of work.
                    for (int y = 0; y < 1000; ++y) std::this_thread::yield();
                }
                ++ran[k];
                if (!slow) ++finished;
                if (!w.alive) ++touchedAfterwards;
                --w.inFlight;
            };
            if (c.inOrder)
                Utils::ForEachThenInOrder(c.n, 1, 4, work, [](size_t) {});
            else
                Utils::ForEachOnThreads(c.n, 1, 4, work);
            inFlightAtReturn = w.inFlight.load();
        }
        EXPECT_EQ(inFlightAtReturn, 0);
        EXPECT_EQ(ran, std::vector<int>(c.n, 1));
        EXPECT_TRUE(othersBeforeSlow);
    }
    EXPECT_EQ(touchedAfterwards.load(), 0);
}

// While every kept thread is held by one call's pieces, another call still runs all of its own on its
// calling thread rather than wait for one of them.
TEST(ParallelWork, ACallNeverWaitsForABusyThread)
{
    constexpr unsigned kHolders = 24;
    std::atomic<unsigned> holding {0};
    std::atomic<bool> release {false};
    std::thread holder([&] {
        Utils::ForEachOnThreads(kHolders, 1, kHolders, [&](size_t) {
            ++holding;
            waitFor([&] { return release.load(); });
        });
    });
    const bool held = waitFor([&] { return holding.load() == kHolders; });
    std::vector<int> ran(3000, 0);
    std::vector<size_t> thens;
    if (held) {
        Utils::ForEachParallel(ParallelWork::StageCopies, 3000, [&](size_t k) { ++ran[k]; });
        Utils::ForEachThenInOrder(
            3000, 1, 4, [&](size_t k) { ++ran[k]; }, [&](size_t k) { thens.push_back(k); });
    }
    release = true;
    holder.join();
    ASSERT_TRUE(held);
    EXPECT_EQ(ran, std::vector<int>(3000, 2));
    EXPECT_EQ(thens.size(), 3000u);
}

// The kept threads, by the name they carry.
int keptThreads()
{
    int count = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "ParallelWork") ++count;
    }
    return count;
}

// An idle program holds no kept thread: they end a while after their last piece of work.
TEST(ParallelWork, KeptThreadsEndWhenIdle)
{
    std::atomic<int> seen {0};
    Utils::ForEachOnThreads(500, 1, 4, [&](size_t k) {
        // The first piece waits until a helper has run one, so the pool surely made a thread.
        if (k == 0)
            waitFor([&] { return seen.load() > 0; });
        else if (keptThreads() > 0)
            ++seen;
    });
    EXPECT_GT(seen.load(), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (keptThreads() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(keptThreads(), 0);
}

// A child forked while another thread spreads work (as a program starts a process) finds the kept threads
// gone and the pool usable: its own call gets helpers of its own and returns.
TEST(ParallelWork, AForkedChildSpreadsWorkOfItsOwn)
{
    std::atomic<bool> stop {false};
    std::thread busy([&] {
        while (!stop) Utils::ForEachOnThreads(256, 1, 4, [](size_t) {});
    });
    std::vector<int> statuses;
    for (int f = 0; f < 12; ++f) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const std::thread::id caller = std::this_thread::get_id();
            std::atomic<size_t> ran {0};
            std::atomic<bool> helped {false};
            Utils::ForEachOnThreads(1000, 1, 4, [&](size_t k) {
                if (std::this_thread::get_id() != caller) helped = true;
                if (k == 0) waitFor([&] { return helped.load(); });
                ++ran;
            });
            ::_exit(ran.load() == 1000 && helped ? 0 : 1);
        }
        ASSERT_GT(pid, 0);
        const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
        if (fd >= 0) {
            pollfd p {fd, POLLIN, 0};
            ::poll(&p, 1, 120000);
            ::close(fd);
        }
        int status = -1;
        if (::waitpid(pid, &status, WNOHANG) != pid) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        statuses.push_back(status);
    }
    stop = true;
    busy.join();
    EXPECT_EQ(statuses, std::vector<int>(12, 0));
}

} // namespace
