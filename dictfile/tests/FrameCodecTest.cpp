#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "dictfile/codecs/CDssFrameCodec.h"

namespace {

std::vector<std::int16_t> frameOf(int n, int loudCount, std::int16_t loud, std::int16_t rest)
{
    std::vector<std::int16_t> v(n, rest);
    for (int i = 0; i < loudCount; ++i)
        v[i * (n / std::max(loudCount, 1))] = static_cast<std::int16_t>(i % 2 ? -loud : loud);
    return v;
}

int peak(const std::vector<std::int16_t>& v)
{
    int p = 0;
    for (std::int16_t s : v) p = std::max(p, std::abs(static_cast<int>(s)));
    return p;
}

} // namespace

TEST(FrameCodec, DispatchByType)
{
    CDssFrameCodec codec;
    EXPECT_EQ(codec.GetResetFlags(), 7);
    std::uint8_t frame[56] = {};
    std::vector<std::int16_t> pcm(324, 77);
    for (int type : {4, 5, 8, -1}) {
        EXPECT_FALSE(codec.Decode(pcm.data(), type, frame)) << type;
        EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](std::int16_t v) { return v == 77; }));
    }

    std::memset(frame, 0x5A, sizeof frame);
    for (int type : {2, 3, 4, 5}) {
        EXPECT_FALSE(codec.Encode(type, frame, pcm.data(), 324, false)) << type;
        EXPECT_EQ(frame[0], 0x5A);
    }
    EXPECT_TRUE(codec.Encode(0, frame, pcm.data(), 324, false));
    EXPECT_TRUE(codec.Decode(pcm.data(), 0, frame));

    codec.Reset(true, false, true);
    EXPECT_EQ(codec.GetResetFlags(), CDssFrameCodec::ResetGain | CDssFrameCodec::ResetDecoder);
    codec.ClearResetFlags();
    EXPECT_EQ(codec.GetResetFlags(), 0);
}

TEST(FrameCodec, TrueSpeechTypesGoToTheG7231Decoder)
{
    // The dispatch gives the same samples as the decoder on its own, for both types, with the gain off.
    std::uint8_t frame[24];
    for (int i = 0; i < 24; ++i) frame[i] = static_cast<std::uint8_t>(i * 37 + 11) & 0xFC; // speech frames (kind 0)
    for (int type : {2, 3}) {
        CDssFrameCodec codec;
        codec.EnableGain(false);
        CDssTrueSpeechCodec direct;
        std::vector<std::int16_t> a(240, 1), b(240, 2);
        for (int n = 0; n < 3; ++n) {
            ASSERT_TRUE(codec.Decode(a.data(), type, frame));
            ASSERT_TRUE(direct.Decode(b.data(), type, frame));
            EXPECT_EQ(a, b) << "type " << type << " frame " << n;
        }
        codec.Reset(false, false, true);
        direct.Reset(false, true);
        ASSERT_TRUE(codec.Decode(a.data(), type, frame));
        ASSERT_TRUE(direct.Decode(b.data(), type, frame));
        EXPECT_EQ(a, b);
    }
}

TEST(FrameCodec, GainStage)
{
    // quiet frame: at most N/50 samples above 650, the gain is not adapted
    {
        CDssFrameCodec codec;
        std::vector<std::int16_t> f = frameOf(288, 5, 20000, 100);
        codec.ApplyGain(f.data(), 0);
        EXPECT_EQ(codec.Gain(), 1.0);
        EXPECT_EQ(f[0], 20000);
    }
    // loud frame: peak over 30000 scaled down to 30000
    {
        CDssFrameCodec codec;
        std::vector<std::int16_t> f = frameOf(256, 40, 32000, 1000);
        codec.ApplyGain(f.data(), 6);
        EXPECT_NEAR(peak(f), 30000, 1);
        EXPECT_LT(codec.Gain(), 1.0);
    }
    // steady soft speech raises the gain, never beyond 3.0
    CDssFrameCodec codec;
    double last = 1.0;
    for (int i = 0; i < 400; ++i) {
        std::vector<std::int16_t> f = frameOf(288, 60, 800, 300);
        codec.ApplyGain(f.data(), 0);
        EXPECT_GE(codec.Gain(), last);
        EXPECT_LE(codec.Gain(), 3.0);
        last = codec.Gain();
    }
    EXPECT_EQ(codec.Gain(), 3.0);

    // a quiet frame with one loud click at gain 3.0: limited to the 16-bit range, not wrapped
    std::vector<std::int16_t> click = frameOf(288, 2, 20000, 0);
    codec.ApplyGain(click.data(), 0);
    EXPECT_EQ(click[0], 32767);
    EXPECT_EQ(click[144], -32768);

    // switching on while on keeps the gain; off and on restarts at 1.0
    codec.EnableGain(true);
    EXPECT_EQ(codec.Gain(), 3.0);
    codec.EnableGain(false);
    std::vector<std::int16_t> f = frameOf(288, 60, 800, 300);
    std::uint8_t zero[41] = {};
    std::vector<std::int16_t> pcm(288);
    codec.Decode(pcm.data(), 0, zero);
    EXPECT_EQ(codec.Gain(), 3.0); // the stage does not run while off
    codec.EnableGain(true);
    EXPECT_EQ(codec.Gain(), 1.0);
    codec.ApplyGain(f.data(), 0);
    codec.Reset(true, false, false);
    EXPECT_EQ(codec.Gain(), 1.0);
}
