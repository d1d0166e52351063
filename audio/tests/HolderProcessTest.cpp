// The id of the hardware from a second process: read from the shared block while a live program holds
// the hardware, asked from the device once that program is gone (the block outlives it).
#include "MicStatTestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

namespace {

QString probe()
{
    return testsupport::binaryDir() + "/audio_hardware_probe";
}

QString askId(const QString& port)
{
    QByteArray out;
    EXPECT_EQ(testsupport::runProgram(probe(), {"id", port}, &out), 0);
    return QString::fromLatin1(out).trimmed();
}

TEST(HardwareHolder, SecondProcessReadsTheBlockWhileTheHolderLivesAndAsksThePortAfterItsDeath)
{
    audiotest::HardwareServices services;
    audiotest::PtyDevice device;
    ASSERT_TRUE(device.ok());

    QProcess holder;
    holder.start(probe(), {"hold", device.path()});
    ASSERT_TRUE(holder.waitForStarted());
    ASSERT_TRUE(holder.waitForReadyRead(300000));
    EXPECT_EQ(holder.readLine().trimmed(), "held=rec");
    const QByteArray asked = device.received();

    EXPECT_EQ(askId(device.path()), "id=rec");
    EXPECT_EQ(device.received(), asked) << "the port was touched while the holder lives";

    ::kill(pid_t(holder.processId()), SIGKILL);
    ASSERT_TRUE(holder.waitForFinished(300000));
    device.releaseExclusive();

    // The block still says "rec"; the device now says otherwise, and only the port knows.
    device.answerFrame(Hardware::MICSTAT_PC_INIT, "typ");
    device.answerFrame(Hardware::MICSTAT_PC_ASK_ID, "typ");
    EXPECT_EQ(askId(device.path()), "id=typ");
    EXPECT_GT(device.received().size(), asked.size());
}

} // namespace
