#pragma once
// The HID microphone's audio channel. The microphone belongs to a service program of its own; players and
// recorders reach it through two shared blocks ("HIDSENDMSG" out, "HIDRECVMSG" back) and two registered
// messages ("WM_HIDAUDIO", "WM_HIDAUDIODATA"). The service listens under the window class "HIDMicHlpWND";
// this process listens under a class named from its process id, where answers and data notices arrive.
#include "base/CSharedMemory.h"
#include "platform/WindowChannel.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

class CHidAudioMem
{
public:
    static constexpr const char* kSendName = "HIDSENDMSG";
    static constexpr const char* kReceiveName = "HIDRECVMSG";
    static constexpr unsigned kSendBytes = 5012;
    static constexpr unsigned kReceiveBytes = 17012;
    static constexpr unsigned kBufferOffset = 1012;
    static constexpr unsigned kBufferBytes = 2000;
    static constexpr int kBufferCount = 8;
    static constexpr const char* kServiceClass = "HIDMicHlpWND";

    CHidAudioMem();
    virtual ~CHidAudioMem();
    CHidAudioMem(const CHidAudioMem&) = delete;
    CHidAudioMem& operator=(const CHidAudioMem&) = delete;

    // Copies recorded-data buffer n (0 to 7, kBufferBytes) into dst; false and nothing copied otherwise.
    bool ReadWaveInBuffer(void* dst, int n);
    // Nonzero while the service listens and its active word is set: the block outlives a service that died.
    int IsHidActive();

protected:
    CSharedMemory m_sendMem;
    CSharedMemory m_receiveMem;
};

// The process's listener for the service's answers and data notices; one for all CHidAudio objects, since
// one class has one listener.
class HidClientPort : public QObject
{
    Q_OBJECT
public:
    HidClientPort();
    ~HidClientPort() override;

    static std::shared_ptr<HidClientPort> Acquire();
    static QString ClassName(qint64 pid);

    bool IsListening() const;
    quint32 AudioMessage() const { return m_audioMessage; }
    quint32 DataMessage() const { return m_dataMessage; }

    // Handles what has already arrived, then forgets every answer so far.
    void DiscardAnswers();
    // Waits (wall time, the event loop running) for the next answer; false when none came in time.
    bool WaitAnswer(int timeoutMs, qint64* answer);

signals:
    void answered(qint64 answer);
    void dataReady();
    // Recorded data is ready in a buffer (0 to 7): "WM_HIDAUDIODATA" names buffer 0, a wave-in data
    // message (MM_WIM_DATA) names its buffer in wParam.
    void waveInData(int buffer);

private:
    void onMessage(quint32 message, quint64 wParam, qint64 lParam);

    platform::WindowClassListener m_listener;
    quint32 m_audioMessage = 0;
    quint32 m_dataMessage = 0;
    std::deque<qint64> m_answers;
};

class CHidAudio : public CHidAudioMem
{
public:
    static constexpr int kCommandBytes = 3008;
    static constexpr int kPacketOffset = 6;
    static constexpr int kPacketBytes = kCommandBytes - kPacketOffset; // 3002
    static constexpr int kPacketHeaderBytes = 27;
    static constexpr int kAnswerWaitMs = 1000;
    static constexpr int kSendWaitMs = 1000;
    static constexpr int kNoDevice = 11;
    static constexpr quint32 kWaveInData = 0x3C0; // MM_WIM_DATA

    enum Command {
        CMD_WAVEOUT_OPEN = 1,
        CMD_WAVEOUT_CLOSE = 2,
        CMD_WAVEOUT_RESTART = 3,
        CMD_WAVEOUT_RESET = 4,
        CMD_WAVEOUT_PAUSE = 5,
        CMD_WAVEOUT_WRITE = 6,
        CMD_WAVEIN_CLOSE = 17,
        CMD_WAVEIN_STOP = 19,
    };

    CHidAudio();
    ~CHidAudio() override;

    // The service's class while it listens (kept without asking while a direction is open); empty otherwise.
    QString FindHelperWindow();
    // Writes the command block and sends "WM_HIDAUDIO"; with wait, the answer (0 when none came in time).
    int SendCommand(const uint8_t* block, bool wait);

    int WaveOutOpen(uint8_t audioType); // 0 when the service accepts, 11 otherwise
    int WaveOutClose();
    int WaveOutRestart();
    int WaveOutReset();
    int WaveOutPause();
    // 0 when sent; 11 for a packet that is shorter than its blocks claim or does not fit the command block.
    int WaveOutWrite(const uint8_t* packet, size_t size);
    int WaveInStop();
    int WaveInClose();
    bool WaveInRead(void* dst) { return ReadWaveInBuffer(dst, 0); }

    bool IsWaveOutOpen() const { return m_waveOutOpen != 0; }
    bool IsWaveInOpen() const { return m_waveInOpen != 0; }
    // Where "WM_HIDAUDIODATA" is announced (HidClientPort::dataReady).
    HidClientPort* Port() const { return m_port.get(); }

    // The bytes a playback packet occupies (27 plus its blocks' lengths), or -1 when they are not all there.
    static long PacketLength(const uint8_t* packet, size_t size);

private:
    int simple(Command code);

    std::shared_ptr<HidClientPort> m_port;
    std::array<uint8_t, kCommandBytes> m_command {};
    QString m_window;
    int32_t m_waveOutOpen = 0;
    int32_t m_waveInOpen = 0;
};
