// WAV files: the 44-byte header, the chunk walk of WAV sources, reading their samples, and writing the PCM
// of dictations, checked with sox and Python's wave module.
#include "dictfile/frames/CDssFileWave.h"
#include "dictfile/frames/DssAudioErrors.h"
#include "dictfile/container/DssErrors.h"
#include "dictfile/frames/WaveFileHeader.h"
#include "dictfile/tests/DssAudioTestSupport.h"
#include "dictfile/tests/DssTestFixtures.h"
#include "testsupport/TestSupport.h"

#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace dssaudio;
using dssfix::putU16;
using dssfix::putU32;
using dssfix::u32;
using testsupport::readFile;
using testsupport::runProgram;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {
// Builds one RIFF chunk: four id bytes, the little-endian body size, then the body. The size field
// holds the length without padding, so a 9-byte body is stored as size 9 followed by 10 bytes, and
// a reader has to round up by itself to find the next chunk.
QByteArray chunk(const char* id, const QByteArray& body, bool pad = true)
{
    // Exactly four bytes are taken, so the id needs its trailing blank, as in "fmt ".
    QByteArray c(id, 4);
    QByteArray size(4, '\0');
    putU32(size, 0, uint32_t(body.size()));
    c += size + body;
    if (pad && (body.size() & 1)) c += '\0';
    return c;
}

// The 16-byte body of a "fmt " chunk with format tag 1, plain PCM. One channel at 8000 Hz and 16
// bits gives a byte rate of 16000 and a block align of 2.
QByteArray pcmFormat(int channels, int rate, int bits)
{
    QByteArray f(16, '\0');
    putU16(f, 0, 1);
    putU16(f, 2, uint16_t(channels));
    putU32(f, 4, uint32_t(rate));
    putU32(f, 8, uint32_t(rate * channels * bits / 8));
    // The division is an integer one: 4-bit mono gives 4 / 8 = 0 here, so the ADPCM test puts its
    // own block align over it.
    putU16(f, 12, uint16_t(channels * bits / 8));
    putU16(f, 14, uint16_t(bits));
    return f;
}

// Puts the RIFF header before finished chunks. The size counts the "WAVE" mark and the chunks but
// not the first eight bytes: 24 bytes of format and 3008 of data give 3036 in a file of 3044
// bytes.
QByteArray riff(const QByteArray& chunks)
{
    QByteArray h("RIFF");
    QByteArray size(4, '\0');
    putU32(size, 0, uint32_t(chunks.size() + 4));
    return h + size + "WAVE" + chunks;
}

// Reads from position 0 to the end in requests of the given size. An error ends the loop just as
// the end of the audio does, so callers notice it only by comparing the bytes.
QByteArray readAll(CDssFileWave& wave, int piece = 1000)
{
    QByteArray out;
    QByteArray buf(piece, '\0');
    int64_t pos = 0;
    for (;;) {
        // ReadSamples moves pos forward itself; the loop relies on that to get on.
        const int n = wave.ReadSamples(pos, reinterpret_cast<uint8_t*>(buf.data()), piece, false);
        if (n <= 0) break;
        out += buf.left(n);
    }
    return out;
}

// Lets tests leave out their sox checks on machines without it; only the search path is looked at.
bool haveSox()
{
    return !QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty();
}

// Asks soxi for one property of a file. A nonzero exit gives a null string, which equals none of
// the expected values, so a failed run shows up as a failed comparison.
QString soxi(const QString& option, const QString& path)
{
    QByteArray out;
    if (runProgram(QStringLiteral("soxi"), {option, path}, &out) != 0) return QString();
    return QString::fromLatin1(out).trimmed();
}

// A fake decoder of compressed audio: every decoded byte is its position's low byte.
class CountingDecoder : public AcmConversionStream
{
public:
    // Fills every request completely and never reports an end, so it puts no limit of its own on a
    // read. Position 300 yields byte 44, which is 300 - 256.
    int ReadDecoded(CBlockFile&, uint8_t* buffer, int count) override
    {
        for (int i = 0; i < count; ++i) buffer[i] = uint8_t(m_pos + i);
        m_pos += count;
        return count;
    }
    // The position counts from the start of the file, so the offset of the data chunk is taken
    // off: with data at 48, a seek to 348 continues at decoded byte 300.
    void SeekDecoded(int64_t filePosition) override { m_pos = filePosition - m_offset; }
    int64_t m_offset = 0;
    int64_t m_pos = 0;
};
} // namespace

