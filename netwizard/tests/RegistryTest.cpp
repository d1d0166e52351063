// Registry keys and the typed settings on temporary registry files.
#include "NetwizardFixture.h"

#include "netwizard/RegSetting.h"

using namespace netwizard;
using platform::RegistryValue;

namespace {
// Written out in full so that KeyPath is compared with a text it did not build itself.
const QString kAppKey = QStringLiteral("Software\\Halvorn Systems GmbH\\App\\Settings");

// Builds the one-string form of a list, in which a NUL ends each text and one more ends the list.
QString multi(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* t : texts) list << QString::fromUtf8(t);
    return JoinMultiString(list);
}

// For values the named makers do not produce, such as three bytes of binary data or no data at
// all.
RegistryValue raw(quint32 type, const QByteArray& data)
{
    RegistryValue v;
    v.type = type;
    v.data = data;
    return v;
}
} // namespace

using RegistryTest = NetwizardTest;

// Index 0 leaves the name as it is, and another index is added in decimal. In a list of names the
// last one takes the number, so "a", "b" with 12 becomes "a", "b12"; an empty list becomes a list
// with the number as its one text.
TEST_F(RegistryTest, ValueNamesForIndexes)
{
    struct Case
    {
        QString base;
        unsigned index;
        bool multiString;
        QString expected;
    };
    const Case cases[] = {
        {"Configuration", 0, false, "Configuration"},
        {"Configuration", 2, false, "Configuration2"},
        {"Configuration", 4294967295u, false, "Configuration4294967295"},
        {"", 0, false, ""},
        {"", 7, false, "7"},
        {multi({"a", "b"}), 0, true, multi({"a", "b"})},
        {multi({"a", "b"}), 12, true, multi({"a", "b12"})},
        {multi({}), 3, true, multi({"3"})},
    };
    for (const Case& c : cases) {
        const QString name = MakeValueNameW(c.base, c.index, c.multiString);
        EXPECT_EQ(name, c.expected) << c.base.toStdString() << " " << c.index;
        if (c.multiString) {
            // The number goes in before the closing NULs, and both must still be there.
            EXPECT_TRUE(name.endsWith(QString(2, QChar(0))));
        }
    }
}

// Follows one setting through its entries "Folder", "Folder1" and "Folder2", spread over the two
// hives. The steps build on each other: each load sees the values stored so far.
TEST_F(RegistryTest, IndexedNamesAndHives)
{
    RegSettingString s("Folder", "App", "default", REG_SZ);
    EXPECT_EQ(s.KeyPath(kCompany), kAppKey);
    RegSettingString companyWide("Folder", "", "default", REG_SZ);
    // With an empty application name that level of the key is dropped and does not leave a doubled
    // separator.
    EXPECT_EQ(companyWide.KeyPath(kCompany), "Software\\Halvorn Systems GmbH\\Settings");

    s.Load(kCompany);
    EXPECT_EQ(s.GetValue(), "default"); // neither hive has it

    ASSERT_TRUE(machine()->setValue(kAppKey, "Folder", RegistryValue::fromString("machine")));
    ASSERT_TRUE(machine()->setValue(kAppKey, "Folder1", RegistryValue::fromString("machine one")));
    ASSERT_TRUE(user()->setValue(kAppKey, "Folder2", RegistryValue::fromString("user two")));
    s.Load(kCompany);
    EXPECT_EQ(s.GetValue(), "machine");
    ASSERT_TRUE(user()->setValue(kAppKey, "Folder", RegistryValue::fromString("user")));
    s.Load(kCompany);
    EXPECT_EQ(s.GetValue(), "user"); // the user's hive before the machine's

    // The result is the index of the entry that comes after the loaded one, or 0 when there is
    // none. Loading 1 gives 2 here; loading 2 gives 0, because there is no "Folder3". A caller can
    // walk the entries this way until 0 comes back.
    EXPECT_EQ(s.LoadIndexed(kCompany, 1), 2u); // "Folder2" exists in the user's hive
    EXPECT_EQ(s.CurrentValueName(), "Folder1");
    // The hive is chosen for each value name on its own: "Folder1" comes from the machine although
    // the user's hive holds "Folder" and "Folder2" in the same key.
    EXPECT_EQ(s.GetValue(), "machine one");
    EXPECT_EQ(s.LoadIndexed(kCompany, 2), 0u);
    EXPECT_EQ(s.GetValue(), "user two");

    // An explicit index writes that entry only; the setting keeps its own.
    s.SetValue("written");
    EXPECT_TRUE(s.StoreIndexed(kCompany, 5));
    EXPECT_EQ(user()->value(kAppKey, "Folder5")->toString(), "written");
    EXPECT_EQ(s.Index(), 2u);
    // Without an index the store goes to the entry loaded last, number 2, and not to the 5 written
    // just before.
    EXPECT_TRUE(s.Store(kCompany));
    EXPECT_EQ(user()->value(kAppKey, "Folder2")->toString(), "written");
    EXPECT_FALSE(machine()->value(kAppKey, "Folder5")); // stores go to the user's hive
}

