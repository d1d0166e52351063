// The front door of dictation files, on dictations recorded and written by the library's own writer.
#include "dictfile/Dictation.h"
#include "dictfile/DictationAudio.h"
#include "dictfile/DictationConversion.h"
#include "dictfile/DictationCrypt.h"
#include "dictfile/DictationHeader.h"
#include "dictfile/frames/CDssFile.h"
#include "dictfile/tests/DssConversionSupport.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using testsupport::readFile;
using testsupport::TempDir;

namespace {

// Type 0 frames (12 kHz speech codec) written frame by frame, with marks.
QString writeFrames(
    const TempDir& dir, const QString& name, int frames, const std::vector<std::pair<uint32_t, uint32_t>>& marks = {})
{
    // The list index doubles as the frame number, so marks passed by callers count frames from 0.
    std::vector<std::pair<int, QByteArray>> list;
    for (int i = 0; i < frames; ++i) list.push_back({0, dssaudio::frameBytes(0, i)});
    const QString path = dir.file(name);
    // A failed write comes back as an empty path, so callers only have to assert that the path is
    // not empty before they open it.
    return dssaudio::writeDictation(path, list, marks) == 0 ? path : QString();
}

// Half a second of a 440 Hz tone recorded through the encoder at the type's rate.
QString recordTone(const TempDir& dir, const QString& name, int type, int64_t* frames)
{
    // The rate comes from the type's table row because the tone has to be 440 Hz at the rate the
    // encoder assumes for that type.
    const int rate = DssAudio::DssAudioTypeTable[type].sampleRate;
    std::vector<int16_t> tone(size_t(rate) / 2);
    // The peak of 8000 stays well inside 16 bits and gives an RMS of about 5657, far above the
    // level AudioReadsTheRecordedSamples asks for after coding.
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(8000 * std::sin(double(i) * 2 * M_PI * 440 / rate));
    const QString path = dir.file(name);
    *frames = dssconv::recordDictation(path, type, tone);
    // The frame count doubles as the success signal: zero or a negative value becomes an empty
    // path.
    return *frames > 0 ? path : QString();
}

// Reads the marks through a fresh reader, so they come from the file and not from the object that
// set them. A failed open returns one impossible mark instead of an empty list, which could pass
// for a dictation without marks.
std::vector<Dss::Mark> marksOf(const QString& path)
{
    Dss::Dictation d;
    if (d.Open(path, Dss::Dictation::Access::Read) != 0) return {{0xDEAD, 0xDEAD}};
    return d.Marks();
}

} // namespace

TEST(FrontDoor, FieldsStatusAndMarksChangedAndReadBack)
{
    TempDir dir;
    // The frames are numbered 0 to 299, and a mark names its first and last frame, both included.
    const QString path = writeFrames(dir, "a.dss", 300, {{10, 19}, {100, 149}});
    ASSERT_FALSE(path.isEmpty());

    Dss::Dictation d;
    ASSERT_EQ(d.Open(path, Dss::Dictation::Access::Write), 0);
    EXPECT_TRUE(d.IsWritable());
    EXPECT_EQ(d.FrameCount(), 300u);
    EXPECT_EQ(d.Marks(), (std::vector<Dss::Mark> {{10, 19}, {100, 149}}));
    d.SetAuthor("ANNA");
    d.SetTypist("BEN");
    d.SetWorkType("Letter");
    d.SetCategory("Urgent");
    d.SetPriority(12);
    const QDateTime due(QDate(2027, 3, 4), QTime(9, 30, 0));
    d.SetDue(due);
    // SetStatus returns the status in force after the call, so a caller learns at once whether the
    // change was taken.
    EXPECT_EQ(d.SetStatus(100), 100);
    // Overlaps join, the tail is cut to the audio, an empty or outside range is dropped.
    d.SetMarks({{50, 60}, {55, 70}, {290, 400}, {5, 4}, {500, 510}});
    // {50, 60} and {55, 70} share frames and become {50, 70}. {290, 400} ends at 299, the last of
    // 300 frames. {5, 4} ends before it starts and {500, 510} lies wholly past the audio, so both
    // vanish.
    EXPECT_EQ(d.Marks(), (std::vector<Dss::Mark> {{50, 70}, {290, 299}}));
    // The same object is opened again below as a reader, so the writer has to be closed first and
    // must report 0.
    ASSERT_EQ(d.Close(), 0);

    ASSERT_EQ(d.Open(path, Dss::Dictation::Access::Read), 0);
    EXPECT_EQ(d.Author(), "ANNA");
    EXPECT_EQ(d.Typist(), "BEN");
    EXPECT_EQ(d.WorkType(), "Letter");
    EXPECT_EQ(d.Category(), "Urgent");
    EXPECT_EQ(d.Priority(), 12);
    EXPECT_EQ(d.Due(), due);
    EXPECT_EQ(d.Status(), 100);
    EXPECT_EQ(d.Marks(), (std::vector<Dss::Mark> {{50, 70}, {290, 299}}));
    // MsOfFrame gives the start of a frame. The frame count used as a frame number is one past the
    // last frame, so its start is the end of the audio.
    EXPECT_EQ(d.LengthMs(), d.MsOfFrame(300));
    // The two conversions have to be inverse at a frame boundary. An error of one frame in either
    // would move marks and seeks.
    EXPECT_EQ(d.FrameAtMs(d.MsOfFrame(120)), 120u);
    // A lower status is refused unless forced; a reader changes nothing.
    EXPECT_EQ(d.SetStatus(50), 100);
    d.Close();

    // The one-shot helpers come with the front door.
    EXPECT_EQ(DssHeader::GetStatusOfFile(path), 100);
}

