// Audio of a dictation file: building blocks frame by frame, the frame index, cutting and appending with
// marks, and writing back through a temporary copy.
#include "dictfile/frames/CDssFileWave.h"
#include "dictfile/frames/DssAudioErrors.h"
#include "dictfile/container/DssErrors.h"
#include "dictfile/tests/DssAudioTestSupport.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace dssaudio;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {
using Frames = std::vector<std::pair<int, QByteArray>>;
using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

// Swaps the two bytes of each 16-bit word, so applying it twice gives the input back. With an odd
// length the last byte stays where it is.
QByteArray byteSwapped(QByteArray b)
{
    for (int i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
    return b;
}

// Opens the header alone, read-only, and returns the block number in the file where audio begins,
// or -1 if opening fails.
int firstAudioBlock(const QString& path)
{
    CDssFile f;
    return f.OpenAudio(path, false, true) == 0 ? f.GetFirstAudioBlock() : -1;
}

// Blocks are counted from the start of the file, header included, so audio block k is block(file,
// n + k) with n from firstAudioBlock. Past the end mid() returns fewer bytes, which makes a
// comparison fail.
QByteArray block(const QByteArray& file, int n)
{
    return file.mid(n * 512, 512);
}

// Copies the marks as start and end pairs in stored order. Both ends are inclusive: a mark {5, 20}
// covers frames 5 to 20.
Ranges marksOf(const CDssFile& f)
{
    Ranges r;
    for (int i = 0; i < f.GetInfos().GetCount(); ++i)
        r.push_back({f.GetInfos().GetAt(i).start, f.GetInfos().GetAt(i).end});
    return r;
}

// Type-1 frames with long and short ones mixed, so that block boundaries fall at varying places.
Frames mixedFrames(int count, int seed)
{
    Frames frames;
    // Every third frame, at i = 1, 4, 7 and so on, is short. Three frames take 41 + 9 + 41 = 91
    // bytes, and 506 data bytes are no multiple of that. Consecutive seeds give each frame its own
    // content seed.
    for (int i = 0; i < count; ++i) frames.push_back({1, frameBytes(1, seed + i, (i % 3) != 1)});
    return frames;
}

// Lists the folder's files sorted by name, so a temporary copy left behind by a save appears as an
// extra entry.
QStringList entries(const TempDir& dir)
{
    return QDir(dir.path()).entryList(QDir::Files, QDir::Name);
}
} // namespace

