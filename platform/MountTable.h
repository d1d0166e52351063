#pragma once
// The mount table of the process (the format of /proc/self/mountinfo): every mount with its point,
// source and type, the kind of drive it is, and which mounts a user sees as drives. A drive is a mount
// point. The table and the sysfs folder it asks about removable disks can be moved for tests.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <vector>

namespace platform {

struct MountInfo
{
    QString mountPoint;
    QString root; // the folder of the file system mounted there
    QString source; // "/dev/sdb1", "//server/share", "server:/export" ...
    QString fsType;
    unsigned major = 0;
    unsigned minor = 0;
};

// Drive types with the values of the classic drive-type query.
enum DriveType {
    DriveUnknown = 0,
    DriveNoRoot = 1,
    DriveRemovable = 2,
    DriveFixed = 3,
    DriveRemote = 4,
    DriveCdRom = 5,
    DriveRamDisk = 6,
};

// A server of a mounted network file system and the share (export, remote folder) mounted.
struct NetworkMount
{
    QString server;
    QString share;
    QString mountPoint;
};

class MountTable
{
public:
    // The table read: set path, else $ZURUZI_MOUNTINFO, else /proc/self/mountinfo.
    static QString Path();
    static void SetPath(const QString& path);
    // The sysfs folder asked for the removable flag of a disk (empty: /sys).
    static QString SysfsRoot();
    static void SetSysfsRoot(const QString& root);

    // Kernel octal escapes ("\040" ...) decoded; anything else is kept as written.
    static QByteArray Unescape(QByteArrayView field);
    // One line of the table, its names decoded and otherwise as written; false for a malformed line or a
    // mount point that is not absolute. requireSuperOptions also rejects a line that ends at the source.
    static bool ParseLine(const QByteArray& line, MountInfo* out, bool requireSuperOptions = false);
    // Every well-formed line (mount point absolute); malformed lines are skipped. A mount point that is
    // mounted over again keeps only its last entry.
    static std::vector<MountInfo> Parse(const QByteArray& text);
    static std::vector<MountInfo> Read();

    static bool IsNetwork(const MountInfo& mount);
    // Kernel and system mounts a user never picks a folder on (proc, cgroups, /run, /boot ...).
    static bool IsSystem(const MountInfo& mount);
    // The drive type of a mount; removable uses the disk's removable flag or a mount below /media.
    static DriveType Type(const MountInfo& mount);
    // The disk's removable flag from sysfs (a partition asks its disk).
    static bool IsRemovableDevice(unsigned major, unsigned minor);
    // Server and share of a network mount; false for other mounts or a source it cannot read.
    static bool Network(const MountInfo& mount, NetworkMount* out);

    // Where the desktop mounts this user's removable media: /media/<user> and /run/media/<user> (movable
    // for tests; empty: those).
    static QStringList UserMediaFolders();
    static void SetUserMediaFolders(const QStringList& folders);
    // The one rule of whose a mount is, for the cards a program takes up by itself and the places the
    // folder browser offers. Removable media mounted for this user: a mount below one of the user's media
    // folders, or elsewhere a volume of a removable disk, unless it is below another user's media folder
    // (/media/<name>/..., /run/media/<name>/...) or a temporary folder. A loop image (no removable disk)
    // outside the user's media folders never is.
    static bool IsUsersRemovableMedia(const MountInfo& mount);
    // A place a user expects: this user's removable media, the system's disks (block devices other than
    // loop images), network file systems and RAM disks below /media or /mnt; never a system mount, nor
    // anything below another user's media folder or a temporary folder.
    static bool IsUsersPlace(const MountInfo& mount);

    // The mounts that are drives of the folder browser: the places a user expects (IsUsersPlace).
    static std::vector<MountInfo> Drives(const std::vector<MountInfo>& table);
    // The mount (of table) that holds path: the longest mount point that is path or a folder above it.
    static const MountInfo* Holding(const std::vector<MountInfo>& table, const QString& path);
};

} // namespace platform
