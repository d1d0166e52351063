// The hardware settings in the registry store and the application's container of the hardware.
#include "MicStatTestSupport.h"

#include "audio/CHardwareContainer.h"
#include "base/CRegKeyEx.h"
#include "base/CUserException.h"

#include <gtest/gtest.h>

namespace {

// Checks how the hardware settings are stored and read back, and how the hardware container opens,
// shares and releases its device. The fixture points the user and machine registry at files in a
// temporary directory, so each test starts with no settings and leaves none behind. Most tests
// call a Register function, which returns the value now in force, and then look at the stored text
// through user or write odd text directly. The container tests put the path of a pseudo terminal,
// or of a missing file, into the port setting before they call InitInstance. This key is the root
// under which the settings lie.
const QString kCompany = "Software\\Halvorn Systems GmbH";

// Fresh registry stores for each test.
class HardwareSettings : public ::testing::Test
{
protected:
    HardwareSettings()
    {
        env.set("ZURUZI_REGISTRY_USER", QFile::encodeName(dir.file("user.reg")));
        env.set("ZURUZI_REGISTRY_MACHINE", QFile::encodeName(dir.file("machine.reg")));
    }
    // The default text tells a value that was never written from one that was written empty.
    static QString user(const QString& key, const QString& value)
    {
        return CRegKeyEx::GetRegistryKey(HKEY_CURRENT_USER, key, value, "<missing>");
    }

