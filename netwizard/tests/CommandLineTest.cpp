// The wizard's command line and its templates.
#include "NetwizardFixture.h"

#include "netwizard/WizardCommandLine.h"
#include "netwizard/WizardResources.h"

#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>

using namespace netwizard;

using CommandLineTest = NetwizardTest;

// Each row is one command line with the four results the parser must give for it. An argument that
// is refused leaves its field empty and does not stop the parsing, as the row with "-a" directly
// followed by "-c" shows.
TEST_F(CommandLineTest, ArgumentsAsTheyCome)
{
    const QString config = file("NetConfig.ini");
    struct Case
    {
        QStringList arguments;
        QString application;
        QString configFile;
        unsigned char flags;
        QStringList setup;
    };
    // The space in the folder name, like the quotes in the TARGET argument below, shows that setup
    // arguments are passed on one by one and unchanged, not joined and split again.
    const QString setupProgram = dir->file("setup dir/setup.sh");
    const Case cases[] = {
        {{"-a", "Dict", "-c"}, "Dict", "", FlagCreate, {}},
        {{"-a", "-c"}, "", "", FlagCreate, {}}, // the switch after "a" still counts
        {{"/A", "Dict", "/Create", "-DIRECT", "/network"}, "Dict", "",
            FlagCreate | FlagRegistryOnly | FlagNetworkBrowse, {}},
        {{"-x", "-"}, "", "", 0, {}},
        {{"-a", "Other\\Dict"}, "", "", 0, {}}, // a name that would reach another application's key
        {{"-a", QString("Di") + QChar(9) + "ct"}, "", "", 0, {}},
        {{"-i", setupProgram, "-q", "TARGET=a \"b\"", "-c"}, "", "", FlagSetupTemplate,
            {setupProgram, "-q", "TARGET=a \"b\"", "-c"}},
        {{"-i", "-c"}, "", "", FlagCreate, {}}, // no setup program
        {{"first.ini", config}, "", config, 0, {}}, {{dir->path() + "/sub/../NetConfig.ini"}, "", config, 0, {}},
        {{"/c", dir->file("x/./y.ini")}, "", dir->file("x/y.ini"), FlagCreate, {}},
        {{"/" + QString(300, u'p') + "/NetConfig.ini"}, "", "", 0, {}}, // does not fit a field
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since all rows share the same expectations.
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const WizardCommandLine line = ParseWizardCommandLine(c.arguments);
        EXPECT_EQ(line.application, c.application);
        EXPECT_EQ(line.configFile, c.configFile);
        EXPECT_EQ(line.flags, c.flags);
        EXPECT_EQ(line.setup, c.setup);
    }
    // Switches may start with "/", and so do absolute paths. "/c" has to count as a switch while
    // "/srv/NetConfig.ini" must stay a file name.
    EXPECT_TRUE(IsSwitchArgument("/c"));
    EXPECT_FALSE(IsSwitchArgument("/srv/NetConfig.ini"));
    EXPECT_FALSE(IsSwitchArgument("NetConfig.ini"));
}

