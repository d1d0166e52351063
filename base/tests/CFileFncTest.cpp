#include "base/AskUser.h"
#include "base/CFileFnc.h"
#include "base/CopyEngine.h"
#include "base/FileFnc.h"
#include "base/PartialFiles.h"
#include "base/UniqueFd.h"
#include "base/UtilsPaths.h"
#include "platform/MessageCodes.h"
#include "FileOpFakes.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

QStringList listing(const QString& folder)
{
    QStringList out;
    QDirIterator it(
        folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

QByteArray payload(int n)
{
    return QByteArray(60 * 1024 + n, char('a' + n % 26));
}

// The update was of a copy of target not named yet: a partial file beside it, named after it, or a file
// without a name on its file system.
bool isPartialOf(const FakeHeaders::Update& update, const QString& target)
{
    const QString name = QFileInfo(update.path).fileName();
    struct stat folder
    { };
    if (update.path.startsWith("/proc/self/fd/"))
        return update.existed && update.links == 0
            && ::stat(QFile::encodeName(QFileInfo(target).path()).constData(), &folder) == 0
            && folder.st_dev == update.dev;
    return QFileInfo(update.path).path() == QFileInfo(target).path() && Utils::IsPartialName(name)
        && name.startsWith('.' + QFileInfo(target).fileName() + ".~");
}

dev_t deviceOf(const QString& path)
{
    struct stat st
    { };
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(-1);
}

ino_t inodeOf(const QString& path)
{
    struct stat st
    { };
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : ino_t(0);
}

// Installs the fakes for one test and removes them afterwards.
class FileFncTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FileOpServices::SetHeaderService(&headers);
        FileOpServices::SetUserAccess(&user);
        FileOpServices::SetMachineSettings(&settings);
        FileOpServices::SetProgress(&progress);
        TextDocumentLookup::Set(&text);
    }
    void TearDown() override
    {
        FileOpServices::SetHeaderService(nullptr);
        FileOpServices::SetUserAccess(nullptr);
        FileOpServices::SetMachineSettings(nullptr);
        FileOpServices::SetProgress(nullptr);
        TextDocumentLookup::Set(nullptr);
        MmcRedirect::Set(nullptr);
        FileFncTesting::SetCopyFaultHook(nullptr);
        FileFncTesting::SetStepHook(nullptr);
        FileFncTesting::SetDirectReadHook(nullptr);
    }

    // Copies d0.dss..d2.dss (sources, written first) into to, verified, with status 200 and typist TOM;
    // damage may change the copy of d1 (path: its partial file), as its data is written (flushed false)
    // and once flushed (true). Checks that d1 alone fails with 29 when damaged, the sources stay, the
    // others arrive with the new header, and nothing partial is left.
    void copyThreeVerified(const QString& to, const std::vector<QByteArray>& sources, bool damaged,
        const std::function<void(bool flushed, const QString& path)>& damage)
    {
        QDir(to).removeRecursively();
        QDir().mkpath(to);
        const QString bad = "d1.dss";
        for (int n = 0; n < 3; ++n) ASSERT_TRUE(writeFile(src.file(QString("d%1.dss").arg(n)), sources[size_t(n)]));
        // The copy as it is written (a partial file, or an unnamed file's descriptor), until it is named.
        QString badCopy;
        FileFncTesting::SetCopyFaultHook([&](const QString& from, const QString& written) {
            if (!from.endsWith(bad)) return 0;
            badCopy = written;
            damage(false, written);
            return 0;
        });
        FileFncTesting::SetStepHook([&](const char* step, const QString&) {
            if (QByteArray(step) == "data flushed" && !badCopy.isEmpty()) damage(true, badCopy);
        });
        CFileFnc job(CFileFnc::OP_COPY, 200, "TOM", false, &log, "T");
        job.SetVerifyCopies(true);
        for (int n = 0; n < 3; ++n) job.AddFile(src.file(QString("d%1.dss").arg(n)), to, false, true, false);
        job.Operate(false, 0, nullptr, false, false, false, false);
        FileFncTesting::SetCopyFaultHook(nullptr);
        FileFncTesting::SetStepHook(nullptr);

        QStringList arrived;
        for (int n = 0; n < 3; ++n) {
            const QString name = QString("d%1.dss").arg(n);
            const bool fails = damaged && name == bad;
            EXPECT_EQ(job.FileResult(n), fails ? FOR_WRITE_FAULT : FOR_OK) << name.toStdString();
            EXPECT_EQ(readFile(src.file(name)), sources[size_t(n)]);
            if (fails) continue;
            arrived << name;
            QByteArray expected = sources[size_t(n)];
            expected.replace(8, 6, "200TOM");
            EXPECT_EQ(readFile(to + '/' + name), expected) << name.toStdString();
        }
        EXPECT_EQ(listing(to), arrived); // nothing partial left
    }

    // The second file system for moves across file systems, or empty when there is none.
    QString otherFileSystem()
    {
        if (!QFileInfo("/dev/shm").isDir() || deviceOf("/dev/shm") == deviceOf(src.path())) return {};
        shm = std::make_unique<QTemporaryDirWrapper>();
        return shm->path;
    }

    struct QTemporaryDirWrapper
    {
        QString path;
        QTemporaryDirWrapper()
        {
            QByteArray t = "/dev/shm/zuruzi-test-XXXXXX";
            if (mkdtemp(t.data())) path = QString::fromUtf8(t);
        }
        ~QTemporaryDirWrapper()
        {
            if (!path.isEmpty()) QDir(path).removeRecursively();
        }
    };

    TempDir src;
    TempDir dst;
    std::unique_ptr<QTemporaryDirWrapper> shm;
    FakeLog log;
    FakeHeaders headers;
    FakeUser user;
    FakeSettings settings;
    FakeProgress progress;
    FakeTextLookup text;
};

} // namespace

TEST_F(FileFncTest, AddFileMakesUniqueTargetsAndTakesCompanionsAlong)
{
    ASSERT_TRUE(writeFile(src.file("memo.dss"), "d"));
    ASSERT_TRUE(writeFile(dst.file("memo.ds2"), "other"));
    CFileFnc job(CFileFnc::OP_COPY, &log, "TEST");
    EXPECT_EQ(job.AddFile(src.file("memo.dss"), dst.path(), false, true, false), dst.file("memo#0.dss"));
    EXPECT_EQ(job.AddFile(src.file("memo.dss"), dst.path(), false, true, false), dst.file("memo#1.dss"));
    EXPECT_EQ(job.AddFile(src.file("memo.dss"), dst.path(), false, false, false), dst.file("memo.dss"));

    ASSERT_TRUE(writeFile(src.file("memo.xml"), "<x/>"));
    ASSERT_TRUE(writeFile(src.file("memo.doc"), "text"));
    CFileFnc withXml(CFileFnc::OP_COPY, &log, "TEST");
    withXml.AddFile(src.file("memo.dss"), dst.file("new.dss"), false, true, false);
    EXPECT_EQ(withXml.Sources().size(), 2u);
    CFileFnc withText(CFileFnc::OP_COPY, &log, "TEST");
    withText.AddFile(src.file("memo.dss"), dst.file("new.dss"), true, true, false);
    EXPECT_EQ(
        asList(withText.Sources()), QStringList({src.file("memo.dss"), src.file("memo.xml"), src.file("memo.doc")}));
    EXPECT_EQ(asList(withText.Targets()), QStringList({dst.file("new.dss"), dst.file("new.xml"), dst.file("new.doc")}));

    // A name is free only when the companions' names are free as well.
    ASSERT_TRUE(writeFile(dst.file("memo#0.xml"), "someone else's"));
    CFileFnc companions(CFileFnc::OP_COPY, &log, "TEST");
    EXPECT_EQ(companions.AddFile(src.file("memo.dss"), dst.path(), true, true, false), dst.file("memo#1.dss"));
    EXPECT_EQ(asList(companions.Targets()),
        QStringList({dst.file("memo#1.dss"), dst.file("memo#1.xml"), dst.file("memo#1.doc")}));
}

