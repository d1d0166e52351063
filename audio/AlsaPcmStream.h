#pragma once
// One open ALSA PCM (16-bit interleaved) with its own I/O thread. The owner hands it buffers: whole ones
// to play, empty ones to fill. The thread plays or fills them and reports each back, in order, through an
// inbox that the owner empties on its own thread; the notify function (a queued call to the owner) tells
// it that something arrived. A device that fails for good ends the thread with a "closed" event that
// carries the error.
#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

typedef struct _snd_pcm snd_pcm_t;

class AlsaPcmStream
{
public:
    enum class Direction { Playback, Capture };
    struct Event
    {
        enum Kind { Done, Data, Closed } kind = Done;
        int id = -1;
        QByteArray data; // capture: the samples recorded into the buffer (a partial buffer at the end)
        int error = 0; // Closed: 0 after Close, else the ALSA error that ended the device
    };

    explicit AlsaPcmStream(Direction direction);
    ~AlsaPcmStream();
    AlsaPcmStream(const AlsaPcmStream&) = delete;
    AlsaPcmStream& operator=(const AlsaPcmStream&) = delete;

    // Opens the device and starts the thread (a capture device starts recording at once); the ALSA error
    // (negative) on failure.
    int Open(const QString& device, unsigned rate, unsigned channels, std::function<void()> notify);
    bool IsOpen() const { return m_thread.joinable(); }

    // Playback: a buffer to play (its bytes); capture: an empty buffer of capacity bytes to fill.
    void Submit(int id, const QByteArray& data);
    void Submit(int id, int capacity);
    void SetPaused(bool paused);
    // Gives every buffer back: unplayed ones as Done, the buffer being filled with what it holds.
    void Reset();
    // Waits (wall time) until the thread holds no buffer; false when the time ran out.
    bool WaitIdle(int timeoutMs);
    // Gives the buffers back as Reset does, ends the thread and closes the device; a Closed event follows.
    void Close();

    std::deque<Event> TakeEvents();
    QString Device() const { return m_device; }

private:
    void Run();
    void RunPlayback(std::unique_lock<std::mutex>& lock);
    void RunCapture(std::unique_lock<std::mutex>& lock);
    void Post(Event e);
    void GiveBackLocked();

    const Direction m_direction;
    QString m_device;
    snd_pcm_t* m_pcm = nullptr;
    unsigned m_channels = 1;
    std::function<void()> m_notify;
    std::thread m_thread;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    struct Buffer
    {
        int id;
        QByteArray data;
        int fill = 0; // capture: bytes filled; playback: bytes written
    };
    std::deque<Buffer> m_queue;
    bool m_busy = false; // the thread works on the front buffer outside the lock
    bool m_paused = false;
    bool m_reset = false;
    bool m_stop = false;
    bool m_ended = false;

    std::mutex m_inboxMutex;
    std::deque<Event> m_inbox;
};
