/*
 * Streams audio between a queue of buffers and one ALSA device on a worker thread. Submit appends
 * to m_queue under m_mutex; Run holds that mutex except while it touches the device, with m_busy
 * set meanwhile. The front buffer stays queued while it is worked on. Finished buffers leave
 * through Post into an inbox with a mutex of its own, which TakeEvents empties. Stop, reset and
 * pause are flags that the thread looks at between short device calls.
 */
#include "audio/AlsaPcmStream.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <cstring>

namespace {
// Latency asked of the device: four periods of 25 ms.
constexpr unsigned kLatencyUs = 100000;
// Bounds each wait in the device, so that a flag set by another thread is seen after about 20 ms
// at the latest.
constexpr int kWaitMs = 20;

// Errors after which the device is gone for good (pulled, driver gone); an underrun or a suspend recovers.
bool isFatal(int err)
{
    // EAGAIN and EINTR say nothing about the device's health, only that the call could not finish
    // now.
    return err < 0 && err != -EAGAIN && err != -EPIPE && err != -ESTRPIPE && err != -EINTR;
}
// A device that has nothing to give may be one that is gone.
snd_pcm_sframes_t orDisconnected(snd_pcm_t* pcm, snd_pcm_sframes_t n)
{
    // Only a zero is questioned; a positive count or an error passes through unchanged.
    return n == 0 && snd_pcm_state(pcm) == SND_PCM_STATE_DISCONNECTED ? -ENODEV : n;
}
} // namespace

AlsaPcmStream::AlsaPcmStream(Direction direction)
    : m_direction(direction)
{ }

AlsaPcmStream::~AlsaPcmStream()
{
    // Destroying a joinable std::thread terminates the program, so the thread has to be joined
    // first.
    Close();
}

int AlsaPcmStream::Open(const QString& device, unsigned rate, unsigned channels, std::function<void()> notify)
{
    // IsOpen looks at the thread object, so a stream whose device has failed still counts as open
    // until Close joins it.
    if (IsOpen()) return -EBUSY;
    m_device = device;
    m_channels = channels;
    const QByteArray name = device.toLocal8Bit();
    const snd_pcm_stream_t stream
        = m_direction == Direction::Playback ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE;
    // In non-blocking mode reads and writes answer -EAGAIN instead of waiting, which the loops
    // below rely on.
    int err = snd_pcm_open(&m_pcm, name.constData(), stream, SND_PCM_NONBLOCK);
    if (err < 0) {
        m_pcm = nullptr;
        return err;
    }
    // The 1 before the latency lets ALSA resample when the device lacks the rate.
    err = snd_pcm_set_params(
        m_pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate, 1, kLatencyUs);
    if (err < 0) {
        snd_pcm_close(m_pcm);
        m_pcm = nullptr;
        return err;
    }
    m_notify = std::move(notify);
    // The flags and the callback are set before the thread exists, so no lock is needed. A pause
    // set before Open is forgotten; buffers already queued are kept.
    m_stop = m_reset = m_paused = m_busy = m_ended = false;
    m_thread = std::thread([this] { Run(); });
    return 0;
}

void AlsaPcmStream::Submit(int id, const QByteArray& data)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back({id, data, 0});
    m_wake.notify_all();
}

void AlsaPcmStream::Submit(int id, int capacity)
{
    // The array's size serves as the capacity that RunCapture fills up to.
    Submit(id, QByteArray(capacity, '\0'));
}

void AlsaPcmStream::SetPaused(bool paused)
{
    std::lock_guard lock(m_mutex);
    m_paused = paused;
    m_wake.notify_all();
}

void AlsaPcmStream::Reset()
{
    std::unique_lock lock(m_mutex);
    // Without a running thread nobody would act on m_reset, so the caller returns the buffers
    // itself. Otherwise the call returns before they are back; WaitIdle waits for that.
    if (!m_thread.joinable() || m_ended) {
        GiveBackLocked();
        return;
    }
    m_reset = true;
    m_wake.notify_all();
}

bool AlsaPcmStream::WaitIdle(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_queue.empty() && !m_busy; });
}

