#include "dictfile/codecs/CDssHalvornCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

using halvorn::Config;

namespace {

constexpr int kMaxL = 72;
constexpr int kMaxK = 11;

// Synthesis lattice 1/A(z) of order p; b is the carried state.
inline double synthesize(const double* k, int p, double* b, double x)
{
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
    double prev[17];
    a[0] = 1.0;
    for (int m = 0; m < p; ++m) {
        std::memcpy(prev, a, sizeof(double) * (m + 1));
        for (int j = 1; j <= m; ++j) a[j] = prev[j] + k[m] * prev[m + 1 - j];
        a[m + 1] = k[m];
    }
}

// Direct form -> reflection coefficients.
void stepDown(const double* aIn, int p, double* k)
{
    double a[17], next[17];
    std::memcpy(a, aIn, sizeof(double) * (p + 1));
    for (int m = p - 1; m >= 0; --m) {
        k[m] = a[m + 1];
        const double d = 1.0 - k[m] * k[m];
        const double scale = d == 0.0 ? 1e20 : 1.0 / d;
        for (int j = 1; j <= m; ++j) next[j] = (a[j] - k[m] * a[m + 1 - j]) * scale;
        for (int j = 1; j <= m; ++j) a[j] = next[j];
    }
}

void impulseResponse(const double* a, int p, double* h, int len)
{
    for (int n = 0; n < len; ++n) {
        double v = n == 0 ? 1.0 : 0.0;
        for (int j = 1; j <= p && j <= n; ++j) v -= a[j] * h[n - j];
        h[n] = v;
    }
}

// Schur recursion on R[0..p]; a stage with |g1| >= g0 ends it with zeros.
void schur(const double* r, int p, double* k)
{
    double c0[17], c1[17];
    for (int i = 0; i <= p; ++i) c0[i] = c1[i] = r[i];
    for (int i = 0; i < p; ++i) k[i] = 0.0;
    for (int m = 0; m < p; ++m) {
        const double g1 = c0[m + 1];
        const double g0 = c1[0];
        if (std::fabs(g1) >= g0) return;
        const double km = -g1 / g0;
        k[m] = km;
        for (int n = 0; n < p - m; ++n) {
            const double t1 = c0[n + m + 1];
            const double t2 = c1[n];
            c0[n + m + 1] = t1 + t2 * km;
            c1[n] = t2 + t1 * km;
        }
    }
}

inline double limit16(double v)
{
    return v > 32767.0 ? 32767.0 : (v < -32768.0 ? -32768.0 : v);
}

} // namespace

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
    m_type = 255;
    m_cfg = &halvorn::configFor(0);
    SetType(0);
    ResetDecoder();
    ResetEncoder();
}

CDssHalvornCodec::~CDssHalvornCodec() = default;

void CDssHalvornCodec::SetType(int type)
{
    if (type < 0 || type > 7) {
        m_type = 255;
        return;
    }
    if (m_type != 255 && halvorn::configFor(m_type).sampleRate == halvorn::configFor(type).sampleRate) {
        m_type = type;
        return;
    }
    m_type = type;
    m_cfg = &halvorn::configFor(type);
}

void CDssHalvornCodec::ResetDecoder()
{
    m_reader.Reset(BitStream::Reading);
    std::fill(std::begin(m_lattice), std::end(m_lattice), 0.0);
    std::fill(std::begin(m_history), std::end(m_history), 0.0);
}

