// The deletion index: histories removed on their dates, the index put back in order.
#include "history/CCollaborationClient.h"
#include "history/tests/PlainClient.h"
#include "platform/GuiBridge.h"
#include "platform/IniFile.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using platform::IniFile;

namespace {

// Works on a history base below the given folder; the tests ask GetLogPath() for the base itself.
class Client : public PlainCollaborationClient
{
public:
    explicit Client(const QString& folder) { SetBasePath(folder); }
};

// Gives names of the 8-4-4-4-12 form only for one-digit n: uuid(1) starts with "00000001-", while
// 10 would make nine characters of the first group.
QString uuid(int n)
{
    return QStringLiteral("0000000%1-1111-4222-8333-444444444444").arg(n);
}

// Gives each test a fresh server folder. Members are destroyed in reverse order, so the client
// goes before the folder it works in.
struct Deletion : ::testing::Test
{
    testsupport::TempDir dir;
    std::unique_ptr<Client> client;
    QString base;
    void SetUp() override
    {
        QDir().mkpath(dir.file("server"));
        client = std::make_unique<Client>(dir.file("server"));
        base = client->GetLogPath();
    }
    QString folder(int n) const { return base + '/' + uuid(n); }
    // Creates the folder as well, since a history lies in a folder named by its dictation; the
    // path returned lets a test check the file after the deletion.
    QString history(int n, const char* file = "SysLog.ini") const
    {
        QDir().mkpath(folder(n));
        const QString path = folder(n) + '/' + file;
        testsupport::writeFile(path, "[INFO]\r\nNUM_RECORDS=0\r\n");
        return path;
    }
};

} // namespace

// Three calls enter the same date. The state of a name is kept in its own section as bits, while
// the date section lists names and DELETE_DATES_SEC lists dates.
TEST_F(Deletion, EnteringNamesSharesTheirState)
{
    const QString date = "20040305";
    ASSERT_TRUE(client->WriteDeleteFileLogDate({folder(1)}, date, CCollaborationClient::DEL_SYSLOG));
    ASSERT_TRUE(client->WriteDeleteFileLogDate({folder(1), folder(2)}, date, CCollaborationClient::DEL_DOCLOG));
    ASSERT_TRUE(client->WriteDeleteFileLogDate({folder(1)}, date, CCollaborationClient::DEL_BOTH));
    IniFile ini(base + "/SysLogDel.ini");
    // Folder 1 was entered with 1, 2 and 3, which combine to 3; folder 2 was entered only with 2.
    EXPECT_EQ(ini.integer(folder(1), "SECTVALUE", 0), 3);
    EXPECT_EQ(ini.integer(folder(2), "SECTVALUE", 0), 2);
    EXPECT_EQ(ini.integer(date, "COUNTER", 0), 3); // folder 1 twice, folder 2 once
    // The date is listed once although three calls used it.
    EXPECT_EQ(ini.integer("DELETE_DATES_SEC", "COUNTER", 0), 1);
    // Names that would forge sections are cleaned; an index name never leaves the base.
    EXPECT_TRUE(client->WriteDeleteFileLogDate(
        {"x\n[y]", folder(5)}, date, CCollaborationClient::DEL_SYSLOG, "../../evil.ini"));
    // Of "../../evil.ini" only the last part is used, so the index is created inside the base and
    // not two levels above it.
    EXPECT_TRUE(QFile::exists(base + "/evil.ini"));
    EXPECT_FALSE(QFile::exists(dir.file("evil.ini")));
}