TEST_F(FileFncTest, CopyWritesRecordsHeadersAndAttributes)
{
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(writeFile(src.file(QString("m%1.dss").arg(i)), payload(i)));
    ASSERT_TRUE(writeFile(src.file("m0.xml"), "<x/>"));
    CFileFnc job(CFileFnc::OP_COPY, 100, "Anna", false, &log, "VESSIK");
    for (int i = 0; i < 3; ++i) job.AddFile(src.file(QString("m%1.dss").arg(i)), dst.path(), false, true, false);
    ASSERT_EQ(job.Operate(false, 0, "Copying", false, false, false, false), 0);

    EXPECT_EQ(listing(dst.path()), QStringList({"m0.dss", "m0.xml", "m1.dss", "m2.dss"}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(readFile(dst.file(QString("m%1.dss").arg(i))), payload(i));
        EXPECT_TRUE(QFileInfo::exists(src.file(QString("m%1.dss").arg(i))));
        // The copied source is marked as archived.
        EXPECT_TRUE(platform::GetFileAttributes(src.file(QString("m%1.dss").arg(i))) & platform::FA_ARCHIVE);
    }
    ASSERT_EQ(log.entries.size(), 4u);
    EXPECT_EQ(log.entries[1].source, src.file("m0.xml"));
    EXPECT_EQ(log.entries[1].target, dst.file("m0.xml"));
    for (const LogEntry& e : log.entries) {
        EXPECT_EQ(e.ident, "VESSIK");
        EXPECT_EQ(e.operation, CFileFnc::OP_COPY);
        EXPECT_EQ(e.result, 0);
    }
    // Status and typist go into each dictation's copy before it gets its name, not into the XML description.
    ASSERT_EQ(headers.updates.size(), 3u);
    EXPECT_TRUE(isPartialOf(headers.updates[0], dst.file("m0.dss")));
    EXPECT_EQ(headers.updates[0].status, 100);
    EXPECT_EQ(headers.updates[0].typist, "Anna");
    EXPECT_EQ(progress.title, "Copying");
    EXPECT_EQ(progress.ends, 1);
}

TEST_F(FileFncTest, MoveWithinFileSystemIsARename)
{
    ASSERT_TRUE(writeFile(src.file("memo.dss"), payload(1)));
    const ino_t inode = inodeOf(src.file("memo.dss"));
    ASSERT_TRUE(writeFile(dst.file("memo.dss"), "taken"));
    CFileFnc job(CFileFnc::OP_MOVE, &log, "T");
    EXPECT_EQ(job.AddFile(src.file("memo.dss"), dst.path(), false, true, false), dst.file("memo#0.dss"));
    ASSERT_EQ(job.Operate(false, 0, nullptr, false, false, false, false), 0);
    EXPECT_FALSE(QFileInfo::exists(src.file("memo.dss")));
    EXPECT_EQ(inodeOf(dst.file("memo#0.dss")), inode);
    EXPECT_EQ(readFile(dst.file("memo.dss")), "taken");
}

TEST_F(FileFncTest, MoveAcrossFileSystemsCopiesThenDeletes)
{
    const QString other = otherFileSystem();
    if (other.isEmpty()) GTEST_SKIP() << "no second file system";
    for (bool viaTemp : {false, true}) {
        SCOPED_TRACE(viaTemp);
        // Another dictation of the same name the second time (the same one would count as arrived).
        ASSERT_TRUE(writeFile(src.file("memo.dss"), payload(viaTemp ? 3 : 2)));
        ASSERT_TRUE(writeFile(src.file("memo.xml"), "<x/>"));
        CFileFnc job(CFileFnc::OP_MOVE, 200, QString(), true, &log, "T");
        const QString target = job.AddFile(src.file("memo.dss"), other, false, true, false);
        ASSERT_EQ(job.Operate(false, 0, nullptr, false, false, viaTemp, false), 0);
        EXPECT_TRUE(listing(src.path()).isEmpty());
        EXPECT_EQ(readFile(target), payload(viaTemp ? 3 : 2));
        EXPECT_TRUE(QFileInfo::exists(QString(target).replace(".dss", ".xml")));
        // The header is written before the dictation gets its name, with or without temporary names.
        EXPECT_TRUE(isPartialOf(headers.updates.back(), target));
        EXPECT_TRUE(headers.updates.back().existed);
    }
    EXPECT_EQ(listing(other), QStringList({"memo#0.dss", "memo#0.xml", "memo.dss", "memo.xml"}));
}

TEST_F(FileFncTest, FailureInTheMiddleOfAMoveLeavesEveryDictationInOnePiece)
{
    QString other = otherFileSystem();
    if (other.isEmpty()) GTEST_SKIP() << "no second file system";
    for (bool viaTemp : {false, true}) {
        SCOPED_TRACE(viaTemp);
        QDir(other).removeRecursively();
        QDir().mkpath(other);
        log.entries.clear();
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(writeFile(src.file(QString("d%1.dss").arg(i)), payload(i)));
        FileFncTesting::SetCopyFaultHook(
            [](const QString& source, const QString&) { return source.endsWith("d2.dss") ? EIO : 0; });
        CFileFnc job(CFileFnc::OP_MOVE, &log, "T");
        for (int i = 0; i < 5; ++i) job.AddFile(src.file(QString("d%1.dss").arg(i)), other, false, true, false);
        EXPECT_EQ(job.Operate(false, 0, nullptr, false, false, viaTemp, false), FOR_WRITE_FAULT);
        FileFncTesting::SetCopyFaultHook(nullptr);

        EXPECT_EQ(listing(src.path()), QStringList({"d2.dss"}));
        EXPECT_EQ(readFile(src.file("d2.dss")), payload(2));
        EXPECT_EQ(listing(other), QStringList({"d0.dss", "d1.dss", "d3.dss", "d4.dss"}));
        for (int i : {0, 1, 3, 4}) EXPECT_EQ(readFile(other + QString("/d%1.dss").arg(i)), payload(i));
        ASSERT_EQ(log.entries.size(), 5u);
        EXPECT_EQ(log.entries[2].result, FOR_WRITE_FAULT);
        EXPECT_EQ(log.entries[3].result, 0);
        QFile::remove(src.file("d2.dss"));
    }
}

TEST_F(FileFncTest, DeleteAfterCopyKeepsSourcesWhoseCopyFailed)
{
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(writeFile(src.file(QString("c%1.dss").arg(i)), payload(i)));
    FileFncTesting::SetCopyFaultHook([](const QString& s, const QString&) { return s.endsWith("c1.dss") ? EIO : 0; });
    // A move off a card: the card container copies, switches the job to a delete and runs it again.
    CFileFnc job(CFileFnc::OP_COPY, &log, "T");
    for (int i = 0; i < 3; ++i) job.AddFile(src.file(QString("c%1.dss").arg(i)), dst.path(), false, true, false);
    EXPECT_EQ(job.Operate(false, 0, nullptr, false, true, false, false), FOR_WRITE_FAULT);
    job.ChangeOpMode(CFileFnc::OP_DELETE);
    EXPECT_EQ(job.Operate(false, 0, nullptr, false, true, false, false), FOR_WRITE_FAULT);
    EXPECT_EQ(listing(src.path()), QStringList({"c1.dss"}));
    EXPECT_EQ(listing(dst.path()), QStringList({"c0.dss", "c2.dss"}));
}

TEST_F(FileFncTest, FailedCopyLeavesNoPartialFile)
{
    ASSERT_TRUE(writeFile(src.file("a.dss"), payload(0)));
    FileFncTesting::SetCopyFaultHook([](const QString&, const QString&) { return ENOSPC; });
    for (bool viaTemp : {false, true}) {
        CFileFnc job(CFileFnc::OP_COPY, &log, "T");
        job.AddFile(src.file("a.dss"), dst.path(), false, true, false);
        EXPECT_EQ(job.Operate(false, 0, nullptr, false, false, viaTemp, false), FOR_DISK_FULL);
        EXPECT_TRUE(listing(dst.path()).isEmpty());
    }
    EXPECT_TRUE(headers.updates.empty());
}

// On a local disk and in memory, a copy kept open for its check has no name in its folder while it is
// written, checked and flushed: the folder shows only the dictations named, and a kill at any of those
// moments leaves nothing there.
TEST_F(FileFncTest, ACopyOnALocalFileSystemHasNoNameUntilItIsNamed)
{
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(writeFile(src.file(QString("u%1.dss").arg(i)), payload(i)));
    for (const QString& to : {dst.path(), otherFileSystem()}) {
        if (to.isEmpty()) continue; // no file system in memory here
        SCOPED_TRACE(to.toStdString());
        QStringList seenWhileWritten, seenAtFlush;
        FileFncTesting::SetBlockHook([&](const QString&, const QString&, qint64) {
            seenWhileWritten << QDir(to).entryList(QDir::Files | QDir::Hidden | QDir::System);
        });
        FileFncTesting::SetStepHook([&](const char* step, const QString&) {
            if (QByteArray(step) == "data flushed")
                seenAtFlush << QDir(to).entryList(QDir::Files | QDir::Hidden | QDir::System);
        });
        CFileFnc job(CFileFnc::OP_COPY, 200, "TOM", false, &log, "T");
        job.SetVerifyCopies(true);
        for (int i = 0; i < 3; ++i) job.AddFile(src.file(QString("u%1.dss").arg(i)), to, false, true, false);
        EXPECT_EQ(job.Operate(false, 0, nullptr, false, false, false, false), 0);
        FileFncTesting::SetBlockHook(nullptr);
        FileFncTesting::SetStepHook(nullptr);
        EXPECT_TRUE(seenWhileWritten.isEmpty()) << seenWhileWritten.join(' ').toStdString();
        EXPECT_TRUE(seenAtFlush.isEmpty()) << seenAtFlush.join(' ').toStdString();
        EXPECT_EQ(listing(to), QStringList({"u0.dss", "u1.dss", "u2.dss"}));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(readFile(to + QString("/u%1.dss").arg(i)), payload(i));
    }
}

// A name taken while its copy is written (by a file, or by another user's link to a file elsewhere or to
// nothing) is never written through nor replaced: the copy takes the next free name.
TEST_F(FileFncTest, ANameTakenWhileItsCopyIsWrittenIsLeftAsItIsAndTheCopyTakesTheNextFreeName)
{
    enum Taker { File, LinkToAFile, DanglingLink };
    const char* takers[] = {"a file", "a link to a file elsewhere", "a link to nothing"};
    TempDir outside;
    for (const QString& to : {dst.path(), otherFileSystem()}) {
        if (to.isEmpty()) continue; // no file system in memory here
        for (const Taker taker : {File, LinkToAFile, DanglingLink}) {
            SCOPED_TRACE(to.toStdString() + ", " + takers[taker]);
            QDir(to).removeRecursively();
            QDir().mkpath(to);
            ASSERT_TRUE(writeFile(src.file("t.dss"), payload(4)));
            ASSERT_TRUE(writeFile(outside.file("secret.dss"), "secret"));
            const QByteArray name = QFile::encodeName(to + "/t.dss");
            FileFncTesting::SetCopyFaultHook([&](const QString&, const QString&) {
                if (taker == File) {
                    EXPECT_TRUE(writeFile(to + "/t.dss", "taken"));
                } else {
                    const QString target = outside.file(taker == LinkToAFile ? "secret.dss" : "none.dss");
                    EXPECT_EQ(::symlink(QFile::encodeName(target).constData(), name.constData()), 0);
                }
                return 0;
            });
            CFileFnc job(CFileFnc::OP_COPY, &log, "T");
            EXPECT_EQ(job.AddFile(src.file("t.dss"), to, false, true, false), to + "/t.dss");
            EXPECT_EQ(job.Operate(false, 0, nullptr, false, false, false, false), 0);
            FileFncTesting::SetCopyFaultHook(nullptr);
            EXPECT_EQ(listing(to), QStringList({"t#0.dss", "t.dss"}));
            EXPECT_EQ(readFile(to + "/t#0.dss"), payload(4));
            EXPECT_EQ(QFileInfo(to + "/t.dss").isSymLink(), taker != File);
            if (taker == File) {
                EXPECT_EQ(readFile(to + "/t.dss"), "taken");
            }
            EXPECT_EQ(readFile(outside.file("secret.dss")), "secret");
            EXPECT_FALSE(QFileInfo::exists(outside.file("none.dss")));
        }
    }
}

// The target folder the job looked at is moved away and another one takes its path while the copies
// are written: no copy is published in a folder that the job never flushes. A move's sources stay.
TEST_F(FileFncTest, ATargetFolderReplacedMidJobGetsNoCopyItDoesNotFlush)
{
    const QString other = otherFileSystem();
    struct Case
    {
        const char* name;
        CFileFnc::TAG_OPERATIONS op;
        int files; // from 32 on, the copies are written on threads
    } const cases[] = {
        {"a few copies", CFileFnc::OP_COPY, 3},
        {"many copies", CFileFnc::OP_COPY, 40},
        {"many moves across file systems", CFileFnc::OP_MOVE, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString from = c.op == CFileFnc::OP_MOVE ? other : src.path();
        if (from.isEmpty()) continue; // no second file system here
        const QString box = dst.file("box"), moved = dst.file("box-moved");
        QDir(box).removeRecursively();
        QDir(moved).removeRecursively();
        QDir().mkpath(box);
        for (int n = 0; n < c.files; ++n) ASSERT_TRUE(writeFile(from + QString("/r%1.dss").arg(n), payload(n)));
        bool swapped = false;
        FileFncTesting::SetCopyFaultHook([&](const QString&, const QString&) {
            static std::mutex once;
            std::lock_guard<std::mutex> guard(once);
            if (!swapped) swapped = QDir().rename(box, moved) && QDir().mkpath(box);
            return 0;
        });
        CFileFnc job(c.op, &log, "T");
        for (int n = 0; n < c.files; ++n) job.AddFile(from + QString("/r%1.dss").arg(n), box, false, true, false);
        EXPECT_NE(job.Operate(false, 0, nullptr, false, false, false, false), FOR_OK);
        FileFncTesting::SetCopyFaultHook(nullptr);
        ASSERT_TRUE(swapped);
        EXPECT_EQ(listing(box), QStringList()) << "published in a folder the job did not flush";
        for (int n = 0; n < c.files; ++n) {
            EXPECT_NE(job.FileResult(n), FOR_OK) << n;
            EXPECT_EQ(readFile(from + QString("/r%1.dss").arg(n)), payload(n)) << n;
            QFile::remove(from + QString("/r%1.dss").arg(n));
        }
    }
}

TEST_F(FileFncTest, TargetThatAppearsLaterIsNeverOverwritten)
{
    ASSERT_TRUE(writeFile(src.file("a.dss"), "new"));
    ASSERT_TRUE(writeFile(src.file("b.dss"), "new"));
    struct Row
    {
        CFileFnc::TAG_OPERATIONS op;
        bool unique;
        int flags;
        int expected;
    } rows[] = {
        {CFileFnc::OP_COPY, true, 0, 0},
        {CFileFnc::OP_COPY, false, 0, FOR_ALREADY_EXISTS},
        {CFileFnc::OP_COPY, false, CFileFnc::FOF_RENAMEONCOLLISION, 0},
        {CFileFnc::OP_MOVE, false, 0, FOR_ALREADY_EXISTS},
        {CFileFnc::OP_RENAME, false, 0, FOR_ALREADY_EXISTS},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(int(r.op) * 10 + r.unique);
        QDir(dst.path()).removeRecursively();
        QDir().mkpath(dst.path());
        CFileFnc job(r.op, &log, "T");
        job.AddFile(src.file("a.dss"), dst.file("a.dss"), false, r.unique, false);
        ASSERT_TRUE(writeFile(dst.file("a.dss"), "someone else's")); // lost race
        EXPECT_EQ(job.Operate(false, r.flags, nullptr, false, false, false, false), r.expected);
        EXPECT_EQ(readFile(dst.file("a.dss")), "someone else's");
        EXPECT_TRUE(QFileInfo::exists(src.file("a.dss")));
        if (r.expected == 0) {
            EXPECT_EQ(job.Targets()[0], dst.file("a#0.dss"));
            EXPECT_EQ(readFile(dst.file("a#0.dss")), "new");
        }
    }
    EXPECT_TRUE(headers.updates.empty());
}

TEST_F(FileFncTest, DeleteToTrashAndForGood)
{
    // A user whose data folder does not exist yet: the trash is made there, not in the current folder.
    TempDir data, cwd;
    const QString share = data.file("new/share");
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    const QString savedCwd = QDir::currentPath();
    qputenv("XDG_DATA_HOME", QFile::encodeName(share));
    ASSERT_TRUE(QDir::setCurrent(cwd.path()));
    ASSERT_TRUE(writeFile(src.file("a.dss"), "a"));
    ASSERT_TRUE(writeFile(src.file("a.xml"), "x"));
    CFileFnc job(CFileFnc::OP_DELETE, &log, "T");
    EXPECT_EQ(job.AddFile(src.file("a.dss"), QString(), false, false, false), "");
    EXPECT_EQ(job.Operate(true, 0, nullptr, false, false, false, false), 0);
    QDir::setCurrent(savedCwd);
    EXPECT_TRUE(listing(src.path()).isEmpty());
    const QStringList trashed = listing(share + "/Trash/files");
    EXPECT_TRUE(trashed.contains("a.dss")) << trashed.join(',').toStdString();
    EXPECT_TRUE(listing(cwd.path()).isEmpty()) << listing(cwd.path()).join(',').toStdString();
    qputenv("XDG_DATA_HOME", savedData);

    // For good, and a folder's links are removed, not followed.
    TempDir outside;
    ASSERT_TRUE(writeFile(outside.file("keep.dss"), "k"));
    ASSERT_TRUE(QDir().mkpath(src.file("folder")));
    ASSERT_EQ(
        symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(src.file("folder/link")).constData()),
        0);
    ASSERT_TRUE(writeFile(src.file("b.dss"), "b"));
    CFileFnc del(CFileFnc::OP_DELETE, &log, "T");
    del.AddFile(src.file("b.dss"), QString(), false, false, false);
    del.AddFile(src.file("folder"), QString(), false, false, false);
    del.AddFile(src.file("missing.dss"), QString(), false, false, false);
    EXPECT_EQ(del.Operate(false, 0, nullptr, false, false, false, false), FOR_FILE_NOT_FOUND);
    EXPECT_TRUE(listing(src.path()).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(outside.file("keep.dss")));
}

TEST_F(FileFncTest, DeleteRefusesProtectedAndInaccessibleDictations)
{
    ASSERT_TRUE(writeFile(src.file("prot.dss"), "p"));
    ASSERT_TRUE(writeFile(src.file("high.dss"), "h"));
    headers.protection["prot.dss"] = {true, 0xFFFF};
    headers.protection["high.dss"] = {false, 9};
    user.access = 5;
    CFileFnc job(CFileFnc::OP_DELETE, &log, "T");
    job.AddFile(src.file("prot.dss"), QString(), false, false, false);
    job.AddFile(src.file("high.dss"), QString(), false, false, false);
    EXPECT_TRUE(job.Sources().empty());
    // The job shows nothing itself: the refusals come back, and the caller tells them, one each.
    ASSERT_EQ(job.Refused().size(), 2u);
    EXPECT_EQ(job.Refused()[0].source, src.file("prot.dss"));
    EXPECT_EQ(job.Refused()[0].refused, PairRefusal::WriteProtected);
    EXPECT_EQ(job.Refused()[1].source, src.file("high.dss"));
    EXPECT_EQ(job.Refused()[1].refused, PairRefusal::AboveAccessLevel);
    for (const PairOutcome& o : job.Refused()) EXPECT_EQ(o.result, FOR_ACCESS_DENIED);
    struct Told : IAskUser
    {
        std::vector<std::pair<unsigned, QString>> warnings;
        int Message(long, unsigned id, const QString& insert) override
        {
            warnings.push_back({id, insert});
            return platform::IDOK;
        }
        int Text(long, const QString&) override { return platform::IDOK; }
        int Password(QString&, const QString&, bool, ICryptUserData*) override { return platform::IDCANCEL; }
    } told;
    FileJobTell::Refusals(job.Refused(), told);
    ASSERT_EQ(told.warnings.size(), 2u);
    EXPECT_EQ(told.warnings[0], std::make_pair(10323u, src.file("prot.dss")));
    EXPECT_EQ(told.warnings[1], std::make_pair(11088u, src.file("high.dss")));

    CFileFnc force(CFileFnc::OP_DELETE_FORCE, &log, "T");
    force.AddFile(src.file("prot.dss"), QString(), false, false, false);
    force.AddFile(src.file("high.dss"), QString(), false, false, false);
    EXPECT_EQ(asList(force.Sources()), QStringList({src.file("prot.dss")}));
    EXPECT_EQ(force.Operate(false, 0, nullptr, false, false, false, false), 0);
    EXPECT_EQ(listing(src.path()), QStringList({"high.dss"}));
}

// A writers' lock file beside a dictation is never the object of a job, as source nor as target: moved
// or removed, it would let another workstation at the dictation while its holder still writes.
TEST_F(FileFncTest, LockFilesAreNeverTheObjectOfAJob)
{
    struct Case
    {
        const char* name;
        CFileFnc::TAG_OPERATIONS op;
        QString source, target;
    } cases[] = {
        {"move", CFileFnc::OP_MOVE, "memo.dss.lck", "dst"},
        {"copy", CFileFnc::OP_COPY, "memo.dss.lck", "dst"},
        {"delete", CFileFnc::OP_DELETE, "memo.dss.lck", ""},
        {"forced delete", CFileFnc::OP_DELETE_FORCE, "MEMO.DSS.LCK", ""},
        {"rename", CFileFnc::OP_RENAME, "memo.dss.lck", "other.dss.lck"},
        {"copy onto a lock file", CFileFnc::OP_COPY, "memo.dss", "memo.dss.lck"},
    };
    for (const Case& c : cases) {
        const QByteArray holder = "4242\nvessikon\nws1\ntoken\n";
        ASSERT_TRUE(writeFile(src.file("memo.dss"), payload(1)));
        ASSERT_TRUE(writeFile(src.file(c.source.endsWith("LCK") ? c.source : "memo.dss.lck"), holder));
        const QString target = c.target == "dst" ? dst.path() : c.target.isEmpty() ? QString() : src.file(c.target);
        CFileFnc job(c.op, &log, "T");
        EXPECT_TRUE(job.AddFile(src.file(c.source), target, false, false, false).isEmpty()) << c.name;
        EXPECT_TRUE(job.Sources().empty()) << c.name;
        ASSERT_EQ(job.Refused().size(), 1u) << c.name;
        EXPECT_EQ(job.Refused()[0].result, FOR_IN_USE) << c.name;
        EXPECT_EQ(job.Refused()[0].refused, PairRefusal::LockFile) << c.name;
        EXPECT_EQ(job.Operate(false, 0, nullptr, false, false, false, false), 0) << c.name;
        EXPECT_EQ(readFile(src.file(c.source.endsWith("LCK") ? c.source : "memo.dss.lck")), holder) << c.name;
        EXPECT_TRUE(listing(dst.path()).isEmpty()) << c.name;
        QFile::remove(src.file("memo.dss.lck"));
        QFile::remove(src.file("MEMO.DSS.LCK"));
    }
}

TEST_F(FileFncTest, RenameUpdateAndMismatchedLists)
{
    ASSERT_TRUE(writeFile(src.file("a.dss"), "a"));
    CFileFnc ren(CFileFnc::OP_RENAME, &log, "T");
    ren.AddFile(src.file("a.dss"), src.file("b.dss"), false, false, false);
    EXPECT_EQ(ren.Operate(false, 0, nullptr, false, false, false, false), 0);
    EXPECT_EQ(listing(src.path()), QStringList({"b.dss"}));

    CFileFnc update(CFileFnc::OP_UPDATE, 300, "Ben", false, &log, "T");
    update.AddFile(src.file("b.dss"), src.file("b.dss"), false, true, false);
    EXPECT_EQ(update.Operate(false, 0, nullptr, false, false, false, false), 0);
    EXPECT_EQ(listing(src.path()), QStringList({"b.dss"}));
    ASSERT_EQ(headers.updates.size(), 1u);
    EXPECT_EQ(headers.updates[0].status, 300);
    EXPECT_EQ(log.entries.back().operation, CFileFnc::OP_UPDATE);

    ASSERT_TRUE(writeFile(src.file("c.dss"), "c"));
    ASSERT_TRUE(writeFile(src.file("d.dss"), "d"));
    CFileFnc copy(CFileFnc::OP_COPY, &log, "T");
    copy.AddFiles({src.file("b.dss"), src.file("c.dss"), src.file("d.dss")}, {dst.file("b.dss"), dst.file("c.dss")},
        false, true, false);
    EXPECT_EQ(copy.Operate(false, 0, nullptr, false, false, false, false), -1);
    EXPECT_TRUE(listing(dst.path()).isEmpty());

    CFileFnc none(CFileFnc::OP_COPY, &log, "T");
    EXPECT_EQ(none.Operate(false, 0, nullptr, false, false, false, false), 0);
}

TEST_F(FileFncTest, UserAbortStopsTheJob)
{
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(writeFile(src.file(QString("m%1.dss").arg(i)), "x"));
    progress.stopAt = 1;
    CFileFnc job(CFileFnc::OP_MOVE, &log, "T");
    for (int i = 0; i < 3; ++i) job.AddFile(src.file(QString("m%1.dss").arg(i)), dst.path(), false, true, false);
    EXPECT_EQ(job.Operate(true, 0, "Moving", false, false, false, false), -1);
    EXPECT_EQ(listing(dst.path()), QStringList({"m0.dss"}));
    EXPECT_EQ(listing(src.path()), QStringList({"m1.dss", "m2.dss"}));
    EXPECT_EQ(job.FileResult(2), FOR_CANCELLED);
    EXPECT_EQ(progress.ends, 1);
}

TEST(FileFncDelays, Table)
{
    struct Row
    {
        long kb;
        long expected;
    } rows[] = {{0, 0}, {-5, 0}, {100, 60}, {600, 10}, {601, 0}};
    for (const Row& r : rows) EXPECT_EQ(CFileFnc::CalculateDelayTime(r.kb), r.expected) << r.kb;
    EXPECT_EQ(CFileFnc::CalculateDelayTimeDynamic(1000, 1030, 100), 30);
    EXPECT_EQ(CFileFnc::CalculateDelayTimeDynamic(1000, 1055, 100), 10);
    EXPECT_EQ(CFileFnc::CalculateDelayTimeDynamic(1000, 1200, 100), 10);
    EXPECT_EQ(CFileFnc::CalculateDelayTimeDynamic(1030, 1000, 100), 30);
    EXPECT_EQ(CFileFnc::CalculateDelayTimeDynamic(1000, 1000, 0), 0);
}

namespace {
void resetLimits()
{
    CFileFnc::m_lMaxFileUpLoadKByte = -1;
    CFileFnc::m_lMaxFileDownLoadKByte = -1;
    CFileFnc::m_lMaxFileUpLoadDelayTime = -1;
    CFileFnc::m_lMaxFileDownLoadDelayTime = -1;
}
} // namespace

TEST_F(FileFncTest, BandwidthLimitsAreReadOncePerSession)
{
    const QByteArray saved = qgetenv("XRDP_SESSION");
    settings.values["WTSUploadBandwidthKB"] = 100;
    settings.values["CitrixUploadBandwidthKB"] = 50;

    qunsetenv("XRDP_SESSION");
    resetLimits();
    UtilsTesting::ResetSessionCache();
    if (Utils::GetSession() == Utils::SESSION_CONSOLE) {
        CFileFnc console(CFileFnc::OP_COPY, &log, "T");
        EXPECT_EQ(CFileFnc::m_lMaxFileUpLoadDelayTime, 0);
        EXPECT_EQ(CFileFnc::m_lMaxFileUpLoadKByte, -1);
    }

    qputenv("XRDP_SESSION", "1");
    resetLimits();
    UtilsTesting::ResetSessionCache();
    CFileFnc rdp(CFileFnc::OP_COPY, &log, "T");
    EXPECT_EQ(CFileFnc::m_lMaxFileUpLoadKByte, 100);
    EXPECT_EQ(CFileFnc::m_lMaxFileUpLoadDelayTime, 60);
    EXPECT_EQ(CFileFnc::m_lMaxFileDownLoadDelayTime, 0); // value missing: no throttling
    settings.values["WTSUploadBandwidthKB"] = 7;
    rdp.Reset(CFileFnc::OP_COPY, &log, "T");
    EXPECT_EQ(CFileFnc::m_lMaxFileUpLoadKByte, 100); // read once

    if (saved.isNull())
        qunsetenv("XRDP_SESSION");
    else
        qputenv("XRDP_SESSION", saved);
    resetLimits();
    UtilsTesting::ResetSessionCache();
}

TEST_F(FileFncTest, CardRouteCopiesThrottledInBothDirections)
{
    TempDir card;
    // A few blocks each way: enough for the pause after every fourth.
    auto small = [](int n) { return QByteArray(6000 + n, char('0' + n)); };
    FakeCardModule module(card.path());
    resetLimits();
    CFileFnc::m_lMaxFileUpLoadKByte = 100;
    CFileFnc::m_lMaxFileDownLoadKByte = 100;
    CFileFnc::m_lMaxFileUpLoadDelayTime = 0;
    CFileFnc::m_lMaxFileDownLoadDelayTime = 0;

    // Without the module the flags change nothing: a plain local copy.
    ASSERT_TRUE(writeFile(card.file("up.dss"), small(3)));
    CFileFnc local(CFileFnc::OP_COPY, &log, "T");
    local.AddFile(card.file("up.dss"), dst.file("local.dss"), false, true, false);
    EXPECT_EQ(local.Operate(false, 0, nullptr, false, true, false, false), 0);
    EXPECT_EQ(module.opens, 0);

    MmcRedirect::Set(&module);
    CFileFnc up(CFileFnc::OP_COPY, &log, "T");
    up.AddFile(card.file("up.dss"), dst.path(), false, true, false);
    EXPECT_EQ(up.Operate(false, 0, nullptr, false, true, false, false), 0);
    EXPECT_EQ(readFile(dst.file("up.dss")), small(3));
    EXPECT_GE(CFileFnc::m_lMaxFileUpLoadDelayTime, 10);

    ASSERT_TRUE(writeFile(src.file("down.dss"), small(4)));
    ASSERT_TRUE(writeFile(card.file("down.dss"), "already on the card"));
    CFileFnc down(CFileFnc::OP_COPY, &log, "T");
    down.AddFile(src.file("down.dss"), card.file("down.dss"), false, false, false);
    EXPECT_EQ(down.Operate(false, CFileFnc::FOF_RENAMEONCOLLISION, nullptr, true, false, false, false), 0);
    EXPECT_EQ(readFile(card.file("down.dss")), "already on the card");
    EXPECT_EQ(readFile(card.file("down#0.dss")), small(4));
    EXPECT_GE(CFileFnc::m_lMaxFileDownLoadDelayTime, 10);

    CFileFnc both(CFileFnc::OP_COPY, &log, "T");
    both.AddFile(card.file("up.dss"), card.file("x.dss"), false, true, false);
    EXPECT_EQ(both.Operate(false, 0, nullptr, true, true, false, false), -1);

    CFileFnc del(CFileFnc::OP_DELETE, &log, "T");
    del.AddFile(card.file("up.dss"), QString(), false, false, false);
    EXPECT_EQ(del.Operate(false, 0, nullptr, false, true, false, false), 0);
    EXPECT_FALSE(QFileInfo::exists(card.file("up.dss")));
    resetLimits();
}

TEST_F(FileFncTest, FileFncWrappers)
{
    ASSERT_TRUE(writeFile(src.file("memo.dss"), "m"));
    ASSERT_TRUE(writeFile(dst.file("memo.dss"), "old"));
    QString target = dst.path();
    EXPECT_EQ(FileFnc::CopyDssFile("VESSIK", src.file("memo.dss"), target, false, false, &log, 250), 0);
    EXPECT_EQ(target, dst.file("memo#0.dss"));
    EXPECT_EQ(headers.updates.back().status, 250);

    TempDir in;
    for (const char* n : {"a.dss", "b.DSS", "c.wav", "archived.dss"}) ASSERT_TRUE(writeFile(in.file(n), n));
    Utils::SetFileAttributesA(in.file("archived.dss"), true, false);
    TempDir out;
    EXPECT_EQ(FileFnc::CopyAllFiles(in.path(), out.path(), "*.dss", true), 2);
    EXPECT_EQ(listing(out.path()), QStringList({"a.dss", "b.DSS"}));
    EXPECT_EQ(listing(in.path()), QStringList({"archived.dss", "c.wav"}));

    EXPECT_EQ(FileFnc::FileOperation(CFileFnc::OP_DELETE, in.file("c.wav"), false, nullptr, 0, nullptr), 0);
    EXPECT_FALSE(QFileInfo::exists(in.file("c.wav")));
}

TEST_F(FileFncTest, ManyFilesIntoOneFolderStillGetFreeNames)
{
    // Past a few questions the job reads the target folder once; the names it gives stay the same.
    ASSERT_TRUE(writeFile(dst.file("m5.dss"), "taken"));
    ASSERT_TRUE(writeFile(dst.file("m7.ds2"), "taken"));
    ASSERT_TRUE(writeFile(dst.file("m9#0.xml"), "taken"));
    ASSERT_TRUE(writeFile(src.file("m9.xml"), "<x/>"));
    CFileFnc job(CFileFnc::OP_COPY, &log, "T");
    QStringList entered;
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(writeFile(src.file(QString("m%1.dss").arg(i)), "d"));
        entered
            << QFileInfo(job.AddFile(src.file(QString("m%1.dss").arg(i)), dst.path(), false, true, false)).fileName();
    }
    entered << QFileInfo(job.AddFile(src.file("m9.dss"), dst.path(), false, true, false)).fileName();
    EXPECT_EQ(entered,
        QStringList({"m0.dss", "m1.dss", "m2.dss", "m3.dss", "m4.dss", "m5#0.dss", "m6.dss", "m7#0.dss", "m8.dss",
            "m9.dss", "m10.dss", "m11.dss", "m9#1.dss"}));
    ASSERT_EQ(job.Operate(false, 0, nullptr, false, false, false, false), 0);
    EXPECT_EQ(readFile(dst.file("m9#1.xml")), "<x/>");
}

