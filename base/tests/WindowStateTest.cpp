// Window and list state in the registry (CRegExchange) and in INI files (CIniExchange), and placements.
#include "base/CIniExchange.h"
#include "base/CRegExchange.h"
#include "base/CRestoreSize.h"
#include "base/MmcRedirect.h"
#include "base/ProfileExchange.h"

#include "SettingsFixture.h"
#include "platform/ServiceRoot.h"
#include "platform/SharedTextFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QWidget>

using testsupport::writeFile;

namespace {

// Keeps one number under its key path, as a list's column width would be.
class RegState : public CRegExchange
{
public:
    RegState(const QString& special)
        : CRegExchange("Halvorn Systems GmbH", special)
    { }
    int value = 0;
    int stores = 0;
    // Full key path of each restore attempt, in order, which shows where the base class looked
    // last.
    QStringList restoredFrom;

protected:
    void OnStoreSettings() override
    {
        ++stores;
        ProfileExchange::PutInt(path(), "Width", value);
    }
    // -1 stands for a missing entry. Returning false makes Restore go on to the default key, and
    // value is left untouched until a number has been found.
    bool OnRestoreSettings() override
    {
        restoredFrom << GetKeyPath(QString());
        const int v = ProfileExchange::GetInt(path(), "Width", -1);
        if (v < 0) return false;
        value = v;
        return true;
    }
    QString GetDefaultKey() const override { return "Lists"; }

private:
    // The application profile puts sections under "Software\<company>\<app>"; strip that part.
    QString path() const { return GetKeyPath(QString()).section('\\', 3); }
};

// Logs each store and restore in order, so a test can check the sequence of calls as well as the
// values in the file.
class IniState : public CIniExchange
{
public:
    IniState(const QString& special, bool readOnly = false)
        : CIniExchange("State.ini", special, readOnly)
    { }
    QString value;
    QStringList log;

protected:
    // Reads the "Stored" mark back before writing the value. The log entry is therefore "store:1"
    // only if the base class has already written the mark.
    void OnStoreIni() override
    {
        log << "store:" + ProfileExchange::GetString(GetSection("Main"), "Stored", "", &GetIni());
        ProfileExchange::PutString(GetSection("Data"), "Value", value, &GetIni());
    }
    // Returns true even for an empty value: the mark decides whether there is anything to restore,
    // and without it this method is not called. The special in the log tells the object's own
    // section from the defaults.
    bool OnRestoreIni() override
    {
        log << "restore:" + GetSpecial();
        value = ProfileExchange::GetString(GetSection("Data"), "Value", "", &GetIni());
        return true;
    }
};

// Serves as both the placement and the profile it is kept in, which is why the tests pass the
// object to its own RestoreSize and StoreSize.
class Placement : public CRestoreSize, public CProfileExchange
{
public:
    explicit Placement(QString ini)
        : CRestoreSize("Main")
        , m_ini(std::move(ini))
    { }
    // Hands out the address of m_ini, so the pointer is good only as long as this object lives.
    const QString* OnGetIni() const override { return &m_ini; }
    using CRestoreSize::RestoreSize;
    using CRestoreSize::StoreSize;
    QString m_ini;
};

} // namespace

using RegExchangeTest = SettingsTest;
using IniExchangeTest = SettingsTest;
using RestoreSizeTest = SettingsTest;

