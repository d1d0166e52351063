/*
 * Tests the registry wrappers at their edges: buffer sizes, shared handles, access rights and the
 * class lookup. Values are written through a wrapper or straight into the stores of SettingsTest,
 * then read back through CRegKeyEx or RegKey. Several cases pass buffers that are one or more
 * bytes too small and check the returned size, the error code and the bytes left in the buffer.
 */
#include "base/CRegKeyEx.h"
#include "base/RegKey.h"

#include "SettingsFixture.h"

#include <cstring>

using platform::RegistryValue;
using RegistryHelpersTest = SettingsTest;

TEST_F(RegistryHelpersTest, QueryRegistryKeyFitsIts256ByteBuffer)
{
    const QString key = "Software\\Halvorn Systems GmbH\\Test";
    // The terminating null counts: 255 characters need 256 bytes and just fit, while 256
    // characters need 257 and do not.
    ASSERT_TRUE(CRegKeyEx::SetRegistryKey(HKEY_CURRENT_USER, key, "Fits", QString(255, 'a')));
    ASSERT_TRUE(CRegKeyEx::SetRegistryKey(HKEY_CURRENT_USER, key, "TooLong", QString(256, 'b')));
    // Starts with text so that the failed query below can show that it empties the output instead
    // of leaving the old value.
    QString out = "stale";
    EXPECT_TRUE(CRegKeyEx::QueryRegistryKey(HKEY_CURRENT_USER, key, "Fits", out));
    EXPECT_EQ(out, QString(255, 'a'));
    EXPECT_FALSE(CRegKeyEx::QueryRegistryKey(HKEY_CURRENT_USER, key, "TooLong", out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(CRegKeyEx::GetRegistryKey(HKEY_CURRENT_USER, key, "TooLong", "dflt"), "dflt");
    // An empty name asks for the key itself. No unnamed value was written here, and the answer is
    // still true.
    EXPECT_TRUE(CRegKeyEx::ExistsRegistryKey(HKEY_CURRENT_USER, key, ""));
    EXPECT_TRUE(CRegKeyEx::ExistsRegistryKey(HKEY_CURRENT_USER, key, "fits"));
    EXPECT_FALSE(CRegKeyEx::ExistsRegistryKey(HKEY_CURRENT_USER, key, "none"));
    EXPECT_FALSE(CRegKeyEx::ExistsRegistryKey(HKEY_LOCAL_MACHINE, key, ""));

    // The variable must be set before the read, as the %...% part is replaced from the environment
    // at that point.
    qputenv("ZURUZI_TEST_DIR", "/srv/dict");
    ASSERT_TRUE(
        user()->setValue(key, "Path", RegistryValue::fromString("%ZURUZI_TEST_DIR%/in", platform::RegExpandSz)));
    EXPECT_EQ(CRegKeyEx::GetRegistryKeyExpanded(HKEY_CURRENT_USER, key, "Path", ""), "/srv/dict/in");
    qunsetenv("ZURUZI_TEST_DIR");
}

TEST_F(RegistryHelpersTest, CopiedHandlesCloseOnceAndBinaryReadsStayInTheBuffer)
{
    ASSERT_TRUE(user()->setValue("Software\\T", "Bin", RegistryValue::fromBinary(QByteArray(16, '\x11'))));
    HKEY raw = nullptr;
    ASSERT_EQ(Reg::OpenKey(HKEY_CURRENT_USER, "software\\t", KEY_READ, &raw), ERROR_SUCCESS);
    CRegKeyEx a;
    a.Attach(raw);
    {
        // Both copies hold the same raw handle and not a duplicate. If either closed it on leaving
        // the block, the queries through a would fail.
        CRegKeyEx b(a);
        CRegKeyEx c;
        c = b;
        EXPECT_EQ(c.Handle(), raw);
    } // the copies go; the key stays open for a
    char buf[20];
    // The filler shows which bytes a query has touched.
    std::memset(buf, 0x7F, sizeof buf);
    // Eight bytes are too few for 16: the call reports the size needed and writes nothing, so the
    // first byte keeps its filler.
    unsigned long size = 8;
    EXPECT_EQ(a.QueryBinaryValue(buf, "Bin", &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(buf[0], 0x7F);
    // Now the size fits exactly. Byte 15 is the last one written, and byte 16 must still hold the
    // filler.
    size = 16;
    EXPECT_EQ(a.QueryBinaryValue(buf, "Bin", &size), ERROR_SUCCESS);
    EXPECT_EQ(buf[15], 0x11);
    EXPECT_EQ(buf[16], 0x7F);
}

TEST_F(RegistryHelpersTest, RegKeyQueryStringAlwaysTerminates)
{
    RegKey key(HKEY_CURRENT_USER, "Software\\T", KEY_ALL_ACCESS);
    ASSERT_TRUE(key.IsOpen());
    ASSERT_EQ(key.SetString("abcdefgh", "S"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetStringList({"ab", "cd"}, "M"), ERROR_SUCCESS);
    // "abcdefgh" needs 9 bytes with its null. Six bytes take five characters and a null, and the
    // size still reports 9.
    char buf[6];
    unsigned long size = sizeof buf, type = 0;
    EXPECT_EQ(key.QueryString(buf, &size, "S", &type), ERROR_MORE_DATA);
    EXPECT_EQ(size, 9u);
    EXPECT_EQ(QByteArray(buf), "abcde");
    size = sizeof buf;
    EXPECT_EQ(key.QueryString(buf, &size, "M", &type), ERROR_MORE_DATA);
    EXPECT_EQ(type, REG_MULTI_SZ);
    // A string list ends with two nulls. The full value takes 7 bytes, so the cut one keeps four
    // bytes of data and gives the last two to the nulls.
    EXPECT_EQ(QByteArray(buf, 6), QByteArray("ab\0c\0\0", 6));
    // A null buffer with size 0 is a question for the size, so it succeeds where a short buffer
    // gives ERROR_MORE_DATA.
    size = 0;
    EXPECT_EQ(key.QueryString(nullptr, &size, "S", &type), ERROR_SUCCESS);
    EXPECT_EQ(size, 9u);

    RegKey readOnly;
    ASSERT_EQ(readOnly.Open(HKEY_CURRENT_USER, "Software\\T", KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(readOnly.SetNumber(1, "N"), ERROR_ACCESS_DENIED);
    // A failed Open must not drop the key opened before it.
    EXPECT_EQ(readOnly.Open(HKEY_CURRENT_USER, "Software\\Missing", KEY_READ), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(readOnly.IsOpen()); // the held key stays
}

TEST_F(RegistryHelpersTest, InprocServerUnderClassesRoot)
{
    const QString id = "{0A1B2C3D-0000-1111-2222-333344445555}";
    // Written to the machine's Software\Classes, where the class lookup finds it. The path is the
    // key's default value, hence the empty name.
    ASSERT_TRUE(machine()->setValue(
        "Software\\Classes\\CLSID\\" + id + "\\InprocServer32", "", RegistryValue::fromString("/usr/lib/conv.so")));
    EXPECT_EQ(CRegKeyEx::GetRegistryInprocServer(id), "/usr/lib/conv.so");
    // The same id without its braces; the lookup takes it in braces, bare, or as a QUuid.
    EXPECT_EQ(CRegKeyEx::GetRegistryInprocServer(id.mid(1, id.size() - 2)), "/usr/lib/conv.so");
    EXPECT_EQ(CRegKeyEx::GetRegistryInprocServer(QUuid::fromString(id)), "/usr/lib/conv.so");
    EXPECT_EQ(CRegKeyEx::GetRegistryInprocServer("{nothing}"), "");
}
