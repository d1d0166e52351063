/*
 * Tests the folder helpers on real files in temporary folders: creating paths, finding free names,
 * making temporary folders, scanning, and clearing. Each test lays out its own files and then
 * compares results and what is left on disk. Several cases fix rules that are easy to break, such
 * as the order of scan results, the pairing of .dss with .ds2, and the treatment of symbolic links
 * as things to remove but not to follow.
 */
#include "base/UtilsFolders.h"
#include "base/UtilsPaths.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <unistd.h>

using testsupport::TempDir;
using testsupport::writeFile;

namespace {
// Makes the paths relative to root, so expected lists need not contain the random temporary
// folder. The order is kept, because the tests compare it.
QStringList names(const FileList& list, const QString& root)
{
    QStringList out;
    for (const QString& p : list) out << QDir(root).relativeFilePath(p);
    return out;
}
} // namespace

TEST(UtilsFolders, CreateDirectoryRecursive)
{
    TempDir dir;
    EXPECT_EQ(Utils::CreateDirectoryRecursive(QFile::encodeName(dir.file("a/b")).constData(), false), 0);
    EXPECT_TRUE(QFileInfo(dir.file("a/b")).isDir());
    // With a trailing slash the result is 1 although the folders are made, so 1 does not mean that
    // nothing was created.
    EXPECT_EQ(Utils::CreateDirectoryRecursive(QFile::encodeName(dir.file("c/d/")).constData(), false), 1);
    EXPECT_TRUE(QFileInfo(dir.file("c/d")).isDir());
    // A relative path and a null pointer also give 1.
    EXPECT_EQ(Utils::CreateDirectoryRecursive("a/b", false), 1);
    EXPECT_EQ(Utils::CreateDirectoryRecursive(nullptr, false), 1);
    // With the flag set the call reports success but creates nothing, not even the parent folder
    // e.
    EXPECT_EQ(Utils::CreateDirectoryRecursive(QFile::encodeName(dir.file("e/f")).constData(), true), 0);
    EXPECT_FALSE(QFileInfo::exists(dir.file("e")));
    EXPECT_EQ(Utils::CreateDirectoryRecursive("/", false), 0);
    ASSERT_TRUE(writeFile(dir.file("file"), "x"));
    // A plain file stands where a folder is needed; this has its own result, 2.
    EXPECT_EQ(Utils::CreateDirectoryRecursive(QFile::encodeName(dir.file("file/sub")).constData(), false), 2);
}

TEST(UtilsFolders, UniqueNames)
{
    TempDir dir;
    for (const char* n : {"memo.dss", "memo#0.ds2", "memo#4.dss", "my#notes.dss", "plain.wav", "x#7"})
        ASSERT_TRUE(writeFile(dir.file(n), "x"));
    const QString ds2 = ".ds2";
    const QString dss = ".dss";
    // alt names an extension that counts as the same dictation: a name is taken if the file exists
    // with either extension. Null turns this off, and memo#0.dss is then free although memo#0.ds2
    // exists.
    struct Row
    {
        const char* name;
        const QString* alt;
        const char* expected;
    } rows[] = {
        {"free.dss", &ds2, "free.dss"},
        {"memo.dss", &ds2, "memo#1.dss"}, // memo#0.ds2 is the same dictation as memo#0.dss
        {"memo.dss", nullptr, "memo#0.dss"},
        {"memo.ds2", &dss, "memo#1.ds2"}, // memo.dss counts as memo.ds2
        {"memo#4.dss", &ds2, "memo#5.dss"},
        {"my#notes.dss", &ds2, "my#notes#0.dss"}, // the whole base name stays
        {"plain.wav", nullptr, "plain#0.wav"},
        {"x#7", nullptr, "x#8"},
    };
    for (const Row& r : rows) EXPECT_EQ(Utils::UniqueName(dir.file(r.name), r.alt), dir.file(r.expected)) << r.name;
    EXPECT_TRUE(Utils::FilenameInUse(dir.file("memo.ds2"), &dss));
    EXPECT_FALSE(Utils::FilenameInUse(dir.file("memo.ds2"), nullptr));

    QString prefix = "untouched";
    // Only digits after the # make a number, and only then is the prefix written.
    EXPECT_EQ(Utils::GetFileNr(&prefix, "memo#12"), 12);
    EXPECT_EQ(prefix, "memo");
    prefix = "untouched";
    // Zero is also what a name without a number gives, so the untouched prefix is the sign that
    // none was found.
    EXPECT_EQ(Utils::GetFileNr(&prefix, "memo#x"), 0);
    EXPECT_EQ(Utils::GetFileNr(&prefix, "memo"), 0);
    EXPECT_EQ(prefix, "untouched");
}

