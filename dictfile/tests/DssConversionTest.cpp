// Conversion of dictations to WAV files at the six rates, with sections, encryption and the resampler.
#include "dictfile/frames/CConvWav.h"
#include "dictfile/frames/CDssFileWave.h"
#include "dictfile/container/DssPrivateTemp.h"
#include "dictfile/frames/WaveFileHeader.h"
#include "dictfile/tests/DssConversionSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace dssconv;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {
// Samples the resampler makes of n input samples: one per step of down/up input places.
int64_t resampledLength(int64_t n, int up, int down)
{
    // This is n * up / down rounded up, so a started step still gives its sample: n = 5 with 2/3
    // gives (10 + 2) / 3 = 4, the places 0, 3, 6 and 9 below 10. A factor up of 0 stands for a
    // plain copy, which keeps the length.
    return up == 0 ? n : (n * up + down - 1) / down;
}

// Hidden names are listed too, so that a leftover shows whatever it is called.
QStringList privateEntries()
{
    const QString folder = DssPrivateTemp::Folder();
    // An empty path would make QDir list the current directory, so it has to be caught first.
    return folder.isEmpty() ? QStringList()
                            : QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// The samples go out in the byte order of the machine, while toSamples() reads low byte first; the
// two agree on a little-endian machine.
QByteArray rawSamples(const std::vector<int16_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size() * 2));
}
} // namespace

// The WAV facts come from soxi, a program outside the suite, so an error shared by the WAV writer
// and its own reader cannot hide.
TEST(DssConversion, EverySourceFamilyToEveryRate)
{
    if (!toolPresent("soxi")) GTEST_SKIP() << "soxi is needed";
    TempDir dir;
    struct Family
    {
        int type;
        QString path;
        int frames;
    };
    std::vector<Family> families;
    // 12000 Hz and 16000 Hz from the encoder (a tone is enough here), 8000 Hz from G.723.1 frames.
    for (int type : {1, 7}) {
        const int rate = DssAudio::DssAudioTypeTable[type].sampleRate;
        // Half a second of tone, 6000 samples at 12000 Hz. How many frames that makes is left to
        // the recorder, and its answer is what the expected length is built on.
        std::vector<int16_t> tone(size_t(rate) / 2);
        for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(8000 * std::sin(double(i) * 2 * M_PI * 440 / rate));
        const QString path = dir.file(QStringLiteral("src%1.%2").arg(type).arg(type == 7 ? "ds2" : "dss"));
        const int64_t frames = recordDictation(path, type, tone);
        ASSERT_GT(frames, 0);
        families.push_back({type, path, int(frames)});
    }
    ASSERT_EQ(writeTrueSpeech(dir.file("src2.dss"), 2, 25), 0);
    families.push_back({2, dir.file("src2.dss"), 25});

    CConvWav conv;
    for (const Family& f : families) {
        const auto& row = DssAudio::DssAudioTypeTable[f.type];
        // The expected length starts from whole frames, not from the samples handed to the
        // recorder, since the audio is stored and converted frame by frame.
        const int64_t n = int64_t(f.frames) * row.samplesPerFrame;
        for (int index = 0; index < CConvWav::RATE_COUNT; ++index) {
            SCOPED_TRACE(QStringLiteral("type %1 rate index %2").arg(f.type).arg(index).toStdString());
            const QString wav = dir.file(QStringLiteral("out_%1_%2.wav").arg(f.type).arg(index));
            ASSERT_EQ(conv.ConvertToWave(f.path, wav, index, QString(), false, 0, QString()), 0);
            int up = 0, down = 0;
            ASSERT_TRUE(CConvWav::GetFactors(index, CConvWav::GetSourceRateCode(f.type), up, down));
            const WavFacts facts = soxiFacts(wav);
            EXPECT_EQ(facts.rate, CConvWav::NominalRate(index));
            EXPECT_EQ(facts.channels, 1);
            EXPECT_EQ(facts.bits, 16);
            EXPECT_EQ(facts.samples, resampledLength(n, up, down));
        }
    }
    // The rate index that equals the source's own rate is the one that copies.
    for (const Family& f : families) {
        // Both start at -1, so a call that leaves them untouched fails the check for 0 instead of
        // passing by chance.
        int up = -1, down = -1;
        CConvWav::GetFactors(CConvWav::MapTypeCode(f.type), CConvWav::GetSourceRateCode(f.type), up, down);
        EXPECT_EQ(up, 0) << f.type;
    }
}

