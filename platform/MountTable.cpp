/*
 * Reads the kernel's mount table and decides what each mount is to the user. Read takes the text
 * from Path and passes it to Parse, which turns each line into a MountInfo through ParseLine. The
 * classifying methods then work on single entries by type, mount point and device number, with
 * sysfs asked for the removable flag. Drives filters a table through IsUsersPlace, and Holding
 * finds the entry a path lies on. The configurable paths are shared by the whole process.
 */
#include "platform/MountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QStringList>
#include <QUrl>

#include <pwd.h>
#include <unistd.h>

namespace platform {

namespace {

// Guards the three settings below. Each accessor returns a copy made under the lock, and the lock
// is not recursive, so it must not be held while calling another accessor.
QMutex s_mutex;
QString s_path;
QString s_sysfs;
QStringList s_userMedia;

// Loop devices: images of files, mounted by whoever set them up.
constexpr unsigned kLoopMajor = 7;

bool parseDevice(QByteArrayView text, unsigned& major, unsigned& minor)
{
    const qsizetype colon = text.indexOf(':');
    if (colon <= 0 || colon == text.size() - 1 || text.size() > 24) return false;
    bool ok1 = false, ok2 = false;
    major = text.first(colon).toByteArray().toUInt(&ok1);
    minor = text.sliced(colon + 1).toByteArray().toUInt(&ok2);
    return ok1 && ok2;
}

// The added slash keeps "/media/anna" from counting as below "/media/ann". With "/" as the folder
// only "/" itself matches, so callers treat the root separately.
bool below(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder + u'/');
}

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    return path;
}

const QStringList& pseudoTypes()
{
    static const QStringList types {"proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "securityfs", "pstore",
        "bpf", "debugfs", "tracefs", "configfs", "fusectl", "mqueue", "hugetlbfs", "autofs", "binfmt_misc", "efivarfs",
        "rpc_pipefs", "nsfs", "overlay", "squashfs", "selinuxfs", "fuse.portal", "fuse.gvfsd-fuse"};
    return types;
}

bool belowTemporaryFolder(const QString& path)
{
    for (const QString& folder : {QStringLiteral("/tmp"), QStringLiteral("/var/tmp"), QDir::tempPath()})
        if (below(path, withoutTrailingSlash(folder))) return true;
    return false;
}

// A volume in a user's folder of the desktop's media folders ("/media/<name>/<volume>"); a volume mounted
// right at "/media/<name>" (a system's own /media/cdrom, /media/usb0) is nobody's in particular.
bool belowAnyUsersMedia(const QString& path)
{
    for (const QLatin1StringView media : {QLatin1StringView("/media/"), QLatin1StringView("/run/media/")}) {
        if (!path.startsWith(media)) continue;
        // In "/media/ann/usb" the slash after "ann" has a name before and after it, so the path
        // counts; "/media/cdrom" has no further slash and does not.
        const qsizetype slash = path.indexOf(u'/', media.size());
        if (slash > media.size() && slash + 1 < path.size()) return true;
    }
    return false;
}

// Looked up once for the effective user and then kept for the life of the process; empty when the
// user has no passwd entry.
QString userName()
{
    static const QString name = [] {
        const passwd* pw = ::getpwuid(::geteuid());
        return pw && pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : QString();
    }();
    return name;
}

} // namespace

QStringList MountTable::UserMediaFolders()
{
    {
        QMutexLocker lock(&s_mutex);
        if (!s_userMedia.isEmpty()) return s_userMedia;
    }
    const QString user = userName();
    // A slash in the name would make the paths below point at some other folder, so such a name
    // yields no folders, as an empty one does.
    if (user.isEmpty() || user.contains(u'/')) return {};
    return {QStringLiteral("/media/") + user, QStringLiteral("/run/media/") + user};
}

void MountTable::SetUserMediaFolders(const QStringList& folders)
{
    QMutexLocker lock(&s_mutex);
    s_userMedia.clear();
    // below() appends its own slash, so a folder stored with a trailing one would match nothing
    // beneath it.
    for (const QString& folder : folders) s_userMedia << withoutTrailingSlash(QDir::cleanPath(folder));
}

bool MountTable::IsUsersRemovableMedia(const MountInfo& m)
{
    const QString point = withoutTrailingSlash(QDir::cleanPath(m.mountPoint));
    // The user's own folders have to be tested first, since belowAnyUsersMedia matches them as
    // well and would turn them away.
    for (const QString& folder : UserMediaFolders())
        if (below(point, folder)) return true;
    if (belowAnyUsersMedia(point) || belowTemporaryFolder(point)) return false;
    return IsRemovableDevice(m.major, m.minor);
}