// Jobs that share their names of folders (a run's) read the target folder once and learn what they made and
// removed there. A file that appeared since is only missing from that hint: the copy meant for its name takes
// the next free one and the file stays as it was; a name the earlier job freed is free again.
TEST_F(FileFncTest, NamesKeptOverJobsNeverCostAFileThatAppearedSince)
{
    FolderNames names;
    auto copyAll = [&](const QStringList& files, FileJob::Operation op = FileJob::Copy) {
        FileJob job;
        job.operation = op;
        for (const QString& f : files) {
            job.sources.push_back(op == FileJob::Copy ? src.file(f) : dst.file(f));
            job.targets.push_back(op == FileJob::Copy ? dst.path() : QString());
        }
        job.options = FileJobOption::UniqueNames | FileJobOption::Verify | FileJobOption::SkipProtectionTest;
        job.names = &names;
        QStringList arrived;
        for (const PairOutcome& o : CFileFnc::RunJob(job).pairs)
            arrived << (o.result == FOR_OK ? QFileInfo(o.finalTarget).fileName() : QString::number(o.result));
        return arrived;
    };
    QStringList first, second;
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(writeFile(src.file(QString("m%1.dss").arg(i)), "m"));
        ASSERT_TRUE(writeFile(src.file(QString("n%1.dss").arg(i)), "n"));
        first << QString("m%1.dss").arg(i);
        second << QString("n%1.dss").arg(i);
    }
    ASSERT_EQ(copyAll(first), first);
    // Written by someone else between the jobs, under names the next job means to give.
    ASSERT_TRUE(writeFile(dst.file("n3.dss"), "someone else's"));
    ASSERT_TRUE(writeFile(dst.file("n7#0.dss"), "someone else's too"));
    ASSERT_TRUE(writeFile(dst.file("n7.dss"), "and this"));
    QStringList expected = second;
    expected[3] = "n3#0.dss";
    expected[7] = "n7#1.dss";
    EXPECT_EQ(copyAll(second), expected);
    EXPECT_EQ(readFile(dst.file("n3.dss")), "someone else's");
    EXPECT_EQ(readFile(dst.file("n7#0.dss")), "someone else's too");
    EXPECT_EQ(readFile(dst.file("n7.dss")), "and this");
    EXPECT_EQ(readFile(dst.file("n3#0.dss")), "n");
    // What the first job made is taken, what a delete removed is free again.
    ASSERT_EQ(copyAll({"m5.dss"}, FileJob::Delete), QStringList({""}));
    EXPECT_EQ(copyAll({"m4.dss", "m5.dss"}), QStringList({"m4#0.dss", "m5.dss"}));
}

