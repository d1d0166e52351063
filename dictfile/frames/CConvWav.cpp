/*
 * Turns a dictation into a WAV file step by step: ConvertToWave checks the source and its
 * password, decrypts it if needed, cuts out sections if asked, writes the PCM and resamples it.
 * The header is written first, the samples are added behind it, either by the decoder or by
 * Resample, and the header is fixed at the end, so this order must hold. A failure after the
 * header is written removes the target.
 */
#include "dictfile/frames/CConvWav.h"
#include "dictfile/frames/CDssFileWave.h"
#include "dictfile/crypt/CFileEncryptor.h"
#include "dictfile/frames/DssAudioExport.h"
#include "dictfile/container/DssErrors.h"
#include "dictfile/container/DssPrivateTemp.h"
#include "dictfile/frames/WaveFileHeader.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <new>
#include <vector>

namespace {
struct RateRow
{
    int nominal;
    int factors[3][2]; // from 8000, 12000, 16000 Hz; {0, 0}: no resampling
};
// The pairs are up and down, picked by the code from GetSourceRateCode. The rates from 11025
// upward in that family are approximated with small factors: 8000 * 11 / 8 gives 11000 samples per
// second, while the header names 11025.
constexpr RateRow RATES[CConvWav::RATE_COUNT] = {
    {8000, {{0, 0}, {2, 3}, {1, 2}}},
    {11025, {{11, 8}, {11, 12}, {11, 16}}},
    {12000, {{3, 2}, {0, 0}, {3, 4}}},
    {16000, {{2, 1}, {4, 3}, {0, 0}}},
    {22050, {{11, 4}, {11, 6}, {11, 8}}},
    {44100, {{11, 2}, {11, 3}, {11, 4}}},
};

constexpr int PIECE = 8192;
constexpr int HALF = 4096;

// Rounds to the nearest integer, halves upward: 2.5 gives 3 and -2.5 gives -2. The low limit is
// -32767, so -32768 comes out as -32767.
int16_t clampSample(double v)
{
    if (v > 32767.5) return 32767;
    if (v < -32767.5) return -32767;
    return int16_t(std::floor(v + 0.5));
}
} // namespace

int CConvWav::MapTypeCode(int audioType)
{
    if (audioType == 2 || audioType == 3) return 0;
    if (audioType == 6 || audioType == 7) return 3;
    return 2;
}

// The result is the column in RATES: 0 for 8000 Hz, 1 for 12000, 2 for 16000.
int CConvWav::GetSourceRateCode(int audioType)
{
    if (audioType == 2 || audioType == 3) return 0;
    if (audioType == 6 || audioType == 7) return 2;
    return 1;
}

int CConvWav::NominalRate(int rateIndex)
{
    return rateIndex >= 0 && rateIndex < RATE_COUNT ? RATES[rateIndex].nominal : 0;
}

// up and down are cleared first, so a refused index leaves 0 and 0 as well; only the return value
// tells it from a pair that means no resampling.
bool CConvWav::GetFactors(int rateIndex, int sourceCode, int& up, int& down)
{
    up = down = 0;
    if (rateIndex < 0 || rateIndex >= RATE_COUNT || sourceCode < 0 || sourceCode > 2) return false;
    up = RATES[rateIndex].factors[sourceCode][0];
    down = RATES[rateIndex].factors[sourceCode][1];
    return true;
}

void CConvWav::DeleteTemporaryFiles(const QString& first, const QString& second)
{
    if (!first.isEmpty()) QFile::remove(first);
    if (!second.isEmpty()) QFile::remove(second);
}

