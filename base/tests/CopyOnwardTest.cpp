// What a caller that carries copies on leans on: its copies go only into folders that are there
// (FileJobOption::IntoExistingFolders), and a copy of a copy that was not compared is compared with the
// first copy's original (FileJobOption::ComparedOnward, FileJob::originals, CopyEngine::CompareWithOriginal).
#include "base/CFileFnc.h"
#include "base/CopyEngine.h"
#include "base/CopyPlan.h"
#include "base/FileJob.h"
#include "FileOpFakes.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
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

// A header change that writes the new status into the copy's first bytes, as a dictation's does: at its
// place, and a mark of its own further on (at ten times the status).
struct StatusHeaders : FakeHeaders
{
    bool UpdateHeaderAt(int fd, const QString&, int status, const QString&, KnownHead* head) override
    {
        if (head) head->current = false;
        const QByteArray text = QByteArray::number(status);
        return pwrite(fd, text.constData(), 3, 10) == 3 && pwrite(fd, text.constData(), 3, off_t(status) * 10) == 3;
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
// first block, in what the header change wrote, between its changes, only past its first 16 KiB, or in its
// last byte. One left as it was arrives, header change and all; CompareWithOriginal tells the same of the
// first copy itself. The same holds where the copy on changes its header again (status 300): it arrives
// as both changes made it, and not where the first copy was changed, also where the second change wrote
// over the first's.
TEST(CopyOnward, ACopyOfACopyArrivesOnlyAsItsOriginalIs)
{
    StatusHeaders headers;
    FileOpServices::SetHeaderService(&headers);
    QByteArray original(40 * 1024 + 123, '\0');
    for (qsizetype i = 0; i < original.size(); ++i) original[i] = char(i * 7 % 251);
    const int unchanged = FileJob::StatusUnchanged;
    const struct Case
    {
        const char* what;
        qint64 at; // the byte of the first copy changed (-1: none)
        int status; // the copy on's header change
    } cases[] = {
        {"as it was", -1, unchanged},
        {"first block", 3, unchanged},
        {"in the header change", 11, unchanged},
        {"between the header's changes", 1000, unchanged},
        {"only past 16 KiB", 16 * 1024 + 5, unchanged},
        {"last byte", original.size() - 1, unchanged},
        {"as it was, changed again", -1, 300},
        {"changed again, where both changes wrote", 11, 300},
        {"changed again, where only the first wrote", 2001, 300},
        {"changed again, where neither wrote", 1000, 300},
        {"changed again, past 16 KiB", 16 * 1024 + 5, 300},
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
        const CopyOriginal from {card, first.pairs[0].head, {}, nullptr, {}};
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
            FileJobOption::Verify | FileJobOption::IntoExistingFolders | FileJobOption::UniqueNames, c.status, {from});
        ASSERT_EQ(second.pairs.size(), 1u);
        EXPECT_EQ(second.pairs[0].result, expected);
        if (c.at < 0) {
            if (c.status != unchanged) {
                changed.replace(10, 3, QByteArray::number(c.status));
                changed.replace(c.status * 10, 3, QByteArray::number(c.status));
            }
            EXPECT_EQ(readFile(inbox + "/t.dss"), changed);
        } else {
            EXPECT_EQ(entries(inbox), QStringList()) << "nothing of it in the inbox";
        }
        EXPECT_EQ(readFile(card), original);
    }
    FileOpServices::SetHeaderService(nullptr);
}

namespace {

// The copy on of the cards' files (already copied into temp, status 200), compared with them, each kept
// open for its delete: the outcomes. carry: the first copy keeps each card's file open for the copy on;
// between runs between the two copies; first receives the first copy's outcomes; carryCopies: the first
// copy keeps its copies open for the copy on.
FileJobResult copyOnHolding(const QStringList& cards, const QString& temp, const QString& inbox, bool carry = false,
    const std::function<void(const FileJobResult&)>& between = {}, FileJobResult* first = nullptr,
    bool carryCopies = false)
{
    FileJob job;
    job.operation = FileJob::Copy;
    job.options = FileJobOption::Verify | FileJobOption::ComparedOnward | FileJobOption::IntoExistingFolders
        | FileJobOption::KeepSourceMarks;
    job.options.setFlag(FileJobOption::HoldOriginals, carry);
    job.options.setFlag(FileJobOption::CarryCopies, carryCopies);
    job.status = 200;
    for (const QString& card : cards) {
        job.sources.push_back(card);
        job.targets.push_back(temp);
    }
    FileJobResult staged = CFileFnc::RunJob(job);
    if (between) between(staged);
    FileJob on;
    on.operation = FileJob::Copy;
    on.options = FileJobOption::Verify | FileJobOption::IntoExistingFolders | FileJobOption::UniqueNames
        | FileJobOption::HoldOriginals;
    for (qsizetype i = 0; i < cards.size(); ++i) {
        const PairOutcome& o = staged.pairs[size_t(i)];
        on.sources.push_back(o.finalTarget);
        on.targets.push_back(inbox);
        on.originals.push_back({cards[i], o.head, o.seen, o.held, {}});
        on.opened.push_back(o.carried);
    }
    FileJobResult copied = CFileFnc::RunJob(on);
    if (first) *first = std::move(staged);
    return copied;
}

// The delete of the cards' files, each as the copy on compared it (and held it open).
FileJobResult deleteAsCompared(const QStringList& cards, const FileJobResult& copied)
{
    FileJob job;
    job.operation = FileJob::Delete;
    for (qsizetype i = 0; i < cards.size(); ++i) {
        job.sources.push_back(cards[i]);
        job.targets.push_back(QString());
        const PairOutcome& o = copied.pairs[size_t(i)];
        job.originals.push_back({cards[i], {}, o.seen, o.held, o.companions});
    }
    return CFileFnc::RunJob(job);
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// Descriptors of the process that lead to a file in folder, removed or not.
int openIn(const QString& folder)
{
    const QByteArray prefix = QFile::encodeName(folder) + '/';
    int n = 0;
    for (const QString& fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System)) {
        char link[4096];
        const ssize_t len = readlink(QFile::encodeName("/proc/self/fd/" + fd).constData(), link, sizeof link);
        if (len > 0 && QByteArray(link, len).startsWith(prefix)) ++n;
    }
    return n;
}

} // namespace

// The delete of a card's files takes each through the descriptor its copy's comparison held, and only while
// the name still leads to that file as compared: one replaced (before the delete, or as it is about to go),
// grown, renamed away, or written (its protection set) since stays; one protected before the comparison is
// refused as its compared bytes tell, though nothing reads it again.
TEST(CopyOnward, TheDeleteTakesTheFileItsComparisonHeldOnlyAsCompared)
{
    FakeHeaders headers;
    FileOpServices::SetHeaderService(&headers);
    enum Kind { Untouched, Replaced, ReplacedLast, Grown, RenamedAway, WrittenProtected, ProtectedBefore, Recording };
    const struct Case
    {
        const char* name;
        Kind kind;
        int result;
    } cases[] = {
        {"untouched", Untouched, FOR_OK},
        {"replaced", Replaced, FOR_SOURCE_CHANGED},
        {"replaced as it is about to go", ReplacedLast, FOR_SOURCE_CHANGED},
        {"grown", Grown, FOR_SOURCE_CHANGED},
        {"renamed away", RenamedAway, FOR_FILE_NOT_FOUND},
        {"protection written after the comparison", WrittenProtected, FOR_SOURCE_CHANGED},
        {"protected before the comparison", ProtectedBefore, FOR_ACCESS_DENIED},
        {"a recording after it, untouched", Recording, FOR_OK},
    };
    TempDir dir;
    for (const char* folder : {"card", "temp", "inbox"}) ASSERT_TRUE(QDir().mkpath(dir.file(folder)));
    QStringList cards;
    for (const Case& c : cases) {
        cards << dir.file(QString("card/%1.%2").arg(int(c.kind)).arg(c.kind == Recording ? "wav" : "dss"));
        ASSERT_TRUE(writeFile(cards.back(), QByteArray(20 * 1024, char('a' + int(c.kind)))));
        if (c.kind == ProtectedBefore) headers.protection[QFileInfo(cards.back()).fileName()].writeProtected = true;
    }
    const FileJobResult copied = copyOnHolding(cards, dir.file("temp"), dir.file("inbox"));
    ASSERT_EQ(copied.pairs.size(), std::size(cases));
    for (const PairOutcome& o : copied.pairs) {
        ASSERT_EQ(o.result, FOR_OK) << o.source.toStdString();
        ASSERT_TRUE(o.held && o.held->fd) << "not held open: " << o.source.toStdString();
    }
    auto replace = [&](const QString& card) {
        ASSERT_TRUE(writeFile(dir.file("new.tmp"), "new"));
        ASSERT_TRUE(
            ::rename(QFile::encodeName(dir.file("new.tmp")).constData(), QFile::encodeName(card).constData()) == 0);
    };
    for (qsizetype i = 0; i < cards.size(); ++i) {
        const QString& card = cards[i];
        switch (cases[i].kind) {
        case Replaced: replace(card); break;
        case Grown: {
            QFile f(card);
            ASSERT_TRUE(f.open(QIODevice::Append));
            ASSERT_EQ(f.write("more"), 4);
            break;
        }
        case RenamedAway: ASSERT_TRUE(QFile::rename(card, dir.file("card/away.dss"))); break;
        case WrittenProtected: {
            QFile f(card);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.seek(9));
            ASSERT_TRUE(f.putChar('P'));
            headers.protection[QFileInfo(card).fileName()].writeProtected = true;
            break;
        }
        default: break;
        }
    }
    FileFncTesting::SetStepHook([&](const char* step, const QString& path) {
        if (QByteArray(step) == "removing source" && path == cards[qsizetype(ReplacedLast)]) replace(path);
    });
    const FileJobResult gone = deleteAsCompared(cards, copied);
    FileFncTesting::SetStepHook(nullptr);
    ASSERT_EQ(gone.pairs.size(), std::size(cases));
    for (qsizetype i = 0; i < cards.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gone.pairs[size_t(i)].result, c.result);
        EXPECT_EQ(
            gone.pairs[size_t(i)].refused, c.kind == ProtectedBefore ? PairRefusal::WriteProtected : PairRefusal::None);
        EXPECT_EQ(QFileInfo::exists(cards[i]), c.result != FOR_OK && c.kind != RenamedAway);
        // Each descriptor was taken over by the delete, not opened again.
        EXPECT_FALSE(copied.pairs[size_t(i)].held->fd);
    }
    EXPECT_TRUE(QFileInfo::exists(dir.file("card/away.dss")));
    FileOpServices::SetHeaderService(nullptr);
}

