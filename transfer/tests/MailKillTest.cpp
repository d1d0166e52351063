// The mail road with the dictations' histories, stopped where a kill stops it, and run again.
#include "MailTestSupport.h"
#include "TransferJobFixture.h"
#include "base/CopyEngine.h"
#include "transfer/job/CTransferScanner.h"

#include <QFile>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace transferfix;

namespace {

class MailKillTest : public TransferJobTest
{
protected:
    FakeMailModules modules;
    std::unique_ptr<platform::ServiceGuard<IMailModules>> factory;
    CMailContainerHolder holder;

    void SetUp() override
    {
        TransferJobTest::SetUp();
        CMMCContainerEx::SetPauseFunction([](unsigned) {});
        factory = std::make_unique<platform::ServiceGuard<IMailModules>>(&modules);
        client->SetLogging(true);
        // The card's entry mails its dictations (and moves nothing) to the office, deleting what was sent.
        data.m_nShowCopy = 0;
        data.SetEmailAddress(0, "office@example.org");
        data.SetMoveMode(1, 0);
        data.SetDefDest(0, 1);
    }
    void TearDown() override
    {
        FileFncTesting::SetStepHook(nullptr);
        holder.Release();
        factory.reset();
        CMMCContainerEx::SetPauseFunction(nullptr);
        TransferJobTest::TearDown();
    }
    void mailRun()
    {
        TransferJobHost host;
        host.mailContainer = [this] { return holder.GetMailContainer(); };
        run(0, host);
    }
};

// A run killed after a mailed dictation's delete was recorded, before its file left the card: the next
// run takes it from the card without mailing it again, and its history tells the delete once.
TEST_F(MailKillTest, ADeleteAKilledRunRecordedIsToldOnceWhenTheNextRunMakesIt)
{
    const QString card = source + "/m.dss";
    ASSERT_TRUE(writeDictation(card, "anna"));
    const QString log = client->LogFileNameOfUUID(DssHeader::GetUuidOfFile(card));
    const QString owed = CTransferScanner::GetOwedMailDeletesFilePath();
    // What a kill just before the card's file goes leaves: the file, its history and the owed list then.
    QByteArray file, history, owedList;
    struct stat was
    { };
    FileFncTesting::SetStepHook([&](const char* step, const QString& path) {
        if (std::string(step) != "removing source" || path != card || !history.isNull()) return;
        file = testsupport::readFile(card);
        history = testsupport::readFile(log);
        owedList = testsupport::readFile(owed);
        ASSERT_EQ(::stat(QFile::encodeName(card).constData(), &was), 0);
    });
    mailRun();
    FileFncTesting::SetStepHook(nullptr);
    ASSERT_FALSE(history.isNull());
    ASSERT_FALSE(owedList.isEmpty());
    EXPECT_EQ(operationsOf(log), (QStringList {"5", "8"})); // the mail's private copy, the delete
    testsupport::writeFile(card, file);
    const struct timespec times[2] = {was.st_atim, was.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(card).constData(), times, 0), 0);
    ASSERT_TRUE(platform::ChangeFileAttributes(card, platform::FA_ARCHIVE, 0));
    testsupport::writeFile(log, history);
    testsupport::writeFile(owed, owedList);

    mailRun();
    EXPECT_FALSE(QFileInfo::exists(card));
    EXPECT_EQ(modules.mails.size(), 1u);
    EXPECT_EQ(operationsOf(log), (QStringList {"5", "8"}));
    mailRun(); // nothing more to do, nothing more told
    EXPECT_EQ(operationsOf(log), (QStringList {"5", "8"}));
}

} // namespace
