// Folder lists filtered by header conditions, over a fixture folder that also holds a folder named like
// a dictation, a damaged dictation and a text file; bulk operations through a test job runner.
#include "dictfile/frames/CDssFile.h"
#include "dictfile/shell/CDssPropFileLst.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"

#include <optional>
#include "dictfile/frames/CDssFile.h"
#include "dictfile/shell/CDssPropFileLst.h"
#include "dictfile/DssServices.h"
#include "testsupport/TestSupport.h"
#include "dictfile/container/CDssHeader2.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using testsupport::TempDir;

namespace {

struct Fixture
{
    const char* name;
    int status;
    const char* workType;
    const char* received; // YYMMDDHHMMSS or empty
};

// The values differ on purpose: Brief and brief show that case counts in texts, e.DSS that it does
// not count in the file pattern, and c.dss and f.dss lack a received date or a work type.
const Fixture kFiles[] = {
    {"b.dss", 100, "Brief", "240201090000"},
    {"c.dss", 250, "brief", ""},
    {"e.DSS", 300, "Brief", "240301120000"},
    {"f.dss", 500, "", "240115000000"},
};

// Fatal gtest assertions need a function returning void, and a failing one leaves just this
// function, not the test that called it.
void makeFolder(const TempDir& dir)
{
    for (const Fixture& f : kFiles) {
        CDssFile file;
        ASSERT_EQ(file.SaveAs(dir.file(QString::fromLatin1(f.name)), true), 0);
        CDssHeader& h = file.GetHeader();
        h.SetStatus(f.status, true);
        // An empty work type is not written at all, so f.dss keeps what a new file has.
        if (*f.workType) h.Block2().SetWorkType(QString::fromLatin1(f.workType));
        // An empty text replaces the date that new files get.
        h.Block2().SetReceivedDate(QString::fromLatin1(f.received).left(6));
        // 240201090000 splits into the date 240201 and the time 090000; for an empty text both
        // parts are empty.
        h.Block2().SetReceivedTime(QString::fromLatin1(f.received).mid(6));
        h.SetAuthor(QStringLiteral("MEIER"));
        ASSERT_EQ(file.Close(true), 0);
    }
    // The folder matches *.dss by its name. The file inside shows later whether a bulk operation
    // went into the folder.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("a.dss")));
    testsupport::writeFile(dir.file(QStringLiteral("a.dss/inner.dss")), QByteArray(1024, '\xFF'));
    testsupport::writeFile(dir.file(QStringLiteral("z.dss")), QByteArray("not a dictation at all"));
    testsupport::writeFile(dir.file(QStringLiteral("n.txt")), QByteArray("text"));
}

QStringList names(const CFiles& files)
{
    // The order of the list is kept, so comparing names also checks the order of the scan.
    QStringList out;
    for (const QString& f : files) out << QFileInfo(f).fileName();
    return out;
}

QDateTime at(const char* text)
{
    // Qt reads a two-digit year as 19xx, so 24 becomes 1924 and the added 100 years make it 2024.
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyMMddHHmmss")).addYears(100);
}

// A safe stand-in for the file-operation job: copies never overwrite, a move deletes its source only
// after the copy is complete and equal.
int fakeJob(const DssFileJob& job)
{
    // Sources and targets belong together by index; a delete has no use for a target and does not
    // look at it.
    for (size_t i = 0; i < job.sources.size(); ++i) {
        const QString src = job.sources[i];
        if (job.operation == 3) {
            if (!QFile::remove(src)) return -1;
            continue;
        }
        QString dst = job.targets[i] + u'/' + QFileInfo(src).fileName();
        // The first free name wins: if b.dss exists, b#0.dss is tried, then b#1.dss.
        for (int n = 0; QFileInfo::exists(dst); ++n)
            dst = job.targets[i] + u'/' + QFileInfo(src).completeBaseName() + u'#' + QString::number(n) + u'.'
                + QFileInfo(src).suffix();
        // The job stops at the first failure with -1, and files handled before it stay moved,
        // copied or deleted.
        if (!QFile::copy(src, dst) || testsupport::readFile(src) != testsupport::readFile(dst)) return -1;
        if (job.operation == 1 && !QFile::remove(src)) return -1;
    }
    return 0;
}

} // namespace

