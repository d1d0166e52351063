/*
 * Converts between coded dictation frames, PCM samples and WAV files. FrameEncoder queues samples
 * and cuts overlapping windows from them, FramePeakDecoder measures single frames, and
 * DictationAudio reads a whole file through CDssFileWave, translating sample frames into bytes.
 * Encoder and peak decoder keep codec state between calls, so frames must pass through in
 * recording order. CopyAudio stands apart and opens and closes its own files.
 */
#include "dictfile/DictationAudio.h"

#include "dictfile/frames/CDssFileWave.h"
#include "dictfile/frames/DssAudioTypes.h"
#include "dictfile/container/DssErrors.h"
#include "dictfile/codecs/CDssFrameCodec.h"
#include "dictfile/frames/DssAmr.h"
#include "dictfile/frames/WaveFileHeader.h"

#include <QFile>

#include <algorithm>
#include <cstdlib>

namespace Dss {

int AmrToWave(const QString& amrFile, const QString& wavFile)
{
    // The header first, the speech after it, then the header's sizes.
    if (WaveFileHeader::Write(wavFile, 8000) != 0) return DssAudio::AMR_NO_OUTPUT;
    const int rc = DssAudio::AppendAmrAsPcm(wavFile, amrFile);
    if (rc != DssAudio::AMR_OK) return rc;
    return WaveFileHeader::Fix(wavFile) == 0 ? 0 : int(DssAudio::AMR_NO_OUTPUT);
}

bool FrameTypeOf(int frameType, FrameType& out)
{
    // The check must precede the table access, which is indexed directly by the type.
    if (!DssAudio::IsValidType(frameType)) return false;
    const DssAudioTypeRow& row = DssAudio::DssAudioTypeTable[frameType];
    out = {row.sampleRate, row.samplesPerFrame, row.encoderInput};
    return true;
}

bool IsSilentFrame(int frameType, uint8_t firstByte)
{
    switch (frameType) {
    // In types 1 and 7 a clear top bit marks the silent frame: 0x7F is silent, 0x80 is not.
    case 1:
    case 7: return (firstByte & 0x80) == 0;
    // The low two bits decide: 0x06 ends in 2 and counts as silent, 0x05 ends in 1 and does not.
    case 3: return (firstByte & 3) >= 2;
    default: return false;
    }
}

FrameEncoder::FrameEncoder(int frameType)
    : m_type(frameType)
    , m_codec(std::make_unique<CDssFrameCodec>())
{ }

FrameEncoder::~FrameEncoder() = default;

bool FrameEncoder::CanEncode(int frameType)
{
    return frameType == 0 || frameType == 1 || frameType == 6 || frameType == 7;
}

void FrameEncoder::Reset()
{
    // Queued samples are dropped unencoded; Finish is the call that still turns them into frames.
    m_queue.clear();
    m_codec = std::make_unique<CDssFrameCodec>();
}

std::vector<uint8_t> FrameEncoder::EncodeFront(int have)
{
    const DssAudioTypeRow& row = DssAudio::DssAudioTypeTable[m_type];
    // Zero-filled, so when fewer samples than the encoder takes in are left, the rest of the
    // window is silence.
    std::vector<int16_t> window(size_t(row.encoderInput), 0);
    std::copy(m_queue.begin(), m_queue.begin() + std::min<int>(have, row.encoderInput), window.begin());
    uint8_t out[DssAudio::MAX_FRAME_BYTES] = {};
    // With reportSilence off, a silent frame is encoded like any other and not signalled.
    m_codec->Encode(m_type, out, window.data(), std::min(have, row.encoderInput), false);
    // The frame length can depend on its first byte, so it is looked up only after encoding, and
    // just that part of the buffer is returned.
    return std::vector<uint8_t>(out, out + DssAudio::FrameSize(m_type, out[0]));
}

std::vector<std::vector<uint8_t>> FrameEncoder::Push(const int16_t* samples, int count)
{
    std::vector<std::vector<uint8_t>> frames;
    if (!CanEncode(m_type)) return frames;
    if (samples && count > 0) m_queue.insert(m_queue.end(), samples, samples + count);
    const DssAudioTypeRow& row = DssAudio::DssAudioTypeTable[m_type];
    while (int(m_queue.size()) >= row.encoderInput) {
        frames.push_back(EncodeFront(row.encoderInput));
        // Only the samples the frame holds are removed; the look-ahead stays as the start of the
        // next window. If the encoder took 300 samples for a frame of 240, 600 queued samples
        // would give two frames and leave 120.
        m_queue.erase(m_queue.begin(), m_queue.begin() + row.samplesPerFrame);
    }
    return frames;
}

std::vector<std::vector<uint8_t>> FrameEncoder::Finish()
{
    std::vector<std::vector<uint8_t>> frames;
    if (!CanEncode(m_type)) return frames;
    const DssAudioTypeRow& row = DssAudio::DssAudioTypeTable[m_type];
    // Runs until each queued sample has been inside a frame, not just in a look-ahead: with 240
    // per frame, 280 left samples give two frames, the second holding the last 40 and padding.
    while (!m_queue.empty()) {
        const int have = int(m_queue.size());
        frames.push_back(EncodeFront(have));
        m_queue.erase(m_queue.begin(), m_queue.begin() + std::min(have, row.samplesPerFrame));
    }
    // A new codec keeps the next recording from starting with the state of this one; the queue is
    // already empty.
    m_codec = std::make_unique<CDssFrameCodec>();
    return frames;
}

FramePeakDecoder::FramePeakDecoder()
    : m_codec(std::make_unique<CDssFrameCodec>())
{ }

FramePeakDecoder::~FramePeakDecoder() = default;

int FramePeakDecoder::Peak(int frameType, const uint8_t* data, int size)
{
    int16_t pcm[512];
    if (!data || size <= 0 || !m_codec->Decode(pcm, frameType, data, size_t(size))) return -1;
    const DssAudioTypeRow* row = DssAudio::Row(frameType);
    int peak = 0;
    // Widened to int before abs, because the magnitude of -32768 does not fit in 16 bits.
    for (int i = 0; row && i < row->samplesPerFrame && i < 512; ++i) peak = std::max(peak, std::abs(int(pcm[i])));
    return peak;
}

int FrameBytes(int frameType, uint8_t firstByte)
{
    // Guards FrameSize against types outside the table.
    if (frameType < 0 || frameType >= DssAudio::TYPE_COUNT) return 0;
    return DssAudio::FrameSize(frameType, firstByte);
}

DictationAudio::DictationAudio()
    : m_file(std::make_unique<CDssFileWave>())
{ }

DictationAudio::~DictationAudio() = default;

int DictationAudio::Open(const QString& path, const QString& password)
{
    if (m_file->IsOpen()) return DSS_ALREADY_OPEN;
    m_file->SetPassword(password);
    return m_file->OpenAudio(path, false);
}

void DictationAudio::Close()
{
    if (m_file->IsOpen()) m_file->Close(false);
}

bool DictationAudio::IsOpen() const
{
    return m_file->IsOpen();
}

int DictationAudio::SampleRate() const
{
    return m_file->IsOpen() ? m_file->GetSamplesPerSecond() : 0;
}

int DictationAudio::Channels() const
{
    return m_file->GetChannels();
}

int DictationAudio::BitsPerSample() const
{
    const DssWaveDescription* wave = m_file->GetWaveDescription();
    return m_file->IsWave() && wave ? wave->BitsPerSample() : 16;
}

int DictationAudio::BytesPerSampleFrame() const
{
    // Bits are rounded up to whole bytes: two channels of 12 bits take 2 * 2 = 4 bytes. The result
    // is kept at 1 or more because callers divide by it.
    const int bytes = Channels() * ((BitsPerSample() + 7) / 8);
    return bytes > 0 ? bytes : 1;
}

int64_t DictationAudio::LengthMs() const
{
    if (!m_file->IsOpen()) return 0;
    if (!m_file->IsWave()) return m_file->GetLengthMs();
    const int rate = SampleRate();
    // For a WAV file the length follows from the samples: 66150 sample frames at 44100 Hz are 1500
    // ms. A rate of 0 gives 0 instead of a division by zero.
    return rate > 0 ? LengthInSamples() * 1000 / rate : 0;
}

int64_t DictationAudio::LengthInSamples() const
{
    return m_file->IsOpen() ? m_file->GetLengthInBytes() / BytesPerSampleFrame() : 0;
}

int DictationAudio::Read(int64_t& position, void* out, int count, bool gain)
{
    if (position < 0 || count <= 0) return 0;
    const int unit = BytesPerSampleFrame();
    int64_t bytePosition = position * unit;
    const int got = m_file->ReadSamples(bytePosition, static_cast<uint8_t*>(out), count * unit, gain);
    const int frames = got / unit;
    // The caller's position moves by whole sample frames, not by the byte position ReadSamples
    // advanced. With 4 bytes per frame and 18 bytes delivered, it moves by 4.
    position += frames;
    return frames;
}

PcmStream& DictationAudio::Stream()
{
    return *m_file;
}

CDssFileWave& DictationAudio::File()
{
    return *m_file;
}

QString CopyAudio(const QString& source, const QString& output, const QString& password)
{
    CDssFileWave in;
    in.SetPassword(password);
    // Returns before the output is touched, so an existing file of that name survives a source
    // that cannot be opened.
    if (in.OpenAudio(source, false) != 0) return {};
    int err;
    // An encrypted source has its frames appended to a new file of the same audio type; otherwise
    // the audio is taken over by CopyAudioFrom.
    if (in.IsEncryptionActive()) {
        CDssFile out;
        out.SetStoreAudioType(in.GetStoreAudioType());
        err = out.CopyTo(output, in, CDssHeader::COPY_ALL, true, nullptr, in.GetStoreAudioType());
        if (err == 0) err = out.AppendRange(in, 0, -1);
        // Writes back only if the copy succeeded. A failing Close then counts as a failed copy,
        // but does not replace an earlier error.
        const int closeErr = out.IsOpen() ? out.Close(err == 0) : 0;
        if (err == 0) err = closeErr;
    } else {
        CDssFileHeader out;
        err = out.CopyTo(output, in, CDssHeader::COPY_ALL, true, nullptr, 255);
        if (err == 0) err = out.CopyAudioFrom(in);
        const int closeErr = out.IsOpen() ? out.Close(err == 0) : 0;
        if (err == 0) err = closeErr;
    }
    in.Close(false);
    if (err != 0) {
        // Both branches have closed the output by now, so the partial file can be removed.
        QFile::remove(output);
        return {};
    }
    return output;
}

} // namespace Dss
