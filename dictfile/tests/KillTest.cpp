// A process killed in the middle of an in-place encryption leaves the dictation whole, in one form or the
// other.
#include "dictfile/crypt/CFileEncryptor.h"
#include "dictfile/tests/DictationFixture.h"

#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Starts a probe program on a fresh dictation, kills it after a varying delay, then checks every
// .dss or .ds2 file left in the folder. An encrypted file must decrypt to the original bytes and a
// plain one must equal them, so a half-written file under either extension fails.
TEST(InPlaceCrypt, KilledProcessLeavesTheDictationWhole)
{
    testsupport::TempDir dir;
    const QByteArray plain = fixture::build({false, 1, 3000, false, 11});
    const QString program = testsupport::binaryDir() + "/dictfile_crypt_probe";
    ASSERT_TRUE(QFileInfo::exists(program));

    for (int delayMs : {0, 3, 10, 20, 35, 50, 75, 110}) {
        // This deletes the folder itself too, so it has to be made again before the write.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        ASSERT_TRUE(testsupport::writeFile(dir.file("A.dss"), plain));

        QProcess probe;
        // Odd delays (3, 35, 75) pass "2", the others "1".
        probe.start(program, {dir.path(), "A", "kill test", delayMs % 2 ? "2" : "1"});
        ASSERT_TRUE(probe.waitForStarted());
        // With delay 0 the kill may land before the probe has done anything.
        if (delayMs > 0) probe.waitForReadyRead(5000); // at least one whole cycle
        QThread::msleep(delayMs);
        probe.kill();
        probe.waitForFinished();
        EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit) << "the probe stopped by itself";

        int whole = 0;
        for (const QString& name : QDir(dir.path()).entryList({"*.dss", "*.ds2"}, QDir::Files)) {
            const QString path = dir.file(name);
            if (CFileEncryptor::IsEncryptedFile(path)) {
                // The subfolder keeps the decrypted copy clear of the files under test.
                QString back = dir.path() + "/check/B.dss";
                QDir().mkpath(dir.path() + "/check");
                ASSERT_TRUE(CFileEncryptor::DecryptCopy(path, back, "kill test")) << name.toStdString();
                EXPECT_EQ(testsupport::readFile(back), plain) << name.toStdString();
                QDir(dir.path() + "/check").removeRecursively();
            } else {
                EXPECT_EQ(testsupport::readFile(path), plain) << name.toStdString();
            }
            ++whole;
        }
        // Two are allowed, as a kill may leave both forms.
        EXPECT_GE(whole, 1) << "after " << delayMs << " ms";
    }
}

} // namespace