TEST_F(RegExchangeTest, KeyPaths)
{
    RegState s("Dialog");
    EXPECT_EQ(s.GetKeyPath("Columns"), "SOFTWARE\\Halvorn Systems GmbH\\TestApp\\Settings\\Dialog\\Columns");
    EXPECT_EQ(s.GetKeyPath(""), "SOFTWARE\\Halvorn Systems GmbH\\TestApp\\Settings\\Dialog");
    // The second argument takes the place of the object's own special; an empty one drops that
    // level of the key.
    EXPECT_EQ(s.GetKeyPath("", ""), "SOFTWARE\\Halvorn Systems GmbH\\TestApp\\Settings");
    // The special for all controls becomes a level of its own in front of the object's special. It
    // is static and outlives this object, so it is set back to empty afterwards.
    CRegExchange::SetSpecialForAllControls("alice", true);
    EXPECT_EQ(s.GetKeyPath("Columns"), "SOFTWARE\\Halvorn Systems GmbH\\TestApp\\Settings\\alice\\Dialog\\Columns");
    CRegExchange::SetSpecialForAllControls("", true);
}

TEST_F(RegExchangeTest, StoreRestoreDefaultsAndSwitching)
{
    RegState s("List");
    EXPECT_FALSE(s.Restore()); // nothing stored, no defaults
    EXPECT_EQ(s.restoredFrom.last(), "SOFTWARE\\Halvorn Systems GmbH\\TestApp\\Settings\\Default Settings\\Lists");

    RegState defaults("Lists"); // stores the defaults that every list falls back to
    defaults.value = 33;
    // Writes below "Default Settings\Lists", where s looks once its own key "List" turns out to
    // hold nothing.
    defaults.StoreDefault();
    EXPECT_TRUE(s.Restore());
    EXPECT_EQ(s.value, 33);

    s.value = 50;
    s.SetSpecial("Other", true); // stores under List, restores Other (from the defaults)
    EXPECT_EQ(s.value, 33);
    // Going back first stores 33 under "Other", then reads the 50 that the previous switch had
    // stored under "List".
    s.SetSpecial("List", true);
    EXPECT_EQ(s.value, 50);

    // Switching everybody to a user: stored under the old special, restored under the new one.
    RegState off("Off");
    // The object stays registered and takes part in the switches below, but its store method must
    // not be called.
    off.SetEnableStore(false);
    s.value = 51;
    CRegExchange::SetSpecialForAllControls("bob", true);
    EXPECT_EQ(s.value, 33); // bob has nothing yet: defaults
    EXPECT_EQ(off.stores, 0);
    s.value = 70;
    CRegExchange::SetSpecialForAllControls("", false); // stored for bob, defaults restored
    EXPECT_EQ(s.value, 33);
    CRegExchange::SetSpecialForAllControls("bob", true); // the switch was off: nothing stored
    EXPECT_EQ(s.value, 70);
    // Stores 70 for bob, then reads the plain key again. 51 is still there because the 33 shown
    // after the switch without storing was never written over it.
    CRegExchange::SetSpecialForAllControls("", true);
    EXPECT_EQ(s.value, 51);

    const int before = s.stores;
    s.Destroy();
    // Destroy stores and unregisters the object once; a second call has no further effect.
    s.Destroy();
    EXPECT_EQ(s.stores, before + 1);
    EXPECT_FALSE(s.IsLive());
    // A copy does not count as live, whatever it was copied from.
    RegState copy(defaults);
    EXPECT_FALSE(copy.IsLive());
}

TEST_F(IniExchangeTest, SectionsStoreMarkAndDefaults)
{
    // In INI files the user stands right after the application name, and the levels are joined
    // with dots instead of backslashes.
    CIniExchange::SetSpecialForAllControls("alice", true);
    EXPECT_EQ(CIniExchange::GetSection("Report", "Main"), "TestApp.alice.Report.Main");
    CIniExchange::SetSpecialForAllControls("", true);
    IniState s("Report");
    EXPECT_EQ(s.GetIni(), dir->file("data/TestApp/State.ini"));
    EXPECT_EQ(s.GetSection("Main"), "TestApp.Report.Main");

    EXPECT_FALSE(s.Restore());
    // The "Stored" mark in the Main section is what makes a set of sections count as present.
    // IniState names no default of its own, so the fallback is "MainDictList".
    ASSERT_TRUE(writeFile(s.GetIni(),
        "[TestApp.Default.MainDictList.Main]\nStored=1\n"
        "[TestApp.Default.MainDictList.Data]\nValue=dflt\n"));
    EXPECT_TRUE(s.Restore());
    EXPECT_EQ(s.value, "dflt");
    EXPECT_EQ(s.log.last(), "restore:MainDictList");

    s.value = "mine";
    s.log.clear();
    s.Destroy();
    s.Destroy();
    EXPECT_EQ(s.log.size(), 1);
    EXPECT_EQ(s.log.last(), "store:1"); // the mark is written first
    // A new object finds its own mark under "Report" now, so the defaults are no longer used.
    IniState again("Report");
    EXPECT_TRUE(again.Restore());
    EXPECT_EQ(again.value, "mine");
}

