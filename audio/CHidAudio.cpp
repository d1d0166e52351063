/*
 * Plays through a microphone that another process owns, by writing a command block to shared
 * memory and then sending that process a message. Commands that need a reply run an event loop
 * until the process-wide port has queued an answer or the time is up; the others return without
 * one. The port also turns data messages into buffer numbers. The open flags decide whether the
 * service is looked up again before a command.
 */
#include "audio/CHidAudio.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstring>
#include <mutex>

#include <unistd.h>

namespace {

uint32_t readLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

CHidAudioMem::CHidAudioMem()
{
    // A block that cannot be made stays closed; its reads and writes then do nothing.
    m_sendMem.Create(kSendBytes, QString::fromLatin1(kSendName));
    m_receiveMem.Create(kReceiveBytes, QString::fromLatin1(kReceiveName));
}

CHidAudioMem::~CHidAudioMem() = default;

bool CHidAudioMem::ReadWaveInBuffer(void* dst, int n)
{
    if (!dst || n < 0 || n >= kBufferCount || !m_receiveMem.Created()) return false;
    unsigned long done = 0;
    m_receiveMem.Lock();
    // The last buffer, n = 7, starts at 1012 + 7 * 2000 = 15012 and ends at 17012, exactly the
    // size of the receive block.
    const int ok = m_receiveMem.Read(dst, kBufferBytes, &done, kBufferOffset + unsigned(n) * kBufferBytes);
    m_receiveMem.Unlock();
    return ok && done == kBufferBytes;
}

int CHidAudioMem::IsHidActive()
{
    if (!m_receiveMem.Created()) return 0;
    int32_t active = 0;
    unsigned long done = 0;
    m_receiveMem.Lock();
    m_receiveMem.Read(&active, sizeof(active), &done, 0);
    m_receiveMem.Unlock();
    if (done != sizeof(active) || active == 0) return 0;
    return platform::findWindowClass(QString::fromLatin1(kServiceClass)) ? active : 0;
}

HidClientPort::HidClientPort()
    : m_audioMessage(platform::registerWindowMessage(QStringLiteral("WM_HIDAUDIO")))
    , m_dataMessage(platform::registerWindowMessage(QStringLiteral("WM_HIDAUDIODATA")))
{
    connect(&m_listener, &platform::WindowClassListener::messageReceived, this, &HidClientPort::onMessage);
    // SendCommand passes the same process id in wParam, which ties a command to this listener's
    // class name.
    m_listener.registerClass(ClassName(::getpid()));
}

HidClientPort::~HidClientPort() = default;

std::shared_ptr<HidClientPort> HidClientPort::Acquire()
{
    static std::mutex mutex;
    // The weak pointer lets the listener go with its last holder; the next call then makes a new
    // one. The mutex keeps two callers from making one each.
    static std::weak_ptr<HidClientPort> shared;
    std::lock_guard lock(mutex);
    auto port = shared.lock();
    if (!port) {
        port = std::make_shared<HidClientPort>();
        shared = port;
    }
    return port;
}

QString HidClientPort::ClassName(qint64 pid)
{
    return QStringLiteral("HIDAudioClient-%1").arg(pid);
}

bool HidClientPort::IsListening() const
{
    return m_listener.isRegistered();
}

void HidClientPort::onMessage(quint32 message, quint64 wParam, qint64 lParam)
{
    if (message == 0) return;
    if (message == m_audioMessage) {
        // Queued before the signal, so that WaitAnswer finds the answer when the signal ends its
        // loop.
        m_answers.push_back(lParam);
        emit answered(lParam);
    } else if (message == m_dataMessage) {
        emit dataReady();
        emit waveInData(0);
    } else if (message == CHidAudio::kWaveInData && wParam < quint64(CHidAudioMem::kBufferCount)) {
        emit waveInData(int(wParam));
    }
}

void HidClientPort::DiscardAnswers()
{
    // A late answer to an earlier command may still wait in the socket: connection and data take a round of
    // the event loop each.
    for (int round = 0; round < 3; ++round) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    m_answers.clear();
}

bool HidClientPort::WaitAnswer(int timeoutMs, qint64* answer)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_answers.empty()) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                  .count();
        if (left <= 0) break;
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &HidClientPort::answered, &loop, &QEventLoop::quit);
        timer.start(int(left));
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (m_answers.empty()) return false;
    if (answer) *answer = m_answers.front();
    m_answers.pop_front();
    return true;
}

CHidAudio::CHidAudio()
    : m_port(HidClientPort::Acquire())
{ }

CHidAudio::~CHidAudio() = default;

