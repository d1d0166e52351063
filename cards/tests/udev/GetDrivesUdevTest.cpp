// Other makers' recorders over simulated block devices: run under umockdev-run with the device
// descriptions of this folder (see extra.cmake); a simulated mount table names where each is mounted.
#include "cards/CDictationDevice.h"
#include "cards/CMountTable.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

TEST(GetDrivesUdev, RemovableRecordersByTheirStorageTexts)
{
    if (qEnvironmentVariableIsEmpty("UMOCKDEV_DIR")) GTEST_SKIP() << "needs umockdev-run";
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir.file("mountinfo"),
        "30 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "41 30 8:17 / /media/u/VOICE\\040TRACER rw,nosuid - vfat /dev/sdb1 rw\n"
        "42 30 8:33 / /media/u/MIXED rw - vfat /dev/sdc1 rw\n"
        "43 30 8:49 / /media/u/FIXED rw - vfat /dev/sdd1 rw\n"
        "44 30 8:65 / /media/u/CARD rw - vfat /dev/sde1 rw\n"));
    CMountTable::SetPath(dir.file("mountinfo"));

    const auto entries = CMountTable::Read();
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_TRUE(entries[1].removable);
    EXPECT_EQ(entries[1].vendor.trimmed(), "PHILIPS");
    EXPECT_EQ(entries[1].usbVendorId, "0471");
    EXPECT_FALSE(entries[3].removable);
    EXPECT_EQ(entries[4].usbVendorId, "7f31");
    EXPECT_EQ(entries[4].usbProductId, "0010");
    EXPECT_FALSE(entries[0].removable); // unknown to udev: nothing
    EXPECT_TRUE(entries[0].vendor.isEmpty());

    CDictationDevice devices;
    CDictationDevice::DriveMap map;
    devices.GetDrives(map);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->first, "/media/u/VOICE TRACER");
    EXPECT_STREQ(map.begin()->second.vendor, "PHILIPS");
    EXPECT_STREQ(map.begin()->second.product, "VOICE TRACER");
    // A second listing replaces, never duplicates.
    devices.GetDrives(map);
    EXPECT_EQ(map.size(), 1u);
    CMountTable::SetPath(QString());
}