// The order decides: system mounts are out before anything else, this user's media are in before
// the test for other users' folders, and only what remains is judged by its type or device.
bool MountTable::IsUsersPlace(const MountInfo& m)
{
    if (IsSystem(m)) return false;
    if (IsUsersRemovableMedia(m)) return true;
    const QString point = withoutTrailingSlash(QDir::cleanPath(m.mountPoint));
    if (belowAnyUsersMedia(point) || belowTemporaryFolder(point)) return false;
    if (IsNetwork(m)) return true;
    if (m.fsType == u"tmpfs" || m.fsType == u"ramfs")
        return below(point, QStringLiteral("/media")) || below(point, QStringLiteral("/mnt"))
            || below(point, QStringLiteral("/run/media"));
    // Linux gives major 0 to file systems without a block device of their own, so what passes here
    // is a real disk.
    return m.major != 0 && m.major != kLoopMajor;
}

// The environment is asked on each call while no path is set; setting an empty path returns to it.
QString MountTable::Path()
{
    QMutexLocker lock(&s_mutex);
    if (!s_path.isEmpty()) return s_path;
    const QString env = qEnvironmentVariable("ZURUZI_MOUNTINFO");
    return env.isEmpty() ? QStringLiteral("/proc/self/mountinfo") : env;
}

void MountTable::SetPath(const QString& path)
{
    QMutexLocker lock(&s_mutex);
    s_path = path;
}

QString MountTable::SysfsRoot()
{
    QMutexLocker lock(&s_mutex);
    return s_sysfs.isEmpty() ? QStringLiteral("/sys") : s_sysfs;
}

void MountTable::SetSysfsRoot(const QString& root)
{
    QMutexLocker lock(&s_mutex);
    s_sysfs = root;
}

QByteArray MountTable::Unescape(QByteArrayView field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], d = field[i + 3];
            // The first digit ends at 3 so that the value fits a byte. "\040" gives 0, 32 and 0
            // combined, which is 32, a space.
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

// Writes to out only when the whole line was accepted, so a failed call leaves the caller's entry
// as it was.
bool MountTable::ParseLine(const QByteArray& line, MountInfo* out, bool requireSuperOptions)
{
    // id parent major:minor root mount-point options [optional...] - fstype source super-options
    QList<QByteArray> f;
    for (const QByteArray& part : line.split(' '))
        if (!part.isEmpty()) f << part;
    // Six fields, the dash, type and source make 9; the super options are the tenth.
    if (f.size() < (requireSuperOptions ? 10 : 9)) return false;
    qsizetype dash = -1;
    // The search starts behind the six fixed fields because the number of optional fields varies
    // and the dash alone marks their end.
    for (qsizetype i = 6; i < f.size(); ++i) {
        if (f[i] == "-") {
            dash = i;
            break;
        }
    }
    if (dash < 0 || dash + 2 >= f.size()) return false;
    MountInfo e;
    if (!parseDevice(f[2], e.major, e.minor)) return false;
    // Names are decoded only after the split: a space in a mount point arrives as "\040" and would
    // otherwise break the field in two.
    e.root = QString::fromUtf8(Unescape(f[3]));
    e.mountPoint = QString::fromUtf8(Unescape(f[4]));
    if (!e.mountPoint.startsWith(u'/')) return false;
    e.fsType = QString::fromUtf8(Unescape(f[dash + 1]));
    e.source = QString::fromUtf8(Unescape(f[dash + 2]));
    *out = std::move(e);
    return true;
}

std::vector<MountInfo> MountTable::Parse(const QByteArray& text)
{
    std::vector<MountInfo> entries;
    // Maps a mount point to the position of its latest entry. A hidden entry is only emptied
    // during the loop and erased at the end, since erasing at once would shift the positions
    // stored here.
    QHash<QString, std::size_t> index;
    for (const QByteArray& line : text.split('\n')) {
        MountInfo e;
        if (!ParseLine(line, &e)) continue;
        e.mountPoint = withoutTrailingSlash(e.mountPoint);
        // A mount over an earlier one hides it.
        if (const auto it = index.constFind(e.mountPoint); it != index.cend()) entries[*it].mountPoint.clear();
        index.insert(e.mountPoint, entries.size());
        entries.push_back(std::move(e));
    }
    std::erase_if(entries, [](const MountInfo& m) { return m.mountPoint.isEmpty(); });
    return entries;
}

// A table that cannot be opened gives an empty list, the same as a table without valid lines.
std::vector<MountInfo> MountTable::Read()
{
    QFile f(Path());
    if (!f.open(QIODevice::ReadOnly)) return {};
    // The kernel's table is a virtual file of unknown size: read to its end.
    return Parse(f.readAll());
}

bool MountTable::IsNetwork(const MountInfo& m)
{
    static const QStringList types {"cifs", "smb3", "smbfs", "nfs", "nfs4", "ncpfs", "afs", "9p", "ceph", "davfs",
        "fuse.sshfs", "fuse.curlftpfs", "fuse.rclone", "fuse.davfs", "fuse.smbnetfs"};
    return types.contains(m.fsType);
}

