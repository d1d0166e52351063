// The serial driver against a device that the test plays on a pseudo-terminal pair.
#include "MicStatTestSupport.h"

#include "audio/CHardware.h"
#include "base/CSharedMemory.h"
#include "platform/LockFile.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

using audiotest::Recorder;
using namespace Hardware;

namespace {

QString sharedBlock()
{
    CSharedMemory block;
    if (!block.Create(CHardware::kSharedSize, QString::fromLatin1(CHardware::kSharedName), 0)) return "<none>";
    // Starts as zeros because IdFromBlock stops at the first zero. Bytes that the read does not
    // fill then end the text instead of adding chance characters.
    unsigned char bytes[CHardware::kSharedSize] = {};
    block.Read(bytes, sizeof bytes, nullptr, 0);
    return CHardware::IdFromBlock(bytes, sizeof bytes);
}

// The tests hold the driver in a local variable, so it is destroyed before the fixture's members.
// That order matters, because the driver is given a pointer to caller and works on the device.
class SerialHardware : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(device.ok()); }

    // Started on the device with the waits of a device that answers.
    std::unique_ptr<CHardware> start(CHardware::Timing timing = audiotest::patientTiming())
    {
        auto hw = std::make_unique<CHardware>();
        // The waits must be set before Init, which already talks to the device. The result is
        // checked with EXPECT because an ASSERT cannot be used in a function that returns a value.
        hw->SetTiming(timing);
        EXPECT_EQ(hw->Init(device.path(), &caller, MICSTAT_PC_INIT), 0);
        return hw;
    }

    audiotest::HardwareServices services;
    audiotest::PtyDevice device;
    Recorder caller;
};

TEST_F(SerialHardware, StartRunsTheLineSequenceAsksTheIdAndHoldsTheBlock)
{
    auto hw = start();
    EXPECT_TRUE(hw->IsRunning());
    EXPECT_FALSE(hw->IsInitializing());
    EXPECT_EQ(services.lineStates(), QStringList({"dtrrts", "DTRRTS"}));
    EXPECT_EQ(services.sleeps(), (std::vector<int> {1500, 1500, 100}));
    // Unmute, the id (held back, so it does not count), then the init code whose answer does.
    EXPECT_EQ(device.received(), QByteArray("\x19\x11\x10"));
    // Answered from the id the driver already knows: the device still has only the three bytes of
    // the start.
    EXPECT_EQ(hw->ID(false, false), "rec");
    EXPECT_EQ(device.received().size(), 3);
    EXPECT_TRUE(hw->IsRecHardware(false, false));
    ASSERT_TRUE(caller.waitFor("id rec"));
    EXPECT_EQ(sharedBlock(), "rec");
    EXPECT_TRUE(platform::LockFile::isHeld(CHardware::HolderLockPath()));

    // Exit puts the lines back into the first of the two states and releases the lock. Later sends
    // fail and questions give 0 without a byte reaching the device, and a second Exit must do no
    // harm.
    hw->Exit();
    EXPECT_FALSE(hw->IsRunning());
    EXPECT_EQ(services.lineStates().last(), "dtrrts");
    EXPECT_FALSE(platform::LockFile::isHeld(CHardware::HolderLockPath()));
    EXPECT_FALSE(hw->Send('\x16'));
    EXPECT_EQ(hw->ReceiveChar(MICSTAT_PC_ASK_MICSTAT, false), 0);
    EXPECT_EQ(device.received().size(), 3);
    hw->Exit();
}

TEST_F(SerialHardware, PortsThatAreNoTerminalGiveMinusOneAndMakeNoFile)
{
    testsupport::TempDir dir;
    const QString missing = dir.file("ttyMissing");
    const QString regular = dir.file("plain-file");
    ASSERT_TRUE(testsupport::writeFile(regular, "keep"));
    // The list covers a missing path, a regular file, a directory, a device that is no terminal
    // and names without a usable port. Each is refused before a line is set, the missing file is
    // not created and the regular one keeps its content.
    for (const QString& port :
        {missing, regular, dir.path(), QString("/dev/null"), QString("COM99"), QString("LPT1"), QString()}) {
        CHardware hw;
        EXPECT_EQ(hw.Init(port, &caller, MICSTAT_PC_INIT), -1) << qPrintable(port);
        EXPECT_FALSE(hw.IsRunning());
        hw.Exit();
    }
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_EQ(testsupport::readFile(regular), "keep");
    EXPECT_TRUE(services.lineStates().isEmpty());
}

