// The wizard's finish step: the files first, the registry only after them, the setup program's
// arguments as a list, and the setup program started without a shell.
#include "NetwizardFixture.h"

#include "netwizard/CDictNetWizard.h"
#include "netwizard/WizardResources.h"
#include "platform/GuiBridge.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

using namespace netwizard;
using platform::RegistryValue;

namespace {
const QString kDictSettingsKey = QStringLiteral("Software\\Halvorn Systems GmbH\\Dict\\Settings");
}

class WizardFinishTest : public NetwizardTest
{
protected:
    void SetUp() override
    {
        NetwizardTest::SetUp();
        server = folder("server");
        oldConfig = file("old/NetConfig.ini", "[SETTINGS]\r\nNet=0\r\n");
        ASSERT_TRUE(machine()->setValue(kDictSettingsKey, "Configuration", RegistryValue::fromString(oldConfig)));
        ASSERT_TRUE(machine()->setValue(kDictSettingsKey, "ConfigurationFlags", RegistryValue::fromDword(0x80000000u)));
    }
    // A new configuration in create mode, with definition files that do not exist yet.
    void configure(CDictNetWizard& wizard, const QString& config)
    {
        wizard.Setting()->SetMachineConfiguration(config);
        wizard.Model() = std::make_unique<CAdminDictNetConfiguration>(config, true, wizard.IsAdministrator());
        wizard.Model()->SetNet(1);
        wizard.Model()->SetGlobalUserDir(server);
        wizard.Model()->SetLocalUserDir("");
        wizard.Model()->SetUserIniFile(dir->file("defs/Users.ini"));
        wizard.Model()->SetSelectIniFile(dir->file("defs/Select.ini"));
    }
    QString server, oldConfig;
};

TEST_F(WizardFinishTest, FilesFirstThenTheRegistry)
{
    folder("defs");
    const QString config = dir->file("new/NetConfig.ini");
    CDictNetWizard wizard("Dict", QString(), FlagCreate);
    ASSERT_TRUE(wizard.IsAdministrator()); // the machine store lies in the test's folder
    ASSERT_TRUE(wizard.Setting());
    EXPECT_EQ(wizard.Setting()->GetConfiguration(), oldConfig);
    configure(wizard, config);
    QStringList setup;
    ASSERT_TRUE(wizard.Finish(setup));
    EXPECT_TRUE(setup.isEmpty());

    platform::IniFile ini(config);
    EXPECT_EQ(ini.value("SETTINGS", "Net"), "1");
    EXPECT_EQ(ini.value("SETTINGS", "GlobalUserDir"), server);
    EXPECT_EQ(ini.value("SETTINGS", "UserIniFile"), dir->file("defs/Users.ini"));
    EXPECT_EQ(ini.value("SETTINGS", "SelectIniFile"), dir->file("defs/Select.ini"));
    EXPECT_EQ(testsupport::readFile(dir->file("defs/Users.ini")), IniTemplate(kUserTemplate, wizard.Language()));
    EXPECT_EQ(testsupport::readFile(dir->file("defs/Select.ini")), IniTemplate(kGroupTemplate, wizard.Language()));
    EXPECT_EQ(machine()->value(kDictSettingsKey, "Configuration")->toString(), config);
    EXPECT_EQ(machine()->value(kDictSettingsKey, "ConfigurationFlags"), RegistryValue::fromDword(0x80000000u));
}