TEST_F(Deletion, DueDocLogsGoAndTheIndexKeepsTheLaterDates)
{
    // The argument is an offset in days. Today's date already counts as due, the one a week ahead
    // does not.
    const QString today = client->GetActualDateAsString(0), later = client->GetActualDateAsString(7);
    const QString due = history(1, "DocLog.ini"), notDue = history(2, "DocLog.ini");
    // The doc logs have an index of their own, named here explicitly; DeleteDocLogFiles works from
    // that one.
    ASSERT_TRUE(client->WriteDeleteFileLogDate({folder(1)}, today, CCollaborationClient::DEL_DOCLOG, "DocLogDel.ini"));
    ASSERT_TRUE(client->WriteDeleteFileLogDate({folder(2)}, later, CCollaborationClient::DEL_DOCLOG, "DocLogDel.ini"));
    client->DeleteDocLogFiles();
    EXPECT_FALSE(QFile::exists(due));
    EXPECT_TRUE(QFile::exists(notDue));
    EXPECT_TRUE(QDir(folder(1)).exists()); // folders stay
    IniFile ini(base + "/DocLogDel.ini");
    EXPECT_FALSE(ini.hasSection(folder(1)));
    EXPECT_FALSE(ini.hasSection(today));
    // The later date was entered second, but once today's is gone it is DELETE_DATE0 and the
    // counter is 1: the list is numbered from 0 without gaps.
    EXPECT_EQ(ini.string("DELETE_DATES_SEC", "DELETE_DATE0", ""), later);
    EXPECT_EQ(ini.integer("DELETE_DATES_SEC", "COUNTER", 0), 1);

    // Only due dates: the date list goes entirely.
    ASSERT_TRUE(
        client->WriteDeleteFileLogDate({folder(3)}, "20000101", CCollaborationClient::DEL_DOCLOG, "DocLogDel.ini"));
    testsupport::writeFile(base + "/DocLogDel.ini",
        "[DELETE_DATES_SEC]\nDELETE_DATE0=20000101\nCOUNTER=1\n[20000101]\nDELNAME0=" + folder(3).toUtf8()
            + "\nCOUNTER=1\n");
    // The test creates no folder 3, so this run meets a name whose history does not exist. Such a
    // name does not keep its date in the index.
    client->DeleteDocLogFiles();
    EXPECT_FALSE(IniFile(base + "/DocLogDel.ini").hasSection("DELETE_DATES_SEC"));
}

// One run meets five names with different fates: one is removed, two stay listed, and two that
// point outside the base are dropped from the list with their files untouched.
TEST_F(Deletion, NamesTheSelectionKeepsAndFilesThatStayRemainListed)
{
    const QString today = client->GetActualDateAsString(0);
    const QString one = history(1), both = history(2), stuck = history(3);
    // Folder 4 is no history folder of this base: the index's path points outside.
    const QString outside = dir.file("outside/" + uuid(4));
    QDir().mkpath(outside);
    testsupport::writeFile(outside + "/SysLog.ini", "keep me");
    QDir().mkpath(dir.file("victim"));
    testsupport::writeFile(dir.file("victim/SysLog.ini"), "keep me too");
    // The file makes way for a directory of the same name that is not empty, so removing it fails
    // even for root, whom file permissions would not stop.
    QFile::remove(stuck);
    QDir().mkpath(stuck + "/busy"); // a history file that cannot be removed
    ASSERT_TRUE(client->WriteDeleteFileLogDate(
        {folder(1), folder(3), outside, dir.file("victim")}, today, CCollaborationClient::DEL_SYSLOG));
    ASSERT_TRUE(client->WriteDeleteFileLogDate({folder(2)}, today, CCollaborationClient::DEL_BOTH));
    client->DeleteDictationLogFiles(CCollaborationClient::DEL_SYSLOG);
    EXPECT_FALSE(QFile::exists(one));
    EXPECT_TRUE(QFile::exists(both)); // SECTVALUE 3 is not selected by 1
    EXPECT_TRUE(QFile::exists(outside + "/SysLog.ini"));
    EXPECT_TRUE(QFile::exists(dir.file("victim/SysLog.ini")));
    EXPECT_TRUE(QFile::exists(stuck));
    IniFile ini(base + "/SysLogDel.ini");
    EXPECT_EQ(ini.string("DELETE_DATES_SEC", "DELETE_DATE0", ""), today);
    EXPECT_EQ(ini.integer("DELETE_DATES_SEC", "COUNTER", 0), 1);
    QStringList listed;
    for (int i = 0; i < ini.integer(today, "COUNTER", 0); ++i)
        listed << ini.string(today, QStringLiteral("DELNAME%1").arg(i), "");
    // Folder 3 stays because its file could not be removed, folder 2 because its state was not
    // selected. They keep their order of entry and are renumbered as DELNAME0 and DELNAME1.
    EXPECT_EQ(listed, QStringList({folder(3), folder(2)}));
    EXPECT_FALSE(ini.hasSection(folder(1)));
    // A name that stays listed keeps its section too, since a later run needs the state to decide
    // whether it is selected.
    EXPECT_EQ(ini.integer(folder(2), "SECTVALUE", 0), 3);

    // The next run with every entry selected takes the rest once it can.
    QDir(stuck).removeRecursively();
    // With the directory gone, an ordinary file takes its place, which the next run can remove.
    testsupport::writeFile(stuck, "x");
    // DEL_ALL takes entries of either state, here folder 3 with 1 and folder 2 with 3, so no date
    // is left and the date list goes.
    client->DeleteDictationLogFiles(CCollaborationClient::DEL_ALL);
    EXPECT_FALSE(QFile::exists(stuck));
    EXPECT_FALSE(QFile::exists(both));
    EXPECT_FALSE(IniFile(base + "/SysLogDel.ini").hasSection("DELETE_DATES_SEC"));
}