TEST(FrontDoor, ReaderLeavesTheFileAsItWas)
{
    TempDir dir;
    const QString path = writeFrames(dir, "r.dss", 40, {{3, 9}});
    ASSERT_FALSE(path.isEmpty());
    // The whole file is kept, so the comparison at the end notices a change in any header or audio
    // byte.
    const QByteArray before = readFile(path);
    Dss::Dictation d;
    ASSERT_EQ(d.Open(path, Dss::Dictation::Access::Read), 0);
    d.SetAuthor("SOMEONE");
    // On a writer this call would remove the mark {3, 9}; here it has no result to check, so only
    // the file comparison can show that it did nothing.
    d.SetMarks({});
    // Force overrides the rule against lowering a status, but not the access mode: the call
    // returns the status the file already had.
    EXPECT_EQ(d.SetStatus(500, true), d.Status());
    EXPECT_EQ(d.RenewUuid(), Dss::DSS_WRITE_FAILED);
    // The file is compared after Close, so anything written as late as closing would be caught
    // too.
    d.Close();
    EXPECT_EQ(readFile(path), before);
}

TEST(FrontDoor, HeaderOnlyOpenChangesStatusWithoutTouchingMarks)
{
    TempDir dir;
    const QString path = writeFrames(dir, "h.dss", 60, {{1, 2}, {30, 40}});
    ASSERT_FALSE(path.isEmpty());
    Dss::Dictation d;
    // The empty string is the password argument, which has to be filled to reach the audio option
    // behind it.
    ASSERT_EQ(d.Open(path, Dss::Dictation::Access::Write, QString(), Dss::Dictation::Audio::Skip), 0);
    // With the audio skipped the frame count is 0, although the file holds 60 frames.
    EXPECT_EQ(d.FrameCount(), 0u);
    EXPECT_EQ(d.SetStatus(200), 200);
    ASSERT_EQ(d.Close(), 0);
    EXPECT_EQ(DssHeader::GetStatusOfFile(path), 200);
    // Marks are normally cut to the audio, and with 0 known frames that would leave none. A close
    // after a header-only open must therefore keep the marks already in the file.
    EXPECT_EQ(marksOf(path), (std::vector<Dss::Mark> {{1, 2}, {30, 40}}));
}

