// Several workstations on one user definition file: separate processes on a real file.
#include "UsersTestSupport.h"

#include "platform/IniFile.h"
#include "users/UserContainer.h"

#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <random>

using platform::IniFile;
using userstest::Users;
using userstest::userSection;

namespace {

// The helper program that plays the other workstation. A separate process has its own memory and
// locks, so the two sides meet only through the file.
QString writer()
{
    return testsupport::binaryDir() + "/users_writer";
}

// User a starts with values that differ from those the tests set, so an old value that comes back
// is noticed.
QByteArray threeUsers()
{
    return userSection("a", "VOLUME=50\r\nACCESS_LEVEL=12\r\n") + userSection("b") + userSection("c");
}

} // namespace

TEST(SharedFile, ConcurrentChangesOfOneUserBothStay)
{
    testsupport::TempDir dir;
    const QString ini = dir.file(QStringLiteral("Users.ini"));
    ASSERT_TRUE(testsupport::writeFile(ini, threeUsers()));
    Users here;
    ASSERT_TRUE(here.Init(ini, false, QString(), false));
    // Login takes a's record, with access level 12, before the other process changes it to 5. This
    // copy is out of date from then on.
    ASSERT_EQ(here.Login(QStringLiteral("a"), false), CGUser::LOGIN_OK);
    // The other workstation changes a's access level while a is logged in here.
    ASSERT_EQ(
        testsupport::runProgram(writer(), {QStringLiteral("access"), ini, QStringLiteral("a"), QStringLiteral("5")}),
        0);
    here.GetLoggedInUserData()->m_Volume = 80;
    // Logging off writes the changed volume over the current file. Had the whole record been
    // written, ACCESS_LEVEL would be 12 again.
    here.Logoff();
    IniFile f(ini);
    EXPECT_EQ(f.value(QStringLiteral("a"), QStringLiteral("VOLUME")), QStringLiteral("80"));
    EXPECT_EQ(f.value(QStringLiteral("a"), QStringLiteral("ACCESS_LEVEL")), QStringLiteral("5"));
}

TEST(SharedFile, TwoWritersLoseNothing)
{
    testsupport::TempDir dir;
    const QString ini = dir.file(QStringLiteral("Users.ini"));
    ASSERT_TRUE(testsupport::writeFile(ini, threeUsers()));
    QProcess p1, p2;
    // Both processes are started before either is waited for, so their read-change-write cycles
    // can overlap on the same section.
    p1.start(
        writer(), {QStringLiteral("authors"), ini, QStringLiteral("a"), QStringLiteral("P"), QStringLiteral("200")});
    p2.start(
        writer(), {QStringLiteral("authors"), ini, QStringLiteral("a"), QStringLiteral("Q"), QStringLiteral("200")});
    ASSERT_TRUE(p1.waitForFinished(300000));
    ASSERT_TRUE(p2.waitForFinished(300000));
    EXPECT_EQ(p1.exitCode(), 0) << p1.readAllStandardError().constData();
    EXPECT_EQ(p2.exitCode(), 0) << p2.readAllStandardError().constData();
    Users list;
    ASSERT_TRUE(list.Init(ini, false, QString(), false));
    const CGUserData* a = list.GetUserDataBySearchWhat(QStringLiteral("a"), CGUser::SEARCH_SECTION);
    ASSERT_NE(a, nullptr);
    // 200 entries from each writer. An update based on a stale read would drop some of the other's
    // and leave fewer than 400.
    EXPECT_EQ(a->m_AuthorPasswords.size(), 400);
    EXPECT_EQ(a->m_AuthorPasswords.value(QStringLiteral("Q199")), QStringLiteral("pw199"));
    EXPECT_EQ(list.GetUserCount(), 3u);
}

