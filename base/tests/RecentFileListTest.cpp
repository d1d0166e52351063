/*
 * Exercises the recent-file list on its own and against the two places it restores from, the
 * registry and an old ini file. The tests fill a list, store it, and then either read single
 * registry values or restore a second list and compare names in order. SettingsTest supplies the
 * temporary registry files and the company and program names from which the key is built. List
 * indexes start at 0 while the registry value names start at File1, so entry 1 is stored as File2
 * and FilePos2.
 */
#include "base/CRecentFileList.h"

#include "SettingsFixture.h"
#include "platform/SharedTextFile.h"

#include <QFile>

using platform::RegistryValue;
using RecentFileListTest = SettingsTest;

namespace {
// Built from the company and program names set in SettingsTest::SetUp plus the section
// "RecentFiles". A list made with the default constructor ends up at this key too, which the tests
// without arguments rely on.
const QString kKey = "SOFTWARE\\Halvorn Systems GmbH\\TestApp\\Settings\\RecentFiles";

QStringList names(const CRecentFileList& list)
{
    QStringList out;
    for (unsigned long i = 0; i < list.GetNumEntries(); ++i) out << list.GetEntry(i)->Name();
    return out;
}
} // namespace

TEST_F(RecentFileListTest, AddingMovesTrimsAndLimits)
{
    CRecentFileList list(4, "File", "RecentFiles");
    // With true as the last argument each name goes to the front, so the list now reads d, c, b,
    // a.
    for (const char* n : {"a.dss", "b.dss", "c.dss", "d.dss"}) EXPECT_TRUE(list.AddEntry(n, 1, true));
    EXPECT_TRUE(list.AddEntry("  B.DSS ", 7, true)); // moves, takes the new spelling
    EXPECT_EQ(names(list), (QStringList {"B.DSS", "d.dss", "c.dss", "a.dss"}));
    EXPECT_EQ(list.GetEntry("b.dss")->Position(), 7u);
    // The list is full with four entries, so putting e.dss in front pushes a.dss off the end.
    EXPECT_TRUE(list.AddEntry("e.dss", 1, true));
    EXPECT_EQ(names(list), (QStringList {"e.dss", "B.DSS", "d.dss", "c.dss"}));
    EXPECT_TRUE(list.AddEntry("f.dss", 1, false)); // at the end: the first falls off
    EXPECT_EQ(names(list), (QStringList {"B.DSS", "d.dss", "c.dss", "f.dss"}));
    // Names are trimmed first, so one made of blanks is empty and refused.
    EXPECT_FALSE(list.AddEntry("   ", 1, true));
    // Removal trims and ignores case as adding does. The same name a second time finds nothing and
    // returns false.
    EXPECT_TRUE(list.RemoveEntry(" D.dss"));
    EXPECT_FALSE(list.RemoveEntry("d.dss"));
    // Three entries are left, so index 3 is one past the last and gives null. The ul suffix makes
    // the argument an index and not a name.
    EXPECT_EQ(list.GetEntry(3ul), nullptr);

    CRecentFileList unlimited;
    for (int i = 0; i < 20; ++i) unlimited.AddEntry(QString::number(i), 0, true);
    EXPECT_EQ(unlimited.GetNumEntries(), 20u);
}

TEST_F(RecentFileListTest, RegistryStoreAndRestore)
{
    CRecentFileList list(4, "File", "RecentFiles");
    for (const char* n : {"1", "2", "3", "4"}) list.AddEntry(n, 10, false);
    list.Store();
    EXPECT_EQ(user()->value(kKey, "File1")->toString(), "1");
    EXPECT_EQ(user()->value(kKey, "FilePos1")->toDword(), 10u);
    // The next store has to delete File3, File4 and their positions, not just write the two
    // entries that remain.
    list.RemoveEntry("3");
    list.RemoveEntry("4");
    list.Store();
    EXPECT_FALSE(user()->value(kKey, "File3").has_value());
    EXPECT_FALSE(user()->value(kKey, "FilePos4").has_value());

    // Restoring stops at the first gap.
    ASSERT_TRUE(user()->setValue(kKey, "File4", RegistryValue::fromString("4")));
    CRecentFileList restored(4, "File", "RecentFiles");
    EXPECT_TRUE(restored.Restore());
    EXPECT_EQ(names(restored), (QStringList {"1", "2"}));
    EXPECT_EQ(restored.GetEntry(1ul)->Position(), 10u);
}