// Thirteen type-0 frames of 41 bytes make 533 bytes, 27 more than the 506 data bytes of a block.
// The test follows those 27 bytes into the second block, first without and then with a frame after
// them.
TEST(DssAudioFile, ThirteenFramesSpillIntoTheSecondBlock)
{
    TempDir dir;
    const QString path = dir.file("spill.dss");
    Frames frames;
    for (int i = 0; i < 13; ++i) frames.push_back({0, frameBytes(0, 100 + i)});
    ASSERT_EQ(writeDictation(path, frames), 0);

    const int n = firstAudioBlock(path);
    ASSERT_GT(n, 0);
    const QByteArray bytes = readFile(path);
    // The file is n header blocks plus two audio blocks. The second is written although no frame
    // begins in it, since it holds the end of frame 12.
    ASSERT_EQ(bytes.size(), (n + 2) * 512);
    QByteArray stream;
    for (const auto& f : frames) stream += f.second;
    // First block: 13 frames from offset 6, data words byteSwapped; frame 13 begins at 498.
    EXPECT_EQ(block(bytes, n).left(6), QByteArray::fromHex("0F030DFF00FF"));
    EXPECT_EQ(block(bytes, n).mid(6), byteSwapped(stream.left(506)));
    // Second block: the 27 overrunning bytes, first frame offset 33, no frames yet.
    EXPECT_EQ(block(bytes, n + 1).left(6), QByteArray::fromHex("8F1000FFFFFF"));
    // The continuation bytes are expected in stream order here because the block has no type yet
    // (0xFF). Once a type-0 frame follows them, further below, the same 27 bytes are expected
    // word-swapped.
    EXPECT_EQ(block(bytes, n + 1).mid(6, 27), stream.mid(506, 27));

    CDssFile file;
    ASSERT_EQ(file.OpenAudio(path, false), 0);
    EXPECT_EQ(file.GetTotalFrames(), 13u);
    // Entry b is the number of frames before block b and the last entry is the total. The second
    // block begins no frame, so 13 appears twice.
    EXPECT_EQ(file.GetFrameIndex().Totals(), (std::vector<uint32_t> {0, 13, 13}));
    // Frame 12 starts at offset 498, so 14 of its bytes come from the first block and 27 from the
    // second. Reading has to join them.
    for (uint32_t i = 0; i < 13; ++i) EXPECT_EQ(frameAt(file, i), frames[i].second) << i;
    EXPECT_EQ(file.GetHeader().GetFrameCount(), 13u);
    EXPECT_EQ(file.GetHeader().GetAudioType(), 0);
    file.Close(false);

    // One frame more: the second block carries it after the continuation bytes, words byteSwapped.
    frames.push_back({0, frameBytes(0, 200)});
    ASSERT_EQ(writeDictation(path, frames), 0);
    const QByteArray bytes2 = readFile(path);
    EXPECT_EQ(block(bytes2, n + 1).left(6), QByteArray::fromHex("8F1001FF00FF"));
    // 27 continuation bytes and one frame of 41 make 68. Swapping runs over the joined bytes,
    // because 27 is odd and one word therefore holds the last continuation byte and the first byte
    // of the new frame.
    EXPECT_EQ(block(bytes2, n + 1).mid(6, 68), byteSwapped(stream.mid(506, 27) + frames[13].second));
    ASSERT_EQ(file.OpenAudio(path, false), 0);
    EXPECT_EQ(file.GetFrameIndex().Totals(), (std::vector<uint32_t> {0, 13, 14}));
    EXPECT_EQ(frameAt(file, 12), frames[12].second);
    EXPECT_EQ(frameAt(file, 13), frames[13].second);
    EXPECT_EQ(frameAt(file, 0), frames[0].second);
}

TEST(DssAudioFile, TypeChangeStartsANewBlockAndTypesRoundTrip)
{
    TempDir dir;
    const QString path = dir.file("types.dss");
    // A block holds frames of one type, so the type-1 frames open a second block although the
    // first has used just 41 of its 506 bytes.
    const Frames frames = {{0, frameBytes(0, 1)}, {1, frameBytes(1, 2, false)}, {1, frameBytes(1, 3, true)}};
    ASSERT_EQ(writeDictation(path, frames), 0);
    const int n = firstAudioBlock(path);
    const QByteArray bytes = readFile(path);
    ASSERT_EQ(bytes.size(), (n + 2) * 512);
    EXPECT_EQ(block(bytes, n).left(6), QByteArray::fromHex("0F0301FF00FF"));
    EXPECT_EQ(block(bytes, n + 1).left(6), QByteArray::fromHex("0F0302FF01FF"));
    CDssFile file;
    ASSERT_EQ(file.OpenAudio(path, false), 0);
    EXPECT_EQ(file.GetFrameIndex().Totals(), (std::vector<uint32_t> {0, 1, 3}));
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(frameAt(file, i), frames[i].second);

    // Every frame type with its sizes survives a round trip, spills included.
    for (int type : {1, 2, 3, 6, 7}) {
        Frames all;
        // For type 3 the last argument runs through 0, 3, 2, 1, which gives frames of 24, 1, 4 and
        // 24 bytes. For the types with two sizes, one frame in four is short.
        for (int i = 0; i < 200; ++i)
            all.push_back({type, frameBytes(type, i, i % 4 != 0, type == 3 ? (i * 7) % 4 : 0)});
        const QString p = dir.file(QStringLiteral("t%1.ds2").arg(type));
        ASSERT_EQ(writeDictation(p, all), 0) << type;
        CDssFile f;
        ASSERT_EQ(f.OpenAudio(p, false), 0);
        ASSERT_EQ(f.GetTotalFrames(), 200u) << type;
        for (uint32_t i = 0; i < 200; ++i) ASSERT_EQ(frameAt(f, i), all[i].second) << type << " " << i;
        // Blocks hold no more frames than their marks can address.
        for (int b = 0; b < f.GetFrameIndex().GetBlockCount(); ++b) {
            // GetBlock returns a half-open range, so end - first is the number of frames beginning
            // in the block.
            DssBlockRange r;
            f.GetFrameIndex().GetBlock(r, uint32_t(b));
            EXPECT_LE(r.end - r.first, uint32_t(CDssBlockFrames::MAX_FRAMES));
        }
    }
}

