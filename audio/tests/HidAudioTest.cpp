// The HID microphone's channel against the stand-in service program, with a private runtime folder per
// test so the service class and the shared blocks are the test's own.
#include "HidTestSupport.h"
#include "audio/CHidAudio.h"
#include "audio/HidFramePacket.h"
#include "platform/SharedMemorySegment.h"
#include "testsupport/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the event loop until pred holds or a generous limit passes.
template<class Pred> bool waitUntil(Pred pred)
{
    // The condition is checked before any event is processed, so one that already holds returns at
    // once. Posted notices arrive only through this loop, which is why tests that expect one wait
    // here instead of sleeping.
    QElapsedTimer timer;
    timer.start();
    while (!pred() && timer.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more because the loop may also have ended on time; a condition met during the
    // last pass still counts as success.
    return pred();
}

// Each test gets its own fixture, and with it a fresh runtime folder. The service is started from
// the test body, after the constructor has set XDG_RUNTIME_DIR, so the child process inherits the
// same folder and both sides meet on the same blocks.
class HidChannel : public ::testing::Test
{
protected:
    HidChannel()
    {
        ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700);
        m_env.set("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }
    // The order matters: the service is ended first so that nobody writes the blocks any more,
    // then this side's mappings go, then the names. Unlinking happens in the body because m_env
    // and m_runtime are destroyed only after it.
    ~HidChannel() override
    {
        stopService();
        m_receive.reset();
        m_send.reset();
        platform::SharedMemorySegment::unlink(QString::fromLatin1(CHidAudioMem::kSendName));
        platform::SharedMemorySegment::unlink(QString::fromLatin1(CHidAudioMem::kReceiveName));
    }

    // True only once the program has printed "ready" as its first line, so a command sent after a
    // successful start finds a listening service. Tests assert on it before doing anything else.
    bool startService(bool active = false)
    {
        m_service.start(
            testsupport::binaryDir() + "/audio_hid_service", active ? QStringList {"active"} : QStringList {});
        if (!m_service.waitForStarted() || !m_service.waitForReadyRead(300000)) return false;
        return m_service.readLine().trimmed() == "ready";
    }
    void stopService()
    {
        // Makes a second call harmless, such as the destructor's after a test that stopped the
        // service itself or saw it die. SIGKILL leaves the program no chance to tidy up, so its
        // block and active word stay behind, and it also ends a service that hangs inside a
        // command.
        if (m_service.state() == QProcess::NotRunning) return;
        ::kill(pid_t(m_service.processId()), SIGKILL);
        // Waiting reaps the child, so code that looks for the service afterwards cannot still meet
        // a dying process.
        m_service.waitForFinished(300000);
    }

    CSharedMemory& receive()
    {
        // Created on first use and kept for the rest of the test. The client and the service open
        // the same name, so this mapping shows what they wrote and lets the test change the
        // service's mode while it runs.
        if (!m_receive) {
            m_receive = std::make_unique<CSharedMemory>();
            m_receive->Create(CHidAudioMem::kReceiveBytes, QString::fromLatin1(CHidAudioMem::kReceiveName));
        }
        return *m_receive;
    }
    CSharedMemory& send()
    {
        if (!m_send) {
            m_send = std::make_unique<CSharedMemory>();
            m_send->Create(CHidAudioMem::kSendBytes, QString::fromLatin1(CHidAudioMem::kSendName));
        }
        return *m_send;
    }
    // Copies raw bytes, so T must be a plain value type such as int32_t or quint64. The block's
    // lock is held for the copy, so a writer that takes the same lock cannot change the value
    // halfway through.
    template<class T> T word(CSharedMemory& block, unsigned at)
    {
        T v {};
        block.Lock();
        block.Read(&v, sizeof(v), nullptr, at);
        block.Unlock();
        return v;
    }
    template<class T> void setWord(CSharedMemory& block, unsigned at, T v)
    {
        block.Lock();
        block.Write(&v, sizeof(v), nullptr, at);
        block.Unlock();
    }
    void setMode(hidtest::Mode mode) { setWord<int32_t>(receive(), hidtest::kModeAt, mode); }
    QByteArray sendBytes(unsigned offset, unsigned count)
    {
        QByteArray out(int(count), '\0');
        send().Lock();
        send().Read(out.data(), count, nullptr, offset);
        send().Unlock();
        return out;
    }

    // Declared before m_env so that it is destroyed after it: the environment stops naming the
    // folder before the folder goes.
    testsupport::TempDir m_runtime;
    testsupport::EnvGuard m_env;
    QProcess m_service;
    std::unique_ptr<CSharedMemory> m_receive;
    std::unique_ptr<CSharedMemory> m_send;
};

TEST_F(HidChannel, WithoutServiceNothingIsSentAndAFreshBlockIsInactive)
{
    CHidAudio audio;
    EXPECT_EQ(audio.IsHidActive(), 0);
    EXPECT_TRUE(audio.FindHelperWindow().isEmpty());
    EXPECT_EQ(audio.WaveOutOpen(6), CHidAudio::kNoDevice);
    EXPECT_FALSE(audio.IsWaveOutOpen());
    // The test's own view of the command block must still be zero. An open that had been written
    // would show its code, 1, in the first byte.
    EXPECT_EQ(sendBytes(0, 8), QByteArray(8, '\0')) << "the command block was written without a service";

    // 0xEE differs from the zeros of a fresh block, so the checks below can tell a refused read,
    // which leaves the buffer alone, from one that copied zeros.
    std::vector<uint8_t> buffer(CHidAudioMem::kBufferBytes, 0xEE);
    for (int n : {8, -1, 1000}) {
        EXPECT_FALSE(audio.ReadWaveInBuffer(buffer.data(), n)) << n;
        EXPECT_EQ(buffer.front(), 0xEE) << n;
    }
    // Index 7 is the last one accepted and 8 the first one refused.
    EXPECT_TRUE(audio.ReadWaveInBuffer(buffer.data(), 7));
    EXPECT_EQ(buffer.front(), 0);
}

TEST_F(HidChannel, OpenIsAnsweredRefusedOrNotAnswered)
{
    ASSERT_TRUE(startService());
    CHidAudio audio;
    EXPECT_EQ(audio.IsHidActive(), 0) << "a listening service that never set its active word";
    struct Case
    {
        hidtest::Mode mode;
        int result;
    };
    // Refusal and silence look the same to the caller: both give kNoDevice and leave the output
    // closed.
    for (const Case& c : {Case {hidtest::MODE_ACCEPT, 0}, Case {hidtest::MODE_REFUSE, CHidAudio::kNoDevice},
             Case {hidtest::MODE_SILENT, CHidAudio::kNoDevice}}) {
        setMode(c.mode);
        EXPECT_EQ(audio.WaveOutOpen(uint8_t(3)), c.result) << c.mode;
        EXPECT_EQ(audio.IsWaveOutOpen(), c.result == 0) << c.mode;
        // Checked for the silent mode too, which proves that the command arrived there and only
        // the answer was missing.
        EXPECT_EQ(word<int32_t>(receive(), hidtest::kLastCodeAt), CHidAudio::CMD_WAVEOUT_OPEN);
        EXPECT_EQ(word<quint64>(receive(), hidtest::kLastSenderAt), quint64(::getpid()));
        // The code 1 as a little-endian 32-bit value, then the audio type 3. The length 5 is given
        // because the literal holds zero bytes, at which a plain string would end.
        EXPECT_EQ(sendBytes(0, 5), QByteArray("\x01\x00\x00\x00\x03", 5));
        if (c.result == 0) {
            // Only the accepted open needs closing; afterwards each mode starts from a closed
            // output.
            EXPECT_EQ(audio.WaveOutClose(), 0);
        }
        EXPECT_FALSE(audio.IsWaveOutOpen());
    }
}

TEST_F(HidChannel, RecordedDataIsAnnouncedAndReadFromBufferZero)
{
    ASSERT_TRUE(startService(true));
    CHidAudio audio;
    EXPECT_NE(audio.IsHidActive(), 0);
    int notices = 0;
    // Connected before the open, because in the accepting mode the service posts its data notice
    // as part of answering it.
    QObject::connect(audio.Port(), &HidClientPort::dataReady, [&] { ++notices; });
    ASSERT_EQ(audio.WaveOutOpen(6), 0);
    ASSERT_TRUE(waitUntil([&] { return notices > 0; }));

    std::vector<uint8_t> buffer(CHidAudioMem::kBufferBytes);
    ASSERT_TRUE(audio.WaveInRead(buffer.data()));
    const HidPacket::Packet packet = HidPacket::Read(buffer.data(), buffer.size());
    ASSERT_EQ(packet.frames.size(), 1u);
    EXPECT_EQ(packet.frames[0].type, 6);
    // The data starts at byte 7: a packet header of 3 bytes, then the frame's 4-byte type.
    EXPECT_EQ(packet.frames[0].data, buffer.data() + 7);
    EXPECT_EQ(packet.frames[0].data[0], 0x5A);
}

// Builds a header with the block count in bytes 1 to 4, followed by the blocks. Each block begins
// with its own length in two bytes, low byte first, and that length includes those two bytes, so
// no length may be below 2. For example, 5 gives 05 00 and three fill letters, and 2000 gives D0
// 07 and 1998 letters.
QByteArray playbackPacket(const std::vector<int>& blockLengths)
{
    QByteArray packet(CHidAudio::kPacketHeaderBytes, '\0');
    packet[0] = 2;
    const auto count = uint32_t(blockLengths.size());
    std::memcpy(packet.data() + 1, &count, 4);
    // Every block gets the next letter, so swapped or shifted blocks show up in a comparison.
    char fill = 'a';
    for (int length : blockLengths) {
        QByteArray block(length, fill++);
        block[0] = char(length & 0xFF);
        block[1] = char(length >> 8);
        packet += block;
    }
    return packet;
}

TEST_F(HidChannel, CommandBlockCarriesThePacketAndLaterCommandsKeepIt)
{
    ASSERT_TRUE(startService());
    CHidAudio audio;
    // 27 header bytes and 48 block bytes make 75. The client has to find this end from the block
    // lengths, since the size it is given below is 85.
    const QByteArray packet = playbackPacket({5, 40, 3});
    // Bytes after the packet's last block are not part of it.
    const QByteArray withTail = packet + QByteArray(10, 'z');
    ASSERT_EQ(audio.WaveOutWrite(reinterpret_cast<const uint8_t*>(withTail.constData()), size_t(withTail.size())), 0);
    EXPECT_EQ(sendBytes(0, 4), QByteArray("\x06\x00\x00\x00", 4));
    // The packet lies at offset 6 of the command block.
    EXPECT_EQ(sendBytes(6, unsigned(packet.size())), packet);
    EXPECT_EQ(sendBytes(6 + unsigned(packet.size()), 10), QByteArray(10, '\0'));

    EXPECT_EQ(audio.WaveOutPause(), 0);
    EXPECT_EQ(sendBytes(0, 4), QByteArray("\x05\x00\x00\x00", 4));
    // Pause rewrites the code but leaves the packet bytes of the earlier write in place.
    EXPECT_EQ(sendBytes(6, unsigned(packet.size())), packet);
    EXPECT_EQ(word<int32_t>(receive(), hidtest::kLastCodeAt), CHidAudio::CMD_WAVEOUT_PAUSE);
    // One for the write and one for the pause: each command is handled exactly once.
    EXPECT_EQ(word<int32_t>(receive(), hidtest::kHandledAt), 2);

    for (int code : {3, 4, 19, 17}) {
        switch (code) {
        case 3: audio.WaveOutRestart(); break;
        case 4: audio.WaveOutReset(); break;
        case 19: audio.WaveInStop(); break;
        default: audio.WaveInClose(); break;
        }
        EXPECT_EQ(word<int32_t>(receive(), hidtest::kLastCodeAt), code);
    }
}

TEST_F(HidChannel, PacketsThatDoNotFitAreRefusedAndNotSent)
{
    ASSERT_TRUE(startService());
    CHidAudio audio;
    const QByteArray fits = playbackPacket({2000, 975}); // 27 + 2975 = 3002
    // One byte over: 27 + 2976 = 3003, while 3002 is still accepted.
    QByteArray tooLong = playbackPacket({2000, 976});
    QByteArray truncated = playbackPacket({100, 100});
    // The last block still declares 100 bytes, but only 99 are there.
    truncated.chop(1);
    QByteArray zeroBlock = playbackPacket({4});
    // Byte 27 is the low length byte of the first block and its high byte is already 0, so the
    // block declares length 0. A walk that steps by the declared length would never move on from
    // it.
    zeroBlock[27] = 0;
    QByteArray hugeCount = playbackPacket({4});
    // The count becomes 0xFFFFFFFF while a single block of 4 bytes follows.
    hugeCount[1] = hugeCount[2] = hugeCount[3] = hugeCount[4] = char(0xFF);

    const auto write = [&](const QByteArray& p) {
        return audio.WaveOutWrite(reinterpret_cast<const uint8_t*>(p.constData()), size_t(p.size()));
    };
    EXPECT_EQ(write(fits), 0);
    EXPECT_EQ(word<int32_t>(receive(), hidtest::kHandledAt), 1);
    for (const QByteArray* p : {&tooLong, &truncated, &zeroBlock, &hugeCount})
        EXPECT_EQ(write(*p), CHidAudio::kNoDevice) << p->size();
    EXPECT_EQ(audio.WaveOutWrite(nullptr, 100), CHidAudio::kNoDevice);
    // The counter still stands at 1 from the packet that fits, so all five refusals, the null
    // pointer included, were decided in the client.
    EXPECT_EQ(word<int32_t>(receive(), hidtest::kHandledAt), 1) << "a refused packet reached the service";
}

TEST_F(HidChannel, HungServiceCountsAsNotAnswering)
{
    ASSERT_TRUE(startService());
    setMode(hidtest::MODE_HANG);
    CHidAudio audio;
    EXPECT_EQ(audio.WaveOutOpen(6), CHidAudio::kNoDevice);
    // The open failed, so there is no open output here; closing still reports 0.
    EXPECT_EQ(audio.WaveOutClose(), 0);
}

TEST_F(HidChannel, LateAnswerIsNotTakenForTheNextCommand)
{
    ASSERT_TRUE(startService());
    setMode(hidtest::MODE_LATE);
    CHidAudio audio;
    EXPECT_EQ(audio.WaveOutOpen(6), CHidAudio::kNoDevice);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Watches the service's counter without running this thread's event loop, so the test itself
    // dispatches nothing between the two opens.
    while (word<int32_t>(receive(), hidtest::kAnsweredAt) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(word<int32_t>(receive(), hidtest::kAnsweredAt), 1);

    // From here on the service answers nothing, so a successful second open could only come from
    // the old answer.
    setMode(hidtest::MODE_SILENT);
    EXPECT_EQ(audio.WaveOutOpen(6), CHidAudio::kNoDevice);
    EXPECT_FALSE(audio.IsWaveOutOpen());
}

TEST_F(HidChannel, ServiceThatDiesIsInactiveThoughItsBlockRemains)
{
    ASSERT_TRUE(startService(true));
    CHidAudio audio;
    EXPECT_NE(audio.IsHidActive(), 0);
    stopService();
    // The active word at offset 0 still reads 1 after the kill, so the client cannot rely on it
    // alone and must also notice that the service is gone.
    EXPECT_EQ(word<int32_t>(receive(), 0), 1);
    EXPECT_EQ(audio.IsHidActive(), 0);
    EXPECT_EQ(audio.WaveOutOpen(6), CHidAudio::kNoDevice);

    ASSERT_TRUE(startService(true));
    // Here the service ends while the client is waiting for its answer, unlike above, where it was
    // dead before the command.
    setMode(hidtest::MODE_DIE);
    EXPECT_EQ(audio.WaveOutOpen(6), CHidAudio::kNoDevice);
    ASSERT_TRUE(m_service.waitForFinished(300000));
    EXPECT_EQ(audio.IsHidActive(), 0);
}

TEST_F(HidChannel, OpenDirectionKeepsTheServiceWithoutLookingAgain)
{
    ASSERT_TRUE(startService());
    CHidAudio audio;
    ASSERT_EQ(audio.WaveOutOpen(6), 0);
    stopService();
    // The open output keeps the class name it found, although nobody listens under it now. Only
    // after the close does the lookup run afresh and come back empty.
    EXPECT_EQ(audio.FindHelperWindow(), QString::fromLatin1(CHidAudioMem::kServiceClass));
    EXPECT_EQ(audio.WaveOutClose(), 0);
    EXPECT_TRUE(audio.FindHelperWindow().isEmpty());
}

// Registered messages and the bounded send, between this process and the stand-in program.
TEST_F(HidChannel, RegisteredMessagesAgreeBetweenProcessesAndNeverShareANumber)
{
    const QStringList names {"WM_HIDAUDIO", "WM_HIDAUDIODATA", "Another message"};
    std::vector<quint32> here;
    for (const QString& n : names) here.push_back(platform::registerWindowMessage(n));
    // The child registers the same three names, then a case variant at index 3 and a new name at
    // index 4, and prints one number per line.
    QByteArray out;
    ASSERT_EQ(testsupport::runProgram(testsupport::binaryDir() + "/audio_hid_service",
                  QStringList {"messages"} + names + QStringList {"wm_hidaudio", "Fresh one"}, &out),
        0);
    const QList<QByteArray> there = out.trimmed().split('\n');
    ASSERT_EQ(there.size(), 5);
    for (size_t i = 0; i < here.size(); ++i) {
        // Registered messages use the Windows range 0xC000 to 0xFFFF.
        EXPECT_GE(here[i], 0xC000u);
        EXPECT_LE(here[i], 0xFFFFu);
        EXPECT_EQ(there[int(i)].toUInt(), here[i]) << names[int(i)].toStdString();
        for (size_t j = 0; j < i; ++j) EXPECT_NE(here[i], here[j]);
    }
    EXPECT_EQ(there[3].toUInt(), here[0]) << "names differ only in case";
    const quint32 fresh = there[4].toUInt();
    // The other direction: the child registered this name first and has already exited, yet this
    // process gets the same number.
    EXPECT_EQ(platform::registerWindowMessage("Fresh one"), fresh);
    for (quint32 n : here) EXPECT_NE(n, fresh);
    // Empty names and names with a line break or tab are refused with 0, which is outside the
    // valid range.
    for (const QString& bad : {QString(), QString("two\nlines"), QString("a\tb")})
        EXPECT_EQ(platform::registerWindowMessage(bad), 0u);
}

TEST_F(HidChannel, SendReturnsOnceHandledOrAfterItsTimeout)
{
    // This thread blocks in the send, so its own listener never gets to handle the message.
    platform::WindowClassListener listener;
    ASSERT_TRUE(listener.registerClass("HidTestUnhandled"));
    std::vector<quint32> handled;
    QObject::connect(&listener, &platform::WindowClassListener::messageReceived,
        [&](quint32 m, quint64, qint64) { handled.push_back(m); });
    EXPECT_FALSE(platform::sendWindowMessage("HidTestUnhandled", 0xC123, 1, 2, 200));
    EXPECT_FALSE(platform::sendWindowMessage("HidTestNobody", 0xC123, 1, 2, 200));

    // Once the loop runs the message arrives without the send flag.
    ASSERT_TRUE(waitUntil([&] { return !handled.empty(); }));
    // The timed-out send gave up waiting but did not withdraw the message, so a false result does
    // not mean that it is never handled.
    EXPECT_EQ(handled.front(), 0xC123u);

    ASSERT_TRUE(startService());
    const quint32 audioMessage = platform::registerWindowMessage("WM_HIDAUDIO");
    EXPECT_TRUE(platform::sendWindowMessage(CHidAudioMem::kServiceClass, audioMessage, 1, 99, 30000));
    // Read straight after the send with no wait between, so the value 99 is there only if the
    // service had already handled the message.
    EXPECT_EQ(word<int32_t>(receive(), hidtest::kLastCodeAt), 99) << "send returned before the service handled it";
}

} // namespace
