// Ejecting recorders through a stand-in UDisks2 service on a private bus.
#include "cards/CMMCContainer.h"
#include "cards/CardEject.h"
#include "testsupport/TestSupport.h"

#include "PrivateBus.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <sys/sysmacros.h>

namespace {
// Stands in for the real vendor lookup, so the test needs no USB hardware. Only the minor part of
// the device number picks the answer; the major part is ignored.
QString vendorOf(quint64 n)
{
    switch (minor(dev_t(n))) {
    case 17: return "7f31"; // the maker's recorder
    case 33: return "0471"; // another maker
    // The same id as minor 17 apart from letter case, so the vendor id alone cannot rule this
    // drive out.
    case 65: return "7F31"; // on a fixed drive
    default: return QString(); // unreadable
    }
}
} // namespace

TEST(CardEject, OnlyTheMakersRemovableDeviceIsUnmountedAndPoweredOff)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    ASSERT_TRUE(bus.startService());
    CardEject::SetBusAddress(bus.address);
    CardEject::SetVendorIdLookup(vendorOf);
    CMMCContainer::SetPathMMC(QString());
    EXPECT_TRUE(CMMCContainer::sEjectMmc());
    // The whole call list is compared, so an extra Unmount or PowerOff for another drive fails the
    // test, as does powering off before unmounting.
    EXPECT_EQ(bus.calls(),
        (QStringList {"GetManagedObjects /org/freedesktop/UDisks2",
            "Unmount /org/freedesktop/UDisks2/block_devices/sdb1",
            "PowerOff /org/freedesktop/UDisks2/drives/Recorder"}));
    // Both settings are static and would otherwise still point at this test's bus in the next
    // test.
    CardEject::SetBusAddress(QString());
    CardEject::SetVendorIdLookup({});
}

TEST(CardEject, AFailingServiceGetsThreeAttempts)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.startService({"fail"}));
    CardEject::SetBusAddress(bus.address);
    CardEject::SetVendorIdLookup(vendorOf);
    CardEject::SetRetryDelayMs(10);
    EXPECT_FALSE(CMMCContainer::sEjectMmc());
    // Three equal entries: each attempt ends at the listing, so nothing is unmounted or powered
    // off.
    EXPECT_EQ(bus.calls(), QStringList(3, "GetManagedObjects /org/freedesktop/UDisks2"));
    CardEject::SetRetryDelayMs(1000);
    CardEject::SetBusAddress(QString());
    CardEject::SetVendorIdLookup({});
}