namespace {
// Header updates that may come from several threads at once.
class ConcurrentHeaders : public FakeHeaders
{
public:
    std::mutex mutex;
    bool UpdateHeader(const QString& path, int status, const QString& typist) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return FakeHeaders::UpdateHeader(path, status, typist);
    }
    bool UpdatesConcurrently() const override { return true; }
};
} // namespace

// A job large enough to be written on several threads: every pair ends as it would one by one, in
// order, and companions go with their dictations (failed, cancelled, renamed on a collision).
TEST_F(FileFncTest, LargeBatchKeepsEveryPairsOutcome)
{
    struct Case
    {
        const char* name;
        CFileFnc::TAG_OPERATIONS op;
        bool otherFs;
        bool verify;
        bool concurrentHeaders;
        int stopAt;
    } const cases[] = {
        {"copy", CFileFnc::OP_COPY, false, false, false, -1},
        {"copy, verified, headers on threads", CFileFnc::OP_COPY, false, true, true, -1},
        {"copy cancelled", CFileFnc::OP_COPY, false, false, true, 181},
        {"move across file systems", CFileFnc::OP_MOVE, true, true, true, -1},
    };
    constexpr int kFiles = 200;
    const std::map<int, int> dssFault {{100, EIO}, {150, ENOSPC}};
    const std::map<int, int> dssResult {{100, FOR_WRITE_FAULT}, {150, FOR_DISK_FULL}};
    const QList<int> withXml {10, 20, 30, 100};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString target = dst.path();
        if (c.otherFs) {
            target = otherFileSystem();
            if (target.isEmpty()) GTEST_SKIP() << "no second file system";
        }
        QDir(src.path()).removeRecursively();
        QDir(dst.path()).removeRecursively();
        QDir().mkpath(src.path());
        QDir().mkpath(dst.path());
        log.entries.clear();
        progress.steps.clear();
        progress.stopAt = c.stopAt;
        auto dss = [](int n) { return QString("d%1.dss").arg(n, 3, 10, QChar('0')); };
        for (int n = 0; n < kFiles; ++n) {
            ASSERT_TRUE(writeFile(src.file(dss(n)), payload(n)));
            if (withXml.contains(n)) {
                ASSERT_TRUE(writeFile(src.file(dss(n).replace(".dss", ".xml")), payload(n + 1)));
            }
        }
        FileFncTesting::SetCopyFaultHook([&](const QString& from, const QString&) {
            for (auto [n, err] : dssFault)
                if (from.endsWith(dss(n))) return err;
            return from.endsWith("d020.xml") ? EIO : 0;
        });
        ConcurrentHeaders concurrent;
        FakeHeaders& seen = c.concurrentHeaders ? concurrent : headers;
        seen.updates.clear();
        FileOpServices::SetHeaderService(&seen);

        CFileFnc job(c.op, 2, "TOM", false, &log, "T");
        job.SetVerifyCopies(c.verify);
        for (int n = 0; n < kFiles; ++n) {
            job.AddFile(src.file(dss(n)), target, false, true, false);
            // The same file twice: a move takes it once, the second pair finds it locked.
            if (n == 5) job.AddFile(src.file(dss(n)), target + "/again/" + dss(n), false, true, false);
        }
        // Taken after the job was built: the copy and its companion take the next free name.
        ASSERT_TRUE(writeFile(target + "/d030.dss", "someone else's"));
        const int result = job.Operate(false, 0, c.stopAt >= 0 ? "Copy" : nullptr, false, false, false, false);
        FileFncTesting::SetCopyFaultHook(nullptr);
        FileOpServices::SetHeaderService(&headers);

        const int count = int(job.Sources().size());
        ASSERT_EQ(count, kFiles + withXml.size() + 1);
        ASSERT_EQ(log.entries.size(), size_t(count));
        int firstFailure = FOR_OK;
        int okDss = 0;
        QStringList expectedTargets {"d030.dss", "again"};
        for (int i = 0; i < count; ++i) {
            const QString source = job.Sources()[i];
            const bool again = i == 6;
            const QString name = QFileInfo(source).fileName();
            const int n = name.mid(1, 3).toInt();
            const bool xml = name.endsWith(".xml");
            int expected = dssResult.count(n) ? dssResult.at(n) : FOR_OK;
            if (xml && n == 20) expected = FOR_WRITE_FAULT;
            if (again && c.op == CFileFnc::OP_MOVE) expected = FOR_IN_USE;
            if (c.stopAt >= 0 && i >= c.stopAt) expected = FOR_CANCELLED;
            SCOPED_TRACE(name.toStdString());
            EXPECT_EQ(job.FileResult(i), expected);
            EXPECT_EQ(log.entries[size_t(i)].result, expected);
            EXPECT_EQ(log.entries[size_t(i)].source, source);
            if (firstFailure == FOR_OK) firstFailure = expected;
            QString targetName = n == 30 ? QString(xml ? "d030#0.xml" : "d030#0.dss") : name;
            if (again) {
                EXPECT_EQ(source, job.Sources()[5]);
                targetName = "again/" + name;
            }
            EXPECT_EQ(job.Targets()[i], target + "/" + targetName);
            const QByteArray data = payload(xml ? n + 1 : n);
            if (expected == FOR_OK) {
                expectedTargets << targetName;
                if (!xml) ++okDss;
                EXPECT_EQ(readFile(target + "/" + targetName), data);
            }
            const bool sourceStays = c.op == CFileFnc::OP_COPY || (expected != FOR_OK && !again);
            EXPECT_EQ(QFileInfo::exists(source), sourceStays);
            if (sourceStays) {
                EXPECT_EQ(readFile(source), data);
            }
        }
        EXPECT_EQ(result, c.stopAt >= 0 ? FOR_FAILED : firstFailure);
        expectedTargets.sort();
        EXPECT_EQ(listing(target), expectedTargets); // nothing partial left
        // Every copy took its header before it got its name, and only copies that were published.
        EXPECT_EQ(seen.updates.size(), size_t(okDss));
        for (const FakeHeaders::Update& u : seen.updates) {
            EXPECT_TRUE(u.existed);
            EXPECT_TRUE(u.links == 0 || Utils::IsPartialName(QFileInfo(u.path).fileName())) << u.path.toStdString();
        }
        if (c.stopAt >= 0) {
            EXPECT_EQ(progress.steps.size(), c.stopAt + 1);
        }
    }
}