TEST_F(CommandLineTest, TemplatesAreWrittenWholeOrNotAtAll)
{
    if (testsupport::rerunUnprivileged()) return; // root writes into any folder
    // The territory plays no part in the choice, and a language without a table entry falls back
    // to English.
    EXPECT_EQ(WizardLanguage(QLocale(QLocale::German, QLocale::Austria)), 1031);
    EXPECT_EQ(WizardLanguage(QLocale(QLocale::Japanese)), kEnglish);
    // The switch holds the language id in hexadecimal, padded to four digits: 1053 is 0x041d. 4242
    // has no text table, so the English text with 1033, 0x0409, is returned.
    EXPECT_EQ(LanguageSwitch(1053), "-l0x041d");
    EXPECT_EQ(LanguageSwitch(4242), "-l0x0409");

    // Every language has its group template; the user template is one for all.
    for (int language : {1030, 1031, 1033, 1034, 1036, 1040, 1043, 1044, 1053}) {
        const QByteArray groups = IniTemplate(kGroupTemplate, language);
        EXPECT_TRUE(groups.startsWith("[WORK_TYPE]\r\n")) << language;
        EXPECT_TRUE(groups.contains("\r\n\r\n[GROUP]\r\n")) << language;
        // The fixed count of line ends notices a language whose template has gained or lost a
        // line.
        EXPECT_EQ(groups.count("\r\n"), 12) << language;
        // The user template's resource name holds no language, so each id must give the same
        // bytes.
        EXPECT_EQ(IniTemplate(kUserTemplate, language), IniTemplate(kUserTemplate, kEnglish));
    }
    EXPECT_TRUE(IniTemplate(kGroupTemplate, 1031).contains("Einkauf"));
    // The letters ö and ä are one byte each here, f6 and e4, so the template must not be stored as
    // UTF-8.
    EXPECT_TRUE(IniTemplate(kGroupTemplate, 1053).contains("F\xf6rs\xe4ljning")); // code page 1252
    EXPECT_TRUE(IniTemplate(kUserTemplate, kEnglish).startsWith("[USER]\r\n"));
    EXPECT_TRUE(
        IniTemplate(kUserTemplate, kEnglish).endsWith("[DICT]\r\nNAME=Default_DICT\r\nIDENT=DICT\r\nAUTHOR=1\r\n"));

    const QString users = dir->file("Users.ini");
    ASSERT_TRUE(WriteIniTemplate(kUserTemplate, users, 1031));
    EXPECT_EQ(testsupport::readFile(users), IniTemplate(kUserTemplate, kEnglish));
    // The content now differs from the template, so a second write that replaced the file would
    // show in the comparison below.
    ASSERT_TRUE(testsupport::writeFile(users, "[mine]\r\n"));
    EXPECT_TRUE(WriteIniTemplate(kUserTemplate, users, 1031)); // an existing file is kept
    EXPECT_EQ(testsupport::readFile(users), "[mine]\r\n");
    EXPECT_FALSE(WriteIniTemplate(kUserTemplate, QString()));
    // No template has this id, so the call fails on the empty bytes before the path is resolved.
    EXPECT_FALSE(WriteIniTemplate(4711, dir->file("none.ini")));
    EXPECT_FALSE(QFileInfo::exists(dir->file("none.ini")));
    // The folder "missing" does not exist, and the write fails instead of making it.
    EXPECT_FALSE(WriteIniTemplate(kGroupTemplate, dir->file("missing/Select.ini")));

    // A folder that takes no files: a failure, and nothing under the name.
    const QString locked = folder("locked");
    // Mode 0555 allows listing and entering the folder but not making files in it. The last line
    // gives the write permission back.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0555), 0);
    EXPECT_FALSE(WriteIniTemplate(kGroupTemplate, locked + "/Select.ini"));
    EXPECT_FALSE(QFileInfo::exists(locked + "/Select.ini"));
    ::chmod(QFile::encodeName(locked).constData(), 0755);
}

TEST_F(CommandLineTest, HelpAndVersionPrintAndEndWithoutADisplay)
{
    // The program prints its version from three numbers while this expects the version string, so
    // the two forms have to agree.
    const std::pair<QString, QByteArray> cases[] = {
        {"--help", "Usage: plexwand"},
        {"-h", "Usage: plexwand"},
        {"--version", "plexwand " ZURUZI_VERSION_STRING "\n"},
    };
    for (const auto& [argument, expected] : cases) {
        SCOPED_TRACE(argument.toStdString());
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With these variables gone a QApplication would find no display to connect to. A normal
        // exit with 0 thus shows that the answer came before one was made.
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(v);
        p.setProcessEnvironment(env);
        p.start(testsupport::binaryDir() + "/plexwand", {argument});
        ASSERT_TRUE(p.waitForFinished(60000));
        // The exit code means something only after a normal exit, so the kind of exit is checked
        // first.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
        EXPECT_TRUE(p.readAllStandardOutput().startsWith(expected));
    }
}
