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
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <cstring>
#include <dirent.h>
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

dev_t deviceOfPath(const QString& path)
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
    if (other.path.isEmpty() || deviceOfPath(other.path) == deviceOfPath(src.path()))
        GTEST_SKIP() << "no second file system";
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
    const bool twoFileSystems = !other.path.isEmpty() && deviceOfPath(other.path) != deviceOfPath(src.path());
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

        // A move within the file system waits for the writer too.
        CFileFnc rename(CFileFnc::OP_MOVE, nullptr, "T");
        rename.AddFile(src.file("memo.dss"), src.file("renamed.dss"), false, true, false);
        EXPECT_EQ(rename.Operate(false, 0, nullptr, false, false, false, true), FOR_IN_USE);
        EXPECT_EQ(names(src.path()), QStringList({"memo.dss"}));
    }
    // Once the writer has closed the file, all go ahead.
    {
        CFileFnc rename(CFileFnc::OP_MOVE, nullptr, "T");
        rename.AddFile(src.file("memo.dss"), src.file("renamed.dss"), false, true, false);
        EXPECT_EQ(rename.Operate(false, 0, nullptr, false, false, false, true), 0);
        ASSERT_TRUE(QFile::rename(src.file("renamed.dss"), src.file("memo.dss")));
    }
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

// A delete reads each dictation's protection through the descriptor it then locks and removes by; what
// happens to the file between that reading and the removal decides.
TEST(FileJobSafety, ADeleteRemovesOnlyTheFileWhoseProtectionItRead)
{
    FakeHeaders headers;
    FileOpServices::SetHeaderService(&headers);
    struct Case
    {
        const char* name;
        std::function<void(const QString& path, std::optional<Writer>& writer)> meanwhile;
        int result;
        QByteArray left; // the file's bytes after the job; empty: gone
    };
    const Case cases[] = {
        {"untouched", {}, FOR_OK, {}},
        // A program opened it for writing since: it keeps its file.
        {"writer came", [](const QString& path, std::optional<Writer>& w) { w.emplace(path); }, FOR_IN_USE, payload()},
        // Another dictation took the name since; its protection was never read, so it stays.
        {"replaced",
            [](const QString& path, std::optional<Writer>&) {
                ASSERT_TRUE(writeFile(path + ".new", "other"));
                ASSERT_TRUE(
                    ::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData()) == 0);
            },
            FOR_IN_USE, "other"},
        {"gone", [](const QString& path, std::optional<Writer>&) { ASSERT_TRUE(QFile::remove(path)); },
            FOR_FILE_NOT_FOUND, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir src;
        const QString path = src.file("memo.dss");
        ASSERT_TRUE(writeFile(path, payload()));
        CFileFnc del(CFileFnc::OP_DELETE, nullptr, "T");
        del.AddFile(path, QString(), false, false, false);
        ASSERT_EQ(del.Sources().size(), 1u);
        std::optional<Writer> writer;
        if (c.meanwhile) c.meanwhile(path, writer);
        EXPECT_EQ(del.Operate(false, 0, nullptr, false, false, false, true), c.result);
        if (c.left.isEmpty())
            EXPECT_FALSE(QFileInfo::exists(path));
        else
            EXPECT_EQ(readFile(path), c.left);
    }
    // A pipe under a dictation's name is neither read nor waited on: it is removed as a name.
    TempDir src;
    ASSERT_EQ(mkfifo(QFile::encodeName(src.file("pipe.dss")).constData(), 0600), 0);
    CFileFnc del(CFileFnc::OP_DELETE, nullptr, "T");
    del.AddFile(src.file("pipe.dss"), QString(), false, false, false);
    EXPECT_EQ(del.Operate(false, 0, nullptr, false, false, false, true), FOR_OK);
    EXPECT_TRUE(names(src.path()).isEmpty());
    FileOpServices::SetHeaderService(nullptr);
}