namespace {
// A header service that really rewrites the first bytes of a dictation, as a new status does.
class RewritingHeaders : public FakeHeaders
{
public:
    bool UpdateHeader(const QString& path, int status, const QString& typist) override
    {
        FakeHeaders::UpdateHeader(path, status, typist);
        QFile f(path);
        if (!f.open(QIODevice::ReadWrite)) return false;
        f.seek(8);
        return f.write(QByteArray::number(status) + typist.toLatin1()) > 0;
    }
    bool UpdatesConcurrently() const override { return false; }
};

// The same change written through the copy's descriptor, from the first bytes the job hands over and
// into them, as the dictation header service does: the job then does not read them again.
class MirroringHeaders : public FakeHeaders
{
public:
    bool UpdateHeaderAt(int fd, const QString& path, int status, const QString& typist, KnownHead* head) override
    {
        FakeHeaders::UpdateHeader(path, status, typist);
        const QByteArray change = QByteArray::number(status) + typist.toLatin1();
        if (::pwrite(fd, change.constData(), size_t(change.size()), 8) != change.size()) return false;
        if (head && head->data && head->size >= 8 + change.size()) {
            std::memcpy(head->data + 8, change.constData(), size_t(change.size()));
            head->current = true;
            ++mirrored;
        }
        return true;
    }
    bool UpdatesConcurrently() const override { return false; }
    bool KeepsKnownHead() const override { return keeps; }
    int mirrored = 0;
    bool keeps = false; // claims to keep the bytes it is given current: they are read from the source
};

void flipByte(const QString& path, qint64 at)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(at);
    char c = 0;
    f.getChar(&c);
    f.seek(at);
    f.putChar(char(c ^ 0x5a));
}
} // namespace

