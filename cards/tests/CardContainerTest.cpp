// The card container and its detector over a rewritten mount table, fed device events and real folders.
#include "CardFixture.h"
#include "ModuleFixture.h"

#include "base/AppProfile.h"
#include "base/CGErrBox.h"
#include "base/MMPathSetting.h"
#include "base/ProfileExchange.h"
#include "base/MmcRedirect.h"
#include "cards/CardEject.h"
#include "platform/GuiBridge.h"
#include "platform/MountTable.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <tuple>

using Event = CDeviceChangeDetector::DeviceEvent;

TEST(CardContainer, VolumesComeAndGoWithTheirNotices)
{
    CardFixture f;
    const QString cardA = f.volume("cardA", true), plain = f.volume("plain", false), cardB = f.volume("card B", true);
    RecordingContainer c(false);
    ASSERT_EQ(c.InitInstance(cardA), 1);
    ASSERT_EQ(c.statuses.size(), 1);
    EXPECT_TRUE(c.statuses[0].first); // a folder with a recorder configuration is a ready card
    QStringList log;
    NoticeWindow first(&log, "first"), second(&log, "second");
    auto* gone = new NoticeWindow(&log, "gone");
    c.RegisterMMCDeviceChange(&first);
    c.RegisterMMCDeviceChange(gone);
    c.RegisterMMCDeviceChange(&second);
    c.RegisterMMCDeviceChange(&first); // once only
    delete gone;

    // A volume without a recorder configuration arrives unnoticed: the configured card that arrives after
    // it is the first notice. That card is checked, its status reported, then the notice, then the windows
    // in order.
    c.statuses.clear();
    f.setMounts({{plain, 1}});
    c.Detector().CheckMounts();
    f.setMounts({{plain, 1}, {cardA, 2}});
    c.Detector().CheckMounts();
    ASSERT_TRUE(CardFixture::waitFor([&] { return !c.notices.isEmpty() && log.size() >= 2; }));
    ASSERT_EQ(c.notices.size(), 1);
    EXPECT_EQ(c.notices[0], (Notice {cardA, true, true}));
    ASSERT_EQ(c.statuses.size(), 1);
    EXPECT_TRUE(c.statuses[0].first);
    EXPECT_FALSE(c.statuses[0].second.isEmpty()); // the free space
    EXPECT_EQ(c.CardStatus(), 1);
    EXPECT_EQ(log, (QStringList {"first c0000000 " + cardA, "second c0000000 " + cardA}));

    // A removal always notifies, online or not.
    log.clear();
    f.setMounts({{cardA, 2}});
    c.Detector().CheckMounts();
    ASSERT_TRUE(CardFixture::waitFor([&] { return log.size() >= 2; }));
    EXPECT_EQ(c.notices.last(), (Notice {plain, false, false}));
    EXPECT_EQ(log, (QStringList {"first 00000000 " + plain, "second 00000000 " + plain}));

    // Another card is reported, not adopted.
    f.setMounts({{cardA, 2}, {cardB, 3}});
    c.Detector().CheckMounts();
    ASSERT_TRUE(CardFixture::waitFor([&] { return c.notices.size() == 3; }));
    EXPECT_EQ(c.notices.last(), (Notice {cardB, true, false}));
    EXPECT_EQ(CMMCContainer::GetPathMMC(), cardA);

    // The card's device goes: status 0, not ready, the notice.
    c.statuses.clear();
    c.Detector().FeedDeviceEvent(Event {"remove", "block", "partition", QString(), 241, 2});
    ASSERT_TRUE(CardFixture::waitFor([&] { return c.notices.size() == 4; }));
    EXPECT_EQ(c.notices.last(), (Notice {cardA, false, true}));
    EXPECT_EQ(c.CardStatus(), 0);
    ASSERT_EQ(c.statuses.size(), 1);
    EXPECT_EQ(c.statuses[0], (std::pair<bool, QString> {false, QString()}));
    // Its mount leaving afterwards is not a second removal: the other card's leaving after it is the next
    // notice.
    const int before = c.notices.size();
    f.setMounts({{cardB, 3}});
    c.Detector().CheckMounts();
    f.setMounts({});
    c.Detector().CheckMounts();
    ASSERT_TRUE(CardFixture::waitFor([&] { return c.notices.size() > before; }));
    EXPECT_EQ(c.notices.mid(before), (QList<Notice> {{cardB, false, false}}));
    c.ExitInstance();
}

