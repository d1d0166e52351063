#pragma once
// Independent pieces of one job spread over a few threads: work that is mostly system calls waits on the
// kernel one call at a time per thread.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace Utils {

// Below this many pieces a job stays on its own thread; above, up to this many threads share it: more
// would only queue on the same disk.
constexpr size_t kParallelFrom = 32;
constexpr unsigned kParallelThreads = 4;

// Calls work(k) for each k below n, in any order: on the calling thread alone below minParallel, else on
// up to maxThreads threads (fewer on fewer cores, or when no thread can be had). work must touch only
// what belongs to its k. Returns when every call has returned.
template<class Work> void ForEachParallel(size_t n, size_t minParallel, unsigned maxThreads, const Work& work)
{
    std::atomic<size_t> next {0};
    auto run = [&] {
        for (size_t k = next++; k < n; k = next++) work(k);
    };
    std::vector<std::thread> helpers;
    if (n >= minParallel) {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned k = 1; k < std::min(cores, maxThreads); ++k) {
            try {
                helpers.emplace_back(run);
            } catch (const std::system_error&) {
                break; // no thread to be had: fewer work
            }
        }
    }
    run();
    for (std::thread& t : helpers) t.join();
}

template<class Work> void ForEachParallel(size_t n, const Work& work)
{
    ForEachParallel(n, kParallelFrom, kParallelThreads, work);
}

} // namespace Utils
