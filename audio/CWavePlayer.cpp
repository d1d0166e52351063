/*
 * Plays PCM from a file object through one of three outputs: the card-access module, the corded
 * microphone's service or a local ALSA stream. Open picks the output, Play sets target, direction
 * and speed and fills the first buffers, and from then on a finished buffer leads to OnWomDone,
 * which moves the position and calls FillBuffer for the next one. The two coded outputs report no
 * completions, so WriteCoded posts its own through the event loop. Positions are held in frames of
 * the stream at speed m_posSpeed and converted to raw frames at the public methods. m_readPos runs
 * ahead of m_playPos, and m_ring holds the positions in between.
 */
#include "audio/CWavePlayer.h"
#include "audio/AlsaPcmStream.h"
#include "audio/AudioDevices.h"
#include "audio/CHidAudio.h"
#include "base/MmcRedirect.h"
#include "cards/CMmcBinding.h"
#include "dictfile/DictationAudio.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

// The card-access module when it serves the session's audio.
CMmcBinding* moduleAudio()
{
    // Null also results when the redirect is active but its object is not a CMmcBinding, so
    // callers need just the one test.
    if (!MmcRedirect::IsActive(MmcRedirect::FEATURE_AUDIO)) return nullptr;
    return dynamic_cast<CMmcBinding*>(MmcRedirect::Get());
}

} // namespace

CWavePlayer::CWavePlayer(QObject* parent)
    : QObject(parent)
{ }

CWavePlayer::~CWavePlayer()
{
    // Close runs the callback if the player is still open, so the callback's user data must still
    // be valid here unless Close was called before.
    Close();
}

// The callback's second argument is 1 when the player opens, starts, pauses, stops or closes, and
// 0 when just the position or the target moved.
void CWavePlayer::SetCallback(Callback callback, void* user)
{
    m_callback = std::move(callback);
    m_user = user;
}

// The result is in raw frames, independent of the playing speed. It advances a whole buffer at a
// time, because m_playPos moves when a buffer is finished.
int64_t CWavePlayer::GetPosition() const
{
    if (!m_file) return 0;
    return m_file->ScaleBySpeed(m_playPos, m_posSpeed, false);
}

double CWavePlayer::FileSpeed() const
{
    // m_speed is in thousandths: 1500 gives 1.5, and 100 is raised to 500 and gives 0.5. The
    // result has no sign; Play adds the minus for backward playing.
    return std::clamp(m_speed, 500, 30000) * 0.001;
}

bool CWavePlayer::IsKorvoTetherDevice()
{
    return AudioDevices::GetWaveOutName(0).contains(QLatin1String("KorvoTether"));
}

bool CWavePlayer::HasOutput() const
{
    if (m_hidOutput) return bool(m_hid);
    return m_module ? true : bool(m_output);
}