TEST(UtilsFolders, TempFilesAndFolders)
{
    TempDir dir;
    const QString base = dir.path() + "/";
    ASSERT_TRUE(QDir().mkdir(base + "HVS0000.tmp"));
    ASSERT_TRUE(QDir().mkdir(base + "HVS0001.tmp"));
    // Numbers 0000 and 0001 are taken, so the next free one is used.
    const QString made = Utils::MakeTempDir(base);
    EXPECT_EQ(made, base + "HVS0002.tmp");
    EXPECT_TRUE(QFileInfo(made).isDir());
    // The folder is filled first, so RemoveTempDir has to delete contents as well as the folder
    // itself.
    ASSERT_TRUE(writeFile(made + "/f", "x"));
    ASSERT_TRUE(QDir().mkdir(made + "/sub"));
    EXPECT_TRUE(Utils::RemoveTempDir(made));
    EXPECT_FALSE(QFileInfo::exists(made));

    // An empty base selects a default place for the folder.
    const QString own = Utils::MakeTempDir("");
    EXPECT_TRUE(QFileInfo(own).isDir());
    EXPECT_TRUE(Utils::GetFileName(own).startsWith("HVS"));
    EXPECT_TRUE(Utils::RemoveTempDir(own));

    const QString tmp = Utils::TempFileName("/x/memo.dss");
    // The file is really created, not just named, so the test has to remove it. Its name starts
    // with the first three letters of memo.
    EXPECT_TRUE(QFileInfo(tmp).isFile());
    EXPECT_TRUE(Utils::GetFileName(tmp).startsWith("mem"));
    QFile::remove(tmp);
}

TEST(UtilsFolders, ScansKeepTheirOrderAndStayInsideTheFolder)
{
    TempDir dir;
    TempDir outside;
    // Reachable from dir only through the two links made below, one to the folder and one to the
    // file.
    ASSERT_TRUE(writeFile(outside.file("secret.dss"), "x"));
    ASSERT_TRUE(writeFile(dir.file("a.ds2"), "x"));
    ASSERT_TRUE(writeFile(dir.file("b.dss"), "x"));
    ASSERT_TRUE(QDir().mkpath(dir.file("sub")));
    ASSERT_TRUE(writeFile(dir.file("sub/c.dss"), "x"));
    ASSERT_EQ(
        symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(dir.file("link")).constData()), 0);
    ASSERT_EQ(symlink(QFile::encodeName(outside.file("secret.dss")).constData(),
                  QFile::encodeName(dir.file("l.dss")).constData()),
        0);

    FileList list;
    Utils::RecursiveDssFileScan(dir.path(), list);
    // All .dss files of the tree come before any .ds2 file, so a.ds2 is last despite its name.
    // Neither link adds an entry.
    EXPECT_EQ(names(list, dir.path()), QStringList({"b.dss", "sub/c.dss", "a.ds2"}));

    FileList all;
    // The three entries are two files and one folder; the links are not counted.
    EXPECT_EQ(Utils::GetDirContent(dir.path(), &all, -1, Utils::ALL_ATTRIBUTES, false), 3);
    EXPECT_EQ(names(all, dir.path()), QStringList({"a.ds2", "b.dss", "sub"}));
    // A missing folder counts as empty, and the list may be null.
    EXPECT_EQ(Utils::GetDirContent(dir.file("missing"), nullptr, -1, Utils::ALL_ATTRIBUTES, true), 0);

    // Clearing removes the links, never what they point to.
    EXPECT_TRUE(Utils::ClearDirectory(dir.path()));
    EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_TRUE(QFileInfo::exists(outside.file("secret.dss")));
}

TEST(UtilsFolders, ClearDirectoryStopsAtReadOnlyFile)
{
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("ro.dss"), "x"));
    QFile::setPermissions(dir.file("ro.dss"), QFile::ReadOwner);
    // On Linux the folder's permissions decide whether a file can be deleted, so the refusal comes
    // from ClearDirectory and not from the system.
    EXPECT_FALSE(Utils::ClearDirectory(dir.path()));
    EXPECT_TRUE(QFileInfo::exists(dir.file("ro.dss")));
    // An empty path is refused; QDir would take it for the current folder.
    EXPECT_FALSE(Utils::ClearDirectory(""));
    QFile::setPermissions(dir.file("ro.dss"), QFile::ReadOwner | QFile::WriteOwner);
}

TEST(UtilsFolders, SubDirectoriesSkipSavedPageFolders)
{
    TempDir dir;
    // A folder is skipped only if its saved page lies beside it: page_files belongs to page.htm
    // and Seite-Dateien to Seite.html, while orphan_files has no page and stays in the list.
    for (const char* d : {"page_files", "orphan_files", "Seite-Dateien", "plain"})
        ASSERT_TRUE(QDir().mkpath(dir.file(d)));
    ASSERT_TRUE(writeFile(dir.file("page.htm"), "x"));
    ASSERT_TRUE(writeFile(dir.file("Seite.html"), "x"));
    FileList list;
    EXPECT_EQ(Utils::GetSubDirectories(dir.path(), &list, true), 2);
    EXPECT_EQ(names(list, dir.path()), QStringList({"orphan_files", "plain"}));
    // Without the filter all four folders count, and a null list asks for the number alone.
    EXPECT_EQ(Utils::GetSubDirectories(dir.path(), nullptr, false), 4);

    ASSERT_TRUE(writeFile(dir.file("plain/memo.dss"), "x"));
    // Only the name part of the first path matters: memo.dss is not in dir itself but is found in
    // plain.
    EXPECT_TRUE(Utils::FileExistsInDirAndSubdirs(dir.file("memo.dss"), dir.path(), false));
    EXPECT_FALSE(Utils::FileExistsInDirAndSubdirs(dir.file("other.dss"), dir.path(), false));
}
