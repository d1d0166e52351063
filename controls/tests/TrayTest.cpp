/*
 * Runs CTrayIcon2 against a dbus-daemon started just for this suite, with a TestWatcher on a
 * second thread in the role of the desktop's tray. The suite set-up starts the daemon, hands its
 * address to StatusNotifierItem and then starts the watcher's thread; each test registers the
 * watcher again if needed and begins with an empty item list. The tests compare two views of one
 * icon: what the tray object reports (last command, flags, tip) and what a separate client
 * connection reads or calls over the bus. Clicks and registrations arrive through the event loop,
 * so tests spin it before they look.
 */
#include "ControlsFixture.h"
#include "TrayWatcher.h"
#include "controls/CTrayIcon2.h"
#include "platform/StatusNotifierItem.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QPixmap>
#include <QtEndian>

namespace {

// Holds the daemon together with the directory of its configuration and socket. The destructor
// stops the process before the members go, and dir, declared first, is destroyed last.
class PrivateBus
{
public:
    bool start()
    {
        const QString conf = dir.file("session.conf");
        testsupport::writeFile(conf,
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                .arg(dir.path())
                .toUtf8());
        // The configuration names only a directory for the socket, so the daemon picks the file
        // name and has to print the address. With --nofork it stays the direct child, which lets
        // terminate() reach it.
        daemon.start("dbus-daemon", {"--config-file=" + conf, "--nofork", "--print-address=1"});
        if (!daemon.waitForStarted(5000)) return false;
        // The line may arrive in pieces, so reading goes on until the newline. The 5 seconds apply
        // to each wait; with no output at all the address stays empty and start() answers false.
        QByteArray line;
        while (!line.contains('\n') && daemon.waitForReadyRead(5000)) line += daemon.readAllStandardOutput();
        address = QString::fromUtf8(line).trimmed();
        return !address.isEmpty();
    }
    ~PrivateBus()
    {
        daemon.terminate();
        daemon.waitForFinished(3000);
    }
    testsupport::TempDir dir;
    QProcess daemon;
    QString address;
};

class Tray : public ControlsTest
{
protected:
    static void SetUpTestSuite()
    {
        bus = new PrivateBus;
        ASSERT_TRUE(bus->start());
        // Set before a test makes its first icon, so that the items meet the watcher on this bus.
        platform::StatusNotifierItem::setBusAddress(bus->address);
        watcherThread = new QThread;
        watcherThread->start();
        // Made without a parent, since moveToThread refuses an object that has one.
        watcher = new TestWatcher;
        watcher->moveToThread(watcherThread);
    }
    static void TearDownTestSuite()
    {
        stopWatcher();
        // Deleted on its own thread, and before quit(): the blocking call needs that thread's
        // event loop and would not return once the loop had ended.
        QMetaObject::invokeMethod(
            watcher, [] { delete watcher; }, Qt::BlockingQueuedConnection);
        watcherThread->quit();
        watcherThread->wait();
        delete watcherThread;
        platform::StatusNotifierItem::setBusAddress(QString());
        QDBusConnection::disconnectFromBus("test-client");
        delete bus;
    }
    void SetUp() override
    {
        ControlsTest::SetUp();
        // From the second test on the watcher is usually there already: connectToBus hands back
        // the open connection of that name, and the results of the two register calls are not
        // looked at.
        startWatcher();
        // The watcher does not drop items that leave the bus, so names from earlier tests would
        // spoil the exact list comparison in AddModifyDelete.
        watcher->forget();
    }
    static void startWatcher()
    {
        // Blocks until the watcher's thread is done, so the caller can rely on the name being
        // owned. It must not be called from that thread, where it would deadlock.
        QMetaObject::invokeMethod(
            watcher,
            [] {
                QDBusConnection c = QDBusConnection::connectToBus(bus->address, "test-watcher");
                // The object comes before the name: whoever sees the name appear can call the
                // object at once.
                c.registerObject("/StatusNotifierWatcher", watcher, QDBusConnection::ExportAllContents);
                c.registerService("org.kde.StatusNotifierWatcher");
            },
            Qt::BlockingQueuedConnection);
    }
    static void stopWatcher()
    {
        QMetaObject::invokeMethod(
            watcher,
            [] {
                QDBusConnection c("test-watcher");
                // The reverse of startWatcher, name first. The connection closes when c, the last
                // reference here, goes out of scope.
                c.unregisterService("org.kde.StatusNotifierWatcher");
                c.unregisterObject("/StatusNotifierWatcher");
                QDBusConnection::disconnectFromBus("test-watcher");
            },
            Qt::BlockingQueuedConnection);
    }
    // The fixed name makes each call reuse one connection, separate from the watcher's.
    static QDBusConnection client() { return QDBusConnection::connectToBus(bus->address, "test-client"); }
    static void click(const QString& service, const QString& method)
    {
        QDBusMessage m
            = QDBusMessage::createMethodCall(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", method);
        // The two integers are the x and y position that the item's click methods take. The reply
        // is not awaited; callers spin the event loop until the effect shows.
        m << 0 << 0;
        client().asyncCall(m);
    }
    // An error reply yields a default value, so it reads as false.
    static bool onBus(const QString& service) { return client().interface()->isServiceRegistered(service).value(); }
    // The first pixel of each picture the host gets for the item's icon (ARGB).
    static QList<quint32> hostPixels(const QString& service)
    {
        QDBusMessage get
            = QDBusMessage::createMethodCall(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get");
        get << "org.kde.StatusNotifierItem"
            << "IconPixmap";
        // BlockWithGui keeps this thread's events running during the wait; the item that must
        // answer lives in this same process.
        const QDBusMessage reply = client().call(get, QDBus::BlockWithGui, 5000);
        // An error or a timeout gives an empty list, which fails the comparison with an expected
        // pixel.
        if (reply.type() != QDBusMessage::ReplyMessage) return {};
        platform::SniIconList icons;
        // Get wraps its result in a variant, and the array of structures inside stays a raw
        // QDBusArgument until the operator for SniIconList reads it.
        reply.arguments().at(0).value<QDBusVariant>().variant().value<QDBusArgument>() >> icons;
        QList<quint32> out;
        // Pixels travel in network byte order: the bytes FF FF 00 00 become 0xFFFF0000, the value
        // of QColor(Qt::red).rgba().
        for (const platform::SniIcon& icon : icons)
            if (icon.data.size() >= 4) out << qFromBigEndian<quint32>(icon.data.constData());
        return out;
    }
    static QIcon colour(Qt::GlobalColor c)
    {
        QPixmap p(16, 16);
        p.fill(c);
        return QIcon(p);
    }

    static PrivateBus* bus;
    static QThread* watcherThread;
    static TestWatcher* watcher;
};
PrivateBus* Tray::bus = nullptr;
QThread* Tray::watcherThread = nullptr;
TestWatcher* Tray::watcher = nullptr;

} // namespace

TEST_F(Tray, AddModifyDelete)
{
    CTrayIcon2 tray(120);
    EXPECT_EQ(tray.GetTip(), "Eject the card") << "the tip of the icon's string";
    // Without an icon SetTip answers true but stores nothing, and the shell call count below stays
    // 0.
    EXPECT_TRUE(tray.SetTip("not kept")) << "no icon yet";
    EXPECT_EQ(tray.GetTip(), "Eject the card");
    EXPECT_TRUE(tray.SetIcon(0u)) << "nothing to remove";
    EXPECT_EQ(tray.shellCalls(), 0);

    ASSERT_TRUE(tray.SetIcon(colour(Qt::red), nullptr));
    EXPECT_EQ(tray.lastCommand(), CTrayIcon2::NIM_ADD);
    // No window is set, so NIF_MESSAGE is absent.
    EXPECT_EQ(tray.lastFlags(), CTrayIcon2::NIF_ICON | CTrayIcon2::NIF_TIP);
    const QString service = tray.statusNotifierItem()->serviceName();
    EXPECT_EQ(watcher->items(), QStringList {service}) << "the watcher took the item";
    EXPECT_TRUE(onBus(service));
    // The list must match whole, so a second picture would fail as well as a wrong colour.
    EXPECT_EQ(hostPixels(service), QList<quint32> {QColor(Qt::red).rgba()});

    // The tip as the host reads it, cut to the field.
    const QString longTip(300, u'x');
    // 300 characters go in; both GetTip and the title read over the bus must hold 128.
    ASSERT_TRUE(tray.SetTip(longTip));
    EXPECT_EQ(tray.lastCommand(), CTrayIcon2::NIM_MODIFY);
    EXPECT_EQ(tray.GetTip().size(), 128);
    QDBusMessage get
        = QDBusMessage::createMethodCall(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get");
    get << "org.kde.StatusNotifierItem"
        << "ToolTip";
    const QDBusMessage reply = client().call(get, QDBus::BlockWithGui, 5000);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    platform::SniToolTip tip;
    reply.arguments().at(0).value<QDBusVariant>().variant().value<QDBusArgument>() >> tip;
    EXPECT_EQ(tip.title, QString(128, u'x'));

    // With an icon shown, the next one is a modification, and it replaces the picture instead of
    // adding a second.
    ASSERT_TRUE(tray.SetIcon(colour(Qt::blue), nullptr));
    EXPECT_EQ(tray.lastCommand(), CTrayIcon2::NIM_MODIFY);
    EXPECT_EQ(tray.statusNotifierItem()->iconPixmap().size(), 1);
    EXPECT_EQ(hostPixels(service), QList<quint32> {QColor(Qt::blue).rgba()}) << "the host gets the icon set last";

    // A null icon removes the item, and its name leaves the bus.
    ASSERT_TRUE(tray.SetIcon(QIcon(), nullptr));
    EXPECT_EQ(tray.lastCommand(), CTrayIcon2::NIM_DELETE);
    EXPECT_TRUE(tray.GetHICON().isNull());
    EXPECT_FALSE(onBus(service));
    // The first argument is the icon id: 121 is not this tray's and gives 0, while 120 gives 1
    // even with the icon removed.
    EXPECT_EQ(tray.OnTrayNotification(121, CTrayIcon2::WM_LBUTTONUP), 0);
    EXPECT_EQ(tray.OnTrayNotification(120, CTrayIcon2::WM_LBUTTONUP), 1);
}

TEST_F(Tray, ClicksReachTheWindowQueued)
{
    QObject window;
    CTrayIcon2 tray(120);
    QList<std::tuple<unsigned, quintptr, quintptr>> got;
    QObject::connect(&tray, &CTrayIcon2::trayMessage, [&](unsigned message, quintptr w, quintptr l) {
        got.append({message, w, l});
    });

    ASSERT_TRUE(tray.SetIcon(colour(Qt::red), nullptr));
    EXPECT_FALSE(tray.lastFlags() & CTrayIcon2::NIF_MESSAGE);
    click(tray.statusNotifierItem()->serviceName(), "Activate");
    // The condition never holds, so this waits out the 200 ms in which an unwanted message could
    // arrive.
    spinUntil([] { return false; }, 200);
    EXPECT_TRUE(got.isEmpty()) << "no window: the icon sends nothing";

    tray.SetNotificationWnd(&window, 0x0400 + 3343);
    // The flags are those of the last command, so another SetIcon is needed before NIF_MESSAGE can
    // show.
    ASSERT_TRUE(tray.SetIcon(colour(Qt::green), nullptr));
    EXPECT_TRUE(tray.lastFlags() & CTrayIcon2::NIF_MESSAGE);
    click(tray.statusNotifierItem()->serviceName(), "Activate");
    // Each click is awaited before the next is sent, which fixes the order of the entries in got.
    ASSERT_TRUE(spinUntil([&] { return got.size() == 1; }));
    click(tray.statusNotifierItem()->serviceName(), "ContextMenu");
    ASSERT_TRUE(spinUntil([&] { return got.size() == 2; }));
    click(tray.statusNotifierItem()->serviceName(), "SecondaryActivate");
    ASSERT_TRUE(spinUntil([&] { return got.size() == 3; }));
    EXPECT_EQ(got[0], std::make_tuple(0x0400u + 3343, quintptr(120), quintptr(CTrayIcon2::WM_LBUTTONUP)));
    EXPECT_EQ(got[1], std::make_tuple(0x0400u + 3343, quintptr(120), quintptr(CTrayIcon2::WM_RBUTTONUP)));
    EXPECT_EQ(got[2], std::make_tuple(0x0400u + 3343, quintptr(120), quintptr(CTrayIcon2::WM_MBUTTONUP)));
}

TEST_F(Tray, WatcherGoneAndBack)
{
    CTrayIcon2 tray(120);
    ASSERT_TRUE(tray.SetIcon(colour(Qt::red), nullptr));
    const QString service = tray.statusNotifierItem()->serviceName();

    // The notification host restarts: the item registers again by itself.
    stopWatcher();
    // Cleared while the watcher is away; otherwise the old entry would satisfy the wait below
    // without a new registration.
    watcher->forget();
    startWatcher();
    ASSERT_TRUE(spinUntil([&] { return watcher->items().contains(service); }));
    EXPECT_TRUE(tray.SetIcon(colour(Qt::blue), nullptr));

    // No watcher and no tray: false, and no icon.
    stopWatcher();
    CTrayIcon2 orphan(120);
    EXPECT_FALSE(orphan.SetIcon(colour(Qt::red), nullptr));
    EXPECT_TRUE(orphan.GetHICON().isNull());
    // The failed attempt still counts as the last command. Since no icon was kept, the retry below
    // is an add again, not a modification.
    EXPECT_EQ(orphan.lastCommand(), CTrayIcon2::NIM_ADD);
    startWatcher();
    EXPECT_TRUE(orphan.SetIcon(colour(Qt::red), nullptr)) << "the next call adds it anew";
    EXPECT_EQ(orphan.lastCommand(), CTrayIcon2::NIM_ADD);
}

TEST_F(Tray, StandardIconsAndResourceIcons)
{
    CTrayIcon2 tray(120);
    EXPECT_FALSE(tray.SetStandardIcon(nullptr, nullptr));
    EXPECT_FALSE(tray.SetStandardIcon("IDI_NONSENSE", nullptr));
    EXPECT_FALSE(tray.SetIcon(4711u, nullptr)) << "a missing icon";
    EXPECT_TRUE(tray.GetHICON().isNull());
    ASSERT_TRUE(tray.SetIcon(500u, nullptr));
    EXPECT_EQ(tray.GetTip(), "Eject the card") << "a null tip keeps the tip held";
    // The tip is replaced before the icon is looked up, so a call that fails can still change the
    // tip.
    EXPECT_FALSE(tray.SetIcon(121u)) << "no icon 121";
    EXPECT_EQ(tray.GetTip(), "Second tip") << "its string became the tip first";
    EXPECT_FALSE(tray.GetHICON().isNull()) << "the shown icon stays";
    EXPECT_TRUE(tray.SetStandardIcon("IDI_WARNING", nullptr));
}
