/*
 * Tests the speech decoder by building 24-byte frames bit by bit and checking the parsed fields,
 * the sample levels or a hash of the output. ActiveFields goes through packActive and BitWriter to
 * become a Frame, which is then given to G7231::unpackFrame or, through decode, to a codec. The
 * codec carries its state from frame to frame, so two outputs can be compared only when both
 * codecs have had the same frames in the same order. Random frames come from seeded generators,
 * and repeating a seed repeats the speech that leads up to a check.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dictfile/codecs/CDssTrueSpeechCodec.h"
#include "dictfile/codecs/G7231Frame.h"

namespace {

using Frame = std::array<std::uint8_t, 24>;
using Pcm = std::array<std::int16_t, CDssTrueSpeechCodec::kSamplesPerFrame>;

// Writes fields least significant bit first, as the decoder reads them.
struct BitWriter
{
    Frame bytes {};
    int pos = 0;
    // Bits of value above count are dropped without notice: a 6-bit amplitude written with count 5
    // loses its top bit. Bits are only ever set, which relies on bytes starting at zero, and
    // nothing stops pos from running past the 192 bits of a Frame.
    void put(std::uint32_t value, int count)
    {
        for (int k = 0; k < count; ++k, ++pos)
            if ((value >> k) & 1u) bytes[pos >> 3] |= std::uint8_t(1u << (pos & 7));
    }
};

// Raw field codes as they stand in the frame, not decoded quantities: lagCode 10 means a lag of
// 28. Left at their zero defaults the fields form a valid frame, so a test sets only what it is
// about.
struct ActiveFields
{
    std::uint32_t lspId = 0;
    // Entry 0 serves subframes 0 and 1, entry 1 serves subframes 2 and 3.
    std::uint32_t lagCode[2] = {0, 0};
    std::uint32_t lagOffset[2] = {0, 0}; // subframes 1 and 3
    std::uint32_t gain[4] = {0, 0, 0, 0}; // 12-bit fields
    std::uint32_t grid[4] = {0, 0, 0, 0};
    std::uint32_t combined = 0;
    std::uint32_t pos[4] = {0, 0, 0, 0};
    std::uint32_t amp[4] = {0, 0, 0, 0};
};

// The order and widths here are the frame layout, so moving one line shifts every field after it.
// The kind comes first as two zero bits, and the closing check that 192 bits were written catches
// a wrong width.
Frame packActive(const ActiveFields& f)
{
    BitWriter w;
    w.put(0, 2);
    w.put(f.lspId, 24);
    w.put(f.lagCode[0], 7);
    w.put(f.lagOffset[0], 2);
    w.put(f.lagCode[1], 7);
    w.put(f.lagOffset[1], 2);
    for (auto g : f.gain) w.put(g, 12);
    for (auto g : f.grid) w.put(g, 1);
    // A single zero bit between the grid bits and the 13-bit field; without it everything after
    // would sit one bit too early.
    w.put(0, 1);
    w.put(f.combined, 13);
    w.put(f.pos[0], 16);
    w.put(f.pos[1], 14);
    w.put(f.pos[2], 16);
    w.put(f.pos[3], 14);
    w.put(f.amp[0], 6);
    w.put(f.amp[1], 5);
    w.put(f.amp[2], 6);
    w.put(f.amp[3], 5);
    EXPECT_EQ(w.pos, 192);
    return w.bytes;
}

// The fields take 2 + 24 + 6 = 32 bits, so the first four bytes hold the whole description and the
// other twenty stay zero. A later test cuts the frame to those four.
Frame packSid(std::uint32_t lspId, std::uint32_t gainIndex)
{
    BitWriter w;
    w.put(2, 2);
    w.put(lspId, 24);
    w.put(gainIndex, 6);
    return w.bytes;
}

// The two kind bits, both set, are all that such a frame says; one byte is enough to hold it.
Frame untransmitted()
{
    Frame f {};
    f[0] = 3;
    return f;
}

// A valid speech frame with random fields.
Frame randomActive(std::mt19937& rng)
{
    ActiveFields f;
    f.lspId = rng() & 0xffffff;
    for (int i = 0; i < 2; ++i) {
        // Codes 0 to 123 are valid and give lags 18 to 141; 124 to 127 would make the frame lost.
        f.lagCode[i] = rng() % 124;
        f.lagOffset[i] = rng() % 4;
    }
    for (int i = 0; i < 4; ++i) {
        // i >> 1 picks the lag code of the subframe's pair. Codes below 40 give lags under 58,
        // which use the 85-entry gain table instead of the 170-entry one.
        const bool shortLag = f.lagCode[i >> 1] + 18 < 58;
        const std::uint32_t acGn = rng() % (shortLag ? 85 : 170);
        const std::uint32_t mamp = 8 + rng() % 16; // audible levels
        f.gain[i] = acGn * 24 + mamp;
        // With a short lag the gain is at most 84 * 24 + 23 = 2039, so bit 11 (2048) is free for
        // the pulse-train flag; a long lag needs that bit for the gain itself. The extra draw
        // happens only for short lags, so changing this condition alters all later random frames
        // and the pinned hash.
        if (shortLag && rng() % 4 == 0) f.gain[i] |= 0x800;
        f.grid[i] = rng() & 1;
        f.amp[i] = rng() & 0x3f;
    }
    f.combined = rng() % 8100;
    f.pos[0] = rng() & 0xffff;
    f.pos[1] = rng() & 0x3fff;
    f.pos[2] = rng() & 0xffff;
    f.pos[3] = rng() & 0x3fff;
    return packActive(f);
}

// Level over samples from up to, but not including, to; the range must not be empty, as the sum is
// divided by its length.
double rms(const Pcm& pcm, int from = 0, int to = CDssTrueSpeechCodec::kSamplesPerFrame)
{
    double sum = 0;
    for (int i = from; i < to; ++i) sum += double(pcm[i]) * pcm[i];
    return std::sqrt(sum / (to - from));
}

// The buffer is filled with a large value first, so samples the decoder failed to write would show
// up as a high level. A true result does not mean the frame was good: a lost frame is concealed
// and also returns true.
Pcm decode(CDssTrueSpeechCodec& codec, const Frame& frame, int type = 2)
{
    Pcm pcm;
    pcm.fill(0x5555);
    EXPECT_TRUE(codec.Decode(pcm.data(), type, frame.data()));
    return pcm;
}

Pcm decodeLost(CDssTrueSpeechCodec& codec)
{
    Pcm pcm;
    codec.DecodeLost(pcm.data());
    return pcm;
}

// Gives the codec a speech history and moves rng on by the same frames, so equal seeds and counts
// leave two codecs in the same state.
void speak(CDssTrueSpeechCodec& codec, std::mt19937& rng, int frames)
{
    for (int i = 0; i < frames; ++i) decode(codec, randomActive(rng));
}

} // namespace

// The speech before Reset gives the codec something to forget: its output must then equal that of
// a codec that never decoded anything.
TEST(TrueSpeechCodec, ZeroFrameAfterResetIsActiveWithFirstEntriesAndShortestLags)
{
    const Frame zero {};
    const G7231::FrameParams p = G7231::unpackFrame(zero.data(), zero.size());
    EXPECT_EQ(p.kind, G7231::KindActive);
    EXPECT_FALSE(p.lost);
    EXPECT_EQ(p.lspId, 0);
    EXPECT_EQ(p.olp[0], 18);
    EXPECT_EQ(p.olp[1], 18);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p.sfs[i].acGn, 0);
        EXPECT_EQ(p.sfs[i].mamp, 0);
        EXPECT_EQ(p.sfs[i].ppos, 0);
        EXPECT_EQ(p.sfs[i].tran, 0);
        // Offset code 0 reads back as 0 in the odd subframes, while the even ones, which have no
        // offset field, report a fixed 1.
        EXPECT_EQ(p.sfs[i].acLg, (i % 2 == 0) ? 1 : 0);
    }

    // Smallest fixed-codebook gain and no past excitation: a near-silent frame, the same every time.
    CDssTrueSpeechCodec codec;
    std::mt19937 rng(1);
    speak(codec, rng, 5);
    codec.Reset(false, true);
    const Pcm afterReset = decode(codec, zero);
    CDssTrueSpeechCodec fresh;
    EXPECT_EQ(decode(fresh, zero), afterReset);
    for (auto s : afterReset) EXPECT_LE(std::abs(s), 16);
}

// Each limit is tried from both sides. Gain 170 * 24 = 4080 still fits the 12-bit field, and 85 *
// 24 = 2040 stays below the flag bit, so it is the table size that refuses them.
TEST(TrueSpeechCodec, ForbiddenCodesMakeTheFrameLost)
{
    ActiveFields base;
    base.lagCode[0] = 60; // lag 78: 170-entry gain table
    base.lagCode[1] = 10; // lag 28: 85-entry table with the pulse-train bit
    struct Case
    {
        const char* what;
        void (*change)(ActiveFields&);
        bool lost;
    };
    const Case cases[] = {
        {"valid", [](ActiveFields&) {}, false},
        {"first lag code 124", [](ActiveFields& f) { f.lagCode[0] = 124; }, true},
        {"second lag code 127", [](ActiveFields& f) { f.lagCode[1] = 127; }, true},
        {"lag code 123", [](ActiveFields& f) { f.lagCode[0] = 123; }, false},
        {"gain 169 of 170", [](ActiveFields& f) { f.gain[0] = 169 * 24 + 23; }, false},
        {"gain 170 of 170", [](ActiveFields& f) { f.gain[1] = 170 * 24; }, true},
        {"gain 84 of 85", [](ActiveFields& f) { f.gain[2] = 0x800 | (84 * 24 + 23); }, false},
        {"gain 85 of 85", [](ActiveFields& f) { f.gain[3] = 85 * 24; }, true},
    };
    for (const Case& c : cases) {
        ActiveFields f = base;
        c.change(f);
        const Frame frame = packActive(f);
        EXPECT_EQ(G7231::unpackFrame(frame.data(), frame.size()).lost, c.lost) << c.what;
    }
    ActiveFields train = base;
    // The field holds 2048 + 77, and 77 is 3 * 24 + 5. Were the flag not taken off first, 2125 /
    // 24 would give entry 88, beyond the 85-entry table.
    train.gain[2] = 0x800 | (3 * 24 + 5);
    const Frame frame = packActive(train);
    const G7231::FrameParams p = G7231::unpackFrame(frame.data(), frame.size());
    EXPECT_EQ(p.sfs[2].tran, 1);
    EXPECT_EQ(p.sfs[2].acGn, 3);
    EXPECT_EQ(p.sfs[2].mamp, 5);
}

TEST(TrueSpeechCodec, ThreeLostFramesAfterSpeechFallThenGoSilent)
{
    // The three ways a frame is lost: a forbidden lag code, a gain index beyond its table, no frame.
    ActiveFields badLag;
    badLag.lagCode[0] = 125;
    ActiveFields badGain;
    badGain.lagCode[0] = 100;
    badGain.gain[0] = 171 * 24;

    for (unsigned seed = 1; seed <= 6; ++seed) {
        // A new codec for each seed, since concealment depends on the frames decoded before.
        CDssTrueSpeechCodec codec;
        std::mt19937 rng(seed);
        speak(codec, rng, 12);
        const Pcm lost1 = decode(codec, packActive(badLag));
        const Pcm lost2 = decode(codec, packActive(badGain), 3);
        const Pcm lost3 = decodeLost(codec);
        const Pcm lost4 = decodeLost(codec);

        EXPECT_GT(rms(lost1), 0.0) << seed;
        EXPECT_GT(rms(lost2), 0.0) << seed;
        EXPECT_LT(rms(lost2), rms(lost1)) << seed;
        // The third has no excitation: only the filters' memory rings out.
        EXPECT_LT(rms(lost3, 120, 240), rms(lost2) / 20) << seed;
        EXPECT_LT(rms(lost4), 2.0) << seed;

        // Speech resumes at once.
        EXPECT_GT(rms(decode(codec, randomActive(rng))), 0.0) << seed;
    }
}

// Concealment depends on the history, so each case replays the same eight speech frames into a new
// codec before its bad frame, and must then match DecodeLost sample for sample.
TEST(TrueSpeechCodec, TruncatedAndLowRateFramesAreConcealedLikeLostOnes)
{
    std::mt19937 rng(7);
    std::vector<Frame> speech;
    for (int i = 0; i < 8; ++i) speech.push_back(randomActive(rng));
    Frame lowRate = speech[0];
    // Replaces only the two kind bits, with 1.
    lowRate[0] = std::uint8_t((lowRate[0] & ~3) | 1);

    CDssTrueSpeechCodec reference;
    for (const Frame& f : speech) decode(reference, f);
    const Pcm concealed = decodeLost(reference);

    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"5.3 kbit/s frame", std::vector<std::uint8_t>(lowRate.begin(), lowRate.begin() + 20)},
        {"speech frame of 23 bytes", std::vector<std::uint8_t>(speech[1].begin(), speech[1].end() - 1)},
        {"silence description of 3 bytes", {0x02, 0x00, 0x00}},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        CDssTrueSpeechCodec codec;
        for (const Frame& f : speech) decode(codec, f);
        // Exactly sized heap buffers: a read past the frame shows under the sanitizers.
        std::vector<std::uint8_t> exact(c.bytes);
        Pcm pcm;
        ASSERT_TRUE(codec.Decode(pcm.data(), 3, exact.empty() ? nullptr : exact.data(), exact.size())) << c.what;
        EXPECT_EQ(pcm, concealed) << c.what;
    }

    // Short frames whose kind needs no more than they hold decode from those bytes alone.
    CDssTrueSpeechCodec codec;
    Pcm pcm;
    const Frame sidFrame = packSid(0x123456, 30);
    std::vector<std::uint8_t> sid(sidFrame.begin(), sidFrame.begin() + 4);
    EXPECT_TRUE(codec.Decode(pcm.data(), 3, sid.data(), sid.size()));
    std::vector<std::uint8_t> none {0x03};
    EXPECT_TRUE(codec.Decode(pcm.data(), 3, none.data(), none.size()));
}

// Each level is measured after the same ten speech frames from seed 3, so only the gain index
// differs between runs.
TEST(TrueSpeechCodec, ComfortNoiseFollowsTheSilenceDescriptionGain)
{
    // RMS over untransmitted frames 10 to 39 after the description (the noise varies frame by frame).
    auto settledLevel = [](CDssTrueSpeechCodec& codec) {
        double sum = 0;
        for (int i = 0; i < 40; ++i) {
            const double level = rms(decode(codec, untransmitted()));
            // The first ten frames are decoded but not counted; power is averaged over the other
            // 30.
            if (i >= 10) sum += level * level;
        }
        return std::sqrt(sum / 30);
    };
    auto noiseLevel = [&](std::uint32_t gainIndex) {
        CDssTrueSpeechCodec codec;
        std::mt19937 rng(3);
        speak(codec, rng, 10);
        decode(codec, packSid(0x40a0c0, gainIndex));
        return settledLevel(codec);
    };
    const double silent = noiseLevel(0);
    const double quiet = noiseLevel(10);
    const double middle = noiseLevel(20);
    const double loud = noiseLevel(40);
    EXPECT_LT(silent, 4.0);
    EXPECT_LT(quiet, middle);
    // Indices 10, 20 and 40 describe gains 20, 48 and 160: the noise level follows them.
    EXPECT_NEAR(middle / quiet, 48.0 / 20.0, 0.25);
    EXPECT_NEAR(loud / middle, 160.0 / 48.0, 0.35);

    // A second description moves the noise gain gradually (7/8 old, 1/8 new): from a quieter start the
    // first frame stays well below, and after a while the level meets that of a steady description.
    auto twoDescriptions = [&](std::uint32_t firstIndex, double& firstFrame) {
        CDssTrueSpeechCodec codec;
        std::mt19937 rng(3);
        speak(codec, rng, 10);
        decode(codec, packSid(0x40a0c0, firstIndex));
        for (int i = 0; i < 20; ++i) decode(codec, untransmitted());
        firstFrame = rms(decode(codec, packSid(0x40a0c0, 40)));
        for (int i = 0; i < 30; ++i) decode(codec, untransmitted());
        return settledLevel(codec);
    };
    double risingFirst = 0, steadyFirst = 0;
    const double rising = twoDescriptions(20, risingFirst);
    const double steady = twoDescriptions(40, steadyFirst);
    // One step from gain 48 towards 160 gives 42 + 20 = 62, about 0.39 of the steady 160 and so
    // under the bound of 0.6.
    EXPECT_LT(risingFirst, 0.6 * steadyFirst);
    EXPECT_NEAR(rising / steady, 1.0, 0.05);
}

TEST(TrueSpeechCodec, UntransmittedFrameAfterSpeechEstimatesTheNoiseFromTheSpeech)
{
    CDssTrueSpeechCodec codec;
    std::mt19937 rng(5);
    speak(codec, rng, 10);
    const double speechLevel = rms(decode(codec, randomActive(rng)));
    double level = 0;
    for (int i = 0; i < 10; ++i) level = rms(decode(codec, untransmitted()));
    EXPECT_GT(level, 0.0);
    EXPECT_LT(level, 4 * speechLevel);

    // A lost frame after silence is one more untransmitted frame, not a concealed speech frame.
    CDssTrueSpeechCodec a, b;
    // Equal seeds and the same description bring both codecs to one state, so the outputs can
    // differ only through the last call.
    for (auto* c : {&a, &b}) {
        std::mt19937 r(5);
        speak(*c, r, 4);
        decode(*c, packSid(0x010203, 25));
    }
    EXPECT_EQ(decodeLost(a), decode(b, untransmitted()));
}

// Two codecs run side by side because decoding changes their state. In every ten frames come six
// of speech, one description, two untransmitted and one of random bytes, which may be of any kind.
TEST(TrueSpeechCodec, BothFrameTypesDecodeAlikeAndOtherTypesAreRefused)
{
    std::mt19937 rng(11);
    std::vector<Frame> frames;
    for (int i = 0; i < 40; ++i) {
        const int pick = i % 10;
        if (pick < 6)
            frames.push_back(randomActive(rng));
        else if (pick == 6)
            frames.push_back(packSid(rng() & 0xffffff, rng() & 0x3f));
        else if (pick < 9)
            frames.push_back(untransmitted());
        else {
            Frame f;
            for (auto& b : f) b = std::uint8_t(rng());
            frames.push_back(f);
        }
    }
    CDssTrueSpeechCodec type2, type3;
    for (const Frame& f : frames) EXPECT_EQ(decode(type2, f, 2), decode(type3, f, 3));

    for (int type : {0, 1, 4, 5, 6, 7, -1, 255}) {
        Pcm pcm;
        // A refused type must leave the caller's buffer as it was, which this fill value makes
        // visible.
        pcm.fill(0x1234);
        EXPECT_FALSE(type2.Decode(pcm.data(), type, frames[0].data())) << type;
        for (auto s : pcm) ASSERT_EQ(s, 0x1234);
    }
}

// The frame list mixes all kinds, and the tests on 17 come before the one on 23: frame 23 is
// untransmitted (23 % 17 = 6), not random bytes.
TEST(TrueSpeechCodec, DecodingIsDeterministicAndResetRestoresTheInitialState)
{
    std::mt19937 rng(2024);
    std::vector<Frame> frames;
    for (int i = 0; i < 200; ++i) {
        Frame f;
        if (i % 17 == 5)
            f = packSid(rng() & 0xffffff, rng() & 0x3f);
        else if (i % 17 > 5 && i % 17 < 9)
            f = untransmitted();
        else if (i % 23 == 0)
            for (auto& b : f) b = std::uint8_t(rng());
        else
            f = randomActive(rng);
        frames.push_back(f);
    }
    auto run = [&](CDssTrueSpeechCodec& codec) {
        std::uint64_t hash = 1469598103934665603ull;
        for (const Frame& f : frames) {
            for (std::int16_t s : decode(codec, f)) {
                // The cast keeps a negative sample to its 16 bits; sign extension would flip the
                // upper bits of the hash as well. The multiplication makes the order of samples
                // count.
                hash ^= std::uint16_t(s);
                hash *= 1099511628211ull;
            }
        }
        return hash;
    };
    CDssTrueSpeechCodec codec;
    const std::uint64_t first = run(codec);
    codec.Reset(false, true);
    EXPECT_EQ(run(codec), first);
    codec.Reset(true, false); // the encoder flag alone changes nothing
    CDssTrueSpeechCodec other;
    run(other);
    // Both codecs have decoded the list once since their initial state. Had the encoder flag reset
    // the decoder too, codec would start afresh here while other went on from its history.
    EXPECT_EQ(run(other), run(codec));
    // Pins the exact arithmetic: a change of any rounding or saturation shows here.
    CDssTrueSpeechCodec pinned;
    // The value depends on the seed, the frame mix and each draw in randomActive as well as on the
    // decoder, so editing any of those changes it too.
    EXPECT_EQ(run(pinned), 11098594331695597818ull);
}

// Speech, a silence description and speech again, found among arbitrary frames: the synthesis filter's
// partial sums pass the 32-bit bounds, where a plain sum of its taps would differ from the reference's
// saturating one.
TEST(TrueSpeechCodec, SynthesisSaturatesLikeTheReferenceArithmetic)
{
    auto bytes = [](const char* hex) {
        std::vector<std::uint8_t> b;
        // Takes two hex digits per byte and ignores an odd last digit.
        for (; hex[0] && hex[1]; hex += 2) b.push_back(std::uint8_t(std::stoi(std::string(hex, 2), nullptr, 16)));
        return b;
    };
    // One codec decodes all three frames in order, as the last one meets the bounds only with the
    // state the first two leave.
    CDssTrueSpeechCodec codec;
    std::uint64_t hash = 1469598103934665603ull;
    for (const char* hex : {"4c187459734408d9150fcf6c36a5169d298a5c0c5e7d9c96", "de27771c",
             "c43093deb07b10b1d27e162efca0d9fed6ff5633adc45e97"}) {
        const std::vector<std::uint8_t> frame = bytes(hex);
        Pcm pcm;
        // The size is passed because the middle frame is only four bytes long.
        ASSERT_TRUE(codec.Decode(pcm.data(), 2, frame.data(), frame.size()));
        for (std::int16_t s : pcm) {
            hash ^= std::uint16_t(s);
            hash *= 1099511628211ull;
        }
    }
    EXPECT_EQ(hash, 5501688675940436705ull);
}
