#pragma once
// Mounted volumes: the lines of a mount table in the format of /proc/self/mountinfo, block-device
// mounts only, each described by libudev (removable disk, storage vendor and product texts, USB ids).
// The file read can be moved for tests (SetPath, or ZURUZI_MOUNTINFO).
#include <QByteArray>
#include <QString>

#include <sys/types.h>
#include <vector>

struct MountEntry
{
    QString mountPoint; // the drive root of the volume
    QString root; // the folder of the file system mounted there
    QString source; // e.g. "/dev/sdb1"
    QString fsType;
    unsigned major = 0;
    unsigned minor = 0;
    // From libudev (empty or false when it knows nothing of the device).
    bool removable = false;
    QString vendor; // storage vendor text, as the device reports it
    QString product; // storage product text
    QString usbVendorId; // four hex digits, lower case
    QString usbProductId;
    QString sysPath;
    // This user's removable media (IsUsersMedia); filled by the device-change detector.
    bool usersMedia = false;
};

class CMountTable
{
public:
    static QString Path();
    static void SetPath(const QString& path); // empty: the environment or /proc/self/mountinfo

    // Parses the table: block-device mounts (major number not 0), escapes ("\040") decoded; short or
    // malformed lines are skipped.
    static std::vector<MountEntry> Parse(const QByteArray& text);
    // Reads and parses the table at Path() and describes each entry through libudev.
    static std::vector<MountEntry> Read();
    // Fills the libudev fields of the entry from its device number.
    static void Describe(MountEntry& entry);
    // The entry whose mount point is root (ignoring a trailing '/'); false when none.
    static bool Find(const QString& root, MountEntry* entry = nullptr);
    // Removable media mounted for this user (platform::MountTable::IsUsersRemovableMedia): the only
    // volumes that arrive as cards of their own accord.
    static bool IsUsersMedia(const MountEntry& entry);
};