TEST_F(RecentFileListTest, UnlimitedListDoesNotBringRemovedEntriesBack)
{
    // Without a limit there is no highest number up to which old values could be cleared. If File2
    // stayed behind after b was removed, the next restore would read it back.
    CRecentFileList list;
    for (const char* n : {"a", "b", "c"}) list.AddEntry(n, 0, false);
    list.Store();
    list.RemoveEntry("c");
    list.RemoveEntry("b");
    // Nothing calls Store after the removals, so the shorter list reaches the registry through
    // Destroy.
    list.Destroy();
    CRecentFileList again;
    ASSERT_TRUE(again.Restore());
    EXPECT_EQ(names(again), QStringList {"a"});
}

TEST_F(RecentFileListTest, OldIniFileOnlyWhenTheRegistryHasNothing)
{
    // The ini file numbers its sections from 0 and has a gap at File2, so File3 must not be read.
    const QString ini = CIniExchange::MakeIniFileName("RecentFiles.ini", nullptr);
    ASSERT_TRUE(testsupport::writeFile(ini,
        "[TestApp.Main]\nStored=1\n"
        "[TestApp.File0]\nName=old1.dss\nPosition=5\n"
        "[TestApp.File1]\nName=old2.dss\n"
        "[TestApp.File3]\nName=skipped.dss\n"));
    CRecentFileList list;
    ASSERT_TRUE(list.Restore());
    EXPECT_EQ(names(list), (QStringList {"old1.dss", "old2.dss"}));
    EXPECT_EQ(list.GetEntry(0ul)->Position(), 5u);
    list.Destroy(); // writes the registry only
    // Section File1 of the ini file becomes value File2, because the registry counts from 1.
    EXPECT_EQ(user()->value(kKey, "File2")->toString(), "old2.dss");

    list.AddEntry("new.dss", 0, true);
    list.Store();
    // The registry has entries now, so the ini file, still in place, is passed over. Otherwise
    // old1.dss would come first.
    CRecentFileList fromRegistry;
    ASSERT_TRUE(fromRegistry.Restore());
    EXPECT_EQ(names(fromRegistry).first(), "new.dss");
}

// The whole list goes out in one replace of the registry file, or not at all.
TEST_F(RecentFileListTest, StoreIsOneWriteOrNone)
{
    CRecentFileList list(6, "File", "RecentFiles");
    for (const char* n : {"1", "2", "3", "4", "5", "6"}) list.AddEntry(n, 10, false);
    list.Store();
    for (const char* n : {"4", "5", "6"}) list.RemoveEntry(n);
    // The list is now 7, 1, 2, 3, so the store rewrites File1 to File4 and deletes File5 and
    // File6, yet the file may be replaced just once.
    list.AddEntry("7", 3, true);
    const quint64 before = platform::SharedTextFile::replacements();
    list.Store();
    EXPECT_EQ(platform::SharedTextFile::replacements(), before + 1);
    EXPECT_EQ(user()->value(kKey, "File1")->toString(), "7");
    EXPECT_EQ(user()->value(kKey, "FilePos1")->toDword(), 3u);
    EXPECT_FALSE(user()->value(kKey, "File5").has_value());

    // Another program holds the file: nothing of the list is written.
    const QByteArray stored = testsupport::readFile(user()->path());
    // A second store object on the same path plays the other program. Its transaction keeps the
    // file held until the end of the test.
    platform::RegistryStore otherProgram(user()->path(), platform::RegistryStore::Root::CurrentUser);
    platform::RegistryStore::Transaction held(otherProgram);
    ASSERT_TRUE(held.isActive());
    // Shortened so that Store gives up soon instead of waiting for the held file. The setting is
    // static, so it is raised again for whatever runs later in this process.
    platform::SharedTextFile::setLockTimeout(100);
    list.RemoveEntry("7");
    list.Store();
    platform::SharedTextFile::setLockTimeout(60000);
    EXPECT_EQ(testsupport::readFile(user()->path()), stored);
}