TEST_F(SerialHardware, LinesThatCannotBeSetGiveMinusTwo)
{
    // The port itself can be opened here, so the result is -2 and not -1. Init must stop at this
    // point, before it sends its first byte.
    services.failLines();
    CHardware hw;
    EXPECT_EQ(hw.Init(device.path(), &caller, MICSTAT_PC_INIT), -2);
    EXPECT_FALSE(hw.IsRunning());
    EXPECT_TRUE(device.received().isEmpty());
}

TEST_F(SerialHardware, SilentDeviceStartsAndAnswersNothingOnce)
{
    // Silenced before the start because Init already asks for the id. The brief waits keep the
    // unanswered questions short.
    device.silence();
    auto hw = start(audiotest::briefTiming());
    EXPECT_EQ(device.received(), QByteArray("\x19\x11\x10"));
    EXPECT_EQ(hw->ID(false, false), "nothing");
    EXPECT_EQ(device.received().size(), 3);
    // The first call with false returned the remembered "nothing" without asking. With true the
    // driver asks again, which adds one 0x11 to the bytes received.
    EXPECT_EQ(hw->ID(true, false), "nothing");
    EXPECT_EQ(device.received(), QByteArray("\x19\x11\x10\x11"));
    EXPECT_EQ(hw->BeginRecord(), 0);
}

TEST_F(SerialHardware, FramesBecomeTheIdOnlyWhenRecOrTyp)
{
    // A device that answers would give an id during the start, and the first frame sent below
    // could then no longer be seen to set it.
    device.silence();
    auto hw = start(audiotest::briefTiming());
    device.send("\x14REC\x15");
    ASSERT_TRUE(caller.waitFor("id REC"));
    EXPECT_TRUE(caller.waitFor("string REC"));
    EXPECT_EQ(hw->ID(false, false), "REC");
    EXPECT_EQ(sharedBlock(), "REC");

    // Differs from the known id only in case. It is reported as a string, but no second id event
    // follows and the id stays "REC".
    device.send("\x14rec\x15");
    ASSERT_TRUE(caller.waitFor("string rec"));
    device.send("\x14xyz\x15");
    ASSERT_TRUE(caller.waitFor("string xyz"));
    // The names passed here are the kinds of events to leave out, so only strings and ids remain,
    // in the order they came.
    EXPECT_EQ(caller.described({"raw", "received", "click", "down", "up"}),
        QStringList({"string REC", "id REC", "string rec", "string xyz"}));
    EXPECT_EQ(hw->ID(false, false), "REC");
    EXPECT_EQ(hw->GetLastReceivedString(), "xyz");
}

TEST_F(SerialHardware, PressDuringAHeldExchangeIsDetectedAfterItInOrder)
{
    // The device answers one request with two bytes. The first is the result of BeginRecord and
    // must still be reported as a press, and the 0x80 after it as the release.
    device.answer(MICSTAT_PC_REC_BEGIN, "\x90\x80");
    auto hw = start();
    // Click detection now advances only through the OnTimer calls below, so the test does not
    // depend on real time. Before those ticks the list holds down and up but no click.
    hw->UseExternalTicks(true);
    caller.clear();
    EXPECT_EQ(hw->BeginRecord(), 0x90);
    ASSERT_TRUE(caller.waitFor("received 80"));
    EXPECT_EQ(caller.described({"raw"}), QStringList({"down 90", "received 90", "up 90", "received 80"}));
    for (int i = 0; i < 10; ++i) hw->OnTimer();
    EXPECT_EQ(caller.buttons(), QStringList({"down 90", "up 90", "click 90"}));
}

TEST_F(SerialHardware, MuteAndUnmuteSendOnlyWhereTheModeAsks)
{
    device.answerFrame(MICSTAT_PC_INIT, "typ");
    device.answerFrame(MICSTAT_PC_ASK_ID, "typ");
    auto hw = start();
    // Counts what the start has sent, so that only the bytes of the mute calls are compared.
    const int before = int(device.received().size());
    // Mute with 1 or 0 and UnMute with 3 send nothing and report the unmuted state. Mute with 2
    // sends 0x1A and UnMute with 1 sends 0x19, so exactly two bytes arrive in the whole test.
    EXPECT_EQ(hw->Mute(1), MICSTAT_UNMUTE);
    EXPECT_EQ(hw->Mute(0), MICSTAT_UNMUTE);
    EXPECT_EQ(hw->UnMute(3), MICSTAT_UNMUTE);
    EXPECT_EQ(device.received().size(), before);
    EXPECT_EQ(hw->Mute(2), MICSTAT_MUTE);
    EXPECT_EQ(hw->UnMute(1), MICSTAT_UNMUTE);
    EXPECT_EQ(device.received().mid(before), QByteArray("\x1A\x19"));
    EXPECT_FALSE(hw->IsRecHardware(false, false));
}