TEST(DssConversion, WithoutResamplingTheWavHoldsThePlayedPcm)
{
    TempDir dir;
    ASSERT_EQ(writeTrueSpeech(dir.file("ts.dss"), 3, 20), 0);
    CConvWav conv;
    const QString wav = dir.file("ts.wav");
    ASSERT_EQ(conv.ConvertToWave(dir.file("ts.dss"), wav, 0, QString(), true, 0, QString()), 0);
    CDssFileWave file;
    ASSERT_EQ(file.OpenAudio(dir.file("ts.dss"), false), 0);
    const QByteArray pcm = readAllPcm(file);
    // A G.723.1 frame decodes to 240 samples of two bytes, so 20 frames make 9600 bytes.
    EXPECT_EQ(pcm.size(), 20 * 480);
    // Everything behind the header must equal, byte for byte, what ReadSamples() hands out for
    // playing.
    EXPECT_EQ(readFile(wav).mid(WaveFileHeader::SIZE), pcm);
}

TEST(DssConversion, ResampleByOneShiftsByTwoSamples)
{
    TempDir dir;
    // Longer than one piece, so the history carries over halves and pieces.
    std::vector<int16_t> in(8192 + 4096 + 77);
    // The subtraction wraps in size_t, and the cast to 16 bits brings back the negative value, so
    // samples run from -1000 to 999. As 37 and 2000 share no factor, the pattern repeats only
    // after 2000 samples and a small shift cannot go unnoticed.
    for (size_t i = 0; i < in.size(); ++i) in[i] = int16_t((i * 37) % 2000 - 1000);
    ASSERT_TRUE(writeFile(dir.file("in.raw"), rawSamples(in)));
    ASSERT_EQ(CConvWav::Resample(dir.file("in.raw"), dir.file("out.raw"), 1, 1, false), 0);
    // The filter starts with an empty history, so two zeros come out first and the last two inputs
    // never do. The length stays the same: 2 + 12363 = 12365 samples.
    std::vector<int16_t> expected(2, 0);
    expected.insert(expected.end(), in.begin(), in.end() - 2);
    EXPECT_EQ(toSamples(readFile(dir.file("out.raw"))), expected);

    // Doubling: the even outputs are the input (delayed), the odd ones lie between.
    ASSERT_EQ(CConvWav::Resample(dir.file("in.raw"), dir.file("up.raw"), 2, 1, false), 0);
    const std::vector<int16_t> up = toSamples(readFile(dir.file("up.raw")));
    ASSERT_EQ(up.size(), in.size() * 2);
    // With the delay of two inputs, in[2] is found at up[8]. The loop ends two short of the input
    // because up[2 * (i + 2)] would lie past the end after that.
    for (size_t i = 2; i + 2 < in.size(); ++i) EXPECT_EQ(up[2 * (i + 2)], in[i]) << i;

    // The two failures have codes of their own: 2 for a source that cannot be read, 3 for a target
    // that cannot be created.
    EXPECT_EQ(CConvWav::Resample(dir.file("missing.raw"), dir.file("x.raw"), 1, 1, false), 2);
    EXPECT_EQ(CConvWav::Resample(dir.file("in.raw"), dir.path() + "/no/such/dir/x.raw", 1, 1, false), 3);
}