TEST_F(FileFncTest, VerifiedCopiesAreReadBackAfterTheFlushWithTheirNewHeader)
{
    // A copy that differs from its source, before its header changes or on the medium after the flush,
    // fails with 29 and leaves nothing; the others arrive with the new header and the source's audio.
    enum When { Never, BeforeHeader, AfterFlush };
    // In memory the pages are the medium: there the copy is compared before its header changes.
    struct Case
    {
        const char* name;
        When when;
        qint64 at;
        bool inMemory;
    } const cases[] = {
        {"clean", Never, 0, false},
        {"header bytes wrong from the start", BeforeHeader, 9, false},
        {"header bytes wrong on the medium", AfterFlush, 9, false},
        {"audio wrong on the medium", AfterFlush, 40000, false},
        {"clean, in memory", Never, 0, true},
        {"header bytes wrong from the start, in memory", BeforeHeader, 9, true},
        {"audio wrong from the start, in memory", BeforeHeader, 40000, true},
    };
    // By path and read again, or through the copy's descriptor from the bytes the job holds.
    RewritingHeaders rewriting;
    MirroringHeaders mirroring;
    for (IDictationHeaderService* service :
        {static_cast<IDictationHeaderService*>(&rewriting), static_cast<IDictationHeaderService*>(&mirroring)})
        for (const Case& c : cases) {
            FileOpServices::SetHeaderService(service);
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(service == &mirroring ? "through the descriptor" : "by path");
            const QString to = c.inMemory ? otherFileSystem() : dst.path();
            if (to.isEmpty()) continue; // no file system in memory here
            copyThreeVerified(
                to, {payload(0), payload(1), payload(2)}, c.when != Never, [&](bool flushed, const QString& path) {
                    if (c.when == (flushed ? AfterFlush : BeforeHeader)) flipByte(path, c.at);
                });
        }
    EXPECT_GT(mirroring.mirrored, 0) << "the job handed no first bytes over";
}

