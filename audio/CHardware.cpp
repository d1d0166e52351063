/*
 * Talks to a device on a 1200 baud serial line that sends single-byte codes and framed strings.
 * Init opens the port and starts a reader thread, which passes on each byte; OnReceiveChar builds
 * strings, counts what arrived and wakes the waiters. ReceiveChar and ReceiveString send a code
 * and wait for the count to change. m_exchange admits one question at a time, m_write guards
 * sending and closing the port, and StateMutex() guards the id and the waits. Exit ends the waits
 * and stops the reader.
 */
#include "audio/CHardware.h"

#include "audio/AudioServices.h"
#include "platform/RuntimePaths.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace Hardware;

// Codes are held back for the life of a Hold; the reader replays what was deferred once the last hold ends.
class CHardware::Hold
{
public:
    Hold(CHardware& hw, bool on)
        : m_hw(hw)
        , m_on(on)
    {
        // Holds are counted, so they may overlap; one made with on false does nothing.
        if (m_on) ++m_hw.m_hold;
    }
    ~Hold()
    {
        // The reader may sit in poll without a time limit, so it must be woken to reach
        // ReplayDeferred at the top of its loop.
        if (m_on && --m_hw.m_hold == 0) m_hw.wake();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    CHardware& m_hw;
    bool m_on;
};

namespace {

// Sets a flag for a scope and puts its former value back.
class FlagScope
{
public:
    FlagScope(std::atomic<bool>& flag, bool value)
        : m_flag(flag)
        , m_previous(flag.exchange(value))
    { }
    ~FlagScope() { m_flag.store(m_previous); }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    std::atomic<bool>& m_flag;
    bool m_previous;
};

bool setUpLine(int fd)
{
    termios tio {};
    if (::tcgetattr(fd, &tio) != 0) return false;
    ::cfmakeraw(&tio);
    if (::cfsetispeed(&tio, B1200) != 0 || ::cfsetospeed(&tio, B1200) != 0) return false;
    // Together with the next line: 8 data bits, no parity, one stop bit, no hardware flow control,
    // and modem status lines ignored.
    tio.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    // With both at zero a read returns at once with what is there; the waiting is done in poll.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

} // namespace

// The eventfd lasts as long as the object, across any number of Init and Exit calls.
CHardware::CHardware(QObject* caller)
    : CHardwareBase(caller)
    , m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{ }

CHardware::~CHardware()
{
    // An Init still under way on another thread ends first.
    while (m_initializing.load() && !m_running.load()) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    Exit();
    joinReader();
    closePort();
    // Closed last, because the reader polls it until it has been joined.
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

QString CHardware::DevicePath(const QString& port)
{
    if (port.startsWith(u'/')) return port;
    if (port.size() < 4 || port.left(3).compare(u"COM", Qt::CaseInsensitive) != 0) return QString();
    const QString digits = port.mid(3);
    // Refuses names such as "COM1x". A number too large for int becomes 0 in toInt and falls
    // through to the empty result.
    if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) return QString();
    const int n = digits.toInt();
    // COM3 becomes /dev/ttyS2, COM5 /dev/ttyUSB0 and COM9 /dev/ttyACM0.
    if (n >= 1 && n <= 4) return QStringLiteral("/dev/ttyS%1").arg(n - 1);
    if (n >= 5 && n <= 8) return QStringLiteral("/dev/ttyUSB%1").arg(n - 5);
    if (n == 9 || n == 10) return QStringLiteral("/dev/ttyACM%1").arg(n - 9);
    return QString();
}

QString CHardware::IdFromBlock(const unsigned char* block, std::size_t size)
{
    if (!block) return QString();
    // The text ends at the first zero or at the size limit, so a block filled to its end needs no
    // terminator.
    const std::size_t n = std::min<std::size_t>(size, kSharedSize);
    const auto* end = std::find(block, block + n, 0);
    return QString::fromLatin1(reinterpret_cast<const char*>(block), qsizetype(end - block));
}

QString CHardware::HolderLockPath()
{
    return platform::runtimeFile(QString::fromLatin1(kSharedName), QStringLiteral(".holder"));
}

void CHardware::SetTiming(const Timing& timing)
{
    // The answer times are read under m_exchange and the write time under m_write, so a change
    // needs both. scoped_lock takes them together without risk of deadlock.
    std::scoped_lock lock(m_exchange, m_write);
    m_timing = timing;
}

int CHardware::Init(const QString& port, QObject* caller, unsigned char code)
{
    // The former value comes back on every return path; the destructor looks at this flag to wait
    // for an Init on another thread.
    FlagScope initializing(m_initializing, true);
    // A second Init closes the first connection, reader included.
    if (m_reader.joinable() || m_fd.load() >= 0) Exit();
    CHardwareBase::Init(caller);
    if (const int r = InitSerIo(port)) {
        closePort();
        return r;
    }
    if (!m_shared.Created()) m_shared.Create(kSharedSize, QString::fromLatin1(kSharedName), 0);
    m_holder.setPath(HolderLockPath());
    // The lock file tells ID(port) that the shared block is current. Its result is not tested:
    // Init goes on when someone else holds the lock.
    m_holder.tryLock();

    m_stop = false;
    // Set before the thread and the first question, since the receive functions return empty at
    // once while it is false.
    m_running = true;
    try {
        m_reader = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // Without a reader nothing could be received, so the lock and the port are given up again.
        m_running = false;
        m_holder.unlock();
        closePort();
        return -70;
    }
    audio::Sleep(100);
    UnMute(2);
    // A caller whose own code is the id question has it sent by the next step, so it is not asked
    // twice.
    if (code != MICSTAT_PC_ASK_ID) ID(false, true);
    if (code != 0) ReceiveString(tagMICSTAT(code), false);
    return 0;
}

// Answers 0, or -1 when the port cannot be opened as a terminal, or -2 when the line cannot be set
// up.
int CHardware::InitSerIo(const QString& port)
{
    const QString device = DevicePath(port);
    if (device.isEmpty()) return -1;
    const QByteArray native = QFile::encodeName(device);
    int fd = -1;
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        // O_NOCTTY keeps the port from becoming the controlling terminal, and O_NONBLOCK lets the
        // open return without a carrier.
        fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) break;
        // Only a terminal that exists is worth another try (busy, interrupted); never make a file.
        struct stat st
        { };
        if (::stat(native.constData(), &st) != 0 || !S_ISCHR(st.st_mode)) return -1;
    }
    if (fd < 0) return -1;
    if (!::isatty(fd)) {
        ::close(fd);
        return -1;
    }
    // TIOCEXCL makes further opens of the port fail for ordinary programs until closePort lifts
    // it.
    const bool ready = ::ioctl(fd, TIOCEXCL) == 0 && setUpLine(fd);
    if (!ready || !audio::SetModemLines(fd, false, false)) {
        ::close(fd);
        return -2;
    }
    // Both lines stay low for 1.5 s and then high for 1.5 s, so a successful open takes about 3 s
    // with the real sleeper.
    audio::Sleep(1500);
    if (!audio::SetModemLines(fd, true, true)) {
        ::close(fd);
        return -2;
    }
    audio::Sleep(1500);
    ::tcflush(fd, TCIFLUSH);
    // Published after the waits and the flush; until then Send finds no port and refuses.
    m_fd = fd;
    return 0;
}

