/*
 * Takes audio from one of three inputs, an ALSA capture stream, the HID microphone's coded frames
 * or the card-access module, and writes it into an open dictation. A Record call opens the input,
 * and Begin resets the state they share. Buffers are then handled one at a time under m_handling:
 * written, counted, measured for the level and reported. A failed write or a lost device met
 * during handling clears m_recording, and Finish runs once the loop is through. Finish closes the
 * input, completes the file and clears m_active; until then another Record call returns 8.
 */
#include "audio/CWaveRecorder.h"
#include "audio/AlsaPcmStream.h"
#include "audio/AudioLevel.h"
#include "audio/CHidAudio.h"
#include "audio/HidFramePacket.h"
#include "base/MmcRedirect.h"
#include "cards/CMmcBinding.h"
#include "dictfile/DictationAudio.h"
#include "platform/WindowChannel.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>

CWaveRecorder::CWaveRecorder(QObject* parent)
    : QObject(parent)
{ }

CWaveRecorder::~CWaveRecorder()
{
    // If a recording is running, this finishes the file and calls the callback, so both must still
    // be usable.
    Stop();
}

bool CWaveRecorder::Begin(Dss::PcmStream* file, int audioType, bool voiceActivation, Callback callback, void* user)
{
    m_file = file;
    // A write error kept from earlier would end this recording at its first buffer.
    m_file->ClearWriteError();
    m_type = audioType;
    m_voiceActivation = voiceActivation;
    m_callback = std::move(callback);
    m_user = user;
    m_recordedBytes = 0;
    m_sinceSync = 0;
    m_level = 0.0;
    m_deviceError = 0;
    m_fileError = 0;
    m_silentFrames = 0;
    m_moduleQueue.clear();
    m_moduleClosed = false;
    m_recording = true;
    m_active = true;
    return true;
}

int CWaveRecorder::Record(
    Dss::PcmStream* file, int audioType, bool voiceActivation, Callback callback, void* user, const QString& device)
{
    if (m_active) return 8;
    Dss::FrameType row;
    if (!file || !Dss::FrameTypeOf(audioType, row) || row.encoderInput <= 0) return 5;
    m_input = std::make_unique<AlsaPcmStream>(AlsaPcmStream::Direction::Capture);
    QPointer<CWaveRecorder> self(this);
    const int err = m_input->Open(device, unsigned(row.sampleRate), 1, [self] {
        if (self) QMetaObject::invokeMethod(self.data(), "OnEvents", Qt::QueuedConnection);
    });
    if (err < 0) {
        m_input.reset();
        return 19;
    }
    m_hidInput = false;
    Begin(file, audioType, voiceActivation, std::move(callback), user);
    // Begin comes first so that m_file is set before a buffer is handled. Each buffer holds 6000
    // bytes, 3000 mono samples, and HandleData submits it again while the recording runs.
    for (int i = 0; i < kBufferCount; ++i) m_input->Submit(i, kBufferBytes);
    return 0;
}

int CWaveRecorder::RecordHid(Dss::PcmStream* file, int audioType, bool voiceActivation, Callback callback, void* user)
{
    if (m_active) return 8;
    Dss::FrameType row;
    if (!file || !Dss::FrameTypeOf(audioType, row)) return 5;
    m_hid = std::make_unique<CHidAudio>();
    if (!m_hid->Port() || !m_hid->Port()->IsListening()) {
        m_hid.reset();
        return 19;
    }
    m_peaks = std::make_unique<Dss::FramePeakDecoder>();
    m_hidQueue.clear();
    m_hidInput = true;
    connect(m_hid->Port(), &HidClientPort::waveInData, this, &CWaveRecorder::OnHidData);
    Begin(file, audioType, voiceActivation, std::move(callback), user);
    return 0;
}

int CWaveRecorder::RecordModule(
    Dss::PcmStream* file, int audioType, bool voiceActivation, Callback callback, void* user, void* waveIn)
{
    if (m_active) return 8;
    Dss::FrameType row;
    if (!file || !Dss::FrameTypeOf(audioType, row) || row.encoderInput <= 0) return 5;
    CMmcBinding* module
        = MmcRedirect::IsActive(MmcRedirect::FEATURE_AUDIO) ? dynamic_cast<CMmcBinding*>(MmcRedirect::Get()) : nullptr;
    if (!module || !waveIn) return 19;
    m_module = module;
    m_moduleWaveIn = waveIn;
    m_hidInput = false;
    Begin(file, audioType, voiceActivation, std::move(callback), user);
    return 0;
}

void CWaveRecorder::ModuleData(const QByteArray& samples)
{
    QPointer<CWaveRecorder> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, samples] {
            if (self) self->OnModuleData(samples);
        },
        Qt::QueuedConnection);
}

void CWaveRecorder::ModuleClosed()
{
    QPointer<CWaveRecorder> self(this);
    // Posted to the same object as the buffers, so a close called after the last buffer is also
    // handled after it.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) self->OnModuleClosed();
        },
        Qt::QueuedConnection);
}