// Returns 0 on success, 8 when already open, 5 for a missing or closed file or a type outside 0-7,
// 18 without a wave-out device and 19 when the output refuses. The file is not owned: Close just
// drops the pointer, so the file must live until then.
int CWavePlayer::Open(Dss::PcmStream* file, bool openOnly, Callback callback, void* user)
{
    if (m_open) return 8;
    if (!file || !file->IsOpen()) return 5;
    const int type = file->IsWave() ? 6 : file->GetRawAudioType();
    if (type < 0 || type > 7) {
        Close();
        return 5;
    }
    if (AudioDevices::GetWaveOutList().empty()) return 18;
    m_file = file;
    m_file->SetBlockFrames(-1);
    m_callback = std::move(callback);
    m_user = user;
    m_channels = std::max(1, file->GetChannels());
    m_rate = file->GetSamplesPerSecond();
    m_hidOutput = false;
    m_module = nullptr;
    m_codedPending = 0;
    if (CMmcBinding* module = moduleAudio()) {
        // The module serves the session's audio: the client plays the file's own frame type.
        auto open = module->Position<HlWaveOutOpenFn>(HL_WAVE_OUT_OPEN);
        // Rate and sizes describe 16-bit PCM although the type is the file's own: 16000 Hz with
        // one channel gives 32000 bytes per second and 2 bytes per frame.
        const HlWaveFormat format {uint16_t(type), uint16_t(m_channels), uint32_t(m_rate),
            uint32_t(m_rate * 2 * m_channels), uint16_t(2 * m_channels), 16, 0};
        void* handle = nullptr;
        // A refusal here ends Open with 19; there is no fall back to the local device, unlike the
        // corded microphone below.
        if (!Dss::FrameEncoder::CanEncode(type) || !open || open(uint32_t(type), &handle, &format, 0) != 0) {
            m_file = nullptr;
            return 19;
        }
        m_module = module;
        m_moduleHandle = handle;
        m_encoder = std::make_unique<Dss::FrameEncoder>(type);
    } else if (IsKorvoTetherDevice() && Dss::FrameEncoder::CanEncode(type)) {
        // The corded microphone's service plays the file's own frame type; when it refuses, the local device.
        auto hid = std::make_unique<CHidAudio>();
        if (hid->WaveOutOpen(uint8_t(type)) == 0) {
            m_hid = std::move(hid);
            m_hidOutput = true;
            m_encoder = std::make_unique<Dss::FrameEncoder>(type);
        }
    }
    if (!IsCoded()) {
        m_output = std::make_unique<AlsaPcmStream>(AlsaPcmStream::Direction::Playback);
        // The stream's notification is posted to the player's own thread, so OnEvents runs from
        // its event loop and not inside the stream's callback. The QPointer turns it into nothing
        // once the player is gone.
        QPointer<CWavePlayer> self(this);
        if (m_output->Open(m_device, unsigned(m_rate), unsigned(m_channels),
                [self] {
                    if (self) QMetaObject::invokeMethod(self.data(), "OnEvents", Qt::QueuedConnection);
                })
            < 0) {
            m_output.reset();
            m_file = nullptr;
            return 19;
        }
    }
    // Coded buffers have a fixed byte size: 5120 bytes are 2560 mono frames, 160 ms at 16000 Hz,
    // and 5760 bytes at 12000 Hz are 2880 frames, 240 ms. The local size comes to 1500 frames for
    // one channel (3000 / 2) and for two (3000 * 2 / 4).
    const int align = 2 * m_channels;
    if (IsCoded())
        m_bufferFrames = (m_rate == 12000 ? 5760 : 5120) / align;
    else
        m_bufferFrames = (3000 - 3000 % align) * m_channels / align;
    m_work.assign(size_t(m_bufferFrames * m_channels), 0);
    m_nextBuffer = 0;
    m_queued = 0;
    m_running = false;
    m_ring.clear();
    m_open = true;
    m_state = Stopped;
    m_playPos = m_readPos = 0;
    m_posSpeed = std::fabs(m_file->GetSpeed());
    m_end = 0;
    if (!openOnly) Play(-2);
    if (m_callback) m_callback(m_user, 1);
    return 0;
}