void CHardware::closePort()
{
    // The lock keeps the descriptor from being closed in the middle of a Send, and the exchange
    // lets one caller alone close it.
    std::lock_guard lock(m_write);
    const int fd = m_fd.exchange(-1);
    if (fd < 0) return;
    // The port is ours alone while open; the next program may open it again.
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
}

void CHardware::wake()
{
    if (m_wakeFd < 0) return;
    const std::uint64_t one = 1;
    // The result does not matter: the write can fail on a full counter, and then the descriptor is
    // readable anyway.
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

void CHardware::Run()
{
    // One copy serves the whole loop, because Exit closes the port after joining this thread or
    // leaves that to the end of Run.
    const int fd = m_fd.load();
    std::array<unsigned char, 256> buffer {};
    bool hungUp = false;
    while (!m_stop.load()) {
        ReplayDeferred();
        // poll skips a negative descriptor, so a port that hung up is left out while the wake
        // descriptor is still watched.
        pollfd fds[2] = {{hungUp ? -1 : fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        // A port that hung up (a device unplugged, the other end of a terminal closed) is tried again
        // every 50 ms rather than spinning on its hang-up.
        const int r = ::poll(fds, 2, hungUp ? 50 : -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            // Treating a failed poll as a hang-up also spaces its retries by 50 ms.
            hungUp = true;
            continue;
        }
        // The time limit is set only after a hang-up, so running out means the port is due for
        // another try.
        if (r == 0) {
            hungUp = false;
            continue;
        }
        if (fds[1].revents & POLLIN) {
            // Reading sets the counter back to zero, so several wakes cost one round.
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &count, sizeof count);
        }
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n > 0) {
                for (ssize_t i = 0; i < n; ++i) ReceiveCharCB(buffer[size_t(i)]);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                hungUp = true;
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            hungUp = true;
        }
    }
    if (fd >= 0) audio::SetModemLines(fd, false, false);
    closePort();
}

void CHardware::joinReader()
{
    // A thread cannot join itself. When Exit is called from the reader, the thread stays joinable
    // and a later call joins it.
    if (m_reader.joinable() && m_reader.get_id() != std::this_thread::get_id()) m_reader.join();
}

void CHardware::Exit()
{
    if (m_fd.load() < 0 && !m_reader.joinable()) return;
    {
        std::lock_guard lock(StateMutex());
        // The waits test m_running, so clearing it and notifying ends a pending question at once
        // instead of at its time limit.
        m_running = false;
        m_initializing = false;
        m_inString = false;
        m_lastString.clear();
        m_id.clear();
        m_received.notify_all();
    }
    // Set before the wake, so the reader finds it when poll returns.
    m_stop = true;
    wake();
    joinReader();
    // Still joinable means this is the reader itself, which closes the port at the end of Run.
    if (!m_reader.joinable()) closePort();
    m_holder.unlock();
    CHardwareBase::Exit();
}

bool CHardware::Send(const char* data, unsigned long length)
{
    // Sending nothing succeeds even without an open port.
    if (length == 0) return true;
    if (!data) return false;
    std::lock_guard lock(m_write);
    const int fd = m_fd.load();
    if (fd < 0) return false;
    using clock = std::chrono::steady_clock;
    // One deadline covers the whole message, however many partial writes it takes.
    const auto deadline = clock::now() + std::chrono::milliseconds(m_timing.writeMs);
    unsigned long done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, data + done, length - done);
        if (n > 0) {
            done += static_cast<unsigned long>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) return false;
        pollfd p {fd, POLLOUT, 0};
        if (::poll(&p, 1, int(left)) < 0 && errno != EINTR) return false;
    }
    return true;
}

