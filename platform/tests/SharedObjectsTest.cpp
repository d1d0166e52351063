/*
 * Checks the objects through which the processes of one user meet by name: mutex, shared memory,
 * event and window-message socket, along with the file and object names behind them. Each test
 * first puts a RuntimeFolder in place, so that the names it opens afterwards resolve inside a
 * folder of its own. Where another process is needed, a forked child does the work and reports
 * through its exit code, and the parent collects that with waitpid and makes the assertions.
 * Shared memory lies outside that folder, so the tests that create it unlink it by name.
 */
#include "platform/LockFile.h"
#include "platform/NamedEvent.h"
#include "platform/NamedMutex.h"
#include "platform/RuntimePaths.h"
#include "platform/SharedMemorySegment.h"
#include "platform/WindowChannel.h"
#include "testsupport/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

namespace {

// Must be constructed before the first named object of a test. The destructor unsets the variable
// and does not put back a value it had before.
class RuntimeFolder
{
public:
    RuntimeFolder() { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path())); }
    ~RuntimeFolder() { qunsetenv("XDG_RUNTIME_DIR"); }
    const QString& path() const { return m_dir.path(); }

private:
    testsupport::TempDir m_dir;
};

// Uses lstat, so a symbolic link would report its own mode and not its target's. If the path is
// missing, the zeroed struct gives 0, which the comparisons with 0700 and 0600 reject.
mode_t modeOf(const QString& path)
{
    struct stat st
    { };
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

} // namespace

TEST(RuntimePaths, NamesArePrivateAndSafe)
{
    RuntimeFolder folder;
    EXPECT_EQ(runtimeDir(), folder.path() + "/zuruzi");
    EXPECT_EQ(modeOf(runtimeDir()), 0700u);
    EXPECT_EQ(encodeObjectName("Halvorn-Scrivo.xxx"), QStringLiteral("Halvorn-Scrivo.xxx"));
    // With the slashes escaped, the inner ".." is plain text within one file name and cannot climb
    // out of the folder. Only a leading dot is escaped, as the next check shows.
    EXPECT_EQ(encodeObjectName("a/../b:c"), QStringLiteral("a%2F..%2Fb%3Ac"));
    EXPECT_EQ(encodeObjectName(".hidden"), QStringLiteral("%2Ehidden"));
    const QString longName(300, 'x');
    EXPECT_LE(encodeObjectName(longName).size(), 80);
    // The two names differ only in their 301st character, so merely cutting them to length would
    // make two objects share one file.
    EXPECT_NE(encodeObjectName(longName), encodeObjectName(longName + 'y'));
    const QByteArray shm = sharedMemoryName("HalvornVessikon");
    EXPECT_TRUE(shm.startsWith("/zuruzi-" + QByteArray::number(getuid()) + '-'));
    EXPECT_EQ(shm.count('/'), 1);
}

