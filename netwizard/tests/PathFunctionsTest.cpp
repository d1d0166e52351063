// The wizard's path functions: paths below a folder, the placeholder look-ups and the expansion.
#include "NetwizardFixture.h"

#include "base/SpecialFolders.h"
#include "netwizard/PathFunctions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

using namespace netwizard;

using PathFunctionsTest = NetwizardTest;

// The path argument is both input and output: it goes in as the folder and comes back as the whole
// path, or empty when the call fails.
TEST_F(PathFunctionsTest, PathsBelowAFolder)
{
    const QString base = dir->file("base");
    const QString program = Utils::ProgramBaseName();
    const QByteArray longName(260, 'x');
    ASSERT_FALSE(program.isEmpty());
    struct Case
    {
        const char* name;
        QString folder;
        const char* file;
        const char* sub;
        bool create;
        QString expected; // empty: fails
    };
    // A null name and an empty one differ: null takes the program's own name for the folder and
    // the file, while "" leaves that part out. The last row fails through its length alone, as the
    // file name has 260 characters even before the folder is put in front.
    const Case cases[] = {
        {"an empty file name: the folder with a trailing separator", base, "", "", false, base + "/"},
        {"neither: the program's folder and file", base, nullptr, nullptr, false,
            base + "/" + program + "/" + program + ".ini"},
        {"a sub-folder and a file", base, "a.ini", "sub/deeper", false, base + "/sub/deeper/a.ini"},
        {"made when asked", base, "", "made", true, base + "/made/"},
        {"no folder", "", "a.ini", "", false, ""},
        {"longer than a field holds", base, longName.constData(), "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString path = c.folder;
        // An empty expected text stands for failure, so one column checks both the result and the
        // cleared path.
        EXPECT_EQ(GetModuleRelativePath(path, c.file, c.sub, c.create), !c.expected.isEmpty());
        EXPECT_EQ(path, c.expected);
    }
    EXPECT_TRUE(QFileInfo(base + "/made").isDir());
    // The row with "sub/deeper" passed false for create: its path was built, but no folder came
    // into being.
    EXPECT_FALSE(QFileInfo::exists(base + "/sub"));
    // A file where the folder is to be made fails.
    file("blocked", "not a folder");
    // The folder itself exists here. What fails is making "blocked" below it, because a file
    // already has that name.
    QString blocked = dir->path();
    EXPECT_FALSE(GetModuleRelativePath(blocked, "a.ini", "blocked", true));
    EXPECT_TRUE(blocked.isEmpty());

    // The siblings start at a base (the current folder when none), a special folder, the program's folder.
    EXPECT_EQ(GetBaseRelativePath(base, "a.ini", "", false), base + "/a.ini");
    EXPECT_EQ(GetBaseRelativePath(QString(), "a.ini", "", false), QDir::currentPath() + "/a.ini");
    EXPECT_EQ(GetSpecialFolderRelativePath(0x1a, "a.ini", "Sub", false), Utils::SpecialFolderPath(0x1a) + "/Sub/a.ini");
    EXPECT_TRUE(GetSpecialFolderRelativePath(0x7777, "a.ini", "", false).isEmpty()); // no such folder
    EXPECT_EQ(GetModuleFolderRelativePath("a.ini", ""), QCoreApplication::applicationDirPath() + "/a.ini");
}

TEST_F(PathFunctionsTest, PlaceholdersByNameAndTheirExpansion)
{
    // The look-up takes the whole placeholder, brackets included, and minds the case. Text after
    // the closing bracket makes it fail, unlike in the expansion below.
    const std::pair<QString, int> names[] = {
        {"<AppData>", 16},
        {"<appdata>", -1},
        {"AppData", -1},
        {"<AppData>/x", -1},
        {"<CDBurn>", 44},
        {"", -1},
    };
    for (const auto& [name, row] : names) EXPECT_EQ(FindPlaceholderByName(name), row) << name.toStdString();

    // Starts with old text to show that a failed expansion clears the output instead of leaving
    // the earlier value.
    QString out = "stale";
    EXPECT_FALSE(ExpandFolderPlaceholderW(out, ""));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_FALSE(ExpandFolderPlaceholderW(out, "<Nowhere>/x"));
    EXPECT_TRUE(out.isEmpty());
    // The placeholder is replaced and the rest of the text is kept behind it.
    EXPECT_TRUE(ExpandFolderPlaceholderW(out, "<AppData>/x"));
    EXPECT_EQ(out, Utils::SpecialFolderPath(0x1a) + "/x");
}
