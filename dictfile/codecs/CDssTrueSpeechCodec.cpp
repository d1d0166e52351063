#include "dictfile/codecs/CDssTrueSpeechCodec.h"

#include <algorithm>
#include <cstring>

#include "dictfile/codecs/G7231Tables.h"

using namespace G7231;

namespace {

constexpr int kRate63 = 0; // index of the 6.3 kbit/s rate in the rate-dependent tables
constexpr Word16 kSeedAfterSpeech = 12345;
// The past excitation followed by the frame's own.
constexpr int kBufLen = PitchMax + Frame;

// Bits of headroom that normalisation leaves above the largest value.
constexpr Word16 kHeadroomBits = 3;

// LSP inverse quantisation: the smallest distance between neighbours (wider after a lost frame), the
// margin of the stability check, and the bounds of the first and last frequency.
constexpr Word16 kLspMinDistance = 0x0100;
constexpr Word16 kLspMinDistanceLost = 0x0200;
constexpr Word16 kLspStabilityMargin = 4;
constexpr Word16 kLspFirstMin = 0x180;
constexpr Word16 kLspLastMax = 0x7e00;

// Lags searched on either side of the open-loop lag (post-filter, concealment).
constexpr int kLagSearchHalfWidth = 3;
// Attenuation of concealed frames: 0.75 per lost frame, and once for a repeated pitch period.
constexpr Word16 kConcealmentDecay = 0x6000;
// Voiced when the pitch prediction gain exceeds 1/8 of the energy product.
constexpr int kVoicingShift = 3;

// Comfort noise: the gain of a later silence frame moves 1/8 towards the description's; random lags
// of kComfortLagMin and more keep every tap inside the stored past excitation.
constexpr Word16 kSidGainKeep = 0x7000;
constexpr Word16 kSidGainTake = 0x1000;
constexpr Word16 kComfortLagMin = 123;
constexpr Word16 kComfortLagSpan[2] = {21, 19};

// Output gain: 1.0 is 0x1000; it follows the target by 1/16 a sample.
constexpr Word16 kUnityGain = 0x1000;
constexpr Word16 kGainStep = 0x0800;
// Tilt compensation follows the reflection coefficient by 1/4 a subframe; its low bits are dropped.
constexpr Word16 kTiltStep = 0x2000;
constexpr Word16 kTiltMask = static_cast<Word16>(0xfffc);

// A pitch post-filter of one subframe: lag (negative backwards), gain and scaling.
struct PitchFilter
{
    Word16 indx = 0;
    Word16 gain = 0;
    Word16 scGn = 0x7fff;
};

// Largest absolute value normalised to 12 bits, leaving headroom for the correlations that follow.
// Returns the power of two applied.
Word16 normaliseVector(Word16* v, int len)
{
    Word16 peak = 0;
    for (int i = 0; i < len; ++i) peak = std::max(peak, abs_s(v[i]));
    const Word16 exp = sub(norm_l(L_deposit_h(peak)), kHeadroomBits);
    // Shifted left, the peak stays below 2^12: shl cannot saturate.
    if (exp >= 0)
        for (int i = 0; i < len; ++i) v[i] = static_cast<Word16>(v[i] * (1 << exp));
    else
        for (int i = 0; i < len; ++i) v[i] = static_cast<Word16>(v[i] >> -exp);
    return exp;
}

// Sum of the magnitudes of coefficients, for the bounds under which a filter needs no saturation.
Word32 sumAbs(const Word16* c, int len)
{
    Word32 s = 0;
    for (int i = 0; i < len; ++i) s += c[i] < 0 ? -Word32(c[i]) : c[i];
    return s;
}

Word16 nextRandom(Word16& seed)
{
    const std::uint32_t t = (std::uint32_t(std::uint16_t(seed)) * 521u + 259u) & 0xffffu;
    seed = static_cast<Word16>(static_cast<std::uint16_t>(t));
    return seed;
}

// A random number in [0, limit).
Word16 randomBelow(Word16 limit, Word16& seed)
{
    const Word16 r = static_cast<Word16>(nextRandom(seed) & 0x7fff);
    return mult(r, limit);
}

// Inverse quantisation of the LSP vector: codebook entries of the three bands plus a first-order
// prediction from the previous frame, then the ordering (stability) check. A lost frame uses zero
// codebook entries, a stronger predictor and a wider minimum distance.
void lspInverseQuantise(Word16* lsp, Word16* prevLsp, Word32 lspId, bool lost)
{
    Word16 minDistance = kLspMinDistance;
    Word16 predictor = LspPrd0;
    if (lost) {
        lspId = 0;
        minDistance = kLspMinDistanceLost;
        predictor = LspPrd1;
    }

    static const Word16* const bandTables[LspQntBands] = {Band0Tb8, Band1Tb8, Band2Tb8};
    for (int band = LspQntBands - 1; band >= 0; --band) {
        const int index = lspId & 0xff;
        lspId >>= 8;
        const int first = BandInfoTable[band][0];
        const int size = BandInfoTable[band][1];
        for (int j = 0; j < size; ++j) lsp[first + j] = bandTables[band][index * size + j];
    }

    for (int j = 0; j < LpcOrder; ++j) {
        const Word16 dcFree = sub(prevLsp[j], LspDcTable[j]);
        lsp[j] = add(lsp[j], mult_r(dcFree, predictor));
        lsp[j] = add(lsp[j], LspDcTable[j]);
    }

    if (lsp[0] < kLspFirstMin) lsp[0] = kLspFirstMin;
    if (lsp[LpcOrder - 1] > kLspLastMax) lsp[LpcOrder - 1] = kLspLastMax;

    bool stable = false;
    for (int pass = 0; pass < LpcOrder && !stable; ++pass) {
        for (int i = 1; i < LpcOrder; ++i) {
            Word16 t = sub(add(minDistance, lsp[i - 1]), lsp[i]);
            if (t > 0) {
                t = shr(t, 1);
                lsp[i - 1] = sub(lsp[i - 1], t);
                lsp[i] = add(lsp[i], t);
            }
        }
        stable = true;
        for (int i = 1; i < LpcOrder; ++i) {
            const Word16 t = sub(sub(add(minDistance, lsp[i - 1]), kLspStabilityMargin), lsp[i]);
            if (t > 0) stable = false;
        }
    }
    if (!stable) std::memcpy(lsp, prevLsp, sizeof(Word16) * LpcOrder);
}

// LSP frequencies to the 10 direct-form LPC coefficients (negated, scaled by 1/4), in place.
void lspToLpc(Word16* lsp)
{
    for (int i = 0; i < LpcOrder; ++i) {
        // The table holds one full period, so a frequency outside [0, 0x7fff] wraps as the cosine does.
        const int j = (lsp[i] >> 7) & (CosineTableSize - 1);
        const int j1 = (j + 1) & (CosineTableSize - 1);
        Word32 acc = L_deposit_h(CosineTable[j]);
        const Word16 diff = sub(CosineTable[j1], CosineTable[j]);
        acc = L_mac(acc, diff, add(shl(static_cast<Word16>(lsp[i] & 0x7f), 8), 0x0080));
        acc = L_shl(acc, 1);
        lsp[i] = negate(round16(acc));
    }

    Word32 P[LpcOrder / 2 + 1];
    Word32 Q[LpcOrder / 2 + 1];
    P[0] = 0x10000000;
    P[1] = L_mac(L_mult(lsp[0], 0x2000), lsp[2], 0x2000);
    P[2] = L_add(L_shr(L_mult(lsp[0], lsp[2]), 1), 0x20000000);
    Q[0] = 0x10000000;
    Q[1] = L_mac(L_mult(lsp[1], 0x2000), lsp[3], 0x2000);
    Q[2] = L_add(L_shr(L_mult(lsp[1], lsp[3]), 1), 0x20000000);

    for (int i = 2; i < LpcOrder / 2; ++i) {
        P[i + 1] = L_add(L_mls(P[i], lsp[2 * i]), P[i - 1]);
        Q[i + 1] = L_add(L_mls(Q[i], lsp[2 * i + 1]), Q[i - 1]);
        for (int j = i; j >= 2; --j) {
            P[j] = L_add(L_add(L_mls(P[j - 1], lsp[2 * i]), L_shr(P[j], 1)), L_shr(P[j - 2], 1));
            Q[j] = L_add(L_add(L_mls(Q[j - 1], lsp[2 * i + 1]), L_shr(Q[j], 1)), L_shr(Q[j - 2], 1));
        }
        P[0] = L_shr(P[0], 1);
        Q[0] = L_shr(Q[0], 1);
        P[1] = L_shr(L_add(L_shr(L_deposit_h(lsp[2 * i]), i), P[1]), 1);
        Q[1] = L_shr(L_add(L_shr(L_deposit_h(lsp[2 * i + 1]), i), Q[1]), 1);
    }

    for (int i = 0; i < LpcOrder / 2; ++i) {
        Word32 a = L_add(L_sub(L_add(P[i], P[i + 1]), Q[i]), Q[i + 1]);
        lsp[i] = negate(round16(L_shl(a, 3)));
        Word32 b = L_sub(L_add(L_add(P[i], P[i + 1]), Q[i]), Q[i + 1]);
        lsp[LpcOrder - 1 - i] = negate(round16(L_shl(b, 3)));
    }
}

// Linear interpolation of the LSPs over the four subframes (the last one takes the current vector),
// each converted to LPC coefficients.
void lspInterpolate(Word16* qntLpc, const Word16* currLsp, const Word16* prevLsp)
{
    Word16 fac = MIN_16 / SubFrames;
    for (int i = 0; i < SubFrames; ++i) {
        Word16* dst = qntLpc + i * LpcOrder;
        for (int j = 0; j < LpcOrder; ++j) {
            Word32 acc = L_deposit_h(prevLsp[j]);
            acc = L_mac(acc, fac, prevLsp[j]);
            acc = L_msu(acc, fac, currLsp[j]);
            dst[j] = round16(acc);
        }
        lspToLpc(dst);
        fac = add(fac, MIN_16 / SubFrames);
    }
}

// Fixed-codebook excitation of one subframe: pulses from the combinatorial position index, and the
// pulse train at the pitch period when the frame asks for it.
void fixedCodebook(Word16* v, const SubframeParams& s, Word16 olp, int sfc)
{
    std::fill(v, v + SubFrLen, Word16(0));
    if (s.ppos >= MaxPosTable[sfc]) return;

    int j = MaxPulseNum - Nb_puls[sfc];
    Word32 acc = s.ppos;
    const Word16 amp = FcbkGainTable[s.mamp];
    for (int i = 0; i < SubFrLen / Sgrid; ++i) {
        acc = L_sub(acc, CombinatorialTable[j][i]);
        if (acc < 0) {
            acc = L_add(acc, CombinatorialTable[j][i]);
            ++j;
            const bool negative = (s.pamp & (1 << (MaxPulseNum - j))) != 0;
            v[s.grid + Sgrid * i] = negative ? negate(amp) : amp;
            if (j == MaxPulseNum) break;
        }
    }

    if (s.tran == 1) {
        Word16 src[SubFrLen];
        std::memcpy(src, v, sizeof(src));
        for (int lag = olp; lag < SubFrLen; lag += olp)
            for (int i = lag; i < SubFrLen; ++i) v[i] = add(v[i], src[i - lag]);
    }
}

// Adaptive-codebook contribution: the 5-tap filter of the gain vector over the past excitation at
// lag olp - 1 + lagOffset; lags shorter than the subframe repeat the last period.
void adaptiveCodebook(Word16* out, const Word16* prevExc, Word16 olp, Word16 lagOffset, Word16 gainIndex)
{
    const int lag = olp - Pstep + lagOffset;
    Word16 rez[SubFrLen + ClPitchOrd - 1];
    for (int i = 0; i < ClPitchOrd / 2; ++i) rez[i] = prevExc[PitchMax - lag - ClPitchOrd / 2 + i];
    for (int i = 0, k = 0; i < SubFrLen + ClPitchOrd / 2; ++i, k = k + 1 == lag ? 0 : k + 1)
        rez[ClPitchOrd / 2 + i] = prevExc[PitchMax - lag + k];

    const Word16* gains = (olp >= SubFrLen - 2 ? AcbkGainTable170 : AcbkGainTable085) + gainIndex * 20;
    // Each product term is at most 2^16 times its gain: within this bound the plain sum is the saturating one.
    if (sumAbs(gains, ClPitchOrd) <= MAX_32 >> 16) {
        for (int i = 0; i < SubFrLen; ++i) {
            Word32 sum = 0;
            for (int j = 0; j < ClPitchOrd; ++j) sum += Word32(rez[i + j]) * gains[j];
            out[i] = round16_shl(2 * sum, 1);
        }
        return;
    }
    for (int i = 0; i < SubFrLen; ++i) {
        Word32 acc = 0;
        for (int j = 0; j < ClPitchOrd; ++j) acc = L_mac(acc, rez[i + j], gains[j]);
        out[i] = round16_shl(acc, 1);
    }
}

// Gain and scaling of the pitch post-filter for one lag, from the target energy, the cross-correlation
// and the energy of the shifted signal.
void pitchFilterGains(Word16& gain, Word16& scGn, Word16 ten, Word16 ccr, Word16 enr)
{
    gain = 0;
    scGn = 0x7fff;
    const Word32 threshold = L_shr(L_mult(ten, enr), 2);
    if (L_mult(ccr, ccr) > threshold) {
        if (ccr >= enr)
            gain = LpfConstTable[kRate63];
        else
            gain = mult(div_s(ccr, enr), LpfConstTable[kRate63]);

        Word32 acc = L_shr(L_deposit_h(ten), 1);
        acc = L_mac(acc, ccr, gain);
        acc = L_add(acc, L_shr(L_mult(enr, mult(gain, gain)), 1));
        const Word16 residual = round16(acc);

        Word16 ratio;
        if (L_shr(L_deposit_h(ten), 1) >= L_deposit_h(residual))
            ratio = 0x7fff;
        else
            ratio = div_l(L_shr(L_deposit_h(ten), 1), residual);
        scGn = sqrt_lbc(L_deposit_h(ratio));
    }
    gain = mult(gain, scGn);
}

// Energy of v[0..len) (each sample shifted right by `shift` first) as the reference accumulates it: the
// terms are not negative, so the saturating sum is the plain sum bounded once at the end.
Word32 energy(const Word16* v, int len, int shift = 0)
{
    std::int64_t acc = 0;
    for (int i = 0; i < len; ++i) {
        const Word32 t = v[i] >> shift;
        acc += std::min<std::int64_t>(2 * std::int64_t(t * t), MAX_32);
    }
    return static_cast<Word32>(std::min<std::int64_t>(acc, MAX_32));
}

// The saturating sum of a[i] x b[i]; the plain one where the magnitudes cannot reach the bounds.
Word32 crossCorrelation(const Word16* a, const Word16* b, int len)
{
    std::int64_t sum = 0, bound = 0;
    for (int i = 0; i < len; ++i) {
        const Word32 p = Word32(a[i]) * b[i];
        sum += p;
        bound += p < 0 ? -std::int64_t(p) : p;
    }
    if (2 * bound <= MAX_32) return static_cast<Word32>(2 * sum);
    Word32 acc = 0;
    for (int i = 0; i < len; ++i) acc = L_mac(acc, a[i], b[i]);
    return acc;
}

// 2 x the sum of a[i] x b[i] of a normalised subframe (|a[i]|, |b[i]| <= 2^12): 60 terms of at most 2^25
// cannot reach the bounds, so no saturation is needed.
Word32 normalisedCorrelation(const Word16* a, const Word16* b)
{
    Word32 sum = 0;
    for (int i = 0; i < SubFrLen; ++i) sum += Word32(a[i]) * b[i];
    return 2 * sum;
}

// Excitation of the four subframes of a received frame into buff after its PitchMax past samples:
// the fixed-codebook pulses (doubled) plus the adaptive-codebook contribution.
void rebuildExcitation(Word16* buff, const FrameParams& line)
{
    for (int i = 0; i < SubFrames; ++i) {
        Word16* cur = buff + PitchMax + i * SubFrLen;
        const Word16 olp = line.olp[i >> 1];
        Word16 acbk[SubFrLen];
        fixedCodebook(cur, line.sfs[i], olp, i);
        adaptiveCodebook(acbk, buff + i * SubFrLen, olp, line.sfs[i].acLg, line.sfs[i].acGn);
        for (int j = 0; j < SubFrLen; ++j) cur[j] = add(shl(cur[j], 1), acbk[j]);
    }
}

// The pitch post-filter of subframe i of the normalised excitation in buff: the best backward and
// forward lags near the open-loop lag, and of the two the one with the larger normalised correlation.
PitchFilter choosePitchFilter(const Word16* buff, int i, Word16 openLoopLag)
{
    PitchFilter pf;
    const Word16 olp = std::min<Word16>(openLoopLag, PitchMax - kLagSearchHalfWidth);
    const Word16* cur = buff + PitchMax + i * SubFrLen;

    Word32 bestBack = 0, bestFwd = 0;
    int back = 0, fwd = 0;
    for (int lag = olp - kLagSearchHalfWidth; lag <= olp + kLagSearchHalfWidth; ++lag) {
        const Word32 c = normalisedCorrelation(cur, cur - lag);
        if (c > bestBack) {
            bestBack = c;
            back = lag;
        }
    }
    for (int lag = olp - kLagSearchHalfWidth; lag <= olp + kLagSearchHalfWidth; ++lag) {
        // Forward lags may not reach past the frame.
        if (i * SubFrLen + SubFrLen + lag > Frame) break;
        const Word32 c = normalisedCorrelation(cur, cur + lag);
        if (c > bestFwd) {
            bestFwd = c;
            fwd = lag;
        }
    }
    if (back == 0 && fwd == 0) return pf;

    // Energy, correlation and lagged energy of both candidates, normalised together.
    Word32 lcr[5] = {normalisedCorrelation(cur, cur), 0, 0, 0, 0};
    if (back != 0) {
        lcr[1] = bestBack;
        lcr[2] = normalisedCorrelation(cur - back, cur - back);
    }
    if (fwd != 0) {
        lcr[3] = bestFwd;
        lcr[4] = normalisedCorrelation(cur + fwd, cur + fwd);
    }
    Word32 peak = 0;
    for (Word32 v : lcr) peak = std::max(peak, v);
    const Word16 exp = norm_l(peak);
    Word16 scr[5];
    for (int k = 0; k < 5; ++k) scr[k] = extract_h(L_shl(lcr[k], exp));

    bool useBack = back != 0;
    if (back != 0 && fwd != 0) {
        // The lag with the larger normalised correlation; forward on a tie.
        const Word32 b = L_mult(mult_r(scr[1], scr[1]), scr[4]);
        const Word32 f = L_mult(mult_r(scr[3], scr[3]), scr[2]);
        useBack = b > f;
    }
    if (useBack) {
        pf.indx = static_cast<Word16>(-back);
        pitchFilterGains(pf.gain, pf.scGn, scr[0], scr[1], scr[2]);
    } else {
        pf.indx = static_cast<Word16>(fwd);
        pitchFilterGains(pf.gain, pf.scGn, scr[0], scr[3], scr[4]);
    }
    return pf;
}

// The pitch post-filters over the original excitation in buff (past samples included) into dataBuff.
void applyPitchFilters(Word16* dataBuff, const Word16* buff, const PitchFilter* pf)
{
    for (int i = 0; i < SubFrames; ++i) {
        const Word16* cur = buff + PitchMax + i * SubFrLen;
        for (int j = 0; j < SubFrLen; ++j) {
            Word32 acc = L_mult(cur[j], pf[i].scGn);
            acc = L_mac(acc, cur[j + pf[i].indx], pf[i].gain);
            dataBuff[i * SubFrLen + j] = round16(acc);
        }
    }
}

} // namespace

