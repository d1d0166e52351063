// The PCM stream of a dictation as a player and a recorder see it: reading by byte position with the
// player's frame log, and recording with silence suppression.
#include "dictfile/frames/CDssFileWave.h"
#include "dictfile/codecs/CDssFrameCodec.h"
#include "dictfile/container/DssHeaderText.h"

#include <algorithm>
#include <cstring>

// Frame log of ReadPcm (little-endian, unaligned):
//   0  u8   source kind, 2 after a read from a WAV source
//   1  u32  number of entries
//   25 u16  codec reset flags reported by the last read (bit 0 gain, 1 encoder, 2 decoder)
//   27      entries: u16 length (itself included), u16 0, u16 0xFFFF when nothing was decoded yet,
//           u32 first frame, u32 byte offset in it, u32 last frame, u32 offset of the last byte in it,
//           then per frame read: u32 frame type and the frame's bytes.
namespace {
constexpr int LOG_KIND = 0;
constexpr int LOG_COUNT = 1;
constexpr int LOG_RESET = 25;
constexpr int LOG_ENTRIES = 27;
constexpr int ENTRY_HEAD = 22;

void put16(QByteArray& b, int at, uint16_t v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}
void put32(QByteArray& b, int at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
}
uint32_t get32(const QByteArray& b, int at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(b[at + i])) << (8 * i);
    return v;
}
void append32(QByteArray& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
}
// The end of the entries already in the log; a damaged log starts over.
int logEnd(QByteArray& log)
{
    if (log.size() < LOG_ENTRIES) log.append(QByteArray(LOG_ENTRIES - log.size(), '\0'));
    const uint32_t count = get32(log, LOG_COUNT);
    int at = LOG_ENTRIES;
    for (uint32_t i = 0; i < count; ++i) {
        if (at + 2 > log.size()) break;
        const int len = uint8_t(log[at]) | uint8_t(log[at + 1]) << 8;
        if (len < ENTRY_HEAD || at + len > log.size()) {
            log.truncate(LOG_ENTRIES);
            put32(log, LOG_COUNT, 0);
            return LOG_ENTRIES;
        }
        at += len;
    }
    log.truncate(at);
    return at;
}
} // namespace

CDssFrameCodec& CDssFileWave::Codec()
{
    if (!m_codec) m_codec = std::make_unique<CDssFrameCodec>();
    return *m_codec;
}

void CDssFileWave::StoreLengthText()
{
    const int seconds = int(double(GetLengthMs()) * 0.001 + 0.4999);
    const QString text = DssHeader::SecondsToText(seconds);
    if (text != m_header.GetLengthText()) m_header.SetLengthText(text);
}

int64_t CDssFileWave::SeekTo(int64_t position)
{
    ResetPlayback();
    return position;
}

void CDssFileWave::ResetPlayback()
{
    m_lastDecoded = -1;
    Codec().Reset(false, true, true);
    m_pending.clear();
    m_hangover = 0;
}

const uint8_t* CDssFileWave::GetHeaderBytes(int n) const
{
    if (!m_wave || n < 0 || n >= m_wave->format.size()) return nullptr;
    return reinterpret_cast<const uint8_t*>(m_wave->format.constData()) + n;
}

int CDssFileWave::ReadPcm(int64_t& position, uint8_t* out, int length, QByteArray* log)
{
    if (!IsOpen() || !out || length <= 0 || position < 0) return 0;
    if (IsWave()) {
        if (log) {
            logEnd(*log);
            (*log)[LOG_KIND] = char(2);
        }
        int64_t p = position - GetDataOffset();
        if (p < 0) return 0;
        const bool gain = Codec().IsGainEnabled();
        const int n = ReadRawSamples(p, out, length, gain);
        position += n;
        return n;
    }
    const int type = m_rawType;
    if (!DssAudio::IsValidType(type)) return 0;
    const int64_t bytesPerFrame = DssAudio::DssAudioTypeTable[type].pcmBytesPerFrame;
    const int64_t r = position - DATA_OFFSET;
    const int64_t total = int64_t(GetTotalFrames()) * bytesPerFrame;
    if (r < 0 || r >= total) return 0;
    const int64_t end = std::min<int64_t>(r + length - 1, total - 1);
    const int64_t firstFrame = r / bytesPerFrame;
    const int firstOffset = int(r % bytesPerFrame);
    const int64_t lastFrame = end / bytesPerFrame;
    const int lastOffset = int(end % bytesPerFrame);

    CDssFrameCodec& codec = Codec();
    int entryAt = -1;
    if (log) {
        const int at = logEnd(*log);
        if (codec.GetResetFlags() != 0) put16(*log, LOG_RESET, codec.GetResetFlags());
        entryAt = at;
        log->append(QByteArray(ENTRY_HEAD, '\0'));
        put16(*log, at + 4, m_lastDecoded < 0 ? 0xFFFF : 0);
        put32(*log, at + 6, uint32_t(firstFrame));
        put32(*log, at + 10, uint32_t(firstOffset));
        put32(*log, at + 14, uint32_t(lastFrame));
        put32(*log, at + 18, uint32_t(lastOffset));
    }
    codec.ClearResetFlags();

    int done = 0;
    for (int64_t n = firstFrame; n <= lastFrame; ++n) {
        if (n != m_lastDecoded) {
            const CDssFrame* frame = GetFrame(uint32_t(n));
            if (!frame) break;
            if (log) {
                append32(*log, uint32_t(frame->GetType()));
                log->append(reinterpret_cast<const char*>(frame->GetData()), frame->GetSize());
            }
            // The decoder carries state from frame to frame; a jump starts it afresh.
            if (n != m_lastDecoded + 1) codec.Reset(false, false, true);
            codec.ClearResetFlags();
            if (!codec.Decode(m_pcm, frame->GetType(), frame->GetData())) break;
            m_lastDecoded = n;
        } else if (log) {
            const CDssFrame* frame = GetFrame(uint32_t(n));
            if (frame) {
                append32(*log, uint32_t(frame->GetType()));
                log->append(reinterpret_cast<const char*>(frame->GetData()), frame->GetSize());
            }
        }
        const int from = n == firstFrame ? firstOffset : 0;
        const int to = n == lastFrame ? lastOffset : int(bytesPerFrame) - 1;
        std::memcpy(out + done, reinterpret_cast<const uint8_t*>(m_pcm) + from, size_t(to - from + 1));
        done += to - from + 1;
    }
    if (log) {
        const int entryLength = int(log->size()) - entryAt;
        if (entryLength <= 0xFFFF) {
            put16(*log, entryAt, uint16_t(entryLength));
            put32(*log, LOG_COUNT, get32(*log, LOG_COUNT) + 1);
        } else {
            log->truncate(entryAt); // an entry too long for its length field is left out
        }
    }
    position += done;
    return done;
}