TEST(FrontDoor, RemovedMarksLeaveEmptySlotsInEveryForm)
{
    TempDir dir;
    // 20 marks fill slots beyond 16, which makes the dictation the extended kind.
    std::vector<std::pair<uint32_t, uint32_t>> many;
    // The marks run from {0, 4} to {190, 194}. The gaps between them keep them from joining, and
    // they end inside the 220 frames, so 20 slots are really used.
    for (uint32_t i = 0; i < 20; ++i) many.push_back({i * 10, i * 10 + 4});
    const QString path = writeFrames(dir, "m.dss", 220, many);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(marksOf(path).size(), 20u);

    {
        Dss::Dictation d;
        ASSERT_EQ(d.Open(path, Dss::Dictation::Access::Write), 0);
        // The flag is true as long as a slot beyond the first 16 is in use, which is the case
        // before the marks are replaced.
        EXPECT_TRUE(d.Header().UpdateExtendedMarksFlag());
        d.SetMarks({{7, 8}});
        ASSERT_EQ(d.Close(), 0);
    }
    Dss::Dictation d;
    ASSERT_EQ(d.Open(path, Dss::Dictation::Access::Read), 0);
    EXPECT_EQ(d.Marks(), (std::vector<Dss::Mark> {{7, 8}}));
    // One mark is left in the first slot, so the flag has to fall back to false. A stale flag
    // would keep the dictation the extended kind.
    EXPECT_FALSE(d.Header().UpdateExtendedMarksFlag());
    // Starts at slot 1 because slot 0 holds the remaining mark. A slot can be read as a position,
    // as a length or as frame numbers, and an emptied one has to be refused in all three forms.
    for (int i = 1; i < CDssHeader::MARK_SLOTS; ++i) {
        DssFramePosition p;
        DssMarkLength l;
        uint32_t first, last;
        EXPECT_FALSE(d.Header().GetMarkPosition(i, p)) << i;
        EXPECT_FALSE(d.Header().GetMarkLength(i, l)) << i;
        EXPECT_FALSE(d.Header().GetMarkFrameNumbers(i, first, last)) << i;
    }
    uint32_t first, last;
    // The new mark sits in slot 0, so replacing the list fills the slots from the front again.
    ASSERT_TRUE(d.Header().GetMarkFrameNumbers(0, first, last));
    EXPECT_EQ(first, 7u);
    EXPECT_EQ(last, 8u);
}

TEST(FrontDoor, MoreMarksThanSlotsKeepTheFirst)
{
    TempDir dir;
    const QString path = writeFrames(dir, "s.dss", 400);
    ASSERT_FALSE(path.isEmpty());
    std::vector<Dss::Mark> marks;
    // {0, 2}, {10, 12} and so on up to {390, 392}: apart from each other and inside 400 frames, so
    // joining or cutting cannot shorten the list and only the slot limit can.
    for (uint32_t i = 0; i < 40; ++i) marks.push_back({i * 10, i * 10 + 2});
    Dss::Dictation d;
    ASSERT_EQ(d.Open(path, Dss::Dictation::Access::Write), 0);
    d.SetMarks(marks);
    // The surplus is already dropped in SetMarks, so the object shows before Close what the file
    // will hold.
    ASSERT_EQ(d.Marks().size(), size_t(Dss::Dictation::MaxMarks));
    ASSERT_EQ(d.Close(), 0);
    // The marks were given in ascending order, so the expected result is simply the front of the
    // list.
    marks.resize(Dss::Dictation::MaxMarks);
    EXPECT_EQ(marksOf(path), marks);
}