// The end is a raw frame number, or -2 for the file's end and -1 for its start. Direction is no
// argument: it follows from whether the target lies after the current position. Returns 1 when not
// open or when the file is empty.
int CWavePlayer::Play(int64_t end)
{
    if (!m_open || !HasOutput()) return 1;
    // The output is held while positions are worked out and the first buffers are queued, and is
    // released at the end of the method.
    if (m_output) m_output->SetPaused(true);
    PauseCoded();
    // Positions move to the new speed's stream.
    const double magnitude = FileSpeed();
    // This conversion needs the speed that m_playPos was counted in, so it must come before
    // m_posSpeed takes the new value.
    const int64_t rawPlay = m_file->ScaleBySpeed(m_playPos, m_posSpeed, false);
    const int64_t rawLength = m_file->GetScaledLength(true);
    if (rawLength <= 0) return 1;
    const int64_t length = m_file->UnscaleBySpeed(rawLength, magnitude, false);
    int64_t position = m_file->UnscaleBySpeed(rawPlay, magnitude, false);
    int64_t target;
    if (end == -2)
        target = length;
    else if (end == -1)
        target = 0;
    else
        target = m_file->UnscaleBySpeed(std::min(end, rawLength), magnitude, false);
    target = std::min(target, length);
    position = std::min(position, length);
    // A target equal to the position counts as backward with nothing to read; the first FillBuffer
    // then fails and the player ends up stopped.
    const bool backward = !(target > position);
    if (m_running && (backward != m_backward || std::fabs(magnitude - m_posSpeed) > 1e-12)) {
        // Buffers already queued belong to the old direction or speed.
        Stop(false);
        position = std::min(m_file->UnscaleBySpeed(rawPlay, magnitude, false), length);
    }
    m_file->SetSpeed(backward ? -magnitude : magnitude);
    // Mode 1 lets the file choose the channel. Mode 2 is done in FillBuffer by silencing one
    // channel, so the file goes back to 0 here and keeps no choice from an earlier Play.
    if (m_channelMode == 1)
        m_file->SetChannelOutput(m_channelSelection == 1 ? 2 : m_channelSelection == 2 ? 1 : 0);
    else
        m_file->SetChannelOutput(0);
    m_posSpeed = magnitude;
    m_backward = backward;
    m_end = target;
    m_playPos = position;
    const bool wasIdle = m_state != Playing;
    if (!m_running) {
        // Reading starts again at the played position, since nothing is queued. When m_running is
        // still set, as after a pause, the queued buffers are kept and just the target changes.
        m_readPos = m_playPos;
        m_ring.clear();
        m_toneStart = true;
        m_state = Playing;
        // The module's client gets all six at once: its network adds to the latency.
        const int first = m_module ? kBufferCount : kLocalQueue;
        int queued = 0;
        while (queued < first && FillBuffer()) ++queued;
        if (queued == 0) {
            m_state = Stopped;
            m_playPos = m_end;
            if (m_callback) m_callback(m_user, 1);
            return 0;
        }
        m_running = true;
    }
    m_state = Playing;
    if (m_output) m_output->SetPaused(false);
    RestartCoded();
    if (m_callback) m_callback(m_user, wasIdle ? 1 : 0);
    return 0;
}

void CWavePlayer::ApplyTone(int16_t* samples, int frames)
{
    const double b = 0.175 * m_tone + 0.675;
    const double c = b - 1.35;
    const double g = std::sqrt(((c + 1.9) * c + 1.0) / (1.0 - 1.9 * b + b * b));
    // The history starts from the first frame instead of zero, so the filter sees no jump from
    // silence. Afterwards it carries over from buffer to buffer, which keeps the seams smooth.
    if (m_toneStart || int(m_toneX.size()) != m_channels) {
        m_toneX.assign(size_t(m_channels), 0.0);
        m_toneY.assign(size_t(m_channels), 0.0);
        for (int ch = 0; ch < m_channels && frames > 0; ++ch) m_toneX[size_t(ch)] = m_toneY[size_t(ch)] = samples[ch];
        m_toneStart = false;
    }
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < m_channels; ++ch) {
            const double x = samples[i * m_channels + ch];
            const double y = g * x - b * g * m_toneX[size_t(ch)] - c * m_toneY[size_t(ch)];
            m_toneX[size_t(ch)] = x;
            m_toneY[size_t(ch)] = y;
            // The filter can raise a loud sample beyond 16 bits; without the limit the conversion
            // would turn it into a wrong value.
            samples[i * m_channels + ch] = int16_t(std::clamp(std::round(y), -32767.0, 32767.0));
        }
}

