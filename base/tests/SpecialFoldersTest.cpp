/*
 * Tests how folder numbers and placeholders such as <AppData> turn into Linux paths, and how paths
 * are split and joined. Each test first creates an XdgEnvironment, which redirects the XDG
 * variables to a temporary folder and puts the old values back when it ends. Expected paths are
 * built from that same folder, so the results do not depend on the user's own settings.
 */
#include "base/SpecialFolders.h"
#include "base/UtilsPaths.h"
#include "testsupport/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

namespace {
// Points the XDG base directories of the test process at a private folder.
class XdgEnvironment
{
public:
    XdgEnvironment()
    {
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            // The set flag is needed because qgetenv returns an empty value both for an unset
            // variable and for one set to nothing.
            m_saved.push_back({v, qgetenv(v), qEnvironmentVariableIsSet(v)});
        }
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.file("config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.file("data")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir.file("cache")));
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_dir.file("state")));
    }
    // Runs before the members are destroyed, so the variables stop pointing at the temporary
    // folder while m_dir still exists.
    ~XdgEnvironment()
    {
        for (const auto& s : m_saved) {
            if (s.set)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }
    QString path(const QString& sub) const { return m_dir.file(sub); }

private:
    struct Saved
    {
        const char* name;
        QByteArray value;
        bool set;
    };
    testsupport::TempDir m_dir;
    std::vector<Saved> m_saved;
};
} // namespace

TEST(SpecialFolders, PlaceholderTableIsCompleteAndEveryRowMaps)
{
    XdgEnvironment xdg;
    int count = 0;
    const Utils::FolderPlaceholder* table = Utils::FolderPlaceholderTable(&count);
    ASSERT_EQ(count, 45);
    EXPECT_STREQ(table[0].placeholder, "<ProgramsFolder>");
    EXPECT_EQ(table[16].csidl, 26);
    EXPECT_STREQ(table[44].placeholder, "<CDBurn>");
    QSet<QString> names;
    for (int i = 0; i < count; ++i) {
        names.insert(table[i].placeholder);
        // Finding each name at its own index also shows that no earlier row hides it.
        EXPECT_EQ(Utils::FindFolderPlaceholder(table[i].placeholder), i);
        const QString folder = Utils::SpecialFolderPath(table[i].csidl);
        EXPECT_TRUE(folder.startsWith('/')) << table[i].placeholder;
    }
    EXPECT_EQ(names.size(), 45);
    // Placeholders are matched with regard to case.
    EXPECT_EQ(Utils::FindFolderPlaceholder("<appdata>"), -1);
    EXPECT_EQ(Utils::SpecialFolderPath(999), "");
}

TEST(SpecialFolders, ExpandFolderPlaceholder)
{
    XdgEnvironment xdg;
    // Text that does not begin with a placeholder comes back unchanged. An unknown name, a wrong
    // case or a missing ">" gives an empty string instead of a partly expanded path.
    struct Row
    {
        const char* text;
        QString expected;
    } rows[] = {
        {"/etc/x.ini", "/etc/x.ini"},
        {"", ""},
        {"<appdata>/x", ""},
        {"<AppData", ""},
        {"<Nowhere>/x", ""},
        {"<AppData>/Vendor/x.ini", xdg.path("config") + "/Vendor/x.ini"},
        {"<LocalAppData>/y", xdg.path("data") + "/y"},
        {"<InternetCache>", xdg.path("cache")},
        {"<History>/h", xdg.path("state") + "/h"},
        {"<Profile>/p", QDir::homePath() + "/p"},
        {"<CommonAppData>/Halvorn", "/etc/xdg/Halvorn"},
    };
    // The <CommonAppData> row expects /etc/xdg, which the XDG rules prescribe only when this
    // variable is unset or empty.
    qunsetenv("XDG_CONFIG_DIRS");
    for (const Row& r : rows) EXPECT_EQ(Utils::ExpandFolderPlaceholder(r.text), r.expected) << r.text;
    // The length includes both brackets, so "<a>/b" gives 3. Zero means that the text does not
    // start with a placeholder, and -1 that it is empty or the bracket is never closed.
    EXPECT_EQ(Utils::GetPlaceholderLength(""), -1);
    EXPECT_EQ(Utils::GetPlaceholderLength("x<a>"), 0);
    EXPECT_EQ(Utils::GetPlaceholderLength("<a>/b"), 3);
    EXPECT_EQ(Utils::GetPlaceholderLength("<a"), -1);
}

TEST(SpecialFolders, SpecialAndModuleFilePaths)
{
    XdgEnvironment xdg;
    const QString program = Utils::ProgramBaseName();
    ASSERT_FALSE(program.isEmpty());
    // A null file name becomes the program name with .ini and a null subfolder becomes the program
    // name; the last argument has the folder created.
    const QString local = Utils::GetSpecialFolderFilePath(28, nullptr, nullptr, true);
    EXPECT_EQ(local, xdg.path("data") + "/" + program + "/" + program + ".ini");
    EXPECT_TRUE(QFileInfo(xdg.path("data") + "/" + program).isDir());
    // An empty string differs from null: it means no subfolder here, and no file name in the next
    // call, which then ends in a slash.
    EXPECT_EQ(Utils::GetSpecialFolderFilePath(26, "a.ini", "", false), xdg.path("config") + "/a.ini");
    EXPECT_EQ(Utils::GetSpecialFolderFilePath(26, "", "Sub", false), xdg.path("config") + "/Sub/");

    const QString moduleFolder = QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath();
    EXPECT_EQ(Utils::GetModuleFolderFilePath("", ""), moduleFolder + "/");
    EXPECT_EQ(Utils::GetModuleFolderFilePath("x.rcc", "lib"), moduleFolder + "/lib/x.rcc");

    // The two functions mirror each other: PlaceInFolderOf keeps the first path's name and takes
    // the second's folder, while ReplaceFileName keeps the first path's folder and takes the
    // second's name.
    EXPECT_EQ(Utils::PlaceInFolderOf("/in/a.dss", "/out/b.txt"), "/out/a.dss");
    EXPECT_EQ(Utils::ReplaceFileName("/in/a.dss", "/out/b.txt"), "/in/b.txt");
    EXPECT_EQ(Utils::GetFileTitle("/in/a.dss"), "a");
    EXPECT_EQ(Utils::GetFileExtension("/in/a.dss"), ".dss");
    EXPECT_EQ(Utils::GetFolderOfPath("/in/a.dss"), "/in/");
    EXPECT_EQ(Utils::GetNameWithExtension("/in/a.dss"), "a.dss");
    // Exactly one slash ends up at the joint, whichever side brings it.
    EXPECT_EQ(Utils::AppendPath("/a", "/b"), "/a/b");
    EXPECT_EQ(Utils::AppendPath("/a/", "b"), "/a/b");
    EXPECT_EQ(Utils::WithTrailingBackslash("/a"), "/a/");
    EXPECT_EQ(Utils::WithTrailingBackslash("/a/"), "/a/");
}