TEST(DssWave, HeaderWriteAndFix)
{
    TempDir dir;
    const QString path = dir.file("h.wav");
    ASSERT_EQ(WaveFileHeader::Write(path, 12000), 0);
    ASSERT_EQ(WaveFileHeader::Fix(path), 0);
    QByteArray b = readFile(path);
    ASSERT_EQ(b.size(), 44);
    EXPECT_EQ(b.left(4), QByteArray("RIFF"));
    // Without audio the RIFF size is 44 - 8 = 36 and the data size 0.
    EXPECT_EQ(u32(b, 4), 36u);
    EXPECT_EQ(b.mid(8, 8), QByteArray("WAVEfmt "));
    // In order: format size 16, tag 1, one channel, 12000 Hz, 24000 bytes per second, block align
    // 2, 16 bits.
    EXPECT_EQ(b.mid(16, 20), QByteArray::fromHex("1000000001000100e02e0000c05d000002001000"));
    EXPECT_EQ(u32(b, 24), 12000u);
    EXPECT_EQ(u32(b, 28), 24000u);
    EXPECT_EQ(b.mid(36, 4), QByteArray("data"));
    EXPECT_EQ(u32(b, 40), 0u);

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(QByteArray(1000, '\x11'));
    f.close();
    // Fix takes both sizes from the length the file has now: 1044 - 8 = 1036 and 1044 - 44 = 1000.
    // The appended bytes must be flushed by the close above before it looks.
    ASSERT_EQ(WaveFileHeader::Fix(path), 0);
    b = readFile(path);
    EXPECT_EQ(u32(b, 4), 1036u);
    EXPECT_EQ(u32(b, 40), 1000u);

    // A missing file is reported with 4 and must not be created by the attempt.
    EXPECT_EQ(WaveFileHeader::Fix(dir.file("none.wav")), 4);
    EXPECT_FALSE(QFile::exists(dir.file("none.wav")));
}

TEST(DssWave, ChunkWalk)
{
    TempDir dir;
    const QByteArray samples = dssfix::audio(3000, 5);
    // One file image with the result of opening it. Rows that fail carry -1 for offset and length,
    // which are not compared.
    struct Case
    {
        const char* name;
        QByteArray bytes;
        int openResult;
        int64_t dataOffset;
        int64_t length;
    };
    const QByteArray fmt = chunk("fmt ", pcmFormat(1, 8000, 16));
    // 70001 bytes plus one of padding and 8 of chunk header take 70010, which puts the samples at
    // 12 + 24 + 70010 + 8 = 70054. A walk that forgot the padding would land one byte early.
    const QByteArray bigList = chunk("LIST", QByteArray(70001, 'L')); // odd size, padded; offset beyond 16 bits
    QByteArray hugeFmt = chunk("fmt ", pcmFormat(1, 8000, 16));
    // Offset 4 is the chunk's size field: the format now claims almost 2 GiB while its body is
    // still 16 bytes.
    putU32(hugeFmt, 4, 0x7FFFFFF0u);
    const std::vector<Case> cases = {
        {"plain", riff(fmt + chunk("data", samples)), 0, 44, 3000},
        {"fact and list",
            riff(fmt + chunk("fact", QByteArray(4, 'f')) + chunk("LIST", QByteArray(9, 'x')) + chunk("data", samples)),
            0, 12 + 24 + 12 + 18 + 8, 3000},
        {"far data", riff(fmt + bigList + chunk("data", samples)), 0, 12 + 24 + 70010 + 8, 3000},
        {"data size beyond the file", riff(fmt + chunk("data", samples)).left(44 + 1000), 0, 44, 1000},
        {"no data", riff(fmt), 0, 0, 0},
        {"no format", riff(chunk("data", samples)), Dss::DSS_BAD_AUDIO, -1, -1},
        {"format too short", riff(chunk("fmt ", QByteArray(10, '\1')) + chunk("data", samples)), Dss::DSS_BAD_AUDIO, -1,
            -1},
        {"format beyond the file", riff(hugeFmt + chunk("data", samples)), Dss::DSS_BAD_AUDIO, -1, -1},
        {"short file", QByteArray("RIFF\0\0"), 1, -1, -1},
    };
    for (const Case& c : cases) {
        const QString path = dir.file(QStringLiteral("c.wav"));
        ASSERT_TRUE(writeFile(path, c.bytes));
        CDssFileWave wave;
        EXPECT_EQ(wave.OpenAudio(path, false), c.openResult) << c.name;
        // A refused file must leave the object closed, and there is no description to look at
        // then.
        if (c.openResult != 0) {
            EXPECT_FALSE(wave.IsOpen()) << c.name;
            continue;
        }
        ASSERT_TRUE(wave.IsWave());
        EXPECT_EQ(wave.GetRawAudioType(), 8);
        EXPECT_EQ(wave.GetSamplesPerSecond(), 8000) << c.name;
        EXPECT_EQ(wave.GetWaveDescription()->dataOffset, uint32_t(c.dataOffset)) << c.name;
        EXPECT_EQ(wave.GetLengthInBytes(), c.length) << c.name;
        // A file without data chunk opens with length 0 and has to read as empty; the cut file
        // yields just the 1000 bytes it really holds.
        EXPECT_EQ(readAll(wave), samples.left(int(c.length))) << c.name;
    }
}

