// The player and recorder in a remote session whose audio the card-access module serves, against the
// tests' module, which records every call of its wave positions: coded packets go out in pieces, the
// handle the module gave is the one used, and the module's recorded buffers end up in the dictation.
#include "audio/CWavePlayer.h"
#include "audio/CWaveRecorder.h"
#include "audio/CHidAudio.h"
#include "base/MmcRedirect.h"
#include "cards/tests/ModuleFixture.h"
#include "dictfile/DictationAudio.h"
#include "dictfile/frames/CDssFileWave.h"
#include "testsupport/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>
#include <utility>
#include <vector>

namespace {

using testsupport::spinUntil;

// One call as the tests' module recorded it. The meaning of the fields depends on the position:
// for an open, offset holds the audio type and data the wave format; for a write, offset is the
// place of the piece within its packet and last is non-zero on the final piece.
struct ModuleWaveCall
{
    int position = 0;
    void* handle = nullptr;
    uint32_t offset = 0;
    uint32_t last = 0;
    std::vector<uint8_t> data;
};

// A tone with a slow swell, so every frame carries sound.
std::vector<int16_t> swellingTone(int rate, int count)
{
    // A 440 Hz tone whose level swings once a second between 0.2 and 1.0 of 8000, so its peaks
    // stay between 1600 and 8000 and never fade to silence.
    std::vector<int16_t> s(size_t(count), 0);
    for (int i = 0; i < count; ++i)
        s[size_t(i)] = int16_t(8000.0 * std::sin(2 * std::numbers::pi * 440.0 * i / rate)
            * (0.6 + 0.4 * std::sin(2 * std::numbers::pi * i / rate)));
    return s;
}

// Reads a closed dictation back as samples, for comparing its length with what was recorded. A
// file that cannot be opened gives an empty result, which then fails the caller's length check.
std::vector<int16_t> moduleDecoded(const QString& path)
{
    CDssFileWave file;
    if (file.OpenAudio(path, false) != 0) return {};
    std::vector<int16_t> all;
    std::vector<int16_t> piece(4096);
    int64_t pos = 0;
    for (;;) {
        // The size passed in and the count returned are bytes, hence the factor 2 for 16-bit
        // samples. The loop never changes pos itself, so it relies on the read to move it forward.
        const int n = file.ReadRawSamples(pos, reinterpret_cast<uint8_t*>(piece.data()), int(piece.size() * 2), false);
        if (n <= 0) break;
        all.insert(all.end(), piece.begin(), piece.begin() + n / 2);
    }
    return all;
}

// Routes the audio redirect to the tests' module for the length of one test. The module keeps a
// list of the calls it gets, which tests empty with HlTestReset and read back through calls().
class ModuleAudioRoute : public ::testing::Test
{
protected:
    ModuleAudioRoute()
    {
        qputenv("ZURUZI_TEST_MMC_FEATURES", "2");
        MmcRedirect::Set(module.binding.get());
    }
    ~ModuleAudioRoute() override
    {
        // Withdrawn in the body, while the module member still exists; otherwise the redirect
        // would keep pointing at a destroyed binding.
        MmcRedirect::Set(nullptr);
        qunsetenv("ZURUZI_TEST_MMC_FEATURES");
    }
    void SetUp() override
    {
        // Fatal assertions work here but not in a constructor, so the check that the redirect took
        // effect sits in SetUp. Without it a test could run against the ordinary audio path.
        ASSERT_TRUE(MmcRedirect::IsActive(MmcRedirect::FEATURE_AUDIO));
        module.testFunction<void (*)()>("HlTestReset")();
    }
    std::vector<ModuleWaveCall> calls() const
    {
        auto count = module.testFunction<int (*)()>("HlTestWaveCallCount");
        auto get = module.testFunction<int (*)(int, int*, void**, uint32_t*, uint32_t*, unsigned char*, int)>(
            "HlTestWaveCall");
        std::vector<ModuleWaveCall> out;
        if (!count || !get) return out;
        for (int i = 0; i < count(); ++i) {
            ModuleWaveCall c;
            // Room for the largest call expected, cut afterwards to the number of bytes the module
            // reports; a negative number counts as no data.
            c.data.resize(4096);
            const int n = get(i, &c.position, &c.handle, &c.offset, &c.last, c.data.data(), int(c.data.size()));
            c.data.resize(size_t(std::max(0, n)));
            out.push_back(std::move(c));
        }
        return out;
    }
    static std::vector<int> positions(const std::vector<ModuleWaveCall>& calls)
    {
        std::vector<int> out;
        for (const ModuleWaveCall& c : calls) out.push_back(c.position);
        return out;
    }
    // Writes the samples as a dictation of the given type and returns its path, or an empty string
    // if saving or closing fails. Callers should check the path before using it.
    QString makeDictation(const QString& name, int type, const std::vector<int16_t>& pcm)
    {
        const QString path = dir.file(name);
        CDssFileWave f;
        if (f.SaveAs(path, true) != 0) return {};
        // In portions of 1000 samples, with the last one cut to what is left: 2500 samples go in
        // as 1000, 1000 and 500.
        for (size_t at = 0; at < pcm.size(); at += 1000)
            f.WriteSamples(type, false, pcm.data() + at, int(std::min<size_t>(1000, pcm.size() - at)), 0);
        f.WriteSamples(type, false, nullptr, 0, 0);
        return f.Close(true) == 0 ? path : QString();
    }

