// Recording through the HID microphone's channel: this test plays the service's part, leaving frame
// packets in the receive block's buffers and announcing them to the recorder's listener. A listener under
// the level receivers' class hears every level.
#include "audio/CHidAudio.h"
#include "audio/CWaveRecorder.h"
#include "audio/HidFramePacket.h"
#include "dictfile/DictationAudio.h"
#include "dictfile/frames/CDssFileWave.h"
#include "dictfile/codecs/CDssFrameCodec.h"
#include "platform/SharedMemorySegment.h"
#include "platform/WindowChannel.h"
#include "testsupport/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::spinUntil;

using Frame = std::vector<uint8_t>;

// Type-7 frames from the encoder: loud ones are long (voiced), silence ends in short unvoiced ones.
struct Frames
{
    // The encoder's own output serves as test data, so the frames can be decoded again for the
    // level check and have true lengths for the file comparison.
    std::vector<Frame> voiced, silent;
    Frames()
    {
        CDssFrameCodec codec;
        std::vector<int16_t> pcm(320);
        // The first ten frames are loud and the rest silent, up to 40. The loop ends early only
        // when both lists are long enough, so each test asserts the count it needs.
        for (int f = 0; f < 40 && (voiced.size() < 8 || silent.size() < 12); ++f) {
            const bool loud = f < 10;
            // The sine's phase moves on by 256 samples a frame while the window holds 320, so
            // neighbours overlap by 64: frame 0 covers samples 0 to 319 and frame 1 starts at 256.
            for (size_t i = 0; i < pcm.size(); ++i)
                pcm[i] = loud ? int16_t(12000 * std::sin(0.09 * double(f * 256 + int(i)))) : int16_t(0);
            uint8_t out[56] = {};
            codec.Encode(7, out, pcm.data(), 320, false);
            // The frame's length follows from its first byte, so only the bytes in use are kept,
            // not the whole 56-byte buffer.
            const int size = Dss::FrameBytes(7, out[0]);
            Frame frame(out, out + size);
            // The top bit of the first byte tells voiced from unvoiced. A frame whose bit does not
            // match its input goes into neither list.
            if (loud && (out[0] & 0x80)) voiced.push_back(frame);
            if (!loud && !(out[0] & 0x80)) silent.push_back(frame);
        }
    }
};

// Builds one packet: the frame count in byte 0, then from kHeaderBytes on a 4-byte record head and
// the data for each frame. The frames together must fit in kBufferBytes.
QByteArray packetOf(const std::vector<Frame>& frames)
{
    QByteArray p(HidPacket::kBufferBytes, '\0');
    p[0] = char(frames.size());
    int at = HidPacket::kHeaderBytes;
    for (const Frame& f : frames) {
        p[at] = 7;
        std::memcpy(p.data() + at + 4, f.data(), f.size());
        // No length is stored, so records follow each other without gaps: a 28-byte frame moves
        // the position on by 32.
        at += 4 + int(f.size());
    }
    return p;
}

class HidService : public CHidAudioMem
{
public:
    void put(int buffer, const QByteArray& packet)
    {
        m_receiveMem.Lock();
        // Buffers lie end to end after kBufferOffset, so buffer 5 starts five times kBufferBytes
        // beyond it.
        m_receiveMem.Write(
            packet.constData(), unsigned(packet.size()), nullptr, kBufferOffset + unsigned(buffer) * kBufferBytes);
        m_receiveMem.Unlock();
    }
};

class HidRecording : public ::testing::Test
{
protected:
    HidRecording()
    {
        ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700);
        // Set before the service is created, so whatever reads the variable from here on gets the
        // test's own directory.
        m_env.set("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        m_service = std::make_unique<HidService>();
    }
    ~HidRecording() override
    {
        // The service goes first, then the segment names, so the next test starts with new
        // segments. The members are still alive here, so the environment still holds the test's
        // directory.
        m_service.reset();
        platform::SharedMemorySegment::unlink(QString::fromLatin1(CHidAudioMem::kSendName));
        platform::SharedMemorySegment::unlink(QString::fromLatin1(CHidAudioMem::kReceiveName));
    }
    // Leaves the packet in a buffer and announces it: buffer 0 by "WM_HIDAUDIODATA", others by number.
    void deliver(int buffer, const std::vector<Frame>& frames)
    {
        // The packet must be in place before the message is posted, or the listener could read an
        // old buffer.
        m_service->put(buffer, packetOf(frames));
        const QString client = HidClientPort::ClassName(::getpid());
        if (buffer == 0)
            platform::postWindowMessage(client, platform::registerWindowMessage("WM_HIDAUDIODATA"), 0, 0);
        else
            platform::postWindowMessage(client, CHidAudio::kWaveInData, quint64(buffer), 0);
    }
    QString file(const QString& name) const { return m_runtime.file(name); }

    testsupport::TempDir m_runtime;
    testsupport::EnvGuard m_env;
    std::unique_ptr<HidService> m_service;
    Frames m_frames;
};

std::vector<Frame> framesIn(const QString& path)
{
    std::vector<Frame> out;
    CDssFileWave f;
    // A file that fails to open gives an empty list, which the comparisons with expected frames
    // then report.
    if (f.OpenAudio(path, false) != 0) return out;
    for (uint32_t i = 0; i < f.GetTotalFrames(); ++i) {
        const CDssFrame* frame = f.GetFrame(i);
        if (frame) out.emplace_back(frame->GetData(), frame->GetData() + frame->GetSize());
    }
    return out;
}

} // namespace