namespace {
// Whether files in folder can be read around the page cache (the kernel tells the alignment).
bool takesDirectReads(const QString& folder)
{
    const QString probe = folder + "/.probe";
    if (!writeFile(probe, "x")) return false;
    struct statx sx
    { };
    const bool known = statx(AT_FDCWD, QFile::encodeName(probe).constData(), 0, STATX_DIOALIGN, &sx) == 0
        && (sx.stx_mask & STATX_DIOALIGN) && sx.stx_dio_offset_align != 0;
    QFile::remove(probe);
    return known;
}

// Changes a file as it is on the disk: through a descriptor of its own, flushed, its cached pages dropped.
void changeOnDisk(const QString& path, qint64 at, qint64 newLength)
{
    UniqueFd fd(open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(fd);
    if (newLength >= 0) {
        ASSERT_EQ(ftruncate(fd.get(), newLength), 0);
    } else {
        char c = 0;
        ASSERT_EQ(pread(fd.get(), &c, 1, at), 1);
        c = char(c ^ 0x5a);
        ASSERT_EQ(pwrite(fd.get(), &c, 1, at), 1);
    }
    ASSERT_EQ(fdatasync(fd.get()), 0);
    posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
}
} // namespace

// A verified copy on the disk that differs from its source, before its header step or on the disk after
// the flush (a byte, or its length), fails with 29 and leaves nothing: read back around the page cache
// where the disk takes that, through dropped pages where direct reads are refused; with a header really
// rewritten, and with one that already said what the job writes (then nothing is written and the whole
// copy is compared); for a dictation read in one go and for one read in chunks.
TEST_F(FileFncTest, CopiesChangedOnTheDiskAfterTheFlushFailOnEitherReadBack)
{
    enum When { Never, BeforeHeader, AfterFlush };
    struct Case
    {
        const char* name;
        When when;
        qint64 at; // from the end when negative
        qint64 lengthChange; // 0: a byte changed at at
        // A byte the new header writes over: where the header is changed on the bytes read from the source,
        // the copy is as it should be afterwards, and its read-back finds it whole.
        bool writtenOver = false;
    } const cases[] = {
        {"intact", Never, 0, 0},
        {"header byte wrong from the start", BeforeHeader, 9, 0, true},
        {"byte beside the header wrong from the start", BeforeHeader, 20, 0},
        {"header byte changed on the disk", AfterFlush, 9, 0},
        {"audio byte changed on the disk", AfterFlush, 40000, 0},
        {"last byte changed on the disk", AfterFlush, -1, 0},
        {"longer on the disk", AfterFlush, 0, 1},
        {"shorter on the disk", AfterFlush, 0, -1},
    };
    const bool direct = takesDirectReads(dst.path());
    MirroringHeaders mirroring;
    FileOpServices::SetHeaderService(&mirroring);
    int asked = 0;
    for (const bool keeps : {false, true}) {
        mirroring.keeps = keeps;
        SCOPED_TRACE(keeps ? "first bytes read from the source" : "first bytes read from the copy");
        bool refuse = false;
        FileFncTesting::SetDirectReadHook([&](const QString&) {
            ++asked;
            return refuse ? EINVAL : 0;
        });
        for (const bool refused : {false, true})
            for (const qint64 size : {qint64(60 * 1024), qint64(60 * 1024 + 1), qint64(2 * 1024 * 1024 + 5000)})
                for (const bool headerAlready : {false, true})
                    for (const Case& c : cases) {
                        SCOPED_TRACE(c.name);
                        SCOPED_TRACE(refused ? "direct reads refused" : "direct reads where taken");
                        SCOPED_TRACE(size);
                        SCOPED_TRACE(headerAlready ? "header already as asked" : "header rewritten");
                        refuse = refused;
                        asked = 0;
                        std::vector<QByteArray> sources;
                        for (int n = 0; n < 3; ++n) {
                            sources.push_back(QByteArray(n == 1 ? size : 60 * 1024 + n, char('a' + n)));
                            if (headerAlready) sources.back().replace(8, 6, "200TOM");
                        }
                        const bool damaged = c.when != Never && !(keeps && c.writtenOver);
                        copyThreeVerified(dst.path(), sources, damaged, [&](bool flushed, const QString& path) {
                            if (c.when == BeforeHeader && !flushed) flipByte(path, c.at);
                            if (c.when == AfterFlush && flushed)
                                changeOnDisk(
                                    path, c.at < 0 ? size + c.at : c.at, c.lengthChange ? size + c.lengthChange : -1);
                        });
                        // Each flushed copy is offered to direct reads where the disk takes them.
                        if (direct) {
                            EXPECT_GE(asked, c.when == BeforeHeader ? 2 : 3);
                        } else {
                            EXPECT_EQ(asked, 0);
                        }
                    }
    }
    FileFncTesting::SetDirectReadHook(nullptr);
}

namespace {
// A new header written through the copy's descriptor from several threads at once, as the dictation
// header service writes it: the job's check then compares the copy's first bytes by their hash.
class DescriptorHeaders : public FakeHeaders
{
public:
    bool UpdateHeaderAt(int fd, const QString&, int status, const QString& typist, KnownHead* head) override
    {
        if (head) head->current = false;
        const QByteArray change = QByteArray::number(status) + typist.toLatin1();
        return ::pwrite(fd, change.constData(), size_t(change.size()), 8) == change.size();
    }
    bool UpdatesConcurrently() const override { return true; }
};
} // namespace

// A large verified job reads each copy back from the disk while it writes the next ones: a copy changed on
// the disk before its read-back (a byte, its header, its length), with or without a new header, read
// directly or through dropped pages, fails with 29 and leaves nothing, its source as it was; every other copy is named only after its own read-back
// and after the batch's flush, and arrives whole.
TEST_F(FileFncTest, LargeVerifiedJobNamesEachCopyOnlyAfterItCameBackFromTheDisk)
{
    constexpr int kFiles = 40;
    const std::map<int, std::pair<qint64, qint64>> damaged {
        {3, {40000, -1}}, {17, {9, -1}}, {29, {0, 60 * 1024 - 1}}, {39, {0, 60 * 1024 + 5}}};
    auto name = [](int i) { return QString("d%1.dss").arg(i, 2, 10, QChar('0')); };
    DescriptorHeaders headers;
    for (const bool refused : {false, true})
        for (const bool newHeader : {false, true}) {
            SCOPED_TRACE(newHeader ? "new header" : "header unchanged");
            SCOPED_TRACE(refused ? "direct reads refused" : "direct reads where taken");
            FileOpServices::SetHeaderService(&headers);
            QDir(src.path()).removeRecursively();
            QDir(dst.path()).removeRecursively();
            QDir().mkpath(src.path());
            QDir().mkpath(dst.path());
            std::vector<QByteArray> sources;
            for (int i = 0; i < kFiles; ++i) {
                sources.push_back(QByteArray(60 * 1024, char('a' + i % 26)));
                ASSERT_TRUE(writeFile(src.file(name(i)), sources.back()));
            }
            // What happened, in order: each copy read back, the flush, each name given. A copy is known by
            // what it is written as (a partial file, or an unnamed file's descriptor) until it is named.
            std::mutex mutex;
            QStringList readBack, flushedBefore;
            std::map<QString, int> writtenAs;
            bool flushed = false;
            const bool direct = takesDirectReads(dst.path());
            FileFncTesting::SetCopyFaultHook([&](const QString& from, const QString& written) {
                std::lock_guard<std::mutex> lock(mutex);
                writtenAs[written] = QFileInfo(from).fileName().mid(1, 2).toInt();
                return 0;
            });
            FileFncTesting::SetDirectReadHook([&](const QString& copy) {
                std::lock_guard<std::mutex> lock(mutex);
                const auto i = writtenAs.find(copy);
                EXPECT_NE(i, writtenAs.end()) << copy.toStdString() << " read back but never written";
                if (i == writtenAs.end()) return EINVAL;
                if (const auto change = damaged.find(i->second); change != damaged.end())
                    changeOnDisk(copy, change->second.first, change->second.second);
                readBack << name(i->second);
                return refused ? EINVAL : 0;
            });
            FileFncTesting::SetStepHook([&](const char* step, const QString& path) {
                std::lock_guard<std::mutex> lock(mutex);
                if (QByteArray(step) == "data flushed") flushed = true;
                if (QByteArray(step) != "published") return;
                const QString file = QFileInfo(path).fileName();
                EXPECT_TRUE(flushed) << file.toStdString() << " named before the flush";
                if (direct) {
                    EXPECT_TRUE(readBack.contains(file)) << file.toStdString() << " named before its read-back";
                }
            });
            FileJob job;
            job.operation = FileJob::Copy;
            job.options = FileJobOption::UniqueNames | FileJobOption::Verify | FileJobOption::SkipProtectionTest;
            if (newHeader) {
                job.status = 200;
                job.typist = "TOM";
            }
            for (int i = 0; i < kFiles; ++i) {
                job.sources.push_back(src.file(name(i)));
                job.targets.push_back(dst.path());
            }
            const FileJobResult r = CFileFnc::RunJob(job);
            FileFncTesting::SetDirectReadHook(nullptr);
            FileFncTesting::SetStepHook(nullptr);
            FileFncTesting::SetCopyFaultHook(nullptr);
            ASSERT_EQ(r.pairs.size(), size_t(kFiles));
            QStringList arrived;
            for (int i = 0; i < kFiles; ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(readFile(src.file(name(i))), sources[size_t(i)]);
                // Where the disk takes no direct reads, the copies are read back after the flush, undamaged.
                const bool fails = direct && damaged.count(i);
                EXPECT_EQ(r.pairs[size_t(i)].result, fails ? FOR_WRITE_FAULT : FOR_OK);
                if (fails) continue;
                EXPECT_TRUE(r.pairs[size_t(i)].verified);
                arrived << name(i);
                QByteArray expected = sources[size_t(i)];
                if (newHeader) expected.replace(8, 6, "200TOM");
                EXPECT_EQ(readFile(dst.file(name(i))), expected);
            }
            EXPECT_EQ(listing(dst.path()), arrived); // nothing partial left
        }
}

// A long delete of files whose copies were compared (their protection read ahead, the writers' lock taken
// on that descriptor) takes each only while its name still leads to that very file, unchanged, as it is
// looked at just before the unlink: one replaced or written since it was compared, or at the last moment,
// stays; one replaced at the last moment was never checked (in use).
TEST_F(FileFncTest, LongDeleteOfComparedFilesTakesOnlyTheFileCompared)
{
    FakeHeaders headers;
    FileOpServices::SetHeaderService(&headers);
    constexpr int kFiles = 40;
    enum Kind { Gone, ReplacedEarlier, WrittenEarlier, ReplacedLast, WrittenLast };
    const std::map<int, Kind> special {
        {2, ReplacedEarlier}, {5, WrittenEarlier}, {11, ReplacedLast}, {23, WrittenLast}, {39, ReplacedLast}};
    auto name = [](int i) { return QString("c%1.dss").arg(i, 2, 10, QChar('0')); };
    auto replace = [&](int i) {
        ASSERT_TRUE(writeFile(src.file("new.tmp"), "new"));
        ASSERT_EQ(rename(QFile::encodeName(src.file("new.tmp")).constData(), QFile::encodeName(src.file(name(i)))), 0);
    };
    auto append = [&](int i) {
        QFile f(src.file(name(i)));
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_EQ(f.write("more"), 4);
    };
    FileJob job;
    job.operation = FileJob::Delete;
    for (int i = 0; i < kFiles; ++i) {
        ASSERT_TRUE(writeFile(src.file(name(i)), QByteArray::number(i)));
        struct stat st
        { };
        ASSERT_EQ(lstat(QFile::encodeName(src.file(name(i))).constData(), &st), 0);
        job.sources.push_back(src.file(name(i)));
        job.targets.push_back(QString());
        job.originals.push_back({src.file(name(i)), {}, CopyEngine::Seen(st), nullptr, {}});
    }
    // Written after the comparison: a new file under the name, or more bytes in the same one.
    replace(2);
    append(5);
    FileFncTesting::SetStepHook([&](const char* step, const QString& path) {
        if (QByteArray(step) != "removing source") return;
        for (const auto& [i, kind] : special) {
            if (path != src.file(name(i))) continue;
            if (kind == ReplacedLast) replace(i);
            if (kind == WrittenLast) append(i);
        }
    });
    const FileJobResult r = CFileFnc::RunJob(job);
    FileFncTesting::SetStepHook(nullptr);
    ASSERT_EQ(r.pairs.size(), size_t(kFiles));
    QStringList left;
    for (int i = 0; i < kFiles; ++i) {
        const auto it = special.find(i);
        const Kind kind = it == special.end() ? Gone : it->second;
        const int expected = kind == Gone ? FOR_OK : kind == ReplacedLast ? FOR_IN_USE : FOR_SOURCE_CHANGED;
        EXPECT_EQ(r.pairs[size_t(i)].result, expected) << name(i).toStdString();
        if (kind != Gone) left << name(i);
        if (kind == ReplacedEarlier || kind == ReplacedLast) {
            EXPECT_EQ(readFile(src.file(name(i))), "new");
        }
        if (kind == WrittenEarlier || kind == WrittenLast) {
            EXPECT_EQ(readFile(src.file(name(i))), QByteArray::number(i) + "more");
        }
    }
    EXPECT_EQ(listing(src.path()), left);
}

namespace {
// Protection by file name, read from several threads at once.
class SharedProtections : public FakeHeaders
{
public:
    std::optional<Protection> ReadProtection(const QString& path, bool) override
    {
        return std::as_const(protection).value(QFileInfo(path).fileName(), Protection {});
    }
};
} // namespace

// A long delete reads its dictations' protection ahead, on threads, holding as many descriptors as a copy
// batch (the rest are opened again): a file protected, held by a writer, replaced or removed after its
// protection was read stays or is missed, before and past that cap, and every outcome comes back in order.
TEST_F(FileFncTest, LongDeleteKeepsWhatItMayNotTakeInOrder)
{
    SharedProtections shared;
    FileOpServices::SetHeaderService(&shared);
    const int cap = CopyEngine::CopyPlan::DefaultBatchFiles();
    const int count = cap + 40;
    enum Kind { Gone, Protected, Locked, Replaced, Removed };
    const std::map<int, Kind> special {{3, Protected}, {4, Locked}, {5, Replaced}, {6, Removed}, {cap + 10, Protected},
        {cap + 11, Locked}, {cap + 12, Replaced}, {cap + 13, Removed}};
    auto name = [](int i) { return QString("d%1.dss").arg(i, 5, 10, QChar('0')); };
    FileList sources;
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(writeFile(src.file(name(i)), QByteArray::number(i)));
        sources.push_back(src.file(name(i)));
    }
    for (const auto& [i, kind] : special)
        if (kind == Protected) shared.protection[name(i)] = {true, 0xFFFF};