TEST(FileJobSafety, CopiesAreFlushedBeforeTheyGetTheirNamesAndSourcesGoLast)
{
    TempDir src;
    TempDir dst;
    ShmDir other;
    const bool twoFileSystems = !other.path.isEmpty() && deviceOfPath(other.path) != deviceOfPath(src.path());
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

// Each file is whole in exactly one place, under its own name: no "#n" copy and no partial file.
void expectEachOnce(const QString& from, const QString& to, int count, const std::function<QByteArray(int)>& content)
{
    for (int i = 0; i < count; ++i) {
        const QString name = QString("m%1.dss").arg(i);
        const bool atSource = QFileInfo::exists(from + '/' + name), atTarget = QFileInfo::exists(to + '/' + name);
        EXPECT_NE(atSource, atTarget) << name.toStdString();
        EXPECT_EQ(readFile((atSource ? from : to) + '/' + name), content(i)) << name.toStdString();
    }
    for (const QString& folder : {from, to})
        for (const QString& n : names(folder))
            EXPECT_FALSE(n.contains('#') || Utils::IsPartialName(n)) << n.toStdString();
}

TEST(FileJobSafety, MoveKilledAtAnyStepLosesNothingAndTheNextRunDoublesNothing)
{
    TempDir disk;
    ShmDir memory;
    if (memory.path.isEmpty() || deviceOfPath(memory.path) == deviceOfPath(disk.path()))
        GTEST_SKIP() << "no second file system";
    auto content = [](int i) { return QByteArray(20000 + i, char('a' + i)); };
    struct Row
    {
        const char* step;
        int occurrence; // killed when the step happens for this time
    } rows[] = {{"data flushed", 1}, {"published", 2}, {"folder flushed", 1}, {"source removed", 2}};
    // Both directions, by a job and by CopyAllFiles (which moves a dictation with its companion).
    const int count = 3;
    int round = 0;
    for (bool toMemory : {true, false})
        for (Route route : {Route::Job, Route::CopyAllFiles})
            for (const Row& row : rows) {
                SCOPED_TRACE(std::string(row.step) + (toMemory ? " to memory " : " to disk ") + char('0' + int(route)));
                const QString from = (toMemory ? disk.path() : memory.path) + QString("/from%1").arg(round);
                const QString to = (toMemory ? memory.path : disk.path()) + QString("/to%1").arg(round++);
                ASSERT_TRUE(QDir().mkpath(from) && QDir().mkpath(to));
                for (int i = 0; i < count; ++i) ASSERT_TRUE(writeFile(from + QString("/m%1.dss").arg(i), content(i)));
                auto run = [&] {
                    const int left = int(names(from).size());
                    if (route == Route::CopyAllFiles) return FileFnc::CopyAllFiles(from, to, "*.dss", false) == left;
                    CFileFnc job(CFileFnc::OP_MOVE, nullptr, "T");
                    for (const QString& n : names(from)) job.AddFile(from + '/' + n, to, false, true, false);
                    return job.Operate(false, 0, nullptr, false, false, false, true) == 0;
                };
                const pid_t child = fork();
                if (child == 0) {
                    int seen = 0;
                    FileFncTesting::SetStepHook([&](const char* step, const QString&) {
                        if (!strcmp(step, row.step) && ++seen == row.occurrence) ::raise(SIGKILL);
                    });
                    run();
                    _exit(0);
                }
                int status = 0;
                ASSERT_EQ(waitpid(child, &status, 0), child);
                ASSERT_TRUE(WIFSIGNALED(status));
                // Each dictation is whole at its source or under its name in the target folder (or both).
                for (int i = 0; i < count; ++i) {
                    const QString name = QString("m%1.dss").arg(i);
                    EXPECT_TRUE(readFile(from + '/' + name) == content(i) || readFile(to + '/' + name) == content(i));
                }
                // The next run finishes the moves whose copies arrived and moves the rest.
                EXPECT_TRUE(run());
                EXPECT_TRUE(names(from).isEmpty());
                expectEachOnce(from, to, count, content);
            }
}

// A job over a folder whose copies an interrupted run left, some with a changed header: the copies
// already there are taken, a different file of the same name is not.
TEST(FileJobSafety, ArrivedCopiesAreRecognisedByTheirBytesOrTheirDictationIdentity)
{
    TempDir src, dst;
    FakeHeaders headers;
    platform::ServiceGuard<IDictationHeaderService> guard(&headers);
    // The identity of the fake: everything after the first 16 bytes (where the status lives).
    headers.identity = [](const QString& path) { return readFile(path).mid(16); };
    const QByteArray a = QByteArray(4000, 'a'), b = QByteArray(4000, 'b');
    QByteArray aNewStatus = a;
    aNewStatus[3] = 'S';
    struct Case
    {
        const char* what;
        QByteArray source;
        QByteArray there; // already in the target folder under the source's name
        FileJobOptions options;
        bool taken; // the copy there counts as this source's
    } cases[] = {
        {"same bytes, move", a, a, {}, true},
        {"new status, move", a, aNewStatus, {}, true},
        {"other dictation, move", a, b, {}, false},
        {"new status, copy asking for it", a, aNewStatus, FileJobOption::TakeArrivedCopies, true},
        {"same bytes, plain copy", a, a, {}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool move = !c.options && QByteArray(c.what).contains("move");
        const QString name = QString("c%1.dss").arg(n++);
        ASSERT_TRUE(writeFile(src.file(name), c.source));
        ASSERT_TRUE(writeFile(dst.file(name), c.there));
        CFileFnc job(move ? CFileFnc::OP_MOVE : CFileFnc::OP_COPY, nullptr, "T");
        const QString entered = job.AddFile(src.file(name), dst.path(), false, true, false);
        EXPECT_NE(entered, dst.file(name)); // the name was taken when the job was built
        const FileJobResult r = job.Run(c.options);
        ASSERT_EQ(r.result, FOR_OK);
        EXPECT_EQ(r.pairs[0].arrived, c.taken);
        EXPECT_EQ(r.pairs[0].finalTarget, c.taken ? dst.file(name) : entered);
        EXPECT_EQ(readFile(dst.file(name)), c.there); // never rewritten
        EXPECT_EQ(QFileInfo::exists(src.file(name)), !move);
        EXPECT_EQ(QFileInfo::exists(entered), !c.taken);
    }
}

// A folder of many dictations with their descriptions moved to another file system: each description
// travels once, with its dictation, under its own name.
TEST(FileJobSafety, CompanionsOfAFolderMoveTravelOnceUnderTheirNames)
{
    TempDir disk;
    ShmDir memory;
    if (memory.path.isEmpty() || deviceOfPath(memory.path) == deviceOfPath(disk.path()))
        GTEST_SKIP() << "no second file system";
    for (int count : {3, 40}) {
        SCOPED_TRACE(count);
        const QString from = disk.file(QString("from%1").arg(count)), to = memory.path + QString("/to%1").arg(count);
        ASSERT_TRUE(QDir().mkpath(from) && QDir().mkpath(to));
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(writeFile(from + QString::asprintf("/d%04d.dss", i), payload()));
            ASSERT_TRUE(writeFile(from + QString::asprintf("/d%04d.xml", i), "<d/>"));
        }
        EXPECT_EQ(FileFnc::CopyAllFiles(from, to, "*", false), count);
        EXPECT_TRUE(names(from).isEmpty());
        const QStringList arrived = names(to);
        EXPECT_EQ(arrived.size(), 2 * count);
        for (const QString& n : arrived) EXPECT_FALSE(n.contains('#')) << n.toStdString();
    }
}

// Where an exclusive lock needs a descriptor open for writing (network file systems), moves across
// file systems and deletes still take the writers' lock, and still wait for a writer.
TEST(FileJobSafety, WritersLockWorksWhereOnlyWritableDescriptorsLock)
{
    TempDir src;
    ShmDir other;
    const bool twoFileSystems = !other.path.isEmpty() && deviceOfPath(other.path) != deviceOfPath(src.path());
    auto run = [&](const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LD_PRELOAD", testsupport::binaryDir() + "/nfs_lock_shim.so");
        p.setProcessEnvironment(env);
        p.start(testsupport::binaryDir() + "/filejob_helper", args);
        EXPECT_TRUE(p.waitForFinished(300000));
        return p.readAllStandardOutput().trimmed().toInt();
    };
    ASSERT_TRUE(writeFile(src.file("memo.dss"), payload()));
    {
        Writer writer(src.file("memo.dss"));
        ASSERT_GE(writer.fd, 0);
        if (twoFileSystems) {
            EXPECT_EQ(run({"move", src.file("memo.dss"), other.path}), FOR_IN_USE);
        }
        EXPECT_EQ(run({"delete", src.file("memo.dss")}), FOR_IN_USE);
        EXPECT_EQ(readFile(src.file("memo.dss")), payload());
    }
    if (twoFileSystems) {
        EXPECT_EQ(run({"move", src.file("memo.dss"), other.path}), 0);
        EXPECT_EQ(readFile(other.path + "/memo.dss"), payload());
        EXPECT_FALSE(QFileInfo::exists(src.file("memo.dss")));
        ASSERT_TRUE(writeFile(src.file("memo.dss"), payload()));
    }
    EXPECT_EQ(run({"delete", src.file("memo.dss")}), 0);
    EXPECT_FALSE(QFileInfo::exists(src.file("memo.dss")));
}

// A job of many files reads the target folder once to look for copies a killed run left; a file that
// appears under a target's name after that, before the copy gets its name, is still never replaced.
TEST(FileJobSafety, ManyFilesFindTheirArrivedCopiesAndALateFileIsNeverReplaced)
{
    TempDir src, dst;
    constexpr int kFiles = 40;
    auto bytes = [](int i) { return QByteArray(5000 + i, char('a' + i % 26)); };
    auto name = [](int i) { return QString("s%1.dss").arg(i, 2, 10, QChar('0')); };
    for (int i = 0; i < kFiles; ++i) ASSERT_TRUE(writeFile(src.file(name(i)), bytes(i)));
    // Left by a killed run: whole copies of 5 and 30; another dictation under the name of 20.
    ASSERT_TRUE(writeFile(dst.file(name(5)), bytes(5)));
    ASSERT_TRUE(writeFile(dst.file(name(30)), bytes(30)));
    ASSERT_TRUE(writeFile(dst.file(name(20)), "someone else's"));
    FileFncTesting::SetCopyFaultHook([&](const QString& source, const QString&) {
        if (source.endsWith(name(35))) writeFile(dst.file(name(35)), "late"); // after the folder was read
        return 0;
    });
    CFileFnc job(CFileFnc::OP_COPY, nullptr, "T");
    for (int i = 0; i < kFiles; ++i) job.AddFile(src.file(name(i)), dst.path(), false, true, false);
    const FileJobResult r = job.Run(FileJobOption::TakeArrivedCopies);
    FileFncTesting::SetCopyFaultHook(nullptr);
    ASSERT_EQ(r.result, FOR_OK);
    for (int i = 0; i < kFiles; ++i) {
        SCOPED_TRACE(i);
        const PairOutcome& o = r.pairs[size_t(i)];
        EXPECT_EQ(o.arrived, i == 5 || i == 30);
        const QString expected = dst.file(i == 20 || i == 35 ? QString("s%1#0.dss").arg(i) : name(i));
        EXPECT_EQ(o.finalTarget, expected);
        EXPECT_EQ(readFile(expected), bytes(i));
    }
    EXPECT_EQ(readFile(dst.file(name(20))), "someone else's");
    EXPECT_EQ(readFile(dst.file(name(35))), "late");
    EXPECT_EQ(names(dst.path()).size(), kFiles + 2) << names(dst.path()).join(' ').toStdString();
}

// A source that changes while its data is copied is never taken for its copy: whether the job compares
// the copy with its source afterwards or only looks at the source once copied, the copy fails and goes,
// and a moved source stays with its new bytes.
TEST(FileJobSafety, ASourceChangedWhileCopiedFailsItsCopyAndStays)
{
    ShmDir shm;
    if (shm.path.isEmpty()) GTEST_SKIP() << "no tmpfs";
    enum Change { Grown, Shortened, Rewritten };
    struct Case
    {
        CFileFnc::TAG_OPERATIONS op;
        bool toShm; // a target in memory is compared before the flush, one on disk read back after it
        bool verify;
        Change change;
    } cases[] = {
        {CFileFnc::OP_COPY, false, true, Grown},
        {CFileFnc::OP_COPY, false, true, Shortened},
        {CFileFnc::OP_COPY, false, true, Rewritten},
        {CFileFnc::OP_COPY, true, true, Grown},
        {CFileFnc::OP_COPY, true, true, Rewritten},
        {CFileFnc::OP_MOVE, true, true, Grown},
        {CFileFnc::OP_MOVE, true, true, Shortened},
        {CFileFnc::OP_MOVE, true, false, Grown},
        {CFileFnc::OP_COPY, false, false, Rewritten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.op << " shm " << c.toShm << " verify " << c.verify << " " << c.change);
        TempDir src, dst;
        const QString to = c.toShm ? shm.path + "/to" : dst.path();
        QDir(to).removeRecursively();
        QDir().mkpath(to);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(writeFile(src.file(QString("m%1.dss").arg(i)), payload()));
        QByteArray changed = payload();
        if (c.change == Grown) changed += "more";
        if (c.change == Shortened) changed.truncate(100);
        if (c.change == Rewritten) changed[40000] = 'x';
        FileFncTesting::SetCopyFaultHook([&](const QString& source, const QString&) {
            if (source.endsWith("m1.dss")) writeFile(source, changed);
            return 0;
        });
        CFileFnc job(c.op, nullptr, "T");
        for (int i = 0; i < 3; ++i) job.AddFile(src.file(QString("m%1.dss").arg(i)), to, false, false, false);
        FileJobOptions options;
        options.setFlag(FileJobOption::Verify, c.verify);
        const FileJobResult r = job.Run(options);
        FileFncTesting::SetCopyFaultHook(nullptr);
        ASSERT_EQ(r.pairs.size(), size_t(3));
        EXPECT_NE(r.pairs[1].result, FOR_OK);
        EXPECT_EQ(names(to), QStringList({"m0.dss", "m2.dss"}));
        EXPECT_EQ(readFile(src.file("m1.dss")), changed);
        for (int i : {0, 2}) EXPECT_EQ(readFile(to + QString("/m%1.dss").arg(i)), payload());
        QDir(to).removeRecursively();
    }
}

// A copy keeps its source's times, unless a new header was written into it, which makes it modified now.
TEST(FileJobSafety, CopiesKeepTheirSourcesTimesUnlessTheirHeaderIsWritten)
{
    struct WritingHeaders : FakeHeaders
    {
        bool writes = true;
        bool UpdateHeaderAt(int fd, const QString&, int, const QString&, KnownHead* head) override
        {
            if (head) head->current = false;
            return writes && pwrite(fd, "H", 1, 0) == 1;
        }
        bool UpdatesConcurrently() const override { return true; }
    } headers;
    ShmDir shm;
    struct Case
    {
        bool newStatus;
        bool headerWrites;
        bool verify;
        bool toShm;
    } cases[] = {
        {false, true, true, false},
        {false, true, false, true},
        {true, true, true, false},
        {true, true, true, true},
        {true, true, false, false},
        {true, false, true, false},
        {true, false, true, true},
    };
    FileOpServices::SetHeaderService(&headers);
    for (const Case& c : cases) {
        if (c.toShm && shm.path.isEmpty()) continue;
        SCOPED_TRACE(::testing::Message() << "status " << c.newStatus << " writes " << c.headerWrites << " verify "
                                          << c.verify << " shm " << c.toShm);
        TempDir src, dst;
        const QString to = c.toShm ? shm.path + "/to" : dst.path();
        QDir(to).removeRecursively();
        QDir().mkpath(to);
        ASSERT_TRUE(writeFile(src.file("t.dss"), payload()));
        const struct timespec old[2] = {{1000000000, 123}, {1000000000, 456}}; // 2001
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(src.file("t.dss")).constData(), old, 0), 0);
        headers.writes = c.headerWrites;
        CFileFnc job(CFileFnc::OP_COPY, c.newStatus ? 2 : CFileFnc::STATUS_UNCHANGED, QString(), false, nullptr, "T");
        job.AddFile(src.file("t.dss"), to, false, false, false);
        FileJobOptions options;
        options.setFlag(FileJobOption::Verify, c.verify);
        ASSERT_EQ(job.Run(options).result, FOR_OK);
        struct stat st
        { };
        ASSERT_EQ(stat(QFile::encodeName(to + "/t.dss").constData(), &st), 0);
        const bool written = c.newStatus && c.headerWrites;
        if (written) {
            EXPECT_GT(st.st_mtim.tv_sec, old[1].tv_sec);
        } else {
            EXPECT_EQ(st.st_mtim.tv_sec, old[1].tv_sec);
            EXPECT_EQ(st.st_mtim.tv_nsec, old[1].tv_nsec);
            // The read-back of the copy is no access of it.
            EXPECT_EQ(st.st_atim.tv_sec, old[0].tv_sec);
            EXPECT_EQ(st.st_atim.tv_nsec, old[0].tv_nsec);
        }
        QDir(to).removeRecursively();
    }
    FileOpServices::SetHeaderService(nullptr);
}

