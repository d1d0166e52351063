// File jobs that are killed, meet a writer, or find a killed job's leftovers.
#include "base/CFileFnc.h"
#include "base/FileFnc.h"
#include "base/PartialFiles.h"
#include "base/UtilsPaths.h"
#include "FileOpFakes.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

QByteArray payload()
{
    return QByteArray(60 * 1024 + 17, 'p');
}

QStringList names(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

dev_t deviceOf(const QString& path)
{
    struct stat st
    { };
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(-1);
}

// A folder on tmpfs, another file system than the temp folder's (empty when there is none).
struct ShmDir
{
    QString path;
    ShmDir()
    {
        QByteArray t = "/dev/shm/zuruzi-test-XXXXXX";
        if (mkdtemp(t.data())) path = QString::fromUtf8(t);
    }
    ~ShmDir()
    {
        if (!path.isEmpty()) QDir(path).removeRecursively();
    }
};

// A program that has the dictation open for writing: it holds the writers' lock.
struct Writer
{
    int fd = -1;
    explicit Writer(const QString& path)
    {
        fd = open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~Writer()
    {
        if (fd >= 0) close(fd);
    }
};

enum class Route { Job, JobViaTempNames, CopyAllFiles };

// Runs the move in a child that is killed when its copy has written half the data.
void moveKilledMidCopy(Route route, const QString& source, const QString& targetFolder)
{
    const pid_t child = fork();
    if (child == 0) {
        FileFncTesting::SetCopyFaultHook([](const QString&, const QString& written) {
            ::truncate(QFile::encodeName(written).constData(), 30 * 1024);
            ::raise(SIGKILL);
            return 0;
        });
        if (route == Route::CopyAllFiles) {
            FileFnc::CopyAllFiles(Utils::GetPath(source), targetFolder, "*.dss", false);
        } else {
            CFileFnc job(CFileFnc::OP_MOVE, nullptr, "T");
            job.AddFile(source, targetFolder, false, true, false);
            job.Operate(false, 0, nullptr, false, false, route == Route::JobViaTempNames, true);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was not killed at the copy";
}

} // namespace

TEST(FileJobSafety, MoveKilledMidCopyLeavesNoFileUnderTheFinalNameAndTheNextRunTakesIt)
{
    TempDir src;
    ShmDir other;
    if (other.path.isEmpty() || deviceOf(other.path) == deviceOf(src.path())) GTEST_SKIP() << "no second file system";
    for (Route route : {Route::Job, Route::JobViaTempNames, Route::CopyAllFiles}) {
        SCOPED_TRACE(int(route));
        const QString target = other.path + QString("/in%1").arg(int(route));
        ASSERT_TRUE(QDir().mkpath(target));
        ASSERT_TRUE(writeFile(src.file("memo.dss"), payload()));
        moveKilledMidCopy(route, src.file("memo.dss"), target);
        EXPECT_EQ(readFile(src.file("memo.dss")), payload());
        for (const QString& n : names(target)) EXPECT_TRUE(Utils::IsPartialName(n)) << n.toStdString();

        // The next run moves the dictation under its own name and clears the killed job's leftover.
        if (route == Route::CopyAllFiles) {
            EXPECT_EQ(FileFnc::CopyAllFiles(src.path(), target, "*.dss", false), 1);
        } else {
            CFileFnc job(CFileFnc::OP_MOVE, nullptr, "T");
            EXPECT_EQ(job.AddFile(src.file("memo.dss"), target, false, true, false), target + "/memo.dss");
            EXPECT_EQ(job.Operate(false, 0, nullptr, false, false, route == Route::JobViaTempNames, true), 0);
        }
        EXPECT_EQ(names(target), QStringList({"memo.dss"}));
        EXPECT_EQ(readFile(target + "/memo.dss"), payload());
        EXPECT_FALSE(QFileInfo::exists(src.file("memo.dss")));
    }
}

TEST(FileJobSafety, LeftoversOfKilledJobsNeverTakeNames)
{
    // A copy, and a move within the file system (a rename): both write into the folder.
    for (CFileFnc::TAG_OPERATIONS op : {CFileFnc::OP_COPY, CFileFnc::OP_MOVE}) {
        SCOPED_TRACE(int(op));
        TempDir src;
        TempDir dst;
        ASSERT_TRUE(writeFile(src.file("memo.dss"), payload()));
        // A temporary copy of an old killed job, and a partial file of a writer that has died.
        ASSERT_TRUE(writeFile(dst.file("memo.ds_"), "half"));
        const pid_t child = fork();
        if (child == 0) {
            QString partial;
            _exit(Utils::CreatePartialFile(dst.file("memo.dss"), partial) >= 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_EQ(names(dst.path()).size(), 2);

        CFileFnc job(op, nullptr, "T");
        EXPECT_EQ(job.AddFile(src.file("memo.dss"), dst.path(), false, true, false), dst.file("memo.dss"));
        ASSERT_EQ(job.Operate(false, 0, nullptr, false, false, true, true), 0);
        EXPECT_EQ(job.Targets()[0], dst.file("memo.dss"));
        EXPECT_EQ(readFile(dst.file("memo.dss")), payload());
        // The dead writer's partial file is gone; a file that only looks like a temporary copy is kept.
        EXPECT_EQ(names(dst.path()), QStringList({"memo.ds_", "memo.dss"}));
    }
}

TEST(FileJobSafety, WritersLockStopsMovesAcrossFileSystemsAndDeletes)
{
    TempDir src;
    ShmDir other;
    const bool twoFileSystems = !other.path.isEmpty() && deviceOf(other.path) != deviceOf(src.path());
    ASSERT_TRUE(writeFile(src.file("memo.dss"), payload()));
    {
        Writer writer(src.file("memo.dss"));
        ASSERT_GE(writer.fd, 0);
        if (twoFileSystems) {
            CFileFnc move(CFileFnc::OP_MOVE, nullptr, "T");
            move.AddFile(src.file("memo.dss"), other.path, false, true, false);
            EXPECT_EQ(move.Operate(false, 0, nullptr, false, false, false, true), FOR_IN_USE);
            EXPECT_EQ(move.FileResult(0), FOR_IN_USE);
            EXPECT_TRUE(names(other.path).isEmpty());
        }
        CFileFnc del(CFileFnc::OP_DELETE, nullptr, "T");
        del.AddFile(src.file("memo.dss"), QString(), false, false, false);
        EXPECT_EQ(del.Operate(false, 0, nullptr, false, false, false, true), FOR_IN_USE);
        EXPECT_EQ(readFile(src.file("memo.dss")), payload());

        // A move within the file system keeps the writer's file: the writer's changes land at the new name.
        CFileFnc rename(CFileFnc::OP_MOVE, nullptr, "T");
        rename.AddFile(src.file("memo.dss"), src.file("renamed.dss"), false, true, false);
        EXPECT_EQ(rename.Operate(false, 0, nullptr, false, false, false, true), 0);
        ASSERT_EQ(pwrite(writer.fd, "W", 1, 0), 1);
        EXPECT_EQ(readFile(src.file("renamed.dss")).left(1), "W");
        ASSERT_TRUE(QFile::rename(src.file("renamed.dss"), src.file("memo.dss")));
    }
    // Once the writer has closed the file, both go ahead.
    if (twoFileSystems) {
        CFileFnc move(CFileFnc::OP_MOVE, nullptr, "T");
        move.AddFile(src.file("memo.dss"), other.path, false, true, false);
        EXPECT_EQ(move.Operate(false, 0, nullptr, false, false, false, true), 0);
        EXPECT_EQ(names(other.path), QStringList({"memo.dss"}));
        ASSERT_TRUE(QFile::copy(other.path + "/memo.dss", src.file("memo.dss")));
    }
    CFileFnc del(CFileFnc::OP_DELETE, nullptr, "T");
    del.AddFile(src.file("memo.dss"), QString(), false, false, false);
    EXPECT_EQ(del.Operate(false, 0, nullptr, false, false, false, true), 0);
    EXPECT_TRUE(names(src.path()).isEmpty());
}

TEST(FileJobSafety, CopiesAreFlushedBeforeTheyGetTheirNamesAndSourcesGoLast)
{
    TempDir src;
    TempDir dst;
    ShmDir other;
    const bool twoFileSystems = !other.path.isEmpty() && deviceOf(other.path) != deviceOf(src.path());
    QStringList steps;
    FileFncTesting::SetStepHook([&](const char* step, const QString&) { steps << QString::fromLatin1(step); });
    const QStringList published = {"data flushed", "published", "published", "published", "folder flushed"};
    for (CFileFnc::TAG_OPERATIONS op : {CFileFnc::OP_COPY, CFileFnc::OP_MOVE}) {
        if (op == CFileFnc::OP_MOVE && !twoFileSystems) continue;
        SCOPED_TRACE(int(op));
        steps.clear();
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(writeFile(src.file(QString("m%1.dss").arg(i)), payload()));
        CFileFnc job(op, nullptr, "T");
        for (int i = 0; i < 3; ++i)
            job.AddFile(src.file(QString("m%1.dss").arg(i)), op == CFileFnc::OP_COPY ? dst.path() : other.path, false,
                true, false);
        ASSERT_EQ(job.Operate(false, 0, nullptr, false, false, false, true), 0);
        if (op == CFileFnc::OP_COPY)
            EXPECT_EQ(steps, published);
        else
            EXPECT_EQ(steps, published + QStringList({"source removed", "source removed", "source removed"}));
    }
    FileFncTesting::SetStepHook(nullptr);
}

TEST(FileJobSafety, MoveKilledAtAnyStepLosesNothing)
{
    TempDir src;
    ShmDir other;
    if (other.path.isEmpty() || deviceOf(other.path) == deviceOf(src.path())) GTEST_SKIP() << "no second file system";
    auto content = [](int i) { return QByteArray(20000 + i, char('a' + i)); };
    struct Row
    {
        const char* step;
        int occurrence; // killed when the step happens for this time
    } rows[] = {{"data flushed", 1}, {"published", 2}, {"folder flushed", 1}, {"source removed", 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.step);
        const QString target = other.path + '/' + QString::fromLatin1(row.step).replace(' ', '-');
        ASSERT_TRUE(QDir().mkpath(target));
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(writeFile(src.file(QString("m%1.dss").arg(i)), content(i)));
        const pid_t child = fork();
        if (child == 0) {
            int seen = 0;
            FileFncTesting::SetStepHook([&](const char* step, const QString&) {
                if (!strcmp(step, row.step) && ++seen == row.occurrence) ::raise(SIGKILL);
            });
            CFileFnc job(CFileFnc::OP_MOVE, nullptr, "T");
            for (int i = 0; i < 3; ++i) job.AddFile(src.file(QString("m%1.dss").arg(i)), target, false, true, false);
            job.Operate(false, 0, nullptr, false, false, false, true);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        // Each dictation is whole at its source or under its name in the target folder.
        for (int i = 0; i < 3; ++i) {
            const QString name = QString("m%1.dss").arg(i);
            EXPECT_TRUE(readFile(src.file(name)) == content(i) || readFile(target + '/' + name) == content(i)) << i;
        }
        for (const QString& n : names(target))
            EXPECT_TRUE(n.endsWith(".dss") || Utils::IsPartialName(n)) << n.toStdString();

        // The next run moves what is left; nothing is lost and no partial file stays.
        CFileFnc job(CFileFnc::OP_MOVE, nullptr, "T");
        for (const QString& n : names(src.path())) job.AddFile(src.file(n), target, false, true, false);
        EXPECT_EQ(job.Operate(false, 0, nullptr, false, false, false, true), 0);
        EXPECT_TRUE(names(src.path()).isEmpty());
        for (int i = 0; i < 3; ++i) EXPECT_EQ(readFile(target + QString("/m%1.dss").arg(i)), content(i));
        for (const QString& n : names(target)) EXPECT_FALSE(Utils::IsPartialName(n)) << n.toStdString();
    }
}
