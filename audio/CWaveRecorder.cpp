#include "audio/CWaveRecorder.h"
#include "audio/AlsaPcmStream.h"
#include "audio/AudioLevel.h"
#include "dictfile/DictationAudio.h"
#include "platform/WindowChannel.h"

#include <QPointer>

#include <cmath>
#include <vector>

CWaveRecorder::CWaveRecorder(QObject* parent)
    : QObject(parent)
{ }

CWaveRecorder::~CWaveRecorder()
{
    Stop();
}

int CWaveRecorder::Record(
    CDssFileWave* file, int audioType, bool voiceActivation, Callback callback, void* user, const QString& device)
{
    if (m_recording || (m_input && m_input->IsOpen())) return 8;
    const DssAudioTypeRow* row = DssAudio::Row(audioType);
    if (!file || !row || !DssAudio::IsValidType(audioType) || row->encoderInput <= 0) return 5;
    m_input = std::make_unique<AlsaPcmStream>(AlsaPcmStream::Direction::Capture);
    QPointer<CWaveRecorder> self(this);
    const int err = m_input->Open(device, unsigned(row->sampleRate), 1, [self] {
        if (self) QMetaObject::invokeMethod(self.data(), "OnEvents", Qt::QueuedConnection);
    });
    if (err < 0) {
        m_input.reset();
        return 19;
    }
    m_file = file;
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
    m_recording = true;
    for (int i = 0; i < kBufferCount; ++i) m_input->Submit(i, kBufferBytes);
    return 0;
}

void CWaveRecorder::OnEvents()
{
    // A buffer that comes while another is being handled (the callback may run an event loop) stays in
    // the inbox and is handled next by the outer call, in order.
    if (m_handling || !m_input) return;
    m_handling = true;
    for (;;) {
        auto events = m_input ? m_input->TakeEvents() : std::deque<AlsaPcmStream::Event> {};
        if (events.empty()) break;
        for (auto& e : events) {
            if (e.kind == AlsaPcmStream::Event::Data)
                HandleData(e.id, e.data);
            else if (e.kind == AlsaPcmStream::Event::Closed && e.error != 0 && m_recording) {
                // The device went away: the recording stops as if the user had stopped it.
                m_deviceError = e.error;
                m_recording = false;
            }
        }
    }
    m_handling = false;
    if (!m_recording && !m_finishing && m_input && (m_deviceError != 0 || m_fileError != 0)) Finish(true);
}

void CWaveRecorder::HandleData(int id, const QByteArray& data)
{
    if (!m_file || !m_input) return;
    const int count = int(data.size() / 2);
    if (count > 0 && m_fileError == 0) {
        const auto* samples = reinterpret_cast<const int16_t*>(data.constData());
        const int taken = m_file->WriteSamples(m_type, m_voiceActivation, samples, count, 0);
        m_recordedBytes += 2 * int64_t(taken);
        m_sinceSync += count;
        m_level = AudioLevel(samples, count);
        if (m_file->GetWriteError() != 0) {
            // The disk took nothing more: stop here and keep what is in the file.
            m_fileError = m_file->GetWriteError();
            m_recording = false;
        } else if (m_sinceSync >= int64_t(kSyncSeconds) * m_file->GetSamplesPerSecond()) {
            m_sinceSync = 0;
            if (m_file->Commit(false) != 0) m_fileError = m_file->GetWriteError();
        }
    }
    if (m_recording) m_input->Submit(id, kBufferBytes);
    Report(0);
}

void CWaveRecorder::Report(int flag)
{
    if (m_callback) m_callback(m_user, m_recording ? 1 : 0, flag);
    const qint64 level = qint64(m_level);
    platform::postWindowMessage(QString::fromLatin1(kLevelReceiver), kLevelMessage, quint64(level), level);
}

int CWaveRecorder::Stop()
{
    if (!m_input) return 0;
    m_recording = false;
    Finish(true);
    return 0;
}

void CWaveRecorder::Finish(bool notify)
{
    if (m_finishing || !m_input) return;
    m_finishing = true;
    m_recording = false;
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
    if (m_file) {
        m_recordedBytes += 2 * int64_t(m_file->WriteSamples(m_type, m_voiceActivation, nullptr, 0, 0));
        if (m_fileError == 0 && m_file->GetWriteError() != 0) m_fileError = m_file->GetWriteError();
        m_file->ResetInfos(true);
    }
    m_input.reset();
    m_finishing = false;
    if (notify) Report(1);
    m_file = nullptr;
}
