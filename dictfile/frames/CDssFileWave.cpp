/*
 * Delivers samples by byte position from two kinds of source: dictation frames, decoded one at a
 * time, and wave files, read directly or through a decoder. Opening decides which kind applies and
 * checks a wave's format, so the readers can divide and size buffers by its fields. ReadSamples
 * sits on top and adds speed change and channel choice; it draws on ReadRawSamples, which goes to
 * the wave data or to ReadDictationPcm. The last decoded frame is kept between calls, so reading
 * in order is cheap and a jump restarts the decoder.
 */
#include "dictfile/frames/CDssFileWave.h"
#include "dictfile/codecs/CDssFrameCodec.h"
#include "dictfile/frames/DssAudioErrors.h"
#include "dictfile/container/DssErrors.h"
#include "dictfile/container/CDssHeader5.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {
// Puts the first character in the lowest byte, the order in which u32 reads a chunk id, so the two
// compare directly: "fmt " gives 0x20746D66.
constexpr uint32_t fourcc(const char* s)
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16
        | uint32_t(uint8_t(s[3])) << 24;
}
uint32_t u32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// A field beyond the end of the block reads as 0, so short format blocks need no check of their
// own in the accessors.
uint16_t u16(const QByteArray& b, int off)
{
    return b.size() >= off + 2 ? uint16_t(uint8_t(b[off]) | uint8_t(b[off + 1]) << 8) : 0;
}
// The largest "fmt " chunk: the wave format block with the most extra bytes its 16-bit size field allows.
constexpr uint32_t MAX_FORMAT = 18 + 0xFFFF;
constexpr uint16_t FORMAT_PCM = 1;
// What the readers here take: the rates and channel counts of real recordings, not header garbage that
// would overflow the rate or ask for huge buffers.
constexpr uint32_t MIN_RATE = 1000;
constexpr uint32_t MAX_RATE = 768000;
constexpr uint16_t MAX_CHANNELS = 8;
constexpr uint16_t FORMAT_EXTENSIBLE = 0xFFFE;
} // namespace

uint16_t DssWaveDescription::FormatTag() const
{
    return u16(format, 0);
}
uint16_t DssWaveDescription::Channels() const
{
    return u16(format, 2);
}
// Joined from two little-endian halves: the bytes 44 AC 00 00 give 0xAC44, which is 44100.
uint32_t DssWaveDescription::SamplesPerSecond() const
{
    return uint32_t(u16(format, 4)) | uint32_t(u16(format, 6)) << 16;
}
uint16_t DssWaveDescription::BlockAlign() const
{
    return u16(format, 12);
}
uint16_t DssWaveDescription::BitsPerSample() const
{
    return u16(format, 14);
}

// The base is built without a path, and opening happens here: during the base constructor, virtual
// calls would not reach this class's AcceptBlockType and OpenAudio.
CDssFileWave::CDssFileWave(const QString& path, bool writable)
{
    if (!path.isEmpty()) OpenAudio(path, writable, false);
}

// Closes while this class's FlushAudio and Reset can still be reached; the base destructor then
// finds nothing open.
CDssFileWave::~CDssFileWave()
{
    if (IsOpen()) Close(true);
}

bool CDssFileWave::IsWaveName(const QString& path)
{
    return path.size() >= 4 && path.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive);
}

// Speed and channel choice fall back to their defaults too, so a player has to set them again
// after a reset.
void CDssFileWave::Reset()
{
    m_rawType = DssAudio::NO_TYPE;
    m_wave.reset();
    m_acm.reset();
    m_lastDecoded = -1;
    m_pending.clear();
    m_queue.clear();
    m_hangover = 0;
    m_limitReached = false;
    m_recordedFrames = 0;
    m_writeError = 0;
    m_speed = 1.0;
    m_stretch.Reset();
    m_channelOutput = 0;
    CDssFile::Reset();
}

// The length text and the type have to be settled before the base call, which writes m_storeType
// to the header.
int CDssFileWave::FlushAudio()
{
    if (IsOpen() && m_writable && m_audioLoaded && !IsWave()) StoreLengthText();
    if (DssAudio::IsValidType(m_rawType)) m_storeType = m_rawType;
    return CDssFile::FlushAudio();
}