TEST_F(HidRecording, FramesFromTheNamedBuffersGoIntoTheFileWithTheirPeakAsLevel)
{
    ASSERT_GE(m_frames.voiced.size(), 4u);
    platform::WindowClassListener receiver;
    ASSERT_TRUE(receiver.registerClass(CWaveRecorder::kLevelReceiver));
    std::vector<std::pair<quint64, qint64>> levels;
    QObject::connect(&receiver, &platform::WindowClassListener::messageReceived, [&](quint32 m, quint64 w, qint64 l) {
        if (m == CWaveRecorder::kLevelMessage) levels.emplace_back(w, l);
    });

    CDssFileWave f;
    ASSERT_EQ(f.SaveAs(file("hid.ds2"), true), 0);
    CWaveRecorder recorder;
    int reports = 0;
    ASSERT_EQ(recorder.RecordHid(
                  &f, 7, false, [&](void*, int, int) { ++reports; }, nullptr),
        0);
    // A second start during a recording is refused with 8 and leaves the first one running, as the
    // reports below show.
    EXPECT_EQ(recorder.RecordHid(&f, 7, false, nullptr, nullptr), 8);
    const std::vector<Frame> first(m_frames.voiced.begin(), m_frames.voiced.begin() + 2);
    const std::vector<Frame> second(m_frames.voiced.begin() + 2, m_frames.voiced.begin() + 4);
    deliver(0, first);
    ASSERT_TRUE(spinUntil([&] { return reports == 1; }));
    deliver(5, second);
    ASSERT_TRUE(spinUntil([&] { return reports == 2; }));
    // Each frame counts as 256 samples of two bytes, so four frames make 2048.
    EXPECT_EQ(recorder.GetRecordedBytes(), 4 * 256 * 2);

    // The level is the loudest decoded sample of the last packet, decoded in the recording's order.
    Dss::FramePeakDecoder decoder;
    int peak = 0;
    // The result is dropped on purpose: decoding the first packet only brings the decoder to the
    // state the recorder's had before the second.
    for (const Frame& fr : first) decoder.Peak(7, fr.data(), int(fr.size()));
    for (const Frame& fr : second) peak = std::max(peak, decoder.Peak(7, fr.data(), int(fr.size())));
    EXPECT_DOUBLE_EQ(recorder.GetLevel(), peak * 100.0 / 32767.0);

    EXPECT_EQ(recorder.Stop(), 0);
    // Stopping makes a report of its own, the third.
    EXPECT_EQ(reports, 3);
    ASSERT_EQ(f.Close(true), 0);
    std::vector<Frame> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(framesIn(file("hid.ds2")), expected);
    // Every report reached the level receiver, the level as a whole number in both parameters.
    ASSERT_TRUE(spinUntil([&] { return levels.size() == 3; }));
    // Entry 1 belongs to the second packet. The division cuts off the fraction: a peak of 12000
    // gives 36, where GetLevel keeps about 36.62.
    EXPECT_EQ(levels[1].first, quint64(peak * 100 / 32767));
    for (const auto& [w, l] : levels) EXPECT_EQ(qint64(w), l);
}

TEST_F(HidRecording, VoiceActivationDropsTheSeventhSilentFrameOnEachRecorderAlone)
{
    ASSERT_GE(m_frames.silent.size(), 9u);
    CDssFileWave a, b;
    ASSERT_EQ(a.SaveAs(file("a.ds2"), true), 0);
    ASSERT_EQ(b.SaveAs(file("b.ds2"), true), 0);
    CWaveRecorder first, second;
    int reportsA = 0, reportsB = 0;
    ASSERT_EQ(first.RecordHid(
                  &a, 7, true, [&](void*, int, int) { ++reportsA; }, nullptr),
        0);
    ASSERT_EQ(second.RecordHid(
                  &b, 7, true, [&](void*, int, int) { ++reportsB; }, nullptr),
        0);

    // Eight silent frames, a voiced one that resets the count, then seven silent again: both recorders see
    // every packet and each drops only its own seventh and later silent frames.
    std::vector<Frame> run(m_frames.silent.begin(), m_frames.silent.begin() + 8);
    run.push_back(m_frames.voiced[0]);
    run.insert(run.end(), m_frames.silent.begin(), m_frames.silent.begin() + 7);
    deliver(2, run);
    ASSERT_TRUE(spinUntil([&] { return reportsA == 1 && reportsB == 1; }));
    first.Stop();
    second.Stop();
    ASSERT_EQ(a.Close(true), 0);
    ASSERT_EQ(b.Close(true), 0);
    // In the run, indexes 0 to 7 are silent, 8 is voiced and 9 to 15 are silent. Indexes 6, 7 and
    // 15 are dropped, which leaves 6 + 7 = 13 frames.
    std::vector<Frame> kept(run.begin(), run.begin() + 6);
    kept.insert(kept.end(), run.begin() + 8, run.begin() + 15);
    EXPECT_EQ(framesIn(file("a.ds2")), kept);
    EXPECT_EQ(framesIn(file("b.ds2")), kept);
    // Dropped frames do not count as recorded: 13 frames make 6656 bytes.
    EXPECT_EQ(first.GetRecordedBytes(), int64_t(kept.size()) * 256 * 2);
}