TEST(DssAudioFile, FrameIndexOverBlocksOfTenZeroAndFive)
{
    DssFrameIndex index;
    index.Clear();
    EXPECT_EQ(index.GetTotal(), 0u);
    EXPECT_EQ(index.GetBlockCount(), 0);
    // Append takes the running total after each block, not the block's own count: 10, 10 and 15
    // stand for blocks of 10, 0 and 5 frames.
    for (uint32_t t : {10u, 10u, 15u}) index.Append(t);
    EXPECT_EQ(index.Totals(), (std::vector<uint32_t> {0, 10, 10, 15}));

    struct Case
    {
        // Frame 10 belongs to block 2, not to the empty block 1 that shares its starting total. A
        // search stopping at the first matching total would return the wrong block.
        uint32_t n, block, frame;
    } located[] = {{10, 2, 0}, {0, 0, 0}, {9, 0, 9}, {14, 2, 4}, {3, 0, 3}, {12, 2, 2}};
    for (const Case& c : located) {
        const DssFramePosition p = index.Locate(c.n);
        EXPECT_EQ(p.block, c.block) << c.n;
        EXPECT_EQ(p.frame, c.frame) << c.n;
        EXPECT_EQ(p.frameNumber, c.n);
    }
    // A number at or past the total gives an all-zero position, the same block and frame as for
    // frame 0. A caller has to compare the number with the total to tell the two apart.
    const DssFramePosition none = index.Locate(15);
    EXPECT_EQ(none.block, 0u);
    EXPECT_EQ(none.frame, 0u);
    EXPECT_EQ(none.frameNumber, 0u);

    // The range starts at 8 and has 4 frames, so its last frame is 8 + 4 - 1 = 11, which lies in
    // block 2 with frames 10 to 14. A count of zero gives frame number 0.
    const DssFramePosition span = index.LocateRange(8, 4);
    EXPECT_EQ(span.block, 2u);
    EXPECT_EQ(span.frame, 250u);
    EXPECT_EQ(span.frameNumber, 11u);
    EXPECT_EQ(index.LocateRange(8, 0).frameNumber, 0u);

    // Block 0 has ten frames, so frame 12 runs past it. With true the number carries on to 0 + 12
    // = 12, with false it is held at the block's last frame, 9.
    EXPECT_EQ(index.GetFrameNumber({0, 12, 0}, true), 12u);
    EXPECT_EQ(index.GetFrameNumber({0, 12, 0}, false), 9u);
    EXPECT_EQ(index.GetFrameNumber({1, 0, 0}, false), 10u); // empty block: its own start
    EXPECT_EQ(index.GetFrameNumber({2, 9, 0}, true), 15u); // runs past the last block: the total
    EXPECT_EQ(index.GetFrameNumber({3, 0, 0}, false), 15u); // the entry after the last block
    EXPECT_EQ(index.GetFrameNumber({9, 0, 0}, false), 15u);

    index.Clear();
    EXPECT_EQ(index.GetTotal(), 0u);
    EXPECT_EQ(index.GetBlockCount(), 0);
}