TEST_F(IniExchangeTest, StoreIsOneWriteOfTheFile)
{
    IniState s("Report");
    s.value = "first";
    s.Store();
    s.value = "second";
    // Counts how often a shared file has been replaced. The mark and the value lie in two
    // sections, yet the whole store may replace the file only once.
    const quint64 before = platform::SharedTextFile::replacements();
    s.Store(); // the mark and the value
    EXPECT_EQ(platform::SharedTextFile::replacements(), before + 1);
    IniState again("Report");
    ASSERT_TRUE(again.Restore());
    EXPECT_EQ(again.value, "second");

    RegState r("List");
    r.value = 5;
    // Registry values go through the same kind of file, so the same counter covers them.
    const quint64 regBefore = platform::SharedTextFile::replacements();
    r.Store();
    EXPECT_EQ(platform::SharedTextFile::replacements(), regBefore + 1);
}

TEST_F(IniExchangeTest, MigratesOldFileOnceAndReadOnlyReadsInPlace)
{
    const QString old = CIniExchange::MakeOldStyleIniFileName("State.ini");
    EXPECT_EQ(old, QCoreApplication::applicationDirPath() + "/State.ini");
    ASSERT_TRUE(writeFile(old, "[TestApp.R.Main]\nStored=1\n[TestApp.R.Data]\nValue=old\n"));
    {
        // This must run before a writable object exists, because creating one brings the new file
        // into being and GetIni would no longer name the old one.
        IniState readOnly("R", true); // no new file yet: reads the old one in place
        EXPECT_EQ(readOnly.GetIni(), old);
        readOnly.value = "changed";
        readOnly.Destroy();
        EXPECT_EQ(ProfileExchange::GetString("TestApp.R.Data", "Value", "", &old), "old");
    }
    {
        // The constructor already copies the old file, so the new one exists before Restore is
        // called.
        IniState s("R");
        EXPECT_TRUE(QFile::exists(s.GetIni()));
        ASSERT_TRUE(s.Restore());
        EXPECT_EQ(s.value, "old");
    }
    // Changes the old file after the copy. Were it copied again, the next object would read
    // "newer".
    ASSERT_TRUE(writeFile(old, "[TestApp.R.Main]\nStored=1\n[TestApp.R.Data]\nValue=newer\n"));
    IniState s("R");
    ASSERT_TRUE(s.Restore());
    EXPECT_EQ(s.value, "old"); // copied only once
    // This file lies beside the test program, not in the temporary folder, so it has to be removed
    // by hand.
    QFile::remove(old);
}