// A string setting accepts a stored value only if it has exactly the setting's own type. Plain and
// expandable strings do not stand in for each other, and any mismatch leaves the default.
TEST_F(RegistryTest, StringTypesMustMatch)
{
    struct Case
    {
        unsigned long settingType;
        RegistryValue stored;
        QString expected;
    };
    const Case cases[] = {
        {REG_SZ, RegistryValue::fromString("text"), "text"},
        {REG_SZ, RegistryValue::fromString("%HOME%", REG_EXPAND_SZ), "default"},
        {REG_EXPAND_SZ, RegistryValue::fromString("%HOME%", REG_EXPAND_SZ), "%HOME%"},
        {REG_EXPAND_SZ, RegistryValue::fromString("text"), "default"},
        {REG_SZ, RegistryValue::fromDword(1), "default"},
        {REG_MULTI_SZ, RegistryValue::fromStringList({"a", "b"}), multi({"a", "b"})},
        {REG_MULTI_SZ, RegistryValue::fromString("a"), multi({"default"})},
        // A type the strings do not take is kept as REG_NONE, which reads only REG_NONE values.
        {REG_DWORD, RegistryValue::fromString("text"), "default"},
        {REG_DWORD, raw(REG_NONE, QByteArray()), ""},
    };
    for (const Case& c : cases) {
        // All rows use the same value name, so each store replaces the value of the row before.
        ASSERT_TRUE(user()->setValue(kAppKey, "Value", c.stored));
        RegSettingString s("Value", "App", "default", c.settingType);
        s.Load(kCompany);
        EXPECT_EQ(s.GetValue(), c.expected) << c.settingType << " " << c.stored.type;
    }

    // A wrong type in the user's hive counts as missing there, so the machine's value is used.
    ASSERT_TRUE(user()->setValue(kAppKey, "Path", RegistryValue::fromString("user", REG_EXPAND_SZ)));
    ASSERT_TRUE(machine()->setValue(kAppKey, "Path", RegistryValue::fromString("machine")));
    RegSettingString path("Path", "App", "default", REG_SZ);
    path.Load(kCompany);
    EXPECT_EQ(path.GetValue(), "machine");

    // An unknown type number turns into REG_NONE. Storing then writes a value without data, and
    // the text "text" does not reach the registry.
    RegSettingString none("Nothing", "App", "text", 99);
    EXPECT_EQ(none.Type(), REG_NONE);
    EXPECT_TRUE(none.Store(kCompany));
    EXPECT_EQ(user()->value(kAppKey, "Nothing"), raw(REG_NONE, QByteArray()));

    RegSettingString list("List", "App", multi({"x"}), REG_MULTI_SZ);
    list.SetValue(multi({"one", "two"}));
    EXPECT_TRUE(list.Store(kCompany));
    EXPECT_EQ(user()->value(kAppKey, "List")->toStringList(), (QStringList {"one", "two"}));
}

