// Dictations moved on and off a card that lies on another file system than the work folders (tmpfs when
// there is one), listed in a rewritten mount table: nothing is lost and nothing overwritten.
#include "cards/tests/CardDir.h"
#include "CardFixture.h"

#include "base/CopyEngine.h"
#include "base/FileOpResult.h"
#include "base/FileOpServices.h"
#include "cards/CMMCContainerEx.h"
#include "controls/CProgressReceiver.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace {

using cardtest::CardDir;

// One call to the operation log as it came in; the last argument of addToList is not kept.
struct ProtocolEntry
{
    QString ident;
    int operation;
    QString source;
    QString target;
    int result;
};

// Keeps the entries in the order of the calls, so a test can tell from an index whether a copy was
// logged before a delete.
class RecordingLog : public IOperationLog
{
public:
    std::vector<ProtocolEntry> entries;
    int addToList(const QString& ident, int operation, const QString& source, const QString& target, int result,
        const QString&) override
    {
        entries.push_back({ident, operation, source, target, result});
        return 1;
    }
};

// The container under test, with its card status reports and its operation hook made countable.
// The work itself stays with the base class.
class CardOps : public CMMCContainerEx
{
public:
    using CMMCContainerEx::CMMCContainerEx;
    // One ready flag per status report; the status text is dropped. An empty list after a job
    // means that no card status was reported.
    QList<bool> statuses;
    int hookCalls = 0;
    void OnSetMMCStatus(bool ready, const QString&) override { statuses << ready; }

protected:
    // Counts the job and then passes it on unchanged, so the count shows whether a job went
    // through this virtual method without changing its outcome.
    FileJobResult _DssAction(FileJob& job) override
    {
        ++hookCalls;
        return CMMCContainerEx::_DssAction(job);
    }
};

// Builds a container file list from strings. Empty strings are kept as entries, which lets a test
// pass a pair without a source.
CFiles files(const QStringList& l)
{
    CFiles f;
    for (const QString& s : l) f.push_back(s);
    return f;
}

bool exists(const QString& p)
{
    return QFileInfo::exists(p);
}

// A card in the mount table with its recorder configuration, two dictations and a work folder.
struct CardOpsFixture
{
    // Builds the card first and lists it in the mount table afterwards, so InitInstance finds a
    // mounted volume with its recorder configuration already in place.
    CardOpsFixture()
    {
        root = card.path();
        QDir(root).mkpath("DSS/FOLDERA");
        QDir(root).mkpath("SYSTEM");
        testsupport::writeFile(root + "/SYSTEM/HVConf.ini", "[DEVICE]\r\nVERSION=0611;12;1.5;1.2\r\n");
        a = root + "/DSS/FOLDERA/a.dss";
        b = root + "/DSS/FOLDERA/b.dss";
        // The two dictations differ in length and fill byte, so mixed up or shortened contents
        // show when a copy is read back.
        testsupport::writeFile(a, QByteArray(200000, 'a'));
        testsupport::writeFile(b, QByteArray(150000, 'b'));
        work = f.dir.file("work");
        QDir().mkpath(work);
        // With the default major this gives the table line "40 30 241:7 / <root> rw,nosuid - vfat
        // /dev/sdx7 rw", a device number different from the 240:1 of the root file system.
        f.setMounts({{root, 7}});
        // Replaces the real wait: the length is noted and the call returns at once. sourcesAtPause
        // is set anew at every pause, so it holds the state at the latest one.
        CMMCContainerEx::SetPauseFunction([this](unsigned ms) {
            pauses << ms;
            sourcesAtPause = exists(a) && exists(b);
        });
        platform::GuiBridge::setSink(&sink);
        ops.SetProtocolList(&log);
        ops.SetIdent("VESSIK");
        ops.InitInstance(root);
        // Drops whatever InitInstance reported, so that the tests see only the reports made by
        // their own operations.
        ops.statuses.clear();
    }
    // The hooks, the pause function and the sink are static settings that refer to objects of this
    // fixture or of the test. They are cleared here, before the members go, so no later call
    // reaches a dead object.
    ~CardOpsFixture()
    {
        FileFncTesting::SetStepHook(nullptr);
        FileFncTesting::SetCopyFaultHook(nullptr);
        CMMCContainerEx::SetPauseFunction(nullptr);
        platform::GuiBridge::setSink(nullptr);
    }