TEST(NamedMutex, RecursiveForTheOwnerAndExclusiveBetweenThreadsAndProcesses)
{
    RuntimeFolder folder;
    NamedMutex m("guard");
    ASSERT_TRUE(m.lock(100));
    EXPECT_TRUE(m.lock(0)) << "the owning thread may take it again";
    EXPECT_EQ(modeOf(runtimeFile("guard", ".lock")), 0600u);

    // Starts as true, so the check after the join passes only if the thread really stored a
    // refusal.
    std::atomic<bool> got {true};
    std::thread other([&] {
        NamedMutex same("guard");
        got = same.lock(50);
    });
    other.join();
    EXPECT_FALSE(got) << "another thread waits";

    // Another process waits too, until the owner lets go; a holder that dies releases the mutex.
    const pid_t child = fork();
    if (child == 0) {
        // A forked child shares the parent's in-process state: it meets the parent through the file only.
        LockFile inChild(runtimeFile("guard", ".lock"));
        // The codes are inverted: getting the lock is the failure here, so 0 means that the 50 ms
        // ran out. _exit also skips the destructors and exit handlers the child inherited from the
        // parent.
        _exit(inChild.lock(50) ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // One unlock for each of the two locks taken above. After a single one the mutex would still
    // be held, and the next child would run into its timeout.
    m.unlock();
    m.unlock();

    const pid_t holder = fork();
    if (holder == 0) {
        LockFile inChild(runtimeFile("guard", ".lock"));
        _exit(inChild.lock(1000) ? 0 : 1); // ends holding it
    }
    waitpid(holder, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(m.lock(1000));
    m.unlock();
}

TEST(NamedMutex, UnlockByANonOwnerFails)
{
    RuntimeFolder folder;
    NamedMutex m("g2");
    EXPECT_FALSE(m.unlock());
    ASSERT_TRUE(m.lock());
    std::atomic<bool> unlocked {true};
    std::thread([&] { unlocked = NamedMutex("g2").unlock(); }).join();
    EXPECT_FALSE(unlocked);
    m.unlock();
}

TEST(SharedMemorySegment, ZeroFilledSharedAndPrivate)
{
    RuntimeFolder folder;
    SharedMemorySegment a, b;
    ASSERT_TRUE(a.open("block", 8));
    EXPECT_TRUE(a.created());
    EXPECT_EQ(static_cast<unsigned char*>(a.data())[7], 0);
    ASSERT_TRUE(b.open("block", 8));
    EXPECT_FALSE(b.created());
    static_cast<char*>(a.data())[3] = 'z';
    EXPECT_EQ(static_cast<char*>(b.data())[3], 'z');
    EXPECT_EQ(modeOf("/dev/shm" + QString::fromLatin1(sharedMemoryName("block"))), 0600u);
    // A larger open of the same name grows it instead of faulting beyond the end.
    SharedMemorySegment c;
    ASSERT_TRUE(c.open("block", 4096));
    static_cast<char*>(c.data())[4095] = 1;
    // Removes the name from /dev/shm, where the segment would otherwise outlast the test.
    EXPECT_TRUE(SharedMemorySegment::unlink("block"));
}

TEST(NamedEvent, SetWakesAWaiterAndResetClears)
{
    RuntimeFolder folder;
    NamedEvent a, b;
    ASSERT_TRUE(a.open("ev"));
    ASSERT_TRUE(b.open("ev"));
    EXPECT_FALSE(b.wait(20));
    // The delay lets the wait below normally begin first. If set() came earlier, the wait would
    // still succeed, because the event stays set until it is reset.
    std::thread setter([&] {
        QThread::msleep(30);
        a.set();
    });
    EXPECT_TRUE(b.wait(120000));
    setter.join();
    EXPECT_TRUE(b.isSet());
    b.reset();
    EXPECT_FALSE(a.isSet());
    SharedMemorySegment::unlink("ev.event");
}

TEST(WindowChannel, MessagesReachTheRegisteredClassOnly)
{
    RuntimeFolder folder;
    EXPECT_FALSE(postWindowMessage("Cls", 0x470)) << "nobody listens";
    WindowClassListener listener;
    ASSERT_TRUE(listener.registerClass("Cls"));
    EXPECT_EQ(modeOf(windowClassSocket("Cls")) & 0077, 0u);
    WindowClassListener second;
    EXPECT_FALSE(second.registerClass("Cls")) << "a live class cannot be taken";
    EXPECT_TRUE(findWindowClass("Cls"));

    QList<std::tuple<quint32, quint64, qint64>> got;
    QObject::connect(&listener, &WindowClassListener::messageReceived, [&](quint32 m, quint64 w, qint64 l) {
        got.append({m, w, l});
    });
    std::thread([] { postWindowMessage("Cls", WM_USER + 112, 21, -7); }).join();
    EXPECT_TRUE(postWindowMessage("Cls", WM_USER + 1));
    // The messages arrive while this thread runs its event loop, so the loop pumps it until both
    // are in or two minutes have passed.
    QElapsedTimer t;
    t.start();
    while (got.size() < 2 && t.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(got.size(), 2);
    // WM_USER is 0x400 and 112 is 0x70, which makes 0x470. The -7 shows that the last argument
    // keeps its sign on the way.
    EXPECT_TRUE(got.contains(std::make_tuple(quint32(0x470), quint64(21), qint64(-7))));

    // A socket left by a program that ended is taken over.
    listener.unregisterClass();
    EXPECT_FALSE(findWindowClass("Cls"));
    EXPECT_TRUE(second.registerClass("Cls"));
}

TEST(WindowChannel, AnotherUsersPeerIsIgnored)
{
    if (getuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    RuntimeFolder folder;
    WindowClassListener listener;
    ASSERT_TRUE(listener.registerClass("Cls"));
    QList<quint32> received;
    QObject::connect(&listener, &WindowClassListener::messageReceived, [&](quint32 m) { received << m; });
    // Open the folders and the socket, so that only the peer check stands in the other user's way.
    const QString socketPath = windowClassSocket("Cls");
    const QByteArray base = QFile::encodeName(folder.path());
    const QByteArray dir = QFile::encodeName(runtimeDir());
    ::chmod(QFile::encodeName(socketPath).constData(), 0666);
    ::chmod(dir.constData(), 0755);
    ::chmod(base.constData(), 0755);
    const QByteArray native = QFile::encodeName(socketPath);
    const pid_t child = fork();
    if (child == 0) {
        // The group goes first, since a process that has given up root may no longer change it.
        // Each failing step of the child has its own exit code, 2 to 5, so the status names the
        // step.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        // The sender's side refuses a listener of another user ...
        if (postWindowMessage("Cls", WM_USER + 1)) _exit(3);
        // ... and a raw peer that writes anyway is not heard.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        // addr is zero-filled, so the copied path ends in a NUL as long as it is shorter than
        // sun_path.
        std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            std::fprintf(stderr, "connect %s: %s\n", native.constData(), std::strerror(errno));
            _exit(4);
        }
        // 20 bytes is the size of the three message values together (4 + 8 + 8). The first two,
        // low byte first, read 0x470, which differs from the WM_USER + 1 sent later, so a frame
        // that got through would show.
        const char frame[20] = {0x70, 0x04};
        // A full write shows only that the kernel took the bytes. Whether the listener heard them
        // is judged by the parent, from received.
        const bool sent = ::write(fd, frame, sizeof(frame)) == ssize_t(sizeof(frame));
        ::usleep(200000);
        _exit(sent ? 0 : 5);
    }
    QElapsedTimer t;
    t.start();
    int status = 0;
    // WNOHANG keeps the parent from blocking: it has to serve the listener while the child
    // connects and writes, or the frame would not be put to the test.
    while (waitpid(child, &status, WNOHANG) == 0 && t.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::chmod(base.constData(), 0700);
    ::chmod(dir.constData(), 0700);
    // The own user is still heard; peers are taken in the order they came, so the other's frame, had it
    // been heard, would come first.
    EXPECT_TRUE(postWindowMessage("Cls", WM_USER + 1));
    ASSERT_TRUE(testsupport::spinUntil([&] { return !received.isEmpty(); }));
    // Compares the whole list, so a foreign 0x470 ahead of the own 0x401 fails the test.
    EXPECT_EQ(received, QList<quint32> {WM_USER + 1});
}