bool CHardware::Send(char c)
{
    return Send(&c, 1);
}

bool CHardware::Send(const QByteArray& bytes)
{
    return Send(bytes.constData(), static_cast<unsigned long>(bytes.size()));
}

void CHardware::OnReceiveChar(unsigned char c)
{
    // A begin mark in the middle of a string discards what was gathered so far.
    if (c == MICSTAT_STRING_BEGIN) {
        m_lastString.clear();
        m_inString = true;
    } else if (c == MICSTAT_STRING_END) {
        m_inString = false;
        const QString text = m_lastString;
        PostMICSTAT(WM_MICSTAT_STRING, 0, 0, text);
        if (!IsMicStatDisabled()) _SetHWString(text);
        // The first string after the question is kept as the answer; later ones do not replace it.
        if (m_awaitString) {
            m_answerString = text;
            m_awaitString = false;
        }
        ++m_stringCount;
    } else if (m_inString && m_lastString.size() < kMaxFrame) {
        // Bytes beyond the longest frame are dropped up to its end.
        m_lastString += QChar(c);
    }
    // Any byte answers a waiting ReceiveChar, including the marks and the characters of a string.
    if (m_awaitByte) {
        m_answerByte = c;
        m_awaitByte = false;
    }
    ++m_byteCount;
    m_received.notify_all();
}

QString CHardware::_SetHWString(const QString& text)
{
    std::lock_guard lock(StateMutex());
    // A repeated id is neither written to the block nor posted again.
    if (text.compare(m_id, Qt::CaseInsensitive) == 0) return m_id;
    // Other strings are no ids and leave the known one in place.
    if (text.compare(u"rec", Qt::CaseInsensitive) != 0 && text.compare(u"typ", Qt::CaseInsensitive) != 0)
        return QString();
    m_id = text;
    // Starts as zeros, so a shorter id is followed by the zero at which IdFromBlock stops.
    std::array<char, kSharedSize> block {};
    const QByteArray latin = m_id.toLatin1();
    std::memcpy(block.data(), latin.constData(), std::min<size_t>(size_t(latin.size()), block.size()));
    if (m_shared.Lock()) {
        m_shared.Write(block.data(), kSharedSize, nullptr, 0);
        m_shared.Unlock();
    }
    PostMICSTAT(WM_MICSTAT_DEVICE_ID, 0, 0, m_id);
    return m_id;
}

