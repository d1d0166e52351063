// A full disk refuses the copies into the inbox and, where the histories share it, the take-back of what
// their records announced: the run's protocol says that those histories tell a copy until the next run
// that carries the dictations, and that run sets them right.
#include "TransferJobFixture.h"

#include "base/CopyEngine.h"
#include "base/FileOpResult.h"
#include "history/CGObjList.h"
#include "platform/GuiBridge.h"
#include "platform/IniFile.h"
#include "platform/ResourceModule.h"
#include "transfer/job/CTransferJob.h"
#include "transfer/job/CTransferScanner.h"
#include "users/MachineDefaults.h"

#include <QDirIterator>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace transferfix;

namespace {

class FullDiskHistoryTest : public TransferJobTest
{
protected:
    QString histories = dir.file("server");

    void SetUp() override
    {
        TransferJobTest::SetUp();
        client->SetLogging(true);
    }
    // The history folders made writable or not.
    void historiesWritable(bool writable)
    {
        QStringList folders {histories};
        for (QDirIterator it(histories, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories); it.hasNext();)
            folders << it.next();
        for (const QString& f : folders) ::chmod(QFile::encodeName(f).constData(), writable ? 0755 : 0555);
    }
    // The protocol's lines as "text | target".
    QStringList protocolTexts() const
    {
        QStringList texts;
        for (const auto& e : CGObjList::ReadEntries(CTransferScanner::GetProtocolFilePath()))
            texts << e.m_strText.trimmed() + " | " + e.m_strTarget.trimmed();
        return texts;
    }
};

TEST_F(FullDiskHistoryTest, TheProtocolSaysWhichHistoriesTellACopyUntilTheNextRun)
{
    if (testsupport::rerunUnprivileged()) return; // permissions do not bind the superuser
    const QString box = dir.file("boxes/anna");
    const QString told = "Disk full: the histories of 3 dictations left on the card tell a copy until the next run "
                         "carries them.";
    for (const bool takeBackFails : {false, true}) {
        SCOPED_TRACE(takeBackFails ? "the take-back refused too" : "the histories written");
        QStringList paths, logs;
        for (int i = 0; i < 3; ++i) {
            paths << source + QString("/f%1%2.dss").arg(int(takeBackFails)).arg(i);
            ASSERT_TRUE(writeDictation(paths.back(), "anna", {}, 100, 90 + i + (takeBackFails ? 10 : 0)));
            logs << client->LogFileNameOfUUID(DssHeader::GetUuidOfFile(paths.back()));
        }
        // The inbox's disk is full once the records were written ahead; where the histories share it, they
        // take nothing more either.
        FileFncTesting::SetCopyFaultHook([&](const QString&, const QString& written) {
            if (!testsupport::folderOfWritten(written).startsWith(box)) return 0;
            if (takeBackFails) historiesWritable(false);
            return ENOSPC;
        });
        run();
        FileFncTesting::SetCopyFaultHook(nullptr);
        historiesWritable(true);
        for (const QString& p : paths) EXPECT_TRUE(QFileInfo::exists(p));
        EXPECT_EQ(protocolTexts().filter(told + " | " + box).size(), takeBackFails ? 1 : 0)
            << protocolTexts().join('\n').toStdString();
        // The records of the copy on stay where the take-back could not be written.
        const QStringList left = takeBackFails ? QStringList {"5", "5", "10", "8"} : QStringList {"5"};
        for (const QString& log : logs) EXPECT_EQ(operationsOf(log), left);
        // The next run with room carries them and sets the histories right: there, the copy on happened.
        run();
        const QStringList after
            = takeBackFails ? QStringList {"5", "5", "10", "8"} : QStringList {"5", "5", "5", "10", "8"};
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(QFileInfo::exists(paths[i]));
            EXPECT_EQ(operationsOf(logs[i]), after) << i;
        }
        EXPECT_EQ(QDir(box).entryList(QDir::Files).size(), 3);
        for (const QString& f : QDir(box).entryList(QDir::Files)) QFile::remove(box + '/' + f);
    }
}

} // namespace
