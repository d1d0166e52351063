// Each application's configuration values: the library's answers, the administrator's writes and the
// list of applications.
#include "NetwizardFixture.h"

#include "netwizard/DictNetSetting.h"
#include "platform/SharedTextFile.h"

#include "base/SettingsContainerString.h"

using namespace netwizard;
using platform::RegistryValue;

namespace {
const QString kApp = QStringLiteral("Dict");
// Has to spell the company and the application as kCompany and kApp do, because the tests write
// through this key and read through those names.
const QString kSettingsKey = QStringLiteral("Software\\Halvorn Systems GmbH\\Dict\\Settings");
} // namespace

// Adds two configuration files that exist on disk, since a path to a missing file does not count
// as usable.
class SettingTest : public NetwizardTest
{
protected:
    void SetUp() override
    {
        // The fixture's part comes first, because file() needs the temporary folder it makes.
        NetwizardTest::SetUp();
        machineCfg = file("machine/NetConfig.ini");
        userCfg = file("user/NetConfig.ini");
    }
    QString machineCfg, userCfg;
};

// The machine's configuration counts if its path and flags are both stored and the file exists;
// the user's counts if it is a string of fewer than 260 characters and its file exists. With both
// usable, bit 31 decides for the machine and otherwise the user wins. A configuration that is not
// usable gives way to the other, even when bit 31 is set.
TEST_F(SettingTest, PrecedenceAsTheProgramsReadIt)
{
    enum Machine { NoMachine, MachineFile, MachineMissingFile, MachineNoFlags };
    enum User { NoUser, UserFile, UserMissingFile, UserWrongType, User259, User260 };
    struct Case
    {
        Machine m;
        bool bit31;
        User u;
        const char* expected; // "machine", "user", or "" for neither
    };
    // The second and third rows differ in bit 31 alone and give "machine" and "user". For rows
    // without stored flags the bit31 column has no effect.
    const Case cases[] = {
        {MachineFile, false, NoUser, "machine"},
        {MachineFile, true, UserFile, "machine"},
        {MachineFile, false, UserFile, "user"},
        {MachineFile, true, UserMissingFile, "machine"},
        {MachineFile, false, UserMissingFile, "machine"},
        {MachineMissingFile, true, UserFile, "user"},
        {MachineMissingFile, false, NoUser, ""},
        {MachineNoFlags, true, NoUser, ""},
        {MachineNoFlags, false, UserFile, "user"},
        {NoMachine, false, UserFile, "user"},
        {NoMachine, false, UserWrongType, ""},
        {NoMachine, false, User259, "user"},
        {NoMachine, false, User260, ""},
        {MachineFile, false, User260, "machine"},
    };
    // Subtracts the folder and one separator to reach the length exactly: a folder path of 20
    // characters gets a name of 238, and 20 + 1 + 238 is 259. Both files exist, so the length is
    // the one difference between them.
    const QString long259 = file(QString(259 - dir->path().size() - 1, u'a'));
    const QString long260 = file(QString(260 - dir->path().size() - 1, u'b'));
    ASSERT_EQ(long259.size(), 259);
    ASSERT_EQ(long260.size(), 260);

    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.m) << " " << c.bit31 << " " << int(c.u));
        // Both hives are emptied, or a row without a value would find the one stored by the row
        // before.
        machine()->deleteKey("Software");
        user()->deleteKey("Software");
        if (c.m != NoMachine) {
            // The case without flags gets a path to an existing file, so the missing flags are its
            // only defect.
            const QString path = c.m == MachineMissingFile ? dir->file("gone.ini") : machineCfg;
            ASSERT_TRUE(machine()->setValue(kSettingsKey, "Configuration", RegistryValue::fromString(path)));
            if (c.m != MachineNoFlags) {
                // The lower three bits are set either way, which shows that bit 31 is the one that
                // matters.
                ASSERT_TRUE(machine()->setValue(
                    kSettingsKey, "ConfigurationFlags", RegistryValue::fromDword(c.bit31 ? 0x80000007u : 0x7u)));
            }
        }
        // Rows without a usable user value also get a path here, but it is not stored and their
        // expected column does not name it.
        const QString userPath = c.u == UserMissingFile ? dir->file("gone.ini")
            : c.u == User259                            ? long259
            : c.u == User260                            ? long260
                                                        : userCfg;
        if (c.u == UserWrongType) {
            ASSERT_TRUE(user()->setValue(kSettingsKey, "Configuration", RegistryValue::fromDword(1)));
        } else if (c.u != NoUser) {
            ASSERT_TRUE(user()->setValue(kSettingsKey, "Configuration", RegistryValue::fromString(userPath)));
        }

        CDictNetSetting s(kCompany, kApp, nullptr);
        const QString expected = QLatin1String(c.expected) == "machine" ? machineCfg
            : QLatin1String(c.expected) == "user"                       ? userPath
                                                                        : QString();
        EXPECT_EQ(s.GetConfiguration(), expected);

        // The programs' own reader of the same store gives the same answers.
        SettingsContainerString library;
        library.LoadFromKey(kSettingsKey, 0);
        EXPECT_EQ(s.GetConfiguration(), library.GetConfiguration());
        EXPECT_EQ(s.HasMachineConfiguration(), library.IsMachineReadable());
        EXPECT_EQ(s.HasUserConfiguration(), library.IsUserReadable());
        EXPECT_EQ(s.IsMachineConfigurationForced(), library.IsMachineFlagSet());
        EXPECT_EQ(s.UsesMachineConfiguration(), library.UsesMachineConfiguration());
        EXPECT_EQ(s.IsUserConfigurationWritable(), library.IsUserConfigurationWritable());
    }
}

