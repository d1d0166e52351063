// Names on a shared folder (sshfs on loopback, mounted twice): publishing never replaces a file although
// the share refuses the no-replace rename, and a name another workstation removed is free again at once.
#include "base/CFileFnc.h"
#include "base/CopyEngine.h"

#include "testsupport/SshfsShare.h"
#include "testsupport/TestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

using testsupport::readFile;
using testsupport::SshfsShare;
using testsupport::writeFile;

namespace {

class ShareNames : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString why = SshfsShare::unavailableReason();
        if (!why.isEmpty()) GTEST_SKIP() << qPrintable(why);
        // Other local users reach it too, as on an office's workstation.
        ASSERT_TRUE(share.start(QStringLiteral("allow_other"))) << qPrintable(share.error());
    }
    QString server(const QString& name) const { return share.serverFolder() + '/' + name; }
    SshfsShare share;
};

} // namespace

TEST_F(ShareNames, ANoReplaceRenameNeverReplacesOnTheShare)
{
    struct Case
    {
        const char* name;
        bool targetThere;
        bool inHeldFolder; // by bare names in the folder open on the share
        int expected;
    };
    const UniqueFd folder(::open(QFile::encodeName(share.mount(0)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    // A name of its own for each case: the share's client may remember a name the server removed.
    const Case cases[] = {{"free name", false, false, 0}, {"taken name", true, false, EEXIST},
        {"free name, held folder", false, true, 0}, {"taken name, held folder", true, true, EEXIST}};
    for (const Case& c : cases) {
        const QString memo = QString("memo%1.dss").arg(&c - cases);
        ASSERT_TRUE(writeFile(server("part"), "new"));
        if (c.targetThere) {
            ASSERT_TRUE(writeFile(server(memo), "other workstation's"));
        }
        const QString from = share.on(0, "part"), to = share.on(0, memo);
        EXPECT_EQ(c.inHeldFolder ? CopyEngine::RenameNoReplaceAt(folder.get(), from, to)
                                 : CopyEngine::RenameNoReplace(from, to),
            c.expected)
            << c.name;
        EXPECT_EQ(readFile(server(memo)), c.targetThere ? "other workstation's" : "new") << c.name;
        EXPECT_EQ(QFileInfo::exists(server("part")), c.targetThere) << c.name;
        QFile::remove(server("part"));
    }
}

TEST_F(ShareNames, ANameTheOtherWorkstationRemovedIsTakenWithoutANumber)
{
    testsupport::TempDir local;
    ASSERT_TRUE(writeFile(local.file("memo.dss"), "copy"));
    ASSERT_TRUE(writeFile(server("memo.dss"), "old"));
    // This workstation has seen the name; the other one removes it.
    ASSERT_TRUE(QFileInfo::exists(share.on(0, "memo.dss")));
    ASSERT_TRUE(QFile::remove(share.on(1, "memo.dss")));
    CFileFnc job(CFileFnc::OP_COPY, nullptr, "T");
    EXPECT_EQ(job.AddFile(local.file("memo.dss"), share.mount(0), false, true, false), share.on(0, "memo.dss"));
    job.Operate(false, 0, nullptr, false, false, false, false);
    EXPECT_EQ(readFile(server("memo.dss")), "copy");
    EXPECT_FALSE(QFileInfo::exists(server("memo#0.dss")));
}

// The share reports a user's files as its server account's. The read-back of a verified move asks to leave
// the copy's access time, which only a file's owner may: refused, the copy is read back as it is.
TEST_F(ShareNames, AUsersVerifiedMoveOntoTheShareArrivesThoughTheShareOwnsItsFiles)
{
    if (!testsupport::canRunAsOthers()) GTEST_SKIP() << "only root runs programs as the office's users";
    testsupport::TempDir local;
    const QByteArray payload(70000, 'd');
    ASSERT_TRUE(writeFile(local.file("memo.dss"), payload));
    ASSERT_EQ(::chmod(QFile::encodeName(local.path()).constData(), 0755), 0);
    ASSERT_TRUE(testsupport::giveTo(local.path(), testsupport::kAlice));
    ASSERT_TRUE(testsupport::giveTo(local.file("memo.dss"), testsupport::kAlice));
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(share.mount(0)).path()).constData(), 0755), 0);
    QByteArray out;
    ASSERT_EQ(testsupport::runProgram(QStringLiteral("setpriv"),
                  testsupport::asAccount(testsupport::kAlice).mid(1)
                      + QStringList {testsupport::binaryDir() + "/filejob_helper", "verify", local.file("memo.dss"),
                          share.mount(0)},
                  &out),
        0);
    EXPECT_EQ(out.trimmed(), "0");
    EXPECT_EQ(readFile(server("memo.dss")), payload);
    EXPECT_FALSE(QFileInfo::exists(local.file("memo.dss")));
    struct stat st
    { };
    ASSERT_EQ(::stat(QFile::encodeName(share.on(0, "memo.dss")).constData(), &st), 0);
    EXPECT_NE(st.st_uid, testsupport::kAlice.uid); // the case this is about
}
