/*
 * Checks how a help file is chosen, remembered and opened, with real files in temporary folders.
 * The search takes a folder, a base name, a language and a mask of naming rules, and stores its
 * result in static state of CContextHelpContainer, which later calls read back. The fixture
 * replaces the opener, so requests end up as URLs in a list instead of starting a viewer. The last
 * test takes help from component lists below a folder named by an environment variable, where a
 * GUID and a qualifier lead to a path.
 */
#include "base/ContextHelpContainer.h"
#include "base/HelpUtils.h"
#include "base/InstallerComponents.h"
#include "testsupport/TestSupport.h"
#include "base/tests/QtPrinters.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Creates missing parent folders first. A name such as "Vessikon_IT.chm/index.html" therefore
// makes Vessikon_IT.chm a folder, which the HTML help cases rely on.
void touch(const testsupport::TempDir& dir, const QString& rel, bool folder = false)
{
    const QString path = dir.file(rel);
    QDir().mkpath(folder ? path : QFileInfo(path).path());
    if (!folder) testsupport::writeFile(path, "help");
}

// Makes results comparable with the tables, whose paths must not depend on where the temporary
// folder lies.
QString rel(const testsupport::TempDir& dir, const QString& path)
{
    return QDir(dir.path()).relativeFilePath(path);
}

class HelpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The opener captures the fixture and is held statically, so TearDown has to remove it
        // before the fixture is destroyed. Returning true reports the URL as opened.
        CContextHelpContainer::SetHelpOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
    }
    void TearDown() override { CContextHelpContainer::SetHelpOpener(nullptr); }
    QList<QUrl> opened;
};

// Records each id it is asked for and answers with id + 100, so a test can tell a mapped topic
// from the raw id. The using lines make the named container functions callable from the tests.
class HelpWindow : public QWidget, public CContextHelpContainer
{
public:
    unsigned GetHelpContextID(unsigned id) override
    {
        asked << id;
        return id + 100;
    }
    using CContextHelpContainer::SetStandardHelpFilePath;
    using CContextHelpContainer::SetStandardNewsFilePath;
    using CContextHelpContainer::WhatIsNew;
    using CContextHelpContainer::WinHelpA;
    QList<unsigned> asked;
};

} // namespace

// A region after the language code is ignored, unknown codes give 0, and "FRANCAIS" is found
// whatever its case.
TEST(HelpLanguages, TableLookups)
{
    EXPECT_EQ(Utils::GetDefaultLanguage(), 9u);
    EXPECT_EQ(Utils::GetLanguageFromCode("de-AT"), 7u);
    EXPECT_EQ(Utils::GetLanguageFromCode("xx"), 0u);
    EXPECT_EQ(Utils::GetLanguageName(7), QString("DE"));
    EXPECT_EQ(Utils::GetLanguageName(99), QString());
    EXPECT_EQ(Utils::GetLanguageFromName("FRANCAIS"), 12u);
    EXPECT_EQ(Utils::GetLanguageFolderName(12), QString("Francais"));
    EXPECT_EQ(Utils::GetLanguageDisplayName(10), QString::fromUtf8("Español"));

    const QString guid = "{12345678-9abc-DEF0-1234-56789abcdef0}";
    EXPECT_TRUE(Utils::IsGuidString(guid));
    // A GUID with its braces has 38 characters. The number limits how many characters are
    // examined: with 38 the trailing "|x" is ignored, with 39 the "|" is included and the check
    // fails, while the bare GUID passes with either.
    EXPECT_TRUE(Utils::IsGuidString(guid, 39));
    EXPECT_FALSE(Utils::IsGuidString(guid + "|x", 39));
    EXPECT_TRUE(Utils::IsGuidString(guid + "|x", 38));
    EXPECT_FALSE(Utils::IsGuidString(QString(guid).replace(1, 1, "x")));
    EXPECT_FALSE(Utils::IsGuidString(guid.mid(1)));
    EXPECT_FALSE(Utils::IsGuidString(QString()));
}