TEST(SharedFile, KilledWriterLeavesAWholeFile)
{
    testsupport::TempDir dir;
    const QString ini = dir.file(QStringLiteral("Users.ini"));
    ASSERT_TRUE(testsupport::writeFile(ini, threeUsers()));
    // The fixed seed repeats the same delays in every run, though where in a write the kill lands
    // still depends on the machine.
    std::mt19937 rng(7);
    for (const QString& mode : {QStringLiteral("churn"), QStringLiteral("rewrite")}) {
        // The file is not reset between rounds, so each writer starts from whatever the last
        // killed one left.
        for (int round = 0; round < 4; ++round) {
            QProcess p;
            p.start(writer(), {mode, ini, QStringLiteral("a")});
            ASSERT_TRUE(p.waitForStarted());
            // Waits 50 to 249 milliseconds, so that the kills fall at different points of the
            // writer's work.
            QThread::msleep(50 + rng() % 200);
            p.kill(); // SIGKILL
            ASSERT_TRUE(p.waitForFinished());
            Users list;
            ASSERT_TRUE(list.Init(ini, false, QString(), false));
            ASSERT_EQ(list.GetUserCount(), 3u) << qPrintable(mode);
            // Counting the sections is not enough: a section cut short would still be counted, so
            // a field of each user is looked at too.
            for (unsigned i = 0; i < 3; ++i) {
                const CGUserData* u = list.GetUserDataByIndex(i);
                EXPECT_FALSE(u->m_Desktop.isEmpty()) << qPrintable(mode);
            }
            // The section's last key is there once anything was written: no half section.
            const QByteArray text = testsupport::readFile(ini);
            // The test is conditional because a writer killed before its first write leaves the
            // key absent. The "=" keeps this search from matching FilterKorvoIdx.
            if (text.contains("FilterKorvo=")) {
                EXPECT_TRUE(text.contains("FilterKorvoIdx=")) << qPrintable(mode);
            }
        }
    }
}

TEST(SharedFile, GroupListAndAdminKeysBothSurvive)
{
    testsupport::TempDir dir;
    const QString select = dir.file(QStringLiteral("Select.ini"));
    ASSERT_TRUE(testsupport::writeFile(select, "[WORK_TYPE]\r\nLetter\r\n[ADMIN]\r\nADM_NAME=boss\r\n"));
    QProcess other;
    other.start(writer(), {QStringLiteral("admin"), select, QStringLiteral("100")});
    ASSERT_TRUE(other.waitForStarted());
    // Runs while the other process writes the ADMIN section of the same file. Each call replaces
    // the whole GROUP list by one entry, so only G99 may remain; saving a stale copy of the file
    // would undo the other side's latest key.
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(
            CUserContainer::PutSelectSection(select, CUserContainer::SELECT_GROUP, {QStringLiteral("G%1").arg(i)}));
    ASSERT_TRUE(other.waitForFinished(300000));
    EXPECT_EQ(other.exitCode(), 0);
    IniFile f(select);
    EXPECT_EQ(f.value(QStringLiteral("ADMIN"), QStringLiteral("LDAP_IMP_BASE")), QStringLiteral("base99"));
    EXPECT_EQ(f.value(QStringLiteral("ADMIN"), QStringLiteral("ADM_NAME")), QStringLiteral("boss"));
    CFiles groups, types;
    CUserContainer::GetSelectSection(select, CUserContainer::SELECT_GROUP, groups);
    CUserContainer::GetSelectSection(select, CUserContainer::SELECT_WORK_TYPE, types);
    EXPECT_EQ(groups, (CFiles {QStringLiteral("G99")}));
    EXPECT_EQ(types, (CFiles {QStringLiteral("Letter")}));
}