int CDssFileWave::FramesToSeconds(int type, int64_t frames)
{
    const DssAudioTypeRow* row = DssAudio::Row(type);
    if (!row || frames <= 0) return 0;
    return int((frames * row->frameMs + 999) / 1000);
}

int CDssFileWave::EncodeFrame(int type, const int16_t* samples, int count, bool suppressSilence)
{
    // An append that fails is remembered: a recorder must not go on into a file that takes nothing.
    auto Appended = [this](int err) {
        if (err != 0 && m_writeError == 0) m_writeError = err;
        return err == 0 ? 1 : 0;
    };
    m_rawType = type;
    std::memset(m_frameBuffer, 0, sizeof m_frameBuffer);
    const bool speech = Codec().Encode(type, m_frameBuffer, samples, count, suppressSilence);
    const CDssFrame frame(type, m_frameBuffer);
    if (!suppressSilence) return Appended(AppendFrame(frame));
    if (!speech) {
        if (m_hangover > 0) {
            --m_hangover;
            return Appended(AppendFrame(frame));
        }
        m_pending.emplace_back(frame);
        if (m_pending.size() > 8) m_pending.pop_front();
        return 0;
    }
    m_hangover = 12;
    int appended = 0;
    while (!m_pending.empty()) {
        appended += Appended(AppendFrame(CDssFrame(m_pending.front())));
        m_pending.pop_front();
    }
    appended += Appended(AppendFrame(frame));
    return appended;
}

int CDssFileWave::AppendCodedFrame(int type, const uint8_t* data)
{
    return AppendFrame(CDssFrame(type, data));
}

int CDssFileWave::WriteSamples(int type, bool suppressSilence, const int16_t* samples, int count, int frameLimit)
{
    const DssAudioTypeRow* row = DssAudio::Row(type);
    if (!row || !DssAudio::IsValidType(type) || row->encoderInput <= 0) return 0;
    if (m_limitReached) {
        // The limit ended the recording; its end still closes the last block.
        if (!samples) {
            const int err = FinishAppend();
            if (err != 0 && m_writeError == 0) m_writeError = err;
        }
        return 0;
    }
    const int F = row->samplesPerFrame;
    const int E = row->encoderInput;
    const int H = F + (E - F) / 2;
    const bool queueWasEmpty = m_queue.empty();
    if (samples && count > 0) m_queue.insert(m_queue.end(), samples, samples + count);
    if (samples && int(m_queue.size()) < E) return 0;

    int written = 0;
    // Counts the frames of one encoder call against the limit; true when the recording has to end.
    auto account = [&](int frames, int samplesPerFrame) {
        if (frames < 0) return true;
        m_recordedFrames += frames;
        written += frames * samplesPerFrame;
        if (frameLimit > 0) {
            m_remainingSeconds = FramesToSeconds(type, std::max<int64_t>(0, frameLimit - m_recordedFrames));
            if (m_recordedFrames >= frameLimit) {
                m_limitReached = true;
                m_queue.clear();
                return true;
            }
        }
        return false;
    };

    while (int(m_queue.size()) >= E) {
        std::copy(m_queue.begin(), m_queue.begin() + E, m_pcm);
        m_queue.erase(m_queue.begin(), m_queue.begin() + F);
        if (account(EncodeFrame(type, m_pcm, E, suppressSilence), F)) return written;
    }
    if (samples) return written;

    // End of the recording: the rest of the queue, the last frame padded with silence.
    if (queueWasEmpty && m_block.GetFreeBytes() < 0) CheckTypeChange();
    while (!m_queue.empty()) {
        const int have = int(m_queue.size());
        std::fill(m_pcm, m_pcm + E, int16_t(0));
        std::copy(m_queue.begin(), m_queue.begin() + std::min(have, E), m_pcm);
        int frames;
        if (have >= H) {
            frames = EncodeFrame(type, m_pcm, E, suppressSilence);
            m_queue.erase(m_queue.begin(), m_queue.begin() + std::min(have, F));
        } else {
            frames = EncodeFrame(type, m_pcm, have, suppressSilence);
            m_queue.clear();
        }
        if (account(frames, F)) break;
    }
    const int err = FinishAppend();
    if (err != 0 && m_writeError == 0) m_writeError = err;
    return written;
}
