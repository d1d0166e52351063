// What a caller that carries copies on leans on: its copies go only into folders that are there
// (FileJobOption::IntoExistingFolders), and a copy of a copy that was not compared is compared with the
// first copy's original (FileJobOption::ComparedOnward, FileJob::originals, CopyEngine::CompareWithOriginal).
#include "base/CFileFnc.h"
#include "base/CopyEngine.h"
#include "base/FileJob.h"
#include "FileOpFakes.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

FileJobResult runJob(FileJob::Operation operation, const QString& source, const QString& target, FileJobOptions options,
    int status = FileJob::StatusUnchanged, std::vector<CopyOriginal> originals = {})
{
    FileJob job;
    job.operation = operation;
    job.sources = {source};
    job.targets = {target};
    job.options = options;
    job.status = status;
    job.originals = std::move(originals);
    return CFileFnc::RunJob(job);
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A header change that writes the new status into the copy's first bytes, as a dictation's does.
struct StatusHeaders : FakeHeaders
{
    bool UpdateHeaderAt(int fd, const QString&, int, const QString&, KnownHead* head) override
    {
        if (head) head->current = false;
        return pwrite(fd, "200", 3, 10) == 3;
    }
};

} // namespace

// A target folder that went away is neither made again nor taken as the copy's own name: the pair fails
// and its source stays. The same job into the folder once it is there takes the source's name in it.
TEST(CopyOnward, OnlyAFolderThatIsThereTakesACopyIntoExistingFolders)
{
    for (const FileJob::Operation operation : {FileJob::Copy, FileJob::Move}) {
        SCOPED_TRACE(operation);
        TempDir dir;
        const QString source = dir.file("card/a.dss"), inbox = dir.file("boxes/anna");
        ASSERT_TRUE(QDir().mkpath(dir.file("card")));
        ASSERT_TRUE(QDir().mkpath(dir.file("boxes")));
        ASSERT_TRUE(writeFile(source, "a dictation"));
        const FileJobOptions options
            = FileJobOption::IntoExistingFolders | FileJobOption::Verify | FileJobOption::UniqueNames;
        const FileJobResult gone = runJob(operation, source, inbox, options);
        ASSERT_EQ(gone.pairs.size(), 1u);
        EXPECT_EQ(gone.pairs[0].result, FOR_PATH_NOT_FOUND);
        EXPECT_FALSE(QFileInfo::exists(inbox)) << "made at the folder's path";
        EXPECT_EQ(entries(dir.file("boxes")), QStringList());
        EXPECT_EQ(readFile(source), QByteArray("a dictation"));

        ASSERT_TRUE(QDir().mkpath(inbox));
        const FileJobResult there = runJob(operation, source, inbox, options);
        ASSERT_EQ(there.pairs.size(), 1u);
        EXPECT_EQ(there.pairs[0].result, FOR_OK);
        EXPECT_EQ(there.pairs[0].finalTarget, inbox + "/a.dss");
        EXPECT_EQ(readFile(inbox + "/a.dss"), QByteArray("a dictation"));
    }
}

// A first copy made with its header changed and left uncompared, then changed before it is carried on: the
// copy of it is compared with the first copy's original and does not arrive, whether the change lies in its
// first block, only past its first 16 KiB, or in its last byte. One left as it was arrives, header change
// and all; CompareWithOriginal tells the same of the first copy itself.
TEST(CopyOnward, ACopyOfACopyArrivesOnlyAsItsOriginalIs)
{
    StatusHeaders headers;
    FileOpServices::SetHeaderService(&headers);
    QByteArray original(40 * 1024 + 123, '\0');
    for (qsizetype i = 0; i < original.size(); ++i) original[i] = char(i * 7 % 251);
    const struct Case
    {
        const char* what;
        qint64 at; // the byte of the first copy changed (-1: none)
    } cases[] = {
        {"as it was", -1},
        {"first block", 3},
        {"only past 16 KiB", 16 * 1024 + 5},
        {"last byte", original.size() - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString card = dir.file("card/t.dss"), staged = dir.file("temp/t.dss"), inbox = dir.file("inbox");
        ASSERT_TRUE(QDir().mkpath(dir.file("card")));
        ASSERT_TRUE(QDir().mkpath(dir.file("temp")));
        ASSERT_TRUE(writeFile(card, original));
        ASSERT_TRUE(QDir().mkpath(inbox));
        const FileJobResult first = runJob(FileJob::Copy, card, dir.file("temp"),
            FileJobOption::Verify | FileJobOption::ComparedOnward | FileJobOption::IntoExistingFolders, 200);
        ASSERT_EQ(first.pairs.size(), 1u);
        ASSERT_EQ(first.pairs[0].result, FOR_OK);
        ASSERT_EQ(first.pairs[0].finalTarget, staged);
        const CopyOriginal from {card, first.pairs[0].head, {}};
        ASSERT_GT(from.head.bytes, 0);
        QByteArray changed = readFile(staged);
        ASSERT_EQ(changed.mid(10, 3), "200");
        if (c.at >= 0) {
            changed[c.at] = char(changed[c.at] ^ 0x5a);
            ASSERT_TRUE(writeFile(staged, changed));
        }
        const int expected = c.at < 0 ? FOR_OK : FOR_WRITE_FAULT;
        EXPECT_EQ(CopyEngine::CompareWithOriginal(staged, from), expected);

        const FileJobResult second = runJob(FileJob::Copy, staged, inbox,
            FileJobOption::Verify | FileJobOption::IntoExistingFolders | FileJobOption::UniqueNames,
            FileJob::StatusUnchanged, {from});
        ASSERT_EQ(second.pairs.size(), 1u);
        EXPECT_EQ(second.pairs[0].result, expected);
        if (c.at < 0) {
            EXPECT_EQ(readFile(inbox + "/t.dss"), changed);
        } else {
            EXPECT_EQ(entries(inbox), QStringList()) << "nothing of it in the inbox";
        }
        EXPECT_EQ(readFile(card), original);
    }
    FileOpServices::SetHeaderService(nullptr);
}