// The same registry content seen by two models: the plain one answers with what can be used, the
// administrator's with what is stored.
TEST_F(SettingTest, TheApplicationsOwnFileAndTheStoredPaths)
{
    ASSERT_TRUE(machine()->setValue(
        "Software\\Halvorn Systems GmbH\\Dict", "", RegistryValue::fromString("/opt/halvorn/dict.bin")));
    ASSERT_TRUE(machine()->setValue(kSettingsKey, "Configuration", RegistryValue::fromString(dir->file("gone.ini"))));
    ASSERT_TRUE(machine()->setValue(kSettingsKey, "ConfigurationFlags", RegistryValue::fromDword(0x80000000u)));
    CDictNetSetting plain(kCompany, kApp, nullptr);
    // Comes from the default value of the application's key, with the program's extension replaced
    // by "ini". The test makes no file at either path.
    EXPECT_EQ(plain.GetValue(), "/opt/halvorn/dict.ini");
    EXPECT_EQ(plain.GetMachineConfiguration(), "");
    // Bit 31 is stored, but it has no effect for the plain model while the file it would force is
    // missing.
    EXPECT_FALSE(plain.IsMachineConfigurationForced());
    // The administrator sees what is stored, usable or not.
    CAdminDictNetSetting admin(kCompany, kApp, true, nullptr);
    EXPECT_EQ(admin.GetMachineConfiguration(), dir->file("gone.ini"));
    EXPECT_TRUE(admin.IsMachineConfigurationForced());
    EXPECT_EQ(admin.GetConfiguration(), dir->file("gone.ini"));
    // The stored path is shown, yet this answer still tells that there is no file behind it.
    EXPECT_FALSE(admin.HasMachineConfiguration());
}

