// A stand-in for the UDisks2 service on a private bus, for the eject tests:
//   cards_fake_udisks <bus address> [fail]
// Serves four block devices (sdb1 on a removable drive, sdc1 on another, sdd1 on a third, sde1 on a fixed
// drive) and prints every Unmount and PowerOff it is asked for; with "fail" every call fails.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QMap>
#include <QVariantMap>

#include <cstdio>

using InterfaceMap = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceMap>;
// The aliases matter to this macro: a bare comma between template arguments would split its single
// parameter in two.
Q_DECLARE_METATYPE(InterfaceMap)
Q_DECLARE_METATYPE(ManagedObjects)

namespace {
const QString kRoot = QStringLiteral("/org/freedesktop/UDisks2");

// Flushes after each line because stdout into a pipe is block-buffered; without it a waiting test
// would not see the line until exit.
void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

class FakeUDisks : public QDBusVirtualObject
{
public:
    explicit FakeUDisks(bool fail)
        : m_fail(fail)
    { }
    QString introspect(const QString&) const override { return QString(); }
    // Logs before it looks at the fail switch, so refused calls are printed too, as in "Unmount
    // /org/freedesktop/UDisks2/block_devices/sdb1". Returning true tells QtDBus that the message
    // has been answered here.
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override
    {
        say(m.member() + u' ' + m.path());
        if (m_fail) {
            c.send(m.createErrorReply(QStringLiteral("org.freedesktop.UDisks2.Error.Failed"), QStringLiteral("no")));
            return true;
        }
        if (m.member() == u"GetManagedObjects") {
            c.send(m.createReply(QVariant::fromValue(objects())));
            return true;
        }
        // Any other member gets an empty success reply and changes no state, so a later
        // GetManagedObjects still lists all the devices.
        c.send(m.createReply());
        return true;
    }

private:
    static ManagedObjects objects()
    {
        ManagedObjects o;
        // The device number packs major and minor into one value: 8:17 becomes (8 << 8) | 17 =
        // 2065. Minors must stay below 256 or they would run into the major.
        auto block = [&](const char* name, const char* drive, quint64 major, quint64 minor) {
            InterfaceMap ifaces;
            ifaces.insert(QStringLiteral("org.freedesktop.UDisks2.Block"),
                QVariantMap {
                    {QStringLiteral("Drive"), QVariant::fromValue(QDBusObjectPath(kRoot + "/drives/" + drive))},
                    {QStringLiteral("DeviceNumber"), QVariant::fromValue(quint64((major << 8) | minor))}});
            ifaces.insert(QStringLiteral("org.freedesktop.UDisks2.Filesystem"), QVariantMap {});
            o.insert(QDBusObjectPath(kRoot + "/block_devices/" + name), ifaces);
        };
        auto drive = [&](const char* name, bool removable) {
            InterfaceMap ifaces;
            ifaces.insert(QStringLiteral("org.freedesktop.UDisks2.Drive"),
                QVariantMap {{QStringLiteral("Removable"), removable}});
            o.insert(QDBusObjectPath(kRoot + "/drives/" + name), ifaces);
        };
        // The second argument must equal the name of a drive added below; otherwise the block's
        // Drive path would lead to an object that is not listed.
        block("sdb1", "Recorder", 8, 17);
        block("sdc1", "OtherMaker", 8, 33);
        block("sdd1", "NoVendor", 8, 49);
        block("sde1", "FixedDisk", 8, 65);
        drive("Recorder", true);
        drive("OtherMaker", true);
        drive("NoVendor", true);
        drive("FixedDisk", false);
        return o;
    }
    bool m_fail;
};
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    // Both types must be registered before the first reply, since QtDBus cannot marshal the nested
    // maps without it.
    qDBusRegisterMetaType<InterfaceMap>();
    qDBusRegisterMetaType<ManagedObjects>();
    QDBusConnection c = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), QStringLiteral("fake"));
    FakeUDisks fake(argc > 2 && qstrcmp(argv[2], "fail") == 0);
    if (!c.isConnected() || !c.registerService(QStringLiteral("org.freedesktop.UDisks2"))
        || !c.registerVirtualObject(kRoot, &fake, QDBusConnection::SubPath))
        return 1;
    // Printed only once the name and the object tree are registered, so a test that waits for it
    // can call at once.
    say(QStringLiteral("ready"));
    return app.exec();
}
