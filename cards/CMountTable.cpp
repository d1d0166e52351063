/*
 * Turns the block-device lines of a mount table into entries and adds what libudev knows of each
 * device. Read opens the file that Path chooses, passes its text to Parse and runs Describe on
 * each result. Find does a fresh Read on every call, so it sees the mounts of that moment. The
 * only shared state is the path override.
 */
#include "cards/CMountTable.h"

#include "platform/MountTable.h"

#include <QFile>
#include <QMutex>

#include <libudev.h>
#include <sys/sysmacros.h>

namespace {

QMutex s_tableMutex;
QString s_path;

// A null device gives an empty text, so a failed parent lookup can be passed straight in. The text
// is copied, because udev's string goes with the device.
QString attr(udev_device* dev, const char* name)
{
    const char* v = dev ? udev_device_get_sysattr_value(dev, name) : nullptr;
    return v ? QString::fromUtf8(v) : QString();
}

} // namespace

QString CMountTable::Path()
{
    // An override from SetPath wins over the environment, and the environment over the kernel's
    // table.
    QMutexLocker lock(&s_tableMutex);
    if (!s_path.isEmpty()) return s_path;
    const QString env = qEnvironmentVariable("ZURUZI_MOUNTINFO");
    return env.isEmpty() ? QStringLiteral("/proc/self/mountinfo") : env;
}

void CMountTable::SetPath(const QString& path)
{
    QMutexLocker lock(&s_tableMutex);
    s_path = path;
}

std::vector<MountEntry> CMountTable::Parse(const QByteArray& text)
{
    std::vector<MountEntry> entries;
    for (const QByteArray& line : text.split('\n')) {
        platform::MountInfo m;
        // Only block devices (major number not 0) can be cards.
        if (!platform::MountTable::ParseLine(line, &m, true) || m.major == 0) continue;
        MountEntry e;
        e.mountPoint = std::move(m.mountPoint);
        e.root = std::move(m.root);
        e.source = std::move(m.source);
        e.fsType = std::move(m.fsType);
        e.major = m.major;
        e.minor = m.minor;
        entries.push_back(std::move(e));
    }
    return entries;
}

void CMountTable::Describe(MountEntry& e)
{
    udev* u = udev_new();
    if (!u) return;
    // Block and character devices number separately, hence 'b'. Major 8, minor 17, for example, is
    // the partition sdb1.
    udev_device* dev = udev_device_new_from_devnum(u, 'b', makedev(e.major, e.minor));
    if (dev) {
        e.sysPath = QString::fromUtf8(udev_device_get_syspath(dev));
        // The partition's disk carries "removable" and the storage texts.
        udev_device* disk = dev;
        // The parent search starts above dev, so a volume on a whole, unpartitioned disk must use
        // dev itself.
        const char* type = udev_device_get_devtype(dev);
        if (!type || qstrcmp(type, "disk") != 0)
            disk = udev_device_get_parent_with_subsystem_devtype(dev, "block", "disk");
        if (disk) {
            e.removable = attr(disk, "removable").trimmed() == u"1";
            e.vendor = attr(disk, "device/vendor");
            e.product = attr(disk, "device/model");
            if (e.vendor.isEmpty() && e.product.isEmpty()) {
                udev_device* scsi = udev_device_get_parent_with_subsystem_devtype(disk, "scsi", "scsi_device");
                e.vendor = attr(scsi, "vendor");
                e.product = attr(scsi, "model");
            }
        }
        if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device")) {
            e.usbVendorId = attr(usb, "idVendor").trimmed().toLower();
            e.usbProductId = attr(usb, "idProduct").trimmed().toLower();
        }
        // Only dev is released: the disk, SCSI and USB parents are borrowed from it and end with
        // it.
        udev_device_unref(dev);
    }
    udev_unref(u);
}

std::vector<MountEntry> CMountTable::Read()
{
    QFile f(Path());
    if (!f.open(QIODevice::ReadOnly)) return {};
    // The kernel's table is a virtual file of unknown size: read to its end.
    std::vector<MountEntry> entries = Parse(f.readAll());
    for (MountEntry& e : entries) Describe(e);
    return entries;
}

bool CMountTable::Find(const QString& root, MountEntry* entry)
{
    // "/media/card/" becomes "/media/card", while "/" keeps its one character.
    QString want = root;
    while (want.size() > 1 && want.endsWith(u'/')) want.chop(1);
    for (MountEntry& e : Read()) {
        if (e.mountPoint == want) {
            if (entry) *entry = e;
            return true;
        }
    }
    return false;
}

bool CMountTable::IsUsersMedia(const MountEntry& e)
{
    return platform::MountTable::IsUsersRemovableMedia({e.mountPoint, e.root, e.source, e.fsType, e.major, e.minor});
}