    // The order of the members matters. The environment and mount table of f must be set up before
    // the card and the container exist, and ops comes last so that it is destroyed while the log
    // and the sink it was given are still alive.
    CardFixture f;
    CardDir card;
    QString root, a, b, work;
    QList<unsigned> pauses;
    bool sourcesAtPause = false;
    platform::RecordingSink sink;
    RecordingLog log;
    CardOps ops {false};
};

// No progress: bit 4 with no window.
constexpr quint32 kQuiet = 0x10;

} // namespace

TEST(CardOperation, MoveOffTheCardCopiesChecksPausesThenDeletesWithUniqueNames)
{
    CardOpsFixture x;
    testsupport::writeFile(x.work + "/a.dss", "someone else's");
    // The targets go in as folders and come back as the full names of the files written, so the
    // list must be a variable that the call can change.
    CFiles targets = files({x.work, x.work});
    std::vector<int> results;
    ASSERT_TRUE(x.ops.DssAction(files({x.a, x.b}), CFileFnc::OP_MOVE, targets, CDssHeader::STATUS_NONE,
        kQuiet | CMMCContainerEx::DSSACT_UNIQUE, 0, &results));
    // The name a.dss is taken in the work folder, so the copy becomes a#0.dss; b.dss is free and
    // keeps its name.
    EXPECT_EQ(targets[0], x.work + "/a#0.dss");
    EXPECT_EQ(targets[1], x.work + "/b.dss");
    EXPECT_EQ(results, (std::vector<int> {FOR_OK, FOR_OK}));
    EXPECT_EQ(testsupport::readFile(targets[0]), QByteArray(200000, 'a'));
    EXPECT_EQ(testsupport::readFile(x.work + "/a.dss"), "someone else's");
    EXPECT_FALSE(exists(x.a));
    EXPECT_FALSE(exists(x.b));
    // The pause before the delete came while both sources were still there, after a card check.
    ASSERT_FALSE(x.pauses.isEmpty());
    EXPECT_EQ(x.pauses.first(), 1000u);
    EXPECT_TRUE(x.sourcesAtPause);
    EXPECT_FALSE(x.ops.statuses.isEmpty());
    // One call for two files: the hook runs per job, not per file.
    EXPECT_EQ(x.ops.hookCalls, 1);
    // Copies, then deletes, each in the protocol under the program's ident.
    ASSERT_EQ(x.log.entries.size(), 4u);
    // Two files give four entries. The delete of the first source stands at index 2, behind the
    // copies, so the job does not finish one file before it starts the next.
    EXPECT_EQ(x.log.entries[0].operation, CFileFnc::OP_COPY);
    EXPECT_EQ(x.log.entries[0].ident, "VESSIK");
    EXPECT_EQ(x.log.entries[2].operation, CFileFnc::OP_DELETE);
    EXPECT_EQ(x.log.entries[2].source, x.a);
}