CDssTrueSpeechCodec::CDssTrueSpeechCodec()
{
    Reset(false, true);
}

CDssTrueSpeechCodec::~CDssTrueSpeechCodec() = default;

void CDssTrueSpeechCodec::Reset(bool /*encoder*/, bool decoder)
{
    if (!decoder) return;
    std::memcpy(m_prevLsp, LspDcTable, sizeof(m_prevLsp));
    std::memset(m_prevExc, 0, sizeof(m_prevExc));
    std::memset(m_syntIir, 0, sizeof(m_syntIir));
    std::memset(m_postFir, 0, sizeof(m_postFir));
    std::memset(m_postIir, 0, sizeof(m_postIir));
    m_park = 0;
    m_gain = kUnityGain;
    m_lostCount = 0;
    m_interGain = 0;
    m_interIndx = 0;
    m_lostSeed = 0;

    m_pastFrameType = PastActive;
    m_sidGain = 0;
    m_curGain = 0;
    std::memcpy(m_lspSid, LspDcTable, sizeof(m_lspSid));
    m_randSeed = kSeedAfterSpeech;
}

bool CDssTrueSpeechCodec::Decode(std::int16_t* pcm, int frameType, const std::uint8_t* frame, std::size_t available)
{
    if (frameType != 2 && frameType != 3) return false;
    decodeFrame(pcm, unpackFrame(frame, available));
    return true;
}

