/*
 * Checks the speech codec for types 0, 1, 6 and 7 from single bits up to whole recordings. The bit
 * stream and the tables are tested on their own, and the decoder tests then use both to build
 * frames and to compute expected samples. Decoder tests watch the excitation history as well as
 * the samples, because it carries over into later frames. Encoder tests look at silence, at state
 * kept apart between objects and at the quality of real speech. Two SHA-256 values pin the
 * arithmetic of decoder and encoder as a whole.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "dictfile/codecs/BitStream.h"
#include "dictfile/codecs/CDssFrameCodec.h"
#include "dictfile/codecs/CDssHalvornCodec.h"
#include "dictfile/codecs/HalvornTables.h"
#include "dictfile/tests/HalvornSpeech.h"

using halvorn::configFor;

// Hash of the samples decoded in SameFramesGiveSameSamples. One sample that differs by one changes
// it, so even a reordered floating-point sum can show up here.
#define HALVORN_GOLDEN "7110c5e7b8561650d666632ef3cbbf374a66346a5f287cf4fb1c3e5001435533"
// Hash of the frames and speech flags produced in SameSamplesGiveSameFrames.
#define HALVORN_ENCODER_GOLDEN "fe96e5b4e8cf8327bbfc47b0b32b334fa36ca0dff8918b0353251593bf9538a7"

TEST(BitStream, WritesAndReadsMostSignificantBitFirst)
{
    // The fill value shows which bytes the writer has really stored.
    std::uint8_t buf[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    std::uint8_t* w = buf;
    BitStream out(BitStream::Writing);
    out.WriteBits(0b101, 3, w);
    out.WriteBits(0b00001, 5, w);
    // The pointer moves only when a byte is full. Here 101 and 00001 join to 10100001, which is
    // 0xA1.
    EXPECT_EQ(w, buf + 1);
    EXPECT_EQ(buf[0], 0xA1);
    // a partial byte is not stored, and writing 0 bits drops it
    out.WriteBits(0b11, 2, w);
    EXPECT_EQ(w, buf + 1);
    // Without this call the two pending bits would become the top of the next byte and shift
    // everything after them.
    out.WriteBits(0, 0, w);
    out.WriteBits(0x0F, 8, w);
    EXPECT_EQ(buf[1], 0x0F);

    const std::uint8_t in[3] = {0xA1, 0x5C, 0xFF};
    const std::uint8_t* r = in;
    BitStream rd(BitStream::Reading);
    EXPECT_EQ(rd.ReadBits(3, r), 0b101u);
    // Five bits, 00001, are left of 0xA1, and the top two of 0x5C, 01, follow: 0000101.
    EXPECT_EQ(rd.ReadBits(7, r), 0b0000101u); // crosses into the second byte
    EXPECT_EQ(rd.ReadBits(0, r), 0u); // restarts at the next byte
    // The six unread bits of 0x5C are dropped, so the reader stands at the third byte.
    EXPECT_EQ(r, in + 2);
    EXPECT_EQ(rd.ReadBits(8, r), 0xFFu);
}

TEST(HalvornTables, ReflectionRowsAscendInsideUnitAndKeepGivenValues)
{
    for (int type : {0, 1, 6, 7}) {
        const int* widths = halvorn::reflectionWidths(type);
        for (int i = 0; i < configFor(type).p; ++i) {
            const halvorn::Row row = halvorn::reflectionRow(type, i);
            // An index of widths[i] bits must find an entry for each value it can take, so the
            // decoder needs no range check on it.
            ASSERT_EQ(row.size, 1 << widths[i]) << type << ' ' << i;
            for (int j = 0; j < row.size; ++j) {
                // A reflection coefficient of magnitude 1 or more would make the synthesis filter
                // unstable.
                EXPECT_GT(row.values[j], -1.0);
                EXPECT_LT(row.values[j], 1.0);
                if (j > 0) {
                    // Strictly rising entries also mean that no two indices decode to the same
                    // value.
                    EXPECT_LT(row.values[j - 1], row.values[j]) << type << ' ' << i << ' ' << j;
                }
            }
        }
    }
    const halvorn::Row r0 = halvorn::reflectionRow(0, 0);
    EXPECT_EQ(r0.values[0], -0.99649);
    EXPECT_EQ(r0.values[1], -0.99447);
    EXPECT_EQ(r0.values[30], 0.75604);
    EXPECT_EQ(r0.values[31], 0.85815);
    EXPECT_EQ(halvorn::reflectionRow(1, 0).values[0], -0.99649); // rows 0..12 shared
    const halvorn::Row r6 = halvorn::reflectionRow(6, 0);
    EXPECT_EQ(r6.values[0], -0.99862);
    EXPECT_EQ(r6.values[127], 0.91033);
    EXPECT_EQ(halvorn::reflectionRow(0, 13).values[3], -0.04291);
    EXPECT_EQ(halvorn::reflectionRow(1, 13).values[1], -0.07384);
    EXPECT_EQ(halvorn::reflectionRow(7, 15).values[2], 0.05342);
    EXPECT_EQ(halvorn::reflectionRow(6, 15).size, 8);
}

TEST(HalvornTables, NearestIndexTakesLowerEntryOnMidpoint)
{
    // -0.5, 0.25 and 1.25 lie exactly halfway between two entries and take the lower index;
    // -0.4999 is just past the middle. Values outside the table take the nearest end.
    const double t[4] = {-1.0, 0.0, 0.5, 2.0};
    EXPECT_EQ(halvorn::nearestIndex(t, 4, -0.5), 0);
    EXPECT_EQ(halvorn::nearestIndex(t, 4, -0.4999), 1);
    EXPECT_EQ(halvorn::nearestIndex(t, 4, 0.25), 1);
    EXPECT_EQ(halvorn::nearestIndex(t, 4, 1.25), 2);
    EXPECT_EQ(halvorn::nearestIndex(t, 4, 9.0), 3);
    EXPECT_EQ(halvorn::nearestIndex(t, 4, -9.0), 0);
}

TEST(HalvornTables, PositionIndices)
{
    struct Case
    {
        int type;
        std::uint64_t index;
        std::vector<int> positions;
    };
    // Index 0 stands for the lowest positions. Type 0 places 7 pulses in 72 positions, which gives
    // 1473109704 choices, so 1473109703 is the last real index. A field of all ones is larger than
    // that and has to decode to the same last choice, and type 6 with 11 pulses in 64 positions
    // behaves alike.
    const Case cases[] = {
        {0, 0, {6, 5, 4, 3, 2, 1, 0}},
        {0, (1ull << 31) - 1, {71, 70, 69, 68, 67, 66, 65}},
        {0, 1473109703ull, {71, 70, 69, 68, 67, 66, 65}},
        {6, 0, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {6, (1ull << 40) - 1, {63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53}},
    };
    for (const Case& c : cases) {
        const halvorn::Config& cfg = configFor(c.type);
        int pos[11];
        halvorn::decodePositions(c.index, cfg, pos);
        EXPECT_EQ(std::vector<int>(pos, pos + cfg.K), c.positions) << c.index;
    }
    // encoding inverts decoding over a spread of indices
    for (int type : {0, 6}) {
        const halvorn::Config& cfg = configFor(type);
        // The step visits roughly a thousand indices spread over the range, as trying more than a
        // billion would take too long.
        for (std::uint64_t idx = 0; idx < cfg.positionCount; idx += cfg.positionCount / 997 + 13) {
            int pos[11];
            halvorn::decodePositions(idx, cfg, pos);
            // Positions come out strictly descending, so no two pulses share a place.
            // encodePositions is given them in this order.
            for (int j = 1; j < cfg.K; ++j) ASSERT_GT(pos[j - 1], pos[j]);
            EXPECT_EQ(halvorn::encodePositions(pos, cfg), idx);
        }
    }
}

TEST(HalvornTables, LagRules)
{
    const halvorn::Config& c0 = configFor(0);
    // Later lags are coded as one of 48 values from the base. 162 - 23 = 139 just fits, since 139
    // + 47 = 186 is the largest lag; for 180 the base is held at 139 so that the window does not
    // pass 186.
    EXPECT_EQ(halvorn::lagBase(180, c0), 139); // next lag within 139..186
    EXPECT_EQ(halvorn::lagBase(162, c0), 139);
    EXPECT_EQ(halvorn::lagBase(100, c0), 77); // 24 below .. 23 + 24 above
    EXPECT_EQ(halvorn::lagBase(40, c0), 36); // never below the minimum
    const halvorn::Config& c6 = configFor(6);
    // Type 6 has a fixed base, so its lag does not depend on the one before.
    for (int lag : {45, 172, 173, 300}) EXPECT_EQ(halvorn::lagBase(lag, c6), 45);
}

namespace {

// Writes a voiced type-0 frame with the given fields; everything else 0.
std::vector<std::uint8_t> type0Frame(int pitchIndex, const int lagFields[4], int fixedGainIndex, int ampIndex)
{
    std::vector<std::uint8_t> f(41, 0);
    std::uint8_t* w = f.data();
    BitStream bs(BitStream::Writing);
    // Index 0 selects the lowest entry in each reflection row, so the filter is the same for every
    // frame built here.
    for (int i = 0; i < 14; ++i) bs.WriteBits(0, halvorn::reflectionWidths(0)[i], w);
    for (int s = 0; s < 4; ++s) {
        bs.WriteBits(pitchIndex, 5, w);
        // Position index 0 puts the seven pulses at samples 6 to 0 of the subframe, which
        // AdaptivePartRepeatsShortLag relies on.
        bs.WriteBits(0, 31, w);
        bs.WriteBits(fixedGainIndex, 6, w);
        for (int j = 0; j < 7; ++j) bs.WriteBits(ampIndex, 3, w);
    }
    // The four lags share one number in mixed radix: the first has 151 values and the others 48
    // each. 151 * 48^3 = 16699392 stays below 2^24, so 24 bits are enough.
    bs.WriteBits(lagFields[0] + 151 * (lagFields[1] + 48 * (lagFields[2] + 48 * lagFields[3])), 24, w);
    // A partial byte is never stored, so the pointer gets here only if the fields fill the 41
    // bytes to the last bit.
    EXPECT_EQ(w, f.data() + 41);
    return f;
}

} // namespace

TEST(HalvornDecoder, ZeroFramesAfterReset)
{
    CDssHalvornCodec codec;
    std::vector<std::uint8_t> zero(56, 0);
    // The samples start at 123, so zeros afterwards prove that the decoder wrote them.
    std::vector<std::int16_t> pcm(288, 123);
    ASSERT_TRUE(codec.Decode(pcm.data(), 0, zero.data()));
    EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](std::int16_t v) { return v == 0; }));

    // type 6: the first subframe is the synthesis filter's response to 11 pulses of
    // -3.92837526 * 0.9217053339 at positions 10..0; checked here with a direct-form filter
    CDssHalvornCodec codec6;
    std::vector<std::int16_t> pcm6(256, 0);
    ASSERT_TRUE(codec6.Decode(pcm6.data(), 6, zero.data()));
    EXPECT_EQ(codec6.ConfiguredType(), 6);
    // Turns the reflection coefficients into direct-form filter coefficients, one order per round.
    // The copy is needed because a[j] and a[m + 1 - j] are both updated from the old values.
    double a[17] = {1.0};
    for (int m = 0; m < 16; ++m) {
        const double km = halvorn::reflectionRow(6, m).values[0];
        double prev[17];
        std::copy(a, a + 17, prev);
        for (int j = 1; j <= m; ++j) a[j] = prev[j] + km * prev[m + 1 - j];
        a[m + 1] = km;
    }
    double y[64], last = 0.0;
    for (int n = 0; n < 64; ++n) {
        double v = n <= 10 ? -3.92837526 * 0.9217053339 : 0.0;
        // After a reset the filter has no past output, so only samples from n = 0 on feed back.
        for (int j = 1; j <= 16 && j <= n; ++j) v -= a[j] * y[n - j];
        y[n] = v;
        last = v + 0.1 * last; // de-emphasis
        // The decoder computes the filter in its own way, so a result close to a rounding edge may
        // fall one step to either side.
        EXPECT_NEAR(pcm6[n], std::clamp(std::floor(last + 0.5), -32768.0, 32767.0), 1.0) << n;
    }
    EXPECT_EQ(pcm6[0], -4); // floor(-3.6208 + 0.49999999)
    // Type 4 has no frames in this codec, and Decode has to say so instead of producing samples.
    EXPECT_FALSE(codec.Decode(pcm.data(), 4, zero.data()));
}

TEST(HalvornDecoder, AdaptivePartRepeatsShortLag)
{
    CDssHalvornCodec codec;
    std::vector<std::int16_t> pcm(288);
    const int lags[4] = {0, 0, 0, 0};
    // pulses of gain index 63 fill the history, pitch gain index 31 (2.0) then repeats it
    const std::vector<std::uint8_t> f = type0Frame(31, lags, 63, 7);
    codec.Decode(pcm.data(), 0, f.data());
    // The newest excitation is at the end of the history, so its last 72 values are the fourth
    // subframe of the frame just decoded.
    const double* h = codec.DecoderHistory();
    const int H = codec.DecoderHistorySize();
    // last subframe: lag 36 (minimum, base stays 36), L = 72: samples 36..42 are 2*h(36-i) + pulses
    // at 0..6 only, so positions 36+j and j agree on the adaptive part where no pulse lies.
    for (int i = 7; i < 36; ++i) EXPECT_DOUBLE_EQ(h[H - 72 + i], h[H - 72 + 36 + i]) << i;
}

TEST(HalvornDecoder, UnvoicedFramesLeaveHistoryAlone)
{
    // Types 1 and 7 are the ones with an unvoiced mode, chosen by the top bit of the first byte:
    // 0xFF selects voiced and 0 unvoiced.
    for (int type : {1, 7}) {
        CDssHalvornCodec codec;
        std::vector<std::int16_t> pcm(288);
        std::vector<std::uint8_t> voiced(56, 0xFF); // voiced, every field at its top: pulses fill the history
        codec.Decode(pcm.data(), type, voiced.data());
        const int H = codec.DecoderHistorySize();
        const std::vector<double> before(codec.DecoderHistory(), codec.DecoderHistory() + H);
        // With an empty history the comparison below would hold even if the unvoiced frame cleared
        // it.
        ASSERT_TRUE(std::any_of(before.begin(), before.end(), [](double v) { return v != 0.0; }));

        // Unvoiced frames are short, 9 or 12 bytes, and buffers of exactly that size are handed
        // over, so the decoder must not read further.
        std::vector<std::uint8_t> unvoiced(type == 1 ? 9 : 12, 0);
        unvoiced.back() = 0xFF; // the last noise gain index is non-zero
        codec.Decode(pcm.data(), type, unvoiced.data());
        const std::vector<double> after(codec.DecoderHistory(), codec.DecoderHistory() + H);
        EXPECT_EQ(before, after) << type;
        const int N = configFor(type).N;
        // The noise gain set in the last byte belongs to the end of the frame, so the last 20
        // samples have to sound although the history did not change.
        EXPECT_TRUE(std::any_of(pcm.begin() + N - 20, pcm.begin() + N, [](std::int16_t v) { return v != 0; }));
    }
}

TEST(HalvornDecoder, RunawayFramesNeverLeaveTheStateUnbounded)
{
    // Erased media: every field at its top, pitch gain 2.0 each subframe. Within 254 frames (type 0) and
    // 1115 frames (type 6) the history used to pass the range of double and the samples became NaN.
    const std::vector<std::uint8_t> erased(56, 0xFF);
    for (int type : {0, 1, 6, 7}) {
        CDssHalvornCodec codec;
        std::vector<std::int16_t> pcm(288);
        // 1200 frames go beyond both counts named above.
        for (int f = 0; f < 1200; ++f) {
            ASSERT_TRUE(codec.Decode(pcm.data(), type, erased.data()));
            const double* h = codec.DecoderHistory();
            // The history is checked and not the samples, because it feeds the next frame and
            // 16-bit output cannot show an infinity or NaN.
            ASSERT_TRUE(std::all_of(h, h + codec.DecoderHistorySize(), [](double v) { return std::isfinite(v); }))
                << "type " << type << " frame " << f;
        }
    }
}

TEST(HalvornDecoder, TypeSwitches)
{
    CDssHalvornCodec codec;
    // A new codec is ready for type 0 without a call to SetType.
    EXPECT_EQ(codec.ConfiguredType(), 0);
    codec.SetType(1);
    EXPECT_EQ(codec.ConfiguredType(), 1);
    EXPECT_EQ(codec.Configuration().sampleRate, 12000);
    codec.SetType(6);
    EXPECT_EQ(codec.Configuration().sampleRate, 16000);
    EXPECT_EQ(codec.Configuration().N, 256);
    codec.SetType(9);
    // An unknown type leaves 255 as the configured type instead of keeping the previous one.
    EXPECT_EQ(codec.ConfiguredType(), 255);
    std::vector<std::uint8_t> zero(56, 0);
    std::vector<std::int16_t> pcm(288);
    // Decode configures the codec itself when the frame's type differs from the current one, so it
    // also recovers from 255.
    EXPECT_TRUE(codec.Decode(pcm.data(), 1, zero.data()));
    EXPECT_EQ(codec.ConfiguredType(), 1);
    EXPECT_EQ(codec.Configuration().N, 288);
}

TEST(HalvornDecoder, SameFramesGiveSameSamples)
{
    // Pseudo-random frames of every type decode identically on every run and build.
    QByteArray first;
    // The second round uses a new codec, so a difference between rounds would mean state outside
    // the object or a value read before it was set.
    for (int round = 0; round < 2; ++round) {
        CDssHalvornCodec codec;
        QCryptographicHash h(QCryptographicHash::Sha256);
        // The generator is a xorshift, which would stay at 0 forever if it started there.
        std::uint32_t x = 2463534242u;
        for (int type : {0, 1, 6, 7}) {
            // Each type begins from a cleared state, so its samples do not depend on the type
            // decoded before it.
            codec.Reset(true, true);
            for (int f = 0; f < 60; ++f) {
                std::uint8_t frame[56];
                // All 56 bytes are drawn even for types with shorter frames, which keeps the
                // random sequence the same for those that follow.
                for (std::uint8_t& b : frame) {
                    x ^= x << 13;
                    x ^= x >> 17;
                    x ^= x << 5;
                    b = static_cast<std::uint8_t>(x >> 24);
                }
                std::int16_t pcm[288];
                codec.Decode(pcm, type, frame);
                // Only N samples are hashed: type 6 gives 256, and the rest of the buffer would be
                // left over or unset.
                h.addData(QByteArrayView(reinterpret_cast<const char*>(pcm), 2 * configFor(type).N));
            }
        }
        if (round == 0)
            first = h.result();
        else
            EXPECT_EQ(h.result(), first);
    }
    EXPECT_EQ(first.toHex().toStdString(), std::string(HALVORN_GOLDEN));
}

TEST(HalvornEncoder, SilentInputAndSilenceReports)
{
    std::vector<std::int16_t> zeros(324, 0);
    {
        CDssHalvornCodec codec;
        std::uint8_t frame[56];
        // With this fill, fields that read back as 0 must have been written by the encoder.
        std::memset(frame, 0xAA, sizeof frame);
        EXPECT_TRUE(codec.Encode(0, frame, zeros.data(), 324, false));
        // all coefficients 0 before quantisation: nearest entry to 0 in each row
        const std::uint8_t* r = frame;
        BitStream bs(BitStream::Reading);
        for (int i = 0; i < 14; ++i) {
            const halvorn::Row row = halvorn::reflectionRow(0, i);
            EXPECT_EQ(bs.ReadBits(halvorn::reflectionWidths(0)[i], r),
                static_cast<std::uint64_t>(halvorn::nearestIndex(row.values, row.size, 0.0)));
        }
        for (int s = 0; s < 4; ++s) {
            // Skips the pitch gain and the pulse positions. Gain and amplitude indices are what
            // has to be 0 for silence.
            bs.ReadBits(5 + 31, r);
            EXPECT_EQ(bs.ReadBits(6, r), 0u) << s;
            EXPECT_EQ(bs.ReadBits(21, r), 0u) << s;
        }
    }
    // a steady quiet input: five quiet frames pass, the sixth is silence
    std::vector<std::int16_t> quiet(324);
    // Values from -10 to 10, quiet but not zero.
    for (size_t i = 0; i < quiet.size(); ++i) quiet[i] = static_cast<std::int16_t>((i * 7919) % 21 - 10);
    // Both encoders get the same input and differ only in the last argument, which may change the
    // return value but not one bit of the frame.
    CDssHalvornCodec flagged, plain;
    for (int f = 0; f < 9; ++f) {
        std::uint8_t a[56] = {}, b[56] = {};
        const bool speech = flagged.Encode(0, a, quiet.data(), 324, true);
        plain.Encode(0, b, quiet.data(), 324, false);
        // Frames 0 to 4 still count as speech, and false is returned from frame 5 on.
        EXPECT_EQ(speech, f < 5) << f;
        EXPECT_EQ(std::memcmp(a, b, 41), 0) << f;
    }
    // types 1 and 7 write silence as short unvoiced frames of 9 and 12 bytes
    for (int type : {1, 7}) {
        CDssHalvornCodec codec;
        const size_t size = type == 1 ? 9 : 12;
        int unvoiced = 0;
        for (int f = 0; f < 9; ++f) {
            std::uint8_t a[56];
            std::memset(a, 0xEE, sizeof a);
            // Without silence reports Encode returns true even for a silent frame, so the mode bit
            // has to be read from the frame itself.
            EXPECT_TRUE(codec.Encode(type, a, quiet.data(), 324, false));
            if (!(a[0] & 0x80)) {
                ++unvoiced;
                EXPECT_EQ(a[size], 0xEE) << type; // nothing beyond the short frame
                // The last byte of the short frame has changed from the fill value, so the frame
                // was written to its full length.
                EXPECT_NE(a[size - 1], 0xEE) << type;
            }
        }
        // Nine frames less the five that pass as speech leave four.
        EXPECT_EQ(unvoiced, 4) << type; // frames 6 to 9
    }
}

TEST(HalvornEncoder, SeparateEncodersDoNotShareState)
{
    std::vector<std::int16_t> tone(324 + 288 * 4);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<std::int16_t>(3000.0 * std::sin(0.05 * i) + 1000.0 * std::sin(0.31 * i));
    std::vector<std::int16_t> other(tone.size(), 0);
    // a and c get the same samples while b runs between them on silence. A buffer shared between
    // objects would make fa and fc differ.
    CDssHalvornCodec a, b, c;
    for (int f = 0; f < 4; ++f) {
        std::uint8_t fa[56], fb[56], fc[56];
        a.Encode(0, fa, tone.data() + f * 288, 324, false);
        b.Encode(0, fb, other.data() + f * 288, 324, false); // interleaved with a
        c.Encode(0, fc, tone.data() + f * 288, 324, false);
        // A type 0 frame has 41 bytes; what follows in the buffers was never set and must not be
        // compared.
        EXPECT_EQ(std::memcmp(fa, fc, 41), 0) << f;
    }
}

TEST(HalvornRoundTrip, EspeakSpeechAtBothRates)
{
    if (!halvorntest::speechToolsPresent()) GTEST_SKIP() << "espeak-ng or sox missing (scripts/install-deps.sh)";
    testsupport::TempDir dir;
    std::vector<std::int16_t> speech12 = halvorntest::makeSpeech(dir, halvorntest::speechText(), 12000);
    std::vector<std::int16_t> speech16 = halvorntest::makeSpeech(dir, halvorntest::speechText(), 16000);
    ASSERT_GT(speech12.size(), 12000u);
    ASSERT_GT(speech16.size(), 16000u);
    for (int type : {0, 1, 6, 7}) {
        const halvorn::Config& cfg = configFor(type);
        // The source has to be at the rate of the type, or the codec would work on speech of the
        // wrong pitch and speed.
        const std::vector<std::int16_t>& src = cfg.sampleRate == 12000 ? speech12 : speech16;
        const halvorntest::RoundTrip rt = halvorntest::roundTrip(src, type);
        // The analysis window of W samples is wider than the frame of N and centred on it, so
        // decoded sample 0 belongs to source sample (W - N) / 2.
        const double snr = halvorntest::segmentalSnr(src, rt.decoded, (cfg.W - cfg.N) / 2, cfg.N);
        const double share = static_cast<double>(rt.unvoicedFrames) / rt.frames;
        std::printf("type %d: segmental SNR %.2f dB, silence frames %.1f %%\n", type, snr, 100.0 * share);
        EXPECT_GT(snr, cfg.sampleRate == 12000 ? 9.0 : 13.0) << type; // measured: about 12 and 17 dB
        if (halvorn::hasUnvoicedMode(type)) {
            EXPECT_GT(share, 0.02) << type; // the pauses between the sentences
            // The upper limit catches a detector that takes speech for silence, the lower one a
            // detector that misses the pauses.
            EXPECT_LT(share, 0.6) << type;
        }
        // a decoder in the encoder's state rebuilds the encoder's excitation exactly, so the lags,
        // gains and pulses it reads are the searched ones
        EXPECT_EQ(rt.excitationMismatches, 0) << type;
        // decoding the same frames again gives the same samples
        CDssHalvornCodec again;
        std::vector<std::int16_t> out(cfg.N);
        // The frames have to be decoded in order from the first one, because each starts from the
        // state left by the one before.
        for (size_t f = 0; f < rt.bits.size(); ++f) {
            again.Decode(out.data(), type, rt.bits[f].data());
            ASSERT_TRUE(std::equal(out.begin(), out.end(), rt.decoded.begin() + f * cfg.N)) << f;
        }
    }
}

TEST(HalvornEncoder, SameSamplesGiveSameFrames)
{
    // Integer-made input (no libm): a buzz with a gliding period, some noise, and quiet stretches that
    // the silence detector and the unvoiced mode pick up. Pins the encoder's arithmetic.
    std::vector<std::int16_t> input(324 + 288 * 80);
    std::uint32_t x = 88172645u;
    int phase = 0;
    for (size_t i = 0; i < input.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The period grows by one every 97 samples from 60 to 129, then drops back to 60.
        const int period = 60 + int((i / 97) % 70);
        // Taking the remainder by the current period also brings the phase back into range when
        // the period drops.
        phase = (phase + 1) % period;
        const int tri = phase < period / 2 ? phase * 4 : (period - phase) * 4;
        // Of every three stretches of 4000 samples the last is quiet, long enough for the five
        // frames that pass before silence is reported.
        const bool quiet = (i / 4000) % 3 == 2;
        const int noise = int(x >> 24) - 128;
        // The triangle runs from 0 to about twice the period, so taking off period * 40 centres it
        // on zero. The loudest sample stays near 6300, well inside 16 bits, and quiet noise lies
        // between -8 and 7.
        input[i] = static_cast<std::int16_t>(quiet ? noise / 16 : tri * 40 - period * 40 + noise * 8);
    }
    QCryptographicHash h(QCryptographicHash::Sha256);
    int silent = 0;
    for (int type : {0, 1, 6, 7}) {
        for (bool report : {false, true}) {
            // A new codec for each type and report setting keeps one run from influencing the
            // next.
            CDssHalvornCodec codec;
            const int step = configFor(type).N;
            // Steps by the frame length but asks for 324 samples, since the window reaches into
            // the next frame.
            for (size_t at = 0; at + 324 <= input.size(); at += size_t(step)) {
                // Zeroed for each frame because the whole buffer is hashed and a short unvoiced
                // frame fills only its beginning.
                std::uint8_t frame[56] = {};
                const bool speech = codec.Encode(type, frame, input.data() + at, 324, report);
                h.addData(QByteArrayView(reinterpret_cast<const char*>(frame), sizeof frame));
                // The returned flag goes into the hash too, so a silence decision that leaves the
                // bits alone is pinned as well.
                h.addData(QByteArrayView(speech ? "s" : "q", 1));
                silent += speech ? 0 : 1;
            }
        }
    }
    // Makes sure that the quiet stretches were really reported as silence; otherwise the hash
    // would not cover that path.
    EXPECT_GT(silent, 0);
    EXPECT_EQ(h.result().toHex().toStdString(), std::string(HALVORN_ENCODER_GOLDEN));
}
