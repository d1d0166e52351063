// The stand-in for the HID microphone's service program (see HidTestSupport.h). Prints "ready" once it
// listens. "hid_service messages NAME..." prints the registered number of each name and ends.
#include "audio/CHidAudio.h"
#include "../HidTestSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

// The test's switches and results live in the shared memory, not in members: the mode is read anew
// for each message, so it can be changed while the service runs.
class Service : public CHidAudioMem
{
public:
    explicit Service(bool active)
        : m_audio(platform::registerWindowMessage(QStringLiteral("WM_HIDAUDIO")))
        , m_data(platform::registerWindowMessage(QStringLiteral("WM_HIDAUDIODATA")))
    {
        if (active) put<int32_t>(0, 1);
        QObject::connect(&m_listener, &platform::WindowClassListener::messageReceived,
            [this](quint32 m, quint64 w, qint64 l) { onMessage(m, w, l); });
    }
    bool listen() { return m_listener.registerClass(QString::fromLatin1(kServiceClass)); }

private:
    template<class T> T get(unsigned at)
    {
        // Starts at zero, so a read that copies nothing yields zero.
        T v {};
        m_receiveMem.Lock();
        m_receiveMem.Read(&v, sizeof(v), nullptr, at);
        m_receiveMem.Unlock();
        return v;
    }
    template<class T> void put(unsigned at, T v)
    {
        m_receiveMem.Lock();
        m_receiveMem.Write(&v, sizeof(v), nullptr, at);
        m_receiveMem.Unlock();
    }
    // The sender number picks the window class that gets the reply. The counter goes up after the
    // post, so a raised count means the reply is already on its way.
    void answer(quint64 sender, qint64 value)
    {
        platform::postWindowMessage(HidClientPort::ClassName(qint64(sender)), m_audio, 0, value);
        put<int32_t>(hidtest::kAnsweredAt, get<int32_t>(hidtest::kAnsweredAt) + 1);
    }
    void onMessage(quint32 message, quint64 sender, qint64 code)
    {
        if (message != m_audio) return;
        const int32_t mode = get<int32_t>(hidtest::kModeAt);
        // Ends the process at once, without destructors, and before anything about the message is
        // recorded.
        if (mode == hidtest::MODE_DIE) ::_exit(3);
        if (mode == hidtest::MODE_HANG) {
            // Blocks the event loop itself, so later messages wait too; this one is never counted
            // as handled.
            QThread::sleep(600);
            return;
        }
        put<int32_t>(hidtest::kLastCodeAt, int32_t(code));
        put<quint64>(hidtest::kLastSenderAt, sender);
        // Counted last: whoever sees the count rise finds the code and sender already stored.
        put<int32_t>(hidtest::kHandledAt, get<int32_t>(hidtest::kHandledAt) + 1);
        if (code != CHidAudio::CMD_WAVEOUT_OPEN) return;
        switch (mode) {
        case hidtest::MODE_ACCEPT: {
            answer(sender, 1);
            // One type-6 frame (its size does not depend on its data) of bytes 0x5A.
            uint8_t packet[kBufferBytes] = {1, 0, 0, 6, 0, 0, 0};
            // The first seven bytes keep the header set above; only the rest is filled.
            std::memset(packet + 7, 0x5A, sizeof(packet) - 7);
            m_receiveMem.Lock();
            // The packet must be in memory before the data message is posted, since the message
            // itself carries none of it.
            m_receiveMem.Write(packet, sizeof(packet), nullptr, kBufferOffset);
            m_receiveMem.Unlock();
            platform::postWindowMessage(HidClientPort::ClassName(qint64(sender)), m_data, 0, 0);
            break;
        }
        case hidtest::MODE_REFUSE: answer(sender, 0); break;
        case hidtest::MODE_LATE:
            // The event loop keeps running during the delay, so other messages are still handled;
            // the sender is captured by value because this call has returned by then.
            QTimer::singleShot(hidtest::kLateAnswerMs, [this, sender] { answer(sender, 1); });
            break;
        default: break;
        }
    }

    platform::WindowClassListener m_listener;
    quint32 m_audio;
    quint32 m_data;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // Handled before a Service exists, so listing numbers never registers the service's window
    // class.
    if (!args.isEmpty() && args.front() == "messages") {
        for (const QString& name : args.mid(1)) std::printf("%u\n", platform::registerWindowMessage(name));
        return 0;
    }
    Service service(args.contains("active"));
    if (!service.listen()) return 2;
    std::printf("ready\n");
    // Output to a pipe is buffered, so without the flush a waiting parent would not see the line.
    std::fflush(stdout);
    return app.exec();
}