// Mask 240 (16+32+64+128) prefers the suffix of the asked language, then English, then another
// known language, then the plain name; XY is no known language and is passed over. Mask 135
// (128+4+2+1) looks in language folders instead, with English as fallback. A nonzero sub leads
// into the folder whose name starts with that number, so 1 picks "1 Product" and not "2 Other".
TEST_F(HelpTest, NamingRulesOnFolders)
{
    struct Case
    {
        QStringList files;
        unsigned language, mask, sub;
        const char* expected; // relative to the folder; "" none
    } cases[] = {
        {{"Vessikon_DE.chm", "Vessikon_EN.chm"}, 7, 240, 0, "Vessikon_DE.chm"},
        {{"Vessikon_EN.chm", "Vessikon.chm"}, 7, 240, 0, "Vessikon_EN.chm"},
        {{"Vessikon_FR.chm", "Vessikon_XY.chm"}, 7, 240, 0, "Vessikon_FR.chm"},
        {{"Vessikon.chm"}, 7, 240, 0, "Vessikon.chm"},
        {{"Deutsch/2 Other/Vessikon.chm", "Deutsch/1 Product/Vessikon.chm"}, 7, 240, 0, ""},
        {{"Deutsch/2 Other/Vessikon.chm", "Deutsch/1 Product/Vessikon.chm"}, 7, 135, 1,
            "Deutsch/1 Product/Vessikon.chm"},
        {{"English/Vessikon.chm"}, 7, 135, 0, "English/Vessikon.chm"},
        {{"Svenska/Vessikon.chm", "Misc/Vessikon.chm"}, 7, 4, 0, "Svenska/Vessikon.chm"},
        {{"Misc/Vessikon.chm"}, 7, 4, 0, ""},
        // Language 0 drops the rules of the given language; an empty mask means the new style.
        {{"Vessikon_DE.chm", "Deutsch/Vessikon.chm"}, 0, 17, 0, ""},
        {{"Vessikon_DE.chm"}, 7, 0, 0, "Vessikon_DE.chm"},
        {{"3 Suite/Vessikon_DE.chm"}, 7, 16, 3, "3 Suite/Vessikon_DE.chm"},
        {{"Vessikon.chm"}, 7, 8 | 4096, 0, ""},
        // An HTML help folder is a help file too.
        {{"Vessikon_IT.chm/index.html"}, 7, 64, 0, "Vessikon_IT.chm"},
    };
    for (const Case& c : cases) {
        // A new folder for each case keeps files of earlier rows from matching.
        testsupport::TempDir dir;
        for (const QString& f : c.files) touch(dir, f);
        // Gives the stored path a known value, since a search that finds nothing must return 0 and
        // leave that path as it was.
        HelpWindow::SetStandardHelpFilePath(dir.file("previous.chm"));
        const int found = CContextHelpContainer::SetStandardHelpFilePath(
            dir.path(), "Vessikon.chm", c.language, c.mask, QString(), c.sub);
        const QString what = c.files.join(",") + " mask " + QString::number(c.mask);
        EXPECT_EQ(found, *c.expected ? 1 : 0) << what.toStdString();
        const QString got = rel(dir, CContextHelpContainer::GetStandardHelpFilePath());
        EXPECT_EQ(got, QString(*c.expected ? c.expected : "previous.chm")) << what.toStdString();
    }
}

TEST_F(HelpTest, ProgramFolderRule)
{
    testsupport::TempDir dir;
    // The process id keeps test programs running at the same time from using the same file.
    const QString name = QString("HelpProbe%1.chm").arg(QCoreApplication::applicationPid());
    const QString file = QCoreApplication::applicationDirPath() + "/" + name.chopped(4) + "_DE.chm";
    ASSERT_TRUE(testsupport::writeFile(file, "help"));
    // The folder passed in is empty, so the hit must come from bit 256, which adds the program's
    // own folder. Bit 16 asks for the _DE suffix.
    EXPECT_EQ(CContextHelpContainer::SetStandardHelpFilePath(dir.path(), name, 7, 16 | 256), 1);
    EXPECT_EQ(CContextHelpContainer::GetStandardHelpFilePath(), file);
    // The file lies outside the temporary folder, so nothing else removes it. The checks above are
    // EXPECT, which lets a failing test still get here.
    QFile::remove(file);
}