TEST(DssPropFileLst, ConditionTableOverAFixtureFolder)
{
    TempDir dir;
    makeFolder(dir);
    struct Case
    {
        const char* what;
        // The function returns what AddCmd returned, so a refused condition fails the test instead
        // of silently widening the list.
        std::function<bool(CDssPropFileLst&)> add;
        QStringList expected;
    };
    // AddCmd takes field, comparison and operand. Fields here are 1 status, 5 received, 7 author
    // and 9 work type. Comparisons are 1 less, 2 equal, 3 greater, 4 after and 5 before, and a
    // minus sign negates them, so -1 is not less. Several conditions must all hold: c.dss has a
    // status below 300 but fails on brief. Without a received date it counts as before any of
    // these times.
    const Case cases[] = {
        {"no condition", [](CDssPropFileLst&) { return true; }, {"b.dss", "c.dss", "e.DSS", "f.dss"}},
        {"status < 250", [](CDssPropFileLst& l) { return l.AddCmd(1, 1, 250); }, {"b.dss"}},
        {"status >= 250", [](CDssPropFileLst& l) { return l.AddCmd(1, -1, CDssHeader::STATUS_250); },
            {"c.dss", "e.DSS", "f.dss"}},
        {"status = 300", [](CDssPropFileLst& l) { return l.AddCmd(1, 2, 300); }, {"e.DSS"}},
        {"status != 300", [](CDssPropFileLst& l) { return l.AddCmd(1, -2, 300); }, {"b.dss", "c.dss", "f.dss"}},
        {"status <= 250", [](CDssPropFileLst& l) { return l.AddCmd(1, -3, 250); }, {"b.dss", "c.dss"}},
        {"status > 250", [](CDssPropFileLst& l) { return l.AddCmd(1, 3, 250); }, {"e.DSS", "f.dss"}},
        {"worktype = Brief", [](CDssPropFileLst& l) { return l.AddCmd(9, 2, "Brief"); }, {"b.dss", "e.DSS"}},
        {"worktype != Brief", [](CDssPropFileLst& l) { return l.AddCmd(9, -2, QStringLiteral("Brief")); },
            {"c.dss", "f.dss"}},
        {"author = MEIER", [](CDssPropFileLst& l) { return l.AddCmd(7, 2, "MEIER"); },
            {"b.dss", "c.dss", "e.DSS", "f.dss"}},
        {"received after 1.2.", [](CDssPropFileLst& l) { return l.AddCmd(5, 4, at("240201080000")); },
            {"b.dss", "e.DSS"}},
        {"received before 1.2.", [](CDssPropFileLst& l) { return l.AddCmd(5, 5, at("240201080000")); },
            {"c.dss", "f.dss"}},
        {"received not after 1.2.", [](CDssPropFileLst& l) { return l.AddCmd(5, -4, at("240201090000")); },
            {"b.dss", "c.dss", "f.dss"}},
        {"received not before 1.2.", [](CDssPropFileLst& l) { return l.AddCmd(5, -5, at("240201090000")); },
            {"b.dss", "e.DSS"}},
        {"received exactly", [](CDssPropFileLst& l) { return l.AddCmd(5, 2, at("240301120000")); }, {"e.DSS"}},
        {"status and worktype", [](CDssPropFileLst& l) { return l.AddCmd(1, 1, 300) && l.AddCmd(9, 2, "Brief"); },
            {"b.dss"}},
    };
    for (const Case& c : cases) {
        // Conditions and results stay in the list object, so every case starts with a new one.
        CDssPropFileLst list(dir.path());
        ASSERT_TRUE(c.add(list)) << c.what;
        ASSERT_TRUE(list.ScanDir(QStringLiteral("*.dss"), false)) << c.what;
        // Even without a condition, the folder a.dss and the damaged z.dss are missing from the
        // result.
        EXPECT_EQ(names(list.GetList()), c.expected) << c.what;
    }
}