// Numbers are accepted by the size of the data, four or eight bytes, and not by the stored type,
// which is the opposite of the rule for strings.
TEST_F(RegistryTest, NumbersOnlyFromValuesOfTheirSize)
{
    struct Case
    {
        RegistryValue stored;
        bool dwordRead;
        quint32 dword;
        bool qwordRead;
        quint64 qword;
    };
    // The first byte is the lowest: 01 02 03 04 reads as 0x04030201. The text "1234567" takes
    // seven bytes and a NUL, so '1' (0x31) ends up lowest and the NUL highest, which gives
    // 0x0037363534333231.
    const Case cases[] = {
        {RegistryValue::fromDword(0x1234), true, 0x1234, false, 0},
        {RegistryValue::fromQword(0x1122334455667788ull), false, 0, true, 0x1122334455667788ull},
        {RegistryValue::fromString("1"), false, 0, false, 0}, // two bytes: "1" and its NUL
        {RegistryValue::fromString("1234567"), false, 0, true, 0x0037363534333231ull}, // eight bytes, type unchecked
        {raw(REG_BINARY, QByteArray("\x01\x02\x03\x04", 4)), true, 0x04030201, false, 0},
        {raw(REG_BINARY, QByteArray("\x01\x02\x03", 3)), false, 0, false, 0},
        {raw(REG_NONE, QByteArray()), false, 0, false, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(user()->setValue(kAppKey, "Number", c.stored));
        // The two defaults differ from each other and from the numbers in the table, so a default
        // cannot be taken for a value that was read.
        RegSettingDWORD d("Number", "App", 77, REG_DWORD);
        RegSettingQWORD q("Number", "App", 88, REG_QWORD);
        d.Load(kCompany);
        q.Load(kCompany);
        EXPECT_EQ(d.GetValue(), c.dwordRead ? c.dword : 77u) << c.stored.data.toHex().toStdString();
        EXPECT_EQ(q.GetValue(), c.qwordRead ? c.qword : 88u) << c.stored.data.toHex().toStdString();
    }

    // Both halves of the number are set and they differ, so a lost or swapped half would show.
    RegSettingQWORD big("Big", "App", 0, REG_QWORD);
    EXPECT_EQ(big.SetValue(0xFFFFFFFF00000001ull), 0u);
    EXPECT_TRUE(big.Store(kCompany));
    EXPECT_EQ(user()->value(kAppKey, "Big"), RegistryValue::fromQword(0xFFFFFFFF00000001ull));
    RegSettingQWORD back("Big", "App", 0, REG_QWORD);
    back.Load(kCompany);
    EXPECT_EQ(back.GetValue(), 0xFFFFFFFF00000001ull);
    // The registry file keeps the type of a big-endian number; its bytes are the ones written.
    RegSettingDWORD bigEndian("BE", "App", 0x01020304, REG_DWORD_BIG_ENDIAN);
    EXPECT_TRUE(bigEndian.Store(kCompany));
    EXPECT_EQ(user()->value(kAppKey, "BE")->type, quint32(REG_DWORD_BIG_ENDIAN));
    // No bytes are swapped in either direction, and so the same number comes back.
    RegSettingDWORD beBack("BE", "App", 0, REG_DWORD_BIG_ENDIAN);
    beBack.Load(kCompany);
    EXPECT_EQ(beBack.GetValue(), 0x01020304u);
}

// Unlike numbers, byte blocks go by the type: a stored text leaves the default in place even
// though it has bytes.
TEST_F(RegistryTest, ByteBlocks)
{
    RegSettingBinary b("Blob", "App", QByteArray("dflt"), REG_BINARY);
    ASSERT_TRUE(user()->setValue(kAppKey, "Blob", RegistryValue::fromString("text")));
    b.Load(kCompany);
    EXPECT_EQ(b.GetValue(), "dflt"); // a text is no byte block
    // The block begins with a NUL and its length is given, so code that treated it as a C string
    // would store nothing of it.
    b.SetValue(QByteArray("\0\1\2", 3));
    EXPECT_TRUE(b.Store(kCompany));
    RegSettingBinary back("Blob", "App", QByteArray(), REG_BINARY);
    back.Load(kCompany);
    EXPECT_EQ(back.GetValue(), QByteArray("\0\1\2", 3));
    b.SetValue(QByteArray());
    EXPECT_TRUE(b.Store(kCompany));
    // The same object still holds three bytes from the load before; an empty block has to replace
    // them.
    back.Load(kCompany);
    EXPECT_TRUE(back.GetValue().isEmpty());
    // A string type is not taken for bytes, just as the string setting does not take a number
    // type.
    EXPECT_EQ(RegSettingBinary("X", "", {}, REG_SZ).Type(), REG_NONE);
}

// First a single value, then whole keys. Removing a value that is not there counts as success,
// while removing a missing key reports that it was not found.
TEST_F(RegistryTest, DeletingValuesAndKeys)
{
    RegSettingString s("Value", "App", "", REG_SZ);
    ASSERT_TRUE(user()->setValue(kAppKey, "Value", RegistryValue::fromString("v")));
    RegistryKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, kAppKey, KEY_WRITE), ERROR_SUCCESS);
    EXPECT_TRUE(s.DeleteValue(key));
    EXPECT_FALSE(user()->value(kAppKey, "Value"));
    EXPECT_TRUE(s.DeleteValue(key)); // already gone

    const QString root = "Software\\Halvorn Systems GmbH\\Tree";
    // Makes a tree with two levels of branches and a leaf. "A" and "B" hold no values of their own
    // and exist because of the keys below them.
    for (const char* sub : {"\\A\\B\\C", "\\A\\D", "\\E"})
        ASSERT_TRUE(user()->setValue(root + sub, "v", RegistryValue::fromDword(1)));
    // Its name begins with "Tree" too. A deletion that compared only the beginning of the path,
    // without the separator, would take it along.
    ASSERT_TRUE(user()->setValue("Software\\Halvorn Systems GmbH\\TreeSibling", "v", RegistryValue::fromDword(1)));

    RegistryKey company;
    ASSERT_EQ(company.Open(HKEY_CURRENT_USER, "Software\\Halvorn Systems GmbH", KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(company.DeleteSubKey("Tree", true), ERROR_ACCESS_DENIED); // a key opened for reading
    // The same object is opened again, now with the rights to delete; the calls that follow work
    // on the new handle.
    ASSERT_EQ(company.Open(HKEY_CURRENT_USER, "Software\\Halvorn Systems GmbH", KEY_ALL_ACCESS), ERROR_SUCCESS);
    EXPECT_EQ(company.DeleteSubKey("Tree", false), ERROR_ACCESS_DENIED); // it has subkeys
    // The refused call must not have removed part of the tree.
    EXPECT_TRUE(user()->keyExists(root + "\\A\\B\\C"));
    EXPECT_EQ(company.DeleteSubKey("Tree\\E", false), ERROR_SUCCESS); // a leaf goes without recursion
    EXPECT_EQ(company.DeleteSubKey("Tree", true), ERROR_SUCCESS);
    EXPECT_FALSE(user()->keyExists(root));
    EXPECT_FALSE(user()->keyExists(root + "\\A\\B\\C"));
    EXPECT_TRUE(user()->keyExists("Software\\Halvorn Systems GmbH\\TreeSibling"));
    EXPECT_EQ(company.DeleteSubKey("Tree", true), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(company.DeleteSubKey("", true), ERROR_INVALID_PARAMETER); // never the key itself
    // The deletion is in the file, not only in this process's view.
    platform::RegistryStore fresh(dir->file("user.reg"), platform::RegistryStore::Root::CurrentUser);
    EXPECT_FALSE(fresh.keyExists(root));
    EXPECT_TRUE(fresh.keyExists("Software\\Halvorn Systems GmbH\\TreeSibling"));
}
