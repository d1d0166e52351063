/*
 * Turns udev events, changes of the mount table and window messages about a client's devices into
 * arrival and removal records for one receiver. Create takes a first picture of the mounts and
 * opens the sources; Destroy closes them. CheckMounts compares a fresh table with m_mounts, while
 * FeedDeviceEvent can report a volume as gone before the table does and then notes its device in
 * m_goneDevices, so that the two do not report it twice. Both send their records through the event
 * loop, whereas window messages go to the receiver at once.
 */
#include "cards/CDeviceChangeDetector.h"

#include "base/MmcRedirect.h"
#include "base/UtilsPaths.h"
#include "platform/WindowChannel.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>

#include <fcntl.h>
#include <libudev.h>
#include <sys/sysmacros.h>
#include <unistd.h>

CDeviceChangeDetector::CDeviceChangeDetector(IDeviceChangeReceiver* receiver, bool create)
{
    if (create) Create(receiver);
}

CDeviceChangeDetector::~CDeviceChangeDetector()
{
    Destroy();
}

// The udev PRODUCT text holds hexadecimal numbers without leading zeros: "1a2/3f/100" becomes
// "VID_01A2&PID_003F". Fewer than two parts, a part that is not hexadecimal or a value above FFFF
// gives an empty name, which FeedDeviceEvent ignores.
QString CDeviceChangeDetector::InterfaceName(const QString& product)
{
    const QStringList parts = product.split(u'/');
    if (parts.size() < 2) return QString();
    bool ok1 = false, ok2 = false;
    const uint vid = parts[0].toUInt(&ok1, 16), pid = parts[1].toUInt(&ok2, 16);
    if (!ok1 || !ok2 || vid > 0xFFFF || pid > 0xFFFF) return QString();
    return QString::asprintf("VID_%04X&PID_%04X", vid, pid);
}

bool CDeviceChangeDetector::Create(IDeviceChangeReceiver* receiver)
{
    // Taken over before the test below, so a second call changes the receiver and leaves the open
    // sources as they are.
    m_receiver = receiver;
    if (m_created) return true;
    // The first test decides for the process whether the card-access module is loaded.
    MmcRedirect::IsActive(MmcRedirect::FEATURE_FILES);

    // If udev cannot be set up, m_monitor stays null and the detector goes on with the mount table
    // and the window messages.
    m_udev = udev_new();
    if (m_udev) {
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
        if (m_monitor) {
            // The filters have to be added before receiving is enabled. A null device type lets
            // the whole subsystem through.
            udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "block", nullptr);
            udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "usb", "usb_device");
            udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr);
            if (udev_monitor_enable_receiving(m_monitor) == 0) {
                m_udevNotifier = new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read, this);
                connect(m_udevNotifier, &QSocketNotifier::activated, this, [this] { onUdevReadable(); });
            } else {
                udev_monitor_unref(m_monitor);
                m_monitor = nullptr;
            }
        }
    }
    // Volumes mounted before this point form the starting picture and are not reported as
    // arrivals.
    m_mounts = readMounts();
    watchMounts();

    m_channel = new platform::WindowClassListener(this);
    if (m_channel->registerClass(QString::fromLatin1(WINDOW_CLASS)))
        connect(m_channel, &platform::WindowClassListener::messageReceived, this,
            [this](quint32 m, quint64 w, qint64 l) { onWindowMessage(m, w, l); });
    m_created = true;
    return true;
}

// Each notifier is deleted before its descriptor is closed, and the monitor is released before the
// udev context it came from. Pointers are set to null and the descriptor to -1, so a second call,
// such as the one from the destructor, does no harm.
void CDeviceChangeDetector::Destroy()
{
    delete m_udevNotifier;
    m_udevNotifier = nullptr;
    if (m_monitor) udev_monitor_unref(m_monitor);
    m_monitor = nullptr;
    if (m_udev) udev_unref(m_udev);
    m_udev = nullptr;
    delete m_mountNotifier;
    m_mountNotifier = nullptr;
    if (m_mountFd >= 0) ::close(m_mountFd);
    m_mountFd = -1;
    delete m_mountWatcher;
    m_mountWatcher = nullptr;
    delete m_channel;
    m_channel = nullptr;
    m_mounts.clear();
    m_goneDevices.clear();
    // Records still waiting in the event loop are dropped by handle while this is false.
    m_created = false;
}