TEST(DssAudioFile, OpeningStopsAtADamagedTailAndWavNamesOpenPlain)
{
    TempDir dir;
    const QString path = dir.file("tail.dss");
    ASSERT_EQ(writeDictation(path, mixedFrames(120, 1)), 0);
    CDssFile file;
    ASSERT_EQ(file.OpenAudio(path, false), 0);
    // This is a copy, so the original totals remain available after the file is closed and
    // reopened with damage.
    const auto totals = file.GetFrameIndex().Totals();
    // Four entries mean at least three audio blocks, so that block 2, damaged below, exists.
    ASSERT_GE(totals.size(), 4u);
    EXPECT_EQ(file.GetTotalFrames(), 120u);
    const int n = file.GetFirstAudioBlock();
    file.Close(false);

    // Block 2 claims more frames than fit: the audio ends before it.
    QByteArray bytes = readFile(path);
    // Byte 2 of a block header is the frame count. Even if all 254 claimed frames were short, they
    // would need 254 * 9 = 2286 bytes.
    bytes[(n + 2) * 512 + 2] = char(0xFE);
    ASSERT_TRUE(writeFile(path, bytes));
    ASSERT_EQ(file.OpenAudio(path, false), 0);
    // Opening still succeeds and keeps the two blocks before the damaged one. Their three entries
    // are unchanged from the first opening.
    EXPECT_EQ(file.GetFrameIndex().Totals(), (std::vector<uint32_t> {totals[0], totals[1], totals[2]}));

    // The content is no real wave file, so the name alone decides, and upper case is accepted.
    // Such a file has store type 8 and neither frames nor blocks.
    const QString wav = dir.file("plain.WAV");
    ASSERT_TRUE(writeFile(wav, QByteArray(100, 'x')));
    CDssFile plain;
    ASSERT_EQ(plain.OpenAudio(wav, false), 0);
    EXPECT_EQ(plain.GetStoreAudioType(), 8);
    EXPECT_EQ(plain.GetTotalFrames(), 0u);
    EXPECT_EQ(plain.GetFrameIndex().GetBlockCount(), 0);
}

TEST(DssAudioFile, ClipRange)
{
    TempDir dir;
    const QString path = dir.file("clip.dss");
    ASSERT_EQ(writeDictation(path, mixedFrames(100, 3)), 0);
    CDssFile file;
    ASSERT_EQ(file.OpenAudio(path, false), 0);
    struct Case
    {
        // count is passed in and clipped in place, and the return value is the last frame,
        // inclusive. A count of -1 means up to the end: from 10 of 100 frames that is 90 frames,
        // the last being 99. An empty range returns 0, as a range ending at frame 0 would, so the
        // clipped count has to be checked.
        uint32_t first;
        int64_t count, clipped;
        uint32_t last;
    } cases[] = {{10, -1, 90, 99}, {10, 5, 5, 14}, {95, 10, 5, 99}, {100, 5, 0, 0}, {0, 0, 0, 0}, {0, 100, 100, 99}};
    for (const Case& c : cases) {
        int64_t count = c.count;
        EXPECT_EQ(file.ClipRange(c.first, count), c.last) << c.first << " " << c.count;
        EXPECT_EQ(count, c.clipped) << c.first << " " << c.count;
    }
}

