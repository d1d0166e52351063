/*
 * Sends each frame by its type to one of two codecs and levels the decoded samples with a gain
 * that carries over from frame to frame. The gain is applied only after a successful decode;
 * encoding leaves the samples' level alone. Reset restarts the chosen parts and leaves a record of
 * them in the flags until the next Reset or ClearResetFlags.
 */
#include "dictfile/codecs/CDssFrameCodec.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Automatic gain stage: a frame counts when more than 1/50 of its samples are loud; its gain then moves
// a tenth of the loud share towards bringing the RMS level to the target, keeps the peak below the
// ceiling, and never exceeds the largest gain.
constexpr int kLoudSample = 650;
constexpr int kLoudShareDivisor = 50;
constexpr double kPeakCeiling = 30000.0;
constexpr double kClipCeiling = 32700.0;
constexpr int kMaxClippedSamples = 5;
constexpr double kTargetRms = 4750.0;
constexpr double kLoudRms = 6650.0;
constexpr double kQuietRms = 2375.0;
constexpr double kAdaptRate = 0.1;
constexpr double kStepDown = 0.9523809523809523; // 1 / 1.05
constexpr double kStepUp = 1.05;
constexpr double kMaxGain = 3.0;

} // namespace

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
    // Zero tells ApplyGain that there is no frame to work on.
    default: return 0;
    }
}

void CDssFrameCodec::Reset(bool gain, bool encoder, bool decoder)
{
    if (decoder || encoder) m_halvorn.Reset(encoder, decoder);
    // Only the decoder half is restarted, as Encode does not use this codec.
    if (decoder) m_trueSpeech.Reset(false, true);
    if (gain) m_gain = 1.0;
    m_resetFlags = static_cast<std::uint16_t>(
        (gain ? ResetGain : 0) | (encoder ? ResetEncoder : 0) | (decoder ? ResetDecoder : 0));
}

void CDssFrameCodec::EnableGain(bool on)
{
    if (on == m_gainEnabled) return;
    m_gainEnabled = on;
    // Restarts at unity so that a gain learned before the pause in levelling does not hit the next
    // frame.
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
        // Loudness is judged on the raw sample, so the current gain cannot influence which frames
        // count.
        if (std::abs(static_cast<int>(pcm[i])) > kLoudSample) ++loud;
    }
    // The division is integral: 288 / 50 is 5, so six loud samples are needed. Quieter frames use
    // the gain but do not change it, which keeps pauses from pumping it up.
    if (loud > N / kLoudShareDivisor) {
        if (P > kPeakCeiling) {
            g = g * kPeakCeiling / P;
        } else {
            const double R = std::sqrt(S / N);
            // With half the samples loud, a is 0.05. From a gain of 1 and an RMS of 9500, the new
            // gain is 0.05 * 0.5 + 0.95 * 1 = 0.975. Between 4750 and 6650 neither branch runs and
            // the gain rests.
            const double a = kAdaptRate * loud / N;
            if (R > kLoudRms) {
                g = a * (kTargetRms / R) + (1.0 - a) * g;
            } else if (R < kTargetRms) {
                g = a * (kTargetRms / R) + (1.0 - a) * g;
                // The new gain has not been tried on the samples yet, so the frame is measured
                // again with it before it is accepted.
                double S2 = 0.0, P2 = 0.0;
                int over = 0;
                for (int i = 0; i < N; ++i) {
                    const double y = g * pcm[i];
                    S2 += y * y;
                    P2 = std::max(P2, std::fabs(y));
                    if (std::fabs(y) > kPeakCeiling) ++over;
                }
                const double R2 = std::sqrt(S2 / N);
                if (over > kMaxClippedSamples || P2 > kClipCeiling)
                    g = g * kClipCeiling / P2;
                else if (R2 > kLoudRms)
                    g = g * kStepDown;
                else if (R2 < kQuietRms)
                    g = g * kStepUp;
            }
        }
        if (g >= kMaxGain) g = kMaxGain;
        m_gain = g;
    }
    for (int i = 0; i < N; ++i) {
        // Limited, not wrapped: a sample beyond the 16-bit range would turn into a loud click.
        const double v = std::trunc(g * pcm[i] + 0.5);
        pcm[i] = static_cast<std::int16_t>(v > 32767.0 ? 32767.0 : (v < -32768.0 ? -32768.0 : v));
    }
}