TEST(DssPropFileLst, InvalidConditionsAreRefused)
{
    CDssPropFileLst list;
    EXPECT_FALSE(list.AddCmd(1, 4, 200)); // code 4 is for times
    EXPECT_FALSE(list.AddCmd(9, 1, QStringLiteral("Brief"))); // texts compare only for equality
    EXPECT_FALSE(list.AddCmd(1, 2, QStringLiteral("Brief"))); // status takes a number
    // Times have their own codes 4 and 5 for the order; code 1 is refused, while 2 for equality
    // works with them.
    EXPECT_FALSE(list.AddCmd(5, 1, QDateTime::currentDateTime()));
    EXPECT_FALSE(list.AddCmd(11, 2, 1));
    // A condition can be checked against a header in memory, without a list or a file.
    CDssPropFileLst::CCmd cmd(1, 2, 100);
    CDssPropFileLst::CCmd copy(cmd);
    CDssHeader h;
    h.SetStatus(100, true);
    // Copies keep their operand, and so does the source.
    EXPECT_TRUE(cmd.CheckFile(h));
    EXPECT_TRUE(copy.CheckFile(h));
}

TEST(DssPropFileLst, RescanAppendsOnlyWhenForced)
{
    TempDir dir;
    makeFolder(dir);
    CDssPropFileLst list(dir.path());
    ASSERT_TRUE(list.AddCmd(1, 2, 100));
    list.ScanDir(QStringLiteral("*.dss"), false);
    // The second scan of the same folder returns without adding anything, otherwise b.dss would
    // already be listed twice here.
    list.ScanDir(QStringLiteral("*.dss"), false);
    EXPECT_EQ(list.GetList().size(), 1u);
    // Forcing runs the scan again but does not clear the list first, so callers that force a scan
    // have to expect duplicates.
    list.ScanDir(QStringLiteral("*.dss"), true);
    EXPECT_EQ(names(list.GetList()), (QStringList {"b.dss", "b.dss"}));

    std::vector<QString> messages;
    // The sink collects the text of each prompt and answers it with OK, so the test does not wait
    // for a user.
    platform::FunctionSink sink([&](const platform::Prompt& p) {
        messages.push_back(p.text);
        return int(platform::IDOK);
    });
    // The optional allows the guard to be ended before the end of the test, and in_place builds it
    // there without a move.
    std::optional<platform::SinkGuard> answers(std::in_place, &sink);
    list.cd(dir.file(QStringLiteral("missing")));
    // A missing folder leads to one message, yet the scan returns true and the two earlier entries
    // stay. The return value therefore does not tell whether the folder was there.
    EXPECT_TRUE(list.ScanDir(QStringLiteral("*.dss"), false));
    answers.reset();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(list.GetList().size(), 2u);
}

TEST(DssPropFileLst, BulkOperationsLeaveFoldersAndDamagedFilesAlone)
{
    TempDir dir, target;
    makeFolder(dir);
    std::vector<DssFileJob> jobs;
    // The runner replaces the default job and keeps a copy of every request. It holds a reference
    // to jobs, so it must not remain set after this test.
    DssServices::SetFileJobRunner([&](const DssFileJob& job) {
        jobs.push_back(job);
        return fakeJob(job);
    });

    CDssPropFileLst list(dir.path());
    // The status of f.dss is 500, so this condition leaves it out and it has to stay behind in the
    // move.
    ASSERT_TRUE(list.AddCmd(1, -2, 500));
    ASSERT_TRUE(list.ScanDir(QStringLiteral("*.dss"), false));
    // An unknown operation is refused before a job is handed out.
    EXPECT_FALSE(list.FileCmd(4, target.path(), false));
    EXPECT_TRUE(jobs.empty());

    ASSERT_TRUE(list.FileCmd(1, target.path(), false));
    // All three files travel in one job, not in one job per file.
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].operation, 1);
    EXPECT_EQ(jobs[0].shellFlags, 0x44);
    EXPECT_TRUE(jobs[0].unique && jobs[0].withText && !jobs[0].noProtectionTest);
    EXPECT_EQ(QDir(target.path()).entryList(QDir::Files, QDir::Name), (QStringList {"b.dss", "c.dss", "e.DSS"}));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
        (QStringList {"a.dss", "f.dss", "n.txt", "z.dss"}));

    CDssPropFileLst all(dir.path());
    // After the move, f.dss is the last readable dictation. The pattern * offers the scan the
    // folder, the text file and the damaged file as well, and a delete must touch none of them.
    ASSERT_TRUE(all.ScanDir(QStringLiteral("*"), false));
    ASSERT_TRUE(all.FileCmd(3, QString(), true));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
        (QStringList {"a.dss", "n.txt", "z.dss"}));
    // A recursive delete of a.dss would have taken this file along.
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("a.dss/inner.dss"))));
    // Clearing the runner brings back the default job, which the next test relies on, and drops
    // the reference to the local jobs.
    DssServices::SetFileJobRunner(nullptr);
}

