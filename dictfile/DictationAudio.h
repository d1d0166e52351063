#pragma once
// The front door to the sound of a dictation (or of a WAV file): its format, its length and its samples,
// decoded from whatever frame type it was recorded in.
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class CDssFileWave;
class CDssFrameCodec;

namespace Dss {

// A dictation or WAV file as the player and the recorder see it: 16-bit PCM addressed by byte position
// (the data offset included), at a speed and with a channel output, and coded frames appended while
// recording. The container (CDssFileWave) is one.
class PcmStream
{
public:
    virtual ~PcmStream() = default;

    virtual bool IsOpen() const = 0;
    virtual bool IsWave() const = 0;
    // The frame type as stored: 0 to 7 for a dictation, the WAV type for a WAV file.
    virtual int GetRawAudioType() const = 0;
    virtual int GetSamplesPerSecond() const = 0;
    virtual int GetChannels() const = 0;

    // Playing: speed (negative: backward; false when unchanged or out of 0.5 to 30), positions scaled by
    // it, the length in sample frames, the channel output of two-channel audio (0 as stored, 1 the second
    // channel on both, 2 the first) and the frames a block read ahead holds (-1: the whole block).
    virtual bool SetSpeed(double speed) = 0;
    virtual double GetSpeed() const = 0;
    virtual int64_t ScaleBySpeed(int64_t position, double factor, bool header) const = 0;
    virtual int64_t UnscaleBySpeed(int64_t position, double factor, bool header) const = 0;
    virtual int64_t GetScaledLength(bool raw) const = 0;
    virtual void SetChannelOutput(int output) = 0;
    virtual void SetBlockFrames(int frames) = 0;
    // Bytes delivered from position, which advances by them.
    virtual int ReadSamples(int64_t& position, uint8_t* out, int length, bool gain) = 0;
    virtual int64_t SeekTo(int64_t position) = 0;

    // Recording: samples (nullptr at the end) encoded into frames of the type, or a frame coded
    // elsewhere; both answer what the container answers. The first failed write stays until cleared.
    virtual int WriteSamples(int type, bool suppressSilence, const int16_t* samples, int count, int frameLimit) = 0;
    virtual int AppendCodedFrame(int type, const uint8_t* data) = 0;
    virtual int GetWriteError() const = 0;
    virtual void ClearWriteError() = 0;
    // Writes header and frame count so far; 0 on success.
    virtual int Commit(bool setLength) = 0;
    // Replaces the instruction marks by none, or with whole by one over all the audio.
    virtual void ResetInfos(bool whole) = 0;
};

// Writes a dictation's audio with its header into a new dictation file, decrypted with the password
// (the audio copy that DssServices::AudioCopy hands out); the name written, empty on failure, when no
// half-written output is left.
QString CopyAudio(const QString& source, const QString& output, const QString& password);

class DictationAudio
{
public:
    DictationAudio();
    ~DictationAudio();
    DictationAudio(const DictationAudio&) = delete;
    DictationAudio& operator=(const DictationAudio&) = delete;

    // Read-only; a Dss error code. An encrypted dictation needs its password.
    int Open(const QString& path, const QString& password = QString());
    void Close();
    bool IsOpen() const;

    // A dictation decodes to 16-bit mono; a WAV file keeps its own format.
    int SampleRate() const;
    int Channels() const;
    int BitsPerSample() const;
    int64_t LengthMs() const;
    // Sample frames (one sample of each channel) in the whole audio.
    int64_t LengthInSamples() const;

    // Reads up to count sample frames from position (counted from the start of the audio) into out, which
    // holds count * Channels() * BitsPerSample() / 8 bytes; advances position and answers the frames
    // read, 0 at the end. gain applies the automatic gain stage to dictation audio.
    int Read(int64_t& position, void* out, int count, bool gain = true);

    // The audio as the player reads it.
    PcmStream& Stream();
    // The container, for what this door does not offer.
    CDssFileWave& File();

private:
    int BytesPerSampleFrame() const;

    std::unique_ptr<CDssFileWave> m_file;
};

// What a recorder needs of a frame type: its sample rate, the samples one frame holds and those the
// encoder takes in for one (look-ahead included; 0: not encoded here).
struct FrameType
{
    int sampleRate = 0;
    int samplesPerFrame = 0;
    int encoderInput = 0;
};
// False, and out unchanged, for a type that carries no frames (not 0, 1, 2, 3, 6 or 7).
bool FrameTypeOf(int frameType, FrameType& out);

// Bytes of one coded frame of the frame type (0 to 7) whose data starts with firstByte; 0 for a type that
// carries no frames or lies outside that range.
int FrameBytes(int frameType, uint8_t firstByte);

// An AMR speech file as a 16-bit mono WAV file at 8000 Hz: 0; 1 the AMR file cannot be opened; 2 the WAV
// file cannot be written; 3 not an AMR file; 4 it ends inside a frame.
int AmrToWave(const QString& amrFile, const QString& wavFile);

// Whether a coded frame is one the recorder wrote for silence: the short unvoiced frames of types 1 and 7
// and the silence and untransmitted frames of type 3.
bool IsSilentFrame(int frameType, uint8_t firstByte);

// Encodes 16-bit mono samples of the type's rate into coded frames of the type (0, 1, 6 or 7), as a
// recorder does: each frame looks ahead into the next samples, so frames come out a little after their
// samples went in; Finish pads the rest.
class FrameEncoder
{
public:
    explicit FrameEncoder(int frameType);
    ~FrameEncoder();
    FrameEncoder(const FrameEncoder&) = delete;
    FrameEncoder& operator=(const FrameEncoder&) = delete;
    static bool CanEncode(int frameType);
    std::vector<std::vector<uint8_t>> Push(const int16_t* samples, int count);
    std::vector<std::vector<uint8_t>> Finish();
    void Reset();

private:
    std::vector<uint8_t> EncodeFront(int have);
    int m_type;
    std::unique_ptr<CDssFrameCodec> m_codec;
    std::vector<int16_t> m_queue;
};

// Decodes coded frames one after another (the decoder carries its state from frame to frame) to find
// their loudest sample.
class FramePeakDecoder
{
public:
    FramePeakDecoder();
    ~FramePeakDecoder();
    FramePeakDecoder(const FramePeakDecoder&) = delete;
    FramePeakDecoder& operator=(const FramePeakDecoder&) = delete;
    // The largest absolute sample of the frame; -1 when it cannot be decoded.
    int Peak(int frameType, const uint8_t* data, int size);

private:
    std::unique_ptr<CDssFrameCodec> m_codec;
};

} // namespace Dss
