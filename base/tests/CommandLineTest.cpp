/*
 * Checks how program arguments become a map of option names and values, and what
 * CScrivoCommandLine later reads from that map. The first tests call the static parser directly
 * and compare the whole map as one string; later ones build an object, call InitInstance and then
 * use the accessors. The last test starts a separate probe program, because it needs an
 * application object that the test program itself does not have.
 */
#include "base/CScrivoCommandLine.h"
#include "base/CScrivoCommandParserApp.h"
#include "base/CUserException.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Parsed
{
    CCommandLineInfo info;
    CScrivoCommandLine::ParamMap map;
};

// Puts "prog" in front because the parser takes the first list entry as the program name, as in
// argv.
Parsed parse(const QStringList& args)
{
    Parsed p;
    CScrivoCommandLine::ParseCommandLine(p.info, p.map, QStringList {QStringLiteral("prog")} + args);
    return p;
}

// Joins the entries in the map's own iteration order, so a single comparison also catches entries
// that should not be there.
QString dump(const CScrivoCommandLine::ParamMap& map)
{
    QStringList parts;
    for (const auto& [k, v] : map) parts << k + u'=' + v;
    return parts.join(u'|');
}

} // namespace

// The first value given for a name wins: "-c a.ini -c b.ini" keeps a.ini. A file name counts when
// it comes last, so "x.dss -minimized" yields no f, and in "-c a b c.dss" the stray b is dropped.
// In these rows u=default accompanies a file when no user is given or the given one is empty;
// without a file there is no u.
TEST(CommandLine, ParsesToTheExpectedMap)
{
    // Set before parsing because values and file names are expanded then, while option names are
    // not. An unknown name stays as written, and its closing percent sign does not open the next
    // name, so "%ZZ_CMDLINE_UNSET%ZZ_CMDLINE_DIR%" comes back unchanged.
    qputenv("ZZ_CMDLINE_DIR", "/srv/zz");
    qunsetenv("ZZ_CMDLINE_UNSET");
    struct Case
    {
        QStringList args;
        const char* expected; // the map, "name=value" joined by '|' in name order
    } cases[] = {
        {{"x.dss"}, "f=x.dss|u=default"},
        {{"-u", "anna", "x.dss"}, "f=x.dss|u=anna"},
        {{"x.dss", "-minimized"}, "minimized="},
        {{"-f", "x.dss", "-u"}, "f=x.dss|u=default"},
        {{"-c", "a.ini", "-c", "b.ini"}, "c=a.ini"},
        {{"-f", "x.dss", "y.dss"}, "f=x.dss|u=default"},
        {{"-C", "a"}, "C=a"},
        {{"-a", "-b"}, "a=|b="},
        {{"-c", "%ZZ_CMDLINE_DIR%/a.ini"}, "c=/srv/zz/a.ini"},
        {{"-%ZZ_CMDLINE_DIR%"}, "%ZZ_CMDLINE_DIR%="},
        {{"%ZZ_CMDLINE_DIR%/x.dss"}, "f=/srv/zz/x.dss|u=default"},
        {{"-c", "%ZZ_CMDLINE_UNSET%/a.ini"}, "c=%ZZ_CMDLINE_UNSET%/a.ini"},
        {{"-c", "100%"}, "c=100%"},
        {{"-c", "%ZZ_CMDLINE_UNSET%ZZ_CMDLINE_DIR%"}, "c=%ZZ_CMDLINE_UNSET%ZZ_CMDLINE_DIR%"},
        {{"-c", "%%%ZZ_CMDLINE_DIR%"}, "c=%%/srv/zz"},
        {{"-c", "a", "b", "c.dss"}, "c=a|f=c.dss|u=default"},
        // Absolute paths stay values and files; "/" starts an option only before a plain name.
        {{"-c", "/etc/x.ini"}, "c=/etc/x.ini"},
        {{"-c", "/tmp"}, "c=/tmp"},
        {{"/home/anna/x.dss"}, "f=/home/anna/x.dss|u=default"},
        {{"/minimized", "-s", "/etc/s.ini"}, "minimized=|s=/etc/s.ini"},
        {{"-l", "/Embedding"}, "Embedding=|l="},
        {{"-u", "", "x.dss"}, "f=x.dss|u=default"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_EQ(dump(p.map), QString::fromUtf8(c.expected)) << c.args.join(u' ').toStdString();
        // The file name is kept in two places, the info object and the map, and both must agree,
        // also when there is none.
        EXPECT_EQ(p.info.m_strFileName, CScrivoCommandLine::FileName(p.map));
    }
}

// A second pass over the same map adds s but leaves c at a.ini, so the first-value rule also holds
// across calls.
TEST(CommandLine, ParsingAgainKeepsEarlierValues)
{
    Parsed p = parse({"-c", "a.ini"});
    CScrivoCommandLine::ParseCommandLine(p.info, p.map, QStringList {"prog", "-c", "b.ini", "-s", "s.ini"});
    EXPECT_EQ(dump(p.map), QStringLiteral("c=a.ini|s=s.ini"));
}

TEST(CommandLine, ArgvFormMatchesListForm)
{
    // The count passed below is 4, which leaves out the closing null pointer.
    const char* argv[] = {"prog", "-c", "a.ini", "x.dss", nullptr};
    Parsed p;
    CScrivoCommandLine::ParseCommandLine(p.info, p.map, 4, argv);
    EXPECT_EQ(dump(p.map), QStringLiteral("c=a.ini|f=x.dss|u=default"));
}

// Without a file User() is empty, and with x.dss but no -u it is "default". Language 1031 is
// 0x407, whose low ten bits give 7. Names are case-sensitive, so -C does not set Config().
TEST(CommandLine, Accessors)
{
    CScrivoCommandLine none(QStringList {"prog"});
    none.InitInstance(true);
    EXPECT_FALSE(none.Config());
    EXPECT_FALSE(none.File());
    EXPECT_FALSE(none.Minimized());
    EXPECT_TRUE(none.TextApp());
    EXPECT_EQ(none.Language(), 127);
    EXPECT_TRUE(none.User().isEmpty());

    CScrivoCommandLine all(QStringList {"prog", "-c", "c.ini", "-s", "s.ini", "-rec", "-autoclose", "-autocloseapp",
        "-minimized", "-boff", "-toff", "-i", "-xml", "-play", "-l", "1031", "x.dss"});
    all.InitInstance(true);
    EXPECT_TRUE(all.Config());
    EXPECT_EQ(all.ConfigName(), QStringLiteral("c.ini"));
    EXPECT_TRUE(all.Settings());
    EXPECT_EQ(all.SettingsName(), QStringLiteral("s.ini"));
    EXPECT_TRUE(all.File()); // a value between the option and the file does not hide it
    EXPECT_EQ(all.User(), QStringLiteral("default"));
    EXPECT_TRUE(all.Rec());
    EXPECT_TRUE(all.AutoClose());
    EXPECT_TRUE(all.AutoCloseApp());
    EXPECT_TRUE(all.Minimized());
    EXPECT_TRUE(all.SuppressBegleitzettel());
    EXPECT_FALSE(all.TextApp());
    EXPECT_TRUE(all.Import());
    EXPECT_TRUE(all.XMLExport());
    EXPECT_TRUE(all.Play());
    EXPECT_EQ(all.Language(), 7);

    CScrivoCommandLine upper(QStringList {"prog", "-C", "a"});
    upper.InitInstance(true);
    EXPECT_FALSE(upper.Config());
    EXPECT_EQ(upper.Param(QStringLiteral("C")), QStringLiteral("a"));
}

// Numbers follow C notation: "011" is octal 9, and "08" is no valid octal number. 127 stands for a
// missing, zero or unreadable value. 4294967303 is 2^32 + 7 and must give 127, not the 7 left
// after cutting it to 32 bits.
TEST(CommandLine, LanguageValues)
{
    struct Case
    {
        const char* value;
        int expected;
    } cases[] = {
        {"7", 7},
        {"0x407", 7},
        {"1031", 7},
        {"0", 127},
        {"abc", 127},
        {"7x", 127},
        {"", 127},
        {"011", 9},
        {"0x409", 9},
        {"99999999999999999999", 127},
        {"4294967303", 127},
        {"08", 127},
    };
    for (const Case& c : cases) {
        CScrivoCommandLine::ParamMap map {{QStringLiteral("l"), QString::fromUtf8(c.value)}};
        EXPECT_EQ(CScrivoCommandLine::LanguageOf(map), c.expected) << c.value;
    }
    EXPECT_EQ(CScrivoCommandLine::LanguageOf({}), 127);
}

// Embedding and automation change the returned result but leave the shell command at FileNew; /dde
// does the opposite.
TEST(CommandLine, InitInstanceReportsEmbeddingAndAutomation)
{
    struct Case
    {
        QStringList args;
        CScrivoCommandLine::INIT_RESULTS result;
        CCommandLineInfo::ShellCommand shell;
    } cases[] = {
        {{"/Embedding"}, CScrivoCommandLine::INIT_OLE, CCommandLineInfo::FileNew},
        {{"-automation"}, CScrivoCommandLine::INIT_OLE, CCommandLineInfo::FileNew},
        {{"x.dss"}, CScrivoCommandLine::INIT_DONE, CCommandLineInfo::FileNew},
        {{"/p", "x.dss"}, CScrivoCommandLine::INIT_DONE, CCommandLineInfo::FileNew},
        {{"/dde"}, CScrivoCommandLine::INIT_DONE, CCommandLineInfo::FileDDE},
    };
    for (const Case& c : cases) {
        CScrivoCommandLine cl(QStringList {"prog"} + c.args);
        EXPECT_EQ(cl.InitInstance(true), c.result) << c.args.join(u' ').toStdString();
        EXPECT_EQ(cl.CommandLineInfo().m_nShellCommand, c.shell);
    }
    CScrivoCommandLine embedded(QStringList {"prog", "/Embedding"});
    embedded.InitInstance(true);
    EXPECT_TRUE(embedded.ParamExists(QStringLiteral("Embedding")));
}

TEST(CommandLine, InitInstanceFailsWhenTheShellCommandFails)
{
    // Overriding the virtual call forces the failure, which InitInstance has to pass on as
    // INIT_FAILED.
    struct Failing : CScrivoCommandLine
    {
        using CScrivoCommandLine::CScrivoCommandLine;
        bool ProcessShellCommand(CCommandLineInfo&) override { return false; }
    } cl(QStringList {"prog"});
    EXPECT_EQ(cl.InitInstance(true), CScrivoCommandLine::INIT_FAILED);
}

TEST(CommandLine, AccessorsWithoutApplicationObjectOfThisClass)
{
    // The test program's application object is a plain QApplication.
    EXPECT_EQ(AfxGetScrivoCommandParserAppPtr(), nullptr);
    // The pointer form answers null where this form throws, so callers that can do without the
    // object need the pointer form.
    EXPECT_THROW(AfxGetScrivoCommandParserApp(), CUserException);
}

TEST(CommandLine, ApplicationObjectParsesTheArgumentsItWasStartedWith)
{
    const QString probe = testsupport::binaryDir() + "/base_cmdline_probe";
    QByteArray out;
    // Qt's own options are still seen by the parser (Qt takes them out of argv for itself).
    EXPECT_EQ(testsupport::runProgram(
                  probe, {"-platform", "offscreen", "-c", "/etc/x.ini", "-l", "0x407", "/tmp/a.dss"}, &out),
        CScrivoCommandLine::INIT_DONE);
    // Without the marker indexOf gives -1 and mid(-1) returns everything, so a failed comparison
    // shows the full output.
    out = out.mid(out.indexOf("app=")); // after any notes of Qt on the merged stderr
    // The map keeps the text 0x407 as typed, while the language is converted to 7 on reading.
    EXPECT_EQ(out,
        QByteArray("app=yes\nlanguage=7 textapp=1 "
                   "file=/tmp/a.dss\nc=/etc/x.ini\nf=/tmp/a.dss\nl=0x407\nplatform=offscreen\nu=default\n"));
    EXPECT_EQ(testsupport::runProgram(probe, {"/Embedding"}, &out), CScrivoCommandLine::INIT_OLE);
    EXPECT_EQ(out.mid(out.indexOf("app=")), QByteArray("app=yes\nlanguage=127 textapp=1 file=\nEmbedding=\n"));
}