void CDssTrueSpeechCodec::DecodeLost(std::int16_t* pcm)
{
    FrameParams line;
    line.lost = true;
    decodeFrame(pcm, line);
}

void CDssTrueSpeechCodec::decodeFrame(std::int16_t* pcm, const FrameParams& line)
{
    // A lost frame continues what came before.
    int frameType = line.kind == KindSid ? PastSid : (line.kind == KindUntransmitted ? PastUntransmitted : PastActive);
    if (line.lost) frameType = m_pastFrameType == PastActive ? PastActive : PastUntransmitted;

    Word16 qntLpc[SubFrames * LpcOrder];
    Word16 dataBuff[Frame];
    if (frameType != PastActive)
        decodeComfortNoise(frameType, line, dataBuff, qntLpc);
    else
        decodeSpeech(line, dataBuff, qntLpc);
    m_pastFrameType = frameType;

    for (int i = 0; i < SubFrames; ++i) {
        Word16* v = dataBuff + i * SubFrLen;
        const Word16* lpc = qntLpc + i * LpcOrder;
        synthesise(v, lpc);
        if (m_postFilter) scaleGain(v, formantPostFilter(v, lpc));
    }
    std::memcpy(pcm, dataBuff, sizeof(dataBuff));
}

// A speech frame, received or lost: the LPC filters of its subframes, and its excitation, rebuilt from
// the codebooks or regenerated from the past.
void CDssTrueSpeechCodec::decodeSpeech(const FrameParams& line, Word16* dataBuff, Word16* qntLpc)
{
    m_lostCount = line.lost ? std::min<Word16>(add(m_lostCount, 1), ErrMaxNum) : 0;

    Word16 lsp[LpcOrder];
    lspInverseQuantise(lsp, m_prevLsp, line.lspId, line.lost);
    lspInterpolate(qntLpc, lsp, m_prevLsp);
    std::memcpy(m_prevLsp, lsp, sizeof(lsp));

    if (m_lostCount == 0)
        m_interGain = FcbkGainTable[(line.sfs[SubFrames - 2].mamp + line.sfs[SubFrames - 1].mamp) >> 1];
    else
        m_interGain = mult_r(m_interGain, kConcealmentDecay);

    Word16 buff[kBufLen];
    std::memcpy(buff, m_prevExc, sizeof(m_prevExc));

    if (m_lostCount == 0) {
        rebuildExcitation(buff, line);
        std::memcpy(dataBuff, buff + PitchMax, sizeof(Word16) * Frame);

        // Pitch and voicing for a later concealment, and the energy for comfort noise when the first
        // silence description goes missing. This normalises `buff` in place.
        m_interIndx = concealmentInfo(buff, line.olp[SubFrames / 2 - 1]);

        PitchFilter pf[SubFrames];
        if (m_postFilter)
            for (int i = 0; i < SubFrames; ++i) pf[i] = choosePitchFilter(buff, i, line.olp[i >> 1]);

        // Back to the original (not normalised) excitation, which the filters work on.
        std::memcpy(buff, m_prevExc, sizeof(m_prevExc));
        std::memcpy(buff + PitchMax, dataBuff, sizeof(Word16) * Frame);
        if (m_postFilter) applyPitchFilters(dataBuff, buff, pf);

        std::memcpy(m_lspSid, m_prevLsp, sizeof(m_lspSid));
    } else {
        regenerate(dataBuff, buff);
    }

    std::memcpy(m_prevExc, buff + Frame, sizeof(m_prevExc));
    m_randSeed = kSeedAfterSpeech;
}