TEST(CardContainer, AdoptingContainerTakesTheArrivingCard)
{
    CardFixture f;
    const QString cardA = f.volume("cardA", true), cardB = f.volume("cardB", true);
    RecordingContainer c(true);
    c.InitInstance(cardA);
    f.setMounts({{cardB, 5}});
    c.Detector().CheckMounts();
    ASSERT_TRUE(CardFixture::waitFor([&] { return !c.notices.isEmpty(); }));
    EXPECT_EQ(c.notices.last(), (Notice {cardB, true, false}));
    EXPECT_EQ(CMMCContainer::GetPathMMC(), cardB);
    EXPECT_EQ(c.CardStatus(), 1);
    c.ExitInstance();
}

// Only removable media mounted for this user arrive as cards. Another process's loop image, a removable
// stick mounted in a temporary folder: neither taken up nor told about, coming or going. A volume in the
// user's media folder is taken up, also a loop image the desktop mounted there for the user.
TEST(CardContainer, OnlyThisUsersRemovableMediaArriveAsCards)
{
    CardFixture f;
    testsupport::TempDir elsewhere, sys;
    // sysfs: a removable disk 241:20 and a loop device 7:0, linked as the kernel links them.
    for (const auto& [disk, device, removable] :
        {std::tuple {"sdx", "241:20", "1\n"}, std::tuple {"loop0", "7:0", "0\n"}}) {
        QDir().mkpath(sys.file(QStringLiteral("devices/") + disk));
        QDir().mkpath(sys.file("dev/block"));
        testsupport::writeFile(sys.file(QStringLiteral("devices/%1/removable").arg(disk)), removable);
        QFile::link(sys.file(QStringLiteral("devices/") + disk), sys.file(QStringLiteral("dev/block/") + device));
    }
    platform::MountTable::SetSysfsRoot(sys.path());
    struct SysfsBack
    {
        ~SysfsBack() { platform::MountTable::SetSysfsRoot({}); }
    } back;
    auto foreignCard = [&](const QString& name) {
        const QString root = elsewhere.file(name);
        QDir(root).mkpath("DSS");
        QDir(root).mkpath("SYSTEM");
        testsupport::writeFile(root + "/SYSTEM/HVConf.ini", "[DEVICE]\r\nVERSION=0611;12;1.5;1.2\r\n");
        testsupport::writeFile(root + "/DSS/theirs.dss", "not this user's");
        return root;
    };
    const QString image = foreignCard("image"), stick = foreignCard("stick");
    const QString cardA = f.volume("cardA", true), desktop = f.volume("desktop image", true);
    RecordingContainer c(true);
    c.InitInstance(cardA);
    const QList<CardFixture::Volume> foreign {{image, 7, 0}, {stick, 241, 20}};
    f.setVolumes(foreign);
    c.Detector().CheckMounts();
    // The user's own card comes after them: its notice is the first one only if theirs were never told.
    f.setVolumes(foreign + QList<CardFixture::Volume> {{desktop, 7, 1}});
    c.Detector().CheckMounts();
    ASSERT_TRUE(CardFixture::waitFor([&] { return !c.notices.isEmpty(); }));
    EXPECT_EQ(c.notices, (QList<Notice> {{desktop, true, false}}));
    EXPECT_EQ(CMMCContainer::GetPathMMC(), desktop);
    // Theirs going is not told either; the user's card going is.
    f.setVolumes({{desktop, 7, 1}});
    c.Detector().CheckMounts();
    f.setVolumes({});
    c.Detector().CheckMounts();
    ASSERT_TRUE(CardFixture::waitFor([&] { return c.notices.size() >= 2; }));
    EXPECT_EQ(c.notices, (QList<Notice> {{desktop, true, false}, {desktop, false, true}}));
    EXPECT_TRUE(QFileInfo::exists(image + "/DSS/theirs.dss"));
    EXPECT_TRUE(QFileInfo::exists(stick + "/DSS/theirs.dss"));
    c.ExitInstance();
}

