#pragma once
// Fixtures of the hardware tests: an object that records the posted events, a serial device played by the
// test on a pseudo-terminal pair, and the shortened start waits with recorded modem lines.
#include "audio/AudioServices.h"
#include "audio/CHardware.h"
#include "platform/SharedMemorySegment.h"
#include "testsupport/TestSupport.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace audiotest {

inline QString hex(unsigned c)
{
    return QStringLiteral("%1").arg(c, 2, 16, QChar('0')).toUpper();
}

struct Event
{
    unsigned message;
    quintptr wParam;
    qintptr lParam;
    QString text;

    // "raw 90", "received 90", "down 90", "click 90", "string xyz", "id rec".
    QString describe() const
    {
        static const char* kinds[] = {"click", "long", "double", "down", "up"};
        switch (message) {
        case WM_MICSTAT_RAW: return "raw " + hex(unsigned(wParam));
        case WM_MICSTAT_RECEIVED: return "received " + hex(unsigned(wParam));
        case WM_MICSTAT_BUTTON: {
            const unsigned kind = unsigned(lParam >> 16) & 0xFF;
            return QString::fromLatin1(kind < 5 ? kinds[kind] : "?") + ' ' + hex(unsigned(wParam));
        }
        case WM_MICSTAT_STRING: return "string " + text;
        case WM_MICSTAT_DEVICE_ID: return "id " + text;
        default: return "?";
        }
    }
};

// The caller object: keeps every event it is sent, in order.
class Recorder : public QObject
{
public:
    bool event(QEvent* e) override
    {
        if (!MicStatEvent::isMicStat(e)) return QObject::event(e);
        const auto* m = static_cast<const MicStatEvent*>(e);
        events.push_back({m->message(), m->wParam(), m->lParam(), m->text()});
        return true;
    }

    // Delivers what is posted so far; only this object's events, so no timer of the hardware starts.
    void deliver() { QCoreApplication::sendPostedEvents(this, 0); }

    // The described events, leaving out those that start with one of the skipped words.
    QStringList described(const QStringList& skip = {})
    {
        deliver();
        QStringList out;
        for (const Event& e : events) {
            const QString d = e.describe();
            if (!skip.contains(d.section(' ', 0, 0))) out << d;
        }
        return out;
    }
    QStringList buttons() { return described({"raw", "received"}); }

    // Waits until an event of that description has come; false after a generous limit.
    bool waitFor(const QString& description, int count = 1)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
            deliver();
            int n = 0;
            for (const Event& e : events)
                if (e.describe() == description) ++n;
            if (n >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    void clear()
    {
        deliver();
        events.clear();
    }

    std::vector<Event> events;
};

// A serial device played by the test on the master side of a pseudo-terminal pair: it answers command
// bytes from a table and records every byte the host writes.
class PtyDevice
{
public:
    PtyDevice()
    {
        char name[128] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) return;
        termios tio {};
        ::tcgetattr(m_slave, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(m_slave, TCSANOW, &tio);
        ::fcntl(m_master, F_SETFL, O_NONBLOCK);
        m_path = QString::fromLocal8Bit(name);
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        answer(0x19, "\x8B");
        answer(0x1A, "\x8A");
        answerFrame(0x11, "rec");
        answerFrame(0x10, "rec");
        m_thread = std::thread([this] { loop(); });
    }
    ~PtyDevice()
    {
        m_stop = true;
        const quint64 one = 1;
        [[maybe_unused]] auto n = ::write(m_wake, &one, sizeof one);
        if (m_thread.joinable()) m_thread.join();
        ::close(m_wake);
        ::close(m_master);
        ::close(m_slave);
    }
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    bool ok() const { return !m_path.isEmpty(); }
    // Ends the exclusive use that a program killed with the port open leaves behind.
    void releaseExclusive() { ::ioctl(m_slave, TIOCNXCL); }
    const QString& path() const { return m_path; }