TEST(DssAudioFile, CuttingAndAppendingCarryClippedMarksAndLeaveTheSource)
{
    TempDir dir;
    const QString src = dir.file("source.dss");
    const Frames frames = mixedFrames(100, 11);
    ASSERT_EQ(writeDictation(src, frames, {{5, 20}, {40, 60}, {90, 95}}), 0);
    // Taken byte for byte, to show later that being copied from does not alter the source file.
    const QByteArray before = readFile(src);

    CDssFile source;
    ASSERT_EQ(source.OpenAudio(src, false), 0);
    EXPECT_EQ(marksOf(source), (Ranges {{5, 20}, {40, 60}, {90, 95}}));

    const QString cut = dir.file("cut.dss");
    {
        CDssFile target;
        ASSERT_EQ(target.SaveAs(cut, false), 0);
        ASSERT_EQ(target.AppendRange(source, 10, 45), 0); // frames 10..54
        EXPECT_EQ(target.GetTotalFrames(), 45u);
        // Marks are clipped to frames 10 to 54 and moved down by 10: {5, 20} becomes {0, 10}, {40,
        // 60} becomes {30, 44}, and {90, 95} lies outside and is dropped.
        EXPECT_EQ(marksOf(target), (Ranges {{0, 10}, {30, 44}}));
        ASSERT_EQ(target.AppendRange(source, 90, -1), 0); // frames 90..99 join at 45
        EXPECT_EQ(target.GetTotalFrames(), 55u);
        // Touching marks join when they are carried over.
        EXPECT_EQ(marksOf(target), (Ranges {{0, 10}, {30, 50}}));
        // A source whose frames cannot share the dictation's blocks is refused by the PCM view.
        EXPECT_EQ(target.AppendRange(source, 200, 5), 0);
        EXPECT_EQ(target.Close(true), 0);
    }
    EXPECT_EQ(readFile(src), before);

    CDssFile result;
    ASSERT_EQ(result.OpenAudio(cut, false), 0);
    ASSERT_EQ(result.GetTotalFrames(), 55u);
    // The two loops check both joined pieces: target frames 0 to 44 are source frames 10 to 54,
    // and 45 to 54 are 90 to 99.
    for (uint32_t i = 0; i < 45; ++i) ASSERT_EQ(frameAt(result, i), frames[10 + i].second) << i;
    for (uint32_t i = 0; i < 10; ++i) ASSERT_EQ(frameAt(result, 45 + i), frames[90 + i].second) << i;
    EXPECT_EQ(marksOf(result), (Ranges {{0, 10}, {30, 50}}));

    // Appending frames after copied blocks continues the same audio.
    {
        CDssFile again;
        ASSERT_EQ(again.OpenAudio(cut, true), 0);
        const QByteArray extra = frameBytes(1, 999, true);
        ASSERT_EQ(again.AppendFrame(CDssFrame(1, reinterpret_cast<const uint8_t*>(extra.constData()))), 0);
        ASSERT_EQ(again.Close(true), 0);
        ASSERT_EQ(again.OpenAudio(cut, false), 0);
        ASSERT_EQ(again.GetTotalFrames(), 56u);
        EXPECT_EQ(frameAt(again, 55), extra);
        // The previous last frame is compared too, because appending continues behind it and must
        // not disturb its bytes.
        EXPECT_EQ(frameAt(again, 54), frames[99].second);
    }

    // Incompatible sources: a 16 kHz dictation does not join a 12 kHz one.
    const QString pro = dir.file("pro.ds2");
    ASSERT_EQ(writeDictation(pro, {{6, frameBytes(6, 1)}, {6, frameBytes(6, 2)}}), 0);
    CDssFileWave waveTarget, waveSource;
    ASSERT_EQ(waveSource.OpenAudio(pro, false), 0);
    ASSERT_EQ(waveTarget.OpenAudio(cut, true), 0);
    // The target is open for writing, so the error comes from the differing sample formats of
    // types 1 and 6 and not from access.
    EXPECT_EQ(waveTarget.AppendRange(waveSource, 0, -1), Dss::DSS_INCOMPATIBLE);
    EXPECT_EQ(source.AppendRange(source, 0, 1), Dss::DSS_WRITE_FAILED); // read-only
}

TEST(DssAudioFile, SaveAudioRewritesThroughACopy)
{
    TempDir dir;
    const QString path = dir.file("edit.dss");
    const Frames frames = mixedFrames(80, 21);
    ASSERT_EQ(writeDictation(path, frames, {{3, 9}}), 0);
    {
        CDssFile file;
        ASSERT_EQ(file.OpenAudio(path, true), 0);
        // Not modified: nothing is written.
        const QByteArray before = readFile(path);
        // Without force an unmodified file is left alone, and that counts as success.
        EXPECT_EQ(file.SaveAudio(false), 0);
        EXPECT_EQ(readFile(path), before);
        // Forced: the same audio, the marks kept.
        CDssInfos::CInfo r;
        r.Set(50, 60);
        file.GetInfos().Add(r);
        ASSERT_EQ(file.SaveAudio(true), 0);
        // After the rewrite the same object is still open with its frames and marks, so a caller
        // can go on working without reopening.
        EXPECT_TRUE(file.IsOpen());
        EXPECT_EQ(file.GetTotalFrames(), 80u);
        EXPECT_EQ(marksOf(file), (Ranges {{3, 9}, {50, 60}}));
    }
    // The copy used for saving must be gone, leaving the dictation as the sole file in the folder.
    EXPECT_EQ(entries(dir), QStringList {QStringLiteral("edit.dss")});
    CDssFile file;
    ASSERT_EQ(file.OpenAudio(path, false), 0);
    for (uint32_t i = 0; i < 80; ++i) ASSERT_EQ(frameAt(file, i), frames[i].second) << i;
    EXPECT_EQ(marksOf(file), (Ranges {{3, 9}, {50, 60}}));
}