QString CHidAudio::FindHelperWindow()
{
    if (m_waveOutOpen || m_waveInOpen) return m_window;
    const QString service = QString::fromLatin1(kServiceClass);
    m_window = platform::findWindowClass(service) ? service : QString();
    return m_window;
}

// The block must hold kCommandBytes readable bytes, since that many are copied whatever the
// command. A result of 0 can mean no service, a failed send, no wait, no answer in time, or an
// answer of 0.
int CHidAudio::SendCommand(const uint8_t* block, bool wait)
{
    const QString window = FindHelperWindow();
    if (window.isEmpty() || !block) return 0;
    if (m_sendMem.Created()) {
        unsigned long done = 0;
        m_sendMem.Lock();
        m_sendMem.Write(block, kCommandBytes, &done, 0);
        m_sendMem.Unlock();
    }
    // Emptied before the send, so that an answer to an earlier command is not taken for this
    // one's.
    if (wait) m_port->DiscardAnswers();
    const int32_t code = int32_t(readLe32(block));
    // A hung service must not hang the player: past the limit the command counts as not answered.
    if (!platform::sendWindowMessage(window, m_port->AudioMessage(), quint64(::getpid()), code, kSendWaitMs)) return 0;
    if (!wait) return 0;
    qint64 answer = 0;
    return m_port->WaitAnswer(kAnswerWaitMs, &answer) ? int(answer) : 0;
}

// Writes the code low byte first, as readLe32 reads it back; the rest of the block keeps what
// earlier commands left there. The result is 0 whether or not the command got through.
int CHidAudio::simple(Command code)
{
    const uint32_t c = uint32_t(code);
    m_command[0] = uint8_t(c);
    m_command[1] = uint8_t(c >> 8);
    m_command[2] = uint8_t(c >> 16);
    m_command[3] = uint8_t(c >> 24);
    SendCommand(m_command.data(), false);
    return 0;
}

int CHidAudio::WaveOutOpen(uint8_t audioType)
{
    m_command[0] = CMD_WAVEOUT_OPEN;
    m_command[1] = m_command[2] = m_command[3] = 0;
    m_command[4] = audioType;
    if (SendCommand(m_command.data(), true) != 0) {
        m_waveOutOpen = 1;
        return 0;
    }
    m_waveOutOpen = 0;
    return kNoDevice;
}

int CHidAudio::WaveOutClose()
{
    simple(CMD_WAVEOUT_CLOSE);
    // Cleared after the send, so that the close itself still goes to the kept class name.
    m_waveOutOpen = 0;
    return 0;
}

int CHidAudio::WaveOutRestart()
{
    return simple(CMD_WAVEOUT_RESTART);
}

int CHidAudio::WaveOutReset()
{
    return simple(CMD_WAVEOUT_RESET);
}

int CHidAudio::WaveOutPause()
{
    return simple(CMD_WAVEOUT_PAUSE);
}

// Walks the blocks behind the 27-byte header, whose bytes 1 to 4 give their count. Two blocks of
// 10 and 20 bytes make 27 + 10 + 20 = 57. pos never passes size, so the unsigned differences
// cannot wrap.
long CHidAudio::PacketLength(const uint8_t* packet, size_t size)
{
    if (!packet || size < size_t(kPacketHeaderBytes)) return -1;
    const uint32_t blocks = readLe32(packet + 1);
    size_t pos = kPacketHeaderBytes;
    for (uint32_t i = 0; i < blocks; ++i) {
        // A block's length counts the whole block, its two length bytes included.
        if (size - pos < 2) return -1;
        const size_t length = size_t(packet[pos]) | size_t(packet[pos + 1]) << 8;
        // A length of 0 would let a huge count spin without moving on; at 2 or more the packet
        // limit ends the loop early.
        if (length < 2 || length > size - pos) return -1;
        pos += length;
        if (pos > size_t(kPacketBytes)) return -1;
    }
    return long(pos);
}

int CHidAudio::WaveOutWrite(const uint8_t* packet, size_t size)
{
    const long length = PacketLength(packet, size);
    if (length < 0 || length > kPacketBytes) return kNoDevice;
    m_command[0] = CMD_WAVEOUT_WRITE;
    m_command[1] = m_command[2] = m_command[3] = 0;
    // Only the counted bytes are copied, not all of size. The longest packet, 3002 bytes from
    // offset 6, fills the 3008-byte block to its end.
    std::memcpy(m_command.data() + kPacketOffset, packet, size_t(length));
    SendCommand(m_command.data(), false);
    return 0;
}

int CHidAudio::WaveInStop()
{
    return simple(CMD_WAVEIN_STOP);
}

int CHidAudio::WaveInClose()
{
    simple(CMD_WAVEIN_CLOSE);
    m_waveInOpen = 0;
    return 0;
}