    void answer(unsigned char command, const QByteArray& reply)
    {
        std::lock_guard lock(m_mutex);
        m_answers[command] = reply;
    }
    void answerFrame(unsigned char command, const QByteArray& text) { answer(command, '\x14' + text + '\x15'); }
    void silence()
    {
        std::lock_guard lock(m_mutex);
        m_answers.clear();
    }
    // Bytes the device sends on its own (a press, a frame).
    void send(const QByteArray& bytes)
    {
        std::lock_guard lock(m_writeMutex);
        writeAll(bytes);
    }
    // While set, the device writes these bytes over and over.
    void flood(const QByteArray& bytes)
    {
        {
            std::lock_guard lock(m_mutex);
            m_flood = bytes;
        }
        const quint64 one = 1;
        [[maybe_unused]] auto n = ::write(m_wake, &one, sizeof one);
    }
    QByteArray received() const
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }
    bool waitForReceived(int count) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
            if (received().size() >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

private:
    void writeAll(const QByteArray& bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
            } else {
                pollfd p {m_master, POLLOUT, 0};
                ::poll(&p, 1, 100);
                if (m_stop) return;
            }
        }
    }
    void loop()
    {
        unsigned char buf[256];
        while (!m_stop) {
            QByteArray flood;
            {
                std::lock_guard lock(m_mutex);
                flood = m_flood;
            }
            const short events = short(POLLIN | (flood.isEmpty() ? 0 : POLLOUT));
            pollfd fds[2] = {{m_master, events, 0}, {m_wake, POLLIN, 0}};
            ::poll(fds, 2, flood.isEmpty() ? -1 : 50);
            if (fds[1].revents & POLLIN) {
                quint64 count = 0;
                [[maybe_unused]] auto r = ::read(m_wake, &count, sizeof count);
            }
            if (!flood.isEmpty() && (fds[0].revents & POLLOUT)) {
                std::lock_guard lock(m_writeMutex);
                const ssize_t n = ::write(m_master, flood.constData(), size_t(flood.size()));
                (void)n;
            }
            if (!(fds[0].revents & POLLIN)) continue;
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            for (ssize_t i = 0; i < n; ++i) {
                QByteArray reply;
                {
                    std::lock_guard lock(m_mutex);
                    m_received += char(buf[i]);
                    const auto it = m_answers.find(buf[i]);
                    if (it != m_answers.end()) reply = it->second;
                }
                if (!reply.isEmpty()) send(reply);
            }
        }
    }

    int m_master = -1;
    int m_slave = -1;
    int m_wake = -1;
    QString m_path;
    std::atomic<bool> m_stop {false};
    mutable std::mutex m_mutex;
    std::mutex m_writeMutex;
    std::map<unsigned char, QByteArray> m_answers;
    QByteArray m_received;
    QByteArray m_flood;
    std::thread m_thread;
};

// The start waits shortened and recorded, the modem lines recorded (a pseudo-terminal has none), and a
// runtime folder of the test's own, so the shared block and its holder lock are the test's alone.
class HardwareServices
{
public:
    HardwareServices()
        : m_sleep(platform::ServiceGuard<audio::Sleeper>::value([this](int ms) {
            std::lock_guard lock(m_mutex);
            m_sleeps.push_back(ms);
        }))
        , m_lines(platform::ServiceGuard<audio::LineControl>::value([this](int, bool dtr, bool rts) {
            std::lock_guard lock(m_mutex);
            m_lineStates << QStringLiteral("%1%2").arg(dtr ? "DTR" : "dtr", rts ? "RTS" : "rts");
            return m_linesWork.load();
        }))
    {
        m_env.set("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }
    ~HardwareServices()
    {
        platform::SharedMemorySegment::unlink(QString::fromLatin1(CHardware::kSharedName));
        m_env.restore();
    }

    QStringList lineStates() const
    {
        std::lock_guard lock(m_mutex);
        return m_lineStates;
    }
    std::vector<int> sleeps() const
    {
        std::lock_guard lock(m_mutex);
        return m_sleeps;
    }
    void failLines() { m_linesWork = false; }
    const QString& runtime() const { return m_runtime.path(); }

private:
    mutable std::mutex m_mutex;
    std::vector<int> m_sleeps;
    QStringList m_lineStates;
    std::atomic<bool> m_linesWork {true};
    platform::ServiceGuard<audio::Sleeper> m_sleep;
    platform::ServiceGuard<audio::LineControl> m_lines;
    testsupport::TempDir m_runtime;
    testsupport::EnvGuard m_env;
};

// Answer waits for a device the test plays: long enough that only a fault reaches them.
inline CHardware::Timing patientTiming()
{
    CHardware::Timing t;
    t.byteAnswerMs = 20000;
    t.stringAnswerMs = 20000;
    t.writeMs = 20000;
    return t;
}

// Answer waits for a device that stays silent.
inline CHardware::Timing briefTiming()
{
    CHardware::Timing t;
    t.byteAnswerMs = 20;
    t.stringAnswerMs = 20;
    return t;
}

} // namespace audiotest
