/*
 * Finds the matching USB recorders by reading UDisks2's whole object tree once, then works on that
 * snapshot with blocking D-Bus calls. Block devices lead to their drives, the drives are filtered
 * by removability and vendor id, file systems are unmounted, and the collected drives are powered
 * off at the end. The bus address and the vendor lookup are picked up at the start of each run.
 * The retry delay is merely held here: EjectRecorders makes one attempt and does not wait.
 */
#include "cards/CardEject.h"

#include "cards/CMountTable.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QVariantMap>

#include <atomic>
#include <sys/sysmacros.h>

namespace {

using InterfaceMap = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceMap>;

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kBlock = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kDrive = QStringLiteral("org.freedesktop.UDisks2.Drive");
const QString kFilesystem = QStringLiteral("org.freedesktop.UDisks2.Filesystem");

// Guards s_busAddress; the retry delay is atomic and needs no lock.
QMutex s_ejectMutex;
QString s_busAddress;
std::atomic<unsigned long> s_retryDelay {1000};

// CMountTable::Describe works from the major and minor numbers, so the packed device number is
// split first: 2065 (0x811) gives major 8 and minor 17.
QString udevVendorId(quint64 deviceNumber)
{
    MountEntry e;
    e.major = major(dev_t(deviceNumber));
    e.minor = minor(dev_t(deviceNumber));
    CMountTable::Describe(e);
    return e.usbVendorId;
}

// The address is copied under the lock and the connection opened after it, so a slow connect does
// not hold up SetBusAddress.
QDBusConnection bus()
{
    QString address;
    {
        QMutexLocker lock(&s_ejectMutex);
        address = s_busAddress;
    }
    if (address.isEmpty()) return QDBusConnection::systemBus();
    return QDBusConnection::connectToBus(address, QStringLiteral("zuruzi-card-eject"));
}

// Waits up to 30 seconds for the answer; an error other than NotMounted, a timeout included, gives
// false.
bool call(QDBusConnection& c, const QString& path, const QString& interface, const QString& method)
{
    QDBusMessage m = QDBusMessage::createMethodCall(kService, path, interface, method);
    // Unmount and PowerOff both take one map of options. It is empty here but must be sent, or the
    // call would not match their signature.
    m << QVariantMap();
    const QDBusMessage reply = c.call(m, QDBus::Block, 30000);
    // A file system that is not mounted has nothing to unmount.
    return reply.type() == QDBusMessage::ReplyMessage
        || reply.errorName() == QLatin1String("org.freedesktop.UDisks2.Error.NotMounted");
}

} // namespace

Q_DECLARE_METATYPE(InterfaceMap)
Q_DECLARE_METATYPE(ManagedObjects)

namespace CardEject {

void SetVendorIdLookup(VendorIdFn fn)
{
    platform::ServiceRoot::process().installValue<VendorIdFn>(std::move(fn));
}

void SetBusAddress(const QString& address)
{
    QMutexLocker lock(&s_ejectMutex);
    s_busAddress = address;
}

unsigned long RetryDelayMs()
{
    return s_retryDelay.load();
}

void SetRetryDelayMs(unsigned long ms)
{
    s_retryDelay = ms;
}

bool EjectRecorders()
{
    qDBusRegisterMetaType<InterfaceMap>();
    qDBusRegisterMetaType<ManagedObjects>();
    QDBusConnection c = bus();
    if (!c.isConnected()) {
        // Left registered, a dead connection would be handed out again by the next connectToBus
        // under the same name.
        QDBusConnection::disconnectFromBus(c.name());
        return false;
    }
    const QDBusMessage reply
        = c.call(QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/UDisks2"),
                     QStringLiteral("org.freedesktop.DBus.ObjectManager"), QStringLiteral("GetManagedObjects")),
            QDBus::Block, 30000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    ManagedObjects objects;
    reply.arguments().first().value<QDBusArgument>() >> objects;

    const VendorIdFn* installed = platform::ServiceRoot::get<VendorIdFn>();
    // An installed but empty function counts as none, so the udev lookup is used.
    const VendorIdFn lookup = installed && *installed ? *installed : VendorIdFn(udevVendorId);

    // A set, because several partitions of one drive appear as separate block devices and the
    // drive is to be powered off once.
    QSet<QString> drives;
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        const InterfaceMap& ifaces = it.value();
        if (!ifaces.contains(kBlock)) continue;
        const QVariantMap block = ifaces.value(kBlock);
        const QString drive = block.value(QStringLiteral("Drive")).value<QDBusObjectPath>().path();
        if (drive.isEmpty() || drive == u"/") continue;
        // A drive path that is not in the snapshot gives an empty map; both flags then read false
        // and the device is skipped.
        const InterfaceMap driveIfaces = objects.value(QDBusObjectPath(drive));
        const QVariantMap d = driveIfaces.value(kDrive);
        if (!d.value(QStringLiteral("Removable")).toBool() && !d.value(QStringLiteral("MediaRemovable")).toBool())
            continue;
        // Trimmed and in lower case, so a lookup that answers "7F31" with a line break still
        // matches.
        const QString vendor = lookup(block.value(QStringLiteral("DeviceNumber")).toULongLong()).trimmed().toLower();
        if (vendor != u"7f31" && vendor != u"eeff") continue; // unknown vendor: never ejected
        if (ifaces.contains(kFilesystem) && !call(c, it.key().path(), kFilesystem, QStringLiteral("Unmount"))) continue;
        drives.insert(drive);
    }
    bool ejected = false;
    for (const QString& drive : drives)
        if (call(c, drive, kDrive, QStringLiteral("PowerOff"))) ejected = true;
    // The system bus connection is shared by the process and stays open; just the separately named
    // one is closed.
    if (c.name() != QDBusConnection::systemBus().name()) QDBusConnection::disconnectFromBus(c.name());
    return ejected;
}

} // namespace CardEject
