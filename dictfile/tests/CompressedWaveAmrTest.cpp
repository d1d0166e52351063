// Compressed WAV sources read through the decoding stream, compared with sox's own decoding; AMR files
// appended as PCM.
#include "dictfile/frames/CDssFileWave.h"
#include "dictfile/frames/DssAmr.h"
#include "dictfile/frames/DssAudioErrors.h"
#include "dictfile/frames/SndfileWaveDecoder.h"
#include "dictfile/tests/DssConversionSupport.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace dssconv;
using testsupport::readFile;
using testsupport::runProgram;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {
// sox's decoding of a WAV file as 16-bit little-endian samples.
QByteArray soxDecode(const TempDir& dir, const QString& wav)
{
    // completeBaseName drops only the last suffix, so "gsm-full-rate.wav" decodes to
    // "gsm-full-rate.raw" and the raw files of different encodings don't overwrite each other.
    const QString raw = dir.file(QFileInfo(wav).completeBaseName() + ".raw");
    // A failed sox run gives an empty array, which the caller has to catch by checking the size
    // before it compares anything.
    if (runProgram("sox", {wav, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", raw}) != 0) return {};
    return readFile(raw);
}

// Returns just the bytes the read reported: a read that runs into the end of the data gives a
// shorter array, and a negative count an empty one. Positions and lengths are in decoded bytes,
// not in bytes of the file.
QByteArray readAt(CDssFileWave& file, int64_t position, int length)
{
    QByteArray b(length, '\0');
    int64_t p = position;
    const int n = file.ReadSamples(p, reinterpret_cast<uint8_t*>(b.data()), length, false);
    return b.left(std::max(n, 0));
}
} // namespace

// The same speech goes through each encoding at 8000 Hz mono. sox's decoding of the encoded file,
// not the original speech, is the reference, because these encodings lose detail and only two
// decodings of the same bytes can match exactly.
TEST(CompressedWave, DecodesAsSoxDoesAlsoAfterSeeking)
{
    if (!halvorntest::speechToolsPresent()) GTEST_SKIP() << "espeak-ng and sox are needed";
    TempDir dir;
    const QString speech = dir.file("speech.wav");
    ASSERT_EQ(runProgram("espeak-ng",
                  {"-w", speech,
                      "Dictation seven goes to the typist before noon. Please call me "
                      "back about the contract and the invoice of last week."}),
        0);
    for (const QString encoding : {"ima-adpcm", "gsm-full-rate", "u-law", "ms-adpcm", "a-law"}) {
        SCOPED_TRACE(encoding.toStdString());
        const QString wav = dir.file(encoding + ".wav");
        ASSERT_EQ(runProgram("sox", {speech, "-r", "8000", "-c", "1", "-e", encoding, wav}), 0);
        const QByteArray reference = soxDecode(dir, wav);
        // Stops a failed decoding from passing as an empty match, and leaves room for the fixed
        // seek positions below: the farthest one, 31000, reads up to byte 36000.
        ASSERT_GT(reference.size(), 40000);

        CDssFileWave file;
        ASSERT_EQ(file.OpenAudio(wav, false), 0);
        EXPECT_TRUE(file.IsWave());
        EXPECT_EQ(file.GetSamplesPerSecond(), 8000);
        ASSERT_NE(file.GetHeaderBytes(2), nullptr);
        EXPECT_EQ(*file.GetHeaderBytes(2), 1); // channels
        // The length is that of the decoded 16-bit samples, so it matches the raw output and not
        // the smaller compressed file.
        EXPECT_EQ(file.GetLengthInBytes(), reference.size());
        EXPECT_EQ(readAllPcm(file, 3000), reference);
        // Jumps forwards and backwards, across buffer ends and into the last bytes.
        for (int64_t pos : {int64_t(20000), int64_t(2), int64_t(reference.size() - 700), int64_t(12345 * 2 + 1),
                 int64_t(reference.size() / 2), int64_t(0), int64_t(31000)}) {
            // Position 12345 * 2 + 1 = 24691 is odd, so that read starts in the middle of a
            // sample. At size - 700, mid() gives only the 700 bytes left, and the read must come
            // out equally short.
            EXPECT_EQ(readAt(file, pos, 5000), reference.mid(int(pos), 5000)) << pos;
        }
        // Past the end nothing more comes, and the read returns.
        EXPECT_EQ(readAt(file, reference.size(), 100).size(), 0);
    }
}

TEST(CompressedWave, BrokenFormatsAndTruncatedDataFailCleanly)
{
    if (!toolPresent("sox")) GTEST_SKIP() << "sox is needed";
    TempDir dir;
    const QString wav = dir.file("ima.wav");
    ASSERT_EQ(
        runProgram("sox", {"-n", "-r", "8000", "-c", "1", "-e", "ima-adpcm", wav, "synth", "2", "sine", "300"}), 0);
    const QByteArray good = readFile(wav);
    // Skips the chunk's four-letter id and its four size bytes. If "data" is missing, indexOf
    // gives -1 and the sum is 7, which the next check rejects.
    const int data = good.indexOf("data") + 8;
    ASSERT_GT(data, 8);

    // Cut inside the data: the data chunk claims more than is there.
    const QString cut = dir.file("cut.wav");
    // Leaves five whole blocks of 256 bytes and 100 bytes of a sixth.
    ASSERT_TRUE(writeFile(cut, good.left(data + 256 * 5 + 100)));
    {
        CDssFileWave file;
        ASSERT_EQ(file.OpenAudio(cut, false), 0);
        // A mono block of 256 bytes holds one sample in its 4-byte header and two in each of the
        // other 252 bytes: 1 + 504 = 505. Five blocks give 5050 bytes; the partial sixth counts
        // for nothing.
        EXPECT_EQ(file.GetLengthInBytes(), 5 * 505 * 2);
        EXPECT_EQ(readAllPcm(file).size(), 5 * 505 * 2);
    }
    // The decoder alone, asked beyond the data: it stops instead of refilling forever.
    {
        const int fmt = good.indexOf("fmt ");
        // Takes the body of the chunk without its id and size. Only the low size byte is read,
        // which is enough for a chunk shorter than 256 bytes.
        const QByteArray format = good.mid(fmt + 8, int(uint8_t(good[fmt + 4])));
        auto decoder = SndfileWaveDecoder::Open(format, data);
        ASSERT_TRUE(decoder);
        CBlockFile file;
        ASSERT_EQ(file.Open(cut, false), 0);
        QByteArray buf(100000, '\0');
        // Seek positions are the data offset plus a count of decoded bytes, so this is the first
        // sample.
        decoder->SeekDecoded(data);
        EXPECT_EQ(decoder->ReadDecoded(file, reinterpret_cast<uint8_t*>(buf.data()), buf.size()), 5 * 505 * 2);
        // Ten blocks in is decoded byte 10100, well past the 5050 bytes that the five whole blocks
        // give.
        decoder->SeekDecoded(data + 10 * 505 * 2);
        EXPECT_EQ(decoder->ReadDecoded(file, reinterpret_cast<uint8_t*>(buf.data()), 10), 0);
        EXPECT_EQ(decoder->GetDestinationSize(256 * 3), 3 * 505 * 2);
        // 1011 decoded bytes are one more than a block gives, so the source size rounds up to two
        // whole blocks, 512 bytes.
        EXPECT_EQ(decoder->GetSourceSize(505 * 2 + 1), 2 * 256);

        QByteArray zeroAlign = format;
        // Bytes 12 and 13 of the format body are the block size, by which the decoder's sizes are
        // worked out.
        zeroAlign[12] = zeroAlign[13] = '\0';
        EXPECT_FALSE(SndfileWaveDecoder::Open(zeroAlign, data));
        // Many channels of long blocks would ask for gigabytes of buffer.
        QByteArray huge = format;
        // Bytes 2 and 3 are the channel count, 18 and 19 the samples per block. Both become 65535,
        // and 65535 * 65535 samples of two bytes are about 8.6 GB.
        huge[2] = huge[3] = char(0xFF);
        huge[18] = huge[19] = char(0xFF);
        EXPECT_FALSE(SndfileWaveDecoder::Open(huge, data));
    }
    // Unlike the variable of the same name in the block above, this one points at the chunk's
    // body, so the field offsets are added to it directly.
    const int fmt = good.indexOf("fmt ") + 8;
    // A samples-per-block word that disagrees with the block size: the decoder gives other amounts than
    // asked for, and every read still ends.
    for (const int spb : {600, 17, 1}) {
        QByteArray odd = good.left(data + 256); // one block: libsndfile gives its 505 samples
        // The size is little-endian, so bytes 0 and 1 make 256. The two high bytes are 0 already,
        // since two seconds in this encoding take about 8 KB.
        odd[data - 4] = char(0);
        odd[data - 3] = char(1); // data size 256
        // The word is stored low byte first: 600 is 0x0258 and is written as 0x58, 0x02.
        odd[fmt + 18] = char(spb & 0xFF);
        odd[fmt + 19] = char(spb >> 8);
        ASSERT_TRUE(writeFile(dir.file("odd.wav"), odd));
        CDssFileWave file;
        const int err = file.OpenAudio(dir.file("odd.wav"), false);
        if (err != 0) {
            EXPECT_EQ(err, Dss::DSS_NO_DECODER) << spb; // libsndfile refused the format
            continue;
        }
        EXPECT_LE(readAllPcm(file, 1000).size(), file.GetLengthInBytes());
        EXPECT_LE(readAt(file, file.GetLengthInBytes() - 10, 1000).size(), 10);
        // With 600 samples per block the format promises 1200 bytes while the block really holds
        // 1010, so position 1100 lies inside the promise but behind the last real sample.
        EXPECT_LE(readAt(file, 1100, 1000).size(), file.GetLengthInBytes() - 1100);
    }
    // A block size of 0 in the file: an error, not a division.
    QByteArray broken = good;
    broken[fmt + 12] = broken[fmt + 13] = '\0';
    ASSERT_TRUE(writeFile(dir.file("zero.wav"), broken));
    CDssFileWave file;
    EXPECT_EQ(file.OpenAudio(dir.file("zero.wav"), false), Dss::DSS_BAD_AUDIO);
    // A format tag no decoder knows.
    broken = good;
    broken[fmt] = char(0x55);
    broken[fmt + 1] = char(0x77);
    ASSERT_TRUE(writeFile(dir.file("unknown.wav"), broken));
    // The same object is opened again after the failed open above, so a failure must not spoil the
    // next open.
    EXPECT_EQ(file.OpenAudio(dir.file("unknown.wav"), false), Dss::DSS_NO_DECODER);
}

TEST(AmrToPcm, ThreeFramesOfType7AppendTheSamplesSoxDecodes)
{
    if (!toolPresent("sox")) GTEST_SKIP() << "sox is needed";
    TempDir dir;
    const QString amr = dir.file("three.amr");
    // 0.06 seconds at 8000 Hz are 480 samples, exactly three AMR frames of 160.
    ASSERT_EQ(runProgram("sox",
                  {"-n", "-r", "8000", "-c", "1", "-t", "amr-nb", "-C", "7", amr, "synth", "0.06", "sine", "440"}),
        0);
    const QByteArray bytes = readFile(amr);
    // Six bytes of magic, then three frames of one header byte and 31 payload bytes.
    ASSERT_EQ(bytes.size(), 6 + 3 * 32);
    // The frame type sits in bits 3 to 6 of the header byte: 0x3C >> 3 gives 7.
    for (int i = 0; i < 3; ++i) ASSERT_EQ((uint8_t(bytes[6 + 32 * i]) >> 3) & 0x0F, 7);

    const QString out = dir.file("out.pcm");
    ASSERT_TRUE(writeFile(out, "head"));
    ASSERT_EQ(DssAudio::AppendAmrAsPcm(out, amr), 0);
    const QByteArray pcm = readFile(out);
    // The four bytes already in the file stay in front, followed by 3 * 160 samples of two bytes.
    ASSERT_EQ(pcm.size(), 4 + 960);
    const QString raw = dir.file("sox.raw");
    ASSERT_EQ(runProgram("sox", {amr, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", raw}), 0);
    EXPECT_EQ(pcm.mid(4), readFile(raw));
}

TEST(AmrToPcm, DamagedFilesFailAndLeaveTheOutputAlone)
{
    TempDir dir;
    const QString out = dir.file("out.pcm");
    ASSERT_TRUE(writeFile(out, "keep"));
    // Each call overwrites the same t.amr, which works because every conversion has finished
    // before the next content is written.
    auto amrFile = [&](const QByteArray& content) {
        const QString path = dir.file("t.amr");
        writeFile(path, content);
        return path;
    };
    const QByteArray magic("#!AMR\n");
    const QByteArray frame7 = QByteArray(1, char(0x3C)) + QByteArray(31, char(0x55));
    EXPECT_EQ(DssAudio::AppendAmrAsPcm(out, dir.file("missing.amr")), DssAudio::AMR_NO_INPUT);
    EXPECT_EQ(DssAudio::AppendAmrAsPcm(out, amrFile("#!AMR-WB\n")), DssAudio::AMR_NOT_AMR);
    EXPECT_EQ(DssAudio::AppendAmrAsPcm(out, amrFile("#!AM")), DssAudio::AMR_NOT_AMR);
    // The first frame is complete and the second has 20 of its 32 bytes. The check of the output
    // below shows that not even the good frame was written.
    EXPECT_EQ(DssAudio::AppendAmrAsPcm(out, amrFile(magic + frame7 + frame7.left(20))), DssAudio::AMR_TRUNCATED);
    EXPECT_EQ(
        DssAudio::AppendAmrAsPcm(dir.path() + "/no/dir/out.pcm", amrFile(magic + frame7)), DssAudio::AMR_NO_OUTPUT);
    EXPECT_EQ(readFile(out), QByteArray("keep"));

    // Reserved types and "no data" carry no payload and still give a frame of samples each; an empty
    // file after the magic gives none.
    QByteArray odd = magic;
    // These frames are a header byte alone; type 9, for example, gives 0x4C.
    for (int type = 9; type <= 15; ++type) odd.append(char(type << 3 | 0x04));
    odd.append(QByteArray(1, char(8 << 3 | 0x04)) + QByteArray(5, '\0'));
    EXPECT_EQ(DssAudio::AppendAmrAsPcm(out, amrFile(odd)), 0);
    // Seven frames of types 9 to 15 and one of type 8, each 160 samples or 320 bytes, behind the
    // four bytes of "keep".
    EXPECT_EQ(readFile(out).size(), 4 + 8 * 320);
    EXPECT_EQ(DssAudio::AppendAmrAsPcm(out, amrFile(magic)), 0);
    EXPECT_EQ(readFile(out).size(), 4 + 8 * 320);
    // The sizes leave out the header byte, so type 7 gives 31 and not 32.
    for (int type = 0; type < 16; ++type)
        EXPECT_EQ(DssAudio::AmrPayloadSize(type),
            (std::vector<int> {12, 13, 15, 17, 19, 20, 26, 31, 5, 0, 0, 0, 0, 0, 0, 0}[size_t(type)]));
}