TEST_F(WizardFinishTest, AFailedFileLeavesTheRegistryAlone)
{
    // The configuration's folder cannot be made: a file has its name.
    const QString blocker = file("blocked", "not a folder");
    struct Case
    {
        const char* name;
        QString config;
        QString users;
    };
    const Case cases[] = {
        {"the configuration file", blocker + "/NetConfig.ini", dir->file("defs/Users.ini")},
        {"a template", dir->file("new/NetConfig.ini"), blocker + "/Users.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder("defs");
        CDictNetWizard wizard("Dict", QString(), FlagCreate);
        ASSERT_TRUE(wizard.Setting());
        configure(wizard, c.config);
        wizard.Model()->SetUserIniFile(c.users);
        QStringList setup {"/bin/true"};
        EXPECT_FALSE(wizard.Finish(setup));
        EXPECT_EQ(machine()->value(kDictSettingsKey, "Configuration")->toString(), oldConfig);
        EXPECT_FALSE(QFileInfo::exists(c.config));
    }
}

TEST_F(WizardFinishTest, ANewNetworkIsMadeThroughNoLinkAnotherUserPutInTheShare)
{
    if (!testsupport::canRunAsOthers()) GTEST_SKIP() << "another user's link needs root to plant";
    // The office's share, where any of its users may put a link, and a folder only root writes.
    const QString share = dir->file("share"), rootOnly = folder("root-only");
    ASSERT_TRUE(QDir().mkdir(share) && ::chown(QFile::encodeName(share).constData(), 0, testsupport::kOfficeGroup) == 0
        && ::chmod(QFile::encodeName(share).constData(), 02770) == 0);
    ASSERT_EQ(::chmod(QFile::encodeName(rootOnly).constData(), 0700), 0);
    const QString office = share + "/Office";
    ASSERT_TRUE(QFile::link(rootOnly, office) && testsupport::giveTo(office, testsupport::kAlice));
    folder("share/defs");
    struct Case
    {
        const char* name;
        QString config;
        QString defs;
    };
    const Case cases[] = {
        {"the definition files", office + "/NetConfig.ini", office},
        {"the configuration file in a new folder", office + "/new/NetConfig.ini", share + "/defs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDictNetWizard wizard("Dict", QString(), FlagCreate);
        ASSERT_TRUE(wizard.Setting());
        configure(wizard, c.config);
        wizard.Model()->SetUserIniFile(c.defs + "/Users.ini");
        wizard.Model()->SetSelectIniFile(c.defs + "/Select.ini");
        QStringList setup;
        EXPECT_FALSE(wizard.Finish(setup));
        EXPECT_EQ(QDir(rootOnly).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        EXPECT_EQ(machine()->value(kDictSettingsKey, "Configuration")->toString(), oldConfig);
    }
}

TEST_F(WizardFinishTest, TheSetupProgramsArguments)
{
    folder("defs");
    const QString config = dir->file("with blank/Net \"Config\".ini");
    CDictNetWizard wizard("Dict", QString(), FlagCreate | FlagSetupTemplate);
    configure(wizard, config);
    wizard.SetTargetDirectory(dir->file("server image"));
    const QString program = dir->file("setup.sh");
    QStringList setup {program, "-q", "a \"b\" c"};
    ASSERT_TRUE(wizard.Finish(setup));
    const QStringList expected {program, "-q", "a \"b\" c", "-a", "-hide_progress", LanguageSwitch(wizard.Language()),
        // The quotes of the path written twice inside the value.
        "-v-qb!+", "-v\"CONFIGFILE=\\\"" + QString(config).replace("\"", "\\\"\\\"") + "\\\"\"",
        "-v\"TARGETDIR=\\\"" + dir->file("server image") + "\\\"\"", "-v\"SHOWLAUNCHNETCONFIG=0\""};
    EXPECT_EQ(setup, expected);

    // A stand-in setup program records what it was given, one argument per NUL.
    const QString record = dir->file("arguments");
    ASSERT_TRUE(testsupport::writeFile(program, "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + record.toUtf8() + "'\n"));
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);
    platform::RecordingSink sink;
    platform::SinkGuard guard(&sink);
    ASSERT_TRUE(RunSetup(setup));
    QList<QByteArray> arguments = testsupport::readFile(record).split('\0');
    ASSERT_EQ(arguments.takeLast(), QByteArray());
    QStringList received;
    for (const QByteArray& a : arguments) received << QString::fromUtf8(a);
    EXPECT_EQ(received, expected.mid(1));
    EXPECT_TRUE(sink.prompts().isEmpty());

    // A missing program is told to the user with the command line.
    EXPECT_FALSE(RunSetup({dir->file("no setup"), "-x"}));
    ASSERT_EQ(sink.prompts().size(), 1);
    EXPECT_TRUE(
        sink.last().text.startsWith("Error 2: The installation could not be started with this command line:\n\""));
    EXPECT_TRUE(sink.last().text.contains(dir->file("no setup")));
}

TEST_F(WizardFinishTest, WhatTheWizardStartsWith)
{
    const QString config = file("cmd/NetConfig.ini", "[SETTINGS]\r\nNet=1\r\n");
    struct Case
    {
        QString application;
        QString config;
        bool setting, model;
    };
    const Case cases[] = {
        {"Dict", "", true, false}, {"Unknown", "", false, false}, // no configuration in force: as if no name was given
        {"", config, false, true},
        {"Dict", dir->file("cmd/missing.ini"), true, true}, // a file that does not exist yet still gives a model
    };
    for (const Case& c : cases) {
        CDictNetWizard wizard(c.application, c.config, 0);
        EXPECT_EQ(bool(wizard.Setting()), c.setting) << c.application.toStdString();
        EXPECT_EQ(bool(wizard.Model()), c.model) << c.config.toStdString();
    }
    CDictNetWizard read("", config, 0);
    EXPECT_EQ(read.Model()->GetNet(), 1);
    EXPECT_TRUE(read.Model()->IsWritable());
}

namespace {
// The setup program's reading of a property switch: the command-line rules unquote what follows "-v"
// (backslashes count only before a quote; a blank outside quotes ends the argument), then the installer
// reads NAME="value" with a quote inside the value written twice. Answers name, value and whatever text
// follows the value; complete only when every quote that opens also closes and nothing splits the switch.
struct Property
{
    QString name, value, rest;
    bool complete = false;
};
Property readProperty(const QString& argument)
{
    Property p;
    QString text;
    bool quoted = false;
    for (qsizetype i = 2; i < argument.size(); ++i) {
        qsizetype backslashes = 0;
        while (i < argument.size() && argument[i] == u'\\') ++backslashes, ++i;
        if (i < argument.size() && argument[i] == u'"') {
            text += QString(backslashes / 2, u'\\');
            if (backslashes % 2)
                text += u'"';
            else
                quoted = !quoted;
        } else {
            text += QString(backslashes, u'\\');
            if (i >= argument.size()) break;
            if (!quoted && (argument[i] == u' ' || argument[i] == u'\t')) return p; // two arguments
            text += argument[i];
        }
    }
    if (quoted) return p; // the switch's quote never closes
    const qsizetype eq = text.indexOf(u'=');
    if (eq < 0) return p;
    p.name = text.left(eq);
    qsizetype i = eq + 1;
    if (i >= text.size() || text[i] != u'"') return p;
    bool closed = false;
    for (++i; i < text.size(); ++i) {
        if (text[i] != u'"') {
            p.value += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == u'"') {
            p.value += u'"';
            ++i;
        } else {
            ++i;
            closed = true;
            break;
        }
    }
    p.rest = text.mid(i);
    p.complete = closed;
    return p;
}
} // namespace

TEST_F(WizardFinishTest, ASetupPropertyStaysOneValueWhateverThePathHolds)
{
    const QString paths[] = {
        "/srv/dictation/NetConfig.ini",
        "/srv/two words/NetConfig.ini",
        "/srv/a\"b/NetConfig.ini",
        "/srv/x\" TARGETDIR=\"/elsewhere",
        "/srv/ends in a backslash\\",
        "/srv/back\\\"slash",
    };
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const QString argument = SetupProperty("CONFIGFILE", path);
        const Property p = readProperty(argument);
        EXPECT_TRUE(p.complete) << argument.toStdString();
        EXPECT_EQ(p.name, "CONFIGFILE");
        EXPECT_EQ(p.value, path);
        EXPECT_EQ(p.rest, "");
    }
    // A plain path is written as it always was.
    EXPECT_EQ(SetupProperty("CONFIGFILE", paths[0]), "-v\"CONFIGFILE=\\\"" + paths[0] + "\\\"\"");
}
