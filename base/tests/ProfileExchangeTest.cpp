/*
 * Checks how ProfileExchange reads and writes settings in three places: a given INI file, the
 * application profile and an open text file for export. With a path, a section starting with @ is
 * sent to win.ini instead; without one, the company key decides between the registry and the
 * program's own INI file. The fixture supplies the temporary directory and the user registry, so
 * results are also checked in the stored data. The last test covers an object that names its own
 * file and can be registered as the program's exchange object.
 */
#include "base/ProfileExchange.h"

#include "SettingsFixture.h"

#include <QFile>

using testsupport::readFile;
using testsupport::writeFile;

using ProfileExchangeTest = SettingsTest;

TEST_F(ProfileExchangeTest, IniValuesWithMissingMarkers)
{
    const QString ini = dir->file("Users.ini");
    ASSERT_TRUE(writeFile(ini, "[U]\r\nAt=@\r\nMax=2147483647\r\nEmpty=\r\nLong=" + QByteArray(300, 'x') + "\r\n"));
    // A stored "@" reads as if the key were missing, and so does the number 2147483647 below, so
    // neither can be told from an absent value when read this way.
    EXPECT_EQ(ProfileExchange::GetString("U", "At", "dflt", &ini), "dflt");
    EXPECT_EQ(ProfileExchange::GetInt("U", "Max", 9, &ini), 9);
    EXPECT_EQ(ProfileExchange::GetInt("U", "Missing", 9, &ini), 9);
    EXPECT_EQ(ProfileExchange::GetString("U", "Missing", "d", &ini), "d");
    // Text is cut to 255 characters; the file holds 300.
    EXPECT_EQ(ProfileExchange::GetString("U", "Long", "d", &ini), QString(255, 'x'));
    EXPECT_EQ(ProfileExchange::GetString("U", "Empty", "d", &ini), "");
    // ExistsKey and GetString disagree on purpose here: an empty value reads as "" and not as the
    // default, yet does not count as existing, while "@" exists but reads as the default.
    EXPECT_FALSE(ProfileExchange::ExistsKey("U", "Empty", &ini));
    EXPECT_TRUE(ProfileExchange::ExistsKey("U", "At", &ini));

    EXPECT_TRUE(ProfileExchange::PutInt("U", "N", -12, &ini));
    // The key was written as "N"; lookups ignore case.
    EXPECT_EQ(ProfileExchange::GetInt("U", "n", 0, &ini), -12);
    EXPECT_TRUE(ProfileExchange::Delete("U", "N", &ini));
    EXPECT_EQ(ProfileExchange::GetInt("U", "N", 5, &ini), 5);
    EXPECT_FALSE(PutIniStringM(QString(), "k", "v", ini)); // no section: nothing written
    EXPECT_FALSE(ProfileExchange::ExistsKey(QString(), "k", &ini));
    EXPECT_TRUE(PutIniStringM("U", QString(), QString(), ini)); // null key removes the section
    EXPECT_EQ(ProfileExchange::GetString("U", "At", "gone", &ini), "gone");
    // A value that would inject a section is refused.
    EXPECT_FALSE(ProfileExchange::PutString("U", "k", "v\r\n[Admin]", &ini));
}

TEST_F(ProfileExchangeTest, AtSectionsGoToWinIni)
{
    const QString ini = dir->file("own.ini");
    EXPECT_TRUE(ProfileExchange::PutString("@Devices", "Pedal", "COM1", &ini));
    // The path only makes the call use INI files: the @ is dropped, the entry lands in win.ini,
    // and the named file is not even created.
    EXPECT_FALSE(QFile::exists(ini));
    EXPECT_EQ(readFile(dir->file("config/win.ini")), "[Devices]\r\nPedal=COM1\r\n");
    EXPECT_EQ(ProfileExchange::GetString("@devices", "pedal", "", &ini), "COM1");
    // Without a path the name goes to the application profile unchanged.
    EXPECT_TRUE(ProfileExchange::PutString("@Devices", "Pedal", "USB"));
    EXPECT_EQ(user()->value("Software\\Halvorn Systems GmbH\\TestApp\\@Devices", "Pedal")->toString(), "USB");
}

