// The real udev monitor under umockdev, with a rewritten mount table, against the same changes fed to
// the detector directly: both deliver the same notices. Run by umockdev-wrapper (see extra.cmake).
// glib before Qt: its headers use the word "signals".
#include <umockdev.h>

#include "../CardFixture.h"

#include <gtest/gtest.h>

namespace {
// Lists volumes before interfaces, so the order between the two kinds is lost and only the order
// within each is compared. Keeping just the folder's name makes rounds comparable even if their
// fixture folders differ.
QStringList record(const RecordingContainer& c)
{
    QStringList out;
    for (const Notice& n : c.notices)
        out << QStringLiteral("volume %1 %2 %3").arg(QFileInfo(n.root).fileName()).arg(n.arrived).arg(n.configured);
    for (bool b : c.interfaces) out << QStringLiteral("interface %1").arg(b);
    return out;
}
} // namespace

// Round 0 sends events through the simulated udev, round 1 passes the same values to the detector
// directly.
TEST(DetectorUdev, RealMonitorAndFeedDeliverTheSameNotices)
{
    UMockdevTestbed* bed = umockdev_testbed_new();
    if (!umockdev_in_mock_environment()) {
        g_object_unref(bed);
        GTEST_SKIP() << "needs umockdev-wrapper";
    }
    // The first null-terminated list holds sysfs attributes, the second udev properties.
    gchar* usb = umockdev_testbed_add_device(bed, "usb", "1-1", nullptr, "idVendor", "7f31", "idProduct", "0020",
        nullptr, "DEVTYPE", "usb_device", "PRODUCT", "7f31/20/100", nullptr);
    // Numbers 8:17 must match the mount set below, which is how the removed partition can be tied
    // to the card.
    gchar* part = umockdev_testbed_add_device(bed, "block", "sdb1", nullptr, "dev", "8:17", nullptr, "DEVTYPE",
        "partition", "MAJOR", "8", "MINOR", "17", "DEVNAME", "/dev/sdb1", nullptr);
    ASSERT_TRUE(usb && part);

    QStringList results[2];
    for (int round = 0; round < 2; ++round) {
        const bool real = round == 0;
        CardFixture f;
        const QString card = f.volume("card", true);
        RecordingContainer c(false);
        c.InitInstance(card);
        auto usbEvent = [&](const char* action) {
            if (real)
                umockdev_testbed_uevent(bed, usb, action);
            else
                c.Detector().FeedDeviceEvent({action, "usb", "usb_device", "7f31/20/100", 0, 0});
        };
        usbEvent("add");
        // Each step waits for its own notice before the next begins, so a missing one fails where
        // it belongs.
        ASSERT_TRUE(CardFixture::waitFor([&] { return c.interfaces.size() == 1; }));
        f.setMounts({{card, 17}}, 8);
        c.Detector().CheckMounts();
        ASSERT_TRUE(CardFixture::waitFor([&] { return c.notices.size() == 1; }));
        if (real)
            umockdev_testbed_uevent(bed, part, "remove");
        else
            c.Detector().FeedDeviceEvent({"remove", "block", "partition", QString(), 8, 17});
        // The mount table still lists the card here; the departure follows from the block event
        // alone.
        ASSERT_TRUE(CardFixture::waitFor([&] { return c.notices.size() == 2; }));
        usbEvent("remove");
        ASSERT_TRUE(CardFixture::waitFor([&] { return c.interfaces.size() == 2; }));
        // Leaves time for surplus notices to arrive, so that a duplicate would show in the record.
        CardFixture::settle(100);
        results[round] = record(c);
        c.ExitInstance();
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], (QStringList {"volume card 1 1", "volume card 0 1", "interface 1", "interface 0"}));
    g_free(usb);
    g_free(part);
    g_object_unref(bed);
}
