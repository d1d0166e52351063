// Audio blocks and frames: the type table, the block header, delimiting, building and the spill area.
#include "dictfile/frames/CDssBlockFrames.h"
#include "dictfile/frames/DssAudioErrors.h"
#include "dictfile/frames/DssFrameIndex.h"
#include "dictfile/tests/DssAudioTestSupport.h"
#include "testsupport/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace dssaudio;
using testsupport::readFile;
using testsupport::TempDir;

namespace {
QByteArray hexBytes(const char* s)
{
    return QByteArray::fromHex(s);
}

// A raw block image from its six header bytes (as stored) and data bytes from offset 6.
QByteArray rawBlock(const char* headerHex, const QByteArray& data = QByteArray())
{
    QByteArray b(512, char(0xFF));
    b.replace(0, 6, hexBytes(headerHex));
    b.replace(6, data.size(), data);
    return b;
}

bool load(CDssBlockFrames& block, const QByteArray& raw)
{
    block.Reset();
    return block.SetData(reinterpret_cast<const uint8_t*>(raw.constData()), 7, true);
}

QByteArray image(CDssBlockFrames& block)
{
    QByteArray out(512, '\0');
    block.GetData(reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

QByteArray swapped(QByteArray b)
{
    for (int i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
    return b;
}
} // namespace

TEST(DssAudioBlock, FrameSizesByTypeAndSelector)
{
    struct Case
    {
        int type;
        uint8_t first;
        int size;
    } cases[] = {{0, 0x00, 41}, {1, 0x80, 41}, {1, 0x7F, 9}, {2, 0x03, 24}, {6, 0x00, 56}, {7, 0x80, 56}, {7, 0x00, 12},
        {3, 0x00, 24}, {3, 0x01, 24}, {3, 0x02, 4}, {3, 0xFE, 4}, {3, 0x03, 1}, {4, 0x80, 0}, {5, 0x00, 0},
        {8, 0x00, 0}, {255, 0x00, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(DssAudio::FrameSize(c.type, c.first), c.size) << c.type << " " << int(c.first);
    EXPECT_TRUE(DssAudio::SameSampleFormat(0, 1));
    EXPECT_TRUE(DssAudio::SameSampleFormat(2, 3));
    EXPECT_FALSE(DssAudio::SameSampleFormat(1, 7));
    EXPECT_FALSE(DssAudio::SameSampleFormat(0, 4));
}

TEST(DssAudioBlock, HeaderWordsAndCountRule)
{
    CDssBlockFrames block;
    // An empty block as built for writing.
    EXPECT_EQ(image(block).left(6), hexBytes("0F0300FFFFFF"));

    struct Case
    {
        const char* header;
        int count;
        int rawOffset;
    } cases[] = {
        {"0F0303FF00FF", 3, 48 / 8}, // C1 = 3
        {"0F0300FF0003", 3, 6}, // C1 = 0: C2 = 3
        {"0F03FFFF0003", 0, 6}, // C1 = 0xFF: none, whatever C2 holds
        {"0F0300FF00FF", 0, 6}, // C1 = 0, C2 = 0xFF
        {"4000023000FF", 2, 6}, // P1 = 4 (offset 0): P2 = 0x030 gives offset 6
        {"4F0002FF00FF", 2, -1}, // P1 = 4 and P2 = 0xFFF: no first frame
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(load(block, rawBlock(c.header)));
        EXPECT_EQ(block.Header().GetFrameCount(), c.count) << c.header;
        EXPECT_EQ(block.Header().GetRawFirstFrameOffset(), c.rawOffset) << c.header;
    }
    // Types 4 and 5 count as no type: no frames are parsed.
    for (const char* h : {"0F0302FF04FF", "0F0302FF05FF"}) {
        ASSERT_TRUE(load(block, rawBlock(h, QByteArray(100, '\x80'))));
        EXPECT_EQ(block.GetType(), 255);
        EXPECT_EQ(block.GetFrameCount(), 0);
        EXPECT_EQ(block.Header().GetFirstFrameOffset(), 0);
    }
    // Header setters round-trip through the image.
    block.Reset();
    block.Header().SetFirstFrameOffset(33);
    block.Header().SetType(1);
    block.Header().SetFrameCount(12);
    EXPECT_EQ(image(block).left(6), hexBytes("8F100CFF01FF"));
    EXPECT_EQ(block.Header().GetLeadIn(), 27);
}

TEST(DssAudioBlock, ParsesFramesInStreamOrder)
{
    // Type 1 (word-swapped): a long and a short frame.
    const QByteArray f1 = frameBytes(1, 1, true), f2 = frameBytes(1, 2, false);
    QByteArray data = f1 + f2;
    data.append(QByteArray(506 - data.size(), char(0xFF)));
    CDssBlockFrames block;
    ASSERT_TRUE(load(block, rawBlock("0F0302FF01FF", swapped(data))));
    ASSERT_EQ(block.GetFrameCount(), 2);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(block.GetFrame(0).GetData()), 41), f1);
    EXPECT_EQ(block.GetFrame(1).GetSize(), 9);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(block.GetFrame(1).GetData()), 9), f2);
    EXPECT_EQ(block.GetFreeBytes(), 506 - 50);
    // Written back the same bytes.
    EXPECT_EQ(image(block), rawBlock("0F0302FF01FF", swapped(data)));

    // Type 3 (stream order): active, silence description, untransmitted, untransmitted, active.
    const QByteArray t3 = frameBytes(3, 3, true, 0) + frameBytes(3, 4, true, 2) + frameBytes(3, 5, true, 3)
        + frameBytes(3, 6, true, 3) + frameBytes(3, 7, true, 0);
    ASSERT_EQ(t3.size(), 24 + 4 + 1 + 1 + 24);
    ASSERT_TRUE(load(block, rawBlock("0F0305FF03FF", t3)));
    ASSERT_EQ(block.GetFrameCount(), 5);
    const int sizes[] = {24, 4, 1, 1, 24};
    int offset = 6;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(block.GetFrame(i).GetData() - block.Buffer(), offset);
        EXPECT_EQ(block.GetFrame(i).GetSize(), sizes[i]);
        offset += sizes[i];
    }
}

