/*
 * Carries small numbered messages between processes over Unix-domain stream sockets, one
 * connection per message, and keeps a shared table that gives message names their numbers. A
 * sender connects to the socket named after the class, writes one fixed 20-byte frame and either
 * closes at once or waits for a reply byte. On the other side the listener's notifiers run in the
 * Qt event loop: new connections become peers under an id, their bytes are collected, and whole
 * frames go out as a signal. Both ends check the other's user id before data passes. Handlers of
 * that signal may unregister or delete the listener, so the reading code looks its state up again
 * after each emit.
 */
#include "platform/WindowChannel.h"

#include "platform/LockFile.h"
#include "platform/RuntimePaths.h"

#include <QFile>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kFrameSize = 20; // message u32, wParam u64, lParam i64, little-endian
// Set in the message field of a frame whose sender waits for the one-byte reply "handled". Message numbers
// never reach it (registered ones end at 0xFFFF).
constexpr quint32 kSendFlag = 0x80000000u;
constexpr char kHandled = 'H';
constexpr quint32 kFirstRegistered = 0xC000;
constexpr quint32 kLastRegistered = 0xFFFF;

// Used in both directions: the sender checks who listens, the listener who connected. A failed
// query counts as a different user.
bool peerIsSameUser(int fd)
{
    ucred cred {};
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred)) return false;
    return cred.uid == ::getuid();
}

// Returns a connected, blocking descriptor that the caller must close, or -1.
int connectTo(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // The path must be shorter than sun_path, so that the zeroed addr still ends it with a NUL;
    // with a 108-byte field the longest path is 107 bytes.
    if (native.isEmpty() || size_t(native.size()) >= sizeof(addr.sun_path)) return -1;
    std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || !peerIsSameUser(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

QString windowClassSocket(const QString& className)
{
    return runtimeFile(className, QStringLiteral(".wnd"));
}

// The probe closes without writing, so the listener sees an end of stream with no frame and emits
// nothing for it.
bool findWindowClass(const QString& className)
{
    const int fd = connectTo(windowClassSocket(className));
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

namespace {

bool writeFrame(int fd, quint32 message, quint64 wParam, qint64 lParam)
{
    unsigned char frame[kFrameSize];
    qToLittleEndian<quint32>(message, frame);
    qToLittleEndian<quint64>(wParam, frame + 4);
    qToLittleEndian<qint64>(lParam, frame + 12);
    size_t done = 0;
    while (done < sizeof(frame)) {
        // send may take only part of the frame, so the loop goes on from done. MSG_NOSIGNAL turns
        // a closed receiver into an error return; without it SIGPIPE would end the process.
        const ssize_t n = ::send(fd, frame + done, sizeof(frame) - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    return done == sizeof(frame);
}

} // namespace

bool postWindowMessage(const QString& className, quint32 message, quint64 wParam, qint64 lParam)
{
    const int fd = connectTo(windowClassSocket(className));
    if (fd < 0) return false;
    // With the flag cleared the listener sends no reply, which nobody here would read. True means
    // only that the socket took all 20 bytes.
    const bool ok = writeFrame(fd, message & ~kSendFlag, wParam, lParam);
    ::close(fd);
    return ok;
}

bool sendWindowMessage(const QString& className, quint32 message, quint64 wParam, qint64 lParam, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    const int fd = connectTo(windowClassSocket(className));
    if (fd < 0) return false;
    bool handled = false;
    if (writeFrame(fd, message | kSendFlag, wParam, lParam)) {
        for (;;) {
            // Worked out anew each round, so interrupted calls don't extend the wait. At 0 ms left
            // poll still looks once without blocking.
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                      .count();
            if (left < 0) break;
            pollfd p {fd, POLLIN, 0};
            const int r = ::poll(&p, 1, int(left));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            char reply = 0;
            const ssize_t n = ::recv(fd, &reply, 1, 0);
            if (n < 0 && errno == EINTR) continue;
            // A listener that closes the connection without replying gives n == 0, which counts as
            // not handled.
            handled = n == 1 && reply == kHandled;
            break;
        }
    }
    ::close(fd);
    return handled;
}

quint32 registerWindowMessage(const QString& name)
{
    // Tab and line break separate the table's fields and lines, so a name holding one could not be
    // read back.
    if (name.isEmpty() || name.contains(u'\n') || name.contains(u'\r') || name.contains(u'\t')) return 0;
    const QString table = runtimeFile(QStringLiteral("registered-messages"), QStringLiteral(".tab"));
    if (table.isEmpty()) return 0;
    // Taken before reading and held until the new table is in place; otherwise two programs could
    // both pick the same next number.
    LockFile lock(table + QStringLiteral(".lock"));
    if (!lock.lock(5000)) return 0;

    // One line per name: the number in hex, a tab, the name. Names compare without regard to case.
    quint32 highest = kFirstRegistered - 1;
    QFile in(table);
    QByteArray content;
    if (in.exists()) {
        // An existing table that can't be opened must not pass for an empty one: numbering would
        // restart and the write would replace every entry.
        if (!in.open(QIODevice::ReadOnly)) return 0;
        content = in.readAll();
        in.close();
    }
    for (const QByteArray& line : content.split('\n')) {
        const int tab = line.indexOf('\t');
        if (tab <= 0) continue;
        bool ok = false;
        const quint32 number = line.left(tab).toUInt(&ok, 16);
        // Lines skipped here still stay in content and are written back unchanged.
        if (!ok || number < kFirstRegistered || number > kLastRegistered) continue;
        if (QString::fromUtf8(line.mid(tab + 1)).compare(name, Qt::CaseInsensitive) == 0) return number;
        highest = std::max(highest, number);
    }
    if (highest >= kLastRegistered) return 0;
    // One above the highest found, so gaps aren't filled: 0xC000 and 0xC005 give 0xC006, and an
    // empty table gives 0xC000.
    const quint32 number = highest + 1;
    if (!content.isEmpty() && !content.endsWith('\n')) content += '\n';
    content += QByteArray::number(number, 16) + '\t' + name.toUtf8() + '\n';
    // QSaveFile replaces the table only at commit, so a failed write leaves the old one whole.
    QSaveFile out(table);
    if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() || !out.commit()) return 0;
    return number;
}

// The listener is a plain socket watched by the event loop: no network library for one local socket, so
// a program that only listens for its class starts without loading one.
WindowClassListener::WindowClassListener(QObject* parent)
    : QObject(parent)
{ }

WindowClassListener::~WindowClassListener()
{
    unregisterClass();
}

bool WindowClassListener::isRegistered() const
{
    return m_listenFd >= 0;
}

bool WindowClassListener::registerClass(const QString& className)
{
    if (isRegistered()) return false;
    const QString path = windowClassSocket(className);
    // The probe has to come before the unlink below, which would take the name away from a
    // listener still running.
    if (path.isEmpty() || findWindowClass(className)) return false;
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    if (size_t(native.size()) >= sizeof(addr.sun_path)) return false;
    std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
    // Non-blocking, so that the accept loop in onNewConnection ends with EAGAIN instead of
    // stalling the event loop.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    // Nobody answers: a socket left behind by a program that ended without cleaning up. The new one is
    // made the user's alone before its name appears.
    ::unlink(native.constData());
    ::fchmod(fd, 0600);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        return false;
    }
    ::chmod(native.constData(), 0600);
    m_listenFd = fd;
    m_path = path;
    m_className = className;
    m_listenNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_listenNotifier, &QSocketNotifier::activated, this, &WindowClassListener::onNewConnection);
    return true;
}

// Does nothing when not registered, so the destructor can call it in either state. Afterwards
// registerClass can be used again.
void WindowClassListener::unregisterClass()
{
    if (m_listenFd < 0) return;
    while (!m_peers.empty()) closePeer(m_peers.begin()->first);
    // Its slot may be running: the notifier goes once the event loop is back.
    m_listenNotifier->setEnabled(false);
    m_listenNotifier->deleteLater();
    m_listenNotifier = nullptr;
    ::close(m_listenFd);
    m_listenFd = -1;
    ::unlink(QFile::encodeName(m_path).constData());
    m_path.clear();
    m_className.clear();
}

void WindowClassListener::closePeer(int id)
{
    const auto it = m_peers.find(id);
    if (it == m_peers.end()) return;
    // Disabled before the descriptor is closed, since the system may give the same number to the
    // next socket opened.
    it->second.notifier->setEnabled(false);
    it->second.notifier->deleteLater();
    ::close(it->second.fd);
    m_peers.erase(it);
}

void WindowClassListener::onNewConnection()
{
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return; // EAGAIN: all taken
        }
        if (!peerIsSameUser(fd)) {
            ::close(fd);
            continue;
        }
        // Ids count up instead of reusing descriptor numbers, so a late call for a closed peer
        // finds nothing rather than a newer connection.
        const int id = m_nextPeer++;
        Peer& peer = m_peers[id];
        peer.fd = fd;
        peer.notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(peer.notifier, &QSocketNotifier::activated, this, [this, id] { onReadable(id); });
        onReadable(id);
        if (m_listenFd < 0) return; // a message ended the listening
    }
}

