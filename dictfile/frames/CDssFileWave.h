#pragma once
// A dictation or a WAV file as a source of 16-bit PCM addressed by byte position, and the writing of that
// PCM into WAV files. A WAV source is described by its RIFF chunks; compressed WAV audio is decoded
// through AcmConversionStream.
#include "../DictationAudio.h"
#include "AcmConversionStream.h"
#include "CDssFile.h"
#include "CTimeStretch.h"

#include <QByteArray>
#include <deque>
#include <memory>

class CDssFrameCodec;

// What the chunk walk found in a WAV file.
struct DssWaveDescription
{
    uint32_t riffId = 0;
    uint32_t riffSize = 0;
    uint32_t waveId = 0;
    uint32_t formatId = 0;
    QByteArray format; // the "fmt " chunk's bytes as stored
    uint32_t dataId = 0;
    uint64_t dataSize = 0; // bytes of PCM: the data chunk as present in the file, or its decoded size
    uint32_t dataOffset = 0;

    uint16_t FormatTag() const;
    uint16_t Channels() const;
    uint32_t SamplesPerSecond() const;
    uint16_t BlockAlign() const;
    uint16_t BitsPerSample() const;
};

class CDssFileWave : public CDssFile, public Dss::PcmStream
{
public:
    static constexpr int PIECE = 4096;

    explicit CDssFileWave(const QString& path = QString(), bool writable = false);
    ~CDssFileWave() override;

    int OpenAudio(const QString& path, bool writable, bool headerOnly = false) override;
    void Reset() override;
    int FlushAudio() override;
    bool AcceptBlockType(int type, int framesInBlock) override;
    bool IsCompatible(const CDssFile& other) const override;

    static bool IsWaveName(const QString& path);
    bool IsWave() const override { return m_rawType == DssAudio::WAVE_TYPE; }
    // 1 when the file is not open or shorter than 12 bytes; Dss::DSS_BAD_AUDIO for a format chunk or a
    // data offset out of range; else 0 (also without a data chunk).
    static int ReadWaveChunks(CBlockFile& file, DssWaveDescription& description);

    int GetRawAudioType() const override { return m_rawType; }
    int GetAudioType() const { return m_rawType >= 0 && m_rawType < DssAudio::TYPE_COUNT ? m_rawType : 0; }
    int GetSamplesPerSecond() const override;
    int GetChannels() const override;
    int64_t GetLengthInBytes() const;
    int64_t GetLengthMs() const;
    const DssWaveDescription* GetWaveDescription() const { return m_wave.get(); }

    // PCM bytes from a position counted from the start of the PCM; answers the bytes delivered and
    // advances the position by them. A WAV source delivers its own sample format. At a speed other than
    // 1 the position counts in the stretched stream (GetScaledLength frames long) and 16-bit audio comes
    // time-stretched; the channel output applies to two-channel 16-bit audio.
    int ReadSamples(int64_t& position, uint8_t* out, int length, bool gain) override;
    // The same without speed and channel output: the PCM as stored.
    int ReadRawSamples(int64_t& position, uint8_t* out, int length, bool gain);

    // Playing speed (negative: backward; the stretch uses its magnitude). False, and nothing changed, when
    // it differs from the present one by less than 1e-14 or its magnitude lies outside 0.5 to 30.
    bool SetSpeed(double speed) override;
    double GetSpeed() const override { return m_speed; }
    // position × |factor| (Scale) or position / |factor| (Unscale), rounded; with header, a position below
    // the data offset stays as it is and others are scaled past the offset.
    int64_t ScaleBySpeed(int64_t position, double factor, bool header) const override;
    int64_t UnscaleBySpeed(int64_t position, double factor, bool header) const override;
    // The length in frames (one sample of every channel); without raw, divided by the speed.
    int64_t GetScaledLength(bool raw) const override;
    // Frames a block read ahead holds for playback; -1: the whole block.
    void SetBlockFrames(int frames) override { m_blockFrames = frames; }
    int GetBlockFrames() const { return m_blockFrames; }
    // Two-channel output: 0 as stored, 1 the second channel on both, 2 the first channel on both.
    void SetChannelOutput(int output) override { m_channelOutput = output; }
    int GetChannelOutput() const { return m_channelOutput; }
    // Bytes of one frame of the PCM that ReadRawSamples delivers.
    int BytesPerFrame() const;
    const CTimeStretch& TimeStretch() const { return m_stretch; }
    // Appends the whole PCM of the source to the file: 0; 9 no source or the file cannot be opened;
    // 12 a write failed.
    int WriteToFile(const QString& path, bool gain);

