/*
 * Checks how settings objects find their value: under which key and value name, in which hive, and
 * what they fall back to. The tests put values straight into the user and machine stores of
 * SettingsTest, let a setting load them, and compare the result. In the other direction a setting
 * is stored and the user store is read. A loaded object keeps its value until the next Load, so
 * the tests load again after they change a store.
 */
#include "base/CRegSetting.h"
#include "base/MMPathSetting.h"
#include "base/RegKey.h"
#include "base/SettingsContainerString.h"

#include "SettingsFixture.h"

using platform::RegistryValue;
using RegSettingTest = SettingsTest;

namespace {
const QString kCompany = "Halvorn Systems GmbH";
const QString kSettings = "Software\\Halvorn Systems GmbH\\TestApp\\Settings";
} // namespace

TEST_F(RegSettingTest, PlainSettingsIndexAndHives)
{
    CRegSettingString s("Folder", 0, "dflt", REG_SZ);
    // With 0 as the second argument the program name is part of the key. The list settings further
    // down pass a null QString and land in the company's own Settings key.
    EXPECT_EQ(s.SettingsKey(kCompany), kSettings);
    s.Load(kCompany);
    EXPECT_EQ(s.GetValue(), "dflt");

    // Index 0 means the bare name "Folder"; other indexes are appended to it. Folder1 is left out
    // on purpose, while Folder2 and Folder3 lie in different hives.
    ASSERT_TRUE(machine()->setValue(kSettings, "Folder", RegistryValue::fromString("machine")));
    ASSERT_TRUE(machine()->setValue(kSettings, "Folder2", RegistryValue::fromString("m2")));
    ASSERT_TRUE(user()->setValue(kSettings, "Folder3", RegistryValue::fromString("u3")));
    s.Load(kCompany);
    EXPECT_EQ(s.GetValue(), "machine");
    ASSERT_TRUE(user()->setValue(kSettings, "Folder", RegistryValue::fromString("user")));
    s.Load(kCompany);
    EXPECT_EQ(s.GetValue(), "user"); // the user's hive first

    // Load returns the next index if a value exists for it in either hive, otherwise 0, so a
    // caller can walk the numbered values. Index 2 gives 3 because of the user's Folder3, and
    // index 3 gives 0 because there is no Folder4.
    EXPECT_EQ(s.Load(kCompany, 1), 2); // Folder2 exists in the machine hive
    EXPECT_EQ(s.EffectiveValueName(), "Folder1");
    EXPECT_EQ(s.Load(kCompany, 2), 3);
    EXPECT_EQ(s.GetValue(), "m2");
    EXPECT_EQ(s.Load(kCompany, 3), 0);
    EXPECT_EQ(s.GetValue(), "u3");

    s.SetValue("written");
    // The value loaded for index 2 came from the machine hive, but the store goes to the user's.
    EXPECT_TRUE(s.Store(kCompany, 2));
    EXPECT_EQ(user()->value(kSettings, "Folder2")->toString(), "written");

    // A string setting does not accept a number type: its type becomes 0 and Load leaves the
    // default, although "Folder" exists in both hives.
    CRegSettingString wrongType("Folder", 0, "d", REG_DWORD);
    EXPECT_EQ(wrongType.Type(), 0);
    wrongType.Load(kCompany);
    EXPECT_EQ(wrongType.GetValue(), "d");

    CRegSettingString multi("List", QString(), "", REG_MULTI_SZ);
    multi.SetValueList({"a", "b"});
    EXPECT_TRUE(multi.Store(kCompany));
    EXPECT_EQ(
        user()->value("Software\\Halvorn Systems GmbH\\Settings", "List")->toStringList(), (QStringList {"a", "b"}));
    CRegSettingString multiBack("List", QString(), "", REG_MULTI_SZ);
    multiBack.Load(kCompany);
    EXPECT_EQ(multiBack.GetValueList(), (QStringList {"a", "b"}));
}