TEST(DssConversion, EncryptedDictationsNeedTheirPasswordAndLeaveNoTemporaryFile)
{
    TempDir dir;
    const QString plain = dir.file("plain.dss");
    ASSERT_EQ(writeTrueSpeech(plain, 2, 30), 0);
    // The same frames in an encrypted dictation.
    const QString secret = dir.file("secret.ds2");
    ASSERT_EQ(writeEncryptedCopy(plain, secret, QStringLiteral("geheim42")), 0);
    // Temporary files go below TMPDIR: a folder of this test's own, so that other tests do not mix in.
    const QByteArray oldTmp = qgetenv("TMPDIR");
    QDir().mkpath(dir.file("tmp"));
    qputenv("TMPDIR", QFile::encodeName(dir.file("tmp")));
    // Put back by a destructor because a failing ASSERT leaves the test early. qgetenv() gives an
    // empty value for an unset variable as well as for an empty one, and both come back as unset.
    struct Restore
    {
        QByteArray value;
        ~Restore() { value.isEmpty() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", value); }
    } restore {oldTmp};
    // Makes sure the redirection took effect; otherwise the comparisons of entries below would
    // look at a folder shared with other tests.
    ASSERT_TRUE(DssPrivateTemp::Folder().startsWith(dir.file("tmp")));
    const QStringList before = privateEntries();
    CConvWav conv;
    const QString wav = dir.file("out.wav");
    // A wrong password and a missing one give the same code, and neither may leave a WAV file or a
    // temporary file behind.
    EXPECT_EQ(conv.ConvertToWave(secret, wav, 5, QStringLiteral("wrong-one"), false, 0, QString()), 77);
    EXPECT_EQ(conv.ConvertToWave(secret, wav, 5, QString(), false, 0, QString()), 77);
    EXPECT_FALSE(QFile::exists(wav));
    EXPECT_EQ(privateEntries(), before);

    ASSERT_EQ(conv.ConvertToWave(secret, wav, 5, QStringLiteral("geheim42"), false, 0, QString()), 0);
    const QString reference = dir.file("reference.wav");
    ASSERT_EQ(conv.ConvertToWave(plain, reference, 5, QString(), false, 0, QString()), 0);
    // The whole files are compared, header included: encryption of the source must leave no trace
    // in the result.
    EXPECT_EQ(readFile(wav), readFile(reference));
    EXPECT_EQ(privateEntries(), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 4); // plain, secret and the two WAV files
}

TEST(DssConversion, SectionsAndErrors)
{
    TempDir dir;
    const QString marked = dir.file("marked.dss");
    std::vector<std::pair<int, QByteArray>> frames;
    for (int i = 0; i < 40; ++i) {
        QByteArray b = dssaudio::frameBytes(2, i, true, 0);
        // Clears the same two bits as writeTrueSpeech(), which makes these frames of the 6.3
        // kbit/s kind.
        b[0] = char(uint8_t(b[0]) & 0xFC);
        frames.push_back({2, b});
    }
    ASSERT_EQ(dssaudio::writeDictation(marked, frames, {{5, 9}, {20, 29}}), 0);
    const QString plain = dir.file("plain.dss");
    ASSERT_EQ(dssaudio::writeDictation(plain, frames), 0);

    CConvWav conv;
    struct Case
    {
        QString source;
        int mode;
        int64_t frames;
    };
    // The marked ranges include both ends, so 5..9 and 20..29 are 5 + 10 = 15 frames. Mode 2
    // converts just those, mode 1 the other 25 and mode 0 all 40; mode 2 without marks succeeds
    // with a bare header.
    for (const Case& c : std::vector<Case> {{plain, 2, 0}, {marked, 2, 15}, {marked, 1, 25}, {marked, 0, 40}}) {
        SCOPED_TRACE(c.mode);
        // One name for all cases: each conversion has to replace the file of the case before.
        const QString wav = dir.file("sections.wav");
        ASSERT_EQ(conv.ConvertToWave(c.source, wav, 0, QString(), true, c.mode, QString()), 0);
        const QByteArray bytes = readFile(wav);
        EXPECT_EQ(bytes.size(), WaveFileHeader::SIZE + c.frames * 480);
        // soxi states no duration for a WAV file without samples.
        if (toolPresent("soxi") && c.frames > 0) {
            EXPECT_EQ(soxiFacts(wav).samples, c.frames * 240);
        }
    }

    const QString wav = dir.file("err.wav");
    EXPECT_EQ(conv.ConvertToWave(QString(), wav, 0, QString(), false, 0, QString()), 1);
    EXPECT_EQ(conv.ConvertToWave(dir.file("missing.dss"), wav, 0, QString(), false, 0, QString()), 1);
    // Rate indexes run from 0 to 5, so 6 is the first one out of range.
    EXPECT_EQ(conv.ConvertToWave(plain, wav, 6, QString(), false, 0, QString()), 42);
    ASSERT_TRUE(writeFile(dir.file("junk.dss"), QByteArray(100, 'x')));
    EXPECT_EQ(conv.ConvertToWave(dir.file("junk.dss"), wav, 0, QString(), false, 0, QString()), 3);
    // A dictation of another licensee is not converted.
    QByteArray bytes = readFile(plain);
    // Changes the plain dictation itself, so this has to stay behind the checks that still need it
    // convertible.
    bytes[8] = char(7); // licensee number, block 1 bytes 8..11
    ASSERT_TRUE(writeFile(plain, bytes));
    EXPECT_EQ(conv.ConvertToWave(plain, wav, 0, QString(), false, 0, QString()), 12);
}