// The news file is looked up by the rule that found the help file: mask 16 gives News_DE.chm, mask
// 1 gives Deutsch/News.chm. If it is missing or not asked for, the earlier news path is cleared,
// yet the call still returns 1 for the help file.
TEST_F(HelpTest, WhatsNewFollowsTheHelpFile)
{
    testsupport::TempDir dir;
    touch(dir, "Manual_DE.chm");
    touch(dir, "News_DE.chm");
    touch(dir, "Deutsch/Manual.chm");
    touch(dir, "Deutsch/News.chm");
    ASSERT_EQ(CContextHelpContainer::SetStandardHelpFilePath(dir.path(), "Manual.chm", 7, 16, "News.chm"), 1);
    EXPECT_EQ(rel(dir, CContextHelpContainer::GetWhatsNewFilePath()), QString("News_DE.chm"));
    ASSERT_EQ(CContextHelpContainer::SetStandardHelpFilePath(dir.path(), "Manual.chm", 7, 1, "News.chm"), 1);
    EXPECT_EQ(rel(dir, CContextHelpContainer::GetWhatsNewFilePath()), QString("Deutsch/News.chm"));
    ASSERT_EQ(CContextHelpContainer::SetStandardHelpFilePath(dir.path(), "Manual.chm", 7, 1, "Missing.chm"), 1);
    EXPECT_TRUE(CContextHelpContainer::GetWhatsNewFilePath().isEmpty());
    ASSERT_EQ(CContextHelpContainer::SetStandardHelpFilePath(dir.path(), "Manual.chm", 7, 16), 1);
    EXPECT_TRUE(CContextHelpContainer::GetWhatsNewFilePath().isEmpty());
}

TEST_F(HelpTest, OpeningHelpAtTopics)
{
    testsupport::TempDir dir;
    touch(dir, "Manual/index.html");
    touch(dir, "Page.html");
    touch(dir, "notes.txt");
    touch(dir, "Empty", true);
    touch(dir, "Old.chm");

    // None of these three may reach the opener: a text file, a missing page, and a folder without
    // index.html.
    CContextHelpContainer::StartHelpFile(dir.file("notes.txt"), 3);
    CContextHelpContainer::StartHelpFile(dir.file("Missing.html"), 3);
    CContextHelpContainer::StartHelpFile(dir.file("Empty"), 3);
    EXPECT_TRUE(opened.isEmpty());

    // A folder opens its index.html. Topic 0 adds no fragment and 42 adds "topic-42", but a .chm
    // file is opened without one even though a topic was given.
    CContextHelpContainer::StartHelpFile(dir.file("Manual"), 0);
    CContextHelpContainer::StartHelpFile(dir.file("Manual"), 42);
    CContextHelpContainer::StartHelpFile(dir.file("Page.html"), 7);
    CContextHelpContainer::StartHelpFile(dir.file("Old.chm"), 7);
    ASSERT_EQ(opened.size(), 4);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(dir.file("Manual/index.html")));
    EXPECT_EQ(opened[1].fragment(), QString("topic-42"));
    EXPECT_EQ(opened[1].toLocalFile(), dir.file("Manual/index.html"));
    EXPECT_EQ(opened[2].fragment(), QString("topic-7"));
    EXPECT_EQ(opened[3], QUrl::fromLocalFile(dir.file("Old.chm")));
    EXPECT_EQ(CContextHelpContainer::GetLastOpenedHelpFile(), dir.file("Old.chm"));
}

TEST_F(HelpTest, ContextHelpOfAWindow)
{
    testsupport::TempDir dir;
    touch(dir, "Manual/index.html");
    touch(dir, "News/index.html");
    HelpWindow::SetStandardHelpFilePath(dir.file("Manual"));
    HelpWindow::SetStandardNewsFilePath(dir.file("News"));
    HelpWindow w;
    // Only the low 16 bits count as the id, so 0x10005 asks for 5. The window maps that to 105,
    // which becomes the fragment topic-105.
    w.WinHelpA(0x10005, 0);
    w.WinHelpA(0x20007, 0);
    w.WinHelpA(9, 0);
    EXPECT_EQ(w.asked, (QList<unsigned> {5, 7, 9}));
    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened[0].fragment(), QString("topic-105"));

    // Asked for later: nothing happens until the event loop runs.
    CContextHelpContainer::InvokeWinHelp(&w, 0x10001, 0);
    EXPECT_EQ(w.asked.size(), 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.asked.last(), 1u);

    w.WhatIsNew();
    EXPECT_EQ(opened.last(), QUrl::fromLocalFile(dir.file("News/index.html")));
}