TEST(CardOperation, CardPulledBetweenCopyAndDeleteKeepsTheSources)
{
    CardOpsFixture x;
    // The recorder goes offline once the copies are under their names.
    FileFncTesting::SetStepHook([&](const char* step, const QString&) {
        if (QByteArray(step) == "folder flushed") QFile::remove(x.root + "/SYSTEM/HVConf.ini");
    });
    CFiles targets = files({x.work, x.work});
    std::vector<int> results;
    EXPECT_FALSE(x.ops.DssAction(files({x.a, x.b}), CFileFnc::OP_MOVE, targets, CDssHeader::STATUS_NONE,
        kQuiet | CMMCContainerEx::DSSACT_UNIQUE, 0, &results));
    EXPECT_TRUE(exists(x.a));
    EXPECT_TRUE(exists(x.b));
    EXPECT_TRUE(exists(x.work + "/a.dss"));
    EXPECT_TRUE(x.pauses.isEmpty()); // no delete was attempted
    // The copies are in place, yet the job returns false: this result tells a finished copy whose
    // source remains from a finished move, which gives FOR_OK.
    EXPECT_EQ(results, (std::vector<int> {CMMCContainerEx::RESULT_SOURCE_KEPT, CMMCContainerEx::RESULT_SOURCE_KEPT}));
    for (const ProtocolEntry& e : x.log.entries) EXPECT_NE(e.operation, CFileFnc::OP_DELETE);
    // The card is reported not ready.
    ASSERT_FALSE(x.sink.prompts().isEmpty());
    EXPECT_EQ(x.sink.last().kind, "error");
}

TEST(CardOperation, FailingFlushOnAMoveToTheCardDeletesNothing)
{
    CardOpsFixture x;
    const QString local = x.work + "/new.dss";
    testsupport::writeFile(local, QByteArray(50000, 'n'));
    // The card leaves the mount table after the copy: its flush cannot be trusted.
    FileFncTesting::SetStepHook([&](const char* step, const QString&) {
        if (QByteArray(step) == "folder flushed") x.f.setMounts({});
    });
    CFiles targets = files({x.root + "/DSS/FOLDERA"});
    EXPECT_FALSE(x.ops.DssAction(files({local}), CFileFnc::OP_MOVE, targets, CDssHeader::STATUS_NONE, kQuiet, 0));
    // The local source must still be whole, because at this point it may be the only copy that is
    // certain to exist.
    EXPECT_EQ(testsupport::readFile(local), QByteArray(50000, 'n'));
    EXPECT_TRUE(x.pauses.isEmpty());
}

