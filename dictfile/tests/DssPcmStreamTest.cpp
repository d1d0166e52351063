// The PCM stream of a dictation: recording with silence suppression and a frame limit, reading by byte
// position with the frame log, and the section export.
#include "dictfile/frames/CDssFileWave.h"
#include "dictfile/frames/DssAudioExport.h"
#include "dictfile/container/DssHeaderText.h"
#include "dictfile/frames/UtilsBeep.h"
#include "dictfile/tests/DssConversionSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace dssconv;
using testsupport::TempDir;

namespace {
std::vector<int16_t> speechAt(const TempDir& dir, int rate)
{
    // An empty result tells the calling test to skip, so a machine without the speech tools
    // reports no failure.
    if (!halvorntest::speechToolsPresent()) return {};
    return halvorntest::makeSpeech(dir, QStringLiteral("Please type this letter to the insurance company."), rate);
}
uint32_t le32(const QByteArray& b, int at)
{
    // The step through uint8_t keeps bytes from 0x80 up from being sign-extended where char is
    // signed, which would set the higher bits of the result.
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16
        | uint32_t(uint8_t(b[at + 3])) << 24;
}
} // namespace

TEST(DssPcmStream, RecordedSpeechOfEveryWritableTypePlaysBackWithTheStatedLength)
{
    TempDir dir;
    for (int type : {0, 1, 6, 7}) {
        SCOPED_TRACE(type);
        // Rate, frame size and frame duration come from the row of the type, so the expectations
        // below follow the table for all four types.
        const auto& row = DssAudio::DssAudioTypeTable[type];
        const std::vector<int16_t> pcm = speechAt(dir, row.sampleRate);
        if (pcm.empty()) GTEST_SKIP() << "espeak-ng and sox are needed";
        const QString path = dir.file(QStringLiteral("rec%1.%2").arg(type).arg(type >= 6 ? "ds2" : "dss"));
        const int64_t frames = recordDictation(path, type, pcm);
        // Every sample goes into a frame; the last one is padded.
        EXPECT_EQ(frames, int64_t((pcm.size() + row.samplesPerFrame - 1) / row.samplesPerFrame));

        CDssFileWave file;
        ASSERT_EQ(file.OpenAudio(path, false), 0);
        EXPECT_EQ(file.GetRawAudioType(), type);
        EXPECT_EQ(int64_t(file.GetTotalFrames()), frames);
        EXPECT_EQ(int64_t(file.GetHeader().GetFrameCount()), frames);
        // Adding 0.4999 rounds to the nearest second with an exact half going down: 2500 ms give
        // 2, 2501 ms give 3.
        const int seconds = int(double(frames * row.frameMs) * 0.001 + 0.4999);
        EXPECT_EQ(file.GetHeader().GetLengthText(), DssHeader::SecondsToText(seconds));
        const QByteArray played = readAllPcm(file);
        EXPECT_EQ(int64_t(played.size()), frames * row.pcmBytesPerFrame);
        // The length in bytes counts PCM data alone, without DATA_OFFSET, which belongs to
        // positions.
        EXPECT_EQ(int64_t(played.size()), file.GetLengthInBytes());
        // The decoded speech is speech: not silent.
        int64_t energy = 0;
        for (int16_t v : toSamples(played)) energy += std::abs(int(v));
        // The sum of magnitudes is divided by the number of samples, two bytes each, so the bound
        // is a mean level and does not depend on the length of the speech.
        EXPECT_GT(energy / int64_t(played.size() / 2), 50);
    }
}

