/*
 * Codes speech by linear prediction: a lattice filter models the spectrum of a frame, and four
 * subframes carry its excitation, either as past excitation repeated at a lag plus a few pulses,
 * or as scaled noise. Encode runs window loading, silence detection, filter analysis and the
 * subframe searches, collecting indices that packFrame writes; Decode reads them back in the same
 * order and synthesises. Encoder and decoder share the type and its configuration, but each has
 * its own filter states and excitation history. These run on between frames, so frames must be
 * processed in sequence.
 */
#include "dictfile/codecs/CDssHalvornCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

using halvorn::Config;

namespace {

// Pre-emphasis of the encoder input and the matching de-emphasis of the decoder output.
constexpr double kEmphasis = 0.1;
// Pole of the encoder's DC-removing high-pass filter.
constexpr double kHighPassPole = 32767.0 / 32768.0;

// Silence detector: a noise floor that follows the frame energy down at once and up slowly, within
// limits; a frame is quiet when its energy stays near the floor, silence after a hangover of quiet frames.
constexpr double kNoiseFloorMin = 128.0;
constexpr double kNoiseFloorMax = 262144.0;
// A rise of 1/64 per frame doubles the floor in about 45 frames.
constexpr double kNoiseFloorRise = 1.015625; // every frame
constexpr double kNoiseFloorCatchUp = 1.046875; // when the floor lies below the quietest early frame
constexpr int kNoiseFloorLearningFrames = 50;
// Larger than a frame energy can get, so the first learning frame replaces it.
constexpr double kNoMinimumYet = 1e200;
constexpr double kSpeechOverNoise = 5.0;
constexpr double kNoiseFloorSquareScale = 131072.0;
constexpr int kHangoverFrames = 5;

// Bandwidth expansion of the analysis filter, in Hz.
constexpr double kBandwidthExpansionHz = 20.0;
// Bandwidth factors of the perceptual weighting filters.
constexpr double kPitchWeighting = 0.7;
constexpr double kPulseWeighting = 0.9;

constexpr int kNoiseGainLevels = 32;
constexpr int kFixedGainLevels = 64;
constexpr int kAmplitudeLevels = 8;
// Noise excitation: 16-bit uniform noise has the variance of full scale squared over 3.
constexpr double kFullScaleSquared = 2147483648.0;
constexpr double kUniformVarianceDivisor = 3.0;
constexpr unsigned kNoiseMultiplier = 521u;
constexpr unsigned kNoiseIncrement = 259u;

// Direct-form coefficients of the highest order, a[0] included.
constexpr int kMaxCoefficients = 17;

// Output rounding: halves round down.
constexpr double kRoundingOffset = 0.49999999;
// Scale of a step-down stage whose coefficient has magnitude 1.
constexpr double kSingularStageScale = 1e20;
// Energy of "no lag found yet" in the pitch search.
constexpr double kNoMatchEnergy = 1e20;

// Synthesis lattice 1/A(z) of order p; b is the carried state.
inline double synthesize(const double* k, int p, double* b, double x)
{
    // The top stage only feeds f, as its backward output would need a state b[p] that nothing
    // reads. Going downwards, b[i + 1] is written from b[i] before b[i] itself is replaced.
    double f = x - k[p - 1] * b[p - 1];
    for (int i = p - 2; i >= 0; --i) {
        f = f - k[i] * b[i];
        b[i + 1] = b[i] + k[i] * f;
    }
    b[0] = f;
    return f;
}

// Analysis lattice A(z), the exact inverse of synthesize().
inline double analyse(const double* k, int p, double* b, double x)
{
    double f = x, g = x;
    for (int i = 0; i < p; ++i) {
        // The old state is saved first because its place takes this stage's new input. With p = 1
        // and k = 0.5, the input 1, 0 gives 1, 0.5, which synthesize() turns back into 1, 0.
        const double bi = b[i];
        b[i] = g;
        const double nf = f + k[i] * bi;
        g = bi + k[i] * f;
        f = nf;
    }
    return f;
}

// Reflection coefficients -> direct form a[0..p], a[0] = 1.
void stepUp(const double* k, int p, double* a)
{
    double prev[kMaxCoefficients];
    a[0] = 1.0;
    for (int m = 0; m < p; ++m) {
        // The update reads the coefficients mirrored, so it needs an untouched copy. For k = {0.5,
        // 0.2} the first pass gives {1, 0.5} and the second {1, 0.5 + 0.2 * 0.5, 0.2} = {1, 0.6,
        // 0.2}.
        std::memcpy(prev, a, sizeof(double) * (m + 1));
        for (int j = 1; j <= m; ++j) a[j] = prev[j] + k[m] * prev[m + 1 - j];
        a[m + 1] = k[m];
    }
}

// Direct form -> reflection coefficients.
void stepDown(const double* aIn, int p, double* k)
{
    double a[kMaxCoefficients], next[kMaxCoefficients];
    std::memcpy(a, aIn, sizeof(double) * (p + 1));
    // Undoes stepUp() from the last stage back. For {1, 0.6, 0.2}, k[1] is 0.2 and the remaining
    // coefficient is (0.6 - 0.2 * 0.6) / 0.96 = 0.5, which becomes k[0].
    for (int m = p - 1; m >= 0; --m) {
        k[m] = a[m + 1];
        const double d = 1.0 - k[m] * k[m];
        const double scale = d == 0.0 ? kSingularStageScale : 1.0 / d;
        for (int j = 1; j <= m; ++j) next[j] = (a[j] - k[m] * a[m + 1 - j]) * scale;
        for (int j = 1; j <= m; ++j) a[j] = next[j];
    }
}

void impulseResponse(const double* a, int p, double* h, int len)
{
    // Response of 1/A(z) to a unit pulse, cut off after len samples. For a = {1, -0.5} it runs 1,
    // 0.5, 0.25.
    for (int n = 0; n < len; ++n) {
        double v = n == 0 ? 1.0 : 0.0;
        for (int j = 1; j <= p && j <= n; ++j) v -= a[j] * h[n - j];
        h[n] = v;
    }
}

// Schur recursion on R[0..p]; a stage with |g1| >= g0 ends it with zeros.
void schur(const double* r, int p, double* k)
{
    double c0[kMaxCoefficients], c1[kMaxCoefficients];
    for (int i = 0; i <= p; ++i) c0[i] = c1[i] = r[i];
    for (int i = 0; i < p; ++i) k[i] = 0.0;
    for (int m = 0; m < p; ++m) {
        const double g1 = c0[m + 1];
        const double g0 = c1[0];
        // Stopping here keeps every coefficient's magnitude below 1, which a stable synthesis
        // filter needs. It also catches g0 = 0, so the division below has a positive divisor.
        if (std::fabs(g1) >= g0) return;
        const double km = -g1 / g0;
        k[m] = km;
        for (int n = 0; n < p - m; ++n) {
            const double t1 = c0[n + m + 1];
            const double t2 = c1[n];
            c0[n + m + 1] = t1 + t2 * km;
            // For n = 0 this leaves g0 * (1 - km * km) in c1[0], the prediction error energy that
            // the next stage divides by.
            c1[n] = t2 + t1 * km;
        }
    }
}

inline double limit16(double v)
{
    return v > 32767.0 ? 32767.0 : (v < -32768.0 ? -32768.0 : v);
}

} // namespace