// A copy on compares its copy with the card's file through the descriptor its first copy read it by, and
// keeps that very one for the delete. That file replaced under its name (its unlink moves its change time)
// or written between the copies does not arrive; replaced after the copy on, its delete leaves the new file
// under the name. A pair whose copy on fails closes the descriptor carried for it with the last outcome
// that holds it.
TEST(CopyOnward, ACopyOnComparesTheFileItsFirstCopyKeptOpen)
{
    FakeHeaders headers;
    FileOpServices::SetHeaderService(&headers);
    enum Kind { Untouched, ReplacedBetween, Written, CopyChanged, ReplacedAfter };
    const struct Case
    {
        const char* name;
        Kind kind;
        int copied, deleted;
    } cases[] = {
        {"untouched", Untouched, FOR_OK, FOR_OK},
        {"replaced between the copies", ReplacedBetween, FOR_SOURCE_CHANGED, -1},
        {"written between the copies", Written, FOR_SOURCE_CHANGED, -1},
        {"private copy changed", CopyChanged, FOR_WRITE_FAULT, -1},
        {"replaced after the copy on", ReplacedAfter, FOR_OK, FOR_SOURCE_CHANGED},
    };
    TempDir dir;
    for (const char* folder : {"card", "temp", "inbox"}) ASSERT_TRUE(QDir().mkpath(dir.file(folder)));
    QStringList cards;
    for (const Case& c : cases) {
        cards << dir.file(QString("card/%1.dss").arg(int(c.kind)));
        ASSERT_TRUE(writeFile(cards.back(), QByteArray(20 * 1024, char('a' + int(c.kind)))));
    }
    auto replace = [&](const QString& card) {
        ASSERT_TRUE(writeFile(dir.file("new.tmp"), "new"));
        ASSERT_EQ(::rename(QFile::encodeName(dir.file("new.tmp")).constData(), QFile::encodeName(card).constData()), 0);
    };
    const int before = openDescriptors();
    {
        auto change = [&](const FileJobResult& staged) {
            for (const PairOutcome& o : staged.pairs) {
                ASSERT_EQ(o.result, FOR_OK);
                ASSERT_TRUE(o.held && o.held->fd) << "not kept open: " << o.source.toStdString();
            }
            EXPECT_EQ(openIn(dir.file("card")), cards.size());
            replace(cards[qsizetype(ReplacedBetween)]);
            QFile grown(cards[qsizetype(Written)]);
            ASSERT_TRUE(grown.open(QIODevice::Append));
            ASSERT_EQ(grown.write("more"), 4);
            QByteArray copy = readFile(staged.pairs[size_t(CopyChanged)].finalTarget);
            copy[100] = char(copy[100] ^ 0x5a);
            ASSERT_TRUE(writeFile(staged.pairs[size_t(CopyChanged)].finalTarget, copy));
        };
        FileJobResult first;
        const FileJobResult copied = copyOnHolding(cards, dir.file("temp"), dir.file("inbox"), true, change, &first);
        ASSERT_EQ(copied.pairs.size(), std::size(cases));
        FileJobResult arrived;
        QStringList arrivedCards;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const PairOutcome& o = copied.pairs[size_t(c.kind)];
            EXPECT_EQ(o.result, c.copied);
            if (c.copied != FOR_OK) continue;
            EXPECT_EQ(o.held.get(), first.pairs[size_t(c.kind)].held.get()) << "opened again";
            EXPECT_EQ(readFile(o.finalTarget), QByteArray(20 * 1024, char('a' + int(c.kind))));
            arrived.pairs.push_back(o);
            arrivedCards << cards[qsizetype(c.kind)];
        }
        EXPECT_EQ(entries(dir.file("inbox")).size(), arrivedCards.size());
        // The ones that did not arrive are closed with their last holder.
        first = FileJobResult();
        EXPECT_EQ(openIn(dir.file("card")), arrivedCards.size());
        replace(cards[qsizetype(ReplacedAfter)]);
        const FileJobResult gone = deleteAsCompared(arrivedCards, arrived);
        ASSERT_EQ(gone.pairs.size(), size_t(arrivedCards.size()));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.copied == FOR_OK) {
                EXPECT_EQ(gone.pairs[size_t(arrivedCards.indexOf(cards[qsizetype(c.kind)]))].result, c.deleted);
            }
            EXPECT_EQ(QFileInfo::exists(cards[qsizetype(c.kind)]), c.deleted != FOR_OK);
        }
        EXPECT_EQ(readFile(cards[qsizetype(ReplacedBetween)]), QByteArray("new"));
        EXPECT_EQ(readFile(cards[qsizetype(ReplacedAfter)]), QByteArray("new"));
        EXPECT_EQ(openIn(dir.file("card")), 0);
    }
    EXPECT_EQ(openDescriptors(), before);
    FileOpServices::SetHeaderService(nullptr);
}

