// The document log on real files: creating and re-pointing it, appending steps (also from two programs
// at once), the questions over its records, notes with line breaks, damaged counts, the choice among
// several text documents and the deletion index.
#include "documents/tests/DocLogFixture.h"

#include "base/UtilsStrings.h"
#include "platform/MessageCodes.h"
#include "users/UserContainer.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>

using platform::IniFile;

namespace {

// Puts the section names before the bar and the keys of INFO after it, in file order, so one
// comparison catches an extra section, an extra key or a changed order.
QString infoKeys(const QString& file)
{
    IniFile ini(file);
    return ini.sectionNames().join(u',') + u'|' + ini.keys(QStringLiteral("INFO")).join(u',');
}

} // namespace

TEST_F(DocLogFixture, CreatingALogKeepsAnyLogThatIsThere)
{
    const QString doc = work + QStringLiteral("/a.doc");
    // Without a document path the create is refused and leaves no file behind, so IsIniFileCreated
    // still says no.
    EXPECT_FALSE(CDocLogRecord::CreateDocLogFile(dictation, *client, QString()));
    EXPECT_FALSE(QFileInfo::exists(log()));
    EXPECT_FALSE(CDocLogRecord::IsIniFileCreated(dictation, *client));

    ASSERT_TRUE(CDocLogRecord::CreateDocLogFile(dictation, *client, doc));
    EXPECT_EQ(infoKeys(log()), QStringLiteral("INFO|WORKFLOW_DOC,NUM_RECORDS"));
    EXPECT_EQ(value("INFO", "NUM_RECORDS"), "0");
    EXPECT_EQ(CDocLogRecord::GetIniFileDoc(log()), doc);
    EXPECT_TRUE(CDocLogRecord::IsIniFileCreated(dictation, *client));

    // The whole file is compared byte for byte, so a second create that merely rewrote the same
    // keys would be noticed too. It still returns true: the result says that a log is there, not
    // that it was made now.
    const QByteArray before = testsupport::readFile(log());
    EXPECT_TRUE(CDocLogRecord::CreateDocLogFile(dictation, *client, work + QStringLiteral("/other.doc")));
    EXPECT_EQ(testsupport::readFile(log()), before);

    // A log that the first step made (no document yet) is not given one by a later create.
    const QString second = makeDictation(inbox + QStringLiteral("/c.dss"));
    step(1, QStringLiteral("Bob Stein"), QStringLiteral("Anna Berg"), QString(), log(second));
    const QByteArray stepped = testsupport::readFile(log(second));
    EXPECT_TRUE(CDocLogRecord::CreateDocLogFile(second, *client, doc));
    EXPECT_EQ(testsupport::readFile(log(second)), stepped);

    // Only the document entry moves to the new path; the record count has to survive the renaming.
    CDocLogRecord::RenameDocLogFile(dictation, *client, work + QStringLiteral("/renamed.rtf"));
    EXPECT_EQ(CDocLogRecord::GetIniFileDoc(log()), work + QStringLiteral("/renamed.rtf"));
    EXPECT_EQ(value("INFO", "NUM_RECORDS"), "0");
    // Renaming the document of a dictation without log makes none.
    const QString third = makeDictation(inbox + QStringLiteral("/d.dss"));
    CDocLogRecord::RenameDocLogFile(third, *client, doc);
    EXPECT_FALSE(QFileInfo::exists(log(third)));
}