namespace {
// Replaces the step in which the finished copy takes the dictation's place. It fails without
// touching either file, so the test sees how SaveAudio cleans up after a late failure.
class FailingTakeOver : public CDssFile
{
public:
    int TakeOver(CDssFile&) override { return Dss::DSS_COMMIT_FAILED; }
};
} // namespace

TEST(DssAudioFile, FailedSaveLeavesNoTemporaryFileAndTheDictation)
{
    TempDir dir;
    const QString path = dir.file("keep.dss");
    const Frames frames = mixedFrames(150, 31);
    ASSERT_EQ(writeDictation(path, frames, {{10, 20}}), 0);

    // The final step fails: the copy is complete but never replaces the dictation.
    {
        const QByteArray before = readFile(path);
        FailingTakeOver file;
        ASSERT_EQ(file.OpenAudio(path, true), 0);
        // The error of the failed step reaches the caller, the copy is removed, and the object
        // stays open on the old file with all its 150 frames.
        EXPECT_EQ(file.SaveAudio(true), Dss::DSS_COMMIT_FAILED);
        EXPECT_EQ(entries(dir), QStringList {QStringLiteral("keep.dss")});
        EXPECT_EQ(readFile(path), before);
        EXPECT_TRUE(file.IsOpen());
        EXPECT_EQ(file.GetTotalFrames(), 150u);
        file.Close(false);
    }

    // A frame becomes unreadable after opening: the save fails instead of dropping it.
    {
        CDssFile file;
        ASSERT_EQ(file.OpenAudio(path, true), 0);
        const int n = file.GetFirstAudioBlock();
        // A second handle changes the file behind the open CDssFile, whose frame index was built
        // before the damage and still counts 150 frames.
        QFile raw(path);
        ASSERT_TRUE(raw.open(QIODevice::ReadWrite));
        // Audio block 3, byte 2 of its header: the frame count.
        raw.seek(qint64(n + 3) * 512 + 2);
        raw.write("\xFE", 1); // the block now claims more frames than it holds
        raw.close();
        // Read after the damage was written, since this is the state that the failed save has to
        // leave in place.
        const QByteArray before = readFile(path);
        EXPECT_EQ(file.SaveAudio(true), Dss::DSS_BLOCK_REJECTED);
        EXPECT_EQ(entries(dir), QStringList {QStringLiteral("keep.dss")});
        EXPECT_EQ(readFile(path), before);
        EXPECT_EQ(file.GetTotalFrames(), 150u);
        file.Close(false);
    }
}

TEST(DssAudioFile, MarksFollowTheirAudioWhenTheHeaderGrows)
{
    TempDir dir;
    const QString path = dir.file("marks.ds2");
    Ranges marks;
    // Mark i covers frames 20i + 2 to 20i + 6, so the last one is {462, 466} and all 24 lie within
    // the 500 frames.
    for (uint32_t i = 0; i < 24; ++i) marks.push_back({i * 20 + 2, i * 20 + 6});
    ASSERT_EQ(writeDictation(path, mixedFrames(500, 41), marks), 0);
    int before = 0;
    {
        CDssFile file;
        ASSERT_EQ(file.OpenAudio(path, true), 0);
        EXPECT_EQ(marksOf(file), marks);
        before = file.GetFirstAudioBlock();
        // Message texts add header blocks in front of the audio.
        file.GetHeader().SetMsgAuthor(QString(1500, QLatin1Char('a')));
        ASSERT_EQ(file.Close(true), 0);
    }
    CDssFile file;
    ASSERT_EQ(file.OpenAudio(path, false), 0);
    EXPECT_GT(file.GetFirstAudioBlock(), before);
    EXPECT_EQ(file.GetTotalFrames(), 500u);
    EXPECT_EQ(marksOf(file), marks);
}

