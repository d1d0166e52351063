#include "platform/WindowChannel.h"

#include "platform/RuntimePaths.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kFrameSize = 20; // message u32, wParam u64, lParam i64, little-endian

bool peerIsSameUser(int fd)
{
    ucred cred {};
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred)) return false;
    return cred.uid == ::getuid();
}

int connectTo(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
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

bool findWindowClass(const QString& className)
{
    const int fd = connectTo(windowClassSocket(className));
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool postWindowMessage(const QString& className, quint32 message, quint64 wParam, qint64 lParam)
{
    const int fd = connectTo(windowClassSocket(className));
    if (fd < 0) return false;
    unsigned char frame[kFrameSize];
    qToLittleEndian<quint32>(message, frame);
    qToLittleEndian<quint64>(wParam, frame + 4);
    qToLittleEndian<qint64>(lParam, frame + 12);
    size_t done = 0;
    while (done < sizeof(frame)) {
        const ssize_t n = ::send(fd, frame + done, sizeof(frame) - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
    return done == sizeof(frame);
}

WindowClassListener::WindowClassListener(QObject* parent)
    : QObject(parent)
{ }

WindowClassListener::~WindowClassListener()
{
    unregisterClass();
}

bool WindowClassListener::isRegistered() const
{
    return m_server && m_server->isListening();
}

bool WindowClassListener::registerClass(const QString& className)
{
    if (isRegistered()) return false;
    const QString path = windowClassSocket(className);
    if (path.isEmpty() || findWindowClass(className)) return false;
    // Nobody answers: a socket left behind by a program that ended without cleaning up.
    QLocalServer::removeServer(path);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        delete server;
        return false;
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
    connect(server, &QLocalServer::newConnection, this, &WindowClassListener::onNewConnection);
    m_server = server;
    m_className = className;
    return true;
}

void WindowClassListener::unregisterClass()
{
    if (!m_server) return;
    m_server->close();
    delete m_server;
    m_server = nullptr;
    m_className.clear();
}

void WindowClassListener::onNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!peerIsSameUser(int(socket->socketDescriptor()))) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            onReadyRead(socket);
            socket->deleteLater();
        });
        onReadyRead(socket);
    }
}

void WindowClassListener::onReadyRead(QLocalSocket* socket)
{
    while (socket->bytesAvailable() >= kFrameSize) {
        const QByteArray frame = socket->read(kFrameSize);
        const auto* p = reinterpret_cast<const unsigned char*>(frame.constData());
        const quint32 message = qFromLittleEndian<quint32>(p);
        const quint64 wParam = qFromLittleEndian<quint64>(p + 4);
        const qint64 lParam = qFromLittleEndian<qint64>(p + 12);
        if (message == WM_SYSCOMMAND && wParam == SC_RESTORE && m_window) {
            m_window->showNormal();
            m_window->raise();
            m_window->activateWindow();
        }
        emit messageReceived(message, wParam, lParam);
    }
}

} // namespace platform