TEST(DssAudioBlock, DamagedBlocksAreRejected)
{
    CDssBlockFrames block;
    // More type-0 frames than the block holds: the walk stops at the block's end with an error.
    EXPECT_FALSE(load(block, rawBlock("0F0314FF00FF"))); // 20 frames of 41 bytes
    EXPECT_EQ(block.GetFrameCount(), 0);
    EXPECT_TRUE(load(block, rawBlock("0F030DFF00FF"))); // 13 fit: the last one reaches into the spill area
    EXPECT_EQ(block.GetFrameCount(), 13);
    EXPECT_EQ(block.GetFreeBytes(), -27);
    // 254 untransmitted frames of type 3 cannot all begin inside the data area.
    EXPECT_TRUE(load(block, rawBlock("0F03FEFF03FF", QByteArray(506, '\x03'))));
    EXPECT_EQ(block.GetFrameCount(), 254);
    EXPECT_FALSE(load(block, rawBlock("0F03FEFF03FF", QByteArray(506, '\x00'))));
    // A first frame offset at the last byte with a long frame: the frame ends inside the spill area.
    EXPECT_TRUE(load(block, rawBlock("8FFF01FF00FF")));
    EXPECT_EQ(block.GetFrame(0).GetData() - block.Buffer(), 511);
}