    CFileFnc job(CFileFnc::OP_DELETE, &log, "T");
    job.AddFiles(sources, FileList(), false, false, false);
    ASSERT_EQ(job.Refused().size(), 2u);
    EXPECT_EQ(job.Refused()[0].source, src.file(name(3)));
    EXPECT_EQ(job.Refused()[1].source, src.file(name(cap + 10)));
    ASSERT_EQ(int(job.Sources().size()), count - 2);

    std::vector<UniqueFd> writers; // programs writing the dictation hold its writers' lock
    for (const auto& [i, kind] : special) {
        const QByteArray path = QFile::encodeName(src.file(name(i)));
        if (kind == Locked) {
            UniqueFd& fd = writers.emplace_back(open(path.constData(), O_RDWR | O_CLOEXEC));
            ASSERT_TRUE(fd);
            ASSERT_EQ(flock(fd.get(), LOCK_EX | LOCK_NB), 0);
        } else if (kind == Replaced) {
            ASSERT_TRUE(writeFile(src.file("new.tmp"), "new"));
            ASSERT_EQ(rename(QFile::encodeName(src.file("new.tmp")).constData(), path.constData()), 0);
        } else if (kind == Removed) {
            ASSERT_EQ(unlink(path.constData()), 0);
        }
    }
    EXPECT_EQ(job.Run(FileJobOptions()).result, FOR_IN_USE);

    QStringList left;
    for (int i = 0, pair = 0; i < count; ++i) {
        const auto it = special.find(i);
        const Kind kind = it == special.end() ? Gone : it->second;
        if (kind == Protected || kind == Locked || kind == Replaced) left << name(i);
        if (kind == Protected) continue;
        const int expected = kind == Gone ? FOR_OK : kind == Removed ? FOR_FILE_NOT_FOUND : FOR_IN_USE;
        EXPECT_EQ(job.Sources()[pair], src.file(name(i)));
        EXPECT_EQ(job.FileResult(pair++), expected) << name(i).toStdString();
    }
    EXPECT_EQ(listing(src.path()), left);
    EXPECT_EQ(readFile(src.file(name(5))), "new");
    EXPECT_EQ(readFile(src.file(name(cap + 12))), "new");
}