TEST(DssPcmStream, SilenceSuppressionWithholdsLongPausesOnly)
{
    TempDir dir;
    const std::vector<int16_t> speech = speechAt(dir, 12000);
    if (speech.empty()) GTEST_SKIP() << "espeak-ng and sox are needed";
    // Speech, four seconds of silence, speech.
    std::vector<int16_t> pcm = speech;
    // 48000 zero samples at 12000 per second are the four seconds.
    pcm.insert(pcm.end(), 48000, 0);
    pcm.insert(pcm.end(), speech.begin(), speech.end());
    const int64_t plain = recordDictation(dir.file("plain.dss"), 1, pcm, false);
    const int64_t suppressed = recordDictation(dir.file("quiet.dss"), 1, pcm, true);
    ASSERT_GT(plain, 0);
    // 4 s are about 166 frames of 24 ms; 12 after the speech and 8 before it stay.
    EXPECT_LT(suppressed, plain - 100);
    EXPECT_GT(suppressed, plain - 166);
    CDssFileWave file;
    ASSERT_EQ(file.OpenAudio(dir.file("quiet.dss"), false), 0);
    // The count returned by the recording is the count in the file, so withheld frames leave no
    // placeholder behind.
    EXPECT_EQ(int64_t(file.GetTotalFrames()), suppressed);
}

TEST(DssPcmStream, FrameLimitIsCountedPerStream)
{
    TempDir dir;
    const std::vector<int16_t> pcm = speechAt(dir, 16000);
    if (pcm.empty()) GTEST_SKIP() << "espeak-ng and sox are needed";
    // Two recordings at once: each stops at its own limit, neither borrows the other's count.
    CDssFileWave a, b;
    ASSERT_EQ(a.SaveAs(dir.file("a.ds2"), true), 0);
    ASSERT_EQ(b.SaveAs(dir.file("b.ds2"), true), 0);
    // Both streams get the same chunks in turn, so a frame counter shared between them would run
    // ahead and stop one too early. An incomplete last chunk is left out.
    for (size_t at = 0; at + 640 <= pcm.size(); at += 640) {
        a.WriteSamples(6, false, pcm.data() + at, 640, 40);
        b.WriteSamples(7, false, pcm.data() + at, 640, 60);
    }
    // A call with null and a count of 0 ends the feeding; it repeats the type and the limit of its
    // stream.
    a.WriteSamples(6, false, nullptr, 0, 40);
    b.WriteSamples(7, false, nullptr, 0, 60);
    EXPECT_TRUE(a.IsLimitReached());
    EXPECT_TRUE(b.IsLimitReached());
    EXPECT_EQ(a.GetRecordedFrames(), 40);
    EXPECT_EQ(b.GetRecordedFrames(), 60);
    EXPECT_EQ(a.GetRemainingSeconds(), 0);
    // The stored frames agree with the recorded count, so nothing beyond the limit got into the
    // files.
    EXPECT_EQ(a.GetTotalFrames(), 40u);
    EXPECT_EQ(b.GetTotalFrames(), 60u);
    EXPECT_EQ(CDssFileWave::FramesToSeconds(6, 40), 1); // 640 ms rounded up
    // 125 frames of 24 ms are exactly three seconds, and rounding up must not turn them into four.
    EXPECT_EQ(CDssFileWave::FramesToSeconds(0, 125), 3); // 3000 ms
}