// Runs late: Encode only sets pendingClear on an unvoiced frame, and the searches call this at the
// next voiced subframe. Both filter states then start from zero.
void CDssHalvornCodec::WeightingBlock::clear()
{
    pendingClear = false;
    std::fill(std::begin(state1), std::end(state1), 0.0);
    std::fill(std::begin(state2), std::end(state2), 0.0);
}

CDssHalvornCodec::CDssHalvornCodec()
{
    m_reader.Reset(BitStream::Reading);
    m_writer.Reset(BitStream::Writing);
    m_seed = 0;
    m_deemphasis = 0.0;
    // Unconfigured, so that SetType(0) does not take its short cut for equal sample rates.
    m_type = kUnconfigured;
    m_cfg = &halvorn::configFor(0);
    SetType(0);
    ResetDecoder();
    ResetEncoder();
}

CDssHalvornCodec::~CDssHalvornCodec() = default;

// Between types of equal sample rate only m_type changes and m_cfg stays; another rate brings its
// own configuration. A type outside 0 to 7 leaves m_cfg on the last one, so the pointer stays
// valid. No filter state is cleared here, whichever way the type changes.
void CDssHalvornCodec::SetType(int type)
{
    if (type < 0 || type > 7) {
        m_type = kUnconfigured;
        return;
    }
    if (m_type != kUnconfigured && halvorn::configFor(m_type).sampleRate == halvorn::configFor(type).sampleRate) {
        m_type = type;
        return;
    }
    m_type = type;
    m_cfg = &halvorn::configFor(type);
}

// The noise seed and the de-emphasis memory are not part of this reset and run on;
// restartIfOverflowed clears the latter itself.
void CDssHalvornCodec::ResetDecoder()
{
    m_reader.Reset(BitStream::Reading);
    std::fill(std::begin(m_lattice), std::end(m_lattice), 0.0);
    std::fill(std::begin(m_history), std::end(m_history), 0.0);
}

void CDssHalvornCodec::ResetEncoder()
{
    m_writer.Reset(BitStream::Writing);
    // The floor starts at its lower limit and the learning phase begins again, so the detector
    // adapts anew to the background noise.
    m_noiseFloor = kNoiseFloorMin;
    m_minEnergy = kNoMinimumYet;
    m_frameCount = 0;
    m_quietCount = 0;
    m_lastSFlag = false;
    m_blockA.clear();
    m_blockB.clear();
    std::fill(std::begin(m_analysis), std::end(m_analysis), 0.0);
    std::fill(std::begin(m_storedKw07), std::end(m_storedKw07), 0.0);
    std::fill(std::begin(m_excitation), std::end(m_excitation), 0.0);
    std::fill(std::begin(m_encHistory), std::end(m_encHistory), 0.0);
}

void CDssHalvornCodec::Reset(bool encoder, bool decoder)
{
    if (decoder) ResetDecoder();
    if (encoder) ResetEncoder();
}

// ------------------------------------------------------------------------------------------------
// Bit stream

