// The monitoring pass on real boxes and history files: finished dictations, document releases through a
// fake over DocLog.ini fixtures, the state file across a restart.
#include "dictfile/container/CDssFileHeader.h"
#include "history/tests/PlainClient.h"
#include "dictfile/container/DssHeaderFile.h"
#include "history/CDssMonitoring.h"
#include "platform/GuiBridge.h"
#include "platform/IniFile.h"
#include "testsupport/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <thread>

using platform::IniFile;
using Rec = CCollaborationClient::CDescrRecord;

namespace {

using TestClient = UsersCollaborationClient;

// DocLog.ini in the history frame; the last record's NEXT_NAME tells whom the document goes to.
class FakeDocLog : public IDocLogQueries
{
public:
    // An empty log name counts as not created, so the existence check runs only on a real path.
    bool IsIniFileCreated(const QString& file, const CCollaborationClient& c) const override
    {
        const QString log = c.DocLogFileNameOfDssFileName(file);
        return !log.isEmpty() && QFileInfo::exists(log);
    }
    // Looks only at the last record: NUM_RECORDS is a count and sections are numbered from 0 with
    // eight digits, so 2 records lead to RECORD00000001. Its NEXT_NAME is compared with the user's
    // full name ("Anna Berg"), not the ident "anna".
    bool IsReleaseMe(const QString& file, CCollaborationClient& c) const override
    {
        IniFile ini(c.DocLogFileNameOfDssFileName(file));
        const int n = ini.integer(QStringLiteral("INFO"), QStringLiteral("NUM_RECORDS"), 0);
        // A missing file or count reads as 0, and n - 1 would then name no record.
        if (n <= 0) return false;
        const QString next
            = ini.string(QStringLiteral("RECORD%1").arg(n - 1, 8, 10, QChar(u'0')), QStringLiteral("NEXT_NAME"), {});
        const CGUserData* me = c.GetLoggedInUserData();
        // With nobody logged in, or no next name in the record, the document is released to no
        // one.
        return me && !next.isEmpty() && next == me->m_Name;
    }
};

struct Monitoring : ::testing::Test
{
    testsupport::TempDir dir;
    platform::RecordingSink sink;
    FakeDocLog docLog;
    std::unique_ptr<TestClient> client;
    QString inbox, work;
    QObject owner;
    QObject* ownerPtr = &owner;
    // Handed to each monitor by pointer; the receiver checks that the same list comes back with
    // the message.
    CDssMonitoring::MonitorList output;
    int posted = 0;

    // The monitoring state is static and outlives a monitor, so it is dropped here before the
    // test's own user logs in.
    void SetUp() override
    {
        platform::GuiBridge::setSink(&sink);
        IDocLogQueries::Install(&docLog);
        CDssMonitoring::LogOffUser();
        inbox = dir.file(QStringLiteral("Inbox"));
        // The name deliberately begins with the inbox's name: a box found by bare prefix
        // comparison would take files in Inbox2 for files in Inbox.
        work = dir.file(QStringLiteral("Inbox2"));
        QDir().mkpath(inbox);
        QDir().mkpath(work);
        const QString ini = dir.file(QStringLiteral("Users.ini"));
        testsupport::writeFile(ini,
            "[anna]\r\nNAME=Anna Berg\r\nIDENT=anna\r\nDESKTOP=" + work.toUtf8() + "\r\nMAIL_PATH=" + inbox.toUtf8()
                + "\r\nDSSINFO_MONITORING=1\r\nDOC_RELEASE_MONITORING=1\r\n");
        client = std::make_unique<TestClient>(dir.path(), ini);
        ASSERT_EQ(client->Login(QStringLiteral("anna"), false), CGUser::LOGIN_OK);
    }
    // The fake and the sink are members of the fixture, so the static pointers to them must be
    // cleared before it is destroyed.
    void TearDown() override
    {
        CDssMonitoring::LogOffUser();
        IDocLogQueries::Install(nullptr);
        platform::GuiBridge::setSink(nullptr);
    }