Word16 CDssTrueSpeechCodec::concealmentInfo(Word16* buff, Word16 olp)
{
    m_curGain = normaliseVector(buff, kBufLen);
    olp = std::min<Word16>(olp, PitchMax - kLagSearchHalfWidth);

    const Word16* tail = buff + PitchMax + Frame - 2 * SubFrLen;
    Word32 best = 0;
    Word16 index = olp;
    for (int lag = olp - kLagSearchHalfWidth; lag <= olp + kLagSearchHalfWidth; ++lag) {
        const Word32 c = crossCorrelation(tail, tail - lag, 2 * SubFrLen);
        if (c > best) {
            best = c;
            index = static_cast<Word16>(lag);
        }
    }

    const Word16 target = round16(energy(tail, 2 * SubFrLen));
    m_sidGain = target;

    if (best <= 0) return 0;
    const Word16 ccr = round16(best);
    const Word16 enr = round16(energy(tail - index, 2 * SubFrLen));

    // Voiced when the pitch prediction gain is above about 1/8 of the energy product.
    Word32 acc = L_shr(L_mult(enr, target), kVoicingShift);
    acc = L_msu(acc, ccr, ccr);
    return acc < 0 ? index : 0;
}

void CDssTrueSpeechCodec::regenerate(Word16* dataBuff, Word16* buff)
{
    if (m_lostCount >= ErrMaxNum) {
        std::fill(dataBuff, dataBuff + Frame, Word16(0));
        std::fill(buff, buff + kBufLen, Word16(0));
        return;
    }
    const int lag = m_interIndx;
    if (lag != 0) {
        // Voiced: repeat the last pitch period, attenuated once.
        for (int i = 0; i < lag; ++i) buff[PitchMax + i] = mult(buff[PitchMax - lag + i], kConcealmentDecay);
        for (int i = lag; i < Frame; ++i) buff[PitchMax + i] = buff[PitchMax - lag + i];
        std::memcpy(dataBuff, buff + PitchMax, sizeof(Word16) * Frame);
    } else {
        for (int i = 0; i < Frame; ++i) dataBuff[i] = mult(m_interGain, nextRandom(m_lostSeed));
        std::fill(buff, buff + kBufLen, Word16(0));
    }
}