TEST(DssPropFileLst, BulkCopyThroughTheFileOperationJob)
{
    // The default job: readable dictations are copied under unique names, the rest stays where it is.
    TempDir dir, target;
    makeFolder(dir);
    // The target already holds a file named like one of the sources, so the copy of b.dss has to
    // take another name.
    ASSERT_TRUE(testsupport::writeFile(target.file("b.dss"), "already there"));
    CDssPropFileLst list(dir.path());
    ASSERT_TRUE(list.ScanDir(QStringLiteral("*"), false));
    ASSERT_TRUE(list.FileCmd(2, target.path(), false));
    const QStringList copied = QDir(target.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_TRUE(copied.contains("b.dss") && copied.contains("c.dss"));
    EXPECT_EQ(testsupport::readFile(target.file("b.dss")), QByteArray("already there"));
    EXPECT_FALSE(copied.contains("z.dss")); // damaged
    EXPECT_FALSE(QFileInfo(target.file("a.dss")).exists()); // a folder
    // One file was there before and each listed dictation adds one, 4 + 1 = 5. A copy that
    // replaced b.dss would leave 4.
    EXPECT_EQ(copied.size(), list.GetList().size() + 1);
}

TEST(DssPropFileLst, AlternativesAndStrictListsOverMissingDatesAndLinks)
{
    TempDir dir, outside;
    makeFolder(dir);
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("b.dss")), dir.file(QStringLiteral("l.dss"))));
    ASSERT_TRUE(QFile::copy(dir.file(QStringLiteral("f.dss")), outside.file(QStringLiteral("o.dss"))));
    // The target of this link is a copy of f.dss with status 500, so the cases below leave m.dss
    // out by its status; the unconditional list at the end tests the link itself.
    ASSERT_TRUE(QFile::link(outside.file(QStringLiteral("o.dss")), dir.file(QStringLiteral("m.dss"))));
    const QDateTime cut = at("240215000000");
    struct Case
    {
        const char* what;
        bool strict;
        QStringList expected;
    };
    // status 100 or 250, each received before the cut: c.dss (250) has no received date.
    const Case cases[] = {
        {"missing date compares as -1, links followed", false, {"b.dss", "c.dss", "l.dss"}},
        {"strict: missing date never holds, links skipped", true, {"b.dss"}},
    };
    for (const Case& c : cases) {
        CDssPropFileLst list(dir.path());
        // The same conditions run with both settings, so differences between the results come from
        // the strict flag alone.
        list.SetStrict(c.strict);
        ASSERT_TRUE(list.AddCmd(1, 2, 100) && list.AddCmd(5, 5, cut));
        // Conditions before and after this call form two groups. All conditions within a group
        // must hold, and one fulfilled group is enough. The cut has to be repeated because a group
        // does not take over conditions from the one before.
        list.AddAlternative();
        ASSERT_TRUE(list.AddCmd(1, 2, 250) && list.AddCmd(5, 5, cut));
        ASSERT_TRUE(list.ScanDir(QStringLiteral("*.dss"), false));
        EXPECT_EQ(names(list.GetList()), c.expected) << c.what;
        // CheckFile applies the rules of the scan to a single path: the link leads to b.dss, which
        // fulfils the first group, so the strict flag decides.
        EXPECT_EQ(list.CheckFile(dir.file(QStringLiteral("l.dss"))), !c.strict) << c.what;
        EXPECT_FALSE(list.CheckFile(dir.file(QStringLiteral("e.DSS")))) << c.what << ": status 300";
        EXPECT_FALSE(list.CheckFile(dir.file(QStringLiteral("a.dss")))) << c.what << ": a folder";
    }
    // A link to a dictation outside is not listed by a strict list, whatever it matches.
    CDssPropFileLst strict(dir.path());
    strict.SetStrict(true);
    ASSERT_TRUE(strict.ScanDir(QStringLiteral("*.dss"), false));
    // Without conditions every readable dictation would qualify, so the absence of l.dss and m.dss
    // comes from their being links.
    EXPECT_EQ(names(strict.GetList()), (QStringList {"b.dss", "c.dss", "e.DSS", "f.dss"}));
}
