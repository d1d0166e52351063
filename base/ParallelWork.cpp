#include "base/ParallelWork.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>

#include <pthread.h>
#include <sched.h>

namespace Utils {

namespace {
// A kept thread with nothing to do for this long ends, so an idle program holds none.
constexpr auto kIdleEnd = std::chrono::seconds(5);
// Nested calls and calls from several threads share this many threads at most; more only where one call
// asks for more.
constexpr unsigned kKeptThreads = 4 * kParallelThreads;
} // namespace

// The process's kept threads and the helpers offered to them, first come first served.
class ParallelPool
{
public:
    static ParallelPool& instance()
    {
        static ParallelPool* const one = [] {
            // Never destroyed: kept threads may still wait on it while statics are destroyed at exit.
            s_one = new ParallelPool;
            // A forked child has none of the threads, and the lock may have been held by one of them.
            ::pthread_atfork(nullptr, nullptr, [] { new (s_one) ParallelPool; });
            return s_one;
        }();
        return *one;
    }

    void offer(ParallelHelpers& helpers, unsigned count)
    {
        unsigned wake = 0;
        unsigned make = 0;
        {
            const std::lock_guard lock(m_mutex);
            helpers.m_waiting = count;
            m_queue.push_back(&helpers);
            m_offered += count;
            // Threads already woken or made for the queue take part of it; idle ones take the rest, and
            // new ones what remains, up to the limit.
            const unsigned coming = m_wakeups + m_starting;
            const unsigned uncovered = m_offered > coming ? m_offered - coming : 0;
            wake = std::min(uncovered, m_idle);
            m_idle -= wake;
            m_wakeups += wake;
            const unsigned limit = std::max(kKeptThreads, count);
            make = std::min(uncovered - wake, limit > m_threads ? limit - m_threads : 0);
            m_threads += make;
            m_starting += make;
            if (make && !m_exitHooked) {
                m_exitHooked = true;
                std::atexit([] { instance().exiting(); });
            }
        }
        for (unsigned k = 0; k < wake; ++k) m_wake.notify_one();
        for (unsigned k = 0; k < make; ++k) {
            try {
                std::thread([this] { work(); }).detach();
            } catch (const std::system_error&) {
                // No thread to be had: fewer work.
                const std::lock_guard lock(m_mutex);
                m_threads -= make - k;
                m_starting -= make - k;
                break;
            }
        }
    }

    void finish(ParallelHelpers& helpers)
    {
        std::unique_lock lock(m_mutex);
        if (helpers.m_waiting) {
            m_queue.erase(std::find(m_queue.begin(), m_queue.end(), &helpers));
            m_offered -= helpers.m_waiting;
            helpers.m_waiting = 0;
        }
        helpers.m_returned.wait(lock, [&] { return helpers.m_running == 0; });
    }

private:
    void work()
    {
        ::pthread_setname_np(::pthread_self(), "ParallelWork");
        std::unique_lock lock(m_mutex);
        --m_starting;
        for (;;) {
            if (!m_queue.empty()) {
                ParallelHelpers* helpers = m_queue.front();
                if (--helpers->m_waiting == 0) m_queue.pop_front();
                --m_offered;
                ++helpers->m_running;
                lock.unlock();
                helpers->m_run(helpers->m_context);
                lock.lock();
                // Under the lock: the caller may end the helpers as soon as it has it.
                if (--helpers->m_running == 0) helpers->m_returned.notify_all();
                continue;
            }
            ++m_idle;
            while (m_wakeups == 0) {
                // At exit a thread stays rather than end while the statics its end may touch go.
                if (m_wake.wait_for(lock, kIdleEnd) == std::cv_status::timeout && m_wakeups == 0 && !m_exiting) {
                    --m_idle;
                    --m_threads;
                    return;
                }
            }
            --m_wakeups; // the waker took this thread off m_idle
        }
    }

    void exiting()
    {
        const std::lock_guard lock(m_mutex);
        m_exiting = true;
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<ParallelHelpers*> m_queue; // each as often as its m_waiting
    unsigned m_offered = 0; // helpers in the queue, not started
    unsigned m_threads = 0;
    unsigned m_idle = 0; // threads waiting, not yet woken
    unsigned m_wakeups = 0; // wake-ups given to waiting threads, not yet taken
    unsigned m_starting = 0; // threads made that have not yet looked at the queue
    bool m_exitHooked = false;
    bool m_exiting = false;
    static inline ParallelPool* s_one = nullptr;
};

ParallelHelpers::ParallelHelpers(unsigned count, void (*run)(void*), void* context)
    : m_run(run)
    , m_context(context)
{
    if (count) {
        m_lent = true;
        ParallelPool::instance().offer(*this, count);
    }
}

ParallelHelpers::~ParallelHelpers()
{
    if (m_lent) ParallelPool::instance().finish(*this);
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
