// A program killed while it saves leaves the old file or the new one, with every user folder.
#include "VessikonTestSupport.h"

#include <QProcess>
#include <QThread>

#include <csignal>
#include <random>

TEST_F(VessikonTest, AKilledSaveLeavesAWholeFile)
{
    constexpr int kFolders = 242;
    // The fixed seed repeats the same delays of 0 to 79 ms on each run, though where the kill
    // lands still depends on timing.
    std::mt19937 rng(7);
    for (int round = 0; round < 6; ++round) {
        QProcess p;
        p.start(testsupport::binaryDir() + "/vessikon_save_helper", {settings, QString::number(kFolders)});
        ASSERT_TRUE(p.waitForStarted());
        // Output from the helper marks a finished first save, so a whole file exists before the
        // kill.
        ASSERT_TRUE(p.waitForReadyRead(300000)) << "the first save did not finish";
        QThread::msleep(rng() % 80);
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished();

        CVessikonData d;
        d.Load(&settings);
        ASSERT_EQ(d.GetDirCount(), CVessikonData::kFirstUserFolder + kFolders) << round;
        // The first user folder tells which set of names was saved; any folder with the other stem
        // would reveal a mixed file.
        const QString stem = d.GetFolderName(CVessikonData::kFirstUserFolder).startsWith(u'E') ? "Even" : "Odd";
        for (int k = 0; k < kFolders; ++k) {
            const int i = CVessikonData::kFirstUserFolder + k;
            ASSERT_EQ(d.GetFolderName(i), stem + QString::number(k)) << round;
            ASSERT_EQ(d.GetDestPath(i), "/dest/" + stem + QString::number(k)) << round;
        }
    }
}
