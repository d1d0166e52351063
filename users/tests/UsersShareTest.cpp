// Two workstations writing the user definition file on one shared folder (sshfs on loopback).
#include "UsersTestSupport.h"

#include "testsupport/SshfsShare.h"
#include "testsupport/TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using testsupport::SshfsShare;
using userstest::Users;
using userstest::userSection;

// The writers add author passwords to the same section under names of their own, W0- to W7-. If
// two read the file, add an entry and write it back without excluding each other, the later write
// wipes out the earlier entry.
TEST(UsersShare, EightWritersOnTwoWorkstationsLoseNoAuthorPassword)
{
    const QString why = SshfsShare::unavailableReason();
    if (!why.isEmpty()) GTEST_SKIP() << qPrintable(why);
    SshfsShare share;
    ASSERT_TRUE(share.start()) << qPrintable(share.error());
    const QString server = share.serverFolder() + "/Users.ini";
    ASSERT_TRUE(testsupport::writeFile(server, userSection("a") + userSection("b")));
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int w = 0; w < 8; ++w) {
        const int ws = w % 2;
        const QStringList cmd = share.command(ws, testsupport::binaryDir() + "/users_writer",
            {"authors", share.on(ws, "Users.ini"), "a", QStringLiteral("W%1-").arg(w), "200"});
        writers.push_back(std::make_unique<QProcess>());
        // The writers are started in one loop and awaited in another, so that their writes
        // overlap.
        writers.back()->start(cmd.first(), cmd.mid(1));
    }
    for (auto& p : writers) {
        ASSERT_TRUE(p->waitForFinished(600000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().constData();
    }
    Users list;
    ASSERT_TRUE(list.Init(server, false, QString(), false));
    const CGUserData* a = list.GetUserDataBySearchWhat("a", CGUser::SEARCH_SECTION);
    ASSERT_NE(a, nullptr);
    // 8 writers x 200 names = 1600, so a single lost write makes the count smaller.
    EXPECT_EQ(a->m_AuthorPasswords.size(), 1600);
    EXPECT_EQ(a->m_AuthorPasswords.value("W7-199"), "pw199");
    // Section b is not named to any writer and must still be there.
    EXPECT_EQ(list.GetUserCount(), 2u);
}
