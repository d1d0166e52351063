// The network configuration file is shared with the office's other programs, some of them reading it in
// Windows-1252: the wizard's write keeps the file's encoding and every line it does not change.
#include "NetwizardFixture.h"

#include "netwizard/DictNetConfiguration.h"
#include "platform/TextCodec.h"

using namespace netwizard;

class ConfigurationEncodingTest : public NetwizardTest
{ };

TEST_F(ConfigurationEncodingTest, AWriteKeepsTheEncodingAndTheOtherSections)
{
    const QString office = folder(QString::fromUtf8("Büro für Größe"));
    struct Case
    {
        const char* name;
        bool cp1252;
        QByteArray head, tail; // around [SETTINGS], never changed by the wizard
    } cases[] = {
        {"Windows-1252", true, "; Konfiguration f\xfcr das B\xfcro\r\n",
            "[Andere]\r\n; gepr\xfc"
            "ft\r\nName=M\xfcller\r\nArt=M\xe9mo\r\n"},
        {"UTF-8", false, "; Konfiguration f\xc3\xbcr das B\xc3\xbcro\r\n",
            "[Andere]\r\nName=M\xc3\xbcller\r\nArt=M\xc3\xa9mo\r\n"},
        // As the templates are: the other programs read it in Windows-1252.
        {"ASCII so far", true, "; Konfiguration\r\n", "[Andere]\r\nName=Mueller\r\n"},
    };
    for (const Case& c : cases) {
        const QString config = file("NetConfig.ini", c.head + "[SETTINGS]\r\nNet=1\r\nGlobalUserDir=/old\r\n" + c.tail);
        CAdminDictNetConfiguration admin(config, true, true);
        admin.SetGlobalUserDir(office);
        ASSERT_TRUE(admin.Write(false)) << c.name;

        const QByteArray after = testsupport::readFile(config);
        EXPECT_TRUE(after.startsWith(c.head + "[SETTINGS]\r\n")) << c.name;
        EXPECT_TRUE(after.endsWith(c.tail)) << c.name;
        const QByteArray written = c.cp1252 ? platform::toWindows1252(office) : office.toUtf8();
        EXPECT_TRUE(after.contains("\r\nGlobalUserDir=" + written + "\r\n")) << c.name;
        EXPECT_EQ(platform::isValidUtf8(after), !c.cp1252) << c.name;
        EXPECT_EQ(CAdminDictNetConfiguration(config, true, false).GetGlobalUserDir(false), office) << c.name;
    }
}