TEST(CardContainer, InterfacesOfTheMakerAreReportedWithTheLastValue)
{
    CardFixture f;
    RecordingContainer c(false);
    c.InitInstance(QString());
    // The card reader's own interface is ignored, but flagged.
    c.Detector().FeedDeviceEvent(Event {"add", "usb", "usb_device", "7f31/10/100", 0, 0});
    ASSERT_TRUE(CardFixture::waitFor([] { return CMMCContainer::GetIsUsbDevChanged() == 1; }));
    CMMCContainer::SetIsUsbDevChanged(0);
    // Other makers' devices and interfaces of a USB device are flagged only.
    c.Detector().FeedDeviceEvent(Event {"add", "usb", "usb_device", "471/888/100", 0, 0});
    c.Detector().FeedDeviceEvent(Event {"add", "usb", "usb_interface", "7f31/20/100", 0, 0});
    ASSERT_TRUE(CardFixture::waitFor([] { return CMMCContainer::GetIsUsbDevChanged() == 1; }));
    // Two changes before they are handled: both handlers see the value recorded last. They are the first
    // handled: none of the ignored ones before them was.
    c.Detector().FeedDeviceEvent(Event {"add", "usb", "usb_device", "7f31/20/100", 0, 0});
    c.Detector().FeedDeviceEvent(Event {"remove", "hidraw", QString(), "7F31/20/100", 0, 0});
    ASSERT_TRUE(CardFixture::waitFor([&] { return c.interfaces.size() >= 2; }));
    EXPECT_EQ(c.interfaces, (QList<bool> {false, false}));
    // A removal after an arrival is never swallowed.
    c.interfaces.clear();
    c.Detector().FeedDeviceEvent(Event {"add", "usb", "usb_device", "7f31/20/100", 0, 0});
    ASSERT_TRUE(CardFixture::waitFor([&] { return !c.interfaces.isEmpty(); }));
    c.Detector().FeedDeviceEvent(Event {"remove", "usb", "usb_device", "7f31/20/100", 0, 0});
    ASSERT_TRUE(CardFixture::waitFor([&] { return c.interfaces.size() >= 2; }));
    EXPECT_EQ(c.interfaces, (QList<bool> {true, false}));
    EXPECT_EQ(CDeviceChangeDetector::InterfaceName("7f31/10/100"), "VID_7F31&PID_0010");
    EXPECT_EQ(CDeviceChangeDetector::InterfaceName("zz/10"), "");
    EXPECT_EQ(CDeviceChangeDetector::InterfaceName("17f31/10/1"), "");
    c.ExitInstance();
}