TEST(DssAudioBlock, AppendingFramesToABlock)
{
    CDssBlockFrames block;
    block.Clear(5);
    const QByteArray f = frameBytes(0, 1);
    CDssFrame frame(0, reinterpret_cast<const uint8_t*>(f.constData()));
    int overflow = 0;
    // An empty block of no type takes the type of its first frame.
    ASSERT_EQ(block.AppendFrame(frame, overflow), 0);
    EXPECT_EQ(block.GetType(), 0);
    const QByteArray g = frameBytes(2, 2);
    EXPECT_EQ(block.AppendFrame(CDssFrame(2, reinterpret_cast<const uint8_t*>(g.constData())), overflow),
        Dss::DSS_FRAME_TYPE_MISMATCH);
    EXPECT_EQ(block.GetFrameCount(), 1);
    // A frame of a type without frames is refused.
    EXPECT_EQ(
        block.AppendFrame(CDssFrame(4, reinterpret_cast<const uint8_t*>(g.constData())), overflow), Dss::DSS_BAD_AUDIO);

    // Fill to 3 free bytes (7 long and 24 short frames of type 1), then a 41-byte frame overflows by 38
    // and the block is full.
    block.Reset();
    block.Clear(5);
    const QByteArray longF = frameBytes(1, 3, true), shortF = frameBytes(1, 4, false);
    const CDssFrame l(1, reinterpret_cast<const uint8_t*>(longF.constData()));
    const CDssFrame s(1, reinterpret_cast<const uint8_t*>(shortF.constData()));
    for (int i = 0; i < 7; ++i) ASSERT_EQ(block.AppendFrame(l, overflow), 0);
    for (int i = 0; i < 24; ++i) ASSERT_EQ(block.AppendFrame(s, overflow), 0);
    EXPECT_EQ(block.GetFreeBytes(), 3);
    EXPECT_EQ(block.AppendFrame(l, overflow), 0);
    EXPECT_EQ(overflow, 38);
    EXPECT_EQ(block.AppendFrame(s, overflow), Dss::DSS_BLOCK_FULL);
    EXPECT_EQ(block.GetFrameCount(), 32);

    // Editing: frames removed at the front move the first frame offset; truncation keeps the front.
    block.RemoveFront(2);
    EXPECT_EQ(block.GetFrameCount(), 30);
    EXPECT_EQ(block.Header().GetRawFirstFrameOffset(), 6 + 2 * 41);
    EXPECT_EQ(block.Header().GetFrameCount(), 30);
    block.TruncateAt(10);
    EXPECT_EQ(block.Header().GetFrameCount(), 10);
    EXPECT_EQ(block.GetFreeBytes(), 506 - 7 * 41 - 5 * 9);
    block.TruncateAt(0);
    EXPECT_EQ(block.GetFrameCount(), 0);
    EXPECT_EQ(block.GetType(), 255);
    EXPECT_EQ(image(block).left(6), hexBytes("0F2C00FFFFFF")); // first frame offset 88 kept
}

TEST(DssAudioBlock, SpillIntoTheNextBlock)
{
    CDssBlockFrames block;
    block.Clear(5);
    const QByteArray f = frameBytes(0, 9);
    CDssFrame frame(0, reinterpret_cast<const uint8_t*>(f.constData()));
    int overflow = 0;
    for (int i = 0; i < 12; ++i) ASSERT_EQ(block.AppendFrame(frame, overflow), 0);
    EXPECT_EQ(block.GetFreeBytes(), 506 - 12 * 41);
    ASSERT_EQ(block.AppendFrame(frame, overflow), 0);
    EXPECT_EQ(overflow, 27);
    EXPECT_EQ(block.GetFrame(12).GetData() - block.Buffer(), 498);
    EXPECT_EQ(block.AppendFrame(frame, overflow), Dss::DSS_BLOCK_FULL);
    block.StartNextWithSpill();
    EXPECT_EQ(block.GetBlockNo(), 6);
    EXPECT_EQ(block.GetFrameCount(), 0);
    EXPECT_EQ(block.Header().GetRawFirstFrameOffset(), 33);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(block.Buffer()) + 6, 27), f.right(27));
}