// A large job names its copies in the target folder it holds open: only while that folder still lies at
// its path. One moved away meanwhile takes none of them under their names, and no pair is done whose file
// is not at its target.
TEST(FileJobSafety, CopiesAreNamedOnlyInTheFolderAtTheTargetPath)
{
    TempDir src, top;
    constexpr int kFiles = 40;
    const QString inbox = top.file("inbox"), moved = top.file("moved");
    ASSERT_TRUE(QDir().mkpath(inbox));
    auto bytes = [](int i) { return QByteArray(3000 + i, char('a' + i % 26)); };
    auto name = [](int i) { return QString("s%1.dss").arg(i, 2, 10, QChar('0')); };
    for (int i = 0; i < kFiles; ++i) ASSERT_TRUE(writeFile(src.file(name(i)), bytes(i)));
    FileFncTesting::SetCopyFaultHook([&](const QString& source, const QString&) {
        if (source.endsWith(name(20))) {
            ::rename(QFile::encodeName(inbox).constData(), QFile::encodeName(moved).constData());
            QDir().mkpath(inbox);
        }
        return 0;
    });
    CFileFnc job(CFileFnc::OP_COPY, nullptr, "T");
    for (int i = 0; i < kFiles; ++i) job.AddFile(src.file(name(i)), inbox, false, true, false);
    const FileJobResult r = job.Run(FileJobOptions());
    FileFncTesting::SetCopyFaultHook(nullptr);
    ASSERT_TRUE(QFileInfo(moved).isDir());
    ASSERT_EQ(r.pairs.size(), size_t(kFiles));
    for (int i = 0; i < kFiles; ++i) {
        SCOPED_TRACE(i);
        const PairOutcome& o = r.pairs[size_t(i)];
        if (o.result == FOR_OK) {
            EXPECT_EQ(readFile(o.finalTarget), bytes(i));
        }
        EXPECT_EQ(readFile(src.file(name(i))), bytes(i));
    }
    EXPECT_TRUE(QDir(moved).entryList({"*.dss"}, QDir::Files).isEmpty()) << names(moved).join(' ').toStdString();
}

