#pragma once
// Plays an open dictation through the wave-out device: six buffers in turn, filled on this object's
// thread (the only one that reads the dictation) and played by the device's I/O thread. Speed, tone
// and the channel selection apply while a buffer is filled; positions are samples of the dictation.
// In a remote session whose audio the card-access module serves, and through the corded microphone's
// service, the buffers go out as coded frames instead (the module takes them in pieces).
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class AlsaPcmStream;
class CMmcBinding;
class CHidAudio;
namespace Dss {
class FrameEncoder;
class PcmStream;
} // namespace Dss

class CWavePlayer : public QObject
{
    Q_OBJECT
public:
    enum State { Playing = 0, Paused = 1, Stopped = 2 };
    static constexpr int kBufferCount = 6;
    static constexpr int kLocalQueue = 3;
    static constexpr int kWaitMs = 5000;

    // user value, flag (1: the state changed, 0: the position moved)
    using Callback = std::function<void(void* user, int flag)>;

    explicit CWavePlayer(QObject* parent = nullptr);
    ~CWavePlayer() override;

    // 0; 5 the file's audio type is not 0 to 7; 8 already open; 18 no wave-out device; 19 the output
    // cannot be opened.
    int Open(Dss::PcmStream* file, bool openOnly, Callback callback, void* user);
    int Close();
    // end: a sample position, -2 the end of the file, -1 its start (backward). 1 when not open or empty.
    int Play(int64_t end = -2);
    int Pause(bool notify);
    int Stop(bool notify);
    void SetPosition(int64_t position, bool notify);
    void SetCallback(Callback callback, void* user);

    void SetSpeed(int thousandths) { m_speed = thousandths; }
    void SetTone(double tone) { m_tone = tone; }
    // mode 1: the file gives one channel on both; mode 2: one channel is silenced. selection 1, 2 or 3.
    void SetChannelMode(int mode, int selection)
    {
        m_channelMode = mode;
        m_channelSelection = selection;
    }
    void SetDevice(const QString& device) { m_device = device; }

    // Wave-out device 0 is the maker's corded microphone; its service then plays coded frames.
    static bool IsKorvoTetherDevice();
    bool IsHidOutput() const { return m_hidOutput; }
    bool IsModuleOutput() const { return m_module != nullptr; }

    bool IsOpen() const { return m_open; }
    int GetState() const { return m_state; }
    // Samples of the dictation as stored.
    int64_t GetPosition() const;
    bool IsBackward() const { return m_backward; }
    int BufferFrames() const { return m_bufferFrames; }

private:
    Q_INVOKABLE void OnEvents();
    void OnWomDone();
    void OnDeviceLost();
    bool FillBuffer();
    void ApplyTone(int16_t* samples, int frames);
    double FileSpeed() const;
    void DropOutput();
    bool HasOutput() const;
    bool IsCoded() const { return m_hidOutput || m_module; }
    void WriteCoded(const int16_t* samples, int frames, bool last);
    void WriteToModule(const std::vector<uint8_t>& packet);
    void PauseCoded();
    void RestartCoded();
    void ResetCoded();
    // OnCodedDone on this object's thread, after what is queued now; not after the player has gone.
    void queueCodedDone();
    void OnCodedDone();

    Dss::PcmStream* m_file = nullptr;
    std::unique_ptr<AlsaPcmStream> m_output;
    std::unique_ptr<CHidAudio> m_hid;
    std::unique_ptr<Dss::FrameEncoder> m_encoder;
    bool m_hidOutput = false;
    CMmcBinding* m_module = nullptr; // the card-access module's output
    void* m_moduleHandle = nullptr;
    int m_codedPending = 0; // coded buffers sent whose completion is still to be handled
    QString m_device = QStringLiteral("default");
    bool m_open = false;
    bool m_closing = false;
    bool m_handling = false;
    int m_state = Stopped;
    int m_channels = 1;
    int m_rate = 0;
    int m_bufferFrames = 0;
    int m_nextBuffer = 0;
    int m_queued = 0;
    bool m_running = false;
    bool m_draining = false;
    // Positions count in the stretched stream of m_posSpeed.
    std::deque<int64_t> m_ring;
    int64_t m_readPos = 0;
    int64_t m_playPos = 0;
    int64_t m_end = 0;
    bool m_backward = false;
    double m_posSpeed = 1.0;
    int m_speed = 1000;
    double m_tone = 0.0;
    int m_channelMode = 0;
    int m_channelSelection = 0;
    std::vector<double> m_toneX;
    std::vector<double> m_toneY;
    bool m_toneStart = true;
    std::vector<int16_t> m_work;
    Callback m_callback;
    void* m_user = nullptr;
};
