#pragma once
// The front door to the sound of a dictation (or of a WAV file): its format, its length and its samples,
// decoded from whatever frame type it was recorded in.
// The container that File() hands out: its recorder writes new dictations.
#include "frames/CDssFileWave.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class CDssFileWave;
class CDssFrameCodec;

namespace Dss {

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

    // The container, for what this door does not offer (the player's stream, recording).
    CDssFileWave& File();

private:
    int BytesPerSampleFrame() const;

    std::unique_ptr<CDssFileWave> m_file;
};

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