TEST(DssPcmStream, ReadPcmCopiesTheCoveredFramesAndLogsThem)
{
    TempDir dir;
    const std::vector<int16_t> pcm = speechAt(dir, 12000);
    if (pcm.empty()) GTEST_SKIP() << "espeak-ng and sox are needed";
    const QString path = dir.file("log.dss");
    // At least four frames are needed: the last read below starts at byte 1162 and takes 1000
    // bytes, which ends in frame 3.
    ASSERT_GT(recordDictation(path, 0, pcm), 3);
    CDssFileWave file;
    ASSERT_EQ(file.OpenAudio(path, false), 0);
    const QByteArray all = readAllPcm(file);
    // Reading everything has moved the stream to its end. The seek goes back and also causes the
    // reset that the log reports below.
    file.SeekTo(0);

    QByteArray log;
    QByteArray out(1000, '\0');
    // Positions count from DATA_OFFSET, so this is PCM byte 500. ReadPcm takes the position as a
    // variable and moves it on by the bytes delivered.
    int64_t pos = CDssFileWave::DATA_OFFSET + 500;
    ASSERT_EQ(file.ReadPcm(pos, reinterpret_cast<uint8_t*>(out.data()), 1000, &log), 1000);
    EXPECT_EQ(pos, CDssFileWave::DATA_OFFSET + 1500);
    EXPECT_EQ(out, all.mid(500, 1000));
    // One entry: frames 0 to 2, bytes 500.. of frame 0 and 0..347 of frame 2, the three HALVORN frames.
    ASSERT_GE(log.size(), 27 + 22);
    EXPECT_EQ(le32(log, 1), 1u);
    EXPECT_EQ(uint8_t(log[25]) | uint8_t(log[26]) << 8, 6); // the seek reset encoder and decoder
    const int e = 27;
    // The entry length covers the entry itself: 22 bytes and, for each of three frames, 4 bytes
    // ahead of 41 bytes of frame data, 157 in all.
    EXPECT_EQ(int(uint8_t(log[e]) | uint8_t(log[e + 1]) << 8), 22 + 3 * (4 + 41));
    EXPECT_EQ(uint8_t(log[e + 4]), 0xFF);
    EXPECT_EQ(le32(log, e + 6), 0u);
    EXPECT_EQ(le32(log, e + 10), 500u);
    // A frame decodes to 576 bytes here. The last byte read is 500 + 999 = 1499, and 1499 - 2 *
    // 576 = 347, so both the last frame and its last byte are inclusive.
    EXPECT_EQ(le32(log, e + 14), 2u);
    EXPECT_EQ(le32(log, e + 18), 347u);
    EXPECT_EQ(log.size(), e + 22 + 3 * 45);

    // Past the end: only the bytes up to the last sample; a second entry is added.
    pos = CDssFileWave::DATA_OFFSET + all.size() - 100;
    EXPECT_EQ(file.ReadPcm(pos, reinterpret_cast<uint8_t*>(out.data()), 1000, &log), 100);
    // The same log buffer was passed again, and its entry count rises instead of starting over.
    EXPECT_EQ(le32(log, 1), 2u);
    // The read before has left pos at the end, so nothing remains; the log may be null.
    EXPECT_EQ(file.ReadPcm(pos, reinterpret_cast<uint8_t*>(out.data()), 1000, nullptr), 0);
    int64_t before = CDssFileWave::DATA_OFFSET - 1;
    // A position before the PCM data delivers nothing and is not moved up to the start.
    EXPECT_EQ(file.ReadPcm(before, reinterpret_cast<uint8_t*>(out.data()), 10, nullptr), 0);

    // Playback after a seek is the same every time: the decoder starts afresh at the jump.
    QByteArray again(1000, '\0');
    for (QByteArray* b : {&out, &again}) {
        // The target lies 10 bytes into frame 2, so the seek has to work inside a frame too. The
        // read uses the position that SeekTo returns.
        pos = file.SeekTo(CDssFileWave::DATA_OFFSET + 576 * 2 + 10);
        ASSERT_EQ(file.ReadPcm(pos, reinterpret_cast<uint8_t*>(b->data()), 1000, nullptr), 1000);
    }
    // The two reads are compared with each other, not with the bytes in all, because those were
    // decoded without a jump to this place.
    EXPECT_EQ(out, again);
}