// The sources a job removed are closed off its thread, but closed before the job returns: no descriptor
// of the process is left on one of them, which would keep a card from being ejected.
TEST(FileJobSafety, RemovedSourcesLeaveNoDescriptorOpen)
{
    ShmDir shm;
    if (shm.path.isEmpty() || deviceOfPath(shm.path) == deviceOfPath(QDir::tempPath()))
        GTEST_SKIP() << "no second file system in memory";
    // Descriptors of the process that lead to a file below folder, removed or not.
    auto openBelow = [](const QString& folder) {
        int n = 0;
        const QByteArray prefix = QFile::encodeName(folder) + '/';
        DIR* fds = opendir("/proc/self/fd");
        if (!fds) return -1;
        while (const dirent* e = readdir(fds)) {
            char link[4096];
            const ssize_t len = readlinkat(dirfd(fds), e->d_name, link, sizeof link);
            if (len > 0 && QByteArray(link, len).startsWith(prefix)) ++n;
        }
        closedir(fds);
        return n;
    };
    struct Case
    {
        const char* name;
        CFileFnc::TAG_OPERATIONS op;
        bool toShm;
    };
    constexpr int kFiles = 40;
    for (const Case& c :
        {Case {"move across file systems", CFileFnc::OP_MOVE, true}, Case {"delete", CFileFnc::OP_DELETE, false}}) {
        SCOPED_TRACE(c.name);
        TempDir src;
        for (int i = 0; i < kFiles; ++i) ASSERT_TRUE(writeFile(src.file(QString("m%1.dss").arg(i)), payload()));
        CFileFnc job(c.op, nullptr, "T");
        for (int i = 0; i < kFiles; ++i)
            job.AddFile(src.file(QString("m%1.dss").arg(i)), c.toShm ? shm.path : QString(), false, true, false);
        EXPECT_EQ(job.Operate(false, 0, nullptr, false, false, false, true), FOR_OK);
        EXPECT_TRUE(names(src.path()).isEmpty());
        EXPECT_EQ(openBelow(src.path()), 0);
        if (c.toShm) {
            EXPECT_EQ(names(shm.path).size(), kFiles);
        }
    }
}