TEST(DssWave, CompressedAudioGoesThroughTheDecoder)
{
    TempDir dir;
    QByteArray f = pcmFormat(1, 8000, 4);
    putU16(f, 0, 2); // MS ADPCM
    putU16(f, 12, 256); // block align
    // The format grows from 16 to 20 bytes before the two fields behind the PCM part are set.
    f += QByteArray(4, '\0');
    putU16(f, 16, 2); // extra size
    putU16(f, 18, 500); // samples per block
    const QString path = dir.file("adpcm.wav");
    // 1024 bytes at a block align of 256 are four blocks, which the decoded length below is
    // derived from.
    ASSERT_TRUE(writeFile(path, riff(chunk("fmt ", f) + chunk("data", QByteArray(1024, '\x5A')))));

    // Without a factory, compressed audio has to be refused with its own error code and the file
    // left closed.
    AcmWaveDecoder::SetFactory({});
    CDssFileWave wave;
    EXPECT_EQ(wave.OpenAudio(path, false), Dss::DSS_NO_DECODER);
    EXPECT_FALSE(wave.IsOpen());

    int64_t seenOffset = -1;
    // The factory receives the whole format body, extra fields included, and the file offset of
    // the samples.
    AcmWaveDecoder::SetFactory([&](const QByteArray& format, int64_t offset) {
        EXPECT_EQ(format, f);
        seenOffset = offset;
        auto d = std::make_unique<CountingDecoder>();
        d->m_offset = offset;
        return d;
    });
    ASSERT_EQ(wave.OpenAudio(path, false), 0);
    // RIFF header 12, chunk header 8, format 20 and the header of the data chunk 8 make 48.
    EXPECT_EQ(seenOffset, 12 + 8 + 20 + 8);
    // 4 blocks of 500 samples, 16-bit.
    EXPECT_EQ(wave.GetLengthInBytes(), 4 * 500 * 2);
    uint8_t buf[8];
    // A start other than 0 shows that the decoder is moved to the wanted position first; read from
    // the beginning, the first byte would be 0 and not 44.
    int64_t pos = 300;
    ASSERT_EQ(wave.ReadSamples(pos, buf, 8, false), 8);
    EXPECT_EQ(pos, 308);
    EXPECT_EQ(buf[0], uint8_t(300));
    // The factory is shared by all tests and refers to locals of this one, so it has to go before
    // they do.
    AcmWaveDecoder::SetFactory({});
}

TEST(DssWave, WriteToFileAppendsThePcmInPieces)
{
    TempDir dir;
    const QByteArray samples = dssfix::audio(10000, 9);
    const QString src = dir.file("src.wav");
    ASSERT_TRUE(writeFile(src, riff(chunk("fmt ", pcmFormat(1, 8000, 16)) + chunk("data", samples))));
    CDssFileWave wave;
    EXPECT_EQ(wave.WriteToFile(dir.file("x.raw"), false), Dss::DSS_NOT_OPEN);
    ASSERT_EQ(wave.OpenAudio(src, false), 0);
    const QString out = dir.file("out.raw");
    // Existing content must survive, because callers write the WAV header first and let the
    // samples follow it.
    ASSERT_TRUE(writeFile(out, "head"));
    ASSERT_EQ(wave.WriteToFile(out, false), 0);
    EXPECT_EQ(readFile(out), QByteArray("head") + samples);
    // A target that can't be created gives the same code as a source that isn't open.
    EXPECT_EQ(wave.WriteToFile(dir.file("missing/x.raw"), false), Dss::DSS_NOT_OPEN);
}