void CWaveRecorder::OnModuleData(const QByteArray& samples)
{
    if (!m_active || !m_module || !m_file) return;
    m_moduleQueue.push_back(samples);
    if (m_handling) return; // the outer call handles it next
    // Report's callback may run an event loop that delivers the next buffer; that call then only
    // queues it, and this loop writes it in order.
    m_handling = true;
    while (!m_moduleQueue.empty()) {
        const QByteArray next = std::move(m_moduleQueue.front());
        m_moduleQueue.pop_front();
        WriteBuffer(next);
        Report(0);
    }
    m_handling = false;
    // Finishes after a failed write, or after a close that came in while the loop ran.
    if (!m_recording && (m_fileError != 0 || m_deviceError != 0) && !m_finishing) Finish(true);
}

void CWaveRecorder::OnModuleClosed()
{
    if (!m_active || !m_module) return;
    // Set before the tests below, so CloseModuleInput makes no more calls on the handle.
    m_moduleClosed = true;
    if (m_finishing || !m_recording) return;
    // The client's input went away: stop and keep what was recorded.
    m_deviceError = -ENODEV;
    m_recording = false;
    if (!m_handling) Finish(true);
}

void CWaveRecorder::CloseModuleInput()
{
    if (!m_moduleClosed) {
        const auto stop = m_module->Position<HlWaveHandleFn>(HL_WAVE_IN_STOP);
        const auto reset = m_module->Position<HlWaveHandleFn>(HL_WAVE_IN_RESET);
        const auto close = m_module->Position<HlWaveHandleFn>(HL_WAVE_IN_CLOSE);
        // In the Windows wave-in calls a reset hands back queued buffers and a close fails while
        // some are queued, hence stop, reset, close.
        if (stop) stop(m_moduleWaveIn);
        QThread::msleep(10);
        if (reset) reset(m_moduleWaveIn);
        if (close) close(m_moduleWaveIn);
        m_moduleClosed = true;
    }
    // Buffers the module handed over before its close are written before the file is finished.
    const bool outer = !m_handling;
    m_handling = true;
    // Delivers the buffers already posted; with m_handling set they only join the queue, which the
    // loop below writes. Left to the event loop, they would arrive when m_active is false and be
    // dropped.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    while (!m_moduleQueue.empty()) {
        WriteBuffer(m_moduleQueue.front());
        m_moduleQueue.pop_front();
    }
    // If Finish was called from inside OnModuleData's loop, that loop clears the flag itself.
    if (outer) m_handling = false;
}

void CWaveRecorder::OnHidData(int buffer)
{
    if (!m_recording || !m_hidInput || !m_hid) return;
    // The service reuses its buffers: take the packet at once, handle it in turn.
    std::vector<uint8_t> packet(CHidAudioMem::kBufferBytes, 0);
    if (!m_hid->ReadWaveInBuffer(packet.data(), buffer)) return;
    m_hidQueue.push_back(std::move(packet));
    if (m_handling) return;
    m_handling = true;
    while (!m_hidQueue.empty() && m_recording) {
        const std::vector<uint8_t> next = std::move(m_hidQueue.front());
        m_hidQueue.pop_front();
        HandleHidPacket(next.data());
    }
    m_handling = false;
    if (!m_recording && m_fileError != 0) Finish(true);
}

void CWaveRecorder::HandleHidPacket(const uint8_t* data)
{
    std::vector<uint8_t> packet(data, data + CHidAudioMem::kBufferBytes);
    const HidPacket::Packet p = HidPacket::Read(packet.data(), packet.size());
    Dss::FrameType row;
    // The length is counted in bytes of 16-bit samples although the file gets coded frames: four
    // frames of 160 samples add 4 * 320 = 1280.
    const int64_t frameBytes = Dss::FrameTypeOf(m_type, row) ? 2 * int64_t(row.samplesPerFrame) : 0;
    m_recordedBytes += int64_t(p.frames.size()) * frameBytes;
    int peak = 0;
    for (const HidPacket::Frame& f : p.frames) {
        const bool silent = Dss::IsSilentFrame(f.type, f.data[0]);
        // The first six silent frames in a row are kept and raise the count from 0 to 6. The
        // seventh is dropped, and the count stays at 6, across packets too, until a frame with
        // sound sets it back to 0.
        if (silent && m_voiceActivation && m_silentFrames >= 6) {
            // Long silence is left out of the file and its length.
            m_recordedBytes = std::max<int64_t>(0, m_recordedBytes - frameBytes);
            continue;
        }
        m_silentFrames = silent ? m_silentFrames + 1 : 0;
        const int err = m_file->AppendCodedFrame(f.type, f.data);
        if (err != 0) {
            m_fileError = err;
            m_recording = false;
            break;
        }
        peak = std::max(peak, m_peaks->Peak(f.type, f.data, f.size));
    }
    HidPacket::SetPeak(packet.data(), packet.size(), uint16_t(std::min(peak, 32767)));
    // Percent of full scale: a peak of 16384 gives about 50, and a packet whose frames were all
    // dropped gives 0.
    m_level = peak * 100.0 / 32767.0;
    Report(0);
}