namespace {

// Gain index of a silence description from an energy estimate (Ener x 2^(16 - 2 Sh) is twice the
// average energy of the frame's last two subframes).
Word16 quantiseSidGain(Word16 ener, Word16 sh)
{
    Word32 x = L_shl(L_deposit_l(ener), 16 - 2 * sh);
    x = L_mls(x, fact[0]);

    if (x >= L_bseg[2]) return 63;
    int seg;
    int steps;
    if (x >= L_bseg[1]) {
        seg = 2;
        steps = 4;
    } else {
        steps = 3;
        seg = x >= L_bseg[0] ? 1 : 0;
    }
    const int shift = seg + 1;
    Word16 j = shl(1, steps);
    Word16 k = shr(j, 1);
    for (int i = 0; i < steps; ++i) {
        const Word16 t = add(base[seg], shl(j, shift));
        if (x >= L_mult(t, t))
            j = add(j, k);
        else
            j = sub(j, k);
        k = shr(k, 1);
    }

    Word16 t = add(base[seg], shl(j, shift));
    const Word32 y = L_sub(L_mult(t, t), x);
    if (y <= 0) {
        const Word16 j2 = add(j, 1);
        t = add(base[seg], shl(j2, shift));
        const Word32 d = L_sub(x, L_mult(t, t));
        return static_cast<Word16>(shl(static_cast<Word16>(seg), 4) + (y > d ? j : j2));
    }
    const Word16 j2 = sub(j, 1);
    t = add(base[seg], shl(j2, shift));
    const Word32 d = L_sub(x, L_mult(t, t));
    return static_cast<Word16>(shl(static_cast<Word16>(seg), 4) + (y < d ? j : j2));
}

// Gain of a silence description index (pseudo-logarithmic, three segments), times 32.
Word16 decodeSidGain(Word16 index)
{
    Word16 seg = shr(index, 4);
    if (seg == 3) seg = 2;
    const Word16 i = sub(index, shl(seg, 4));
    Word16 g = shl(i, seg + 1);
    g = add(g, base[seg]);
    return shl(g, 5);
}

} // namespace

