#pragma once
// Window classes and messages between the programs of one user. A program that registers a window class
// listens on a Unix-domain socket named after the class in the runtime folder; posting a message to the
// class writes (message, wParam, lParam) to that socket. Only peers of the same user are heard.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>
#include <memory>

class QSocketNotifier;

namespace platform {

constexpr quint32 WM_USER = 0x0400;
constexpr quint32 WM_SYSCOMMAND = 0x0112;
constexpr quint64 SC_RESTORE = 0xF120;

// The socket path of a window class.
QString windowClassSocket(const QString& className);

// Whether a program of this user listens under the class name right now.
bool findWindowClass(const QString& className);

// Posts a message to the program that registered the class; false when none listens or it is another
// user's. Never waits for the receiver to handle it.
bool postWindowMessage(const QString& className, quint32 message, quint64 wParam = 0, qint64 lParam = 0);

// The number of a registered message: the same name gives the same number (0xC000 to 0xFFFF) in every
// program of this user, two names never share one. 0 for an empty name, one with a line break or tab, or
// when the table in the runtime folder cannot be read or written or is full.
quint32 registerWindowMessage(const QString& name);

// Sends a message to the program that registered the class and returns once its listener has handled it
// (true), or false when none listens, the connection fails or timeoutMs (wall time) passes first.
bool sendWindowMessage(
    const QString& className, quint32 message, quint64 wParam = 0, qint64 lParam = 0, int timeoutMs = 1000);

class WindowClassListener : public QObject
{
    Q_OBJECT
public:
    explicit WindowClassListener(QObject* parent = nullptr);
    ~WindowClassListener() override;

    // Registers the class; false when another live program holds it or the socket cannot be made.
    bool registerClass(const QString& className);
    void unregisterClass();
    bool isRegistered() const;
    const QString& className() const { return m_className; }

    // The window that a restore request (WM_SYSCOMMAND, SC_RESTORE) restores and brings to the front.
    void setWindow(QWidget* window) { m_window = window; }

signals:
    void messageReceived(quint32 message, quint64 wParam, qint64 lParam);

private:
    // A connected sender: its socket, what it sent that is not yet a whole frame.
    struct Peer
    {
        int fd = -1;
        QSocketNotifier* notifier = nullptr;
        QByteArray pending;
    };
    void onNewConnection();
    void onReadable(int id);
    void closePeer(int id);

    QString m_className;
    QString m_path;
    int m_listenFd = -1;
    QSocketNotifier* m_listenNotifier = nullptr;
    std::map<int, Peer> m_peers;
    int m_nextPeer = 0;
    QPointer<QWidget> m_window;
};

} // namespace platform