void CDssHalvornCodec::unpackFrame(int frameType, const std::uint8_t* frame, FrameFields& f)
{
    const Config& cfg = *m_cfg;
    const int* widths = halvorn::reflectionWidths(frameType);
    const std::uint8_t* cur = frame;
    // Drops bits left over from the previous frame, so that this one starts on its first byte.
    // From here on the order of the reads must mirror the writes in packFrame.
    m_reader.ReadBits(0, cur);
    f.voiced = true;
    // Types without the unvoiced mode spend no bit on the flag; their frames always count as
    // voiced.
    if (halvorn::hasUnvoicedMode(frameType)) f.voiced = m_reader.ReadBits(1, cur) != 0;

    for (int i = 0; i < cfg.p; ++i) f.reflection[i] = static_cast<int>(m_reader.ReadBits(widths[i], cur));

    if (!f.voiced) {
        for (int s = 0; s < kSubframes; ++s)
            f.noiseGain[s] = static_cast<int>(m_reader.ReadBits(cfg.noiseGainBits, cur));
        // The lag, gain and pulse fields stay unset, so they may be used only when voiced is true.
        return;
    }
    for (int s = 0; s < kSubframes; ++s) {
        if (cfg.family == 1) f.lagField[s] = static_cast<int>(m_reader.ReadBits(cfg.lagBits, cur));
        f.pitchGain[s] = static_cast<int>(m_reader.ReadBits(cfg.pitchGainBits, cur));
        f.positions[s] = m_reader.ReadBits(cfg.positionBits, cur);
        f.fixedGain[s] = static_cast<int>(m_reader.ReadBits(cfg.fixedGainBits, cur));
        for (int m = 0; m < cfg.K; ++m) f.amplitude[s][m] = static_cast<int>(m_reader.ReadBits(cfg.amplitudeBits, cur));
    }
    if (cfg.family == 0) {
        // Types 0/1 carry the four lag fields as one mixed-radix number after the subframes.
        std::uint64_t d = m_reader.ReadBits(cfg.lagBits, cur);
        // Takes the digits off from the lowest. With a span of 10 and R = 4, for illustration, 93
        // gives 93 % 10 = 3, then 9 % 4 = 1, then 2 % 4 = 2, and 0 for the last.
        const int span = cfg.maxLag - cfg.minLag + 1;
        f.lagField[0] = static_cast<int>(d % span);
        d /= span;
        f.lagField[1] = static_cast<int>(d % cfg.R);
        d /= cfg.R;
        f.lagField[2] = static_cast<int>(d % cfg.R);
        // The last digit is not reduced modulo R, so a damaged frame can make it too large;
        // adaptiveAndPulseExcitation limits the resulting lag.
        f.lagField[3] = static_cast<int>(d / cfg.R);
    }
}

void CDssHalvornCodec::packFrame(int frameType, const FrameFields& f, std::uint8_t* frame)
{
    const Config& cfg = *m_cfg;
    const int* widths = halvorn::reflectionWidths(frameType);
    std::uint8_t* cur = frame;
    m_writer.WriteBits(0, 0, cur);
    if (halvorn::hasUnvoicedMode(frameType)) m_writer.WriteBits(f.voiced ? 1 : 0, 1, cur);
    for (int i = 0; i < cfg.p; ++i) m_writer.WriteBits(static_cast<std::uint64_t>(f.reflection[i]), widths[i], cur);

    if (!f.voiced) {
        for (int s = 0; s < kSubframes; ++s)
            m_writer.WriteBits(static_cast<std::uint64_t>(f.noiseGain[s]), cfg.noiseGainBits, cur);
        return;
    }
    for (int s = 0; s < kSubframes; ++s) {
        if (cfg.family == 1) m_writer.WriteBits(static_cast<std::uint64_t>(f.lagField[s]), cfg.lagBits, cur);
        m_writer.WriteBits(static_cast<std::uint64_t>(f.pitchGain[s]), cfg.pitchGainBits, cur);
        m_writer.WriteBits(f.positions[s], cfg.positionBits, cur);
        m_writer.WriteBits(static_cast<std::uint64_t>(f.fixedGain[s]), cfg.fixedGainBits, cur);
        for (int j = 0; j < cfg.K; ++j)
            m_writer.WriteBits(static_cast<std::uint64_t>(f.amplitude[s][j]), cfg.amplitudeBits, cur);
    }
    if (cfg.family == 0) {
        const std::uint64_t span = static_cast<std::uint64_t>(cfg.maxLag - cfg.minLag + 1);
        const std::uint64_t R = static_cast<std::uint64_t>(cfg.R);
        // The inverse of the splitting in unpackFrame: lags 3, 1, 2, 0 with a span of 10 and R = 4
        // give 3 + 10 * (1 + 4 * 2) = 93. Each digit must lie below its radix, or it would spill
        // into the next one. The unsigned 64-bit factors keep the whole sum in 64 bits.
        const std::uint64_t field = f.lagField[0] + span * (f.lagField[1] + R * (f.lagField[2] + R * f.lagField[3]));
        m_writer.WriteBits(field, cfg.lagBits, cur);
    }
}

// ------------------------------------------------------------------------------------------------
// Decoder

bool CDssHalvornCodec::Decode(std::int16_t* pcm, int frameType, const std::uint8_t* frame)
{
    if (!halvorn::isHalvornType(frameType)) return false;
    if (frameType != m_type) SetType(frameType);
    const Config& cfg = *m_cfg;
    const int p = cfg.p, L = cfg.L;

    FrameFields fields;
    unpackFrame(frameType, frame, fields);
    double k[kMaxOrder];
    // The stream carries only table indices; the row for this type and stage turns each into its
    // coefficient.
    for (int i = 0; i < p; ++i) k[i] = halvorn::reflectionRow(frameType, i).values[fields.reflection[i]];

    // Each subframe's excitation through the synthesis filter of the frame.
    double y[kMaxFrame];
    int previousLag = 0;
    for (int s = 0; s < kSubframes; ++s) {
        double e[kMaxSubframe];
        if (fields.voiced)
            previousLag = adaptiveAndPulseExcitation(fields, s, previousLag, e);
        else
            noiseExcitation(fields.noiseGain[s], e);
        // m_lattice carries the filter state over subframe and frame borders; clearing it in
        // between would cause audible breaks.
        for (int i = 0; i < L; ++i) y[s * L + i] = synthesize(k, p, m_lattice, e[i]);
    }

    deemphasise(y, pcm);
    // Checked after the samples are out, so an overflowing frame is still delivered, limited, and
    // only the following ones start afresh.
    restartIfOverflowed();
    return true;
}