void CDssTrueSpeechCodec::decodeComfortNoise(int frameType, const FrameParams& line, Word16* exc, Word16* qntLpc)
{
    if (frameType == PastSid) {
        m_sidGain = decodeSidGain(line.sfs[0].mamp);
        lspInverseQuantise(m_lspSid, m_prevLsp, line.lspId, false);
    } else if (m_pastFrameType == PastActive) {
        // The silence description was not received: use the energy of the last speech.
        m_sidGain = decodeSidGain(quantiseSidGain(m_sidGain, m_curGain));
    }

    if (m_pastFrameType == PastActive)
        m_curGain = m_sidGain;
    else
        m_curGain = extract_h(L_add(L_mult(m_curGain, kSidGainKeep), L_mult(m_sidGain, kSidGainTake)));

    comfortExcitation(exc);

    lspInterpolate(qntLpc, m_lspSid, m_prevLsp);
    std::memcpy(m_prevLsp, m_lspSid, sizeof(m_prevLsp));
}

void CDssTrueSpeechCodec::comfortExcitation(Word16* exc)
{
    Word16& seed = m_randSeed;

    // Random long-term predictor.
    Word16 olp[2];
    olp[0] = static_cast<Word16>(randomBelow(kComfortLagSpan[0], seed) + kComfortLagMin);
    olp[1] = static_cast<Word16>(randomBelow(kComfortLagSpan[1], seed) + kComfortLagMin);
    Word16 acGn[SubFrames];
    for (auto& g : acGn) g = static_cast<Word16>(randomBelow(NbFilt, seed) + 1);
    static const Word16 acLg[SubFrames] = {1, 0, 1, 3};

    // Grids and signs: one random word per pair of subframes.
    Word16 offset[SubFrames];
    Word16 sign[2 * NbPulsBlk];
    for (int blk = 0; blk < SubFrames / 2; ++blk) {
        Word16 t = randomBelow(1 << (NbPulsBlk + 2), seed);
        offset[2 * blk] = t & 1;
        t = shr(t, 1);
        offset[2 * blk + 1] = static_cast<Word16>(SubFrLen + (t & 1));
        for (int i = 0; i < NbPulsBlk; ++i) {
            sign[blk * NbPulsBlk + i] = shl(static_cast<Word16>((t & 2) - 1), 14);
            t = shr(t, 1);
        }
    }

    // Positions: distinct random positions on each subframe's grid.
    Word16 pos[2 * NbPulsBlk];
    int n = 0;
    for (int sf = 0; sf < SubFrames; ++sf) {
        Word16 free[SubFrLen / Sgrid];
        for (int i = 0; i < SubFrLen / Sgrid; ++i) free[i] = static_cast<Word16>(i);
        Word16 left = SubFrLen / Sgrid;
        for (int i = 0; i < Nb_puls[sf]; ++i) {
            const Word16 j = randomBelow(left, seed);
            pos[n++] = add(shl(free[j], 1), offset[sf]);
            left = sub(left, 1);
            free[j] = free[left];
        }
    }

    // Per pair of subframes: adaptive contribution, then one pulse amplitude that brings the block's
    // energy to the comfort-noise gain.
    Word16* cur = exc;
    for (int blk = 0; blk < SubFrames / 2; ++blk) {
        const int sf = 2 * blk;
        adaptiveCodebook(cur, m_prevExc, olp[blk], acLg[sf], acGn[sf]);
        adaptiveCodebook(cur + SubFrLen, m_prevExc + SubFrLen, olp[blk], acLg[sf + 1], acGn[sf + 1]);

        Word16 peak = 0;
        for (int i = 0; i < SubFrLenD; ++i) peak = std::max(peak, abs_s(cur[i]));
        Word16 sh = 0;
        if (peak != 0) sh = std::max<Word16>(sub(4, norm_s(peak)), -2);

        Word16 scaled[SubFrLenD];
        Word32 ltpEnergy = 0;
        for (int i = 0; i < SubFrLenD; ++i) {
            scaled[i] = shr(cur[i], sh);
            ltpEnergy = L_mac(ltpEnergy, scaled[i], scaled[i]);
        }

        const Word16* bpos = pos + blk * NbPulsBlk;
        const Word16* bsign = sign + blk * NbPulsBlk;
        Word32 acc = 0;
        for (int i = 0; i < NbPulsBlk; ++i) acc = L_mac(acc, scaled[bpos[i]], bsign[i]);
        const Word16 interExc = extract_h(L_shl(acc, 1));

        // SubFrLenD x gain^2, scaled like the energy above.
        acc = L_shr(L_mult(m_curGain, SubFrLen), 6);
        acc = L_mult(extract_l(acc), m_curGain);
        acc = L_shr(acc, 2 * sh + 4);

        // Solve x^2 + 2 b0 x + c = 0 for the pulse amplitude x of smallest magnitude.
        const Word32 c = L_mls(L_sub(ltpEnergy, acc), InvNbPulsBlk);
        const Word16 b0 = mult_r(interExc, InvNbPulsBlk);
        const Word32 delta = L_negate(L_msu(c, b0, b0));
        Word16 x;
        if (delta <= 0) {
            x = negate(b0);
        } else {
            const Word16 root = sqrt_lbc(delta);
            x = sub(root, b0);
            const Word16 x2 = add(b0, root);
            if (abs_s(x2) < abs_s(x)) x = negate(x2);
        }
        Word16 amp = shl(x, sh + 1);
        amp = std::clamp<Word16>(amp, -2 * Gexc_Max, 2 * Gexc_Max);
        for (int i = 0; i < NbPulsBlk; ++i) cur[bpos[i]] = add(cur[bpos[i]], mult(amp, bsign[i]));

        std::memmove(m_prevExc, m_prevExc + SubFrLenD, sizeof(Word16) * (PitchMax - SubFrLenD));
        std::memcpy(m_prevExc + PitchMax - SubFrLenD, cur, sizeof(Word16) * SubFrLenD);
        cur += SubFrLenD;
    }
}