// Goes through storing both parts, clearing them and storing without the administrator's right,
// each time with a new model that starts from what the step before left in the registry.
TEST_F(SettingTest, TheAdministratorWritesEachHiveWhole)
{
    CAdminDictNetSetting s(kCompany, kApp, true, nullptr);
    s.SetMachineConfiguration(machineCfg);
    s.SetMachineConfigurationForced(true);
    s.SetUserConfiguration(userCfg);
    s.SetUserConfigurationMissing(false);
    // The counter runs for the whole process, so only the difference over this one call is
    // meaningful.
    const quint64 before = platform::SharedTextFile::replacements();
    ASSERT_TRUE(s.Store(kCompany));
    // One replace of each registry file: path and flags never appear one without the other.
    EXPECT_EQ(platform::SharedTextFile::replacements() - before, 2u);
    EXPECT_EQ(machine()->value(kSettingsKey, "Configuration")->toString(), machineCfg);
    EXPECT_EQ(machine()->value(kSettingsKey, "ConfigurationFlags"), RegistryValue::fromDword(0x80000000u));
    EXPECT_EQ(user()->value(kSettingsKey, "Configuration")->toString(), userCfg);

    // The machine's file is gone: the next write takes both values away, and the user's value goes
    // once it is marked missing.
    ASSERT_TRUE(QFile::remove(machineCfg));
    CAdminDictNetSetting again(kCompany, kApp, true, nullptr);
    EXPECT_FALSE(again.HasMachineConfiguration());
    // Only the user's value is marked here. The machine's values go because the model found its
    // file missing when it was loaded.
    again.SetUserConfigurationMissing(true);
    ASSERT_TRUE(again.Store(kCompany));
    EXPECT_FALSE(machine()->value(kSettingsKey, "Configuration"));
    EXPECT_FALSE(machine()->value(kSettingsKey, "ConfigurationFlags"));
    EXPECT_FALSE(user()->value(kSettingsKey, "Configuration"));
    ASSERT_TRUE(again.Store(kCompany)); // deleting values that are not there

    // The model without the right: its machine setters are ignored and only the user part is written.
    CAdminDictNetSetting plain(kCompany, kApp, false, nullptr);
    // This file exists, so the path is turned down for want of the right and not because it is
    // unusable.
    plain.SetMachineConfiguration(userCfg);
    plain.SetMachineConfigurationForced(true);
    EXPECT_EQ(plain.GetMachineConfiguration(), "");
    plain.SetUserConfiguration(userCfg);
    plain.SetUserConfigurationMissing(false);
    ASSERT_TRUE(plain.Store(kCompany));
    EXPECT_FALSE(machine()->value(kSettingsKey, "Configuration"));
    EXPECT_EQ(user()->value(kSettingsKey, "Configuration")->toString(), userCfg);
    EXPECT_FALSE(CDictNetSetting(kApp).Write(kSettingsKey, 0, true)); // the plain model never writes the machine
}

// An application is listed if at least one hive gives it a usable configuration. The list is built
// from both hives, and an entry carries the paths of both.
TEST_F(SettingTest, ApplicationsWithAUsableConfiguration)
{
    const QString co = "Software\\Halvorn Systems GmbH\\";
    // An ASSERT in here leaves just the lambda, not the test; the checks on the list would then
    // show the missing entry. Flags of 0 are stored for the machine so that its path counts
    // without being forced.
    auto setPath = [&](platform::RegistryStore& store, const QString& app, const QString& path, bool flags) {
        ASSERT_TRUE(store.setValue(co + app + "\\Settings", "Configuration", RegistryValue::fromString(path)));
        if (flags) {
            ASSERT_TRUE(store.setValue(co + app + "\\Settings", "ConfigurationFlags", RegistryValue::fromDword(0)));
        }
    };
    setPath(*machine(), "Dict", machineCfg, true);
    setPath(*user(), "DICT", userCfg, false); // the same key, spelt otherwise by the user's hive
    setPath(*user(), "Both", userCfg, false);
    setPath(*machine(), "Both", machineCfg, true);
    setPath(*machine(), "Unusable", dir->file("gone.ini"), true);
    setPath(*user(), "Unusable", dir->file("gone.ini"), false);
    ASSERT_TRUE(machine()->setValue(co + "NoSettings", "Other", RegistryValue::fromDword(1)));
    // Has the right key and value name but a number in place of a path, so it must not be listed.
    ASSERT_TRUE(machine()->setValue(co + "Dict2\\Settings", "Configuration", RegistryValue::fromDword(1)));

    SettingsContainer<CAdminDictNetSetting> list(kCompany, false);
    ASSERT_TRUE(list.EnumerateApplications());
    QStringList names;
    for (const auto& item : list.Items()) names << item->GetName();
    // Sorted because the order of the enumeration is not part of the check. Capitals come before
    // small letters, so "DICT" stands before "Dict".
    names.sort();
    // "Both" appears once although both hives have it, while the two spellings of one key stay two
    // entries.
    EXPECT_EQ(names, (QStringList {"Both", "DICT", "Dict"}));
    // The cast gives null both when nothing was found and when the entry is of another type.
    auto* both = dynamic_cast<CAdminDictNetSetting*>(list.Find("Both", 0));
    ASSERT_TRUE(both);
    EXPECT_EQ(both->GetMachineConfiguration(), machineCfg);
    EXPECT_EQ(both->GetUserConfiguration(), userCfg);
    EXPECT_FALSE(list.Find("Unusable", 0));

    // A company without keys is reported by the result as well as by the empty list.
    SettingsContainer<CAdminDictNetSetting> otherCompany("Nobody", false);
    EXPECT_FALSE(otherCompany.EnumerateApplications());
    EXPECT_TRUE(otherCompany.Items().empty());
}