void CDeviceChangeDetector::watchMounts()
{
    const QString path = CMountTable::Path();
    if (path.startsWith(QLatin1String("/proc/"))) {
        // The kernel's table signals a change as an exceptional condition on an open descriptor.
        m_mountFd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (m_mountFd >= 0) {
            m_mountNotifier = new QSocketNotifier(m_mountFd, QSocketNotifier::Exception, this);
            connect(m_mountNotifier, &QSocketNotifier::activated, this, [this] { CheckMounts(); });
        }
        return;
    }
    // A table in an ordinary file (tests) is watched with its folder, since a rewrite replaces it.
    m_mountWatcher = new QFileSystemWatcher(this);
    m_mountWatcher->addPath(QFileInfo(path).absolutePath());
    if (QFileInfo::exists(path)) m_mountWatcher->addPath(path);
    // QFileSystemWatcher forgets a file that is deleted or replaced, so the path is added again
    // when the new file appears. One rewrite may raise both signals; the second CheckMounts then
    // finds no difference and posts nothing.
    auto changed = [this, path] {
        if (QFileInfo::exists(path) && !m_mountWatcher->files().contains(path)) m_mountWatcher->addPath(path);
        CheckMounts();
    };
    connect(m_mountWatcher, &QFileSystemWatcher::fileChanged, this, changed);
    connect(m_mountWatcher, &QFileSystemWatcher::directoryChanged, this, changed);
}

std::map<QString, MountEntry> CDeviceChangeDetector::readMounts() const
{
    std::map<QString, MountEntry> mounts;
    QFile f(CMountTable::Path());
    // A table that cannot be opened reads as empty, and CheckMounts takes that as every volume
    // being gone.
    if (!f.open(QIODevice::ReadOnly)) return mounts;
    for (MountEntry& e : CMountTable::Parse(f.readAll())) {
        // Asked once per volume: the table is read again on every change of any mount.
        const auto known = m_mounts.find(e.mountPoint);
        // The earlier answer is reused only while the same device sits on the mount point; another
        // device there is asked about anew.
        e.usersMedia = known != m_mounts.end() && known->second.major == e.major && known->second.minor == e.minor
            ? known->second.usersMedia
            : CMountTable::IsUsersMedia(e);
        // emplace keeps the first entry when a mount point is listed twice.
        mounts.emplace(e.mountPoint, std::move(e));
    }
    return mounts;
}

// A volume is the pair of mount point and device number. If /media/a changes from device 8:1 to
// 8:17, the receiver gets a removal and then an arrival for the same point.
void CDeviceChangeDetector::CheckMounts()
{
    if (!m_created) return;
    std::map<QString, MountEntry> now = readMounts();
    QSet<quint64> stillListed;
    for (auto it = now.begin(); it != now.end();) {
        // Major in the upper 32 bits, minor in the lower: 8:17 becomes 0x800000011.
        // FeedDeviceEvent builds the same key.
        const quint64 dev = (quint64(it->second.major) << 32) | it->second.minor;
        // The removal was already posted and the mount erased from m_mounts, so a line that
        // lingers in the table would otherwise count as a new arrival.
        if (m_goneDevices.contains(dev)) {
            stillListed.insert(dev);
            it = now.erase(it);
        } else {
            ++it;
        }
    }
    // A device is forgotten once the table no longer lists it, so a later mount under the same
    // number is reported again.
    m_goneDevices = stillListed;
    for (const auto& [point, e] : m_mounts) {
        const auto it = now.find(point);
        if (it == now.end() || it->second.major != e.major || it->second.minor != e.minor)
            post(DBT_DEVICEREMOVECOMPLETE, Record {DBT_DEVTYP_VOLUME, point, 0, QString(), e.usersMedia});
    }
    for (const auto& [point, e] : now) {
        const auto it = m_mounts.find(point);
        if (it == m_mounts.end() || it->second.major != e.major || it->second.minor != e.minor)
            post(DBT_DEVICEARRIVAL, Record {DBT_DEVTYP_VOLUME, point, 0, QString(), e.usersMedia});
    }
    // Replaced only after both comparisons, which need the old table.
    m_mounts = std::move(now);
}

