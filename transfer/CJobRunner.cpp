/*
 * One worker thread sleeps until a request sets the pending flag, then runs the job with the lock
 * released. One mutex guards the flags, and two conditions signal work and idleness.
 */
#include "transfer/CJobRunner.h"

CJobRunner::CJobRunner(Job job)
    : m_job(std::move(job))
{
    m_worker = std::thread([this] { loop(); });
}

CJobRunner::~CJobRunner()
{
    Stop();
}

void CJobRunner::Request()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_stopping) return;
    m_pending = true;
    m_wake.notify_all();
}

bool CJobRunner::IsBusy() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_busy || m_pending;
}

bool CJobRunner::WaitIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> guard(m_lock);
    return m_idle.wait_for(guard, timeout, [this] { return !m_busy && !m_pending; });
}

void CJobRunner::Refuse()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_stopping = true;
    m_pending = false;
    m_wake.notify_all();
    m_idle.notify_all();
}

void CJobRunner::Stop()
{
    Refuse();
    // Not joinable when the destructor follows an explicit Stop. The job itself must not call
    // this, as a thread cannot join itself.
    if (m_worker.joinable()) m_worker.join();
}

void CJobRunner::loop()
{
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        m_wake.wait(guard, [this] { return m_pending || m_stopping; });
        if (m_stopping) return;
        // Cleared before the job starts: three requests during a run set it again and give one
        // further run.
        m_pending = false;
        m_busy = true;
        guard.unlock();
        if (m_job) m_job();
        ++m_runs;
        guard.lock();
        m_busy = false;
        m_idle.notify_all();
    }
}
