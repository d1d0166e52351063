#pragma once
// Speech for codec tests: espeak-ng text brought to the codec's rate with sox (no dither, so
// the samples are the same on every run).
#include <QByteArray>
#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dictfile/codecs/CDssHalvornCodec.h"
#include "testsupport/TestSupport.h"

namespace halvorntest {

inline bool speechToolsPresent()
{
    return !QStandardPaths::findExecutable("espeak-ng").isEmpty() && !QStandardPaths::findExecutable("sox").isEmpty();
}

// Empty when a tool is missing or fails.
inline std::vector<std::int16_t> makeSpeech(const testsupport::TempDir& dir, const QString& text, int rate)
{
    const QString wav = dir.file(QStringLiteral("speech.wav"));
    const QString raw = dir.file(QStringLiteral("speech_%1.raw").arg(rate));
    if (testsupport::runProgram(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), wav, text}) != 0) return {};
    if (testsupport::runProgram(QStringLiteral("sox"),
            {QStringLiteral("-D"), QStringLiteral("-R"), wav, QStringLiteral("-t"), QStringLiteral("raw"),
                QStringLiteral("-e"), QStringLiteral("signed-integer"), QStringLiteral("-b"), QStringLiteral("16"),
                QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-L"), raw, QStringLiteral("rate"),
                QString::number(rate)})
        != 0)
        return {};
    const QByteArray bytes = testsupport::readFile(raw);
    std::vector<std::int16_t> pcm(bytes.size() / 2);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(
            static_cast<std::uint8_t>(bytes[2 * i]) | (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    return pcm;
}

struct RoundTrip
{
    std::vector<std::int16_t> decoded;
    int frames = 0;
    int unvoicedFrames = 0;
    std::vector<std::vector<std::uint8_t>> bits;
    int excitationMismatches = 0; // frames after which decoder and encoder excitation differ
};

// Encodes the whole signal frame by frame as a recorder does and decodes each frame.
inline RoundTrip roundTrip(const std::vector<std::int16_t>& pcm, int type)
{
    CDssHalvornCodec encoder, decoder;
    const halvorn::Config& cfg = halvorn::configFor(type);
    std::vector<std::int16_t> padded(pcm);
    padded.resize(pcm.size() + cfg.W, 0);
    RoundTrip rt;
    std::vector<std::int16_t> out(cfg.N);
    for (size_t pos = 0; pos < pcm.size(); pos += cfg.N) {
        const int count = static_cast<int>(std::min<size_t>(cfg.W, pcm.size() - pos));
        std::vector<std::uint8_t> frame(CDssHalvornCodec::kMaxFrameBytes, 0);
        encoder.Encode(type, frame.data(), padded.data() + pos, count, false);
        decoder.Decode(out.data(), type, frame.data());
        if (count == cfg.W) { // the last, short window resets the encoder
            const double* dec = decoder.DecoderHistory();
            const int H = decoder.DecoderHistorySize();
            bool same = std::equal(dec + H - cfg.L, dec + H, encoder.EncoderExcitation());
            for (int j = 0; j < cfg.maxLag - cfg.L; ++j)
                same = same && dec[H - cfg.L - 1 - j] == encoder.EncoderHistory()[cfg.maxLag - 1 - j];
            rt.excitationMismatches += same ? 0 : 1;
        }
        rt.decoded.insert(rt.decoded.end(), out.begin(), out.end());
        ++rt.frames;
        if (halvorn::hasUnvoicedMode(type) && !(frame[0] & 0x80)) ++rt.unvoicedFrames;
        rt.bits.push_back(std::move(frame));
    }
    return rt;
}

// Segmental SNR in dB over frames of the source that carry speech; each frame limited to [-10, 35] dB.
// Decoded sample i stands for source sample i + delay.
inline double segmentalSnr(
    const std::vector<std::int16_t>& src, const std::vector<std::int16_t>& dec, int delay, int frameLen)
{
    double sum = 0.0;
    int count = 0;
    for (size_t start = 0; start + frameLen + delay <= src.size() && start + frameLen <= dec.size();
         start += frameLen) {
        double es = 0.0, en = 0.0;
        for (int i = 0; i < frameLen; ++i) {
            const double s = src[start + delay + i];
            const double d = s - dec[start + i];
            es += s * s;
            en += d * d;
        }
        if (es / frameLen < 100.0 * 100.0) continue;
        double snr = en == 0.0 ? 35.0 : 10.0 * std::log10(es / en);
        snr = std::clamp(snr, -10.0, 35.0);
        sum += snr;
        ++count;
    }
    return count ? sum / count : 0.0;
}

inline const char* speechText()
{
    return "The quarterly report is due on Friday. Please send the signed contract to the legal "
           "department, and ask Doctor Miller to call me back about the patient in room twelve.";
}

} // namespace halvorntest
