/*
 * Tests a batch that writes several files as hidden partial files and puts them in place together
 * at the commit. Each test adds files, then commits the batch, drops it, or ends the writing
 * process before the commit, and compares the folder's entries and contents. The permissions of
 * replaced and new files are checked as well, and so is a target that the batch refuses.
 */
#include "base/ReplaceBatch.h"

#include "base/PartialFiles.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Hidden is needed because partial files start with a dot, and System because it also lists broken
// links. The sorting makes the result comparable with a fixed list.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Returns the permission bits with setuid, setgid and sticky, without the file type. A file that
// cannot be read gives 0, which matches none of the expected modes.
mode_t modeOf(const QString& path)
{
    struct stat st
    { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

TEST(ReplaceBatch, FilesLandTogetherAtTheCommitAndKeepTheRightsOfThoseTheyReplace)
{
    testsupport::TempDir dir;
    const QString old = dir.file("old.xml"), a = dir.file("a.xml"), b = dir.file("b.xml");
    ASSERT_TRUE(testsupport::writeFile(old, "old"));
    // 0604 is a mode that a new file would not get under the umask set below, so finding it after
    // the commit proves that it was taken over from the old file.
    ASSERT_EQ(::chmod(QFile::encodeName(old).constData(), 0604), 0);
    // New files should follow the umask: 0666 without 027 is 0640. The umask belongs to the whole
    // process, so the old one is put back after the batch.
    const mode_t mask = ::umask(027);
    {
        Utils::ReplaceBatch batch;
        QString error;
        ASSERT_TRUE(batch.add(old, "new", &error)) << error.toStdString();
        ASSERT_TRUE(batch.add(a, "A", &error)) << error.toStdString();
        ASSERT_TRUE(batch.add(b, QByteArray(100000, 'b'), &error)) << error.toStdString();
        // Until the commit only hidden partial files are new.
        EXPECT_EQ(testsupport::readFile(old), "old");
        const QStringList before = entries(dir.path());
        // Four entries: old.xml and one partial file for each of the three additions.
        ASSERT_EQ(before.size(), 4);
        for (const QString& name : before) {
            if (name == "old.xml") continue;
            EXPECT_TRUE(Utils::IsPartialName(name) && name.startsWith(u'.')) << name.toStdString();
        }
        QStringList errors;
        // The commit returns the paths that landed, in the order they were added.
        EXPECT_EQ(batch.commit(&errors), (QStringList {old, a, b}));
        EXPECT_TRUE(errors.isEmpty());
    }
    ::umask(mask);
    EXPECT_EQ(entries(dir.path()), (QStringList {"a.xml", "b.xml", "old.xml"}));
    EXPECT_EQ(testsupport::readFile(old), "new");
    EXPECT_EQ(testsupport::readFile(a), "A");
    EXPECT_EQ(testsupport::readFile(b), QByteArray(100000, 'b'));
    EXPECT_EQ(modeOf(old), 0604u);
    EXPECT_EQ(modeOf(a), 0640u);
}

TEST(ReplaceBatch, WhatIsNotCommittedLeavesTheOldFilesAndAKilledWriterOnlyDeadPartials)
{
    testsupport::TempDir dir;
    const QString old = dir.file("old.xml"), fresh = dir.file("fresh.xml");
    ASSERT_TRUE(testsupport::writeFile(old, "old"));
    {
        // Leaving the block without a commit removes the partial files along with the batch.
        Utils::ReplaceBatch dropped;
        ASSERT_TRUE(dropped.add(old, "new", nullptr));
        ASSERT_TRUE(dropped.add(fresh, "new", nullptr));
    }
    EXPECT_EQ(entries(dir.path()), QStringList {"old.xml"});
    // A writer killed between its writes and the commit.
    const pid_t child = fork();
    if (child == 0) {
        Utils::ReplaceBatch batch;
        const bool added = batch.add(old, "new", nullptr) && batch.add(fresh, "new", nullptr);
        // _exit runs no destructors, so the batch cannot clean up and its partial files stay as
        // after a kill. It also keeps the child from removing the parent's temporary folder. The
        // exit code tells the parent whether both additions worked.
        _exit(added ? 0 : 1);
    }
    int status = 0;
    // The writer must have ended before its partial files can count as dead.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(testsupport::readFile(old), "old");
    EXPECT_FALSE(QFileInfo::exists(fresh));
    // Three entries: old.xml and the two partial files left by the child.
    EXPECT_EQ(entries(dir.path()).size(), 3);
    EXPECT_EQ(Utils::RemoveDeadPartials(dir.path()), 2);
    EXPECT_EQ(entries(dir.path()), QStringList {"old.xml"});
}

TEST(ReplaceBatch, ALinkAnotherUserPlantedIsRefusedAndItsTargetKept)
{
    if (!testsupport::canRunAsOthers()) GTEST_SKIP() << "only root gives files to the office's other users";
    testsupport::TempDir dir;
    const QString share = dir.file("share"), secret = dir.file("secret.txt");
    ASSERT_TRUE(QDir().mkdir(share) && testsupport::writeFile(secret, "mine"));
    // Anyone may create files here, but the sticky bit lets users remove just their own, as in
    // /tmp.
    ASSERT_EQ(::chmod(QFile::encodeName(share).constData(), 01777), 0);
    const QString planted = share + "/D1.xml", fine = share + "/D2.xml";
    ASSERT_TRUE(QFile::link(secret, planted) && testsupport::giveTo(planted, testsupport::kAlice));
    Utils::ReplaceBatch batch;
    QString error;
    // The refusal comes at add, before anything is written through the link, and the message names
    // the file. The batch stays usable: the next file is added and is the one path the commit
    // returns.
    EXPECT_FALSE(batch.add(planted, "description", &error));
    EXPECT_TRUE(error.contains("D1.xml")) << error.toStdString();
    ASSERT_TRUE(batch.add(fine, "description", &error)) << error.toStdString();
    EXPECT_EQ(batch.commit(), QStringList {fine});
    EXPECT_EQ(testsupport::readFile(secret), "mine");
    EXPECT_TRUE(QFileInfo(planted).isSymLink());
    EXPECT_EQ(testsupport::readFile(fine), "description");
}