// An empty block fits anything, whatever its type says. With frames, the type must be valid and,
// once a current type is known, share its sample format; the types themselves may differ.
bool CDssFileWave::AcceptsType(int current, int type, int framesInBlock) const
{
    if (framesInBlock == 0) return true;
    if (!DssAudio::IsValidType(type)) return false;
    if (!DssAudio::IsValidType(current)) return true;
    return DssAudio::SameSampleFormat(type, current);
}

bool CDssFileWave::AcceptBlockType(int type, int framesInBlock)
{
    if (!AcceptsType(m_rawType, type, framesInBlock)) return false;
    // The first block with frames settles the type, and the blocks scanned after it are measured
    // against it.
    if (framesInBlock != 0 && !DssAudio::IsValidType(m_rawType)) m_rawType = type;
    return true;
}

// Only whether the other file has frames matters, so its count is cut to 0 or 1; this also keeps a
// large unsigned count from turning negative as an int.
bool CDssFileWave::IsCompatible(const CDssFile& other) const
{
    const auto* wave = dynamic_cast<const CDssFileWave*>(&other);
    if (!wave) return true;
    return AcceptsType(m_rawType, wave->m_rawType, int(std::min<uint32_t>(wave->GetTotalFrames(), 1)));
}

// The base opens the file and, for a dictation, scans its blocks, which may already set m_rawType
// through AcceptBlockType. The header's type serves only when no block supplied one, as with an
// empty file or a header-only open.
int CDssFileWave::OpenAudio(const QString& path, bool writable, bool headerOnly)
{
    const int err = CDssFile::OpenAudio(path, writable, headerOnly);
    if (err != 0) return err;
    if (IsWaveName(path)) return OpenWaveSource();
    if (!DssAudio::IsValidType(m_rawType)) {
        const int stored = m_header.Block5().IsPresent() ? m_header.GetAudioType() : DssAudio::NO_TYPE;
        m_rawType = stored;
    }
    if (!m_codec) m_codec = std::make_unique<CDssFrameCodec>();
    m_lastDecoded = -1;
    return Dss::DSS_OK;
}

// Walks the chunks until the data chunk and notes where the samples lie. A format chunk counts
// only if it comes before the data, and its absence is no error here: formatId then stays 0, which
// the caller checks. Results other than 0 mean the file is too short, cannot be read or has a bad
// chunk.
int CDssFileWave::ReadWaveChunks(CBlockFile& file, DssWaveDescription& d)
{
    if (!file.IsOpen()) return 1;
    const int64_t length = file.GetLength();
    if (length < 12) return 1;
    uint8_t head[12];
    if (file.ReadAt(0, head, 12) != 12) return 1;
    d.riffId = u32(head);
    d.riffSize = u32(head + 4);
    d.waveId = u32(head + 8);
    // Every step is bounded by the file: a chunk is read only where the file holds it.
    int64_t pos = 12;
    while (pos + 8 <= length) {
        uint8_t ch[8];
        if (file.ReadAt(pos, ch, 8) != 8) break;
        pos += 8;
        const uint32_t id = u32(ch);
        const uint32_t size = u32(ch + 4);
        if (id == fourcc("fmt ")) {
            // The 16 bytes reach up to and including the bits per sample; the upper limits keep a
            // false size from causing a huge buffer.
            if (size < 16 || size > MAX_FORMAT || pos + size > length) return Dss::DSS_BAD_AUDIO;
            QByteArray format(int(size), Qt::Uninitialized);
            if (file.ReadAt(pos, format.data(), size) != int64_t(size)) return Dss::DSS_BAD_AUDIO;
            d.format = format;
            d.formatId = id;
        } else if (id == fourcc("data")) {
            // The offset is kept in 32 bits, so data starting later cannot be described.
            if (pos > int64_t(UINT32_MAX)) return Dss::DSS_BAD_AUDIO;
            d.dataId = id;
            d.dataOffset = uint32_t(pos);
            // A size beyond the end of the file (an unfinished recording) counts the bytes present.
            d.dataSize = std::min<uint64_t>(size, uint64_t(length - pos));
            break;
        }
        // Chunks are padded to an even size.
        pos += int64_t(size) + (size & 1);
    }
    return 0;
}