TEST(CardOperation, ACopyCorruptedAfterItsWriteIsRemovedAndItsSourceKept)
{
    CardOpsFixture x;
    // The hook gets the source and the file just written. It changes one byte at offset 1000 and
    // leaves the length at 150000, so a comparison of sizes would not find the damage; the
    // contents must be compared.
    FileFncTesting::SetCopyFaultHook([](const QString& source, const QString& written) {
        if (source.endsWith("b.dss")) {
            QFile f(written);
            if (f.open(QIODevice::ReadWrite)) {
                f.seek(1000);
                f.write("X");
            }
        }
        // Zero reports no error for the copy, so the job goes on to its own check and must find
        // the change itself.
        return 0;
    });
    CFiles targets = files({x.work, x.work});
    std::vector<int> results;
    EXPECT_FALSE(
        x.ops.DssAction(files({x.a, x.b}), CFileFnc::OP_MOVE, targets, CDssHeader::STATUS_NONE, kQuiet, 0, &results));
    EXPECT_TRUE(exists(x.a));
    EXPECT_TRUE(exists(x.b));
    EXPECT_FALSE(exists(x.work + "/b.dss"));
    ASSERT_EQ(results.size(), 2u);
    // The copy of a.dss is good, but its source stays because the other pair failed: one bad copy
    // holds back the deletes of the whole job.
    EXPECT_EQ(results[0], CMMCContainerEx::RESULT_SOURCE_KEPT);
    EXPECT_EQ(results[1], FOR_WRITE_FAULT);
    // No partial file is left beside the targets.
    EXPECT_EQ(QDir(x.work).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(CardOperation, AnExistingTargetIsNeverOverwritten)
{
    CardOpsFixture x;
    testsupport::writeFile(x.work + "/a.dss", "keep me");
    // The target is a full file name here, not a folder, so the clash is with exactly the name
    // that was asked for.
    CFiles targets = files({x.work + "/a.dss"});
    std::vector<int> results;
    // Undo off without unique names: once a silent overwrite.
    EXPECT_FALSE(x.ops.DssAction(files({x.a}), CFileFnc::OP_MOVE, targets, CDssHeader::STATUS_NONE,
        kQuiet | CMMCContainerEx::DSSACT_UNDO_OFF, 0, &results));
    EXPECT_EQ(testsupport::readFile(x.work + "/a.dss"), "keep me");
    EXPECT_TRUE(exists(x.a));
    // The clash is reported for the pair, and as nothing was copied, the source has to stay as
    // well.
    EXPECT_EQ(results, (std::vector<int> {FOR_ALREADY_EXISTS}));
}

TEST(CardOperation, KindSixIsAPlainJobAndAnEmptyCopySourceFailsOnlyItsPair)
{
    CardOpsFixture x;
    CFiles targets = files({x.work});
    // The same kind of move from the card as in the first test, but with this operation the source
    // goes without any pause.
    ASSERT_TRUE(x.ops.DssAction(files({x.a}), CFileFnc::OP_MOVE_ALT, targets, CDssHeader::STATUS_NONE, 0, 0));
    EXPECT_FALSE(exists(x.a));
    EXPECT_TRUE(exists(x.work + "/a.dss"));
    EXPECT_TRUE(x.pauses.isEmpty());
    EXPECT_TRUE(x.ops.statuses.isEmpty()); // no card checks

    CFiles copyTargets = files({x.work, x.work});
    std::vector<int> results;
    // The pair without a source gets its own error and the next one is still copied. The return
    // value is false all the same, so a caller has to read the results to learn which files
    // arrived.
    EXPECT_FALSE(x.ops.DssAction(
        files({QString(), x.b}), CFileFnc::OP_COPY, copyTargets, CDssHeader::STATUS_NONE, kQuiet, 0, &results));
    EXPECT_TRUE(exists(x.work + "/b.dss"));
    EXPECT_TRUE(exists(x.b));
    EXPECT_EQ(results, (std::vector<int> {FOR_INVALID_FILES, FOR_OK}));
}

TEST(CardOperation, BitThirtyOnePassesTheHookAndUnequalListsDoNothing)
{
    CardOpsFixture x;
    CFiles targets = files({x.work});
    ASSERT_TRUE(x.ops.DssAction(files({x.a}), CFileFnc::OP_COPY, targets, CDssHeader::STATUS_NONE, kQuiet, 0));
    EXPECT_EQ(x.ops.hookCalls, 1);
    // A fresh list, since a job writes the final file names back into its targets.
    CFiles again = files({x.work});
    ASSERT_TRUE(x.ops.DssAction(
        files({x.b}), CFileFnc::OP_COPY, again, CDssHeader::STATUS_NONE, kQuiet | CMMCContainerEx::DSSACT_NO_HOOK, 0));
    // The second job succeeded but the count stayed at 1, so it ran without passing through
    // _DssAction.
    EXPECT_EQ(x.ops.hookCalls, 1);

    // One source against two targets: the lists are matched pair by pair, so unequal lengths are
    // refused. The call below has no source at all and is refused too.
    CFiles two = files({x.work, x.work});
    EXPECT_FALSE(x.ops.DssAction(files({x.a}), CFileFnc::OP_COPY, two, CDssHeader::STATUS_NONE, kQuiet, 0));
    EXPECT_FALSE(x.ops.DssAction(CFiles(), CFileFnc::OP_COPY, x.work, CDssHeader::STATUS_NONE, kQuiet, 0));
}

TEST(CardOperation, AProgressWindowHearsBeginAndEnd)
{
    CardOpsFixture x;
    QList<int> seen;
    // Notes the active value of each progress event in order, and hands all other events to
    // QObject.
    class Window : public QObject
    {
    public:
        QList<int>* seen;
        bool event(QEvent* e) override
        {
            if (e->type() == CProgressActiveEvent::eventType()) {
                *seen << static_cast<CProgressActiveEvent*>(e)->active();
                return true;
            }
            return QObject::event(e);
        }
    } window;
    window.seen = &seen;
    CFiles targets = files({x.work});
    // The flags are the same as in the quiet jobs; the window handle given as the extra argument
    // is what makes the progress events arrive.
    ASSERT_TRUE(x.ops.DssAction(files({x.a}), CFileFnc::OP_COPY, targets, CDssHeader::STATUS_NONE, kQuiet,
        CMMCContainerEx::ProgressWindowHandle(&window)));
    // Events are processed while waiting, so posted ones can be delivered. If two do not come in
    // time, the comparison below fails and shows what was seen.
    CardFixture::waitFor([&] { return seen.size() == 2; });
    EXPECT_EQ(seen, (QList<int> {1, 0}));
}

// ---- the temporary copies of the card's configuration ----

TEST(CardTempCopies, TakenOncePerCardInAPrivateFolderWithTheTrailingNulBlanked)
{
    CardOpsFixture x;
    const QString head = x.root + "/SYSTEM/dsshead.bin", conf = x.root + "/SYSTEM/HVConf.ini";
    testsupport::writeFile(head, QByteArray(1536, '\x01'));
    // The length must be given: without it the array would end at the first NUL, after 13 bytes.
    // With it there are 17, a NUL at index 13 and another as the last byte.
    testsupport::writeFile(conf, QByteArray("[DEVICE]\r\nX=1\0\r\n\0", 17));
    ASSERT_TRUE(x.ops.CreateTempCopies(head, conf));
    const CFiles copies = x.ops.TempCopies();
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(testsupport::readFile(copies[0]), QByteArray(1536, '\x01'));
    // Only the last byte changes; a NUL inside stays.
    EXPECT_EQ(testsupport::readFile(copies[1]), QByteArray("[DEVICE]\r\nX=1\0\r\n ", 17));
    struct stat st
    { };
    ASSERT_EQ(stat(QFile::encodeName(QFileInfo(copies[0]).path()).constData(), &st), 0);
    // The permission bits must be exactly those of the owner: read, write and enter, with nothing
    // for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Taking the copies does not go through the operation hook, so it does not count as a job on
    // dictations.
    EXPECT_EQ(x.ops.hookCalls, 0);

    // The same card again: the same copies, not taken again.
    testsupport::writeFile(head, "changed on the card");
    // The second call succeeds without reading the card again, so a change made on the card in the
    // meantime does not show in the copies.
    ASSERT_TRUE(x.ops.CreateTempCopies(head, conf));
    EXPECT_EQ(x.ops.TempCopies(), copies);
    EXPECT_EQ(testsupport::readFile(copies[0]), QByteArray(1536, '\x01'));

    // Any drive that leaves takes them away, with their folder.
    x.ops.OnMMCDeviceChange("/media/other", false, false);
    // The root that left is not this card's, and the copies go all the same. A caller must not
    // keep their paths across a device change.
    EXPECT_TRUE(x.ops.TempCopies().empty());
    EXPECT_FALSE(exists(copies[0]));
    EXPECT_FALSE(exists(QFileInfo(copies[0]).path()));
}

TEST(CardTempCopies, AFailedCopyGivesFalseAndNoCopies)
{
    CardOpsFixture x;
    const QString head = x.root + "/SYSTEM/dsshead.bin", conf = x.root + "/SYSTEM/HVConf.ini";
    testsupport::writeFile(head, QByteArray(1536, '\x01'));
    // Only the configuration file fails, with an I/O error; the header file can be copied. The
    // list must be empty even so, because the two copies are of use only as a pair.
    FileFncTesting::SetCopyFaultHook(
        [](const QString& source, const QString&) { return source.endsWith("HVConf.ini") ? EIO : 0; });
    EXPECT_FALSE(x.ops.CreateTempCopies(head, conf));
    EXPECT_TRUE(x.ops.TempCopies().empty());
    EXPECT_FALSE(x.ops.CreateTempCopies(head, x.root + "/SYSTEM/missing.ini"));
    // Restoring without copies counts as success, so a caller need not ask first whether there are
    // any.
    EXPECT_TRUE(x.ops.RestoreTempCopies(head, conf, false)); // nothing to restore
}

TEST(CardTempCopies, RestoreReplacesTheCardFilesAndABrokenOneLeavesThemWhole)
{
    CardOpsFixture x;
    const QString head = x.root + "/SYSTEM/dsshead.bin", conf = x.root + "/SYSTEM/HVConf.ini";
    testsupport::writeFile(head, QByteArray(1536, '\x01'));
    const QByteArray original = testsupport::readFile(conf);
    ASSERT_TRUE(x.ops.CreateTempCopies(head, conf));
    const CFiles copies = x.ops.TempCopies();
    {
        // Holds the copies for the length of this block. The removal asked for inside it is put
        // off, and it takes effect when the lock is released at the closing brace.
        CMMCContainerEx::CopiesLock editing(x.ops);
        testsupport::writeFile(copies[1] + ".tmp", "[DEVICE]\r\nVERSION=edited\r\n");
        // QFile::rename does not replace an existing file, so the old copy has to be removed
        // before the new one can take its name.
        QFile::remove(copies[1]);
        QFile::rename(copies[1] + ".tmp", copies[1]);
        // A removal while the copies are in use waits until they are free.
        x.ops.OnMMCDeviceChange("/media/other", false, false);
        EXPECT_TRUE(exists(copies[1]));
    }
    EXPECT_TRUE(x.ops.TempCopies().empty());

    // The earlier copies are gone, so this call takes new ones from the card, and the edit has to
    // be made again on them.
    ASSERT_TRUE(x.ops.CreateTempCopies(head, conf));
    const CFiles fresh = x.ops.TempCopies();
    testsupport::writeFile(fresh[1] + ".tmp", "[DEVICE]\r\nVERSION=edited\r\n");
    QFile::remove(fresh[1]);
    QFile::rename(fresh[1] + ".tmp", fresh[1]);

    ASSERT_TRUE(x.ops.RestoreTempCopies(head, conf, false));
    EXPECT_EQ(testsupport::readFile(conf), "[DEVICE]\r\nVERSION=edited\r\n");
    // The header copy was not edited, so after the restore the card holds the same 1536 bytes as
    // before.
    EXPECT_EQ(testsupport::readFile(head), QByteArray(1536, '\x01'));
    EXPECT_FALSE(exists(conf + ".new"));
    EXPECT_EQ(x.ops.TempCopies(), fresh); // the copies stay for another restore

    // The card is pulled after the new files reached it under their own names: the old ones stay.
    testsupport::writeFile(fresh[1], "[DEVICE]\r\nVERSION=second\r\n");
    // Takes the card out of the mount table in the middle of the restore, when the new contents
    // are written but do not yet carry the final names.
    FileFncTesting::SetStepHook([&](const char* step, const QString&) {
        if (QByteArray(step) == "folder flushed") x.f.setMounts({});
    });
    EXPECT_FALSE(x.ops.RestoreTempCopies(head, conf, false));
    // The card still has the text of the first restore, not "second", and the ".new" file is
    // cleaned up.
    EXPECT_EQ(testsupport::readFile(conf), "[DEVICE]\r\nVERSION=edited\r\n");
    EXPECT_EQ(testsupport::readFile(head), QByteArray(1536, '\x01'));
    EXPECT_FALSE(exists(conf + ".new"));
}

TEST(CardOperation, ACardNotReadyTravelsInTheResultAndOnlyTheCallerTellsIt)
{
    CardOpsFixture x;
    FileFncTesting::SetStepHook([&](const char* step, const QString&) {
        if (QByteArray(step) == "folder flushed") QFile::remove(x.root + "/SYSTEM/HVConf.ini");
    });
    // Builds the job directly and calls Run instead of DssAction, so the outcome comes back as a
    // value with one record per pair.
    FileJob job;
    job.operation = FileJob::Move;
    job.sources = files({x.a, x.b});
    job.targets = files({x.work, x.work});
    job.options = FileJobOption::Verify | FileJobOption::UniqueNames | FileJobOption::Protocol;
    const FileJobResult r = x.ops.Run(job);
    EXPECT_TRUE(r.cardNotReady);
    EXPECT_FALSE(r.ok());
    ASSERT_EQ(r.pairs.size(), 2u);
    for (const PairOutcome& o : r.pairs) {
        EXPECT_EQ(o.result, CMMCContainerEx::RESULT_SOURCE_KEPT);
        // Copying, checking and deleting are recorded separately, so the result can say that a
        // good copy exists although the move is not complete.
        EXPECT_TRUE(o.written && o.verified);
        EXPECT_FALSE(o.deleted);
        EXPECT_TRUE(exists(o.source));
        EXPECT_TRUE(exists(o.finalTarget));
    }
    EXPECT_EQ(x.ops.hookCalls, 0); // no history asked for: the container's own operation
    // Run itself shows nothing; the prompt sink stays empty even though the card was not ready.
    EXPECT_TRUE(x.sink.prompts().isEmpty());

    // The caller decides what the user sees, through the asking interface it gives.
    struct Answers : IAskUser
    {
        QList<unsigned> told;
        int Message(long, unsigned id, const QString&) override
        {
            told << id;
            return platform::IDOK;
        }
        int Text(long, const QString&) override { return platform::IDOK; }
        int Password(QString&, const QString&, bool, ICryptUserData*) override { return platform::IDCANCEL; }
    } answers;
    CMMCContainerEx::TellUser(r, answers);
    // Two pairs were held back, but the user is told once: the message belongs to the job, not to
    // each file.
    EXPECT_EQ(answers.told, QList<unsigned> {7590u});
    EXPECT_TRUE(x.sink.prompts().isEmpty());
}

namespace {
// Dictations whose name starts with "p" are write protected.
class NamedProtection final : public IDictationHeaderService
{
public:
    // Always gives an answer, taken from the file name alone, so the dictations of the test need
    // no real header.
    std::optional<Protection> ReadProtection(const QString& path, bool) override
    {
        return Protection {QFileInfo(path).fileName().startsWith(u'p'), 0xFFFF};
    }
    bool UpdateHeader(const QString&, int, const QString&) override { return true; }
};
} // namespace

// A long delete reads its dictations ahead: one already gone is passed over as before and fails nothing,
// a protected one stays, the rest go.
TEST(CardOperation, LongDeletePassesOverAGoneSourceAndKeepsAProtectedOne)
{
    CardOpsFixture x;
    NamedProtection headers;
    // The service is a static setting that points at a local object. It is taken back right after
    // the job, before the results are checked.
    FileOpServices::SetHeaderService(&headers);
    CFiles sources;
    for (int i = 0; i < 40; ++i) {
        sources.push_back(x.work + QString(i == 7 ? "/p%1.dss" : "/d%1.dss").arg(i));
        if (i == 20) continue; // gone before the job
        ASSERT_TRUE(testsupport::writeFile(sources.back(), "x"));
    }
    // A delete has no targets, but the lists must be of equal length, so each source gets an empty
    // entry.
    CFiles targets(sources.size(), QString());
    std::vector<int> results;
    const bool done
        = x.ops.DssAction(sources, CFileFnc::OP_DELETE, targets, CDssHeader::STATUS_NONE, kQuiet, 0, &results);
    FileOpServices::SetHeaderService(nullptr);
    // The job counts as done although two of its 40 results are not FOR_OK. Whether a certain file
    // was deleted can only be read from the results.
    EXPECT_TRUE(done);
    ASSERT_EQ(results.size(), size_t(sources.size()));
    for (int i = 0; i < 40; ++i) {
        const int expected = i == 7 ? FOR_ACCESS_DENIED : i == 20 ? FOR_FILE_NOT_FOUND : FOR_OK;
        EXPECT_EQ(results[size_t(i)], expected) << i;
        // Only p7.dss is still there; number 20 was never written, so it is absent like the
        // deleted ones.
        EXPECT_EQ(exists(sources[i]), i == 7) << i;
    }
}