    // The PCM stream as a player sees it: positions count from the start of the file image, the data
    // offset (DATA_OFFSET for a dictation) included. log: the player's frame log (layout in the .cpp), or
    // nullptr; it grows as entries are added.
    static constexpr int DATA_OFFSET = 32;
    virtual int ReadPcm(int64_t& position, uint8_t* out, int length, QByteArray* log);
    int64_t SeekTo(int64_t position) override;
    virtual void ResetPlayback();
    // Byte n of the WAV description's format block; nullptr without a WAV source or beyond the block.
    virtual const uint8_t* GetHeaderBytes(int n) const;
    int GetDataOffset() const { return IsWave() && m_wave ? int(uint16_t(m_wave->dataOffset)) : DATA_OFFSET; }

    // Recording: samples (nullptr at the end of a recording) are encoded into frames of the type and
    // appended; with suppressSilence, silent stretches are withheld. frameLimit > 0 ends the recording
    // once this stream has appended that many frames. Answers the samples that went into appended frames.
    int WriteSamples(int type, bool suppressSilence, const int16_t* samples, int count, int frameLimit) override;
    int EncodeFrame(int type, const int16_t* samples, int count, bool suppressSilence);
    static int FramesToSeconds(int type, int64_t frames);
    int GetRemainingSeconds() const { return m_remainingSeconds; }
    bool IsLimitReached() const { return m_limitReached; }
    int64_t GetRecordedFrames() const { return m_recordedFrames; }
    // The first error of a frame or block that could not be written since the recording began; 0 when
    // every write went through.
    int GetWriteError() const override { return m_writeError; }
    void ClearWriteError() override { m_writeError = 0; }
    int AppendCodedFrame(int type, const uint8_t* data) override;

    // The stream's calls that the container answers.
    bool IsOpen() const override { return CDssFile::IsOpen(); }
    int Commit(bool setLength) override { return CDssFile::Commit(setLength); }
    void ResetInfos(bool whole) override { CDssFile::ResetInfos(whole); }

private:
    int OpenWaveSource();
    bool AcceptsType(int current, int type, int framesInBlock) const;
    int ReadDictationPcm(int64_t position, uint8_t* out, int length);

    CDssFrameCodec& Codec();
    void StoreLengthText();

    int m_rawType = DssAudio::NO_TYPE;
    std::unique_ptr<DssWaveDescription> m_wave;
    std::unique_ptr<AcmConversionStream> m_acm;
    std::unique_ptr<CDssFrameCodec> m_codec;
    int64_t m_lastDecoded = -1;
    int16_t m_pcm[512];
    // Recording state, all of it per stream: two recordings never share a count.
    std::deque<CDssFrameStorable> m_pending;
    int m_hangover = 0;
    std::deque<int16_t> m_queue;
    uint8_t m_frameBuffer[DssAudio::MAX_FRAME_BYTES] = {};
    int m_remainingSeconds = -1;
    bool m_limitReached = false;
    int64_t m_recordedFrames = 0;
    int m_writeError = 0;
    // Playback.
    double m_speed = 1.0;
    CTimeStretch m_stretch;
    int m_blockFrames = -1;
    int m_channelOutput = 0;
};