// Checks the wave's format and prepares a decoder if it is not PCM. The checks run in order and
// the first error stops the later ones; on error the file is closed again, so a failed open leaves
// nothing half usable.
int CDssFileWave::OpenWaveSource()
{
    m_wave = std::make_unique<DssWaveDescription>();
    m_rawType = DssAudio::WAVE_TYPE;
    int err = ReadWaveChunks(m_file, *m_wave);
    if (err == 0 && m_wave->formatId == 0) err = Dss::DSS_BAD_AUDIO;
    uint16_t tag = err == 0 ? m_wave->FormatTag() : 0;
    // WAVE_FORMAT_EXTENSIBLE whose sub-format is PCM is read as PCM.
    if (err == 0 && tag == FORMAT_EXTENSIBLE && m_wave->format.size() >= 26 && u16(m_wave->format, 24) == FORMAT_PCM)
        tag = FORMAT_PCM;
    if (err == 0
        && (m_wave->Channels() == 0 || m_wave->Channels() > MAX_CHANNELS || m_wave->SamplesPerSecond() < MIN_RATE
            || m_wave->SamplesPerSecond() > MAX_RATE))
        err = Dss::DSS_BAD_AUDIO;
    // PCM: whole bytes of 8 to 32 bits a sample, one sample of every channel a block.
    if (err == 0 && tag == FORMAT_PCM) {
        // Sample sizes are rounded up to whole bytes: 24-bit stereo needs a block of 2 * 3 = 6
        // bytes, and 12-bit mono one of 2.
        const uint16_t bits = m_wave->BitsPerSample();
        if (bits < 8 || bits > 32 || m_wave->BlockAlign() != m_wave->Channels() * ((bits + 7) / 8))
            err = Dss::DSS_BAD_AUDIO;
    }
    if (err == 0 && tag != FORMAT_PCM) {
        const uint16_t align = m_wave->BlockAlign();
        const int samplesPerBlock = AcmWaveDecoder::SamplesPerBlock(m_wave->format);
        // Tested before the division by align below.
        if (align == 0 || samplesPerBlock <= 0) err = Dss::DSS_BAD_AUDIO;
        if (err == 0) {
            m_acm = AcmWaveDecoder::Open(m_wave->format, m_wave->dataOffset);
            if (!m_acm) err = Dss::DSS_NO_DECODER;
        }
        // From here on dataSize counts decoded 16-bit bytes, the unit in which positions are
        // given. The division comes first, so an incomplete last block is dropped: 10000 bytes in
        // mono blocks of 256 bytes and 505 samples make 39 blocks and 39390 bytes.
        if (err == 0) m_wave->dataSize = m_wave->dataSize / align * uint64_t(samplesPerBlock) * m_wave->Channels() * 2;
    }
    if (err != 0) Close(false);
    return err;
}

int CDssFileWave::GetSamplesPerSecond() const
{
    if (IsWave()) return m_wave ? int(m_wave->SamplesPerSecond()) : 0;
    return DssAudio::DssAudioTypeTable[GetAudioType()].sampleRate;
}

int CDssFileWave::GetChannels() const
{
    return IsWave() && m_wave ? m_wave->Channels() : 1;
}

// Counts PCM bytes as the readers deliver them, not the bytes stored in the file.
int64_t CDssFileWave::GetLengthInBytes() const
{
    if (IsWave()) return m_wave ? int64_t(m_wave->dataSize) : 0;
    return int64_t(GetTotalFrames()) * DssAudio::DssAudioTypeTable[GetAudioType()].pcmBytesPerFrame;
}

int64_t CDssFileWave::GetLengthMs() const
{
    return int64_t(GetTotalFrames()) * DssAudio::DssAudioTypeTable[GetAudioType()].frameMs;
}