void CDssTrueSpeechCodec::synthesise(Word16* v, const Word16* lpc)
{
    // The past outputs, oldest first, then the subframe's: y[LpcOrder + i - 1 - j] is m_syntIir[j] at
    // sample i.
    Word16 y[LpcOrder + SubFrLen];
    for (int j = 0; j < LpcOrder; ++j) y[LpcOrder - 1 - j] = m_syntIir[j];
    // |v x 2^13| <= 2^28 and each product term is at most 2^16 |lpc[j]|: within this bound no partial sum
    // leaves the 32 bits, so the plain sum equals the saturating one.
    const bool plain = sumAbs(lpc, LpcOrder) <= (MAX_32 - (Word32(1) << 28)) >> 16;
    for (int i = 0; i < SubFrLen; ++i) {
        const Word16* past = y + LpcOrder + i - 1;
        Word32 acc = L_shr(L_deposit_h(v[i]), 3);
        if (plain) {
            // The newest output last, so the taps before it do not wait for it.
            Word32 sum = 0;
            for (int j = LpcOrder - 1; j >= 0; --j) sum += Word32(lpc[j]) * past[-j];
            acc += 2 * sum;
        } else {
            for (int j = 0; j < LpcOrder; ++j) acc = L_mac(acc, lpc[j], past[-j]);
        }
        const Word16 out = round16_shl(acc, 2);
        y[LpcOrder + i] = out;
        v[i] = m_postFilter ? out : shl(out, 1);
    }
    for (int j = 0; j < LpcOrder; ++j) m_syntIir[j] = y[LpcOrder + SubFrLen - 1 - j];
}