    ModuleFixture module;
    testsupport::TempDir dir;
};

} // namespace

TEST_F(ModuleAudioRoute, PlayerSendsCodedPacketsInPiecesThroughTheModulesHandle)
{
    const int type = 0;
    const DssAudioTypeRow& row = DssAudio::DssAudioTypeTable[type];
    // Four seconds and 77 samples, so the length is not a round number of seconds and the end of
    // the file is exercised too.
    const QString path = makeDictation("play.dss", type, swellingTone(row.sampleRate, row.sampleRate * 4 + 77));
    ASSERT_FALSE(path.isEmpty());
    CDssFileWave f;
    ASSERT_EQ(f.OpenAudio(path, false), 0);
    const int64_t length = f.GetScaledLength(true);
    CWavePlayer player;
    // Play is called separately after this; the pausing test passes false instead and finds the
    // player running right after Open.
    ASSERT_EQ(player.Open(&f, true, nullptr, nullptr), 0);
    ASSERT_TRUE(player.IsModuleOutput());
    // 5760 bytes of 16-bit samples are 2880 samples, or 240 ms at this rate.
    EXPECT_EQ(player.BufferFrames(), 2880) << "coded buffers are 5760 bytes at 12 kHz";
    ASSERT_EQ(player.Play(), 0);
    ASSERT_TRUE(spinUntil([&] { return player.GetState() == CWavePlayer::Stopped; }));
    player.Close();

    const std::vector<ModuleWaveCall> all = calls();
    ASSERT_GE(all.size(), 3u);
    // Opened with the file's audio type in the call and in the format's tag.
    ASSERT_EQ(all.front().position, HL_WAVE_OUT_OPEN);
    EXPECT_EQ(all.front().offset, uint32_t(type));
    HlWaveFormat format {};
    ASSERT_EQ(all.front().data.size(), sizeof format);
    // Copied out because the recorded data is only a byte array and need not be aligned for the
    // structure.
    std::memcpy(&format, all.front().data.data(), sizeof format);
    EXPECT_EQ(format.formatTag, type);
    EXPECT_EQ(format.samplesPerSec, uint32_t(row.sampleRate));
    EXPECT_EQ(all.back().position, HL_WAVE_OUT_CLOSE);
    // The handle recorded with the open; every later call is held against it below.
    void* const handle = all.front().handle;
    ASSERT_NE(handle, nullptr);

    // The pieces put together again: whole packets, each piece at most 1500 bytes at its offset.
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint8_t> building;
    // Stays -1 until the first restart is seen, so later restarts cannot overwrite the count.
    int packetsBeforeFirstRestart = -1;
    for (const ModuleWaveCall& c : all) {
        if (c.position != HL_WAVE_OUT_OPEN) {
            EXPECT_EQ(c.handle, handle) << c.position;
        }
        if (c.position == HL_WAVE_OUT_RESTART && packetsBeforeFirstRestart < 0)
            packetsBeforeFirstRestart = int(packets.size());
        if (c.position != HL_WAVE_OUT_WRITE) continue;
        EXPECT_LE(c.data.size(), size_t(HL_READ_BLOCK));
        // A piece must start exactly where the previous one ended. A packet of 3200 bytes cut into
        // full pieces would arrive at offsets 0, 1500 and 3000.
        EXPECT_EQ(c.offset, building.size());
        building.insert(building.end(), c.data.begin(), c.data.end());
        // The exchange moves the finished packet out and leaves an empty buffer, so the next
        // packet's first piece is expected at offset 0 again.
        if (c.last) packets.push_back(std::exchange(building, {}));
    }
    EXPECT_TRUE(building.empty()) << "every packet ends with its last piece";
    EXPECT_EQ(packetsBeforeFirstRestart, CWavePlayer::kBufferCount) << "six buffers before the output starts";
    size_t frames = 0;
    for (const auto& p : packets) {
        ASSERT_GE(p.size(), size_t(CHidAudio::kPacketHeaderBytes));
        EXPECT_EQ(p[0], 1);
        const uint32_t blocks = uint32_t(p[1]) | uint32_t(p[2]) << 8 | uint32_t(p[3]) << 16 | uint32_t(p[4]) << 24;
        size_t at = CHidAudio::kPacketHeaderBytes;
        // Walks the blocks by their own declared lengths. The second condition keeps the three
        // bytes read per block inside the packet even when a length is wrong.
        for (uint32_t b = 0; b < blocks && at + 2 < p.size(); ++b) {
            const int blockLength = p[at] | p[at + 1] << 8;
            // The length covers its own two bytes plus one coded frame, whose size follows from
            // the type and the frame's first byte.
            EXPECT_EQ(blockLength, 2 + Dss::FrameBytes(type, p[at + 2]));
            at += size_t(blockLength);
        }
        // Landing exactly on the end shows that the block count and the lengths agree, with no
        // bytes left over.
        EXPECT_EQ(at, p.size());
        frames += blocks;
    }
    // One frame of tolerance, because the end of the file need not fill its last frame.
    EXPECT_NEAR(double(frames) * row.samplesPerFrame, double(length), row.samplesPerFrame)
        << "the whole file, coded once";
}