// Fills the buffer frame by frame and returns the bytes delivered, which are fewer than asked at
// the end of the audio or at a frame that cannot be read or decoded. With 480 PCM bytes a frame,
// position 1000 is frame 2, offset 40.
int CDssFileWave::ReadDictationPcm(int64_t position, uint8_t* out, int length)
{
    const int type = GetAudioType();
    const int bytesPerFrame = DssAudio::DssAudioTypeTable[type].pcmBytesPerFrame;
    if (!DssAudio::IsValidType(type) || bytesPerFrame <= 0 || !m_codec) return 0;
    int done = 0;
    while (done < length) {
        const int64_t at = position + done;
        const int64_t frame = at / bytesPerFrame;
        const int offset = int(at % bytesPerFrame);
        if (frame >= int64_t(GetTotalFrames())) break;
        // Reads smaller than a frame reuse m_pcm; decoding the same frame twice would also advance
        // the decoder's state wrongly.
        if (frame != m_lastDecoded) {
            const CDssFrame* f = GetFrame(uint32_t(frame));
            if (!f) break;
            // The decoder carries state from frame to frame; a jump starts it afresh.
            if (frame != m_lastDecoded + 1) m_codec->Reset(false, false, true);
            if (!m_codec->Decode(m_pcm, *f)) break;
            m_lastDecoded = frame;
        }
        const int n = std::min(bytesPerFrame - offset, length - done);
        std::memcpy(out + done, reinterpret_cast<const uint8_t*>(m_pcm) + offset, size_t(n));
        done += n;
    }
    return done;
}

// Reads at normal speed and moves position on by the bytes delivered. A result of 0 stands for the
// end as well as for a failed read.
int CDssFileWave::ReadRawSamples(int64_t& position, uint8_t* out, int length, bool gain)
{
    if (position < 0 || length <= 0 || !IsOpen()) return 0;
    int n = 0;
    if (IsWave()) {
        if (!m_wave || uint64_t(position) >= m_wave->dataSize) return 0;
        // The smaller value is found in 64 bits, so that a data size beyond the int range is not
        // cut off.
        const int want = int(std::min<uint64_t>(uint64_t(length), m_wave->dataSize - uint64_t(position)));
        if (m_acm) {
            // The decoder was opened with the data offset, so its positions include it, although
            // the rest counts decoded bytes.
            m_acm->SeekDecoded(int64_t(m_wave->dataOffset) + position);
            n = m_acm->ReadDecoded(m_file, out, want);
        } else {
            const int64_t got = m_file.ReadAt(int64_t(m_wave->dataOffset) + position, out, want);
            // A negative result becomes 0 and so cannot move the position backwards.
            n = got > 0 ? int(got) : 0;
        }
    } else {
        if (m_codec) m_codec->EnableGain(gain);
        n = ReadDictationPcm(position, out, length);
    }
    position += n;
    return n;
}

// Adds the bare samples to the end of the file, without a wave header and regardless of the speed
// set; content already there stays in front of them.
int CDssFileWave::WriteToFile(const QString& path, bool gain)
{
    if (!IsOpen()) return Dss::DSS_NOT_OPEN;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append)) return Dss::DSS_NOT_OPEN;
    uint8_t piece[PIECE];
    int64_t position = 0;
    for (;;) {
        const int n = ReadRawSamples(position, piece, PIECE, gain);
        if (n <= 0) break;
        if (out.write(reinterpret_cast<const char*>(piece), n) != n) return Dss::DSS_WRITE_FAILED;
    }
    // Writes are buffered, so a full disk may show only here or on closing; both are checked.
    if (!out.flush()) return Dss::DSS_WRITE_FAILED;
    out.close();
    return out.error() == QFileDevice::NoError ? Dss::DSS_OK : Dss::DSS_WRITE_FAILED;
}

// A frame here is one sample of every channel, not a coded dictation frame. Decoder output counts
// 2 bytes a sample, and dictation is mono with 16 bits. The lower limit of 1 protects the
// divisions by this value.
int CDssFileWave::BytesPerFrame() const
{
    if (IsWave() && m_wave)
        return m_acm ? 2 * std::max<int>(1, m_wave->Channels()) : std::max<int>(1, m_wave->BlockAlign());
    return 2;
}

