// The player's choice of output when wave-out device 0 is the maker's corded microphone: coded frames to
// the microphone's service (the tests' stand-in) when it accepts, the local device when it refuses.
#include "HidTestSupport.h"
#include "audio/AudioDevices.h"
#include "audio/CHidAudio.h"
#include "audio/CWavePlayer.h"
#include "base/CSharedMemory.h"
#include "dictfile/DictationAudio.h"
#include "dictfile/frames/CDssFileWave.h"
#include "platform/SharedMemorySegment.h"
#include "testsupport/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <sys/stat.h>

namespace {

using testsupport::spinUntil;

// Each test gets a private directory that serves as home and runtime directory, so the ALSA
// configuration and the recorded output found there belong to this test alone. The two shared
// memory blocks are made by the fixture, not by the service, and the service process is started
// only when a test calls startService().
class PlayerHidRoute : public ::testing::Test
{
protected:
    PlayerHidRoute()
    {
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0700);
        m_env.set("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
        m_env.set("HOME", QFile::encodeName(m_dir.path()));
        const QString config = QStringLiteral(R"(
# ALSA's own null device would otherwise be listed first.
defaults.namehint.!basic off
pcm.!default { type file  slave.pcm "null"  file "%1/played.raw"  format raw  hint { show on description "KorvoTether USB headset" } }
)")
                                   .arg(m_dir.path());
        testsupport::writeFile(m_dir.file(".asoundrc"), config.toUtf8());
        // ALSA keeps its parsed configuration for the whole process. Dropping it here makes the
        // next use read the .asoundrc just written under the new HOME.
        snd_config_update_free_global();
        m_receive.Create(CHidAudioMem::kReceiveBytes, QString::fromLatin1(CHidAudioMem::kReceiveName));
        m_send.Create(CHidAudioMem::kSendBytes, QString::fromLatin1(CHidAudioMem::kSendName));
    }
    // The service is killed and reaped first, while the blocks and the directory still exist. The
    // environment is restored before ALSA's configuration is dropped again, so a later test cannot
    // pick up the file-writing default device.
    ~PlayerHidRoute() override
    {
        if (m_service.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_service.processId()), SIGKILL);
            m_service.waitForFinished(300000);
        }
        m_env.restore();
        snd_config_update_free_global();
        platform::SharedMemorySegment::unlink(QString::fromLatin1(CHidAudioMem::kSendName));
        platform::SharedMemorySegment::unlink(QString::fromLatin1(CHidAudioMem::kReceiveName));
    }
    // The mode word goes into the receive block before the process starts, so it is already there
    // when the service comes up. The result is false if the start fails, nothing arrives within
    // five minutes, or the first line is not "ready".
    bool startService(hidtest::Mode mode)
    {
        setWord(hidtest::kModeAt, int32_t(mode));
        m_service.start(testsupport::binaryDir() + "/audio_hid_service", {});
        return m_service.waitForStarted() && m_service.waitForReadyRead(300000)
            && m_service.readLine().trimmed() == "ready";
    }
    void setWord(unsigned at, int32_t v)
    {
        m_receive.Lock();
        m_receive.Write(&v, sizeof v, nullptr, at);
        m_receive.Unlock();
    }
    int32_t word(unsigned at)
    {
        int32_t v = 0;
        m_receive.Lock();
        m_receive.Read(&v, sizeof v, nullptr, at);
        m_receive.Unlock();
        return v;
    }
    // Copies the start of the send block under its lock, so the caller examines a snapshot that
    // later commands cannot change.
    QByteArray command()
    {
        QByteArray out(CHidAudio::kCommandBytes, '\0');
        m_send.Lock();
        m_send.Read(out.data(), unsigned(out.size()), nullptr, 0);
        m_send.Unlock();
        return out;
    }
    // Writes 24000 samples of a sine with amplitude 6000 to a real dictation file and returns its
    // path, so the players under test decode something that is not silence.
    QString dictation()
    {
        const QString path = m_dir.file("d.dss");
        CDssFileWave f;
        f.SaveAs(path, true);
        std::vector<int16_t> pcm(12000 * 2);
        for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(6000 * std::sin(0.05 * double(i)));
        f.WriteSamples(0, false, pcm.data(), int(pcm.size()), 0);
        f.WriteSamples(0, false, nullptr, 0, 0);
        f.Close(true);
        return path;
    }

    // Members are destroyed in reverse order, so the directory goes last, after the process object
    // and both blocks.
    testsupport::TempDir m_dir;
    testsupport::EnvGuard m_env;
    CSharedMemory m_receive;
    CSharedMemory m_send;
    QProcess m_service;
};

} // namespace