TEST(DssAudioFile, HeaderOnlyOpenKeepsFramesAndMarks)
{
    TempDir dir;
    const QString path = dir.file("header.dss");
    ASSERT_EQ(writeDictation(path, mixedFrames(30, 51), {{4, 8}}), 0);
    {
        CDssFile file;
        ASSERT_EQ(file.OpenAudio(path, true, true), 0);
        file.GetHeader().SetAuthor(QStringLiteral("ME"));
        // The temporary byte array lives until the end of this full expression, so the pointer is
        // valid during the call. Appending is refused because a header-only open does not open the
        // audio.
        EXPECT_EQ(file.AppendFrame(CDssFrame(0, reinterpret_cast<const uint8_t*>(frameBytes(0, 1).constData()))),
            Dss::DSS_NOT_OPEN);
        ASSERT_EQ(file.Close(true), 0);
    }
    CDssFile file;
    ASSERT_EQ(file.OpenAudio(path, false), 0);
    EXPECT_EQ(file.GetHeader().GetAuthor(), QStringLiteral("ME"));
    // Saving after a header-only open must keep the stored frame count and marks, not replace them
    // with the state of audio that was not opened.
    EXPECT_EQ(file.GetHeader().GetFrameCount(), 30u);
    EXPECT_EQ(marksOf(file), (Ranges {{4, 8}}));
}

TEST(DssAudioFile, IndexOverADictationWithAnEmptyBlock)
{
    TempDir dir;
    const QString path = dir.file("gaps.dss");
    // Without frames the file is just its n header blocks, which the size check below confirms, so
    // block images can be added directly behind them.
    ASSERT_EQ(writeDictation(path, {}), 0);
    const int n = firstAudioBlock(path);
    // Blocks of 10, 0 and 5 type-0 frames, built block by block.
    std::vector<QByteArray> frames;
    QByteArray audio;
    for (int count : {10, 0, 5}) {
        CDssBlockFrames b;
        b.Clear(0);
        for (int i = 0; i < count; ++i) {
            // The seed grows with the frames collected so far, so numbering runs on from 300
            // across the blocks. Ten frames take 410 bytes, so none spills and each block stands
            // alone.
            frames.push_back(frameBytes(0, 300 + int(frames.size())));
            int overflow = 0;
            ASSERT_EQ(
                b.AppendFrame(CDssFrame(0, reinterpret_cast<const uint8_t*>(frames.back().constData())), overflow), 0);
        }
        QByteArray image(512, '\0');
        b.GetData(reinterpret_cast<uint8_t*>(image.data()));
        audio += image;
    }
    QByteArray bytes = readFile(path);
    ASSERT_EQ(bytes.size(), n * 512);
    ASSERT_TRUE(writeFile(path, bytes + audio));

    CDssFile file;
    ASSERT_EQ(file.OpenAudio(path, false), 0);
    // The header was written for a dictation without frames, so these totals can come only from
    // the blocks themselves.
    EXPECT_EQ(file.GetFrameIndex().Totals(), (std::vector<uint32_t> {0, 10, 10, 15}));
    // With false the block number counts from the start of the file, here n + 2; with true it
    // counts from the first audio block, here 2. The empty block is counted in both cases.
    const DssFramePosition p = file.GetFramePosition(10, false);
    EXPECT_EQ(p.block, uint32_t(n + 2));
    EXPECT_EQ(p.frame, 0);
    EXPECT_EQ(file.GetFramePosition(10, true).block, 2u);
    EXPECT_EQ(file.GetFrameNumber({uint32_t(n), 12, 0}, false, true), 12u);
    EXPECT_EQ(file.GetFrameNumber({uint32_t(n), 12, 0}, false, false), 9u);
    for (uint32_t i = 0; i < 15; ++i) EXPECT_EQ(frameAt(file, i), frames[i]) << i;
    // Reading one past the last frame returns null with error 0, which lets a caller tell the end
    // of the audio from a failed read.
    EXPECT_EQ(file.GetFrame(15), nullptr);
    EXPECT_EQ(file.GetLastFrameError(), 0);
}