// Dates are written as year, month and day, so 5 March 2004 is 20040305; a negative offset gives a
// day in the past.
TEST(DeletionDates, DatesAreEightDigits)
{
    testsupport::TempDir dir;
    Client c(dir.path());
    const QDate d = QDate::currentDate().addDays(-1);
    EXPECT_EQ(c.GetActualDateAsString(-1), d.toString("yyyyMMdd"));
}

// The office's history base is shared: a folder link another user planted there and entered in an index
// never costs the user who runs the deletion a file where the link leads, while the real histories go.
TEST(SharedDeletion, ALinkAnotherUserPlantedInTheBaseRemovesNothingWhereItLeads)
{
    if (!testsupport::canRunAsOthers()) GTEST_SKIP() << "only root runs programs as the office's two users";
    using testsupport::kAlice;
    using testsupport::kBob;
    testsupport::TempDir dir;
    const QString share = dir.file("share"), base = share + "/_SysLogs", alice = dir.file("alice");
    const QString real = base + '/' + uuid(1), planted = base + '/' + uuid(2);
    // Makes a folder that root owns and the office group may write. The leading 2 is the setgid
    // bit: what is created inside takes over the group.
    auto office = [](const QString& folder) {
        return QDir().mkdir(folder) && ::chown(QFile::encodeName(folder).constData(), 0, testsupport::kOfficeGroup) == 0
            && ::chmod(QFile::encodeName(folder).constData(), 02770) == 0;
    };
    // The accounts must be able to pass through the temporary folder to reach the share and
    // alice's folder.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_TRUE(office(share) && office(base));
    // Only alice can enter this folder. The run below uses her account, so permissions alone would
    // not keep it from deleting there.
    ASSERT_TRUE(QDir().mkdir(alice) && testsupport::giveTo(alice, kAlice)
        && ::chmod(QFile::encodeName(alice).constData(), 0700) == 0);
    ASSERT_TRUE(QDir().mkdir(real) && testsupport::giveTo(real, kAlice));
    ASSERT_TRUE(QFile::link(alice, planted) && testsupport::giveTo(planted, kBob));
    Client client(share);
    ASSERT_EQ(client.GetLogPath(), base);
    struct Kind
    {
        const char* run;
        const char* index;
        const char* file;
        CCollaborationClient::DelDateState state;
    } kinds[] = {
        {"sys", "SysLogDel.ini", "SysLog.ini", CCollaborationClient::DEL_SYSLOG},
        {"doc", "DocLogDel.ini", "DocLog.ini", CCollaborationClient::DEL_DOCLOG},
    };
    for (const Kind& k : kinds) {
        // Each kind starts with a history in the real folder and one where the link leads, both
        // owned by alice.
        for (const QString& file : {alice + '/' + k.file, real + '/' + k.file})
            ASSERT_TRUE(
                testsupport::writeFile(file, "[INFO]\r\nNUM_RECORDS=0\r\n") && testsupport::giveTo(file, kAlice));
        // The date is long past, so both names are due in this run.
        ASSERT_TRUE(client.WriteDeleteFileLogDate({real, planted}, "20000101", k.state, k.index));
        // The index was written by this process, which runs as root; alice's run must be able to
        // rewrite it.
        ASSERT_TRUE(testsupport::giveTo(base + '/' + k.index, kAlice));
        QByteArray out;
        // The deletion runs in a process of its own under alice's account. mid(1) drops the first
        // element of the account's command, as the program name is passed separately.
        ASSERT_EQ(testsupport::runProgram(QStringLiteral("setpriv"),
                      testsupport::asAccount(kAlice).mid(1)
                          + QStringList {testsupport::binaryDir() + "/history_append", "delrun", share, k.run, "0"},
                      &out),
            0)
            << out.constData();
        EXPECT_FALSE(QFile::exists(real + '/' + k.file)) << k.run;
        EXPECT_TRUE(QFile::exists(alice + '/' + k.file)) << k.run << ": removed through the planted link";
        // The planted name stays listed, as a file that could not be removed does.
        IniFile index(base + '/' + k.index);
        // The real folder was entered first and is gone, so the planted name has moved up from
        // DELNAME1 to DELNAME0.
        EXPECT_EQ(index.string("20000101", "DELNAME0", ""), planted) << k.run;
        EXPECT_EQ(index.integer("20000101", "COUNTER", 0), 1) << k.run;
    }
}