// Reads, shapes and hands over one buffer; false means that the target is reached or the read gave
// nothing. Backward example: with m_readPos 5000, target 0 and 1500 frames per buffer, frames 3500
// to 4999 are read and reversed, and m_readPos becomes 3500.
bool CWavePlayer::FillBuffer()
{
    if (!m_file || !HasOutput()) return false;
    const int frameBytes = 2 * m_channels;
    const int64_t avail = m_backward ? m_readPos - m_end : m_end - m_readPos;
    const int n = int(std::min<int64_t>(avail, m_bufferFrames));
    if (n <= 0) return false;
    m_nextBuffer = (m_nextBuffer + 1) % kBufferCount;
    int64_t from = m_backward ? m_readPos - n : m_readPos;
    int64_t bytePos = from * frameBytes;
    const int got
        = m_file->ReadSamples(bytePos, reinterpret_cast<uint8_t*>(m_work.data()), n * frameBytes, false) / frameBytes;
    if (got <= 0) return false;
    int16_t* s = m_work.data();
    if (m_backward) {
        // Backward: the frames before the position, latest first.
        for (int i = 0, j = got - 1; i < j; ++i, --j)
            for (int ch = 0; ch < m_channels; ++ch) std::swap(s[i * m_channels + ch], s[j * m_channels + ch]);
    }
    // The tone filter comes after the reversal because its history must follow the order in which
    // the samples are heard.
    if (m_tone != 0.0) ApplyTone(s, got);
    if (m_channels == 2 && m_channelMode == 2 && (m_channelSelection == 1 || m_channelSelection == 2)) {
        const int silent = m_channelSelection == 1 ? 1 : 0;
        for (int i = 0; i < got; ++i) s[i * 2 + silent] = 0;
    }
    m_readPos = m_backward ? m_readPos - got : m_readPos + got;
    // The entry is the position reached once this buffer has been played; OnWomDone takes it from
    // the front when the buffer completes.
    m_ring.push_back(m_readPos);
    if (m_ring.size() > 1024) m_ring.pop_front();
    ++m_queued;
    if (IsCoded()) {
        // The last buffer makes WriteCoded finish the encoder, so samples still held for an
        // incomplete frame are sent too.
        const bool last = m_backward ? m_readPos <= m_end : m_readPos >= m_end;
        WriteCoded(s, got, last);
    } else {
        // The QByteArray takes a copy, which is needed because the next call overwrites m_work
        // while this buffer may still be waiting.
        m_output->Submit(m_nextBuffer, QByteArray(reinterpret_cast<const char*>(s), got * frameBytes));
    }
    return true;
}

void CWavePlayer::WriteCoded(const int16_t* samples, int frames, bool last)
{
    // The service takes coded frames of the file's type, mono: two channels are mixed.
    std::vector<int16_t> mono(static_cast<size_t>(frames));
    // The sum is formed as int: 30000 and 20000 give 50000, too large for 16 bits, and then 25000.
    for (int i = 0; i < frames; ++i)
        mono[size_t(i)] = m_channels == 2 ? int16_t((int(samples[2 * i]) + int(samples[2 * i + 1])) / 2) : samples[i];
    std::vector<std::vector<uint8_t>> coded = m_encoder->Push(mono.data(), frames);
    if (last) {
        auto rest = m_encoder->Finish();
        coded.insert(coded.end(), rest.begin(), rest.end());
    }
    // The packet: kind 1, the number of blocks at byte 1, blocks from byte 27, each one frame after its
    // 16-bit length (the length field included).
    std::vector<uint8_t> packet(size_t(CHidAudio::kPacketHeaderBytes), 0);
    packet[0] = 1;
    const uint32_t count = uint32_t(coded.size());
    for (int i = 0; i < 4; ++i) packet[size_t(1 + i)] = uint8_t(count >> (8 * i));
    for (const auto& frame : coded) {
        // A frame of 40 bytes is stored with length 42, low byte first.
        const uint16_t length = uint16_t(frame.size() + 2);
        packet.push_back(uint8_t(length & 0xFF));
        packet.push_back(uint8_t(length >> 8));
        packet.insert(packet.end(), frame.begin(), frame.end());
    }
    // A buffer that yields no complete frame sends nothing, but is still counted as done below;
    // otherwise no completion would come to ask for the next buffer.
    if (count > 0) {
        if (m_hid)
            m_hid->WaveOutWrite(packet.data(), packet.size());
        else
            WriteToModule(packet);
    }
    // Neither reports completions: a packet handed over counts as played.
    ++m_codedPending;
    queueCodedDone();
}