// Under the usual limit of 1,024 descriptors a copy on of more files than a quarter of it holds no more
// open than that, whether it opened them or its first copy kept them open for it: the rest are opened again
// by their delete, which takes them all. The first copy keeps no more open than that either, its copies
// for the copy on only where the originals left room. Every descriptor is closed with the last outcome
// that held it.
TEST(CopyOnward, OriginalsHeldOpenStayWithinTheDescriptorsToSpare)
{
    const int limit = testsupport::useUsualDescriptorLimit();
    ASSERT_GT(limit, 0);
    const int spare = CopyEngine::CopyPlan::DefaultBatchFiles();
    const int count = spare + 20;
    ASSERT_LE(spare + count, limit) << "the limit leaves no room for the test itself";
    TempDir dir;
    for (const char* folder : {"card", "temp", "inbox"}) ASSERT_TRUE(QDir().mkpath(dir.file(folder)));
    QStringList cards;
    for (int i = 0; i < count; ++i) {
        cards << dir.file(QString("card/%1.dss").arg(i, 4, 10, QChar('0')));
        ASSERT_TRUE(writeFile(cards.back(), QByteArray(3000 + i, char('a' + i % 26))));
    }
    const int before = openDescriptors();
    const struct
    {
        const char* name;
        bool carry, carryCopies;
        int cardsHeld, copiesHeld; // between the copies
    } cases[] = {
        {"opened by the copy on", false, false, 0, 0},
        {"kept open by the first copy", true, false, spare, 0},
        {"the copies kept open by the first copy", false, true, 0, spare},
        {"both kept open by the first copy", true, true, spare, 0},
    };
    for (const auto& [name, carry, carryCopies, cardsHeld, copiesHeld] : cases) {
        SCOPED_TRACE(name);
        for (int i = 0; i < count; ++i) {
            const QString card = dir.file(QString("card/%1.dss").arg(i, 4, 10, QChar('0')));
            if (!QFileInfo::exists(card)) {
                ASSERT_TRUE(QFile::rename(dir.file(QString("inbox/%1.dss").arg(i, 4, 10, QChar('0'))), card));
            }
        }
        ASSERT_TRUE(QDir(dir.file("temp")).removeRecursively() && QDir().mkpath(dir.file("temp")));
        auto between = [&](const FileJobResult&) {
            EXPECT_EQ(openIn(dir.file("card")), cardsHeld);
            EXPECT_EQ(openIn(dir.file("temp")), copiesHeld);
        };
        const FileJobResult copied
            = copyOnHolding(cards, dir.file("temp"), dir.file("inbox"), carry, between, nullptr, carryCopies);
        ASSERT_EQ(copied.pairs.size(), size_t(count));
        EXPECT_EQ(openIn(dir.file("temp")), 0);
        const auto held = std::count_if(
            copied.pairs.begin(), copied.pairs.end(), [](const PairOutcome& o) { return o.held && o.held->fd; });
        EXPECT_EQ(held, spare);
        EXPECT_EQ(openDescriptors(), before + spare);
        // What the first job kept closes with it: another job holds as many again.
        const FileJobResult gone = deleteAsCompared(cards, copied);
        for (const PairOutcome& o : gone.pairs) EXPECT_EQ(o.result, FOR_OK) << o.source.toStdString();
        EXPECT_EQ(entries(dir.file("card")), QStringList());
        EXPECT_EQ(entries(dir.file("inbox")).size(), count);
    }
    EXPECT_EQ(openDescriptors(), before);
}

// A file system known to be FAT keeps its times to two seconds: a file just written is looked at again
// until that step has passed, not only the kernel's finer one. Asked of the descriptor, this one is not FAT.
TEST(CopyOnward, AFileSystemKnownAsFatSettlesAFileByItsTwoSecondStep)
{
    TempDir dir;
    const QString path = dir.file("fresh.dss");
    ASSERT_TRUE(writeFile(path, QByteArray(3000, 'a')));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat st
    { };
    ASSERT_EQ(CopyEngine::LookSettled(fd, st, nullptr, true), FOR_OK);
    timespec now {};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    ::close(fd);
    constexpr qint64 kStep = 2000000000;
    const qint64 changed = std::max(qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec,
        qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
    EXPECT_GT((qint64(now.tv_sec) * 1000000000 + now.tv_nsec) / kStep, changed / kStep);
}
