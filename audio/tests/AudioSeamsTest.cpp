// The dictation library's seams that the audio library fills: the AMR-to-WAV conversion of the export
// and the copy of a dictation's audio, plain and decrypted.
#include "audio/AudioServices.h"
#include "dictfile/DictationAudio.h"
#include "dictfile/frames/CDssFileWave.h"
#include "dictfile/container/DssHeaderFile.h"
#include "dictfile/frames/DssAmr.h"
#include "dictfile/container/IFileEncryptor.h"
#include "platform/ServiceRoot.h"
#include "testsupport/TestSupport.h"

#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>

using testsupport::TempDir;

namespace {
// Makes real audio files, sends them through the conversion and the copy, and compares the results
// sample by sample or byte by byte. record writes a synthetic dictation, plain or encrypted, and
// samplesOf decodes a file back to 16-bit samples. The conversion is checked against sox's own
// decoding of the same input. samplesOf returns an empty vector when a file does not open, so a
// comparison of two results means something only if one is known to hold samples.
std::vector<int16_t> samplesOf(const QString& path, const QString& password = QString())
{
    CDssFileWave f;
    f.SetPassword(password);
    if (f.OpenAudio(path, false) != 0) return {};
    std::vector<int16_t> out;
    std::vector<int16_t> piece(4096);
    // The loop never changes pos itself; it relies on ReadRawSamples to move on and to return 0 or
    // less at the end.
    int64_t pos = 0;
    for (;;) {
        // The size is given in bytes: 4096 samples are 8192 bytes, and n returned bytes are n / 2
        // samples.
        const int n = f.ReadRawSamples(pos, reinterpret_cast<uint8_t*>(piece.data()), int(piece.size() * 2), false);
        if (n <= 0) break;
        out.insert(out.end(), piece.begin(), piece.begin() + n / 2);
    }
    return out;
}

// A short recording, encrypted with the password when one is given.
bool record(const QString& path, const QString& password)
{
    CDssFileWave f;
    const int err = password.isEmpty() ? f.SaveAs(path, true) : f.SaveAsEncrypted(path, password, 2, true);
    if (err != 0) {
        ADD_FAILURE() << "create " << err;
        return false;
    }
    // The author serves as a marker: the copy test looks for it in the header of the decrypted
    // file.
    f.GetHeader().SetMsgAuthor(QStringLiteral("note"));
    std::vector<int16_t> pcm(16000 * 3);
    // The amplitude of 7000 stays well inside 16 bits. The 48000 samples are then written in 30
    // blocks of 1600.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(7000 * std::sin(0.04 * double(i)));
    for (size_t at = 0; at < pcm.size(); at += 1600) f.WriteSamples(6, false, pcm.data() + at, 1600, 0);
    f.WriteSamples(6, false, nullptr, 0, 0);
    const int closeErr = f.Close(true);
    if (closeErr != 0) ADD_FAILURE() << "close " << closeErr << " write " << f.GetWriteError();
    return closeErr == 0;
}
} // namespace

TEST(AudioSeams, AmrBecomesAWaveFileOfItsSpeech)
{
    // Input and reference both come from sox, so without it there is nothing to compare.
    if (QStandardPaths::findExecutable("sox").isEmpty()) GTEST_SKIP() << "sox is needed";
    TempDir dir;
    const QString amr = dir.file("memo.amr");
    ASSERT_EQ(testsupport::runProgram("sox",
                  {"-n", "-r", "8000", "-c", "1", "-t", "amr-nb", "-C", "7", amr, "synth", "0.5", "sine", "440"}),
        0);
    const QString wav = dir.file("memo.wav");
    ASSERT_EQ(Dss::AmrToWave(amr, wav), 0);
    const QString raw = dir.file("memo.raw");
    // Raw 16-bit little-endian output has no header, so it can be compared directly with the
    // decoded samples of the WAV file.
    ASSERT_EQ(testsupport::runProgram("sox", {amr, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", raw}), 0);
    const QByteArray expected = testsupport::readFile(raw);
    const std::vector<int16_t> got = samplesOf(wav);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(got.data()), qsizetype(got.size() * 2)), expected);

    EXPECT_EQ(Dss::AmrToWave(dir.file("missing.amr"), dir.file("x.wav")), DssAudio::AMR_NO_INPUT);
    // This is the signature of wideband AMR: a file that exists but is not the expected narrowband
    // kind must be told apart from a missing one.
    testsupport::writeFile(dir.file("not.amr"), "#!AMR-WB\n");
    EXPECT_EQ(Dss::AmrToWave(dir.file("not.amr"), dir.file("y.wav")), DssAudio::AMR_NOT_AMR);
    EXPECT_EQ(Dss::AmrToWave(amr, dir.file("no/such/dir.wav")), DssAudio::AMR_NO_OUTPUT);
}

TEST(AudioSeams, AudioCopyKeepsPlainDictationsAsTheyAreAndDecryptsEncryptedOnes)
{
    // The dictation cipher, as the programs install it.
    platform::ServiceGuard<FileEncryptor::Factory> cipher(
        std::make_unique<FileEncryptor::Factory>(FileEncryptor::CreatePasswordCipher));
    TempDir dir;
    const QString plain = dir.file("plain.ds2");
    const QString secret = dir.file("secret.ds2");
    ASSERT_TRUE(record(plain, QString()));
    ASSERT_TRUE(record(secret, QStringLiteral("secret-pass")));
    const std::vector<int16_t> reference = samplesOf(plain);
    // Guards the comparisons below, which two failed reads, both empty, would otherwise pass.
    ASSERT_FALSE(reference.empty());

    // A plain dictation: the same file, byte for byte.
    const QString copy = dir.file("copy.ds2");
    EXPECT_EQ(audio::CopyAudio(plain, copy, QString()), copy);
    EXPECT_EQ(testsupport::readFile(copy), testsupport::readFile(plain));

    // An encrypted one comes out plain, its audio and header readable without the password.
    const QString opened = dir.file("opened.ds2");
    EXPECT_EQ(audio::CopyAudio(secret, opened, QStringLiteral("secret-pass")), opened);
    EXPECT_EQ(samplesOf(opened), samplesOf(secret, QStringLiteral("secret-pass")));
    // Compared with the plain recording, so that two empty results in the line above cannot count
    // as success.
    EXPECT_EQ(samplesOf(opened).size(), reference.size());
    EXPECT_EQ(DssHeader::LoadFromFile(opened).GetMsgAuthor(), QStringLiteral("note"));

    // A wrong password copies nothing and leaves no file.
    const QString refused = dir.file("refused.ds2");
    // Success returns the target path, failure an empty string.
    EXPECT_TRUE(audio::CopyAudio(secret, refused, QStringLiteral("guess")).isEmpty());
    EXPECT_FALSE(QFile::exists(refused));
}