// The pitch lag's repetition of past excitation, scaled by the pitch gain, plus the signed pulses;
// the result joins the history. Answers the lag.
int CDssHalvornCodec::adaptiveAndPulseExcitation(const FrameFields& f, int s, int previousLag, double* e)
{
    const Config& cfg = *m_cfg;
    const int L = cfg.L, K = cfg.K, H = cfg.maxLag + 1;
    // The first lag counts from minLag, the others from a base that follows the lag before.
    // pitchSearch uses the same base, and both sides must agree or the lags drift apart.
    const int base = s == 0 ? cfg.minLag : halvorn::lagBase(previousLag, cfg);
    // Without the limit a damaged lag field would make H - T negative and read in front of the
    // history.
    const int T = std::min(base + f.lagField[s], cfg.maxLag);
    const double gp = cfg.pitchGain[f.pitchGain[s]];
    // The history ends with the newest sample, so H - T is T samples back. A lag shorter than the
    // subframe repeats: with T = 3 the last three samples are read round and round, as the newer
    // ones do not exist yet.
    for (int i = 0; i < L; ++i) e[i] = gp * m_history[H - T + (i % T)];
    int pos[kMaxPulses];
    halvorn::decodePositions(f.positions[s], cfg, pos);
    const double G = cfg.fixedGain[f.fixedGain[s]];
    for (int m = 0; m < K; ++m) e[pos[m]] += G * cfg.amplitude[f.amplitude[s][m]];
    // Drops the oldest L samples and appends this subframe, pulses included, so the next lag can
    // reach it.
    std::memmove(m_history, m_history + L, sizeof(double) * (H - L));
    std::memcpy(m_history + H - L, e, sizeof(double) * L);
    return T;
}

// Unvoiced subframes: scaled pseudo-random noise; the history is left alone.
void CDssHalvornCodec::noiseExcitation(int gainIndex, double* e)
{
    const double gn = halvorn::noiseGain()[gainIndex];
    for (int i = 0; i < m_cfg->L; ++i) {
        // The cast wraps the generator at 16 bits: a seed of 0 gives 259, then 259 * 521 + 259 =
        // 135198, which wraps to 4126. The seed runs on between frames, so the noise does not
        // repeat with each one.
        m_seed = static_cast<std::uint16_t>(m_seed * kNoiseMultiplier + kNoiseIncrement);
        e[i] = static_cast<std::int16_t>(m_seed) * gn;
    }
}

void CDssHalvornCodec::deemphasise(const double* y, std::int16_t* pcm)
{
    for (int n = 0; n < m_cfg->N; ++n) {
        const double v = y[n] + kEmphasis * m_deemphasis;
        // The memory keeps the value before rounding and limiting, so a clipped sample does not
        // distort the ones after it.
        m_deemphasis = v;
        // A NaN passes both comparisons in limit16 and has no defined conversion to an integer,
        // hence the test of its own. The offset turns 2.5 into 2 and 2.6 into 3.
        pcm[n] = std::isnan(v) ? 0 : static_cast<std::int16_t>(limit16(std::floor(v + kRoundingOffset)));
    }
}

// Pitch gains up to 2 let hostile frames grow the history past the range of double within a few hundred
// frames; the decoder starts over instead of carrying infinities into every later frame.
void CDssHalvornCodec::restartIfOverflowed()
{
    const auto finite
        = [](const double* v, int n) { return std::all_of(v, v + n, [](double d) { return std::isfinite(d); }); };
    // Only the parts in use are tested: p lattice states and maxLag + 1 history samples.
    if (!std::isfinite(m_deemphasis) || !finite(m_lattice, m_cfg->p) || !finite(m_history, m_cfg->maxLag + 1)) {
        ResetDecoder();
        m_deemphasis = 0.0;
    }
}

// ------------------------------------------------------------------------------------------------
// Encoder