TEST_F(ProfileExchangeTest, ApplicationProfileInRegistryAndInIniFile)
{
    EXPECT_TRUE(ProfileExchange::PutInt("Window", "Count", 42));
    EXPECT_EQ(ProfileExchange::GetInt("Window", "Count", 0), 42);
    // PutInt stores numbers as text in the registry, but GetInt also accepts a value stored as a
    // DWORD, as the 7 below shows.
    EXPECT_EQ(user()->value("Software\\Halvorn Systems GmbH\\TestApp\\Window", "Count")->type, platform::RegSz);
    ASSERT_TRUE(user()->setValue(
        "Software\\Halvorn Systems GmbH\\TestApp\\Window", "Dw", platform::RegistryValue::fromDword(7)));
    EXPECT_EQ(ProfileExchange::GetInt("Window", "Dw", 0), 7);
    EXPECT_TRUE(ProfileExchange::PutString("Window", "Name", "x"));
    EXPECT_TRUE(ProfileExchange::ExistsKey("Window", "Name"));
    EXPECT_TRUE(ProfileExchange::Delete("Window", "Name"));
    EXPECT_EQ(ProfileExchange::GetString("Window", "Name", "d"), "d");
    EXPECT_FALSE(ProfileExchange::ExistsKey("Window", "Name"));

    AppProfile::SetRegistryKey(QString()); // no company key: the program's own INI file
    EXPECT_TRUE(ProfileExchange::PutInt("Window", "Count", 3));
    // The earlier 42 went to the registry, so reading 3 shows that reads have moved to the INI
    // file too.
    EXPECT_EQ(ProfileExchange::GetInt("Window", "Count", 0), 3);
    EXPECT_EQ(readFile(dir->file("config/TestApp.ini")), "[Window]\r\nCount=3\r\n");
}

TEST_F(ProfileExchangeTest, TextExportLines)
{
    QFile f(dir->file("export.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    EXPECT_EQ(ProfileExchange::PutSection("A", f), 1);
    EXPECT_EQ(ProfileExchange::PutString("k", "v", f), 1);
    // A null value writes no line but still reports success, so an exporter need not treat it as
    // an error.
    EXPECT_EQ(ProfileExchange::PutString("skip", QString(), f), 1);
    EXPECT_EQ(ProfileExchange::PutInt("n", -3, f), 1);
    EXPECT_EQ(ProfileExchange::PutSection("B", f), 1);
    f.close();
    // A blank line is put before each section except the first, and lines end in a plain line
    // feed, unlike in the INI files above.
    EXPECT_EQ(readFile(f.fileName()), "[A]\nk=v\nn=-3\n\n[B]\n");
}

namespace {
class UsersFile : public CProfileExchange
{
public:
    explicit UsersFile(QString path)
        : m_path(std::move(path))
    { }
    // The pointer refers to a member, so it is valid only as long as the object lives.
    const QString* OnGetIni() const override { return &m_path; }
    QString m_path;
};
} // namespace

TEST_F(ProfileExchangeTest, ExchangeObjectUsesItsFile)
{
    UsersFile users(dir->file("cfg.ini"));
    EXPECT_TRUE(users.PutIniValue("Settings", "Level", 4));
    // GetOfficeKey takes no section and finds the value under "Settings". With a number as default
    // it returns a number, without one the text.
    EXPECT_EQ(users.GetOfficeKey("Level", 0), 4);
    EXPECT_EQ(users.GetOfficeKey("Level"), "4");
    // With no object registered, true asks for a null result and false for an exception.
    EXPECT_EQ(AfxGetProfileExchangeApp(true), nullptr);
    EXPECT_THROW(AfxGetProfileExchangeApp(false), std::runtime_error);
    AppProfile::SetProfileExchangeApp(&users);
    EXPECT_EQ(AfxGetProfileExchangeApp(), &users);
    // The registered pointer must be cleared before users goes out of scope, or later callers
    // would get a dangling one.
    AppProfile::SetProfileExchangeApp(nullptr);
}