TEST(DssAudioFile, ReadingWhileAppendingKeepsBothSides)
{
    TempDir dir;
    const QString path = dir.file("mixed.dss");
    Frames frames = mixedFrames(100, 61);
    ASSERT_EQ(writeDictation(path, frames), 0);
    const QByteArray before = readFile(path);
    {
        CDssFile file;
        ASSERT_EQ(file.OpenAudio(path, true), 0);
        // Loads a block for reading, so the next steps can show that neither FinishAppend nor
        // Close(true) writes it back.
        ASSERT_EQ(frameAt(file, 3), frames[3].second);
        // Nothing is being appended: a block loaded for reading is never written as the last block.
        EXPECT_EQ(file.FinishAppend(), 0);
        EXPECT_EQ(file.Close(true), 0);
    }
    EXPECT_EQ(readFile(path), before);

    CDssFile file;
    ASSERT_EQ(file.OpenAudio(path, true), 0);
    for (int i = 0; i < 30; ++i) {
        frames.push_back({1, frameBytes(1, 700 + i, i % 2 == 0)});
        ASSERT_EQ(
            file.AppendFrame(CDssFrame(1, reinterpret_cast<const uint8_t*>(frames.back().second.constData()))), 0);
        // Reading an earlier frame in between puts the block being filled into the file first.
        ASSERT_EQ(frameAt(file, uint32_t(i * 3)), frames[size_t(i * 3)].second) << i;
        // The frame just appended must be readable at once, and the next pass must carry on
        // filling the same audio after the reading has moved elsewhere.
        ASSERT_EQ(frameAt(file, uint32_t(100 + i)), frames.back().second) << i;
    }
    ASSERT_EQ(file.Close(true), 0);
    ASSERT_EQ(file.OpenAudio(path, false), 0);
    ASSERT_EQ(file.GetTotalFrames(), 130u);
    for (uint32_t i = 0; i < 130; ++i) ASSERT_EQ(frameAt(file, i), frames[i].second) << i;
}

TEST(DssAudioFile, AFullBlockOfShortFramesStartsAnEmptyOne)
{
    TempDir dir;
    const QString path = dir.file("short.dss");
    CDssFile file;
    ASSERT_EQ(file.SaveAs(path, false), 0);
    std::vector<QByteArray> frames;
    // 57 short frames fill a block by count; the next one is started empty and not yet written.
    for (int i = 0; i < CDssBlockFrames::MAX_FRAMES; ++i) {
        // Short frames have 9 bytes, so 57 of them take 513, which is 7 more than the data area.
        // The last one therefore starts at offset 510 and ends in the following block.
        frames.push_back(frameBytes(1, i, false));
        ASSERT_EQ(file.AppendFrame(CDssFrame(1, reinterpret_cast<const uint8_t*>(frames.back().constData()))), 0);
    }
    EXPECT_EQ(file.GetFrameIndex().Totals(), (std::vector<uint32_t> {0, 57, 57}));
    // Finishes the pending append, and the read then loads block 0. The next AppendFrame must
    // still continue in the second block and not in the one just read.
    ASSERT_EQ(file.FinishAppend(), 0);
    ASSERT_EQ(frameAt(file, 0), frames[0]);
    frames.push_back(frameBytes(1, 99, true));
    ASSERT_EQ(file.AppendFrame(CDssFrame(1, reinterpret_cast<const uint8_t*>(frames.back().constData()))), 0);
    ASSERT_EQ(file.Close(true), 0);
    ASSERT_EQ(file.OpenAudio(path, false), 0);
    // The long frame joined the block already started, giving 58 frames in two blocks with no
    // further empty block between them.
    EXPECT_EQ(file.GetFrameIndex().Totals(), (std::vector<uint32_t> {0, 57, 58}));
    for (uint32_t i = 0; i < 58; ++i) ASSERT_EQ(frameAt(file, i), frames[i]) << i;
}