// False means that nothing changed, either because the speed is already set or because its size
// lies outside 0.5 to 30. The sign is kept, as only the magnitude is checked.
bool CDssFileWave::SetSpeed(double speed)
{
    if (std::fabs(speed - m_speed) < 1e-14) return false;
    const double magnitude = std::fabs(speed);
    if (magnitude > 30.0 || magnitude < 0.5) return false;
    m_speed = speed;
    m_stretch.Setup(IsWave() ? DssAudio::WAVE_TYPE : GetAudioType(), GetSamplesPerSecond(), speed);
    return true;
}

// Turns a position at the changed speed into one in the source. Rounding goes to the nearest whole
// number with exact halves down: 101 at 1.5 is 151.5 and becomes 151. With header set, the data
// offset is left out of the scaling, and positions before it stay as they are.
int64_t CDssFileWave::ScaleBySpeed(int64_t position, double factor, bool header) const
{
    const int64_t offset = header ? GetDataOffset() : 0;
    if (header && position < offset) return position;
    return int64_t(std::floor(double(position - offset) * std::fabs(factor) + 0.499999999)) + offset;
}

// Goes the other way, so 1000 at speed 2 becomes 500. A factor of practically zero returns the
// position unchanged instead of dividing by it.
int64_t CDssFileWave::UnscaleBySpeed(int64_t position, double factor, bool header) const
{
    const int64_t offset = header ? GetDataOffset() : 0;
    if (header && position < offset) return position;
    if (std::fabs(factor) < 1e-300) return position;
    return int64_t(std::floor(double(position - offset) / std::fabs(factor) + 0.499999999)) + offset;
}

// 16000 bytes of 16-bit mono are 8000 frames raw, and 4000 at speed 2.
int64_t CDssFileWave::GetScaledLength(bool raw) const
{
    const int64_t frames = GetLengthInBytes() / BytesPerFrame();
    return raw ? frames : UnscaleBySpeed(frames, m_speed, false);
}

// At a changed speed, position and length refer to the stretched output, not to the source. Only
// 16-bit samples can be stretched; other sizes are passed through at normal speed.
int CDssFileWave::ReadSamples(int64_t& position, uint8_t* out, int length, bool gain)
{
    if (position < 0 || length <= 0 || !IsOpen()) return 0;
    const int channels = GetChannels();
    const bool pcm16 = BytesPerFrame() == 2 * channels;
    int n = 0;
    if (!pcm16 || std::fabs(std::fabs(m_speed) - 1.0) < 1e-14) {
        n = ReadRawSamples(position, out, length, gain);
    } else {
        const int frameBytes = 2 * channels;
        const int64_t at = position / frameBytes;
        const int64_t scaled = GetScaledLength(false);
        // Whole frames only, and no more than remain in the stretched audio; the inner maximum
        // turns a position past the end into 0.
        const int frames = int(std::min<int64_t>(length / frameBytes, std::max<int64_t>(0, scaled - at)));
        if (frames <= 0) return 0;
        m_stretch.SetChannels(channels);
        const CTimeStretch::Source source = [&](int64_t frame, int16_t* dst, int count) {
            // Works on its own position, so the caller's is not moved by how much source the
            // stretching consumes.
            int64_t p = frame * frameBytes;
            return ReadRawSamples(p, reinterpret_cast<uint8_t*>(dst), count * frameBytes, gain) / frameBytes;
        };
        // The source is read frame by frame in order; samples are native 16-bit, as the decoder gives them.
        std::vector<int16_t> tmp(size_t(frames * channels));
        n = m_stretch.Read(at, tmp.data(), frames, GetScaledLength(true), source) * frameBytes;
        std::memcpy(out, tmp.data(), size_t(n));
        // Set from the frame number, so an odd starting position is brought back to a frame
        // boundary.
        position = at * frameBytes + n;
    }
    if (pcm16 && channels == 2 && (m_channelOutput == 1 || m_channelOutput == 2)) {
        auto* s = reinterpret_cast<int16_t*>(out);
        // Choice 1 copies the second sample of each pair over the first, choice 2 the first over
        // the second, so both channels sound the same. Other values leave the stereo pair alone.
        const int from = m_channelOutput == 1 ? 1 : 0;
        for (int i = 0; i + 1 < n / 2; i += 2) s[i + (1 - from)] = s[i + from];
    }
    return n;
}