void CWaveRecorder::OnEvents()
{
    // A buffer that comes while another is being handled (the callback may run an event loop) stays in
    // the inbox and is handled next by the outer call, in order.
    if (m_handling || !m_input) return;
    m_handling = true;
    // Repeated until the inbox is empty, because the OnEvents call for a buffer that came in
    // meanwhile has returned at once.
    for (;;) {
        auto events = m_input ? m_input->TakeEvents() : std::deque<AlsaPcmStream::Event> {};
        if (events.empty()) break;
        for (auto& e : events) {
            if (e.kind == AlsaPcmStream::Event::Data)
                HandleData(e.id, e.data);
            else if (e.kind == AlsaPcmStream::Event::Closed && e.error != 0 && m_recording) {
                // The device went away: the recording stops as if the user had stopped it.
                m_deviceError = e.error;
                // Only the flag falls here: buffers behind this event in the batch are still
                // written, but not submitted again.
                m_recording = false;
            }
        }
    }
    m_handling = false;
    if (!m_recording && !m_finishing && m_active && (m_deviceError != 0 || m_fileError != 0)) Finish(true);
}

void CWaveRecorder::HandleData(int id, const QByteArray& data)
{
    if (!m_file || !m_input) return;
    WriteBuffer(data);
    // Submitted before Report, so the device has the buffer back even if the callback runs long.
    // After a failed write m_recording is false and the buffer stays out.
    if (m_recording) m_input->Submit(id, kBufferBytes);
    Report(0);
}

void CWaveRecorder::WriteBuffer(const QByteArray& data)
{
    const int count = int(data.size() / 2);
    if (count > 0 && m_fileError == 0 && m_file) {
        const auto* samples = reinterpret_cast<const int16_t*>(data.constData());
        const int taken = m_file->WriteSamples(m_type, m_voiceActivation, samples, count, 0);
        // The length grows by what the file took, the sync counter by what came in, so a commit
        // also comes due when the file takes fewer samples.
        m_recordedBytes += 2 * int64_t(taken);
        m_sinceSync += count;
        m_level = AudioLevel(samples, count);
        if (m_file->GetWriteError() != 0) {
            // The disk took nothing more: stop here and keep what is in the file.
            m_fileError = m_file->GetWriteError();
            m_recording = false;
        } else if (m_sinceSync >= int64_t(kSyncSeconds) * m_file->GetSamplesPerSecond()) {
            // Reached after five seconds of input: at 16000 samples per second that is 80000
            // samples, passed with the 27th buffer of 3000.
            m_sinceSync = 0;
            if (m_file->Commit(false) != 0) m_fileError = m_file->GetWriteError();
        }
    }
}

void CWaveRecorder::Report(int flag)
{
    if (m_callback) m_callback(m_user, m_recording ? 1 : 0, flag);
    const qint64 level = qint64(m_level);
    platform::postWindowMessage(QString::fromLatin1(kLevelReceiver), kLevelMessage, quint64(level), level);
}

int CWaveRecorder::Stop()
{
    if (!m_active) return 0;
    m_recording = false;
    // Stop returns with the file finished, unless Finish is already running further up the stack;
    // then this call does nothing.
    Finish(true);
    return 0;
}

void CWaveRecorder::Finish(bool notify)
{
    if (m_finishing || !m_active) return;
    m_finishing = true;
    m_recording = false;
    if (m_hidInput && m_hid) {
        m_hid->WaveInStop();
        m_hid->WaveInClose();
        // Without this, a port that outlives m_hid would call OnHidData twice for each buffer in
        // the next recording.
        disconnect(m_hid->Port(), nullptr, this, nullptr);
        m_hidQueue.clear();
    } else if (m_input) {
        // Closing gives back the buffer being filled with what it holds; everything that came back is
        // written before the file is finished.
        m_input->Close();
        const bool outer = !m_handling;
        m_handling = true;
        for (auto& e : m_input->TakeEvents())
            if (e.kind == AlsaPcmStream::Event::Data && m_fileError == 0) {
                const int count = int(e.data.size() / 2);
                if (count <= 0) continue;
                const auto* samples = reinterpret_cast<const int16_t*>(e.data.constData());
                m_recordedBytes += 2 * int64_t(m_file->WriteSamples(m_type, m_voiceActivation, samples, count, 0));
                m_level = AudioLevel(samples, count);
                if (m_file->GetWriteError() != 0) m_fileError = m_file->GetWriteError();
            }
        if (outer) m_handling = false;
    } else if (m_module) {
        CloseModuleInput();
    }
    if (m_file) {
        // This call passes no samples, but what it reports as written still counts towards the
        // length.
        m_recordedBytes += 2 * int64_t(m_file->WriteSamples(m_type, m_voiceActivation, nullptr, 0, 0));
        if (m_fileError == 0 && m_file->GetWriteError() != 0) m_fileError = m_file->GetWriteError();
        m_file->ResetInfos(true);
    }
    m_input.reset();
    m_hid.reset();
    m_module = nullptr;
    m_moduleWaveIn = nullptr;
    m_moduleQueue.clear();
    m_active = false;
    m_finishing = false;
    // m_recording is already false, so the callback gets state 0 with flag 1.
    if (notify) Report(1);
    m_file = nullptr;
}