void AlsaPcmStream::Close()
{
    if (!m_thread.joinable()) return;
    {
        // Setting the flag under the lock keeps the wake-up from falling between the thread's test
        // of m_stop and its wait.
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_wake.notify_all();
    }
    // The lock is released by now because the thread needs it to finish. The PCM is closed after
    // the join, since the thread uses it without a lock.
    m_thread.join();
    if (m_pcm) {
        snd_pcm_close(m_pcm);
        m_pcm = nullptr;
    }
}

std::deque<AlsaPcmStream::Event> AlsaPcmStream::TakeEvents()
{
    std::lock_guard lock(m_inboxMutex);
    std::deque<Event> out;
    out.swap(m_inbox);
    return out;
}

void AlsaPcmStream::Post(Event e)
{
    {
        std::lock_guard lock(m_inboxMutex);
        m_inbox.push_back(std::move(e));
    }
    // The callback runs with m_mutex still held by the callers of Post, so it must not call
    // Submit, Reset or Close directly. TakeEvents uses the other mutex.
    if (m_notify) m_notify();
}

// Called with m_mutex held: every queued buffer goes back, a capture buffer with what it holds.
void AlsaPcmStream::GiveBackLocked()
{
    while (!m_queue.empty()) {
        Buffer b = std::move(m_queue.front());
        m_queue.pop_front();
        Event e;
        e.id = b.id;
        // A capture buffer of 3200 bytes with 640 filled goes back with 640 bytes; a playback
        // buffer keeps the default kind Done.
        if (m_direction == Direction::Capture) {
            e.kind = Event::Data;
            b.data.truncate(b.fill);
            e.data = b.data;
        }
        Post(std::move(e));
    }
    m_idle.notify_all();
}

void AlsaPcmStream::Run()
{
    std::unique_lock lock(m_mutex);
    if (m_direction == Direction::Playback)
        RunPlayback(lock);
    else
        RunCapture(lock);
    // After a fatal error the loop has already posted Closed and set m_ended; this test prevents a
    // second one.
    if (!m_ended) {
        // Ended by Close: the device's own buffer is dropped.
        snd_pcm_drop(m_pcm);
        GiveBackLocked();
        Event e;
        e.kind = Event::Closed;
        Post(std::move(e));
    }
    m_ended = true;
    m_idle.notify_all();
}