TEST(CardContainer, PathsModesSearchAndRemoval)
{
    CardFixture f;
    const QString card = f.volume("card", true);
    RecordingContainer c(false);
    c.InitInstance(card + "/");
    EXPECT_EQ(c.GetMMCDrive(), card);
    EXPECT_EQ(c.GetMMCDir(CMMCContainer::MMC_ROOT, false, false), card);
    EXPECT_EQ(c.GetMMCDir(CMMCContainer::MMC_MP3, false, false), card + "/MP3");
    EXPECT_EQ(c.GetMMCDir(CMMCContainer::MMC_MP3, true, false), "");
    EXPECT_EQ(c.GetMMCDir(CMMCContainer::MMC_MP3, true, true), card + "/MP3");
    EXPECT_EQ(c.GetMMCFile(CMMCContainer::MMC_HVCONF, true, true), card + "/SYSTEM/HVConf.ini"); // any case
    EXPECT_EQ(c.GetMMCFile(CMMCContainer::MMC_DSSHEAD, true, false), "");
    EXPECT_EQ(CMMCContainer::_GetMMCDir("E:/", CMMCContainer::MMC_ROOT, false, false), "E:");
    EXPECT_EQ(CMMCContainer::_GetMMCDir("e:/", CMMCContainer::MMC_DSS, false, false), "E:/DSS");

    struct Row
    {
        QString path;
        bool on;
    } rows[] = {{card, true}, {card + "/DSS/x.dss", true}, {card + "2/x.dss", false}, {"", false},
        {f.dir.path(), false}, {"E:/x", false}};
    for (const Row& r : rows) EXPECT_EQ(c.IsOnMMC(r.path), r.on) << r.path.toStdString();
    CMMCContainer::SetPathMMC("E:/");
    EXPECT_TRUE(c.IsOnMMC("e:\\DSS\\x.dss"));
    EXPECT_FALSE(c.IsOnMMC("/E:/x"));
    EXPECT_TRUE(c.IsMyMmc((1ul << 4) | (1ul << 1))); // only the highest drive counts
    EXPECT_FALSE(c.IsMyMmc((1ul << 4) | (1ul << 6)));
    CMMCContainer::SetPathMMC(QString());
    EXPECT_FALSE(c.IsOnMMC(card)); // no card matches nothing
    EXPECT_FALSE(c.IsOnMMC("/"));

    // Mode 1: only the device path counts; no notice, the status stays.
    const int status = c.CardStatus();
    c.statuses.clear();
    CMMCContainer::SetMmcMode(CMMCContainer::MMC_MODE_EXTDEVICE);
    CMMCContainer::SetExtDeviceDrive(card);
    EXPECT_TRUE(c.CheckMmc(true, true));
    CMMCContainer::SetExtDeviceDrive(card + "/missing");
    EXPECT_FALSE(c.CheckMmc(true, true));
    EXPECT_TRUE(c.statuses.isEmpty());
    EXPECT_EQ(c.CardStatus(), status);
    CMMCContainer::SetMmcMode(CMMCContainer::MMC_MODE_CARD);

    // The search skips volumes without "SYSTEM".
    const QString bare = f.volume("bare", false);
    f.setMounts({{bare, 7}, {card, 8}});
    EXPECT_EQ(c.FindMMCDrive(), card);
    f.setMounts({{bare, 7}});
    EXPECT_EQ(c.FindMMCDrive(), "");

    EXPECT_FALSE(c.RemoveMMC(15));
    EXPECT_FALSE(c.RemoveMMC(0));
    // Flushing: written back and still mounted.
    CMMCContainer::SetPathMMC(card);
    f.setMounts({{card, 8}});
    EXPECT_TRUE(c.FlushMMC());
    f.setMounts({});
    EXPECT_FALSE(c.FlushMMC());

    // A veto of the main window stops the eject before anything is tried.
    int asked = 0;
    CMMCContainer::SetQueryEjectHandler([&] {
        ++asked;
        return true;
    });
    EXPECT_FALSE(c.EjectMmc());
    EXPECT_EQ(asked, 1);
    CMMCContainer::SetQueryEjectHandler({});
    c.ExitInstance();
}

TEST(CardContainer, ACardsFolderThatIsALinkIsNotLeftFor)
{
    // A stick (ext4, UDF) may hold links: its dictation folder, in either case, leads to a folder of the user's.
    CardFixture f;
    QDir(f.dir.path()).mkpath("mine");
    ASSERT_TRUE(testsupport::writeFile(f.dir.file("mine/own.dss"), "dictation"));
    for (const char* name : {"DSS", "dss"}) {
        SCOPED_TRACE(name);
        const QString card = f.volume(QStringLiteral("stick-%1").arg(QLatin1String(name)), true, false);
        ASSERT_TRUE(QFile::link(f.dir.file("mine"), card + '/' + QLatin1String(name)));
        EXPECT_EQ(CMMCContainer::_GetMMCDir(card, CMMCContainer::MMC_DSS, false, false), "");
        EXPECT_EQ(CMMCContainer::_GetMMCDir(card, CMMCContainer::MMC_DSS, true, false), "");
        EXPECT_FALSE(CMMCContainer::IsCardFolder(card));
    }
    EXPECT_TRUE(QFile::exists(f.dir.file("mine/own.dss")));
}