void CWavePlayer::WriteToModule(const std::vector<uint8_t>& packet)
{
    auto write = m_module->Position<HlWaveOutWriteFn>(HL_WAVE_OUT_WRITE);
    if (!write) return;
    // The packet goes out in pieces of at most HL_READ_BLOCK bytes, each with its offset. The
    // final argument is 1 for the closing piece, so two and a half blocks make three calls flagged
    // 0, 0, 1.
    for (size_t offset = 0; offset < packet.size(); offset += HL_READ_BLOCK) {
        const size_t n = std::min<size_t>(HL_READ_BLOCK, packet.size() - offset);
        write(m_moduleHandle, packet.data() + offset, uint32_t(n), uint32_t(offset),
            offset + n == packet.size() ? 1u : 0u);
    }
}

void CWavePlayer::PauseCoded()
{
    if (m_hid) m_hid->WaveOutPause();
    if (auto pause = m_module ? m_module->Position<HlWaveHandleFn>(HL_WAVE_OUT_PAUSE) : nullptr) pause(m_moduleHandle);
}

void CWavePlayer::RestartCoded()
{
    if (m_hid) m_hid->WaveOutRestart();
    if (auto restart = m_module ? m_module->Position<HlWaveHandleFn>(HL_WAVE_OUT_RESTART) : nullptr)
        restart(m_moduleHandle);
}

void CWavePlayer::ResetCoded()
{
    if (m_hid) m_hid->WaveOutReset();
    if (auto reset = m_module ? m_module->Position<HlWaveHandleFn>(HL_WAVE_OUT_RESET) : nullptr) reset(m_moduleHandle);
    // Completions of packets sent before the reset are dropped, not refilled.
    m_codedPending = 0;
    if (m_encoder) m_encoder->Reset();
}

// The completion is posted and not called directly: OnWomDone calls FillBuffer, which comes back
// here through WriteCoded, so a direct call would nest deeper with each buffer up to the end of
// the file.
void CWavePlayer::queueCodedDone()
{
    QPointer<CWavePlayer> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) self->OnCodedDone();
        },
        Qt::QueuedConnection);
}

void CWavePlayer::OnCodedDone()
{
    if (m_codedPending <= 0 || !IsCoded()) return;
    --m_codedPending;
    if (m_handling) {
        // Handled after the one in hand, in turn.
        ++m_codedPending;
        queueCodedDone();
        return;
    }
    m_handling = true;
    OnWomDone();
    m_handling = false;
}

void CWavePlayer::OnEvents()
{
    // A nested call, for instance from an event loop run by the callback, can return at once
    // because the outer loop keeps taking events until none are left.
    if (m_handling || !m_output) return;
    m_handling = true;
    bool lost = false;
    for (;;) {
        // The stream is tested again on each round, since the callback run by OnWomDone may have
        // closed the player and destroyed it.
        auto events = m_output ? m_output->TakeEvents() : std::deque<AlsaPcmStream::Event> {};
        if (events.empty()) break;
        for (auto& e : events) {
            if (e.kind == AlsaPcmStream::Event::Done)
                OnWomDone();
            else if (e.kind == AlsaPcmStream::Event::Closed && e.error != 0)
                lost = true;
        }
    }
    m_handling = false;
    // The loss is acted on after the loop, because Close destroys the stream whose events are
    // being handled.
    if (lost && m_open) OnDeviceLost();
}

// Example: with 1500-frame buffers queued from 0, m_ring holds 1500, 3000 and so on, and the first
// completion sets m_playPos to 1500. While paused or draining the completion is counted but no new
// buffer is read.
void CWavePlayer::OnWomDone()
{
    if (m_closing) return;
    if (!m_ring.empty()) {
        m_playPos = m_ring.front();
        m_ring.pop_front();
    }
    m_queued = std::max(0, m_queued - 1);
    if (!m_open || !HasOutput() || m_state != Playing || m_draining) return;
    // A failed refill alone does not end playing: buffers still queued are played out first. The
    // position is then set to the target, which a read that ended early would not have reached.
    if (!FillBuffer() && m_queued == 0) {
        m_playPos = m_end;
        Stop(true);
        return;
    }
    if (m_callback) m_callback(m_user, 0);
}