void AlsaPcmStream::RunPlayback(std::unique_lock<std::mutex>& lock)
{
    const int frameBytes = int(2 * m_channels);
    while (!m_stop) {
        // Tested before the pause, so a paused stream can be reset too. The prepare makes the
        // dropped device accept writes again.
        if (m_reset) {
            snd_pcm_drop(m_pcm);
            snd_pcm_prepare(m_pcm);
            GiveBackLocked();
            m_reset = false;
            continue;
        }
        // A pause stops further writes; what the device already holds plays on.
        if (m_paused || m_queue.empty()) {
            m_idle.notify_all();
            m_wake.wait(lock);
            continue;
        }
        // The reference stays valid without the lock: push_back on a deque does not move its
        // elements, and while the thread runs it alone removes them.
        Buffer& b = m_queue.front();
        const char* data = b.data.constData() + b.fill;
        const snd_pcm_uframes_t frames = snd_pcm_uframes_t((b.data.size() - b.fill) / frameBytes);
        m_busy = true;
        lock.unlock();
        snd_pcm_sframes_t n = frames ? snd_pcm_writei(m_pcm, data, frames) : 0;
        if (n == -EAGAIN) {
            snd_pcm_wait(m_pcm, kWaitMs);
            n = orDisconnected(m_pcm, 0);
        } else if (n < 0 && !isFatal(int(n))) {
            // After a recovery n is 0 and the same frames are written again; if it fails, the
            // first error stands and ends the stream.
            n = snd_pcm_recover(m_pcm, int(n), 1) < 0 ? n : 0;
        }
        lock.lock();
        m_busy = false;
        if (n < 0) {
            // The device is gone: what was queued comes back, then it reports the end.
            GiveBackLocked();
            m_ended = true;
            Event e;
            e.kind = Event::Closed;
            e.error = int(n);
            Post(std::move(e));
            return;
        }
        if (m_queue.empty()) continue; // a Reset from this thread's own give-back cannot happen; defensive
        Buffer& front = m_queue.front();
        front.fill += int(n) * frameBytes;
        // Done once no whole frame is left: 1002 bytes of stereo are 250 frames, fill becomes
        // 1000, and 1004 > 1002 ends the buffer.
        if (front.fill + frameBytes > front.data.size()) {
            if (m_queue.size() == 1) {
                // The last buffer counts as played once the device has played it out (or more comes).
                m_busy = true;
                // At most 100 rounds of 5 ms, about half a second; a stop, reset, pause or new
                // buffer cuts it short.
                for (int i = 0; i < 100 && !m_stop && !m_reset && !m_paused && m_queue.size() == 1; ++i) {
                    lock.unlock();
                    snd_pcm_sframes_t delay = 0;
                    const bool playing = snd_pcm_delay(m_pcm, &delay) == 0 && delay > 0
                        && snd_pcm_state(m_pcm) == SND_PCM_STATE_RUNNING;
                    if (playing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    lock.lock();
                    if (!playing) break;
                }
                m_busy = false;
            }
            Event e;
            e.id = m_queue.front().id;
            m_queue.pop_front();
            Post(std::move(e));
        }
    }
}

void AlsaPcmStream::RunCapture(std::unique_lock<std::mutex>& lock)
{
    const int frameBytes = int(2 * m_channels);
    int err = snd_pcm_start(m_pcm);
    auto fail = [&](int error) {
        GiveBackLocked();
        m_ended = true;
        Event e;
        e.kind = Event::Closed;
        e.error = error;
        Post(std::move(e));
    };
    // A start error that is not fatal is left to the loop, which recovers and starts again.
    if (err < 0 && isFatal(err)) return fail(err);
    while (true) {
        if (m_queue.empty()) {
            if (m_stop) return;
            m_idle.notify_all();
            // No free buffer: the device's own buffer holds the audio meanwhile.
            m_wake.wait_for(lock, std::chrono::milliseconds(kWaitMs));
            continue;
        }
        Buffer& b = m_queue.front();
        const snd_pcm_uframes_t room = snd_pcm_uframes_t((b.data.size() - b.fill) / frameBytes);
        // data() detaches the array from copies that share its bytes, so the device writes into
        // this buffer's own memory.
        char* data = b.data.data() + b.fill;
        // Noted before the read: a stop that arrives during it gets one more round, which fetches
        // what came in meanwhile.
        const bool stopping = m_stop || m_reset;
        m_busy = true;
        lock.unlock();
        // What the device has is taken also at the end, so the last part of a buffer is not lost.
        snd_pcm_sframes_t n = snd_pcm_avail_update(m_pcm);
        if (n > 0) n = snd_pcm_readi(m_pcm, data, std::min<snd_pcm_uframes_t>(room, snd_pcm_uframes_t(n)));
        if (n == -EAGAIN) n = 0;
        n = orDisconnected(m_pcm, n);
        if (n < 0 && !isFatal(int(n))) {
            n = snd_pcm_recover(m_pcm, int(n), 1) < 0 ? n : 0;
            // Recovery leaves the device prepared but not running, and the loop asks for available
            // frames before it reads, so it must be started here.
            if (n == 0) snd_pcm_start(m_pcm);
        }
        if (n == 0 && !stopping) {
            // The device reports ready but has no frames; the short sleep keeps the loop from
            // spinning.
            if (snd_pcm_wait(m_pcm, kWaitMs) == 1 && snd_pcm_avail_update(m_pcm) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        lock.lock();
        m_busy = false;
        if (n < 0) return fail(int(n));
        Buffer& front = m_queue.front();
        front.fill += int(n) * frameBytes;
        const bool full = front.fill + frameBytes > front.data.size();
        if (full) {
            Event e;
            e.kind = Event::Data;
            e.id = front.id;
            front.data.truncate(front.fill);
            e.data = front.data;
            m_queue.pop_front();
            Post(std::move(e));
        }
        // A buffer that was just filled may mean more audio is waiting, so the loop goes on with
        // the next one.
        if (stopping && (n == 0 || !full)) {
            // Nothing more to take: the partial buffer and the empty ones go back.
            snd_pcm_drop(m_pcm);
            GiveBackLocked();
            if (m_reset) {
                m_reset = false;
                snd_pcm_prepare(m_pcm);
                snd_pcm_start(m_pcm);
            }
            if (m_stop) return;
        }
    }
}