bool CDssHalvornCodec::Encode(
    int frameType, std::uint8_t* frame, const std::int16_t* pcm, int sampleCount, bool reportSilence)
{
    if (!halvorn::isHalvornType(frameType)) return false;
    if (frameType != m_type) SetType(frameType);
    const Config& cfg = *m_cfg;
    const int W = cfg.W, D = cfg.D, N = cfg.N, L = cfg.L;

    // A count above W is cut to W and a negative one becomes 0, which bounds the reads from pcm
    // and the writes to the window.
    loadWindow(pcm, std::clamp(sampleCount, 0, W));
    // The coded frame lies in the middle of the window; the margins on both sides serve only the
    // filter analysis.
    const double* x = m_window + (W - N) / 2;

    // Silence: types 1 and 7 code it as unvoiced frames; the others only report it when asked.
    const bool sFlag = halvorn::hasUnvoicedMode(frameType);
    bool silence = false;
    if (sFlag || reportSilence) {
        // Moving between types that code silence and types that merely report it restarts the
        // noise floor. The count of quiet frames is kept.
        if (sFlag != m_lastSFlag) {
            m_noiseFloor = kNoiseFloorMin;
            m_minEnergy = kNoMinimumYet;
            m_frameCount = 0;
        }
        m_lastSFlag = sFlag;
        silence = detectSilence(x);
    }

    FrameFields fields;
    fields.voiced = sFlag ? !silence : true;
    double kq[kMaxOrder], aq[kMaxOrder + 1];
    // Needs the fully loaded window. The searches below work with the quantised filter kq, the one
    // the decoder will have, so their choices fit what is heard.
    lpcAnalysis(frameType, fields.reflection, kq, aq);

    WeightingFilters wf;
    if (fields.voiced) {
        designWeightingFilters(aq, wf);
    } else {
        // An unvoiced frame bypasses both weighting filters, so their states would be out of date
        // at the next voiced frame.
        m_blockA.pendingClear = true;
        m_blockB.pendingClear = true;
    }

    int previousLag = 0;
    for (int s = 0; s < kSubframes; ++s) encodeSubframe(s, x + s * L, kq, wf, fields, previousLag);

    packFrame(frameType, fields, frame);

    // The last D samples become the start of the next window in their pre-processed form.
    std::memmove(m_window, m_window + W - D, sizeof(double) * D);
    if (sampleCount < W) ResetEncoder();
    return !(reportSilence && silence);
}

// The window holds the look-ahead kept from the last call followed by the new samples (zeros past the
// end of a recording); only the new part is pre-processed, the whole window on the first call.
void CDssHalvornCodec::loadWindow(const std::int16_t* pcm, int n)
{
    const Config& cfg = *m_cfg;
    const int W = cfg.W, D = cfg.D;
    if (!m_primed) {
        for (int i = 0; i < n; ++i) m_window[i] = pcm[i];
        for (int i = n; i < W; ++i) m_window[i] = 0.0;
        preprocess(m_window, D);
        m_primed = true;
    } else {
        // The first D places already hold filtered samples from the last call, so pcm[0] to pcm[D
        // - 1] are skipped. The caller must therefore repeat those D samples and advance by W - D
        // per call.
        for (int i = D; i < n; ++i) m_window[i] = pcm[i];
        for (int i = n; i < W; ++i) m_window[i] = 0.0;
    }
    preprocess(m_window + D, cfg.N);
}

// DC removal and pre-emphasis.
void CDssHalvornCodec::preprocess(double* x, int count)
{
    for (int i = 0; i < count; ++i) {
        // A constant input of 1000 gives 1000 at first and then fades by 1/32768 per sample. The
        // filter memories are members, so the filtering continues across calls.
        double y = x[i] - m_hpIn + kHighPassPole * m_hpOut;
        if (i > 0) y = limit16(y);
        m_hpIn = x[i];
        m_hpOut = y;
        double z = y - kEmphasis * m_emphasis;
        if (i > 0) z = limit16(z);
        m_emphasis = z;
        x[i] = z;
    }
}

bool CDssHalvornCodec::detectSilence(const double* frame)
{
    const int N = m_cfg->N;
    double e = 0.0;
    for (int i = 0; i < N; ++i) e += frame[i] * frame[i];
    e /= N;
    m_noiseFloor *= kNoiseFloorRise;
    // The floor drops to a quieter frame at once. The clamp afterwards keeps it at 128 or more, so
    // even pure zeros count as quiet instead of moving the threshold to nothing.
    if (m_noiseFloor > e) m_noiseFloor = e;
    m_noiseFloor = std::clamp(m_noiseFloor, kNoiseFloorMin, kNoiseFloorMax);
    ++m_frameCount;
    // The first 50 frames record the lowest energy seen; after that, a floor below this minimum is
    // raised faster, by the catch-up factor on top of the normal rise.
    if (m_frameCount <= kNoiseFloorLearningFrames)
        m_minEnergy = std::min(m_minEnergy, e);
    else if (m_noiseFloor < m_minEnergy)
        m_noiseFloor *= kNoiseFloorCatchUp;
    // The square term widens the margin in loud surroundings: at a floor of 128 the threshold is
    // about 640, five times the floor, and at 262144 it is 1835008, seven times.
    if (e > kSpeechOverNoise * m_noiseFloor + m_noiseFloor * m_noiseFloor / kNoiseFloorSquareScale)
        m_quietCount = 0;
    else
        ++m_quietCount;
    // The sixth quiet frame in a row is the first one called silence, so short gaps and word
    // endings stay speech. Holding the counter at 6 keeps it from overflowing in long pauses.
    if (m_quietCount > kHangoverFrames) {
        m_quietCount = kHangoverFrames + 1;
        return true;
    }
    return false;
}