TEST(CardContainer, SettingTheCardFolderAndTheProfile)
{
    CardFixture f;
    platform::RecordingSink sink;
    platform::GuiBridge::setSink(&sink);
    const QString card = f.volume("card", true), plain = f.volume("plain", false);
    RecordingContainer c(false);
    c.InitInstance(QString());
    EXPECT_FALSE(c.SetMMCDir(QString(), false));
    EXPECT_FALSE(c.SetMMCDir(plain, false));
    EXPECT_EQ(sink.prompts().size(), 1); // 7589 even without errors asked for
    EXPECT_FALSE(c.SetMMCDir(plain, true));
    EXPECT_EQ(sink.prompts().size(), 2); // 19504
    c.CacheUser("AB", "Anna");
    EXPECT_EQ(c.GetCachedUser("AB"), "Anna");
    EXPECT_TRUE(c.SetMMCDir(card, true));
    EXPECT_EQ(c.GetCachedUser("AB"), ""); // cleared by a ready card
    EXPECT_EQ(CMMCContainer::GetPathMMC(), card);
    // Starting installs nothing (the program's installServices does); ending removes its own.
    EXPECT_EQ(DssServices::CardContainer(), nullptr);
    DssServices::SetCardContainer(&c);
    c.ExitInstance();
    EXPECT_EQ(DssServices::CardContainer(), nullptr);
    platform::GuiBridge::setSink(nullptr);
}

TEST(CardContainer, MirrorMakesOnlyPlainFoldersInsideTheWorkBox)
{
    CardFixture f;
    platform::RecordingSink sink;
    platform::GuiBridge::setSink(&sink);
    const QString card = f.volume("card", true);
    for (const char* name : {"A", "B", "bad:name", "back\\slash"}) QDir(card + "/DSS").mkpath(name);
    testsupport::TempDir outside;
    ASSERT_TRUE(QFile::link(outside.path(), card + "/DSS/L"));
    testsupport::writeFile(card + "/DSS/file.dss", "x");
    RecordingContainer c(false);
    c.InitInstance(card);
    const QString box = f.dir.file("work");
    c.SetWorkBox(box + "/");
    c.CheckCompatibleMmcLocalFoldersDynamically();
    EXPECT_EQ(QDir(box).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), (QStringList {"A", "B"}));
    EXPECT_EQ(c.MirroredDrive(), card);
    EXPECT_TRUE(sink.prompts().isEmpty());

    // A work box that cannot hold folders: warning 9430 with the path, for each.
    testsupport::writeFile(f.dir.file("blocked"), "a file");
    c.SetWorkBox(f.dir.file("blocked") + "/box");
    c.CheckCompatibleMmcLocalFoldersDynamically();
    EXPECT_EQ(sink.prompts().size(), 2);
    platform::GuiBridge::setSink(nullptr);
    c.ExitInstance();
}