TEST(FrontDoor, EncryptOpenWithPasswordAndDecrypt)
{
    TempDir dir;
    // The path is not const because Encrypt and Decrypt take it by reference and may change it
    // along with the file name.
    QString path = writeFrames(dir, "c.dss", 50, {{5, 9}});
    ASSERT_FALSE(path.isEmpty());
    {
        Dss::Dictation d;
        ASSERT_EQ(d.Open(path, Dss::Dictation::Access::Write), 0);
        d.SetAuthor("CLARA");
        ASSERT_EQ(d.Close(), 0);
    }
    ASSERT_FALSE(Dss::IsEncrypted(path));
    ASSERT_TRUE(Dss::Encrypt(path, "secret1"));
    // The path was created as c.dss, so Encrypt has changed the variable. Later calls have to use
    // the new value.
    EXPECT_TRUE(path.endsWith(".ds2"));
    EXPECT_TRUE(Dss::IsEncrypted(path));
    EXPECT_TRUE(Dss::CheckPassword(path, "secret1"));
    EXPECT_FALSE(Dss::CheckPassword(path, "wrong12"));

    const QByteArray sealed = readFile(path);
    // A copy goes into the call that must fail, so path still names the sealed file whatever
    // happens to the argument.
    QString again = path;
    EXPECT_FALSE(Dss::Decrypt(again, "wrong12"));
    // A wrong password has to be noticed before anything is written, or the dictation would be
    // lost.
    EXPECT_EQ(readFile(path), sealed);

    {
        Dss::Dictation d;
        // The failed open must leave the object fit for another try, because the next line opens
        // it again without a Close.
        EXPECT_EQ(d.Open(path, Dss::Dictation::Access::Read, "wrong12"), Dss::DSS_WRONG_PASSWORD);
        ASSERT_EQ(d.Open(path, Dss::Dictation::Access::Read, "secret1"), 0);
        EXPECT_TRUE(d.IsEncrypted());
        EXPECT_EQ(d.Author(), "CLARA");
        EXPECT_EQ(d.Marks(), (std::vector<Dss::Mark> {{5, 9}}));
    }

    QString plain = dir.file("plain.dss");
    // The copy goes to a second file and path stays encrypted, which is why the Decrypt below
    // still has work to do.
    ASSERT_TRUE(Dss::DecryptCopy(path, plain, "secret1"));
    EXPECT_FALSE(Dss::IsEncrypted(plain));
    ASSERT_TRUE(Dss::Decrypt(path, "secret1"));
    EXPECT_FALSE(Dss::IsEncrypted(path));
    EXPECT_EQ(marksOf(path), (std::vector<Dss::Mark> {{5, 9}}));
}

TEST(FrontDoor, AudioReadsTheRecordedSamples)
{
    TempDir dir;
    int64_t frames = 0;
    const QString path = recordTone(dir, "t.ds2", 6, &frames);
    ASSERT_FALSE(path.isEmpty());
    const DssAudioTypeRow& row = DssAudio::DssAudioTypeTable[6];

    Dss::DictationAudio audio;
    ASSERT_EQ(audio.Open(path), 0);
    EXPECT_EQ(audio.SampleRate(), row.sampleRate);
    EXPECT_EQ(audio.Channels(), 1);
    EXPECT_EQ(audio.BitsPerSample(), 16);
    // The length counts whole frames as written, not the samples of the tone. Half a second at 16
    // kHz is 8000 samples, or 31.25 frames of 256.
    EXPECT_EQ(audio.LengthInSamples(), frames * row.samplesPerFrame);
    EXPECT_EQ(audio.LengthMs(), frames * row.frameMs);

    std::vector<int16_t> all;
    int16_t piece[1000];
    int64_t position = 0;
    // Read moves position on by what it delivered and ends the loop with 0. Since 1000 is no
    // multiple of the 256 samples in a frame, pieces also begin and end inside frames.
    for (int n; (n = audio.Read(position, piece, 1000)) > 0;) all.insert(all.end(), piece, piece + n);
    EXPECT_EQ(int64_t(all.size()), audio.LengthInSamples());
    EXPECT_EQ(position, audio.LengthInSamples());
    double energy = 0;
    for (int16_t s : all) energy += double(s) * s;
    // The mean square has to exceed 1000 squared. The tone went in with an RMS near 5657, so
    // coding loss passes while silence or near silence fails.
    EXPECT_GT(energy / double(all.size()), 1000.0 * 1000.0);

    // A read from the middle (a seek) delivers from there; the codec starts afresh at that frame.
    position = 2000;
    // Sample 2000 is 208 samples into frame 7, as 7 * 256 = 1792, so the seek has to work inside a
    // frame as well.
    EXPECT_EQ(audio.Read(position, piece, 500), 500);
    EXPECT_EQ(position, 2500);
    position = audio.LengthInSamples() - 10;
    // With only 10 samples left, a request for 500 returns 10 and no error.
    EXPECT_EQ(audio.Read(position, piece, 500), 10);
    EXPECT_NE(Dss::DictationAudio().Open(dir.file("missing.dss")), 0);
}