TEST_F(ModuleAudioRoute, PausingAndStoppingReachTheModule)
{
    const DssAudioTypeRow& row = DssAudio::DssAudioTypeTable[6];
    // Twenty seconds of sound, far more than the buffers hold, so the player cannot run out before
    // it is paused and stopped.
    const QString path = makeDictation("pause.dss", 6, swellingTone(row.sampleRate, row.sampleRate * 20));
    CDssFileWave f;
    ASSERT_EQ(f.OpenAudio(path, false), 0);
    CWavePlayer player;
    ASSERT_EQ(player.Open(&f, false, nullptr, nullptr), 0);
    ASSERT_EQ(player.GetState(), CWavePlayer::Playing);
    // Clears the open and the first writes from the record, so the list below holds only what
    // pausing and stopping cause.
    module.testFunction<void (*)()>("HlTestReset")();
    EXPECT_EQ(player.Pause(false), 0);
    EXPECT_EQ(player.Stop(false), 0);
    EXPECT_EQ(player.Stop(false), 0) << "a stopped player stays as it is";
    // The first pause comes from Pause, the second pause and the reset from the first Stop. The
    // repeated Stop adds nothing.
    EXPECT_EQ(positions(calls()), (std::vector<int> {HL_WAVE_OUT_PAUSE, HL_WAVE_OUT_PAUSE, HL_WAVE_OUT_RESET}));
    // Nothing sent before the reset is counted as played afterwards.
    const int64_t position = player.GetPosition();
    // Gives notices still queued from before the reset their chance to arrive; the position must
    // not move because of them.
    QCoreApplication::processEvents();
    EXPECT_EQ(player.GetPosition(), position);
    EXPECT_EQ(player.Close(), 0);
    EXPECT_EQ(positions(calls()).back(), HL_WAVE_OUT_CLOSE);
}