TEST(DssPcmStream, ExportTakesAllSectionsMarksOrGaps)
{
    TempDir dir;
    const QString path = dir.file("marks.dss");
    std::vector<std::pair<int, QByteArray>> frames;
    for (int i = 0; i < 60; ++i) frames.push_back({0, dssaudio::frameBytes(0, i)});
    // The marks cover 10 + 5 = 15 of the 60 frames and leave 45 in the gaps, which gives the
    // counts in the table.
    ASSERT_EQ(dssaudio::writeDictation(path, frames, {{10, 19}, {40, 44}}), 0);
    const QString plainPath = dir.file("plain.dss");
    ASSERT_EQ(dssaudio::writeDictation(plainPath, frames), 0);
    const QString sepPath = dir.file("sep.dss");
    // The separator consists of the first three source frames, so its frames can be named by
    // source index in firstFrames as well.
    ASSERT_EQ(dssaudio::writeDictation(sepPath, {frames.begin(), frames.begin() + 3}), 0);

    struct Case
    {
        QString source;
        int mode;
        QString separator;
        uint32_t frames;
        std::vector<int> firstFrames; // source frame expected at output positions 0, 1 ...
    };
    // With a separator, its three frames come ahead of both marks, 15 + 2 * 3 = 21, and the first
    // mark starts at output frame 3. Exporting marks from a dictation without any still gives a
    // file, with 0 frames.
    const std::vector<Case> cases = {
        {path, DssAudio::EXPORT_ALL, {}, 60, {0, 1}},
        {path, DssAudio::EXPORT_MARKS, {}, 15, {10, 11}},
        {path, DssAudio::EXPORT_GAPS, {}, 45, {0, 1}},
        {path, DssAudio::EXPORT_MARKS, sepPath, 15 + 2 * 3, {0, 1, 2, 10}},
        {plainPath, DssAudio::EXPORT_MARKS, {}, 0, {}},
        {plainPath, DssAudio::EXPORT_ALL, {}, 60, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // An empty target lets ConvertFile choose the path, so the returned name is the way to
        // find the result and to delete it afterwards.
        const QString out = DssAudio::ConvertFile(c.source, c.mode, QString(), QString(), c.separator);
        ASSERT_FALSE(out.isEmpty());
        CDssFile result;
        ASSERT_EQ(result.OpenAudio(out, false), 0);
        EXPECT_EQ(result.GetTotalFrames(), c.frames);
        for (size_t i = 0; i < c.firstFrames.size(); ++i)
            EXPECT_EQ(dssaudio::frameAt(result, uint32_t(i)), frames[size_t(c.firstFrames[i])].second) << i;
        // The file is closed before the removal, since some platforms refuse to delete an open
        // file.
        result.Close(false);
        EXPECT_TRUE(QFile::remove(out));
    }
    // A given target that does not exist yet is written; one that exists is left alone.
    const QString target = dir.file("target.dss");
    EXPECT_EQ(DssAudio::ConvertFile(path, DssAudio::EXPORT_MARKS, QString(), target, QString()), target);
    const QByteArray kept = testsupport::readFile(target);
    const QString other = DssAudio::ConvertFile(path, DssAudio::EXPORT_ALL, QString(), target, QString());
    // With the target taken, the export still succeeds under another name, which is why the
    // returned path has to be used.
    EXPECT_NE(other, target);
    EXPECT_EQ(testsupport::readFile(target), kept);
    QFile::remove(other);
    // A missing source is reported through an empty path.
    EXPECT_TRUE(DssAudio::ConvertFile(dir.file("missing.dss"), 0, QString(), QString(), QString()).isEmpty());
}

TEST(DssPcmStream, BeepSoundsWithoutACardAccessModule)
{
    EXPECT_EQ(Utils::BeepSignal(0x30), 1);
    EXPECT_EQ(Utils::LastBeepType(), 0x30u);
}

TEST(DssPcmStream, ExportOfAnEncryptedDictationStaysEncrypted)
{
    TempDir dir;
    const QString plain = dir.file("plain.dss");
    ASSERT_EQ(writeTrueSpeech(plain, 2, 30), 0);
    const QString secret = dir.file("secret.ds2");
    ASSERT_EQ(writeEncryptedCopy(plain, secret, QStringLiteral("geheim42")), 0);
    const QString out = DssAudio::ConvertFile(
        secret, DssAudio::EXPORT_ALL, QStringLiteral("geheim42"), dir.file("out.ds2"), QString());
    ASSERT_EQ(out, dir.file("out.ds2"));
    CDssFile copy, original;
    // The password has to be set before OpenAudio, so that it is there when the encrypted file is
    // read.
    copy.SetPassword(QStringLiteral("geheim42"));
    ASSERT_EQ(copy.OpenAudio(out, false), 0);
    EXPECT_TRUE(copy.GetHeader().IsEncrypted());
    ASSERT_EQ(original.OpenAudio(plain, false), 0);
    ASSERT_EQ(copy.GetTotalFrames(), 30u);
    // Frames read through the password match those of the plain source, so decrypting and
    // encrypting again during the export changed none of them.
    for (uint32_t i = 0; i < 30; ++i) EXPECT_EQ(dssaudio::frameAt(copy, i), dssaudio::frameAt(original, i)) << i;
    // The frames are not in the file as plain bytes.
    EXPECT_EQ(testsupport::readFile(out).indexOf(dssaudio::frameAt(original, 3)), -1);
}