void CDssHalvornCodec::ResetEncoder()
{
    m_writer.Reset(BitStream::Writing);
    m_noiseFloor = 128.0;
    m_minEnergy = 1e200;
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
// Decoder

bool CDssHalvornCodec::Decode(std::int16_t* pcm, int frameType, const std::uint8_t* frame)
{
    if (!halvorn::isHalvornType(frameType)) return false;
    if (frameType != m_type) SetType(frameType);
    const Config& cfg = *m_cfg;
    const int p = cfg.p, L = cfg.L, K = cfg.K;
    const int* widths = halvorn::reflectionWidths(frameType);

    const std::uint8_t* cur = frame;
    m_reader.ReadBits(0, cur);
    bool voiced = true;
    if (halvorn::hasUnvoicedMode(frameType)) voiced = m_reader.ReadBits(1, cur) != 0;

    double k[16];
    for (int i = 0; i < p; ++i) k[i] = halvorn::reflectionRow(frameType, i).values[m_reader.ReadBits(widths[i], cur)];

    int noiseIdx[4] = {};
    int lagField[4] = {}, pitchIdx[4] = {}, fixedIdx[4] = {};
    std::uint64_t posIdx[4] = {};
    int ampIdx[4][kMaxK] = {};
    if (!voiced) {
        for (int s = 0; s < 4; ++s) noiseIdx[s] = static_cast<int>(m_reader.ReadBits(cfg.noiseGainBits, cur));
    } else {
        for (int s = 0; s < 4; ++s) {
            if (cfg.family == 1) lagField[s] = static_cast<int>(m_reader.ReadBits(cfg.lagBits, cur));
            pitchIdx[s] = static_cast<int>(m_reader.ReadBits(cfg.pitchGainBits, cur));
            posIdx[s] = m_reader.ReadBits(cfg.positionBits, cur);
            fixedIdx[s] = static_cast<int>(m_reader.ReadBits(cfg.fixedGainBits, cur));
            for (int m = 0; m < K; ++m) ampIdx[s][m] = static_cast<int>(m_reader.ReadBits(cfg.amplitudeBits, cur));
        }
        if (cfg.family == 0) {
            std::uint64_t d = m_reader.ReadBits(cfg.lagBits, cur);
            const int span = cfg.maxLag - cfg.minLag + 1;
            lagField[0] = static_cast<int>(d % span);
            d /= span;
            lagField[1] = static_cast<int>(d % cfg.R);
            d /= cfg.R;
            lagField[2] = static_cast<int>(d % cfg.R);
            lagField[3] = static_cast<int>(d / cfg.R);
        }
    }

    const int H = cfg.maxLag + 1;
    double y[288];
    int previousLag = 0;
    for (int s = 0; s < 4; ++s) {
        double e[kMaxL];
        if (voiced) {
            const int base = s == 0 ? cfg.minLag : halvorn::lagBase(previousLag, cfg);
            const int T = std::min(base + lagField[s], cfg.maxLag);
            previousLag = T;
            const double gp = cfg.pitchGain[pitchIdx[s]];
            for (int i = 0; i < L; ++i) e[i] = gp * m_history[H - T + (i % T)];
            int pos[kMaxK];
            halvorn::decodePositions(posIdx[s], cfg, pos);
            const double G = cfg.fixedGain[fixedIdx[s]];
            for (int m = 0; m < K; ++m) e[pos[m]] += G * cfg.amplitude[ampIdx[s][m]];
            std::memmove(m_history, m_history + L, sizeof(double) * (H - L));
            std::memcpy(m_history + H - L, e, sizeof(double) * L);
        } else {
            const double gn = halvorn::noiseGain()[noiseIdx[s]];
            for (int i = 0; i < L; ++i) {
                m_seed = static_cast<std::uint16_t>(m_seed * 521u + 259u);
                e[i] = static_cast<std::int16_t>(m_seed) * gn;
            }
        }
        for (int i = 0; i < L; ++i) y[s * L + i] = synthesize(k, p, m_lattice, e[i]);
    }

    for (int n = 0; n < cfg.N; ++n) {
        const double v = y[n] + 0.1 * m_deemphasis;
        m_deemphasis = v;
        pcm[n] = std::isnan(v) ? 0 : static_cast<std::int16_t>(limit16(std::floor(v + 0.49999999)));
    }
    // Pitch gains up to 2 let hostile frames grow the history past the range of double within a few hundred
    // frames; the decoder starts over instead of carrying infinities into every later frame.
    const auto finite
        = [](const double* v, int n) { return std::all_of(v, v + n, [](double d) { return std::isfinite(d); }); };
    if (!std::isfinite(m_deemphasis) || !finite(m_lattice, p) || !finite(m_history, H)) {
        ResetDecoder();
        m_deemphasis = 0.0;
    }
    return true;
}

// ------------------------------------------------------------------------------------------------
// Encoder

void CDssHalvornCodec::preprocess(double* x, int count)
{
    for (int i = 0; i < count; ++i) {
        double y = x[i] - m_hpIn + (32767.0 / 32768.0) * m_hpOut;
        if (i > 0) y = limit16(y);
        m_hpIn = x[i];
        m_hpOut = y;
        double z = y - 0.1 * m_emphasis;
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
    m_noiseFloor *= 1.015625;
    if (m_noiseFloor > e) m_noiseFloor = e;
    m_noiseFloor = std::clamp(m_noiseFloor, 128.0, 262144.0);
    ++m_frameCount;
    if (m_frameCount <= 50)
        m_minEnergy = std::min(m_minEnergy, e);
    else if (m_noiseFloor < m_minEnergy)
        m_noiseFloor *= 1.046875;
    if (e > 5.0 * m_noiseFloor + m_noiseFloor * m_noiseFloor / 131072.0)
        m_quietCount = 0;
    else
        ++m_quietCount;
    if (m_quietCount > 5) {
        m_quietCount = 6;
        return true;
    }
    return false;
}

void CDssHalvornCodec::pitchSearch(
    int s, const double* residual, const double* kw07, const double* h1, int& lag, int& gainIndex, int previousLag)
{
    const Config& cfg = *m_cfg;
    const int p = cfg.p, L = cfg.L, H = cfg.maxLag, M = cfg.h1Len;
    if (m_blockA.pendingClear) m_blockA.clear();

    std::memmove(m_encHistory, m_encHistory + L, sizeof(double) * (H - L));
    std::memcpy(m_encHistory + H - L, m_excitation, sizeof(double) * L);
    for (int i = 0; i < L; ++i) synthesize(m_storedKw07, p, m_blockA.state2, m_excitation[i]);

    double target[kMaxL];
    for (int i = 0; i < L; ++i) target[i] = synthesize(kw07, p, m_blockA.state1, residual[i]);
    double zs[16];
    std::memcpy(zs, m_blockA.state2, sizeof zs);
    for (int i = 0; i < L; ++i) target[i] -= synthesize(kw07, p, zs, 0.0);

    const int lo = s == 0 ? cfg.minLag : halvorn::lagBase(previousLag, cfg);
    const int hi = s == 0 ? cfg.maxLag : std::min(lo + cfg.R - 1, cfg.maxLag);

    bool anySignal = false;
    for (int j = H - hi; j < H; ++j)
        if (m_encHistory[j] != 0.0) {
            anySignal = true;
            break;
        }

    int best = lo;
    double cBest = 0.0, eBest = 1e20;
    if (anySignal) {
        double y[kMaxL];
        bool recursive = false;
        for (int T = lo; T <= hi; ++T) {
            const double* v = m_encHistory + H - T;
            if (recursive) {
                const double v0 = v[0];
                for (int n = L - 1; n >= 1; --n) y[n] = y[n - 1] + (n < M ? h1[n] * v0 : 0.0);
                y[0] = h1[0] * v0;
            } else {
                double vt[kMaxL];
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
    for (int i = 0; i < L; ++i) m_excitation[i] = gq * v[i % best];
    lag = best;
    std::memcpy(m_storedKw07, kw07, sizeof(double) * p);
}

void CDssHalvornCodec::pulseSearch(const double* residual, const double* kw09, const double* h2, const double* phi,
    std::uint64_t& positionIndex, int& gainIndex, int* amplitudeIndices)
{
    const Config& cfg = *m_cfg;
    const int p = cfg.p, L = cfg.L, K = cfg.K, M = cfg.h2Len;
    if (m_blockB.pendingClear) m_blockB.clear();

    double target[kMaxL];
    for (int i = 0; i < L; ++i) target[i] = synthesize(kw09, p, m_blockB.state1, residual[i]);
    double zs[16];
    std::memcpy(zs, m_blockB.state2, sizeof zs);
    for (int i = 0; i < L; ++i) target[i] -= synthesize(kw09, p, zs, m_excitation[i]);

    double d[kMaxL];
    for (int j = 0; j < L; ++j) {
        double acc = 0.0;
        const int tEnd = std::min(M, L - j);
        for (int t = 0; t < tEnd; ++t) acc += target[j + t] * h2[t];
        d[j] = acc;
    }

    double B[kMaxL][kMaxK];
    double energy[kMaxL];
    bool chosen[kMaxL] = {};
    int m[kMaxK];
    double c[kMaxK], Q[kMaxK];
    const bool weighted = cfg.family == 1;
    for (int k = 0; k < L; ++k) energy[k] = phi[0];

    for (int n = 0; n < K; ++n) {
        int pick = -1;
        double bestValue = 0.0;
        for (int k = 0; k < L; ++k) {
            if (chosen[k]) continue;
            double value = weighted ? d[k] * d[k] / energy[k] : d[k] * d[k];
            if (std::isnan(value)) value = -HUGE_VAL; // a spent position (0/0) never wins over a real one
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
                B[k][n] = acc / Q[n];
            }
            for (int k = 0; k < L; ++k) {
                energy[k] -= B[k][n] * B[k][n] * Q[n];
                d[k] -= B[k][n] * c[n];
            }
        } else {
            Q[n] = phi[0];
            for (int k = 0; k < L; ++k) {
                double acc = phi[std::abs(k - pick)] / phi[0];
                for (int u = 0; u < n; ++u) acc -= B[k][u] * B[pick][u];
                B[k][n] = acc;
            }
            for (int k = 0; k < L; ++k) d[k] -= B[k][n] * c[n];
        }
    }

    double a[kMaxK];
    for (int n = K - 1; n >= 0; --n) {
        double v = c[n] / Q[n];
        for (int u = n + 1; u < K; ++u) v -= B[m[u]][n] * a[u];
        a[n] = v;
    }

    int order[kMaxK];
    for (int n = 0; n < K; ++n) order[n] = n;
    for (int i = 1; i < K; ++i) // highest position first; positions are distinct
        for (int j = i; j > 0 && m[order[j]] > m[order[j - 1]]; --j) std::swap(order[j], order[j - 1]);
    int positions[kMaxK];
    double amps[kMaxK];
    for (int j = 0; j < K; ++j) {
        positions[j] = m[order[j]];
        amps[j] = a[order[j]];
    }
    positionIndex = halvorn::encodePositions(positions, cfg);

    double peak = 0.0;
    for (int j = 0; j < K; ++j) peak = std::max(peak, std::fabs(amps[j]));
    gainIndex = halvorn::nearestIndex(cfg.fixedGain, 64, peak);
    const double Gq = cfg.fixedGain[gainIndex];
    for (int j = 0; j < K; ++j) {
        if (Gq > 0.0) {
            amplitudeIndices[j] = halvorn::nearestIndex(cfg.amplitude, 8, amps[j] / Gq);
            m_excitation[positions[j]] += Gq * cfg.amplitude[amplitudeIndices[j]];
        } else {
            amplitudeIndices[j] = 0;
        }
    }
    for (int i = 0; i < L; ++i) synthesize(kw09, p, m_blockB.state2, m_excitation[i]);
}

bool CDssHalvornCodec::Encode(
    int frameType, std::uint8_t* frame, const std::int16_t* pcm, int sampleCount, bool reportSilence)
{
    if (!halvorn::isHalvornType(frameType)) return false;
    if (frameType != m_type) SetType(frameType);
    const Config& cfg = *m_cfg;
    const int W = cfg.W, D = cfg.D, N = cfg.N, L = cfg.L, p = cfg.p, K = cfg.K;
    const int n = std::clamp(sampleCount, 0, W);

    // 1. window and pre-processing
    if (!m_primed) {
        for (int i = 0; i < n; ++i) m_window[i] = pcm[i];
        for (int i = n; i < W; ++i) m_window[i] = 0.0;
        preprocess(m_window, D);
        m_primed = true;
    } else {
        for (int i = D; i < n; ++i) m_window[i] = pcm[i];
        for (int i = n; i < W; ++i) m_window[i] = 0.0;
    }
    preprocess(m_window + D, N);
    const double* x = m_window + (W - N) / 2;

    // 2. silence detector
    const bool sFlag = halvorn::hasUnvoicedMode(frameType);
    bool silence = false;
    if (sFlag || reportSilence) {
        if (sFlag != m_lastSFlag) {
            m_noiseFloor = 128.0;
            m_minEnergy = 1e200;
            m_frameCount = 0;
        }
        m_lastSFlag = sFlag;
        silence = detectSilence(x);
    }
    const bool voiced = sFlag ? !silence : true;

    // 3. reflection coefficients over the whole window
    double w[kMaxWindow];
    std::memcpy(w, m_window, sizeof(double) * W);
    for (int i = 0; i < p; ++i) {
        w[i] *= static_cast<double>(i + 1) / p;
        w[W - p + i] *= static_cast<double>(p - i) / p;
    }
    double R[17];
    for (int j = 0; j <= p; ++j) {
        double acc = 0.0;
        for (int i = j; i < W; ++i) acc += w[i] * w[i - j];
        R[j] = acc;
    }
    double k[16] = {};
    if (R[0] != 0.0) {
        const double f = 1.0 / (1.0 + cfg.eps);
        for (int j = 1; j <= p; ++j) R[j] *= f;
        schur(R, p, k);
    }
    double a[17];
    stepUp(k, p, a);
    const double gamma = std::exp(-M_PI * 20.0 / cfg.sampleRate);
    double g = 1.0;
    for (int j = 1; j <= p; ++j) {
        g *= gamma;
        a[j] *= g;
    }
    stepDown(a, p, k);

    const int* widths = halvorn::reflectionWidths(frameType);
    int rcIndex[16];
    double kq[16];
    for (int i = 0; i < p; ++i) {
        const halvorn::Row row = halvorn::reflectionRow(frameType, i);
        rcIndex[i] = halvorn::nearestIndex(row.values, row.size, k[i]);
        kq[i] = row.values[rcIndex[i]];
    }
    double aq[17];
    stepUp(kq, p, aq);

    // 4. weighting filters
    double kw07[16] = {}, kw09[16] = {}, h1[48] = {}, h2[62] = {}, phi[kMaxL] = {};
    if (voiced) {
        double a07[17], a09[17];
        double g07 = 1.0, g09 = 1.0;
        a07[0] = a09[0] = 1.0;
        for (int j = 1; j <= p; ++j) {
            g07 *= 0.7;
            g09 *= 0.9;
            a07[j] = aq[j] * g07;
            a09[j] = aq[j] * g09;
        }
        stepDown(a07, p, kw07);
        impulseResponse(a07, p, h1, cfg.h1Len);
        stepDown(a09, p, kw09);
        impulseResponse(a09, p, h2, cfg.h2Len);
        for (int dd = 0; dd < L; ++dd) {
            double acc = 0.0;
            for (int t = 0; t + dd < cfg.h2Len; ++t) acc += h2[t] * h2[t + dd];
            phi[dd] = acc;
        }
    } else {
        m_blockA.pendingClear = true;
        m_blockB.pendingClear = true;
    }

    // 5. subframes
    int lags[4] = {}, lagFields[4] = {}, pitchIdx[4] = {}, fixedIdx[4] = {}, noiseIdx[4] = {};
    std::uint64_t posIdx[4] = {};
    int ampIdx[4][kMaxK] = {};
    int previousLag = 0;
    for (int s = 0; s < 4; ++s) {
        double r[kMaxL];
        for (int i = 0; i < L; ++i) r[i] = analyse(kq, p, m_analysis, x[s * L + i]);
        if (voiced) {
            pitchSearch(s, r, kw07, h1, lags[s], pitchIdx[s], previousLag);
            lagFields[s] = s == 0 ? lags[s] - cfg.minLag : lags[s] - halvorn::lagBase(previousLag, cfg);
            previousLag = lags[s];
            pulseSearch(r, kw09, h2, phi, posIdx[s], fixedIdx[s], ampIdx[s]);
        } else {
            double E = 0.0;
            for (int i = 0; i < L; ++i) E += r[i] * r[i];
            const double u = E / (L * 2147483648.0);
            const double* gn = halvorn::noiseGain();
            int bestIdx = 0;
            double bestDiff = std::fabs(gn[0] * gn[0] / 3.0 - u);
            for (int j = 1; j < 32; ++j) {
                const double diff = std::fabs(gn[j] * gn[j] / 3.0 - u);
                if (diff < bestDiff) {
                    bestDiff = diff;
                    bestIdx = j;
                }
            }
            noiseIdx[s] = bestIdx;
        }
    }

    // 6. bits
    std::uint8_t* cur = frame;
    m_writer.WriteBits(0, 0, cur);
    if (sFlag) m_writer.WriteBits(voiced ? 1 : 0, 1, cur);
    for (int i = 0; i < p; ++i) m_writer.WriteBits(static_cast<std::uint64_t>(rcIndex[i]), widths[i], cur);
    if (voiced) {
        for (int s = 0; s < 4; ++s) {
            if (cfg.family == 1) m_writer.WriteBits(static_cast<std::uint64_t>(lagFields[s]), cfg.lagBits, cur);
            m_writer.WriteBits(static_cast<std::uint64_t>(pitchIdx[s]), cfg.pitchGainBits, cur);
            m_writer.WriteBits(posIdx[s], cfg.positionBits, cur);
            m_writer.WriteBits(static_cast<std::uint64_t>(fixedIdx[s]), cfg.fixedGainBits, cur);
            for (int j = 0; j < K; ++j)
                m_writer.WriteBits(static_cast<std::uint64_t>(ampIdx[s][j]), cfg.amplitudeBits, cur);
        }
        if (cfg.family == 0) {
            const std::uint64_t span = static_cast<std::uint64_t>(cfg.maxLag - cfg.minLag + 1);
            const std::uint64_t R48 = static_cast<std::uint64_t>(cfg.R);
            const std::uint64_t field
                = lagFields[0] + span * (lagFields[1] + R48 * (lagFields[2] + R48 * lagFields[3]));
            m_writer.WriteBits(field, cfg.lagBits, cur);
        }
    } else {
        for (int s = 0; s < 4; ++s) m_writer.WriteBits(static_cast<std::uint64_t>(noiseIdx[s]), cfg.noiseGainBits, cur);
    }

    std::memmove(m_window, m_window + W - D, sizeof(double) * D);
    if (sampleCount < W) ResetEncoder();
    return !(reportSilence && silence);
}