// Reflection coefficients of the whole window: autocorrelation of the tapered window with white-noise
// correction, Schur recursion, bandwidth expansion, then the nearest quantiser entries (indices into
// reflectionIndices, values into kq, their direct form into aq).
void CDssHalvornCodec::lpcAnalysis(int frameType, int* reflectionIndices, double* kq, double* aq) const
{
    const Config& cfg = *m_cfg;
    const int W = cfg.W, p = cfg.p;

    double w[kMaxWindow];
    std::memcpy(w, m_window, sizeof(double) * W);
    for (int i = 0; i < p; ++i) {
        // Ramps p samples at either end, for p = 4 as 0.25, 0.5, 0.75, 1 and back. This is done on
        // a copy because m_window still feeds the subframe searches and the next call.
        w[i] *= static_cast<double>(i + 1) / p;
        w[W - p + i] *= static_cast<double>(p - i) / p;
    }
    double R[kMaxOrder + 1];
    for (int j = 0; j <= p; ++j) {
        double acc = 0.0;
        for (int i = j; i < W; ++i) acc += w[i] * w[i - j];
        R[j] = acc;
    }
    double k[kMaxOrder] = {};
    // A window of zeros skips the recursion and leaves all coefficients at 0, a filter that passes
    // its input unchanged.
    if (R[0] != 0.0) {
        // Shrinking the other lags has the same effect as raising R[0] by the factor 1 + eps,
        // since only ratios matter to the recursion. It steadies the filter on nearly pure tones.
        const double f = 1.0 / (1.0 + cfg.eps);
        for (int j = 1; j <= p; ++j) R[j] *= f;
        schur(R, p, k);
    }

    double a[kMaxOrder + 1];
    stepUp(k, p, a);
    // Scaling a[j] by gamma to the power j pulls the poles inwards and widens sharp resonances. At
    // 8000 Hz, for example, gamma is about 0.992.
    const double gamma = std::exp(-M_PI * kBandwidthExpansionHz / cfg.sampleRate);
    double g = 1.0;
    for (int j = 1; j <= p; ++j) {
        g *= gamma;
        a[j] *= g;
    }
    // Back to reflection form, because that is what the quantiser tables hold.
    stepDown(a, p, k);

    for (int i = 0; i < p; ++i) {
        const halvorn::Row row = halvorn::reflectionRow(frameType, i);
        reflectionIndices[i] = halvorn::nearestIndex(row.values, row.size, k[i]);
        kq[i] = row.values[reflectionIndices[i]];
    }
    stepUp(kq, p, aq);
}

void CDssHalvornCodec::designWeightingFilters(const double* aq, WeightingFilters& wf) const
{
    const Config& cfg = *m_cfg;
    const int p = cfg.p;
    double a07[kMaxOrder + 1], a09[kMaxOrder + 1];
    double g07 = 1.0, g09 = 1.0;
    a07[0] = a09[0] = 1.0;
    for (int j = 1; j <= p; ++j) {
        // Coefficient j is scaled by the factor to the power j, so a[2] gets 0.49 and 0.81.
        // Running the residual through the resulting synthesis filter gives the weighted speech,
        // which lets coding errors hide under strong resonances.
        g07 *= kPitchWeighting;
        g09 *= kPulseWeighting;
        a07[j] = aq[j] * g07;
        a09[j] = aq[j] * g09;
    }
    stepDown(a07, p, wf.kw07);
    impulseResponse(a07, p, wf.h1, cfg.h1Len);
    stepDown(a09, p, wf.kw09);
    impulseResponse(a09, p, wf.h2, cfg.h2Len);
    for (int dd = 0; dd < cfg.L; ++dd) {
        double acc = 0.0;
        // Correlation of two pulse responses that lie dd samples apart. It depends on the distance
        // alone, which lets pulseSearch look up phi[|k - pick|] instead of keeping a table for
        // each pair of positions.
        for (int t = 0; t + dd < cfg.h2Len; ++t) acc += wf.h2[t] * wf.h2[t + dd];
        wf.phi[dd] = acc;
    }
}

// The subframe's residual through the quantised analysis filter, then either the pitch and pulse
// searches (voiced) or the noise gain (unvoiced).
void CDssHalvornCodec::encodeSubframe(
    int s, const double* x, const double* kq, const WeightingFilters& wf, FrameFields& f, int& previousLag)
{
    const Config& cfg = *m_cfg;
    double r[kMaxSubframe];
    // Runs for unvoiced frames too, so m_analysis stays in step with the signal when voiced frames
    // return.
    for (int i = 0; i < cfg.L; ++i) r[i] = analyse(kq, cfg.p, m_analysis, x[i]);
    if (!f.voiced) {
        f.noiseGain[s] = quantiseNoiseGain(r);
        return;
    }
    int lag = 0;
    pitchSearch(s, r, wf.kw07, wf.h1, lag, f.pitchGain[s], previousLag);
    // The lag must be coded against the previous one before previousLag takes the new value.
    f.lagField[s] = s == 0 ? lag - cfg.minLag : lag - halvorn::lagBase(previousLag, cfg);
    previousLag = lag;
    // Comes after pitchSearch, since it fits the pulses to what m_excitation leaves unexplained
    // and then adds them to it.
    pulseSearch(r, wf.kw09, wf.h2, wf.phi, f.positions[s], f.fixedGain[s], f.amplitude[s]);
}

// The noise gain whose uniform noise comes nearest the residual's mean energy.
int CDssHalvornCodec::quantiseNoiseGain(const double* r) const
{
    const int L = m_cfg->L;
    double E = 0.0;
    for (int i = 0; i < L; ++i) E += r[i] * r[i];
    const double u = E / (L * kFullScaleSquared);
    const double* gn = halvorn::noiseGain();
    int bestIdx = 0;
    double bestDiff = std::fabs(gn[0] * gn[0] / kUniformVarianceDivisor - u);
    for (int j = 1; j < kNoiseGainLevels; ++j) {
        const double diff = std::fabs(gn[j] * gn[j] / kUniformVarianceDivisor - u);
        // On a tie the lower index stays.
        if (diff < bestDiff) {
            bestDiff = diff;
            bestIdx = j;
        }
    }
    return bestIdx;
}

