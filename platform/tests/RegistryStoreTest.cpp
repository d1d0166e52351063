#include "platform/RegistryStore.h"

#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

using platform::RegistryStore;
using platform::RegistryValue;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

TEST(RegistryStore, ValuesOfEveryTypeRoundTripThroughTheFile)
{
    TempDir dir;
    const QString path = dir.file("sub/registry.reg");
    const QString key = "Software\\Halvorn Systems GmbH\\Vessikon\\Settings";
    const QList<QPair<QString, RegistryValue>> values = {
        {"Text", RegistryValue::fromString("C:\\path \"quoted\"")},
        {"", RegistryValue::fromString("default value")},
        {"Lines", RegistryValue::fromString("one\r\ntwo")},
        {"Expand", RegistryValue::fromString("$HOME/x", platform::RegExpandSz)},
        {"Multi", RegistryValue::fromStringList({"a", QString::fromUtf8("bü")})},
        {"Count", RegistryValue::fromDword(0x8000001a)},
        {"Big", RegistryValue::fromQword(0x1122334455667788ULL)},
        {"Blob", RegistryValue::fromBinary(QByteArray(100, '\x5a'))},
    };
    {
        RegistryStore reg(path, RegistryStore::Root::CurrentUser);
        for (const auto& [name, v] : values) ASSERT_TRUE(reg.setValue(key, name, v)) << qPrintable(reg.errorString());
    }
    const QByteArray text = readFile(path);
    EXPECT_TRUE(text.startsWith("REGEDIT4\n"));
    EXPECT_TRUE(text.contains("[HKEY_CURRENT_USER\\Software\\Halvorn Systems GmbH\\Vessikon\\Settings]\n"));
    EXPECT_TRUE(text.contains("\"Text\"=\"C:\\\\path \\\"quoted\\\"\"\n"));
    EXPECT_TRUE(text.contains("@=\"default value\"\n"));
    EXPECT_TRUE(text.contains("\"Count\"=dword:8000001a\n"));
    EXPECT_TRUE(text.contains("\"Multi\"=hex(7):61,00,62,c3,bc,00,00\n"));
    EXPECT_FALSE(text.contains("one\r\ntwo"));

    RegistryStore again(path, RegistryStore::Root::CurrentUser);
    for (const auto& [name, v] : values) EXPECT_EQ(again.value(key.toUpper(), name.toLower()), v) << qPrintable(name);
    EXPECT_EQ(again.value(key, "Multi")->toStringList(), (QStringList {"a", QString::fromUtf8("bü")}));
    EXPECT_EQ(again.valueNames(key).size(), values.size());
    EXPECT_EQ(again.subKeys("software\\halvorn systems gmbh"), QStringList {"Vessikon"});
    EXPECT_EQ(again.subKeys(""), QStringList {"Software"});
    EXPECT_TRUE(again.keyExists("SOFTWARE\\Halvorn Systems GmbH"));
}

TEST(RegistryStore, ReadsExportFilesAndDeletes)
{
    TempDir dir;
    const QString path = dir.file("machine.reg");
    ASSERT_TRUE(writeFile(path,
        "REGEDIT4\r\n\r\n"
        "; exported\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\A\\B]\r\n"
        "\"Bin\"=hex:01,02,\\\r\n  03\r\n"
        "\"N\"=dword:00000010\r\n"
        "\"n\"=dword:00000020\r\n"
        "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
        "\"X\"=\"not this root\"\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\A\\C]\r\n"));
    RegistryStore reg(path, RegistryStore::Root::LocalMachine);
    EXPECT_EQ(reg.value("Software\\A\\B", "bin")->data, QByteArray("\x01\x02\x03"));
    EXPECT_EQ(reg.value("Software\\A\\B", "N")->toDword(), 16u); // first of two spellings
    EXPECT_TRUE(reg.keyExists("Software\\A")); // implied parent
    EXPECT_FALSE(reg.keyExists("Software\\Other"));
    EXPECT_EQ(reg.subKeys("Software\\A"), (QStringList {"B", "C"}));

    EXPECT_TRUE(reg.deleteValue("Software\\A\\B", "N"));
    EXPECT_TRUE(reg.deleteValue("Software\\A\\B", "absent"));
    EXPECT_FALSE(reg.deleteValue("Software\\Nope", "N"));
    EXPECT_FALSE(reg.value("Software\\A\\B", "N").has_value());
    EXPECT_TRUE(reg.deleteKey("software\\a"));
    EXPECT_FALSE(reg.deleteKey("software\\a"));
    EXPECT_FALSE(reg.keyExists("Software\\A\\B"));
    EXPECT_TRUE(reg.keyExists("Software"));
}

TEST(RegistryStore, RefusesNamesThatBreakTheFormat)
{
    TempDir dir;
    RegistryStore reg(dir.file("r.reg"), RegistryStore::Root::CurrentUser);
    EXPECT_FALSE(reg.setValue("Software\\x]\n[HKEY_LOCAL_MACHINE\\y", "v", RegistryValue::fromDword(1)));
    EXPECT_FALSE(reg.setValue("Software\\x", "a\nb", RegistryValue::fromDword(1)));
    EXPECT_FALSE(reg.setValue("", "v", RegistryValue::fromDword(1)));
}

TEST(RegistryStore, EnvironmentMovesTheRoots)
{
    TempDir dir;
    qputenv("ZURUZI_REGISTRY_USER", dir.file("u.reg").toUtf8());
    qputenv("ZURUZI_REGISTRY_MACHINE", dir.file("m.reg").toUtf8());
    EXPECT_EQ(RegistryStore::instance(RegistryStore::Root::CurrentUser)->path(), dir.file("u.reg"));
    EXPECT_EQ(RegistryStore::instance(RegistryStore::Root::LocalMachine)->path(), dir.file("m.reg"));
    ASSERT_TRUE(
        RegistryStore::instance(RegistryStore::Root::LocalMachine)->setValue("K", "v", RegistryValue::fromDword(3)));
    EXPECT_TRUE(readFile(dir.file("m.reg")).contains("[HKEY_LOCAL_MACHINE\\K]"));
    qunsetenv("ZURUZI_REGISTRY_USER");
    qunsetenv("ZURUZI_REGISTRY_MACHINE");
    EXPECT_TRUE(RegistryStore::instance(RegistryStore::Root::CurrentUser)
                    ->path()
                    .endsWith("Halvorn Systems GmbH/registry.reg"));
}