TEST_F(RegSettingTest, MMPathFromRegistryIniOrDefault)
{
    const QString ini = dir->file("net.ini");
    // The path is looked up while the object is constructed, so each step needs a new one. The
    // registry comes before the ini file, and the ini file before the default.
    MMPathSetting fromDefault(1, "/media/card", ini);
    EXPECT_EQ(fromDefault.GetValue(), "/media/card");
    ASSERT_TRUE(testsupport::writeFile(ini, "[SETTINGS]\nMMPath=/mnt/sd\n"));
    MMPathSetting fromIni(1, "/media/card", ini);
    EXPECT_EQ(fromIni.GetValue(), "/mnt/sd");
    ASSERT_TRUE(
        user()->setValue("Software\\Halvorn Systems GmbH\\Settings", "MMPath", RegistryValue::fromString("/reg")));
    MMPathSetting fromRegistry(1, "/media/card", ini);
    EXPECT_EQ(fromRegistry.GetValue(), "/reg");
}

TEST_F(RegSettingTest, ConfigurationMachineAndUser)
{
    const QString machineCfg = dir->file("machine.cfg"), userCfg = dir->file("user.cfg");
    // The files need some content on disk, because a user configuration whose file is missing
    // counts as unset.
    testsupport::writeFile(machineCfg, "x");
    testsupport::writeFile(userCfg, "x");
    // The empty name addresses the key's default value, here the program's path. The container
    // derives its own value from it by changing the extension, so TestApp.bin gives TestApp.ini.
    ASSERT_TRUE(machine()->setValue(
        "Software\\Halvorn Systems GmbH\\TestApp", "", RegistryValue::fromString("/opt/halvorn/TestApp.bin")));
    ASSERT_TRUE(machine()->setValue(kSettings, "Configuration", RegistryValue::fromString(machineCfg)));

    SettingsContainerString c(0, 1);
    EXPECT_EQ(c.GetValue(), "/opt/halvorn/TestApp.ini");
    EXPECT_EQ(c.GetMachineConfiguration(), ""); // no flags value: no machine configuration
    // It is the presence of the flags value that makes the machine configuration count; 0 is
    // enough. With bit 31 clear the user's configuration still goes first once there is one.
    ASSERT_TRUE(machine()->setValue(kSettings, "ConfigurationFlags", RegistryValue::fromDword(0)));
    c.Load(kCompany, 0);
    EXPECT_EQ(c.GetMachineConfiguration(), machineCfg);
    EXPECT_TRUE(c.IsUserUnset());
    EXPECT_EQ(c.GetConfiguration(), machineCfg); // the user has none

    ASSERT_TRUE(user()->setValue(kSettings, "Configuration", RegistryValue::fromString(userCfg)));
    c.Load(kCompany, 0);
    EXPECT_EQ(c.GetConfiguration(), userCfg);
    EXPECT_TRUE(c.IsUserConfigurationWritable());
    ASSERT_TRUE(machine()->setValue(kSettings, "ConfigurationFlags", RegistryValue::fromDword(0x80000000u)));
    c.Load(kCompany, 0);
    EXPECT_EQ(c.GetConfiguration(), machineCfg); // bit 31: the machine wins

    // Indexed: "Configuration2".
    SettingsContainerString second(2, 0);
    EXPECT_EQ(second.SetUserConfiguration(userCfg), 3);
    EXPECT_TRUE(second.Store(kCompany));
    EXPECT_EQ(user()->value(kSettings, "Configuration2")->toString(), userCfg);

    // A user configuration whose file is gone is unset and removed on the next store.
    QFile::remove(userCfg);
    // Load notices the missing file but leaves the registry value alone; the Store after it
    // deletes the value.
    c.Load(kCompany, 0);
    EXPECT_TRUE(c.IsUserUnset());
    EXPECT_TRUE(c.Store(kCompany));
    EXPECT_FALSE(user()->value(kSettings, "Configuration").has_value());
    EXPECT_FALSE(c.WriteValue(kSettings, 1)); // the machine is never written
}