TEST_F(IniExchangeTest, SwitchForAllKeepsKindsApartAndPassesOverReadOnly)
{
    const QString ini = CIniExchange::MakeIniFileName("State.ini", nullptr);
    // Both objects get a mark under alice, so an empty log for the read-only one cannot come from
    // missing data.
    ASSERT_TRUE(writeFile(ini, "[TestApp.alice.W.Main]\nStored=1\n[TestApp.alice.R.Main]\nStored=1\n"));
    IniState writable("W");
    IniState readOnly("R", true);
    readOnly.StoreDefault(); // a read-only object never writes its defaults
    EXPECT_EQ(ProfileExchange::GetString("TestApp.Default.MainDictList.Main", "Stored", "", &ini), "");

    CIniExchange::SetSpecialForAllControls("alice", true);
    EXPECT_EQ(CIniExchange::GetSpecialForAllControls(), "alice");
    EXPECT_EQ(CRegExchange::GetSpecialForAllControls(), ""); // each kind switches on its own
    EXPECT_EQ(writable.log, QStringList({"store:1", "restore:W"}));
    EXPECT_TRUE(readOnly.log.isEmpty()); // passed over: neither stored nor restored
    CIniExchange::SetSpecialForAllControls("", true);
}

TEST_F(RestoreSizeTest, PlacementOfAWidget)
{
    const QString ini = dir->file("size.ini");
    Placement p(ini);
    QWidget w;
    p.RestoreSize(p, &w); // nothing stored: 0,0 800x600 shown
    EXPECT_EQ(QRect(w.pos(), w.size()), QRect(0, 0, 800, 600));
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(p.ShowState(), SW_SHOW);

    w.move(10, 20);
    w.resize(300, 200);
    p.StoreSize(p, &w);
    // X2 is the left edge plus the width, 10 + 300, so it lies one past the last column.
    EXPECT_EQ(ProfileExchange::GetInt("Window.Main", "X2", 0, &ini), 310);
    EXPECT_EQ(ProfileExchange::GetInt("Window.Main", "Status", 0, &ini), SW_SHOWNORMAL);

    Placement q(ini);
    QWidget w2;
    q.RestoreSize(q, &w2);
    EXPECT_EQ(QRect(w2.pos(), w2.size()), QRect(10, 20, 300, 200));

    // Only the status is changed; the stored rectangle stays, and the window still has to come up
    // maximized.
    ProfileExchange::PutInt("Window.Main", "Status", SW_SHOWMAXIMIZED, &ini);
    QWidget w3;
    q.RestoreSize(q, &w3);
    EXPECT_TRUE(w3.isMaximized());
}

namespace {
// The card-access module of a remote session, serving the features given.
class RemoteModule : public IMmcRedirect
{
public:
    explicit RemoteModule(int features)
        : features(features)
    { }
    // One feature in common is enough for a yes.
    bool IsActive(int f) override { return (f & features) != 0; }
    bool IsOnClientDrive(const QString&) override { return false; }
    MmcFunctionTable* Table() override { return nullptr; }
    int features;
};
} // namespace

TEST(IniExchange, OldFilesLiveInTheProfileOnlyWhileTheCardModuleServesFiles)
{
    const QByteArray profile = qgetenv("USERPROFILE");
    qputenv("USERPROFILE", "/profile/of/user");
    const QString beside = QCoreApplication::applicationDirPath() + "/State.ini";
    {
        RemoteModule files(MmcRedirect::FEATURE_FILES);
        // The guard installs the module for this block only; the last check, made after both
        // blocks, finds no module in place.
        platform::ServiceGuard<IMmcRedirect> route(&files);
        EXPECT_EQ(CIniExchange::MakeOldStyleIniFileName("State.ini"), "/profile/of/user/State.ini");
    }
    {
        // A module that is active but serves only audio must not move the old files into the
        // profile.
        RemoteModule audioOnly(MmcRedirect::FEATURE_AUDIO);
        platform::ServiceGuard<IMmcRedirect> route(&audioOnly);
        EXPECT_EQ(CIniExchange::MakeOldStyleIniFileName("State.ini"), beside);
    }
    EXPECT_EQ(CIniExchange::MakeOldStyleIniFileName("State.ini"), beside);
    // A null array means that the variable was not set, so it is removed again rather than set to
    // an empty text.
    if (profile.isNull())
        qunsetenv("USERPROFILE");
    else
        qputenv("USERPROFILE", profile);
}