// Entries are removed without touching m_playPos, so after a stop the position is that of the last
// completion OnWomDone handled, not of buffers that were thrown away.
void CWavePlayer::DropOutput()
{
    // Buffers given back by a reset or close are counted, not refilled.
    for (auto& e : m_output->TakeEvents())
        if (e.kind == AlsaPcmStream::Event::Done) {
            m_queued = std::max(0, m_queued - 1);
            if (!m_ring.empty()) m_ring.pop_front();
        }
}

// m_running, m_ring and the queue are left alone, so a later Play with the same direction and
// speed goes on without reading again from m_playPos.
int CWavePlayer::Pause(bool notify)
{
    if (!m_open) return 1;
    if (m_state == Paused) return 0;
    if (m_output) m_output->SetPaused(true);
    PauseCoded();
    m_state = Paused;
    if (notify && m_callback) m_callback(m_user, 1);
    return 0;
}

int CWavePlayer::Stop(bool notify)
{
    if (!m_open) return 1;
    if (m_state == Stopped) return 0;
    // Reset makes the stream give its buffers back, the wait gives it up to kWaitMs to do so, and
    // DropOutput then removes their events before they can reach OnWomDone. m_draining bars
    // refills meanwhile.
    if (m_output) {
        m_draining = true;
        m_output->SetPaused(true);
        m_output->Reset();
        m_output->WaitIdle(kWaitMs);
        DropOutput();
        m_output->SetPaused(false);
        m_draining = false;
    }
    if (IsCoded()) {
        PauseCoded();
        ResetCoded();
    }
    m_queued = 0;
    m_ring.clear();
    m_running = false;
    m_state = Stopped;
    if (notify && m_callback) m_callback(m_user, 1);
    return 0;
}

// Takes raw frames, with -1 for the start and -2 for the end; other values are limited to the
// file. A playing player is stopped silently and started again towards its former target, while a
// paused one ends up stopped at the new position.
void CWavePlayer::SetPosition(int64_t position, bool notify)
{
    if (!m_open || !m_file) return;
    const bool wasPlaying = m_state == Playing;
    const int64_t rawEnd = m_file->ScaleBySpeed(m_end, m_posSpeed, false);
    const bool toStart = m_backward && m_end == 0;
    Stop(false);
    const int64_t rawLength = m_file->GetScaledLength(true);
    if (position == -1) position = 0;
    if (position == -2) position = rawLength;
    position = std::clamp<int64_t>(position, 0, rawLength);
    m_playPos = m_readPos = m_file->UnscaleBySpeed(position, m_posSpeed, false);
    // SeekTo takes bytes: 2 per sample and channel, so frame 1000 of a two-channel file is byte
    // 4000.
    m_file->SeekTo(m_playPos * 2 * m_channels);
    if (wasPlaying) Play(toStart ? -1 : rawEnd);
    if (notify && m_callback) m_callback(m_user, 0);
}

void CWavePlayer::OnDeviceLost()
{
    // A device that went away closes the player; it does not wait for buffers that will not come.
    Close();
}

// A second call returns 0 without a callback. m_open is cleared first so that completions arriving
// during the teardown refill nothing, and the callback comes last, when the position is already 0
// and the file is let go.
int CWavePlayer::Close()
{
    if (!m_open) return 0;
    m_open = false;
    m_closing = true;
    if (m_output) {
        m_output->Close();
        // The events are taken and thrown away, as the buffers they report need neither counting
        // nor refilling.
        m_output->TakeEvents();
    }
    m_output.reset();
    if (m_hid) m_hid->WaveOutClose();
    m_hid.reset();
    if (auto close = m_module ? m_module->Position<HlWaveHandleFn>(HL_WAVE_OUT_CLOSE) : nullptr) close(m_moduleHandle);
    m_module = nullptr;
    m_moduleHandle = nullptr;
    m_encoder.reset();
    m_hidOutput = false;
    m_codedPending = 0;
    m_closing = false;
    m_state = Stopped;
    m_running = false;
    m_queued = 0;
    m_ring.clear();
    m_playPos = m_readPos = m_end = 0;
    m_file = nullptr;
    if (m_callback) m_callback(m_user, 1);
    return 0;
}
