#include "dictfile/codecs/CDssFrameCodec.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

CDssFrameCodec::CDssFrameCodec()
{
    m_gainEnabled = true;
    Reset(true, true, true);
}

CDssFrameCodec::~CDssFrameCodec() = default;

int CDssFrameCodec::SamplesPerFrame(int frameType)
{
    switch (frameType) {
    case 0:
    case 1: return 288;
    case 2:
    case 3: return 240;
    case 6:
    case 7: return 256;
    default: return 0;
    }
}

void CDssFrameCodec::Reset(bool gain, bool encoder, bool decoder)
{
    if (decoder || encoder) m_halvorn.Reset(encoder, decoder);
    if (decoder) m_trueSpeech.Reset(false, true);
    if (gain) m_gain = 1.0;
    m_resetFlags = static_cast<std::uint16_t>(
        (gain ? ResetGain : 0) | (encoder ? ResetEncoder : 0) | (decoder ? ResetDecoder : 0));
}

void CDssFrameCodec::EnableGain(bool on)
{
    if (on == m_gainEnabled) return;
    m_gainEnabled = on;
    if (on) m_gain = 1.0;
}

bool CDssFrameCodec::Decode(std::int16_t* pcm, int frameType, const std::uint8_t* frame, std::size_t available)
{
    bool ok = false;
    if (halvorn::isHalvornType(frameType))
        ok = m_halvorn.Decode(pcm, frameType, frame);
    else if (frameType == 2 || frameType == 3)
        ok = m_trueSpeech.Decode(pcm, frameType, frame, available);
    if (ok && m_gainEnabled) ApplyGain(pcm, frameType);
    return ok;
}

bool CDssFrameCodec::Encode(
    int frameType, std::uint8_t* frame, const std::int16_t* pcm, int sampleCount, bool reportSilence)
{
    if (!halvorn::isHalvornType(frameType)) return false;
    return m_halvorn.Encode(frameType, frame, pcm, sampleCount, reportSilence);
}

void CDssFrameCodec::ApplyGain(std::int16_t* pcm, int frameType)
{
    const int N = SamplesPerFrame(frameType);
    if (N == 0) return;
    double g = m_gain;
    double S = 0.0, P = 0.0;
    int loud = 0;
    for (int i = 0; i < N; ++i) {
        const double y = g * pcm[i];
        S += y * y;
        P = std::max(P, std::fabs(y));
        if (std::abs(static_cast<int>(pcm[i])) > 650) ++loud;
    }
    if (loud > N / 50) {
        if (P > 30000.0) {
            g = g * 30000.0 / P;
        } else {
            const double R = std::sqrt(S / N);
            const double a = 0.1 * loud / N;
            if (R > 6650.0) {
                g = a * (4750.0 / R) + (1.0 - a) * g;
            } else if (R < 4750.0) {
                g = a * (4750.0 / R) + (1.0 - a) * g;
                double S2 = 0.0, P2 = 0.0;
                int over = 0;
                for (int i = 0; i < N; ++i) {
                    const double y = g * pcm[i];
                    S2 += y * y;
                    P2 = std::max(P2, std::fabs(y));
                    if (std::fabs(y) > 30000.0) ++over;
                }
                const double R2 = std::sqrt(S2 / N);
                if (over > 5 || P2 > 32700.0)
                    g = g * 32700.0 / P2;
                else if (R2 > 6650.0)
                    g = g * 0.9523809523809523;
                else if (R2 < 2375.0)
                    g = g * 1.05;
            }
        }
        if (g >= 3.0) g = 3.0;
        m_gain = g;
    }
    for (int i = 0; i < N; ++i) {
        // Limited, not wrapped: a sample beyond the 16-bit range would turn into a loud click.
        const double v = std::trunc(g * pcm[i] + 0.5);
        pcm[i] = static_cast<std::int16_t>(v > 32767.0 ? 32767.0 : (v < -32768.0 ? -32768.0 : v));
    }
}