// Adaptive codebook: the lag (within the subframe's range) and quantised gain whose repetition of past
// excitation, through the weighting filter, best matches the weighted target; the result becomes the
// start of this subframe's excitation.
void CDssHalvornCodec::pitchSearch(
    int s, const double* residual, const double* kw07, const double* h1, int& lag, int& gainIndex, int previousLag)
{
    const Config& cfg = *m_cfg;
    const int p = cfg.p, L = cfg.L, H = cfg.maxLag, M = cfg.h1Len;
    if (m_blockA.pendingClear) m_blockA.clear();

    // The previous voiced subframe enters the history only now, because pulseSearch completed
    // m_excitation after the last pitch search. Unvoiced frames add nothing, just as in the
    // decoder.
    std::memmove(m_encHistory, m_encHistory + L, sizeof(double) * (H - L));
    std::memcpy(m_encHistory + H - L, m_excitation, sizeof(double) * L);
    // Brings state2 up to date with that excitation, using the filter that was in force for it
    // rather than the new one.
    for (int i = 0; i < L; ++i) synthesize(m_storedKw07, p, m_blockA.state2, m_excitation[i]);

    double target[kMaxSubframe];
    for (int i = 0; i < L; ++i) target[i] = synthesize(kw07, p, m_blockA.state1, residual[i]);
    double zs[kMaxOrder];
    std::memcpy(zs, m_blockA.state2, sizeof zs);
    // Takes away the ringing of earlier excitation, which the decoder produces without further
    // input. It runs on the copy zs so that state2 stays as it is.
    for (int i = 0; i < L; ++i) target[i] -= synthesize(kw07, p, zs, 0.0);

    const int lo = s == 0 ? cfg.minLag : halvorn::lagBase(previousLag, cfg);
    // Later subframes may search only the R lags that their field can express, and none beyond
    // maxLag.
    const int hi = s == 0 ? cfg.maxLag : std::min(lo + cfg.R - 1, cfg.maxLag);

    // With an empty history no lag can match, so the search is skipped; the lowest lag and a
    // wanted gain of 0 remain.
    bool anySignal = false;
    for (int j = H - hi; j < H; ++j)
        if (m_encHistory[j] != 0.0) {
            anySignal = true;
            break;
        }

    int best = lo;
    double cBest = 0.0, eBest = kNoMatchEnergy;
    if (anySignal) {
        double y[kMaxSubframe];
        bool recursive = false;
        for (int T = lo; T <= hi; ++T) {
            const double* v = m_encHistory + H - T;
            // From T = L on, the next lag's vector is the last one moved by one place with v[0] in
            // front, so its filtered form follows from the old y plus the response to that sample.
            // The loop runs downwards to read each y[n - 1] before it changes.
            if (recursive) {
                const double v0 = v[0];
                for (int n = L - 1; n >= 1; --n) y[n] = y[n - 1] + (n < M ? h1[n] * v0 : 0.0);
                y[0] = h1[0] * v0;
            } else {
                double vt[kMaxSubframe];
                // A lag shorter than the subframe is filled by repetition, as in the decoder, so
                // the shift rule does not hold and the convolution is done in full.
                for (int i = 0; i < L; ++i) vt[i] = v[i % T];
                for (int n = 0; n < L; ++n) {
                    double acc = 0.0;
                    const int tMax = std::min(n, M - 1);
                    for (int t = 0; t <= tMax; ++t) acc += h1[t] * vt[n - t];
                    y[n] = acc;
                }
                recursive = T >= L;
            }
            double c = 0.0, E = 0.0;
            for (int i = 0; i < L; ++i) {
                c += target[i] * y[i];
                E += y[i] * y[i];
            }
            // c * c / E is the error removed at the best gain c / E: c = 6, E = 9 scores 4 and
            // beats c = 5, E = 10 with 2.5. Lags with negative correlation are passed over, and on
            // a tie the shorter lag stays.
            if (c > 0.0 && c * c / E > cBest * cBest / eBest) {
                best = T;
                cBest = c;
                eBest = E;
            }
        }
    }

    const double g = eBest == 0.0 ? 0.0 : cBest / eBest;
    const int count = 1 << cfg.pitchGainBits;
    gainIndex = halvorn::nearestIndex(cfg.pitchGain, count, g);
    const double gq = cfg.pitchGain[gainIndex];
    const double* v = m_encHistory + H - best;
    // Uses the quantised gain, so the encoder's history follows the decoder's instead of the ideal
    // values.
    for (int i = 0; i < L; ++i) m_excitation[i] = gq * v[i % best];
    lag = best;
    // Kept for the next call, which has to filter this subframe's excitation with this subframe's
    // filter.
    std::memcpy(m_storedKw07, kw07, sizeof(double) * p);
}