// Drains the socket first, then delivers whole frames. A stream keeps no message borders: 45
// pending bytes make two frames and leave 5 for the next call.
void WindowClassListener::onReadable(int id)
{
    auto it = m_peers.find(id);
    if (it == m_peers.end()) return;
    bool ended = false;
    for (;;) {
        char buffer[512];
        const ssize_t n = ::recv(it->second.fd, buffer, sizeof(buffer), 0);
        if (n > 0) {
            it->second.pending.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The end is only noted here, because a poster closes right after writing and its frame
        // still has to be delivered.
        ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    const QPointer<WindowClassListener> alive(this);
    while (it->second.pending.size() >= kFrameSize) {
        const QByteArray frame = it->second.pending.left(kFrameSize);
        // Removed before the signal goes out: a handler running its own event loop can re-enter
        // this method, and the frame would be delivered twice.
        it->second.pending.remove(0, kFrameSize);
        const auto* p = reinterpret_cast<const unsigned char*>(frame.constData());
        const quint32 field = qFromLittleEndian<quint32>(p);
        const quint32 message = field & ~kSendFlag;
        const quint64 wParam = qFromLittleEndian<quint64>(p + 4);
        const qint64 lParam = qFromLittleEndian<qint64>(p + 12);
        // A restore request is acted on here and still emitted like other messages. m_window is
        // null when none was set or the widget is gone.
        if (message == WM_SYSCOMMAND && wParam == SC_RESTORE && m_window) {
            m_window->showNormal();
            m_window->raise();
            m_window->activateWindow();
        }
        emit messageReceived(message, wParam, lParam);
        // The handler may have ended the listener or the listening.
        if (!alive) return;
        // The handler may have closed this peer, which leaves the old iterator invalid.
        it = m_peers.find(id);
        if (it == m_peers.end()) return;
        // A sender that gave up has closed its end; the reply then goes nowhere.
        if ((field & kSendFlag) && !ended) ::send(it->second.fd, &kHandled, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    // An incomplete frame still pending at the end of the stream is dropped with the peer.
    if (ended) closePeer(id);
}

} // namespace platform