// Flag words every workstation shares: each writes back only the bits it changed, over what the file holds
// when it writes; a workstation that changed nothing in a word leaves the word as the file has it.
TEST(SharedFile, FlagWordsKeepOtherWorkstationsBits)
{
    testsupport::TempDir dir;
    const QString select = dir.file(QStringLiteral("Select.ini"));
    ASSERT_TRUE(testsupport::writeFile(select, "[APPLICATIONS]\r\nLOGIN_FLAGS=2\r\nDS_LOGGING=0\r\n"));
    // Two marker files fix the order of events: the helper creates ready once it has read, then
    // holds back its write until go appears.
    const QString ready = dir.file(QStringLiteral("ready")), go = dir.file(QStringLiteral("go"));

    QProcess early; // reads first, writes last
    early.start(writer(), {QStringLiteral("global"), select, QStringLiteral("login1"), QStringLiteral("1"), ready, go});
    ASSERT_TRUE(early.waitForStarted());
    while (!QFile::exists(ready)) {
        // Without this check a helper that died before creating the file would leave the loop
        // waiting forever.
        ASSERT_EQ(early.state(), QProcess::Running);
        QThread::msleep(10);
    }
    QProcess late;
    // Gets no marker files, so it reads and writes straight through while early is still waiting:
    // 2 with bit 4 added is 6.
    late.start(writer(), {QStringLiteral("global"), select, QStringLiteral("login4"), QStringLiteral("1")});
    ASSERT_TRUE(late.waitForFinished(300000));
    EXPECT_EQ(late.exitCode(), 0);
    EXPECT_EQ(
        IniFile(select).value(QStringLiteral("APPLICATIONS"), QStringLiteral("LOGIN_FLAGS")), QStringLiteral("6"));
    // Lets early write. It read 2 and sets bit 1; writing its own word would store 3 and lose bit
    // 4, while applying just its bit to the current 6 gives 7.
    ASSERT_TRUE(testsupport::writeFile(go, ""));
    ASSERT_TRUE(early.waitForFinished(300000));
    EXPECT_EQ(early.exitCode(), 0);
    EXPECT_EQ(
        IniFile(select).value(QStringLiteral("APPLICATIONS"), QStringLiteral("LOGIN_FLAGS")), QStringLiteral("7"));

    // Unknown bits and another workstation's later change stay when this one changed another key only.
    QFile::remove(ready);
    QFile::remove(go);
    QProcess other;
    other.start(
        writer(), {QStringLiteral("global"), select, QStringLiteral("logging"), QStringLiteral("1"), ready, go});
    ASSERT_TRUE(other.waitForStarted());
    while (!QFile::exists(ready)) {
        ASSERT_EQ(other.state(), QProcess::Running);
        QThread::msleep(10);
    }
    // The leading zero is deliberate: had the word been parsed and written again, it would come
    // back as "8", so finding "08" later shows the text was not touched.
    IniFile(select).setValue(QStringLiteral("APPLICATIONS"), QStringLiteral("LOGIN_FLAGS"), QStringLiteral("08"));
    ASSERT_TRUE(testsupport::writeFile(go, ""));
    ASSERT_TRUE(other.waitForFinished(300000));
    EXPECT_EQ(other.exitCode(), 0);
    IniFile f(select);
    EXPECT_EQ(f.value(QStringLiteral("APPLICATIONS"), QStringLiteral("LOGIN_FLAGS")), QStringLiteral("08"));
    EXPECT_EQ(f.value(QStringLiteral("APPLICATIONS"), QStringLiteral("DS_LOGGING")), QStringLiteral("1"));
}

TEST(SharedFile, UserRemovedOrRenamedElsewhereIsNotWrittenBack)
{
    const struct
    {
        // The first item is the helper's command and the rest its extra arguments.
        QStringList other; // what the other workstation does to b
        const char* section; // where b is after it
    } cases[] = {
        {{QStringLiteral("delete")}, nullptr},
        {{QStringLiteral("rename"), QStringLiteral("bx")}, "bx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.other.first()));
        testsupport::TempDir dir;
        const QString ini = dir.file(QStringLiteral("Users.ini"));
        ASSERT_TRUE(testsupport::writeFile(ini, threeUsers()));
        Users here;
        ASSERT_TRUE(here.Init(ini, false, QString(), false));
        ASSERT_EQ(here.Login(QStringLiteral("b"), false), CGUser::LOGIN_OK);
        QStringList args {c.other.first(), ini, QStringLiteral("b")};
        // The extra arguments go after the file and the user, so a rename is called as rename,
        // file, b, bx, and a delete ends at b.
        args += c.other.mid(1);
        ASSERT_EQ(testsupport::runProgram(writer(), args), 0);

        // b works on here and logs off: her record is refused, the other workstation's change stands.
        here.GetLoggedInUserData()->m_Volume = 80;
        // The commit looks for section b in the file as it is now, and fails because it is gone.
        // Writing the record anyway would bring back a deleted user, or leave a renamed one in the
        // file twice.
        EXPECT_FALSE(here.CommitLoggedIn());
        // Logging off has a pending change as well, so the checks below also prove that this step
        // does not recreate the section.
        here.Logoff();
        IniFile f(ini);
        EXPECT_FALSE(f.hasSection(QStringLiteral("b")));
        // A rename keeps three sections and a delete leaves two, so neither a revived b nor a lost
        // neighbour goes unseen.
        EXPECT_EQ(f.sectionNames().size(), c.section ? 3 : 2);
        if (c.section) {
            EXPECT_EQ(f.value(QLatin1String(c.section), QStringLiteral("IDENT")), QStringLiteral("bx"));
        }
    }
}
