#include "cards/CMountTable.h"

#include <QFile>
#include <QMutex>

#include <libudev.h>
#include <sys/sysmacros.h>

namespace {

QMutex s_mutex;
QString s_path;

// Octal escapes of the kernel ("\040" a blank, "\011", "\012", "\134"); anything else stays as written.
QByteArray unescape(QByteArrayView field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], d = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && d >= '0' && d <= '7') {
                out += char(((a - '0') << 6) | ((b - '0') << 3) | (d - '0'));
                i += 3;
                continue;
            }
        }
        out += c;
    }
    return out;
}

bool parseDevice(QByteArrayView text, unsigned& major, unsigned& minor)
{
    const qsizetype colon = text.indexOf(':');
    if (colon <= 0 || colon == text.size() - 1 || text.size() > 24) return false;
    bool ok1 = false, ok2 = false;
    major = text.first(colon).toByteArray().toUInt(&ok1);
    minor = text.sliced(colon + 1).toByteArray().toUInt(&ok2);
    return ok1 && ok2;
}

QString attr(udev_device* dev, const char* name)
{
    const char* v = dev ? udev_device_get_sysattr_value(dev, name) : nullptr;
    return v ? QString::fromUtf8(v) : QString();
}

} // namespace

QString CMountTable::Path()
{
    QMutexLocker lock(&s_mutex);
    if (!s_path.isEmpty()) return s_path;
    const QString env = qEnvironmentVariable("ZURUZI_MOUNTINFO");
    return env.isEmpty() ? QStringLiteral("/proc/self/mountinfo") : env;
}

void CMountTable::SetPath(const QString& path)
{
    QMutexLocker lock(&s_mutex);
    s_path = path;
}

std::vector<MountEntry> CMountTable::Parse(const QByteArray& text)
{
    std::vector<MountEntry> entries;
    for (const QByteArray& line : text.split('\n')) {
        // id parent major:minor root mount-point options [optional...] - fstype source super-options
        QList<QByteArray> f;
        for (const QByteArray& part : line.split(' '))
            if (!part.isEmpty()) f << part;
        if (f.size() < 10) continue;
        qsizetype dash = -1;
        for (qsizetype i = 6; i < f.size(); ++i) {
            if (f[i] == "-") {
                dash = i;
                break;
            }
        }
        if (dash < 0 || dash + 2 >= f.size()) continue;
        MountEntry e;
        if (!parseDevice(f[2], e.major, e.minor) || e.major == 0) continue;
        e.root = QString::fromUtf8(unescape(f[3]));
        e.mountPoint = QString::fromUtf8(unescape(f[4]));
        if (!e.mountPoint.startsWith(u'/')) continue;
        e.fsType = QString::fromUtf8(unescape(f[dash + 1]));
        e.source = QString::fromUtf8(unescape(f[dash + 2]));
        entries.push_back(std::move(e));
    }
    return entries;
}

void CMountTable::Describe(MountEntry& e)
{
    udev* u = udev_new();
    if (!u) return;
    udev_device* dev = udev_device_new_from_devnum(u, 'b', makedev(e.major, e.minor));
    if (dev) {
        e.sysPath = QString::fromUtf8(udev_device_get_syspath(dev));
        // The partition's disk carries "removable" and the storage texts.
        udev_device* disk = dev;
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