TEST_F(ModuleAudioRoute, RecorderWritesTheModulesBuffersAndClosesItsInput)
{
    for (int type : {0, 6}) {
        SCOPED_TRACE(type);
        module.testFunction<void (*)()>("HlTestReset")();
        const DssAudioTypeRow& row = DssAudio::DssAudioTypeTable[type];
        // Whole buffers of 3000 samples and a partial last one.
        const std::vector<int16_t> input = swellingTone(row.sampleRate, 3000 * 7 + 1234);
        const QString path = dir.file(QStringLiteral("rec%1.dss").arg(type));
        CDssFileWave f;
        ASSERT_EQ(f.SaveAs(path, true), 0);
        CWaveRecorder recorder;
        // An arbitrary non-null value standing for an input the module has opened. The test only
        // checks that the recorder passes it back unchanged.
        void* const waveIn = reinterpret_cast<void*>(uintptr_t(0x71));
        // Sums the flags of the end callback, so 1 after the stop means that the end was reported
        // once and not repeated.
        int ends = 0;
        ASSERT_EQ(recorder.RecordModule(
                      &f, type, false, [&](void*, int, int flag) { ends += flag; }, nullptr, waveIn),
            0);
        ASSERT_TRUE(recorder.IsModuleInput());
        // A recorder that is already running refuses a second start with 8 and carries on with the
        // first.
        EXPECT_EQ(recorder.RecordModule(&f, type, false, nullptr, nullptr, waveIn), 8);
        // The module hands its buffers over from a thread of its own.
        std::thread client([&] {
            // Eight deliveries: seven of 3000 samples and one of 1234. Each QByteArray copies its
            // bytes, so the recorder does not depend on the input vector.
            for (size_t at = 0; at < input.size(); at += 3000) {
                const size_t n = std::min<size_t>(3000, input.size() - at);
                recorder.ModuleData(QByteArray(reinterpret_cast<const char*>(input.data() + at), qsizetype(n * 2)));
            }
        });
        // Joined before the stop, so every buffer has been handed over by then and any missing
        // samples would be the recorder's loss.
        client.join();
        // Stopped before the buffers were handled: none is lost.
        EXPECT_EQ(recorder.Stop(), 0);
        EXPECT_EQ(ends, 1);
        // The recorder closes the module's input itself, in this order and once each.
        EXPECT_EQ(positions(calls()), (std::vector<int> {HL_WAVE_IN_STOP, HL_WAVE_IN_RESET, HL_WAVE_IN_CLOSE}));
        for (const ModuleWaveCall& c : calls()) EXPECT_EQ(c.handle, waveIn);
        // The file has to be closed before it is opened again for decoding.
        ASSERT_EQ(f.Close(true), 0);
        const std::vector<int16_t> decoded = moduleDecoded(path);
        // The decoded length may differ by at most one frame, since sound is stored in whole
        // frames and 22234 samples need not divide evenly.
        EXPECT_LE(std::llabs(int64_t(decoded.size()) - int64_t(input.size())), row.samplesPerFrame);
    }
}

TEST_F(ModuleAudioRoute, TheModuleClosingItsInputEndsTheRecordingWithWhatCame)
{
    const DssAudioTypeRow& row = DssAudio::DssAudioTypeTable[0];
    const std::vector<int16_t> input = swellingTone(row.sampleRate, 3000 * 4);
    const QString path = dir.file("closed.dss");
    CDssFileWave f;
    ASSERT_EQ(f.SaveAs(path, true), 0);
    CWaveRecorder recorder;
    int ends = 0;
    ASSERT_EQ(recorder.RecordModule(
                  &f, 0, false, [&](void*, int, int flag) { ends += flag; }, nullptr,
                  reinterpret_cast<void*>(uintptr_t(0x72))),
        0);
    // All 12000 samples arrive in one delivery and are still unhandled or just handled when the
    // close follows, yet they must all reach the file.
    recorder.ModuleData(QByteArray(reinterpret_cast<const char*>(input.data()), qsizetype(input.size() * 2)));
    recorder.ModuleClosed();
    ASSERT_TRUE(spinUntil([&] { return ends == 1; }));
    EXPECT_FALSE(recorder.IsRecording());
    // The error is what tells an input taken away by the module from a recording the user stopped.
    EXPECT_NE(recorder.GetDeviceError(), 0);
    EXPECT_TRUE(calls().empty()) << "an input the module closed is not stopped again";
    // Stopping after the end is accepted and does not report the end a second time.
    EXPECT_EQ(recorder.Stop(), 0);
    EXPECT_EQ(ends, 1);
    ASSERT_EQ(f.Close(true), 0);
    EXPECT_LE(std::llabs(int64_t(moduleDecoded(path).size()) - int64_t(input.size())), row.samplesPerFrame);
}

TEST_F(ModuleAudioRoute, WithoutTheModulesAudioTheRecorderRefuses)
{
    // Undoes the fixture's routing, so the recorder finds no module audio although the module
    // itself is still loaded.
    MmcRedirect::Set(nullptr);
    CDssFileWave f;
    ASSERT_EQ(f.SaveAs(dir.file("none.dss"), true), 0);
    CWaveRecorder recorder;
    EXPECT_EQ(recorder.RecordModule(&f, 0, false, nullptr, nullptr, reinterpret_cast<void*>(uintptr_t(0x73))), 19);
    // Both faults are present here, an invalid type and no module audio, and the result is 5 and
    // not 19: the type is judged first.
    EXPECT_EQ(recorder.RecordModule(&f, 9, false, nullptr, nullptr, reinterpret_cast<void*>(uintptr_t(0x73))), 5);
    EXPECT_FALSE(recorder.IsRecording());
}
