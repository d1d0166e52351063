/*
 * Checks the 16-bit and 32-bit fixed-point helpers at the values where clamping, rounding and
 * normalising part from plain C++ integers. The first test compares single results with worked
 * numbers and measures L_mls against exact 64-bit arithmetic. The second runs the one-step shifts
 * against a loop that doubles and clamps step by step.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dictfile/codecs/G7231Basic.h"

using namespace G7231;

// The corner cases where saturating fixed-point arithmetic differs from plain integer arithmetic.
TEST(G7231Basic, SaturatesAndRoundsLikeTheReferenceArithmetic)
{
    EXPECT_EQ(add(30000, 10000), MAX_16);
    EXPECT_EQ(sub(-30000, 10000), MIN_16);
    EXPECT_EQ(abs_s(MIN_16), MAX_16);
    EXPECT_EQ(negate(MIN_16), MAX_16);
    EXPECT_EQ(shl(0x4000, 1), MAX_16);
    EXPECT_EQ(shl(-0x4001, 1), MIN_16);
    // A negative count shifts the other way: 100 >> 2 = 25.
    EXPECT_EQ(shl(100, -2), 25);
    EXPECT_EQ(shr(-1, 20), -1);
    EXPECT_EQ(shr(-5, 1), -3);

    // L_mult doubles the product, so this would be 2^31, one more than 32 bits hold.
    EXPECT_EQ(L_mult(MIN_16, MIN_16), MAX_32);
    EXPECT_EQ(L_mult(-3, 7), -42);
    EXPECT_EQ(L_mac(MAX_32 - 1, 1, 1), MAX_32);
    EXPECT_EQ(L_msu(MIN_32 + 1, 1, 1), MIN_32);
    EXPECT_EQ(L_shl(0x40000000, 1), MAX_32);
    EXPECT_EQ(L_shl(-0x40000001, 1), MIN_32);
    EXPECT_EQ(L_shr(-1, 40), -1);
    EXPECT_EQ(L_shl(8, -2), 2);

    EXPECT_EQ(mult(MIN_16, MIN_16), MAX_16);
    // The exact value is -1.5.
    EXPECT_EQ(mult(-3, 0x4000), -2); // floor
    EXPECT_EQ(mult_r(-3, 0x4000), -1); // rounded
    EXPECT_EQ(round16(0x00018000), 2);
    EXPECT_EQ(round16(MAX_32), MAX_16);

    EXPECT_EQ(norm_s(0), 0);
    // The count brings the value to the top below the sign bit: 1 << 14 = 0x4000.
    EXPECT_EQ(norm_s(1), 14);
    EXPECT_EQ(norm_s(-1), 15);
    EXPECT_EQ(norm_s(MIN_16), 0);
    EXPECT_EQ(norm_l(1), 30);
    EXPECT_EQ(norm_l(-1), 31);
    EXPECT_EQ(norm_l(MIN_32), 0);

    EXPECT_EQ(div_s(1, 2), 0x4000);
    // Quotients are scaled by 2^15, so 1.0 would be 0x8000 and has to be clamped.
    EXPECT_EQ(div_s(5, 5), MAX_16);
    EXPECT_EQ(div_s(1, 0), 0); // no trap
    EXPECT_EQ(div_l(0x20000000, 0x4000), 0x4000);
    EXPECT_EQ(div_l(1, 0), 0);
    EXPECT_EQ(div_l(0x40000000, 0x4000), MAX_16);

    // (Lv * v) >> 15, exactly, for either sign.
    for (Word32 lv : {Word32(123456789), Word32(-987654321), Word32(0x7fff1234), Word32(-1)}) {
        for (Word16 v : {Word16(273), Word16(-32768), Word16(32767), Word16(-5)}) {
            const long long exact = (static_cast<long long>(lv) * v) >> 15;
            const long long clamped = exact > MAX_32 ? MAX_32 : (exact < MIN_32 ? MIN_32 : exact);
            EXPECT_EQ(L_mls(lv, v), clamped) << lv << " " << v;
        }
    }

    // The largest even r with 2 r^2 <= n.
    EXPECT_EQ(sqrt_lbc(0), 0);
    EXPECT_EQ(sqrt_lbc(L_mult(4096, 4096)), 4096);
    // One less than 2 * 4096^2 rules out 4096, and the next even number is 4094.
    EXPECT_EQ(sqrt_lbc(L_mult(4096, 4096) - 1), 4094);
    EXPECT_EQ(sqrt_lbc(MAX_32), 32766);
}

// The one-step forms against the reference's step-by-step definitions, around every bound.
TEST(G7231Basic, OneStepShiftsMatchTheStepwiseDefinitions)
{
    auto doubling = [](Word32 L, int n) {
        for (; n > 0; --n) {
            // The bound is tested before doubling because a signed overflow is undefined.
            if (L > 0x3fffffff) return MAX_32;
            if (L < -0x40000000) return MIN_32;
            L *= 2;
        }
        return L;
    };
    // Values next to powers of two are where one more shift starts to clamp.
    std::vector<Word32> values = {0, 1, -1, MAX_32, MIN_32, MAX_32 - 1, MIN_32 + 1, 0x8000, -0x8000, 0x7fff8000};
    for (int b = 0; b < 31; ++b)
        for (Word32 d : {-2, -1, 0, 1}) {
            values.push_back((Word32(1) << b) + d);
            values.push_back(-(Word32(1) << b) + d);
        }
    // Counts beyond 31 must still clamp, while 0 stays 0.
    for (int n = 1; n <= 40; ++n)
        for (Word32 L : values) ASSERT_EQ(L_shl(L, n), doubling(L, n)) << L << " << " << n;
    for (int n = 0; n <= 16; ++n)
        for (Word32 L : values) ASSERT_EQ(round16_shl(L, n), round16(doubling(L, n))) << L << " << " << n;
}