TEST_F(DocLogFixture, ADictationWithoutUuidHasNoLog)
{
    testsupport::writeFile(work + QStringLiteral("/b.doc"), "text");
    EXPECT_FALSE(CDocLogRecord::CreateDocLogFile(noUuid, *client, work + QStringLiteral("/b.doc")));
    EXPECT_FALSE(CDocLogRecord::IsIniFileCreated(noUuid, *client));
    CDocLogRecord::RenameDocLogFile(noUuid, *client, work + QStringLiteral("/b.doc"));
    CDocLogRecord r;
    // log(noUuid) is an empty path here, and Write has to refuse it instead of making a file.
    EXPECT_FALSE(r.Write(log(noUuid), false));
    EXPECT_EQ(r.IsReleaseMe(noUuid, *client), 0);
    EXPECT_EQ(r.GetNumNotes(noUuid, *client), 0u);
    // A preset value shows that the call leaves the caller's extension alone when it finds
    // nothing; an empty string could not show that.
    QString ext = QStringLiteral("keep");
    EXPECT_EQ(CDocLogRecord::GetExistingTxtDocExt(noUuid, *client, ext), 0);
    EXPECT_EQ(ext, "keep");
    // No log is needed for this answer: none.doc does not exist and there is no logged document,
    // so conversion is allowed.
    EXPECT_EQ(CDocLogRecord::IsConversionAllowed(noUuid, *client, work + QStringLiteral("/none.doc")), 1);
    // Looks at the whole log folder, so a stray file or subfolder from one of the calls above
    // would fail the test. The list is also empty if the folder was never made.
    EXPECT_EQ(QDir(client->GetLogPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(DocLogFixture, AStepIsAppendedWholeAndCountsItsNotes)
{
    // The first step of a dictation without log makes the log, without a document.
    step(5, QStringLiteral("Bob Stein"), QStringLiteral("Anna Berg"));
    EXPECT_EQ(value("INFO", "NUM_RECORDS"), "1");
    EXPECT_EQ(value("INFO", "NOTE_COUNT"), "<none>");
    EXPECT_EQ(value("INFO", "WORKFLOW_DOC"), "<none>");
    IniFile ini(log());
    // The order of the keys is part of the check, and NOTES is written even when the step has
    // none.
    EXPECT_EQ(
        ini.keys("RECORD00000000"), QStringList({"OPERATION", "OPERATION_NAME", "NAME", "NAME_NEXT", "NOTES", "TIME"}));
    EXPECT_EQ(value("RECORD00000000", "OPERATION"), "5");
    EXPECT_EQ(value("RECORD00000000", "NAME_NEXT"), "Anna Berg");
    // Fourteen digits are year, month, day, hour, minute and second without separators, the form
    // that Read turns back into a QDateTime.
    EXPECT_TRUE(QRegularExpression("^\\d{14}$").match(value("RECORD00000000", "TIME")).hasMatch());

    struct Case
    {
        const char* notes;
        const char* count; // NOTE_COUNT afterwards
    };
    // The count stays absent until the first step with notes, then rises only for notes that are
    // not empty. A single blank counts, though values are trimmed on reading: the four cases give
    // none, 1, 1 and 2, while NUM_RECORDS goes from 1 to 5.
    const Case cases[] = {{"", "<none>"}, {"please check", "1"}, {"", "1"}, {" ", "2"}};
    for (const Case& c : cases) {
        step(1, QStringLiteral("Anna Berg"), QStringLiteral("Bob Stein"), QString::fromUtf8(c.notes));
        EXPECT_EQ(value("INFO", "NOTE_COUNT"), c.count) << c.notes;
    }
    EXPECT_EQ(value("INFO", "NUM_RECORDS"), "5");
    EXPECT_EQ(value("RECORD00000004", "OPERATION"), "1");

    CDocLogRecord r;
    EXPECT_EQ(r.GetNumNotes(log()), 2u);
    // Raises the stored count by itself, from 2 to 3; the next line reads it back through the
    // overload that finds the log from the dictation.
    r.IncrementNumNotes(log());
    EXPECT_EQ(r.GetNumNotes(dictation, *client), 3u);
    // Nothing to count in a log that is not there, and nothing made for it.
    const QString none = log(makeDictation(inbox + QStringLiteral("/e.dss")));
    r.IncrementNumNotes(none);
    EXPECT_EQ(r.GetNumNotes(none), 0u);
    EXPECT_FALSE(QFileInfo::exists(none));
}

TEST_F(DocLogFixture, NotesAndNamesStayOnOneLineAndReadBackWhole)
{
    struct Case
    {
        QString written, stored, read;
    };
    // Both LF and CRLF are stored as a backslash and an "n" and read back as CRLF, so line ends
    // are made uniform, not kept. Backslashes are doubled so that the reader can tell text from a
    // break. In the seventh case the backslash before the break becomes two and the break adds its
    // own, three before the "n"; the two before the literal "n" become four. An odd run before "n"
    // thus ends in a line break, an even run is plain text.
    const Case cases[] = {
        {"first\nsecond", "first\\nsecond", "first\r\nsecond"},
        {"first\r\nsecond", "first\\nsecond", "first\r\nsecond"},
        {"a\n\nb\n", "a\\n\\nb\\n", "a\r\n\r\nb\r\n"},
        {"tab\there\x01", "tab here", "tab here"}, // values are trimmed
        {"lone\rcr", "lone cr", "lone cr"},
        // A backslash before an "n" or a line break is doubled; any other stays as older readers read it.
        {"C:\\neu\\Brief.doc", "C:\\\\neu\\Brief.doc", "C:\\neu\\Brief.doc"},
        {"C:\\\nD:\\\\n", "C:\\\\\\nD:\\\\\\\\n", "C:\\\r\nD:\\\\n"},
        {"end\\", "end\\", "end\\"},
    };
    uint32_t index = 0;
    for (const Case& c : cases) {
        step(1, QStringLiteral("Anna\nBerg"), QStringLiteral("Bob\r\nStein"), c.written);
        const QString sec = HistoryFiles::RecordSection(index);
        EXPECT_EQ(value(sec, "NOTES"), c.stored) << c.written.toStdString();
        EXPECT_EQ(value(sec, "NAME"), "Anna Berg");
        // Names are not escaped like notes: CR and LF each become a blank, which is why two blanks
        // stand here and one in "Anna Berg".
        EXPECT_EQ(value(sec, "NAME_NEXT"), "Bob  Stein");
        CDocLogRecord r;
        ASSERT_TRUE(r.Read(index, log()));
        EXPECT_EQ(r.getNotes(), c.read) << c.written.toStdString();
        ++index;
    }
    // Eight cases must give eight records, so no line break in a name or note has started a line
    // that reads as another entry.
    EXPECT_EQ(value("INFO", "NUM_RECORDS"), QString::number(index));
}

TEST_F(DocLogFixture, ReadingFillsTheRecordOrLeavesItAlone)
{
    // Written by hand, not through step(), so the reader is tested against fixed text and a fixed
    // time. The date is a leap day.
    writeLog("[INFO]\r\nNUM_RECORDS=1\r\n[RECORD00000000]\r\nOPERATION=7\r\nOPERATION_NAME=Typed\r\nNAME=Bob Stein\r\n"
             "NAME_NEXT=Anna Berg\r\nNOTES=one\\ntwo\r\nTIME=20240229235958\r\n");
    CDocLogRecord r;
    ASSERT_TRUE(r.Read(0, log()));
    EXPECT_EQ(r.getOpCode(), 7u);
    EXPECT_EQ(r.getName(), "Bob Stein");
    EXPECT_EQ(r.getNxtName(), "Anna Berg");
    EXPECT_EQ(r.getNotes(), "one\r\ntwo");
    EXPECT_EQ(r.getTime(), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58)));
    // Another program's change is read at once, not a moment later.
    writeLog("[INFO]\r\nNUM_RECORDS=1\r\n[RECORD00000000]\r\nOPERATION=8\r\nNAME=Bob Stein\r\n");
    CDocLogRecord changed;
    ASSERT_TRUE(changed.Read(0, log()));
    EXPECT_EQ(changed.getOpCode(), 8u);
    writeLog("[INFO]\r\nNUM_RECORDS=1\r\n[RECORD00000000]\r\nOPERATION=7\r\nOPERATION_NAME=Typed\r\nNAME=Bob Stein\r\n"
             "NAME_NEXT=Anna Berg\r\nNOTES=one\\ntwo\r\nTIME=20240229235958\r\n");
    // Reads into the record that just held operation 8, which shows that a filled record is
    // overwritten.
    ASSERT_TRUE(changed.Read(0, log()));
    EXPECT_EQ(changed.getOpCode(), 7u);
    // A copy carries every field; a missing section reads as an empty step.
    CDocLogRecord copy(r);
    EXPECT_EQ(copy.getName(), "Bob Stein");
    EXPECT_EQ(copy.getTime(), r.getTime());
    // Read succeeds for index 5 although the log counts one record: it checks that the file is
    // there, not that the index is in range. Callers have to keep to NUM_RECORDS themselves, or
    // they get empty steps that look real.
    ASSERT_TRUE(r.Read(5, log()));
    EXPECT_EQ(r.getOpCode(), 0u);
    EXPECT_EQ(r.getName(), QString());
    EXPECT_EQ(r.getNotes(), QString());
    // A file that is not there leaves the record as it was.
    ASSERT_TRUE(copy.Read(0, log()));
    EXPECT_FALSE(copy.Read(0, log(makeDictation(inbox + QStringLiteral("/f.dss")))));
    // The value 7 comes from the successful read two lines earlier, so the failed read has neither
    // cleared nor changed the record.
    EXPECT_EQ(copy.getOpCode(), 7u);
    copy.reset();
    EXPECT_EQ(copy.getOpCode(), 0u);
    EXPECT_EQ(copy.getNxtName(), QString());
}

TEST_F(DocLogFixture, QuestionsOverTheRecords)
{
    CDocLogRecord r;
    EXPECT_EQ(r.GetMaxOpCode(log()), 0u); // no file
    CDocLogRecord::CreateDocLogFile(dictation, *client, work + QStringLiteral("/a.doc"));
    EXPECT_EQ(r.GetMaxOpCode(log()), 0u); // no records
    // The operations run 3, 0, 5 so that the highest is neither first nor in sorted order with the
    // rest, and the names give each person a different mix of sending and receiving.
    step(3, QStringLiteral("Anna"), QStringLiteral("Bob Stein"));
    step(0, QStringLiteral("Bob Stein"), QStringLiteral("Anna"));
    step(5, QStringLiteral("Anna"), QStringLiteral("Carl"));
    EXPECT_EQ(r.GetMaxOpCode(log()), 5u);
    // The questions read the records into the object they are called on. After GetMaxOpCode it
    // holds the third step, so a record whose fields are still needed must not be used for asking.
    EXPECT_EQ(r.getNxtName(), "Carl"); // the last record read stays

    struct Case
    {
        unsigned long op;
        int recorded;
    };
    // Code 0 counts as recorded because the second step carries it, although GetMaxOpCode also
    // returns 0 for a log without records. Only this question can tell the two apart.
    for (const Case& c : {Case {3, 1}, Case {0, 1}, Case {5, 1}, Case {1, 0}, Case {10, 0}})
        EXPECT_EQ(r.IsOpCodeRecorded(c.op, log()), c.recorded) << c.op;

    struct Names
    {
        const char* name;
        int sent, received;
    };
    // Names are compared exactly, with case, against NAME for sending and NAME_NEXT for receiving.
    // Anna sends the first and third steps and receives the second; Carl only receives.
    const Names names[] = {
        {"Anna", 1, 1},
        {"anna", 0, 0},
        {"Bob Stein", 1, 1},
        {"Carl", 0, 1},
        {"", 0, 0},
    };
    for (const Names& n : names) {
        EXPECT_EQ(r.HasSend(QString::fromUtf8(n.name), log()), n.sent) << n.name;
        EXPECT_EQ(r.HasReceived(QString::fromUtf8(n.name), log()), n.received) << n.name;
    }
}

TEST_F(DocLogFixture, ReleasedToMeGoesByTheLastStepOnly)
{
    struct Step
    {
        unsigned op;
        const char* next;
    };
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
        int me;
    };
    // Anna Berg is logged in, so `me` is 1 only when the last step's NAME_NEXT is exactly that
    // name. In the fourth case step 1 named her, but step 5 names nobody and takes the release
    // away.
    const Case cases[] = {
        {"no log", {}, 0},
        {"passed to me", {{1, "Anna Berg"}}, 1},
        {"a refusal names its receiver", {{1, "Bob Stein"}, {0, "Anna Berg"}}, 1},
        {"an earlier step named me", {{1, "Anna Berg"}, {5, ""}}, 0},
        {"passed on", {{1, "Anna Berg"}, {5, "Bob Stein"}}, 0},
        {"another case", {{1, "anna berg"}}, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A dictation of its own for each case gives each case its own log, so the last step of
        // one cannot answer for the next.
        const QString d = makeDictation(inbox + QStringLiteral("/r%1.dss").arg(n++));
        for (const Step& s : c.steps) step(s.op, QStringLiteral("Bob Stein"), QString::fromUtf8(s.next), {}, log(d));
        CDocLogRecord r;
        EXPECT_EQ(r.IsReleaseMe(d, *client), c.me) << c.what;
        CDocLogQueries queries;
        // CDocLogQueries has to agree with CDocLogRecord on the same log; the two differ only in
        // returning bool or int.
        EXPECT_EQ(queries.IsReleaseMe(d, *client), c.me != 0) << c.what;
        EXPECT_EQ(queries.IsIniFileCreated(d, *client), !c.steps.empty()) << c.what;
        // Values that no case expects, to prove that LastRelease sets both outputs even when it
        // returns false: without a log they become 0 and an empty string. With steps they are the
        // operation and NAME of the last one, for example 5 and Bob Stein in the fourth case.
        unsigned state = 99;
        QString writer = QStringLiteral("x");
        EXPECT_EQ(queries.LastRelease(d, *client, state, writer), !c.steps.empty()) << c.what;
        EXPECT_EQ(state, c.steps.empty() ? 0u : c.steps.back().op) << c.what;
        EXPECT_EQ(writer, c.steps.empty() ? QString() : QStringLiteral("Bob Stein")) << c.what;
    }
    // Nobody logged in: released to nobody.
    const QString d = makeDictation(inbox + QStringLiteral("/nobody.dss"));
    step(1, QStringLiteral("Bob Stein"), QStringLiteral("Anna Berg"), {}, log(d));
    client->Logoff();
    // The log still names Anna Berg as receiver; only the login is gone, and that alone must turn
    // the answer to 0.
    EXPECT_EQ(CDocLogRecord().IsReleaseMe(d, *client), 0);
}

TEST_F(DocLogFixture, AHugeCountIsBoundedByTheSectionsTheFileHolds)
{
    // 2147483648 is one more than a signed 32-bit integer can hold, and a loop that believed it
    // would read billions of empty records. The file has three sections, INFO and two records.
    writeLog("[INFO]\r\nNUM_RECORDS=2147483648\r\n[RECORD00000000]\r\nOPERATION=4\r\nNAME=Bob Stein\r\n"
             "[RECORD00000001]\r\nOPERATION=2\r\nNAME_NEXT=Anna Berg\r\n");
    CDocLogRecord r;
    EXPECT_EQ(r.GetMaxOpCode(log()), 4u);
    // Finding nothing forces a scan to the very end, so this line and the one for "Nobody" are the
    // ones that would hang if the count were not bounded.
    EXPECT_EQ(r.IsOpCodeRecorded(9, log()), 0);
    EXPECT_EQ(r.HasSend(QStringLiteral("Anna Berg"), log()), 0);
    EXPECT_EQ(r.HasReceived(QStringLiteral("Nobody"), log()), 0);
    EXPECT_EQ(r.HasReceived(QStringLiteral("Anna Berg"), log()), 1);
    EXPECT_EQ(r.IsReleaseMe(dictation, *client), 0); // record 2 (the third section's place) is empty
    // A step appended to it goes after the records that are there.
    step(6, QStringLiteral("Anna Berg"), QStringLiteral("Bob Stein"));
    // The append also repairs the count: two records were there, the new one takes index 2, and
    // NUM_RECORDS becomes 3 instead of growing from the damaged number.
    EXPECT_EQ(value("INFO", "NUM_RECORDS"), "3");
    EXPECT_EQ(value("RECORD00000002", "OPERATION"), "6");
    EXPECT_EQ(r.GetMaxOpCode(log()), 6u);
}

TEST_F(DocLogFixture, AnUncountedStepIsSetAsideNotMixed)
{
    // A writer killed between its section and its count.
    writeLog("[INFO]\r\nNUM_RECORDS=1\r\n[RECORD00000000]\r\nOPERATION=1\r\nNAME=Bob Stein\r\n"
             "[RECORD00000001]\r\nOPERATION=9\r\nNAME=Killed\r\nNOTES=left over\r\n");
    // The count of 1 decides the place, so the new step goes to index 1, where the uncounted
    // section already stands.
    step(5, QStringLiteral("Anna Berg"), QString());
    EXPECT_EQ(value("INFO", "NUM_RECORDS"), "2");
    EXPECT_EQ(value("RECORD00000001", "OPERATION"), "5");
    // The new step has no notes, so "left over" here would mean that its keys had been laid over
    // the old section instead of replacing it.
    EXPECT_EQ(value("RECORD00000001", "NOTES"), "");
    EXPECT_EQ(IniFile(log()).sectionNames(), QStringList({"INFO", "RECORD00000000", "RECORD00000001"}));
}

TEST_F(DocLogFixture, TwoProgramsWritingOneLogLoseNoStep)
{
    const QString program = testsupport::binaryDir() + QStringLiteral("/documents_doclog_append");
    // The folder is made before either program starts, so the two compete only for the log file
    // itself.
    QDir().mkpath(QFileInfo(log()).absolutePath());
    QProcess one, two;
    one.start(program, {log(), QStringLiteral("A"), QStringLiteral("200")});
    two.start(program, {log(), QStringLiteral("B"), QStringLiteral("200")});
    // Each wait allows five minutes, since 800 waits for one file's turn could not be assumed to
    // fit Qt's default of 30 seconds.
    ASSERT_TRUE(one.waitForFinished(300000) && two.waitForFinished(300000));
    ASSERT_EQ(one.exitCode(), 0);
    ASSERT_EQ(two.exitCode(), 0);
    EXPECT_EQ(value("INFO", "NUM_RECORDS"), "400");
    // Only steps with an even number carry notes, which is half of each program's 200: 100 and
    // 100. A lower count would mean that one program had overwritten the other's increase.
    EXPECT_EQ(value("INFO", "NOTE_COUNT"), "200");
    // A set drops duplicates, so a size of 400 at the end proves that each step is there once; the
    // record count alone would not show one step stored twice and another lost.
    QSet<QString> steps;
    for (uint32_t i = 0; i < 400; ++i) {
        CDocLogRecord r;
        ASSERT_TRUE(r.Read(i, log()));
        steps.insert(r.getNxtName());
        // The part after the dash is the step number, from which the expected note is worked out
        // again. Comparing it with the record's own NAME shows that no record mixes the fields of
        // both programs.
        const int n = r.getNxtName().section(u'-', 1).toInt();
        EXPECT_EQ(r.getNotes(), n % 2 ? QString() : QStringLiteral("step %1\r\nof %2").arg(n).arg(r.getName()));
    }
    EXPECT_EQ(steps.size(), 400);
    EXPECT_FALSE(IniFile(log()).hasSection(QStringLiteral("RECORD00000400")));
}

TEST_F(DocLogFixture, TheTextDocumentIsFoundOrChosen)
{
    // The three places a document can come from: the dictation's own folder under the same base
    // name, the path in the log, and the path the caller passes in.
    const QString beside = inbox + QStringLiteral("/a.doc");
    const QString logged = work + QStringLiteral("/logged.rtf");
    const QString extra = work + QStringLiteral("/extra.txt");
    auto exists = [](const QString& f) { testsupport::writeFile(f, "text"); };
    // With a counter the call only counts: it leaves the document argument alone and, as the sink
    // confirms below, asks nothing.
    auto count = [&](const QString& x) {
        unsigned n = 99;
        QString doc = QStringLiteral("keep");
        EXPECT_EQ(CDocLogRecord::GetExistingTxtDoc(dictation, *client, doc, &n, x), 1);
        EXPECT_EQ(doc, "keep");
        return n;
    };
    // Without a counter the call delivers the document. It returns 1 even when there is none and
    // then empties the argument, so callers must test the path and not only the result.
    auto found = [&](const QString& x) {
        QString doc = QStringLiteral("keep");
        EXPECT_EQ(CDocLogRecord::GetExistingTxtDoc(dictation, *client, doc, nullptr, x), 1);
        return doc;
    };

    EXPECT_EQ(count(extra), 0u);
    EXPECT_EQ(found(extra), QString());
    CDocLogRecord::CreateDocLogFile(dictation, *client, logged);
    exists(logged);
    EXPECT_EQ(count(extra), 1u);
    EXPECT_EQ(found(extra), logged);
    QString ext;
    EXPECT_EQ(CDocLogRecord::GetExistingTxtDocExt(log(), ext), 1);
    EXPECT_EQ(ext, ".rtf");

    exists(beside);
    exists(extra);
    EXPECT_EQ(count(extra), 3u);
    EXPECT_EQ(count(beside), 3u); // the extra path is not compared with the others
    EXPECT_TRUE(sink.prompts().isEmpty());

    struct Answer
    {
        int button, result;
        const char* doc;
    };
    // The chooser answers with a button but selects no entry. OK therefore gives 1 with an empty
    // document, while Cancel gives 0, the one result here that leaves the caller's document as it
    // was.
    for (const Answer& a : {Answer {platform::IDOK, 1, ""}, Answer {platform::IDCANCEL, 0, "keep"}}) {
        platform::FunctionSink chooser([&](const platform::Prompt& p) {
            EXPECT_EQ(p.source, "CDocSelectDlg");
            return a.button;
        });
        // Declared after the chooser, so the guard is destroyed first and the chooser outlives its
        // use as the sink.
        platform::SinkGuard guard(&chooser);
        QString doc = QStringLiteral("keep");
        EXPECT_EQ(CDocLogRecord::GetExistingTxtDoc(dictation, *client, doc, nullptr, extra), a.result);
        EXPECT_EQ(doc, QString::fromUtf8(a.doc));
    }

    // The logged document is the one beside the dictation: one candidate.
    CDocLogRecord::RenameDocLogFile(dictation, *client, beside);
    QFile::remove(extra);
    // The logged path and the one beside the dictation are compared with each other, unlike the
    // extra path, so the same file counts once here and no choice is needed.
    EXPECT_EQ(count(extra), 1u);
    EXPECT_EQ(found(extra), beside);
}

TEST_F(DocLogFixture, ConversionOnlyWhileNeitherDocumentExists)
{
    const QString logged = work + QStringLiteral("/logged.doc");
    const QString given = work + QStringLiteral("/given.rtf");
    CDocLogRecord::CreateDocLogFile(dictation, *client, logged);
    struct Case
    {
        bool loggedThere, givenThere;
        int allowed;
    };
    // All four combinations of the two files. The log names its document in each of them, so the
    // first case shows that an entry in the log does not block conversion; only a file on disk
    // does.
    for (const Case& c : {Case {false, false, 1}, Case {true, false, 0}, Case {false, true, 0}, Case {true, true, 0}}) {
        // Both files are removed first, so that a case does not inherit what the one before it
        // wrote.
        QFile::remove(logged);
        QFile::remove(given);
        if (c.loggedThere) testsupport::writeFile(logged, "x");
        if (c.givenThere) testsupport::writeFile(given, "x");
        EXPECT_EQ(CDocLogRecord::IsConversionAllowed(dictation, *client, given), c.allowed)
            << c.loggedThere << c.givenThere;
    }
}

TEST_F(DocLogFixture, ALogIsEnteredForDeletionOnlyWhenTheSettingsAskForIt)
{
    // The container is a global pointer to the fixture's client and has to be taken back before
    // the client is destroyed. No ASSERT stands between here and that call, so a failed check
    // cannot skip it.
    users::RegisterUserContainer(client.get());
    const QString index = client->GetLogPath() + QStringLiteral("/DocLogDel.ini");
    const QString folder = client->LogFileNameOfDssFileDirectory(dictation);
    client->GetGlobalData().m_DocLogDays = 3;
    // Uses the same 3 as m_DocLogDays, since the entry is expected under the date that many days
    // from today.
    const QString date = client->GetActualDateAsString(3);
    CDocLogRecord r;

    // An entry needs both a log and the setting. The test tries the setting without a log, then a
    // log without the setting, then both, and the index file may appear only in the last case.
    client->GetGlobalData().m_RemoveDocLogs = 1;
    r.ValidateDocLogFileDelete(dictation, *client); // no log yet
    EXPECT_FALSE(QFileInfo::exists(index));

    CDocLogRecord::CreateDocLogFile(dictation, *client, work + QStringLiteral("/a.doc"));
    client->GetGlobalData().m_RemoveDocLogs = 0;
    r.ValidateDocLogFileDelete(dictation, *client);
    EXPECT_FALSE(QFileInfo::exists(index));

    client->GetGlobalData().m_RemoveDocLogs = 1;
    r.ValidateDocLogFileDelete(dictation, *client);
    users::RegisterUserContainer(nullptr);
    IniFile ini(index);
    // The index is a chain of sections: DELETE_DATES_SEC lists the dates, each date names a
    // section listing what is due, and each of those names has a section with its kind. The entry
    // is the dictation's log folder, not the log file.
    EXPECT_EQ(ini.string("DELETE_DATES_SEC", "DELETE_DATE0", ""), date);
    EXPECT_EQ(ini.string(date, "DELNAME0", ""), folder);
    EXPECT_EQ(ini.integer(folder, "SECTVALUE", 0), int(CCollaborationClient::DEL_DOCLOG));
}