// Walks the input in steps of down/up samples, with the whole part in p and the rest, counted in
// up-ths, in s, so no rounding error builds up in the position. The output has n * up / down
// samples for n input samples, rounded up: 8 samples at 11/8 give 11. The zero history before the
// first sample delays the sound by two input samples.
int CConvWav::Resample(const QString& input, const QString& output, int up, int down, bool append)
{
    if (up <= 0 || down <= 0) return 1;
    std::vector<int16_t> in, out;
    std::vector<double> w;
    try {
        in.assign(PIECE, 0);
        out.assign(PIECE, 0);
        w.assign(HALF + 4, 0.0);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    QFile src(input);
    if (!src.open(QIODevice::ReadOnly)) return 2;
    QFile dst(output);
    // At the end, not in append mode: a share's client may refuse that (smbnetfs, and its connection ends).
    if (!(append ? dst.open(QIODevice::ReadWrite) && dst.seek(dst.size())
                 : dst.open(QIODevice::WriteOnly | QIODevice::Truncate)))
        return 3;

    size_t held = 0;
    bool writeFailed = false;
    auto push = [&](int16_t v) {
        out[held++] = v;
        if (held == out.size()) {
            const qint64 bytes = qint64(held * 2);
            if (dst.write(reinterpret_cast<const char*>(out.data()), bytes) != bytes) writeFailed = true;
            held = 0;
        }
    };

    // p: the walk's place in the work buffer (x(0) = w[p]); places 0..3 carry the previous half's last
    // four values, so the first window reads the zero history two places before the first sample.
    int64_t p = 2;
    int s = 0;
    bool end = false;
    while (!end && !writeFailed) {
        const qint64 got = src.read(reinterpret_cast<char*>(in.data()), qint64(PIECE) * 2);
        if (got <= 0) break;
        // An odd last byte is dropped.
        const int samples = int(got / 2);
        if (samples < PIECE) end = true;
        for (int h = 0; h * HALF < samples && !writeFailed; ++h) {
            const int n = std::min(HALF, samples - h * HALF);
            for (int i = 0; i < HALF; ++i) w[size_t(4 + i)] = i < n ? double(in[size_t(h * HALF + i)]) : 0.0;
            // The walk stops two places before the half's last value.
            while (p <= n + 1) {
                const double xm1 = w[size_t(p - 1)], x0 = w[size_t(p)], x1 = w[size_t(p + 1)], x2 = w[size_t(p + 2)];
                // The cubic through the four points at t = -1, 0, 1 and 2. For 0, 10, 20, 30 it
                // gives A = 0, B = 10, C = 0, and so 15 at t = 0.5.
                const double A = (x1 + xm1 - 2.0 * x0) * 0.5;
                const double B = (12.0 * A + 9.0 * x0 - 8.0 * xm1 - x2) / 6.0;
                const double C = x1 - A - B - x0;
                const int64_t at = p;
                // With up above down, several outputs can fall between the same two inputs and
                // share the coefficients.
                while (p == at) {
                    double v = x0;
                    if (s != 0) {
                        const double t = double(s) / up;
                        v = ((C * t + A) * t + B) * t + x0;
                    }
                    push(clampSample(v));
                    // At 11/8, s goes 0, 8, 16: the last passes 11, so p moves on by one and s
                    // becomes 5. At 1/2, an output moves p by two.
                    s += down;
                    while (s >= up) {
                        ++p;
                        s -= up;
                    }
                }
            }
            if (n < HALF) {
                end = true;
                break;
            }
            // The last four values move to the front and p moves with them: place 4098 becomes 2,
            // which holds the same sample.
            for (int i = 0; i < 4; ++i) w[size_t(i)] = w[size_t(HALF + i)];
            p -= HALF;
        }
    }
    if (held > 0 && !writeFailed) {
        const qint64 bytes = qint64(held * 2);
        if (dst.write(reinterpret_cast<const char*>(out.data()), bytes) != bytes) writeFailed = true;
    }
    if (!dst.flush()) writeFailed = true;
    dst.close();
    return writeFailed || dst.error() != QFileDevice::NoError ? 3 : 0;
}

int CConvWav::ConvertToWave(const QString& sourcePath, const QString& target, int rateIndex, const QString& password,
    bool noGain, int sectionsMode, const QString& separator)
{
    const QFileInfo info(sourcePath);
    if (sourcePath.isEmpty() || !info.isFile() || !info.isReadable()) return 1;

    QString source = sourcePath;
    int sourceCode = 1;
    bool encrypted = false;
    {
        CDssFileWave file;
        if (!password.isEmpty()) file.SetPassword(password);
        const int err = file.OpenAudio(source, false);
        if (err == Dss::DSS_WRONG_PASSWORD) return 77;
        if (err != 0) return 3;
        const CDssHeader& header = file.GetHeader();
        if (!header.IsPresent()) return 77;
        if (header.GetLicenseeNumber() != 1) return 12;
        sourceCode = GetSourceRateCode(file.GetRawAudioType());
        encrypted = header.IsEncrypted();
        if (encrypted && !header.CheckPassword(password)) return 77;
    }

    // Everything in between ("A.dss" the PCM before resampling, "B.dss" the decrypted copy, "S.dss" the
    // sections) stays in a private folder that goes with this object.
    DssPrivateTemp::Dir temp;
    if (!temp.IsValid()) return 1;
    bool targetWritten = false;
    auto fail = [&](int code) {
        if (targetWritten) QFile::remove(target);
        return code;
    };

    if (encrypted) {
        QString decrypted = temp.File(QStringLiteral("B.dss"));
        if (!CFileEncryptor::DecryptCopy(source, decrypted, password)) return 77;
        source = decrypted;
    }

    int up = 0, down = 0;
    // Checked before the target is touched, so a bad rate index leaves an existing file alone.
    if (!GetFactors(rateIndex, sourceCode, up, down)) return 42;
    const bool resample = up != 0;
    const QString pcmPath = resample ? temp.File(QStringLiteral("A.dss")) : target;

    // Has to come before the samples: without resampling pcmPath is the target itself, and
    // Resample is told to append to it.
    WaveFileHeader::Write(target, NominalRate(rateIndex));
    targetWritten = true;

    int err = 0;
    if (sectionsMode == 0) {
        CDssFileWave file;
        // No password is set here, because an encrypted source has been replaced by its decrypted
        // copy.
        if (file.OpenAudio(source, false) != 0) return fail(3);
        err = file.WriteToFile(pcmPath, !noGain);
        file.Close(false);
    } else {
        const QString sections
            = DssAudio::ConvertFile(source, sectionsMode == 1 ? DssAudio::EXPORT_GAPS : DssAudio::EXPORT_MARKS,
                QString(), temp.File(QStringLiteral("S.dss")), separator);
        if (sections.isEmpty()) return fail(103);
        if (!QFileInfo(sections).isReadable()) return fail(104);
        CDssFileWave file;
        if (file.OpenAudio(sections, false) != 0) return fail(103);
        err = file.WriteToFile(pcmPath, !noGain);
        file.Close(false);
        QFile::remove(sections);
    }
    if (err != 0) return fail(err);
    if (resample) {
        err = Resample(pcmPath, target, up, down, true);
        if (err != 0) return fail(err);
    }
    err = WaveFileHeader::Fix(target);
    return err != 0 ? fail(err) : 0;
}