TEST_F(HelpTest, InstalledComponentsAsHelp)
{
    testsupport::TempDir lib;
    qputenv("ZURUZI_LIB_DIR", lib.path().toUtf8());
    const QString help = "{0A1B2C3D-0000-4000-8000-00000000AB01}";
    const QString news = "{0A1B2C3D-0000-4000-8000-00000000AB02}";
    const QString longData(1000, 'd');
    touch(lib, "help/de/index.html");
    touch(lib, "help/en/index.html");
    touch(lib, "secret.txt");
    touch(lib, "components", true);
    // Fields are separated by tabs: qualifier, application data, path below the library folder.
    // Seven entries give a set of six, because the second "9" is dropped and the first one kept.
    // The long data must come back uncut.
    testsupport::writeFile(lib.file("components/" + help + ".txt"),
        "# help pages\n7\tDeutsch\thelp/de\n9\tEnglish\thelp/en\n9\tagain\thelp/de\nen\t" + longData.toUtf8()
            + "\thelp/en\nup\tx\t../../../../../../../../etc/passwd\nabs\tx\t" + lib.file("secret.txt").toUtf8()
            + "\ngone\tx\thelp/fr\n");
    testsupport::writeFile(lib.file("components/" + news + ".txt"), "9\tEnglish\thelp/en\n");

    const MsiContainer::QualifiedComponents set(help);
    ASSERT_EQ(set.size(), 6u);
    EXPECT_EQ(set.first()->first, QString("7"));
    // In the second argument bit 1 ignores case and bit 2 also searches the application data.
    // "deutsch" therefore needs 3 to match "Deutsch", and the entry returned is the one with
    // qualifier 7.
    ASSERT_TRUE(set.find("9", 0));
    ASSERT_TRUE(set.find("EN", 1));
    ASSERT_TRUE(set.find("deutsch", 3));
    EXPECT_EQ(set.find("9", 0)->second, QString("English"));
    EXPECT_EQ(set.find("EN", 1)->second, longData);
    EXPECT_FALSE(set.find("EN", 0));
    EXPECT_EQ(set.find("deutsch", 3)->first, QString("7"));
    EXPECT_FALSE(set.find("deutsch", 2));
    EXPECT_TRUE(MsiContainer::QualifiedComponents("{0A1B2C3D-0000-4000-8000-00000000FFFF}").empty());
    EXPECT_TRUE(MsiContainer::QualifiedComponents("../components/x").empty());

    QString path;
    EXPECT_TRUE(Utils::ProvideInstallerComponentPath(help, "7", path, 0));
    EXPECT_EQ(path, lib.file("help/de"));
    // Paths that climb out of the library folder, are absolute or do not exist are refused, as is
    // an unknown qualifier. The path still holds help/de from the call before, so a failure has to
    // empty it.
    for (const char* q : {"up", "abs", "gone", "missing"}) {
        EXPECT_FALSE(Utils::ProvideInstallerComponentPath(help, q, path, -1)) << q;
        EXPECT_TRUE(path.isEmpty());
    }

    // The list has no entry for language 12, so flag 1 finds nothing, while 3 falls back to
    // English. The news is stored as a reference, GUID and "|9", whereas the help path is already
    // resolved. With language 7 the news component has no matching entry, so its path is cleared.
    EXPECT_EQ(CContextHelpContainer::SetOnDemandHelpFilePath(help, 12, 1, news), 0);
    EXPECT_EQ(CContextHelpContainer::SetOnDemandHelpFilePath(help, 12, 3, news), 1);
    EXPECT_EQ(CContextHelpContainer::GetWhatsNewFilePath(), news + "|9");
    EXPECT_EQ(CContextHelpContainer::GetStandardHelpFilePath(), lib.file("help/en"));
    EXPECT_EQ(CContextHelpContainer::SetOnDemandHelpFilePath(help, 7, 0, news), 1);
    EXPECT_TRUE(CContextHelpContainer::GetWhatsNewFilePath().isEmpty());
    EXPECT_EQ(CContextHelpContainer::GetStandardHelpFilePath(), lib.file("help/de"));
    // Bit 4 takes the application data of the first component as qualifier: "Deutsch" is none.
    EXPECT_EQ(CContextHelpContainer::SetOnDemandHelpFilePath(help, 0, 4), 0);
    EXPECT_EQ(CContextHelpContainer::SetOnDemandHelpFilePath(news, 0, 0), 0);

    // A GUID with a bad character is no component reference but a plain path.
    EXPECT_TRUE(CContextHelpContainer::IsOnDemandData(help + "|7"));
    EXPECT_FALSE(CContextHelpContainer::IsOnDemandData(QString(help).replace(1, 1, "x") + "|7"));
    // Dropping the opening brace and adding a closing one keeps the length at 38, so length alone
    // must not be enough.
    EXPECT_FALSE(CContextHelpContainer::IsOnDemandData(help.mid(1) + "}|7"));
    qunsetenv("ZURUZI_LIB_DIR");
}
