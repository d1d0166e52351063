#pragma once
// Dictations with real audio for the stream and conversion tests: speech recorded through the encoder,
// G.723.1 frames written directly, and WAV facts as soxi reports them.
#include "dictfile/frames/CDssFileWave.h"
#include "dictfile/tests/DssAudioTestSupport.h"
#include "dictfile/tests/HalvornSpeech.h"
#include "testsupport/TestSupport.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <vector>

namespace dssconv {

// Records the samples into a new dictation in pieces of 1000; answers the frames appended, -1 on failure.
inline int64_t recordDictation(
    const QString& path, int type, const std::vector<int16_t>& pcm, bool suppress = false, int limit = 0)
{
    CDssFileWave file;
    if (file.SaveAs(path, true) != 0) return -1;
    for (size_t at = 0; at < pcm.size() && !file.IsLimitReached(); at += 1000) {
        const int n = int(std::min<size_t>(1000, pcm.size() - at));
        file.WriteSamples(type, suppress, pcm.data() + at, n, limit);
    }
    file.WriteSamples(type, suppress, nullptr, 0, limit);
    const int64_t frames = file.GetRecordedFrames();
    return file.Close(true) == 0 ? frames : -1;
}

// G.723.1 frames (type 2 or 3) of the 6.3 kbit/s kind.
inline int writeTrueSpeech(const QString& path, int type, int frames)
{
    std::vector<std::pair<int, QByteArray>> list;
    for (int i = 0; i < frames; ++i) {
        QByteArray b = dssaudio::frameBytes(type, 500 + i, true, 0);
        b[0] = char(uint8_t(b[0]) & 0xFC);
        list.push_back({type, b});
    }
    return dssaudio::writeDictation(path, list);
}

inline bool toolPresent(const char* name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

struct WavFacts
{
    int rate = -1;
    int channels = -1;
    int bits = -1;
    int64_t samples = -1;
};

inline WavFacts soxiFacts(const QString& path)
{
    WavFacts f;
    QByteArray out;
    if (testsupport::runProgram(QStringLiteral("soxi"), {path}, &out) != 0) return f;
    const QString text = QString::fromLatin1(out);
    auto number = [&](const char* pattern) {
        const auto m = QRegularExpression(QString::fromLatin1(pattern)).match(text);
        return m.hasMatch() ? m.captured(1).toLongLong() : -1;
    };
    f.rate = int(number(R"(Sample Rate\s*:\s*(\d+))"));
    f.channels = int(number(R"(Channels\s*:\s*(\d+))"));
    f.bits = int(number(R"(Precision\s*:\s*(\d+)-bit)"));
    f.samples = number(R"(=\s*(\d+)\s+samples)");
    return f;
}

inline std::vector<int16_t> toSamples(const QByteArray& bytes)
{
    std::vector<int16_t> v(size_t(bytes.size() / 2));
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = int16_t(uint8_t(bytes[int(2 * i)]) | uint8_t(bytes[int(2 * i + 1)]) << 8);
    return v;
}

inline QByteArray readAllPcm(CDssFileWave& file, int piece = 4096)
{
    QByteArray all;
    QByteArray buf(piece, '\0');
    int64_t pos = 0;
    for (;;) {
        const int n = file.ReadSamples(pos, reinterpret_cast<uint8_t*>(buf.data()), piece, false);
        if (n <= 0) break;
        all.append(buf.constData(), n);
    }
    return all;
}

// The audio of plain in a new dictation encrypted with password (version 2); 0 or the failing code.
inline int writeEncryptedCopy(const QString& plain, const QString& secret, const QString& password)
{
    CDssFile source;
    if (int rc = source.OpenAudio(plain, false)) return rc;
    CDssFile enc;
    if (int rc = enc.SaveAsEncrypted(secret, password, 2, true)) return rc;
    if (int rc = enc.AppendRange(source, 0, -1)) return rc;
    return enc.Close(true);
}

} // namespace dssconv
