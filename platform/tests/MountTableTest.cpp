// The mount-table reader on tables written as the kernel writes them.
#include "platform/MountTable.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <pwd.h>
#include <tuple>
#include <unistd.h>

using platform::DriveType;
using platform::MountInfo;
using platform::MountTable;

namespace {

// Joins the fields in the kernel's mountinfo order: id, parent 1, device, root "/", mount point,
// options, one optional field, "-", type, source, super options. For example, line(20, "8:1", "/",
// "ext4", "/dev/sda1") gives "20 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw". The point
// goes in as it is, so a caller must write a space in it as \040.
QByteArray line(int id, const char* dev, const QByteArray& point, const char* type, const char* source)
{
    return QByteArray::number(id) + " 1 " + dev + " / " + point + " rw,relatime shared:1 - " + type + ' ' + source
        + " rw\n";
}

} // namespace

// Seven lines go in and four come out, in their order: 20, 21, 22 and 25. A bad line costs only
// itself, and the lines after it are still read.
TEST(MountTable, ParsesEscapesAndSkipsMalformedLines)
{
    QByteArray text = line(20, "8:1", "/", "ext4", "/dev/sda1");
    text += line(21, "8:17", "/media/anna/MY\\040CARD", "vfat", "/dev/sdb1");
    text += "22 1 8:18 / /mnt/tab\\011name rw - vfat /dev/sdb2 rw\n"; // no optional fields
    text += "garbage line\n";
    // The device must be two numbers, and in the next line the mount point must be absolute; each
    // line is dropped for that one field.
    text += "23 1 x:y / /bad rw - ext4 /dev/sdc rw\n";
    text += "24 1 8:3 / relative rw - ext4 /dev/sda3 rw\n";
    text += "25 1 8:4 / /slash\\134name rw - ext4 /dev/sda4\n"; // without super options
    const auto table = MountTable::Parse(text);
    // An ASSERT, since the checks below index up to table[3].
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[3].mountPoint, "/slash\\name");
    EXPECT_EQ(table[1].mountPoint, "/media/anna/MY CARD");
    EXPECT_EQ(table[1].fsType, "vfat");
    EXPECT_EQ(table[1].major, 8u);
    EXPECT_EQ(table[1].minor, 17u);
    EXPECT_EQ(table[2].mountPoint, "/mnt/tab\tname");
    // Only a backslash with three octal digits is an escape: \134 becomes a backslash, while \7x
    // and \0 are too short and stay as they are.
    EXPECT_EQ(MountTable::Unescape("a\\134b\\7x\\0"), QByteArray("a\\b\\7x\\0"));
}

// Both lines name /data, and the later one stands for what a path there now reaches, so a single
// xfs entry is left.
TEST(MountTable, MountOverAMountHidesIt)
{
    const auto table
        = MountTable::Parse(line(1, "8:1", "/data", "ext4", "/dev/sda1") + line(2, "8:2", "/data", "xfs", "/dev/sda2"));
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].fsType, "xfs");
}

// The type alone does not decide: tmpfs is kept at /mnt/ram but dropped at /run/user/1000 and
// /dev/shm, and vfat is dropped at /boot/efi. The entries kept stay in table order, not sorted.
TEST(MountTable, DrivesLeavePseudoAndSystemMountsOut)
{
    QByteArray text;
    text += line(1, "8:1", "/", "ext4", "/dev/sda1");
    text += line(2, "0:22", "/proc", "proc", "proc");
    text += line(3, "0:23", "/sys/fs/cgroup", "cgroup2", "cgroup2");
    text += line(4, "0:24", "/run/user/1000", "tmpfs", "tmpfs");
    text += line(5, "8:2", "/boot/efi", "vfat", "/dev/sda2");
    text += line(6, "0:50", "/srv/office", "cifs", "//fs1/office");
    text += line(7, "0:51", "/net/home", "nfs4", "fs2:/export/home");
    text += line(8, "11:0", "/media/cd", "iso9660", "/dev/sr0");
    text += line(9, "0:60", "/mnt/ram", "tmpfs", "tmpfs");
    text += line(10, "0:61", "/dev/shm", "tmpfs", "tmpfs");
    text += line(11, "8:3", "/home", "ext4", "/dev/sda3");
    text += line(12, "0:70", "/mnt/remote", "fuse.sshfs", "anna@fs3:/srv/dict");
    QStringList points;
    for (const MountInfo& m : MountTable::Drives(MountTable::Parse(text))) points << m.mountPoint;
    EXPECT_EQ(points, QStringList({"/", "/srv/office", "/net/home", "/media/cd", "/mnt/ram", "/home", "/mnt/remote"}));
}