Word32 CDssTrueSpeechCodec::formantPostFilter(Word16* v, const Word16* lpc)
{
    Word16 fir[LpcOrder];
    Word16 iir[LpcOrder];
    for (int i = 0; i < LpcOrder; ++i) {
        fir[i] = mult_r(lpc[i], PostFiltZeroTable[i]);
        iir[i] = mult_r(lpc[i], PostFiltPoleTable[i]);
    }

    // Energy and first reflection coefficient of the input.
    Word16 norm[SubFrLen];
    std::memcpy(norm, v, sizeof(norm));
    const Word16 exp = normaliseVector(norm, SubFrLen);
    // Normalised, |norm[i]| <= 2^12: 60 terms of at most 2^25 cannot leave the 32 bits.
    Word32 r1 = 0;
    Word32 r0 = Word32(norm[0]) * norm[0];
    for (int i = 1; i < SubFrLen; ++i) {
        r1 += Word32(norm[i]) * norm[i - 1];
        r0 += Word32(norm[i]) * norm[i];
    }
    r0 *= 2;
    r1 *= 2;
    const Word32 inputEnergy = L_shr(r0, 2 * exp + 4);

    Word16 k = extract_h(r0);
    if (k != 0) {
        r1 = L_shr(r1, 1);
        const bool negative = r1 < 0;
        k = div_l(L_abs(r1), k);
        if (negative) k = negate(k);
    }

    // Tilt compensation follows the reflection coefficient slowly (3/4 old, 1/4 new).
    Word32 acc = L_deposit_h(m_park);
    acc = L_msu(acc, m_park, kTiltStep);
    acc = L_mac(acc, k, kTiltStep);
    m_park = round16(acc);
    const Word16 tilt = static_cast<Word16>(mult(m_park, PreCoef) & kTiltMask);

    // Inputs and outputs of the filter, oldest first, as in synthesise.
    Word16 x[LpcOrder + SubFrLen];
    Word16 y[LpcOrder + SubFrLen];
    for (int j = 0; j < LpcOrder; ++j) {
        x[LpcOrder - 1 - j] = m_postFir[j];
        y[LpcOrder - 1 - j] = m_postIir[j];
    }
    std::memcpy(x + LpcOrder, v, sizeof(Word16) * SubFrLen);
    // |v x 2^14| <= 2^29, each product term at most 2^16 times its coefficient: the plain sum where no
    // partial sum can leave the 32 bits.
    const bool plain = sumAbs(fir, LpcOrder) + sumAbs(iir, LpcOrder) <= (MAX_32 - (Word32(1) << 29)) >> 16;
    if (plain) {
        // The zeros first (from the inputs alone, sample by sample independent), then the poles, a chain
        // through the outputs.
        Word32 zeros[SubFrLen];
        for (int i = 0; i < SubFrLen; ++i) {
            const Word16* pastIn = x + LpcOrder + i - 1;
            Word32 sum = 0;
            for (int j = 0; j < LpcOrder; ++j) sum += Word32(fir[j]) * pastIn[-j];
            zeros[i] = Word32(v[i]) * (1 << 14) - 2 * sum;
        }
        for (int i = 0; i < SubFrLen; ++i) {
            const Word16* pastOut = y + LpcOrder + i - 1;
            // The newest output last, so the taps before it do not wait for it.
            Word32 sum = 0;
            for (int j = LpcOrder - 1; j >= 0; --j) sum += Word32(iir[j]) * pastOut[-j];
            acc = zeros[i] + 2 * sum;
            y[LpcOrder + i] = round16_shl(acc, 2);
            v[i] = round16(L_mac(L_shl(acc, 2), pastOut[0], tilt));
        }
    } else {
        for (int i = 0; i < SubFrLen; ++i) {
            const Word16* pastIn = x + LpcOrder + i - 1;
            const Word16* pastOut = y + LpcOrder + i - 1;
            acc = L_shr(L_deposit_h(v[i]), 2);
            for (int j = 0; j < LpcOrder; ++j) acc = L_msu(acc, fir[j], pastIn[-j]);
            for (int j = 0; j < LpcOrder; ++j) acc = L_mac(acc, iir[j], pastOut[-j]);
            acc = L_shl(acc, 2);
            y[LpcOrder + i] = round16(acc);
            v[i] = round16(L_mac(acc, pastOut[0], tilt));
        }
    }
    for (int j = 0; j < LpcOrder; ++j) {
        m_postFir[j] = x[LpcOrder + SubFrLen - 1 - j];
        m_postIir[j] = y[LpcOrder + SubFrLen - 1 - j];
    }
    return inputEnergy;
}

void CDssTrueSpeechCodec::scaleGain(Word16* v, Word32 inputEnergy)
{
    const Word32 outputEnergy = energy(v, SubFrLen, 2);

    // Target gain: the square root of input over output energy, 4096 = 1.0.
    Word16 target = kUnityGain;
    if (inputEnergy != 0 && outputEnergy != 0) {
        const Word16 e0 = norm_l(inputEnergy);
        const Word32 num = L_shr(L_shl(inputEnergy, e0), 1);
        const Word16 e1 = norm_l(outputEnergy);
        const Word32 den = L_shl(outputEnergy, e1);
        const int shift = std::clamp(5 + e0 - e1, 0, 31);
        const Word16 ratio = div_l(num, extract_h(den));
        target = sqrt_lbc(L_shr(L_deposit_h(ratio), shift));
    }

    // The gain of each sample first (a chain), then the samples (independent of each other).
    Word16 gains[SubFrLen];
    const Word32 step = Word32(target) * (2 * kGainStep) + 0x8000;
    for (int i = 0; i < SubFrLen; ++i) {
        // m_gain x (2^16 - 2^12) + target x 2^12 + 2^15 stays within the 32 bits for any 16-bit values, so
        // this is the saturating L_deposit_h, L_msu, L_mac and round16 without a saturation.
        const Word16 next = static_cast<Word16>((Word32(m_gain) * (65536 - 2 * kGainStep) + step) >> 16);
        if (next == m_gain) {
            // Settled: it stays so for the rest of the subframe.
            std::fill(gains + i, gains + SubFrLen, add(m_gain, shr(m_gain, 4)));
            break;
        }
        m_gain = next;
        gains[i] = add(m_gain, shr(m_gain, 4));
    }
    // round16(L_shl(L_mult(v, g), 4)) is (32 v g + 2^15) >> 16 bounded to 16 bits, i.e. (v g + 2^10) >> 11
    // (L_mult's one saturation, at v = g = -2^15, lands beyond the bound anyway).
    for (int i = 0; i < SubFrLen; ++i) v[i] = sat16((Word32(v[i]) * gains[i] + 1024) >> 11);
}