// Fixed codebook: K pulse positions picked one at a time against the weighted target left after the
// adaptive part (orthogonalised against the positions already picked), their amplitudes solved
// jointly, then quantised as one gain and K amplitude levels; the pulses join the excitation.
void CDssHalvornCodec::pulseSearch(const double* residual, const double* kw09, const double* h2, const double* phi,
    std::uint64_t& positionIndex, int& gainIndex, int* amplitudeIndices)
{
    const Config& cfg = *m_cfg;
    const int p = cfg.p, L = cfg.L, K = cfg.K, M = cfg.h2Len;
    if (m_blockB.pendingClear) m_blockB.clear();

    double target[kMaxSubframe];
    for (int i = 0; i < L; ++i) target[i] = synthesize(kw09, p, m_blockB.state1, residual[i]);
    double zs[kMaxOrder];
    std::memcpy(zs, m_blockB.state2, sizeof zs);
    // Starting from a copy of the carried state, one pass removes both the ringing of the past and
    // the pitch part just chosen.
    for (int i = 0; i < L; ++i) target[i] -= synthesize(kw09, p, zs, m_excitation[i]);

    double d[kMaxSubframe];
    for (int j = 0; j < L; ++j) {
        double acc = 0.0;
        const int tEnd = std::min(M, L - j);
        for (int t = 0; t < tEnd; ++t) acc += target[j + t] * h2[t];
        // d[j] says how well a pulse at j matches the target. The sum stops at the subframe's end,
        // where the target ends.
        d[j] = acc;
    }

    double B[kMaxSubframe][kMaxPulses];
    double energy[kMaxSubframe];
    bool chosen[kMaxSubframe] = {};
    int m[kMaxPulses];
    double c[kMaxPulses], Q[kMaxPulses];
    const bool weighted = cfg.family == 1;
    // What is left of each position's response energy once the chosen pulses are accounted for.
    // Family 1 divides by it; family 0 ranks by d * d alone.
    for (int k = 0; k < L; ++k) energy[k] = phi[0];

    for (int n = 0; n < K; ++n) {
        int pick = -1;
        double bestValue = 0.0;
        for (int k = 0; k < L; ++k) {
            // Each position may be taken once, as the position index is built from distinct
            // positions.
            if (chosen[k]) continue;
            double value = weighted ? d[k] * d[k] / energy[k] : d[k] * d[k];
            if (std::isnan(value)) value = -HUGE_VAL; // a spent position (0/0) never wins over a real one
            // The test for pick < 0 accepts the first free position whatever its value, so a pick
            // exists even when the target is all zeros.
            if (pick < 0 || value > bestValue) {
                pick = k;
                bestValue = value;
            }
        }
        chosen[pick] = true;
        m[n] = pick;
        c[n] = d[pick];
        if (weighted) {
            Q[n] = energy[pick];
            for (int k = 0; k < L; ++k) {
                double acc = phi[std::abs(k - pick)];
                for (int u = 0; u < n; ++u) acc -= B[k][u] * Q[u] * B[pick][u];
                // B[k][n] is the share of the new pulse's orthogonalised response found at
                // position k, with the overlap of earlier picks taken out. For k = pick it is 1.
                B[k][n] = acc / Q[n];
            }
            for (int k = 0; k < L; ++k) {
                energy[k] -= B[k][n] * B[k][n] * Q[n];
                // Removes what the new pulse already explains, so the next round judges positions
                // by the remaining target only.
                d[k] -= B[k][n] * c[n];
            }
        } else {
            // Family 0 keeps phi[0] as the energy of each stage, so the scale is divided out once
            // and energy[] needs no update.
            Q[n] = phi[0];
            for (int k = 0; k < L; ++k) {
                double acc = phi[std::abs(k - pick)] / phi[0];
                for (int u = 0; u < n; ++u) acc -= B[k][u] * B[pick][u];
                B[k][n] = acc;
            }
            for (int k = 0; k < L; ++k) d[k] -= B[k][n] * c[n];
        }
    }

    double a[kMaxPulses];
    // Back substitution from the last pulse, which no later one affects. With c = {10, 2}, Q = {5,
    // 4} and an overlap of 0.5, a[1] is 0.5 and a[0] is 2 - 0.5 * 0.5 = 1.75.
    for (int n = K - 1; n >= 0; --n) {
        double v = c[n] / Q[n];
        for (int u = n + 1; u < K; ++u) v -= B[m[u]][n] * a[u];
        a[n] = v;
    }

    int order[kMaxPulses];
    for (int n = 0; n < K; ++n) order[n] = n;
    for (int i = 1; i < K; ++i) // highest position first; positions are distinct
        for (int j = i; j > 0 && m[order[j]] > m[order[j - 1]]; --j) std::swap(order[j], order[j - 1]);
    int positions[kMaxPulses];
    double amps[kMaxPulses];
    for (int j = 0; j < K; ++j) {
        positions[j] = m[order[j]];
        // Amplitudes move along with their positions, because the decoder pairs them by their
        // place in the lists.
        amps[j] = a[order[j]];
    }
    positionIndex = halvorn::encodePositions(positions, cfg);

    double peak = 0.0;
    for (int j = 0; j < K; ++j) peak = std::max(peak, std::fabs(amps[j]));
    // The largest magnitude sets the common gain, so the amplitudes divided by it lie roughly
    // between -1 and 1, to be matched against the level table.
    gainIndex = halvorn::nearestIndex(cfg.fixedGain, kFixedGainLevels, peak);
    const double Gq = cfg.fixedGain[gainIndex];
    for (int j = 0; j < K; ++j) {
        // A gain of 0 would mean dividing by zero. Level 0 is then sent and the excitation stays
        // as it is, which matches the decoder, where the pulses are multiplied by that zero gain.
        if (Gq > 0.0) {
            amplitudeIndices[j] = halvorn::nearestIndex(cfg.amplitude, kAmplitudeLevels, amps[j] / Gq);
            m_excitation[positions[j]] += Gq * cfg.amplitude[amplitudeIndices[j]];
        } else {
            amplitudeIndices[j] = 0;
        }
    }
    // Advances state2 with the finished excitation, using the present filter, so the next subframe
    // starts from the true ringing. The outputs are not needed, only the state.
    for (int i = 0; i < L; ++i) synthesize(kw09, p, m_blockB.state2, m_excitation[i]);
}