TEST(DssWave, DictationsConvertToWavFilesThatOtherToolsRead)
{
    TempDir dir;
    struct Case
    {
        int type;
        int frames;
        int rate;
        int samplesPerFrame;
    } cases[] = {{0, 60, 12000, 288}, {1, 75, 12000, 288}, {7, 40, 16000, 256}};
    for (const Case& c : cases) {
        std::vector<std::pair<int, QByteArray>> frames;
        // Every fifth frame, beginning with the first, gets false as last argument, so each
        // dictation mixes both kinds.
        for (int i = 0; i < c.frames; ++i) frames.push_back({c.type, frameBytes(c.type, i, i % 5 != 0)});
        const QString dss = dir.file(QStringLiteral("d%1.ds2").arg(c.type));
        ASSERT_EQ(writeDictation(dss, frames), 0);
        CDssFileWave source;
        ASSERT_EQ(source.OpenAudio(dss, false), 0);
        EXPECT_EQ(source.GetRawAudioType(), c.type);
        // For type 0 this is 60 * 288 * 2 = 34560 bytes of 16-bit mono.
        EXPECT_EQ(source.GetLengthInBytes(), int64_t(c.frames) * c.samplesPerFrame * 2);
        const QString wav = dir.file(QStringLiteral("d%1.wav").arg(c.type));
        // The order matters: the header goes first with the rate of the source, the samples are
        // appended, and only then can Fix enter the final sizes.
        ASSERT_EQ(WaveFileHeader::Write(wav, source.GetSamplesPerSecond()), 0);
        ASSERT_EQ(source.WriteToFile(wav, false), 0);
        ASSERT_EQ(WaveFileHeader::Fix(wav), 0);
        const int samples = c.frames * c.samplesPerFrame;
        EXPECT_EQ(readFile(wav).size(), 44 + 2 * samples);

        // The written file reads back through the library as the samples of a fresh decoding.
        CDssFileWave back, fresh;
        ASSERT_EQ(back.OpenAudio(wav, false), 0);
        ASSERT_EQ(fresh.OpenAudio(dss, false), 0);
        // The two sides read in requests of 1000 and 4096 bytes, so the decoded samples must not
        // depend on how a read is cut up.
        EXPECT_EQ(readAll(back), readAll(fresh, 4096));

        QByteArray out;
        const QString script
            = QStringLiteral("import sys, wave\nw = wave.open(sys.argv[1])\n"
                             "print(w.getframerate(), w.getnchannels(), w.getsampwidth(), w.getnframes())\n");
        // With -c, Python puts the first argument after the script into sys.argv[1]. Python is
        // required here, while the sox checks below are optional.
        ASSERT_EQ(runProgram(QStringLiteral("python3"), {QStringLiteral("-c"), script, wav}, &out), 0);
        EXPECT_EQ(QString::fromLatin1(out).trimmed(), QStringLiteral("%1 1 2 %2").arg(c.rate).arg(samples));
        if (haveSox()) {
            EXPECT_EQ(soxi(QStringLiteral("-r"), wav), QString::number(c.rate));
            EXPECT_EQ(soxi(QStringLiteral("-c"), wav), QStringLiteral("1"));
            EXPECT_EQ(soxi(QStringLiteral("-b"), wav), QStringLiteral("16"));
            EXPECT_EQ(soxi(QStringLiteral("-s"), wav), QString::number(samples));
        }
    }
}

TEST(DssWave, FilesWrittenBySoxReadBackSampleExact)
{
    if (!haveSox()) GTEST_SKIP() << "sox is not installed";
    TempDir dir;
    struct Case
    {
        const char* name;
        QStringList args;
        int rate, channels;
    } cases[] = {
        {"mono16", {"-r", "8000", "-b", "16", "-c", "1"}, 8000, 1},
        {"stereo16", {"-r", "44100", "-b", "16", "-c", "2"}, 44100, 2},
        {"mono24", {"-r", "22050", "-b", "24", "-c", "1"}, 22050, 1}, // extensible format, "fact" chunk
    };
    for (const Case& c : cases) {
        const QString wav = dir.file(QStringLiteral("%1.wav").arg(QLatin1String(c.name)));
        const QString raw = dir.file(QStringLiteral("%1.raw").arg(QLatin1String(c.name)));
        // -n means no input file. The options that follow stand before the output name and so set
        // the format of the written file; synth then makes half a second of a sine sweep.
        QStringList args = {QStringLiteral("-n")};
        args += c.args;
        args
            += {wav, QStringLiteral("synth"), QStringLiteral("0.5"), QStringLiteral("sine"), QStringLiteral("300-900")};
        ASSERT_EQ(runProgram(QStringLiteral("sox"), args), 0) << c.name;
        // No format options are given, so sox keeps rate, channels and sample size and only drops
        // the header. The result is the expected PCM.
        ASSERT_EQ(runProgram(QStringLiteral("sox"), {wav, QStringLiteral("-t"), QStringLiteral("raw"), raw}), 0);
        CDssFileWave wave;
        ASSERT_EQ(wave.OpenAudio(wav, false), 0) << c.name;
        EXPECT_EQ(wave.GetSamplesPerSecond(), c.rate);
        EXPECT_EQ(wave.GetChannels(), c.channels);
        const QByteArray expected = readFile(raw);
        // Two empty results would compare equal, so an empty reference has to stop the test.
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(wave.GetLengthInBytes(), expected.size()) << c.name;
        // 777 is odd, so the requests don't line up with 16-bit samples or with four-byte stereo
        // frames.
        EXPECT_EQ(readAll(wave, 777), expected) << c.name;
    }
}