TEST(MountTable, DriveTypesAndNetworkSources)
{
    testsupport::TempDir sys;
    // A removable disk with a partition, as sysfs links them.
    QDir().mkpath(sys.file("devices/sdb/sdb1"));
    // The link 8:17 leads to the partition's folder, but the removable flag lies one level up, in
    // the disk's folder. The answer for /mnt/stick therefore depends on going from the partition
    // to its disk.
    QDir().mkpath(sys.file("dev/block"));
    testsupport::writeFile(sys.file("devices/sdb/removable"), "1\n");
    testsupport::writeFile(sys.file("devices/sdb/sdb1/partition"), "1\n");
    QFile::link(sys.file("devices/sdb/sdb1"), sys.file("dev/block/8:17"));
    MountTable::SetSysfsRoot(sys.path());

    // Only 8:17 exists in this sysfs tree. 8:1 has no entry and counts as fixed, while 8:33 and
    // 8:49 have none either and are removable by their place under /media and /run/media. The
    // optical disks, the RAM disk and the share sit under /mnt, so their path gives no hint.
    struct Case
    {
        const char* type;
        const char* dev;
        const char* point;
        DriveType want;
    } cases[] = {
        {"ext4", "8:1", "/data", platform::DriveFixed},
        {"vfat", "8:17", "/mnt/stick", platform::DriveRemovable},
        {"vfat", "8:33", "/media/anna/CARD", platform::DriveRemovable},
        {"exfat", "8:49", "/run/media/anna/X", platform::DriveRemovable},
        {"udf", "11:0", "/mnt/dvd", platform::DriveCdRom},
        {"iso9660", "11:0", "/mnt/cd", platform::DriveCdRom},
        {"tmpfs", "0:40", "/mnt/ram", platform::DriveRamDisk},
        {"smb3", "0:41", "/mnt/s", platform::DriveRemote},
    };
    for (const Case& c : cases) {
        const auto t = MountTable::Parse(line(1, c.dev, c.point, c.type, "src"));
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(MountTable::Type(t[0]), c.want) << c.point;
    }
    // The root is a static setting that outlives this test, so it is cleared once the types are
    // checked; the network cases below do not need the tree.
    MountTable::SetSysfsRoot({});

    // The server comes without a user name or URL scheme, and the share without its leading and
    // trailing slashes: "anna@fs3:/srv/dict" gives "fs3" and "srv/dict". "fs2:/" leaves no share
    // name, so the last part of the mount point /x/mnt is used, "mnt".
    struct Net
    {
        const char* type;
        const char* source;
        const char* server;
        const char* share;
    } nets[] = {
        {"cifs", "//fs1/office", "fs1", "office"},
        {"cifs", "//fs1/office/sub/", "fs1", "office/sub"},
        {"nfs", "fs2:/export/home", "fs2", "export/home"},
        {"nfs4", "fs2:/", "fs2", "mnt"},
        {"fuse.sshfs", "anna@fs3:/srv/dict", "fs3", "srv/dict"},
        {"davfs", "https://dav.example/remote/dict", "dav.example", "remote/dict"},
    };
    for (const Net& n : nets) {
        const auto t = MountTable::Parse(line(1, "0:44", "/x/mnt", n.type, n.source));
        platform::NetworkMount out;
        ASSERT_TRUE(MountTable::Network(t[0], &out)) << n.source;
        EXPECT_EQ(out.server, n.server) << n.source;
        EXPECT_EQ(out.share, n.share) << n.source;
        EXPECT_EQ(out.mountPoint, "/x/mnt");
    }
    // A local disk is not a network mount, and the caller may pass null for the result when only
    // the answer matters.
    EXPECT_FALSE(MountTable::Network(MountTable::Parse(line(1, "8:1", "/", "ext4", "/dev/sda1"))[0], nullptr));
}