// The player and the recorder reach an open dictation through the door's stream and frame-type facts.
TEST(FrontDoor, StreamDeliversTheSamplesTheReaderDoes)
{
    TempDir dir;
    int64_t frames = 0;
    const QString path = recordTone(dir, "s.ds2", 6, &frames);
    ASSERT_FALSE(path.isEmpty());
    Dss::DictationAudio audio;
    ASSERT_EQ(audio.Open(path), 0);
    Dss::PcmStream& stream = audio.Stream();
    EXPECT_TRUE(stream.IsOpen());
    EXPECT_FALSE(stream.IsWave());
    EXPECT_EQ(stream.GetRawAudioType(), 6);
    EXPECT_EQ(stream.GetSamplesPerSecond(), audio.SampleRate());
    EXPECT_EQ(stream.GetChannels(), 1);
    EXPECT_EQ(stream.GetScaledLength(true), audio.LengthInSamples());

    int16_t viaReader[800], viaStream[800];
    // The reader counts in samples and the stream in bytes, two for each 16-bit mono sample, so
    // sample 1200 is byte 2400.
    int64_t samples = 1200, bytes = 1200 * 2;
    ASSERT_EQ(audio.Read(samples, viaReader, 800), 800);
    ASSERT_EQ(stream.ReadSamples(bytes, reinterpret_cast<uint8_t*>(viaStream), 1600, true), 1600);
    // Both positions have moved on by 800 samples, to sample 2000 and byte 4000.
    EXPECT_EQ(bytes, samples * 2);
    EXPECT_TRUE(std::equal(viaReader, viaReader + 800, viaStream));

    const DssAudioTypeRow& row = DssAudio::DssAudioTypeTable[6];
    Dss::FrameType type;
    ASSERT_TRUE(Dss::FrameTypeOf(6, type));
    EXPECT_EQ(type.sampleRate, row.sampleRate);
    EXPECT_EQ(type.samplesPerFrame, row.samplesPerFrame);
    EXPECT_EQ(type.encoderInput, row.encoderInput);
    // Numbers 4 and 5 lie between usable types, so a plain range check would not be enough to
    // refuse them.
    for (int noFrames : {-1, 4, 5, 8, 255}) EXPECT_FALSE(Dss::FrameTypeOf(noFrames, type)) << noFrames;
}

TEST(FrontDoor, ConvertsToWavAndExtractsSections)
{
    TempDir dir;
    int64_t frames = 0;
    const QString path = recordTone(dir, "w.dss", 0, &frames);
    ASSERT_FALSE(path.isEmpty());
    // The marks set below reach frame 12, and a shorter recording would have them cut and spoil
    // the count of extracted frames.
    ASSERT_GT(frames, 20);
    {
        Dss::Dictation d;
        ASSERT_EQ(d.Open(path, Dss::Dictation::Access::Write), 0);
        d.SetMarks({{2, 6}, {10, 12}});
        ASSERT_EQ(d.Close(), 0);
    }

    const QString wav = dir.file("w.wav");
    Dss::WavOptions options;
    options.sampleRate = 8000;
    ASSERT_EQ(Dss::ConvertToWav(path, wav, options), 0);
    Dss::DictationAudio out;
    ASSERT_EQ(out.Open(wav), 0);
    EXPECT_EQ(out.SampleRate(), 8000);
    EXPECT_EQ(out.Channels(), 1);
    // 12 kHz to 8 kHz: two samples of every three.
    const int64_t source = frames * DssAudio::DssAudioTypeTable[0].samplesPerFrame;
    // The tolerance of two samples leaves room for rounding at the ends of the resampled audio.
    EXPECT_NEAR(double(out.LengthInSamples()), double(source) * 2 / 3, 2);
    out.Close();

    options.sampleRate = 9000;
    // An unsupported rate has to give exactly this error code, not just any failure.
    EXPECT_EQ(Dss::ConvertToWav(path, dir.file("bad.wav"), options), 42);

    const QString marked = Dss::ExtractSections(path, Dss::Sections::Marks, dir.file("marks.dss"));
    ASSERT_EQ(marked, dir.file("marks.dss"));
    Dss::Dictation d;
    ASSERT_EQ(d.Open(marked, Dss::Dictation::Access::Read), 0);
    // Marks include both ends: frames 2 to 6 are five and 10 to 12 are three, so the extract has
    // eight.
    EXPECT_EQ(d.FrameCount(), 5u + 3u);
}