TEST(CardContainer, RemoteNoticeFromAnotherProcessAdoptsTheClientCard)
{
    CardFixture f;
    ModuleFixture module;
    QDir(module.client.path()).mkpath("DSS");
    QDir(module.client.path()).mkpath("SYSTEM");
    testsupport::writeFile(module.client.file("SYSTEM/HVConf.ini"), "[DEVICE]\r\nVERSION=0611;12;1.5;1.2\r\n");
    MmcRedirect::Set(module.binding.get());
    RecordingContainer c(false);
    MmcRedirect::Set(module.binding.get()); // the container installs the process binding; the test's wins
    c.InitInstance(QString());
    const int code = testsupport::runProgram(testsupport::binaryDir() + "/cards_post_message",
        {"CDeviceChangeDetector", "1024", "32768", QString::number(1ul << ('E' - 'A'))});
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(CardFixture::waitFor([&] { return !c.notices.isEmpty(); }));
    EXPECT_EQ(c.notices.last(), (Notice {"E:/", true, false}));
    EXPECT_EQ(CMMCContainer::GetPathMMC(), "E:/");
    EXPECT_EQ(c.CardStatus(), 1);
    EXPECT_TRUE(c.IsOnMMC("E:/DSS/x.dss"));
    // The client card leaves.
    testsupport::runProgram(testsupport::binaryDir() + "/cards_post_message",
        {"CDeviceChangeDetector", "1024", "32772", QString::number(1ul << ('E' - 'A'))});
    ASSERT_TRUE(CardFixture::waitFor([&] { return c.notices.size() == 2; }));
    EXPECT_EQ(c.notices.last(), (Notice {"E:/", false, true}));
    EXPECT_EQ(module.binding->ClientDriveLetter(), QChar());
    c.ExitInstance();
    MmcRedirect::Set(nullptr);
}

namespace {
class IniProfile : public CProfileExchange
{
public:
    explicit IniProfile(const QString& path)
        : m_path(path)
    { }
    const QString* OnGetIni() const override { return &m_path; }

private:
    QString m_path;
};
} // namespace

TEST(CardContainer, CardFolderFromTheProfileIsWrittenBackToTheRegistry)
{
    CardFixture f;
    const QString card = f.volume("card", true);
    testsupport::writeFile(f.dir.file("program.ini"), ("[SETTINGS]\r\nMMPath=" + card + "\r\n").toUtf8());
    IniProfile profile(f.dir.file("program.ini"));
    AppProfile::SetRegistryKey("Halvorn Systems GmbH");
    AppProfile::SetProfileExchangeApp(&profile);
    {
        RecordingContainer c(false);
        c.InitInstance();
        EXPECT_EQ(CMMCContainer::GetPathMMC(), card);
        EXPECT_EQ(c.CardStatus(), 1);
        c.ExitInstance();
    }
    // Now the user's registry holds it, whatever the INI file says.
    testsupport::writeFile(f.dir.file("program.ini"), "[SETTINGS]\r\nMMPath=/elsewhere\r\n");
    EXPECT_EQ(MMPathSetting(1, QString(), f.dir.file("program.ini")).GetValue(), card);
    AppProfile::SetProfileExchangeApp(nullptr);
    AppProfile::SetRegistryKey(QString());
}

// A refused folder leaves the card folder as it was, in memory and in the stored setting.
TEST(CardContainer, RefusedCardFolderChangesNothing)
{
    CardFixture f;
    platform::RecordingSink sink;
    platform::GuiBridge::setSink(&sink);
    const QString card = f.volume("card", true);
    const QString noDss = f.volume("nodss", true, false);
    const QString plain = f.volume("plain", false);
    testsupport::writeFile(f.dir.file("program.ini"), ("[SETTINGS]\r\nMMPath=" + card + "\r\n").toUtf8());
    IniProfile profile(f.dir.file("program.ini"));
    AppProfile::SetRegistryKey("Halvorn Systems GmbH");
    AppProfile::SetProfileExchangeApp(&profile);
    {
        RecordingContainer c(false);
        c.InitInstance();
        for (const QString& refused : {noDss, plain}) {
            EXPECT_FALSE(c.SetMMCDir(refused, true)) << refused.toStdString();
            EXPECT_EQ(CMMCContainer::GetPathMMC(), card);
            EXPECT_EQ(c.CardStatus(), 1);
            EXPECT_EQ(MMPathSetting(1, QString(), f.dir.file("program.ini")).GetValue(), card);
        }
        EXPECT_EQ(sink.prompts().size(), 2); // 19504 each time
        c.ExitInstance();
    }
    EXPECT_EQ(MMPathSetting(1, QString(), f.dir.file("program.ini")).GetValue(), card);
    AppProfile::SetProfileExchangeApp(nullptr);
    AppProfile::SetRegistryKey(QString());
    platform::GuiBridge::setSink(nullptr);
}