    // Members are destroyed in reverse order, so the directory outlasts the environment settings
    // that point into it.
    testsupport::TempDir dir;
    testsupport::EnvGuard env;
};

TEST_F(HardwareSettings, DefaultsWithoutAnySetting)
{
    using C = CHardwareContainer;
    EXPECT_EQ(C::RegisteredComPort(), "COM1");
    EXPECT_EQ(C::RegisteredComPortNum(), 1u);
    // The type is unsigned, so the missing value shows up as the largest number and not as a
    // negative one.
    EXPECT_EQ(C::RegisteredAdapterType(), static_cast<unsigned long>(-1));
    EXPECT_EQ(C::RegisteredAdapterName(), "");
    EXPECT_EQ(C::RegisteredDoubleClick(), 500u);
    EXPECT_EQ(C::RegisteredLongClick(), 1000u);
    for (unsigned long code : {0x80ul, 0x86ul, 0x90ul, 0x94ul})
        for (unsigned long kind = 0; kind < 5; ++kind) {
            QString extra = "untouched";
            EXPECT_EQ(C::RegisteredAdapterAction(code, kind, extra), -1);
            // The plain click, kind 0, leaves the caller's text alone when nothing is stored; the
            // other kinds empty it.
            EXPECT_EQ(extra, kind == 0 ? "untouched" : "");
        }
    // For these settings -1 means never set, which keeps it apart from a stored 0.
    EXPECT_EQ(C::RegisteredMouseExchange(0), -1);
    EXPECT_EQ(C::RegisteredLeftMouseButtonLock(), -1);
    EXPECT_EQ(C::RegisteredUSBEnablePlayRepeat(), -1);
    EXPECT_EQ(C::RegisteredHIDEnablePlayRepeat(), -1);
    EXPECT_EQ(C::RegisteredHIDChangeRewindForwardForFootPedal(), -1);
}

TEST_F(HardwareSettings, PortNumbersOnlyFromOneToTen)
{
    EXPECT_EQ(CHardwareContainer::RegisterComPortNum(3), 3u);
    EXPECT_EQ(user(kCompany, "ComPort"), "COM3");
    // A number out of range is not stored, and the call returns the port still in force, here 3.
    EXPECT_EQ(CHardwareContainer::RegisterComPortNum(11), 3u);
    EXPECT_EQ(CHardwareContainer::RegisterComPortNum(0), 3u);
    EXPECT_EQ(user(kCompany, "ComPort"), "COM3");
    for (const char* stored : {"COM12", "COM", "COMx", "/dev/ttyUSB0"}) {
        CRegKeyEx::SetRegistryKey(HKEY_CURRENT_USER, kCompany, "ComPort", stored);
        // Text that gives no number from 1 to 10 reads as port 1, not as the last good port.
        EXPECT_EQ(CHardwareContainer::RegisteredComPortNum(), 1u) << stored;
    }
}

TEST_F(HardwareSettings, PortFromTheMachineWhenTheUserHasNone)
{
    CRegKeyEx::SetRegistryKey(HKEY_LOCAL_MACHINE, kCompany + "\\Scrivo.type", "ComPort", "COM4");
    // A value in the subkey counts as long as the main machine key has none; once that is set
    // below, it wins.
    EXPECT_EQ(CHardwareContainer::RegisteredComPort(), "COM4");
    CRegKeyEx::SetRegistryKey(HKEY_LOCAL_MACHINE, kCompany, "ComPort", "COM2");
    EXPECT_EQ(CHardwareContainer::RegisteredComPort(), "COM2");
    CRegKeyEx::SetRegistryKey(HKEY_CURRENT_USER, kCompany, "ComPort", "");
    // An empty user value is treated as none, so the machine's port still shows through.
    EXPECT_EQ(CHardwareContainer::RegisteredComPort(), "COM2");
    CRegKeyEx::SetRegistryKey(HKEY_CURRENT_USER, kCompany, "ComPort", "COM7");
    EXPECT_EQ(CHardwareContainer::RegisteredComPort(), "COM7");
    EXPECT_EQ(CHardwareContainer::RegisteredComPortNum(), 7u);

    CRegKeyEx::SetRegistryKey(HKEY_LOCAL_MACHINE, kCompany, "AdapterType", "4");
    EXPECT_EQ(CHardwareContainer::RegisteredAdapterType(), 4u);
    // The return value is the adapter type in force, 4 from the machine key, and not the name just
    // stored.
    EXPECT_EQ(CHardwareContainer::RegisterAdapterName("Pedal"), 4u);
    EXPECT_EQ(CHardwareContainer::RegisteredAdapterName(), "Pedal");
}

TEST_F(HardwareSettings, NumbersAreDecimalTextAndTextReadsAsTheCLibraryReadsIt)
{
    EXPECT_EQ(CHardwareContainer::RegisterDoubleClick(300), 300u);
    EXPECT_EQ(user(kCompany + "\\AdapterAction", "DoubleClick"), "300");
    EXPECT_EQ(CHardwareContainer::RegisterLongClick(1500), 1500u);
    CRegKeyEx::SetRegistryKey(HKEY_CURRENT_USER, kCompany + "\\AdapterAction", "LongClick", "fast");
    // Text without leading digits gives 0 and not the default of 1000; the default is for a
    // missing value only. With 800ms the digits before the letters count.
    EXPECT_EQ(CHardwareContainer::RegisteredLongClick(), 0u);
    CRegKeyEx::SetRegistryKey(HKEY_CURRENT_USER, kCompany + "\\AdapterAction", "LongClick", "800ms");
    EXPECT_EQ(CHardwareContainer::RegisteredLongClick(), 800u);
    EXPECT_EQ(CHardwareContainer::RegisterAdapterType(2), 2u);
    EXPECT_EQ(user(kCompany, "AdapterType"), "2");
}

TEST_F(HardwareSettings, ActionKeepsItsExtraTextPerType)
{
    // The key uses the code in decimal, followed by the kind: 0x90 is 144, so a click of it is
    // MicStat-144-0.
    const QString key = kCompany + "\\AdapterAction\\MicStat-144-0";
    EXPECT_EQ(CHardwareContainer::AdapterActionKey(0x90, 0), key);
    QString extra = "first";
    EXPECT_EQ(CHardwareContainer::RegisterAdapterAction(0x90, 0, 3, extra), 3);
    EXPECT_EQ(user(key, "Type"), "3");
    EXPECT_EQ(user(key, "ExtraData"), "first");
    // The text is written twice, as the current one and under its type, so that it survives a
    // change of type.
    EXPECT_EQ(user(key, "ExtraData-3"), "first");

    extra = "second";
    EXPECT_EQ(CHardwareContainer::RegisterAdapterAction(0x90, 0, 5, extra), 5);
    // Called without a text, this only switches the type back to 3; the read that follows finds
    // the text first kept for type 3.
    EXPECT_EQ(CHardwareContainer::RegisterAdapterAction(0x90, 0, 3), 3);
    EXPECT_EQ(CHardwareContainer::RegisteredAdapterAction(0x90, 0, extra), 3);
    EXPECT_EQ(extra, "first");
    EXPECT_EQ(CHardwareContainer::RegisteredAdapterActionExtra(0x90, 0, 5), "second");
    // Changes the text of type 5 although type 3 is the active one.
    EXPECT_EQ(CHardwareContainer::RegisterAdapterActionExtra(0x90, 0, 5, "third"), "third");

    // No type: nothing per type is written, the current extra text is.
    extra = "none";
    EXPECT_EQ(CHardwareContainer::RegisterAdapterAction(0x91, 2, -1, extra), -1);
    EXPECT_EQ(user(kCompany + "\\AdapterAction\\MicStat-145-2", "ExtraData--1"), "<missing>");
}

TEST_F(HardwareSettings, KindWithoutTypeTakesTheClickActionWhenTheTextsDiffer)
{
    const QString longKey = kCompany + "\\AdapterAction\\MicStat-144-1";
    // A long click with a text but no type, the state in which the click's action may stand in for
    // it.
    CRegKeyEx::SetRegistryKey(HKEY_CURRENT_USER, longKey, "ExtraData", "x");
    QString clickExtra = "y";
    CHardwareContainer::RegisterAdapterAction(0x90, 0, 2, clickExtra);

    QString extra;
    // The long click's x differs from the click's y, so both the action 2 and the text y come from
    // the click.
    EXPECT_EQ(CHardwareContainer::RegisteredAdapterAction(0x90, 1, extra), 2);
    EXPECT_EQ(extra, "y");

    clickExtra = "x";
    CHardwareContainer::RegisterAdapterAction(0x90, 0, 2, clickExtra);
    // Now both texts are x, so nothing is taken over and the kind counts as having no action.
    EXPECT_EQ(CHardwareContainer::RegisteredAdapterAction(0x90, 1, extra), -1);
    EXPECT_EQ(extra, "x");

    // The per-type text wins over the current one; a missing one falls back to it.
    CRegKeyEx::SetRegistryKey(HKEY_CURRENT_USER, longKey, "Type", "4");
    EXPECT_EQ(CHardwareContainer::RegisteredAdapterAction(0x90, 1, extra), 4);
    // No ExtraData-4 exists yet, so the current text is used.
    EXPECT_EQ(extra, "x");
    CRegKeyEx::SetRegistryKey(HKEY_CURRENT_USER, longKey, "ExtraData-4", "");
    EXPECT_EQ(CHardwareContainer::RegisteredAdapterAction(0x90, 1, extra), 4);
    // An empty per-type text exists and therefore wins; only a missing one falls back.
    EXPECT_EQ(extra, "");
}

TEST_F(HardwareSettings, MouseKeysAndSwitches)
{
    // A negative button number is refused before anything is written, as the next check shows.
    EXPECT_EQ(CHardwareContainer::RegisterMouseExchange(-1, 5), -1);
    EXPECT_EQ(user(kCompany + "\\USB\\Mikra\\Mouse", "Button-1"), "<missing>");
    EXPECT_EQ(CHardwareContainer::RegisterMouseExchange(2, 7), 7);
    EXPECT_EQ(user(kCompany + "\\USB\\Mikra\\Mouse", "Button2"), "7");
    // Every negative target is meant to read as not set: -9 comes back as -1.
    EXPECT_EQ(CHardwareContainer::RegisterMouseExchange(2, -9), -1);
    EXPECT_EQ(CHardwareContainer::RegisterLeftMouseButtonLock(1), 1);
    EXPECT_EQ(CHardwareContainer::RegisterUSBEnablePlayRepeat(0), 0);
    EXPECT_EQ(CHardwareContainer::RegisterHIDEnablePlayRepeat(1), 1);
    EXPECT_EQ(CHardwareContainer::RegisterHIDChangeRewindForwardForFootPedal(1), 1);
    EXPECT_EQ(user(kCompany + "\\USB\\HIDMic", "ChangeRewindForwardForFootPedal"), "1");
    EXPECT_EQ(CHardwareContainer::RegisteredUSBEnablePlayRepeat(), 0);
}

TEST_F(HardwareSettings, ContainerOpensOnceAndCopiesShareTheHardware)
{
    audiotest::HardwareServices services;
    audiotest::PtyDevice device;
    ASSERT_TRUE(device.ok());
    CRegKeyEx::SetRegistryKey(HKEY_CURRENT_USER, kCompany, "ComPort", device.path());
    audiotest::Recorder caller;

    // Held by pointer so that the test decides when each container ends.
    auto first = std::make_unique<CHardwareContainer>();
    ASSERT_EQ(first->InitInstance(&caller), 1);
    ASSERT_NE(first->pHardware(), nullptr);
    EXPECT_EQ(first->ComPort(), device.path());
    EXPECT_TRUE(first->IsRecHardware(false, false));
    // What the first opening sent to the device is kept, to show that the second InitInstance
    // succeeds without talking to the device again.
    const QByteArray asked = device.received();
    EXPECT_EQ(first->InitInstance(&caller), 1);
    EXPECT_EQ(device.received(), asked);

    auto copy = std::make_unique<CHardwareContainer>(*first);
    EXPECT_EQ(copy->pHardware(), first->pHardware());
    // Ending one container clears only its own hold on the hardware; the copy keeps it open and
    // running.
    first->ExitInstance();
    EXPECT_EQ(first->pHardware(), nullptr);
    EXPECT_EQ(first->ComPort(), "");
    first.reset();
    ASSERT_NE(copy->pHardware(), nullptr);
    EXPECT_TRUE(copy->pHardware()->IsRunning());
    EXPECT_EQ(copy->pHardware()->UnMute(2), Hardware::MICSTAT_UNMUTE);
    // Counted just before the last holder goes, so that the one new line state below can come only
    // from the closing of the port.
    const int linesBefore = int(services.lineStates().size());
    copy.reset();
    EXPECT_EQ(services.lineStates().size(), linesBefore + 1);
    EXPECT_EQ(services.lineStates().last(), "dtrrts");
}

TEST_F(HardwareSettings, ContainerWithoutPortStaysEmpty)
{
    audiotest::HardwareServices services;
    CRegKeyEx::SetRegistryKey(HKEY_CURRENT_USER, kCompany, "ComPort", dir.file("no-such-port"));
    CHardwareContainer c;
    EXPECT_EQ(c.InitInstance(nullptr), 0);
    EXPECT_EQ(c.pHardware(), nullptr);
    // A failed opening leaves no port name behind, even though one is registered.
    EXPECT_EQ(c.ComPort(), "");
    EXPECT_FALSE(c.IsRecHardware(true, true));
    // Ending a container that never opened anything is allowed and gives 0.
    EXPECT_EQ(c.ExitInstance(), 0);
}

TEST(HardwareContainerRegistration, RegisteredContainerIsFoundUntilItEnds)
{
    EXPECT_EQ(AfxGetHardwareContainerAppPtr(), nullptr);
    EXPECT_THROW(AfxGetHardwareContainerApp(), CUserException);
    // With true the caller gets an empty container in place of the exception.
    EXPECT_EQ(AfxGetHardwareContainerApp(true).pHardware(), nullptr);
    {
        CHardwareContainer app;
        audio::RegisterHardwareContainer(&app);
        EXPECT_EQ(AfxGetHardwareContainerAppPtr(), &app);
        EXPECT_EQ(&AfxGetHardwareContainerApp(), &app);
        CHardwareContainer copy(app);
        // A copy does not take over the registration; it still belongs to the original.
        EXPECT_EQ(AfxGetHardwareContainerAppPtr(), &app);
    }
    // The registration ended with the container itself, without a call to remove it, so no
    // dangling pointer is handed out.
    EXPECT_EQ(AfxGetHardwareContainerAppPtr(), nullptr);
}

} // namespace