// The caller holds m_exchange, since there is a single slot for the awaited answer.
unsigned char CHardware::receiveCharLocked(tagMICSTAT code)
{
    if (!m_running.load()) return 0;
    std::unique_lock lock(StateMutex());
    // Noted before sending, so an answer that arrives before the wait begins still shows as a
    // changed count.
    const quint64 seen = m_byteCount;
    m_awaitByte = true;
    // Sending may take up to writeMs, and the reader needs this mutex meanwhile.
    lock.unlock();
    const bool sent = code == 0 || Send(char(code));
    lock.lock();
    if (sent)
        m_received.wait_for(lock, std::chrono::milliseconds(m_timing.byteAnswerMs),
            [&] { return m_byteCount != seen || !m_running.load(); });
    m_awaitByte = false;
    // 0 stands for a failed send, a timeout or an Exit; a received zero byte looks the same.
    return sent && m_byteCount != seen ? m_answerByte : 0;
}

QString CHardware::receiveStringLocked(tagMICSTAT code)
{
    if (!m_running.load()) return QString();
    std::unique_lock lock(StateMutex());
    const quint64 seen = m_stringCount;
    m_awaitString = true;
    lock.unlock();
    // Code 0 sends nothing and just waits for the next string.
    const bool sent = code == 0 || Send(char(code));
    lock.lock();
    if (sent)
        m_received.wait_for(lock, std::chrono::milliseconds(m_timing.stringAnswerMs),
            [&] { return m_stringCount != seen || !m_running.load(); });
    m_awaitString = false;
    return sent && m_stringCount != seen ? m_answerString : QString();
}

unsigned char CHardware::ReceiveChar(tagMICSTAT code, bool hold)
{
    std::lock_guard exchange(m_exchange);
    // Declared after the lock, so the hold ends before the next question can start.
    Hold held(*this, hold);
    return receiveCharLocked(code);
}

QString CHardware::ReceiveString(tagMICSTAT code, bool hold)
{
    std::lock_guard exchange(m_exchange);
    Hold held(*this, hold);
    return receiveStringLocked(code);
}

QString CHardware::GetLastReceivedString() const
{
    std::lock_guard lock(StateMutex());
    // Can be part of a string while a frame is still arriving.
    return m_lastString;
}

unsigned char CHardware::BeginRecord()
{
    return ReceiveChar(MICSTAT_PC_REC_BEGIN, true);
}

unsigned char CHardware::EndRecord()
{
    return ReceiveChar(MICSTAT_PC_REC_END, true);
}

unsigned char CHardware::UnMute(unsigned mode)
{
    if (mode > 2) return MICSTAT_UNMUTE;
    return ReceiveChar(MICSTAT_PC_UNMUTE, true);
}

unsigned char CHardware::Mute(unsigned mode)
{
    // Mode 2 sends in any case, mode 1 only to a "rec" device. IsRecHardware has released
    // m_exchange by the time ReceiveChar takes it.
    if (mode == 2 || (mode == 1 && IsRecHardware(false, false))) return ReceiveChar(MICSTAT_PC_MUTE, true);
    return MICSTAT_UNMUTE;
}

QString CHardware::idLocked(bool ask)
{
    {
        std::lock_guard lock(StateMutex());
        if (!ask && !m_id.isEmpty()) return m_id;
    }
    const QString answer = receiveStringLocked(MICSTAT_PC_ASK_ID);
    if (!answer.isEmpty()) return answer;
    std::lock_guard lock(StateMutex());
    // Remembering the silence spares later calls with ask false another wait; a "rec" or "typ"
    // string replaces it.
    m_id = QStringLiteral("nothing");
    return m_id;
}

QString CHardware::ID(bool ask, bool hold)
{
    std::lock_guard exchange(m_exchange);
    Hold held(*this, hold);
    return idLocked(ask);
}

bool CHardware::IsRecHardware(bool ask, bool hold)
{
    return ID(ask, hold).compare(u"rec", Qt::CaseInsensitive) == 0;
}

QString CHardware::ID(const QString& port)
{
    CSharedMemory block;
    // A block outlives its holders: it only counts while the holder's lock says someone has the hardware.
    if (block.Create(kSharedSize, QString::fromLatin1(kSharedName), 0)
        && platform::LockFile::isHeld(HolderLockPath())) {
        std::array<unsigned char, kSharedSize> bytes {};
        if (block.Lock()) {
            block.Read(bytes.data(), kSharedSize, nullptr, 0);
            block.Unlock();
        }
        const QString id = IdFromBlock(bytes.data(), bytes.size());
        // A known id is answered without opening the port.
        if (!id.isEmpty()) return id;
    }
    if (port.isEmpty()) return QString();
    // The temporary object goes through the full Init, start waits included, and its destructor
    // closes the port again.
    CHardware probe;
    if (probe.Init(port, nullptr, MICSTAT_PC_INIT) != 0) return QString();
    return probe.ID(true, true);
}

bool CHardware::IsRecHardware(const QString& port)
{
    return ID(port).compare(u"rec", Qt::CaseInsensitive) == 0;
}