// Whose a mount is. This user's removable media: what the desktop mounted for the user, and removable
// disks' volumes elsewhere; never another user's, another process's loop image, nor anything in a temporary
// folder. The places a user is offered add the system's disks, network shares and RAM disks.
TEST(MountTable, OnlyThisUsersMediaAndTheSystemsDisksAreTheUsersPlaces)
{
    testsupport::TempDir sys;
    // A removable disk with a partition, a fixed disk with one, and a loop device, as sysfs links them.
    for (const auto& [disk, part, device, removable] : {std::tuple {"sdb", "sdb1", "8:17", "1\n"},
             std::tuple {"sda", "sda1", "8:1", "0\n"}, std::tuple {"loop0", "", "7:0", "0\n"}}) {
        const QString folder = sys.file(QStringLiteral("devices/") + disk);
        // The loop device has no partition, so its empty name makes the link lead to the disk's
        // own folder, where the removable flag is found directly.
        const QString target = *part ? folder + '/' + part : folder;
        QDir().mkpath(target);
        QDir().mkpath(sys.file("dev/block"));
        testsupport::writeFile(folder + "/removable", removable);
        if (*part) testsupport::writeFile(target + "/partition", "1\n");
        QFile::link(target, sys.file(QStringLiteral("dev/block/") + device));
    }
    MountTable::SetSysfsRoot(sys.path());
    // The media folders are named after the user, so the expected paths are built from the account
    // of the effective user id. The name is copied into a QString at once, because getpwuid may
    // reuse its storage.
    const passwd* pw = ::getpwuid(::geteuid());
    ASSERT_TRUE(pw && pw->pw_name);
    const QString me = QString::fromLocal8Bit(pw->pw_name);

    // 8:17 is removable in every row, so there the path alone makes the difference. 7:0 is not
    // removable and counts as media only in the user's own media folder. A temporary folder rules
    // out any kind of mount, even a share or the system's disk. In these rows whatever is the
    // user's media is also a place.
    struct Case
    {
        const char* dev;
        QString point;
        const char* type;
        bool media; // this user's removable media
        bool place; // offered by the folder browser
    } cases[] = {
        {"8:17", "/media/" + me + "/CARD", "vfat", true, true},
        {"8:17", "/run/media/" + me + "/CARD", "vfat", true, true},
        {"7:0", "/media/" + me + "/disk image", "vfat", true, true}, // an image the desktop mounted for the user
        {"8:17", "/mnt/card", "vfat", true, true},
        {"8:17", "/media/usb0", "vfat", true, true}, // right at /media: nobody's in particular
        {"8:17", "/media/someone-else/CARD", "vfat", false, false},
        {"8:17", "/run/media/someone-else/CARD", "vfat", false, false},
        {"8:17", "/tmp/mnt-x/card", "vfat", false, false},
        {"8:17", "/var/tmp/card", "vfat", false, false},
        {"8:17", QDir::tempPath() + "/card", "vfat", false, false},
        {"7:0", "/srv/image", "ext4", false, false}, // another process's loop image
        {"7:0", "/tmp/image", "vfat", false, false},
        {"8:1", "/data", "ext4", false, true}, // the system's disk
        {"8:1", "/tmp/other/disk", "ext4", false, false},
        {"0:50", "/srv/office", "cifs", false, true},
        {"0:51", "/tmp/other/share", "cifs", false, false},
        {"0:52", "/media/someone-else/share", "nfs4", false, false},
        {"0:60", "/mnt/ram", "tmpfs", false, true},
        {"0:61", "/tmp/ram", "tmpfs", false, false},
        {"0:22", "/proc", "proc", false, false},
    };
    QByteArray text;
    for (const Case& c : cases) {
        // Fields are separated by spaces, so the one in "disk image" must be escaped as the kernel
        // does it, or the line would be split in the wrong place.
        const auto t = MountTable::Parse(line(1, c.dev, c.point.toUtf8().replace(' ', "\\040"), c.type, "src"));
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(MountTable::IsUsersRemovableMedia(t[0]), c.media) << c.point.toStdString();
        EXPECT_EQ(MountTable::IsUsersPlace(t[0]), c.place) << c.point.toStdString();
        // Drives must agree with IsUsersPlace: a table of one mount keeps it or comes back empty.
        EXPECT_EQ(MountTable::Drives(t).size(), c.place ? 1u : 0u) << c.point.toStdString();
    }

    // The user's media folders moved (as tests move them): the desktop's own then count as anybody's.
    MountTable::SetUserMediaFolders({"/srv/test-media/"});
    // Device 7:0 is not removable, so only the moved folder can make this true.
    EXPECT_TRUE(
        MountTable::IsUsersRemovableMedia(MountTable::Parse(line(1, "7:0", "/srv/test-media/C", "vfat", "s"))[0]));
    // The device is removable and the folder carries the user's name, yet the answer is now no:
    // with the folders moved, /media/<name> is treated like another user's.
    EXPECT_FALSE(MountTable::IsUsersRemovableMedia(
        MountTable::Parse(line(1, "8:17", "/media/" + me.toUtf8() + "/C", "vfat", "s"))[0]));
    // Both settings are static and shared by the whole process, so they are cleared for the tests
    // that follow.
    MountTable::SetUserMediaFolders({});
    MountTable::SetSysfsRoot({});
}

// The match goes by whole path parts, not by leading characters: /home/anna/cardx starts with the
// text /home/anna/card but lies on /home. A trailing slash makes no difference, "/" takes whatever
// no deeper mount holds, and a relative path is on no mount.
TEST(MountTable, HoldingIsTheDeepestMount)
{
    const auto t = MountTable::Parse(line(1, "8:1", "/", "ext4", "a") + line(2, "8:2", "/home", "ext4", "b")
        + line(3, "8:3", "/home/anna/card", "vfat", "c"));
    EXPECT_EQ(MountTable::Holding(t, "/home/anna/card/DSS/")->mountPoint, "/home/anna/card");
    EXPECT_EQ(MountTable::Holding(t, "/home/anna/cardx")->mountPoint, "/home");
    EXPECT_EQ(MountTable::Holding(t, "/etc")->mountPoint, "/");
    EXPECT_EQ(MountTable::Holding(t, "relative"), nullptr);
}
