#pragma once
// Records from the wave-in device into an open dictation. The device runs on its own I/O thread; every
// recorded buffer reaches this object's thread, the only one that writes the dictation. A buffer that
// arrives while another is being handled waits its turn; a partial buffer at the end is kept; a device
// that disappears or a write that fails ends the recording with what was recorded finished into the file.
// In a remote session the card-access module records on the client and hands its buffers over.
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <vector>
#include <functional>
#include <memory>

class AlsaPcmStream;
class CMmcBinding;
class CHidAudio;
namespace Dss {
class FramePeakDecoder;
class PcmStream;
} // namespace Dss

class CWaveRecorder : public QObject
{
    Q_OBJECT
public:
    static constexpr int kBufferCount = 10;
    static constexpr int kBufferBytes = 6000;
    // The level message to every listener under this class: WM_USER+200.
    static constexpr quint32 kLevelMessage = 1224;
    static constexpr const char* kLevelReceiver = "SDKVCReceiver";
    // The header is brought up to date after this much audio, so a recording cut off by a crash opens.
    static constexpr int kSyncSeconds = 5;

    // user value, state (1 recording, 0 not), flag (1: the recording ended)
    using Callback = std::function<void(void* user, int state, int flag)>;

    explicit CWaveRecorder(QObject* parent = nullptr);
    ~CWaveRecorder() override;

    // Opens the input for a recording of the audio type into the file and starts it: 0; 5 a type that
    // cannot be recorded; 8 already recording; 19 the device cannot be opened.
    int Record(Dss::PcmStream* file, int audioType, bool voiceActivation, Callback callback, void* user,
        const QString& device = QStringLiteral("default"));
    // The same through the HID microphone's service: its recorded-data buffers hold coded frames, which go
    // into the file as they are (with voice activation, long runs of silent frames are left out).
    int RecordHid(Dss::PcmStream* file, int audioType, bool voiceActivation, Callback callback, void* user);
    // The same from the card-access module's input, which the session opened (waveIn, its handle); 19 when
    // the module does not serve the session's audio. The module's buffers come in through ModuleData.
    int RecordModule(
        Dss::PcmStream* file, int audioType, bool voiceActivation, Callback callback, void* user, void* waveIn);
    // A buffer the module recorded (16-bit mono samples at the recording's rate, any length), and the
    // module's close of its input. From any thread; handled in turn on this object's thread.
    void ModuleData(const QByteArray& samples);
    void ModuleClosed();
    int Stop();
    bool IsHidInput() const { return m_hidInput; }
    bool IsModuleInput() const { return m_module != nullptr; }

    bool IsRecording() const { return m_recording; }
    int64_t GetRecordedBytes() const { return m_recordedBytes; }
    double GetLevel() const { return m_level; }
    // Why the last recording ended early: 0 none, else the device's (negative ALSA) or the file's error.
    int GetDeviceError() const { return m_deviceError; }
    int GetFileError() const { return m_fileError; }

private:
    Q_INVOKABLE void OnEvents();
    void OnHidData(int buffer);
    void HandleHidPacket(const uint8_t* packet);
    bool Begin(Dss::PcmStream* file, int audioType, bool voiceActivation, Callback callback, void* user);
    void HandleData(int id, const QByteArray& data);
    void WriteBuffer(const QByteArray& data);
    void OnModuleData(const QByteArray& samples);
    void OnModuleClosed();
    void CloseModuleInput();
    void Finish(bool notify);
    void Report(int flag);

    Dss::PcmStream* m_file = nullptr;
    std::unique_ptr<AlsaPcmStream> m_input;
    std::unique_ptr<CHidAudio> m_hid;
    std::unique_ptr<Dss::FramePeakDecoder> m_peaks;
    std::deque<std::vector<uint8_t>> m_hidQueue;
    bool m_hidInput = false;
    CMmcBinding* m_module = nullptr;
    void* m_moduleWaveIn = nullptr;
    bool m_moduleClosed = false;
    std::deque<QByteArray> m_moduleQueue;
    bool m_active = false; // an input is open
    // Silent frames in a row, per recorder: two recordings never share the count.
    int m_silentFrames = 0;
    bool m_recording = false;
    bool m_handling = false;
    bool m_finishing = false;
    int m_type = 0;
    bool m_voiceActivation = false;
    int64_t m_recordedBytes = 0;
    int64_t m_sinceSync = 0;
    double m_level = 0.0;
    int m_deviceError = 0;
    int m_fileError = 0;
    Callback m_callback;
    void* m_user = nullptr;
};