void CDeviceChangeDetector::FeedDeviceEvent(const DeviceEvent& event)
{
    if (!m_created) return;
    const bool added = event.action == QLatin1String("add");
    const bool removed = event.action == QLatin1String("remove");
    if (event.subsystem == QLatin1String("block")) {
        // A device that goes takes its mounts with it, even before the mount table says so.
        if (added) m_goneDevices.remove((quint64(event.major) << 32) | event.minor);
        if (removed) {
            for (auto it = m_mounts.begin(); it != m_mounts.end();) {
                if (it->second.major == event.major && it->second.minor == event.minor) {
                    m_goneDevices.insert((quint64(event.major) << 32) | event.minor);
                    post(DBT_DEVICEREMOVECOMPLETE,
                        Record {DBT_DEVTYP_VOLUME, it->first, 0, QString(), it->second.usersMedia});
                    it = m_mounts.erase(it);
                } else {
                    ++it;
                }
            }
        }
        return;
    }
    if (!added && !removed) return;
    // Events of the single interfaces of a USB device are left out. Those of hidraw pass, so one
    // device can post the same name more than once.
    if (event.subsystem == QLatin1String("usb") && event.devtype != QLatin1String("usb_device")) return;
    const QString name = InterfaceName(event.product);
    if (name.isEmpty()) return;
    post(added ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, Record {DBT_DEVTYP_DEVICEINTERFACE, QString(), 0, name});
}

// Takes one event per call; the notifier fires again while more are waiting.
void CDeviceChangeDetector::onUdevReadable()
{
    udev_device* dev = m_monitor ? udev_monitor_receive_device(m_monitor) : nullptr;
    if (!dev) return;
    DeviceEvent e;
    // libudev returns null for a value that is not there, which becomes an empty string.
    auto text = [](const char* s) { return s ? QString::fromUtf8(s) : QString(); };
    e.action = text(udev_device_get_action(dev));
    e.subsystem = text(udev_device_get_subsystem(dev));
    e.devtype = text(udev_device_get_devtype(dev));
    e.product = text(udev_device_get_property_value(dev, "PRODUCT"));
    if (e.product.isEmpty() && e.subsystem == QLatin1String("hidraw")) {
        // The parent belongs to dev and must not be released separately; its text is copied before
        // dev is released below.
        udev_device* usb = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_interface");
        if (usb) e.product = text(udev_device_get_property_value(usb, "PRODUCT"));
    }
    const dev_t n = udev_device_get_devnum(dev);
    e.major = major(n);
    e.minor = minor(n);
    udev_device_unref(dev);
    FeedDeviceEvent(e);
}

void CDeviceChangeDetector::onWindowMessage(quint32 message, quint64 wParam, qint64 lParam)
{
    if (!m_receiver) return;
    Record r;
    if (message == WM_DCD_REMOTEVOLUME) {
        r.deviceType = DBT_DEVTYP_VOLUME;
        r.usersMedia = true; // the client's drives are the session user's
        // The low 26 bits, one for each drive letter.
        r.unitMask = static_cast<unsigned long>(lParam) & 0x3FFFFFFu;
        if (r.unitMask == 0) return;
        // The root names a single drive letter even if several bits are set; unitMask carries them
        // all.
        r.root = QString(QChar(Utils::DevBitsToDriveChar(r.unitMask))) + QStringLiteral(":/");
    } else if (message == WM_DCD_REMOTEINTERFACE) {
        r.deviceType = DBT_DEVTYP_DEVICEINTERFACE;
        // The message is not read for a device name, so a fixed one goes out, without the product
        // part that InterfaceName writes.
        r.name = QStringLiteral("VID_7F31");
    } else {
        return;
    }
    // wParam is passed on as the event code. The record is a local object, so the receiver must
    // copy what it wants to keep.
    m_receiver->OnDeviceChange(unsigned(wParam), &r);
}

// The record is copied into a queued call, so the receiver runs after the loops over m_mounts have
// finished and cannot change the map under them.
void CDeviceChangeDetector::post(unsigned event, const Record& record)
{
    QMetaObject::invokeMethod(
        this, [this, event, record] { handle(event, record); }, Qt::QueuedConnection);
}

int CDeviceChangeDetector::handle(unsigned event, const Record& record)
{
    // Tested on delivery, since the detector may have been destroyed or given another receiver
    // after the record was posted.
    if (!m_created || !m_receiver) return 0;
    return m_receiver->OnDeviceChange(event, &record);
}

void CDeviceChangeDetector::InterfaceChange(bool arrived)
{
    // Read when the queued call runs, so the receiver hears the latest state and not the one at
    // the time of the call.
    m_recordedArrival = arrived;
    if (!m_pendingInterface)
        QMetaObject::invokeMethod(
            this, [this] { onInterfaceChange(); }, Qt::QueuedConnection);
}

void CDeviceChangeDetector::onInterfaceChange()
{
    if (m_receiver) m_receiver->OnMMCInterfaceChange(m_recordedArrival);
    m_pendingInterface = false;
}