    std::unique_ptr<CDssMonitoring> monitor()
    {
        auto m = std::make_unique<CDssMonitoring>(*client, ownerPtr, &output);
        m->setReceiver([this](quint32 msg, CDssMonitoring::MonitorList* out) {
            EXPECT_EQ(msg, WM_MONITOR_EVENTS);
            EXPECT_EQ(out, &output);
            ++posted;
        });
        return m;
    }
    // One pass on a worker; true when it posted.
    bool runPass(CDssMonitoring& m)
    {
        const int before = posted;
        // The pass runs to its end on its own thread; events are processed only after the join, so
        // what it queued for this thread is counted before the comparison.
        std::thread worker([&] { CDssMonitoring::run_monitor(&m); });
        worker.join();
        QCoreApplication::processEvents();
        return posted > before;
    }
    QString dictation(const QString& folder, const QString& name)
    {
        const QString path = folder + u'/' + name;
        CDssFileHeader h;
        EXPECT_EQ(h.SaveAs(path, false), 0);
        return path;
    }
    // Writes a status change from 350 to postStatus into the dictation's history. The ident says
    // who made it, which decides whether the logged-in user hears of it.
    void record(const QString& file, const QString& ident, int postStatus)
    {
        Rec r;
        r.m_Time = QDateTime::currentDateTime();
        r.m_Operation = CCollaborationClient::OP_STATUS;
        r.m_Ident = ident;
        r.m_PreStatus = 350;
        r.m_PostStatus = postStatus;
        r.m_PrePath = file;
        ASSERT_TRUE(r.Write(client->LogFileNameOfDssFileName(file), false));
    }
    // Writes all records from 0 to count - 1 with the same next name, so a later call with a
    // larger count replaces the earlier names too. A count of 3 leaves RECORD00000002 as the last
    // one.
    void docRecords(const QString& file, int count, const QString& next)
    {
        const QString log = client->DocLogFileNameOfDssFileName(file);
        QDir().mkpath(QFileInfo(log).absolutePath());
        IniFile ini(log);
        for (int i = 0; i < count; ++i)
            ini.setValue(QStringLiteral("RECORD%1").arg(i, 8, 10, QChar(u'0')), QStringLiteral("NEXT_NAME"), next);
        ini.setValue(QStringLiteral("INFO"), QStringLiteral("NUM_RECORDS"), QString::number(count));
    }
    QString stateFile() const { return dir.file(QStringLiteral("_SysLogs/anna_monitor.ini")); }
};

TEST(MonitorState, LinesParseLikeTheyAreWritten)
{
    struct Case
    {
        const char* line;
        uint32_t count;
        bool released;
        const char* uuid;
    };
    const Case cases[] = {
        {"[3][1]abc-def", 3, true, "abc-def"},
        {"  [0][0]abc  ", 0, false, "abc"},
        {"][1]abc", 0, true, ""},
        {"[5][1]", 5, true, ""},
        {"", 0, true, ""},
        {"[x][0]u", 0, false, "u"},
    };
    // The return value says whether a UUID was found. Count and release flag are compared only
    // then, so their values in the rows without a UUID are not checked.
    for (const Case& c : cases) {
        // No case expects 99, so a count the parser left untouched would show.
        uint32_t count = 99;
        bool released = false;
        QString uuid;
        EXPECT_EQ(CDssMonitoring::ParseFileLine(QLatin1String(c.line), count, released, uuid), *c.uuid != 0) << c.line;
        EXPECT_EQ(uuid, QLatin1String(c.uuid)) << c.line;
        if (*c.uuid) {
            EXPECT_EQ(count, c.count) << c.line;
            EXPECT_EQ(released, c.released) << c.line;
        }
    }
    tagMONITORELEMENT e;
    e.uuid = QStringLiteral("u1");
    e.numRecords = 7;
    e.docRelease = RELEASE_NOTIFIED;
    EXPECT_EQ(CDssMonitoring::GenMonitorIniString(e), QStringLiteral("[7][1]u1"));
}

TEST_F(Monitoring, FinishedByOthersIsReportedOnceAcrossRestarts)
{
    const QString mine = dictation(inbox, QStringLiteral("mine.dss"));
    const QString theirs = dictation(work, QStringLiteral("theirs.dss"));
    // Anna finished this one herself, so only bob's may be reported.
    record(mine, QStringLiteral("anna"), 500);
    record(theirs, QStringLiteral("bob"), 500);

    auto m = monitor();
    ASSERT_TRUE(runPass(*m));
    ASSERT_EQ(output.size(), 1u);
    EXPECT_EQ(output[0].file, theirs);
    EXPECT_EQ(output[0].state, tagMONITORELEMENT::ELEMENT_NEW);
    // "Inbox" does not hold "Inbox2".
    EXPECT_EQ(output[0].userBox, BOX_WORKBOX);
    // Nothing has changed since: no post, and the list stays as the last post left it.
    EXPECT_FALSE(runPass(*m));
    EXPECT_EQ(output.size(), 1u);

    QFile state(stateFile());
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    // Record count, release flag, UUID: there is no document log here, hence two zeros.
    EXPECT_EQ(state.readAll(), "[0][0]" + CCollaborationClient::UUIDOfDssFileName(theirs).toLatin1() + "\r\n");
    state.close();

    // Restart: the state file keeps it reported.
    m.reset();
    // Drops the state in memory, so what the next monitor knows can come only from the state file.
    CDssMonitoring::LogOffUser();
    auto again = monitor();
    ASSERT_EQ(CDssMonitoring::Snapshot().size(), 1u);
    EXPECT_EQ(CDssMonitoring::Snapshot()[0].state, tagMONITORELEMENT::ELEMENT_KNOWN);
    EXPECT_FALSE(runPass(*again));
}

TEST_F(Monitoring, ReleasesAreReportedAgainWhenTheyComeBack)
{
    const QString a = dictation(inbox, QStringLiteral("a.dss"));
    // Status 200 is not finished, so the report below comes from the document release alone.
    record(a, QStringLiteral("bob"), 200);
    docRecords(a, 2, QStringLiteral("Anna Berg"));
    auto m = monitor();
    ASSERT_TRUE(runPass(*m));
    ASSERT_EQ(output.size(), 1u);
    EXPECT_EQ(output[0].docRelease, RELEASE_NEW);
    EXPECT_EQ(output[0].numRecords, 2u);
    EXPECT_FALSE(runPass(*m));
    // Away to another user: nothing; back to anna with more records: once more.
    docRecords(a, 3, QStringLiteral("Bob"));
    // The last record is now RECORD00000002 and names Bob, so the release no longer concerns anna.
    EXPECT_FALSE(runPass(*m));
    docRecords(a, 4, QStringLiteral("Anna Berg"));
    ASSERT_TRUE(runPass(*m));
    // The list holds this one report, with the new count of 4, not a second entry beside the
    // earlier one.
    ASSERT_EQ(output.size(), 1u);
    EXPECT_EQ(output[0].numRecords, 4u);
    // Finished now: one element per UUID, no release for it any more.
    record(a, QStringLiteral("bob"), 500);
    // The file's header gets the finished status as well as the history. The document log still
    // names anna, yet no release is reported.
    DssHeader::SetStatusOfFile(a, 500, true);
    EXPECT_FALSE(runPass(*m));
    EXPECT_EQ(CDssMonitoring::Snapshot().size(), 1u);
}

TEST_F(Monitoring, NothingWithoutSwitchesOrUser)
{
    const QString a = dictation(inbox, QStringLiteral("a.dss"));
    record(a, QStringLiteral("bob"), 500);
    // The user file switched both on at login; they are turned off in the loaded user data.
    client->GetLoggedInUserData()->m_DssInfoMonitoring = 0;
    client->GetLoggedInUserData()->m_DocReleaseMonitoring = 0;
    auto m = monitor();
    EXPECT_FALSE(runPass(*m));
    // With this switch on again, only the missing user can hold the pass back. It is set before
    // the logoff, while there is still user data to change.
    client->GetLoggedInUserData()->m_DssInfoMonitoring = 1;
    client->Logoff();
    EXPECT_FALSE(runPass(*m));
    // QFile gives size 0 for a file that does not exist, so a missing state file passes as well as
    // an empty one.
    EXPECT_TRUE(QFile(stateFile()).size() == 0);
}

} // namespace