bool MountTable::IsSystem(const MountInfo& m)
{
    if (pseudoTypes().contains(m.fsType)) return true;
    const QString& p = m.mountPoint;
    if (p == u"/") return false;
    // Desktop media lie below /run, so they have to be let through before the folder list, which
    // contains /run.
    if (below(p, QStringLiteral("/run/media"))) return false;
    static const QStringList folders {
        "/proc", "/sys", "/dev", "/run", "/boot", "/snap", "/var/lib", "/var/snap", "/efi"};
    for (const QString& folder : folders)
        if (below(p, folder)) return true;
    return false;
}

bool MountTable::IsRemovableDevice(unsigned major, unsigned minor)
{
    if (major == 0) return false;
    const QString dev = SysfsRoot() + QStringLiteral("/dev/block/%1:%2").arg(major).arg(minor);
    // The entry in dev/block is a link to the device's own folder. For 8:1 it may lead to
    // ".../block/sda/sda1", whose "partition" file sends the question up to ".../block/sda". A
    // device unknown to sysfs resolves to an empty path and counts as not removable.
    QString disk = QFileInfo(dev).canonicalFilePath();
    if (disk.isEmpty()) return false;
    // A partition's own folder has no removable flag; its disk is the folder above.
    if (QFileInfo::exists(disk + QStringLiteral("/partition"))) disk = QFileInfo(disk).path();
    QFile flag(disk + QStringLiteral("/removable"));
    if (!flag.open(QIODevice::ReadOnly)) return false;
    return flag.readAll().trimmed() == "1";
}

// The first match wins: a disc image is a CD-ROM even below /media, and a fixed disk mounted below
// /media is reported as removable without asking sysfs.
DriveType MountTable::Type(const MountInfo& m)
{
    if (IsNetwork(m)) return DriveRemote;
    if (m.fsType == u"iso9660" || m.fsType == u"udf") return DriveCdRom;
    if (m.fsType == u"tmpfs" || m.fsType == u"ramfs") return DriveRamDisk;
    if (below(m.mountPoint, QStringLiteral("/media")) || below(m.mountPoint, QStringLiteral("/run/media")))
        return DriveRemovable;
    if (IsRemovableDevice(m.major, m.minor)) return DriveRemovable;
    return DriveFixed;
}

// Splits the source by its form. "//nas/data/photos" gives server "nas" and share "data/photos";
// "ann@host:/srv/" gives "host" and "srv". out may be null when only the answer matters.
bool MountTable::Network(const MountInfo& m, NetworkMount* out)
{
    if (!IsNetwork(m)) return false;
    QString server, share;
    const QString& s = m.source;
    if (s.startsWith(QLatin1String("//")) || s.startsWith(QLatin1String("\\\\"))) {
        // cifs: //server/share[/folder]
        QString rest = s.mid(2);
        rest.replace(u'\\', u'/');
        const qsizetype slash = rest.indexOf(u'/');
        server = slash < 0 ? rest : rest.left(slash);
        share = slash < 0 ? QString() : rest.mid(slash + 1);
    } else if (s.contains(QLatin1String("://"))) {
        // This form has to be tested before the plain colon, which would take "https" for the
        // server. The host comes without user name or port.
        const QUrl url(s);
        server = url.host();
        share = url.path();
    } else if (const qsizetype colon = s.indexOf(u':'); colon > 0) {
        // nfs server:/export, sshfs [user@]host:folder
        server = s.left(colon);
        if (const qsizetype at = server.lastIndexOf(u'@'); at >= 0) server = server.mid(at + 1);
        share = s.mid(colon + 1);
    } else {
        return false;
    }
    while (share.startsWith(u'/')) share.remove(0, 1);
    while (share.endsWith(u'/')) share.chop(1);
    if (server.isEmpty()) return false;
    // A source such as "host:" names no share, so the last folder of the mount point stands in for
    // it.
    if (share.isEmpty()) share = QFileInfo(m.mountPoint).fileName();
    if (out) *out = {server, share, m.mountPoint};
    return true;
}

std::vector<MountInfo> MountTable::Drives(const std::vector<MountInfo>& table)
{
    std::vector<MountInfo> drives;
    for (const MountInfo& m : table)
        if (IsUsersPlace(m)) drives.push_back(m);
    return drives;
}

// Compares names only and resolves no links. A relative path is held by no mount and gives null.
// The result points into table and is valid only while that vector is alive and unchanged.
const MountInfo* MountTable::Holding(const std::vector<MountInfo>& table, const QString& path)
{
    const QString p = withoutTrailingSlash(QDir::cleanPath(path));
    const MountInfo* best = nullptr;
    qsizetype bestLength = -1;
    for (const MountInfo& m : table) {
        const QString point = withoutTrailingSlash(QDir::cleanPath(m.mountPoint));
        const bool holds = point == u"/" ? p.startsWith(u'/') : below(p, point);
        // For "/home/ann" both "/" (length 1) and "/home" (length 5) hold the path, and the longer
        // one wins whatever their order in the table.
        if (holds && point.size() > bestLength) {
            best = &m;
            bestLength = point.size();
        }
    }
    return best;
}

} // namespace platform
