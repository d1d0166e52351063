#pragma once
// Runs the transfer job on one worker thread, never on the GUI thread. A start asked for while a job runs
// is kept as one pending run, so a trigger during a run is not missed.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class CJobRunner
{
public:
    using Job = std::function<void()>;
    explicit CJobRunner(Job job);
    ~CJobRunner();
    CJobRunner(const CJobRunner&) = delete;
    CJobRunner& operator=(const CJobRunner&) = delete;

    // Starts the job now or, while one runs, once more after it. Ignored after Stop.
    void Request();
    bool IsBusy() const;
    // Waits at most `timeout` for no job to run or be pending; true when none is. Ends as soon as the job does.
    bool WaitIdle(std::chrono::milliseconds timeout);
    // Refuses further starts and drops a pending one; a running job goes on.
    void Refuse();
    // Refuses further starts and waits for a running job (and no pending one) to end.
    void Stop();
    // True on the runner's own worker.
    bool IsWorkerThread() const { return std::this_thread::get_id() == m_worker.get_id(); }
    int RunsDone() const { return m_runs.load(); }

private:
    void loop();

    Job m_job;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    bool m_busy = false;
    bool m_pending = false;
    bool m_stopping = false;
    std::atomic<int> m_runs {0};
    std::thread m_worker;
};
