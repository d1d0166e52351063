#include "base/ParallelWork.h"

#include <cerrno>
#include <chrono>
#include <deque>
#include <sched.h>

namespace Utils {

// The helpers waiting for work. Never destroyed: a helper may still wait in it while the process ends.
struct HelperPool
{
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<HelperGroup*> queued;
    size_t idle = 0; // helpers waiting, or started and about to wait
    static HelperPool& instance()
    {
        static HelperPool* pool = new HelperPool;
        return *pool;
    }
    void serve()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            // A helper idle for a while ends, and gives back its stack.
            if (!wake.wait_for(lock, std::chrono::seconds(3), [this] { return !queued.empty(); })) {
                --idle;
                return;
            }
            HelperGroup* group = queued.front();
            queued.pop_front();
            --idle;
            lock.unlock();
            group->m_task();
            group->finished();
            lock.lock();
            ++idle;
        }
    }
};

unsigned HelperGroup::start(unsigned count)
{
    HelperPool& pool = HelperPool::instance();
    unsigned started = 0;
    // Counted before a helper can finish it.
    std::lock_guard counting(m_mutex);
    {
        std::lock_guard lock(pool.mutex);
        for (; started < count; ++started) {
            // Each queued task has a helper of its own, so that it starts at once.
            if (pool.idle <= pool.queued.size()) {
                try {
                    std::thread([&pool] { pool.serve(); }).detach();
                } catch (const std::system_error&) {
                    break; // no thread to be had: fewer work
                }
                ++pool.idle;
            }
            pool.queued.push_back(this);
            ++m_left;
        }
    }
    // One helper woken per task: the others stay asleep.
    for (unsigned k = 0; k < started; ++k) pool.wake.notify_one();
    return started;
}

void HelperGroup::wait()
{
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_left == 0; });
}

void HelperGroup::finished()
{
    std::lock_guard lock(m_mutex);
    if (--m_left == 0) m_done.notify_all();
}

unsigned UsableCores()
{
    // The usual set covers 1,024 CPUs; a larger machine's needs a set of its size.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return unsigned(std::max(1, CPU_COUNT(&set)));
    for (int cpus = 2 * CPU_SETSIZE; cpus <= 64 * CPU_SETSIZE; cpus *= 2) {
        cpu_set_t* big = CPU_ALLOC(cpus);
        if (!big) break;
        const size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, big);
        const bool got = sched_getaffinity(0, size, big) == 0;
        const int count = got ? CPU_COUNT_S(size, big) : 0;
        CPU_FREE(big);
        if (got) return unsigned(std::max(1, count));
        if (errno != EINVAL) break;
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned ParallelThreads(ParallelWork kind, unsigned maxThreads)
{
    unsigned threads = maxThreads;
    if (const ParallelTesting::Threads* set = platform::ServiceRoot::get<ParallelTesting::Threads>(); set && *set) {
        if (const unsigned n = (*set)(kind)) threads = n;
    }
    // A read from the disk or the card waits for the device: more of them than CPUs keep it busy. The
    // rest runs on the CPU, and a thread more than there are CPUs only adds contention.
    const bool waitsForDevice = kind == ParallelWork::CheckFlushed || kind == ParallelWork::ReadHeaders
        || kind == ParallelWork::ReadProtections;
    if (!waitsForDevice) threads = std::min(threads, UsableCores());
    return std::max(1u, threads);
}

namespace ParallelTesting {
void SetThreads(Threads threads)
{
    if (threads)
        platform::ServiceRoot::process().installValue<Threads>(std::move(threads));
    else
        platform::ServiceRoot::process().clear<Threads>();
}
} // namespace ParallelTesting

} // namespace Utils