TEST_F(SerialHardware, ExitOfAPortNeverOpenedDoesNothing)
{
    CHardware hw(&caller);
    hw.Exit();
    hw.Exit();
    EXPECT_FALSE(hw.IsRunning());
    EXPECT_TRUE(services.lineStates().isEmpty());
}

TEST_F(SerialHardware, FrameWithoutEndIsCutAt255Bytes)
{
    auto hw = start();
    // The frame opens with 0x14 but has no 0x15, so the driver must limit the text itself: of
    // 10000 characters it keeps 255.
    device.send('\x14' + QByteArray(10000, 'a'));
    ASSERT_TRUE(caller.waitFor("raw 61", 10000));
    EXPECT_EQ(hw->GetLastReceivedString(), QString(255, 'a'));
    // The late end byte and a normal frame show that the driver finds its way back: the next id is
    // read whole.
    device.send("\x15\x14typ\x15");
    ASSERT_TRUE(caller.waitFor("id typ"));
    EXPECT_TRUE(caller.waitFor("string " + QString(255, 'a')));
}

TEST_F(SerialHardware, ExchangesFromSeveralThreadsNeverTakeEachOthersAnswers)
{
    auto hw = start();
    std::atomic<int> wrong {0};
    auto run = [&](auto exchange) {
        // The exchange is captured by value because the parameter of run is gone once run returns,
        // while the thread still uses it. The counter is shared by all three threads and therefore
        // atomic.
        return std::thread([&, exchange] {
            for (int i = 0; i < 200; ++i)
                if (!exchange()) ++wrong;
        });
    };
    // Each thread expects a different answer, so a reply that reaches the wrong thread is counted
    // as an error.
    std::thread a = run([&] { return hw->UnMute(2) == MICSTAT_UNMUTE; });
    std::thread b = run([&] { return hw->Mute(2) == MICSTAT_MUTE; });
    std::thread c = run([&] { return hw->ID(true, false) == "rec"; });
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(SerialHardware, DestroyedWhileTheDeviceFloodsBytes)
{
    // The length is passed because the bytes contain a zero, at which a plain C string would end.
    device.flood(QByteArray("\x90\x80\x14xy\x86\x15\x83\x00\x11\xFF\x14rec\x15", 15));
    for (int round = 0; round < 4; ++round) {
        // Lives outside the inner block, so it outlasts the driver that reports to it. Delivering
        // after the block shows that events still waiting do not need the driver any more.
        Recorder local;
        {
            auto hw = std::make_unique<CHardware>();
            hw->SetTiming(audiotest::briefTiming());
            ASSERT_EQ(hw->Init(device.path(), &local, MICSTAT_PC_INIT), 0);
            ASSERT_TRUE(local.waitFor("raw 90", 20));
        }
        local.deliver();
    }
    device.flood({});
}

TEST(SerialPortNames, ComNamesMapThroughOneTable)
{
    // COM1 to COM4 count from ttyS0, COM5 to COM8 from ttyUSB0 and COM9 and COM10 from ttyACM0, so
    // COM8 gives ttyUSB3. The case of the letters does not matter, a full device path passes
    // unchanged and anything else gives an empty path.
    const std::pair<const char*, const char*> cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"com4", "/dev/ttyS3"},
        {"COM5", "/dev/ttyUSB0"},
        {"COM8", "/dev/ttyUSB3"},
        {"COM9", "/dev/ttyACM0"},
        {"COM10", "/dev/ttyACM1"},
        {"/dev/pts/7", "/dev/pts/7"},
        {"COM0", ""},
        {"COM11", ""},
        {"COM1x", ""},
        {"COM 1", ""},
        {"ttyS0", ""},
        {"", ""},
    };
    for (const auto& [port, device] : cases) EXPECT_EQ(CHardware::DevicePath(port), QString(device)) << port;
}

TEST(SerialPortNames, IdBlockIsReadUpToAZeroAndAtMost255Bytes)
{
    QByteArray full(300, 'r');
    EXPECT_EQ(CHardware::IdFromBlock(reinterpret_cast<const unsigned char*>(full.constData()), 300).size(), 255);
    // The x behind the zero must not appear in the id, although the given length covers it.
    const unsigned char typ[255] = {'t', 'y', 'p', 0, 'x'};
    EXPECT_EQ(CHardware::IdFromBlock(typ, sizeof typ), "typ");
    EXPECT_EQ(CHardware::IdFromBlock(nullptr, 255), "");
}

} // namespace