TEST_F(PlayerHidRoute, ARefusingServiceLeavesPlaybackToTheLocalDevice)
{
    // The hint in .asoundrc has to make the device 0 of this test the corded microphone. Without
    // that the player would have no reason to try the service, and the rest would prove nothing.
    ASSERT_TRUE(CWavePlayer::IsKorvoTetherDevice()) << AudioDevices::GetWaveOutName(0).toStdString();
    ASSERT_TRUE(startService(hidtest::MODE_REFUSE));
    CDssFileWave f;
    ASSERT_EQ(f.OpenAudio(dictation(), false), 0);
    CWavePlayer player;
    ASSERT_EQ(player.Open(&f, true, nullptr, nullptr), 0);
    EXPECT_FALSE(player.IsHidOutput());
    ASSERT_EQ(player.Play(), 0);
    ASSERT_TRUE(spinUntil([&] { return player.GetState() == CWavePlayer::Stopped; }));
    player.Close();
    // The raw file holds two bytes per sample, so its size shows that the whole dictation went to
    // the local device.
    EXPECT_EQ(QFile(m_dir.file("played.raw")).size(), 2 * f.GetScaledLength(true));
    EXPECT_EQ(word(hidtest::kLastCodeAt), CHidAudio::CMD_WAVEOUT_OPEN);
}

TEST_F(PlayerHidRoute, AnAcceptingServiceGetsTheAudioAsCodedFrames)
{
    ASSERT_TRUE(startService(hidtest::MODE_ACCEPT));
    CDssFileWave f;
    ASSERT_EQ(f.OpenAudio(dictation(), false), 0);
    CWavePlayer player;
    ASSERT_EQ(player.Open(&f, true, nullptr, nullptr), 0);
    ASSERT_TRUE(player.IsHidOutput());
    EXPECT_EQ(player.BufferFrames(), 2880);
    ASSERT_EQ(player.Play(), 0);
    ASSERT_TRUE(spinUntil([&] { return player.GetState() == CWavePlayer::Stopped; }));
    // The last packet written: kind 1, its block count, then each block a length and one type-0 frame.
    const QByteArray cmd = command();
    const auto* p = reinterpret_cast<const uint8_t*>(cmd.constData()) + CHidAudio::kPacketOffset;
    EXPECT_EQ(p[0], 1);
    // The count is stored low byte first. Each byte is widened to 32 unsigned bits before its
    // shift, so a high top byte cannot run into a sign bit.
    const uint32_t blocks = uint32_t(p[1]) | uint32_t(p[2]) << 8 | uint32_t(p[3]) << 16 | uint32_t(p[4]) << 24;
    ASSERT_GT(blocks, 0u);
    size_t at = CHidAudio::kPacketHeaderBytes;
    for (uint32_t b = 0; b < blocks; ++b) {
        const int length = p[at] | p[at + 1] << 8;
        // The length includes its own two bytes: a frame of n bytes is stored as n + 2. The frame
        // therefore starts at at + 2, and adding the length leads straight to the next block.
        EXPECT_EQ(length, 2 + Dss::FrameBytes(0, p[at + 2])) << b;
        at += size_t(length);
    }
    EXPECT_LE(at, size_t(CHidAudio::kPacketBytes));
    player.Close();
    // The file would exist if the default device had been opened, so its absence shows that the
    // audio took one route only.
    EXPECT_FALSE(QFile::exists(m_dir.file("played.raw")));
    EXPECT_EQ(word(hidtest::kLastCodeAt), CHidAudio::CMD_WAVEOUT_CLOSE);
}
