// Saturating 16/32-bit fixed-point operators with the semantics of the G.723.1 reference arithmetic.
// The decoder's output is defined by these exact roundings and saturations, so every operation of the
// decoder goes through them. All are total: no input traps or reads outside its arguments.
#pragma once

#include <cstdint>

namespace G7231 {

using Word16 = std::int16_t;
using Word32 = std::int32_t;

inline constexpr Word16 MAX_16 = 0x7fff;
inline constexpr Word16 MIN_16 = -0x8000;
inline constexpr Word32 MAX_32 = 0x7fffffff;
inline constexpr Word32 MIN_32 = -0x7fffffff - 1;

inline Word16 sat16(std::int32_t v)
{
    return v > MAX_16 ? MAX_16 : (v < MIN_16 ? MIN_16 : static_cast<Word16>(v));
}

inline Word32 sat32(std::int64_t v)
{
    return v > MAX_32 ? MAX_32 : (v < MIN_32 ? MIN_32 : static_cast<Word32>(v));
}

inline Word16 add(Word16 a, Word16 b)
{
    return sat16(std::int32_t(a) + b);
}
inline Word16 sub(Word16 a, Word16 b)
{
    return sat16(std::int32_t(a) - b);
}
inline Word16 abs_s(Word16 a)
{
    return a == MIN_16 ? MAX_16 : static_cast<Word16>(a < 0 ? -a : a);
}
inline Word16 negate(Word16 a)
{
    return a == MIN_16 ? MAX_16 : static_cast<Word16>(-a);
}
inline Word16 extract_h(Word32 L)
{
    return static_cast<Word16>(L >> 16);
}
inline Word16 extract_l(Word32 L)
{
    return static_cast<Word16>(L);
}
inline Word32 L_deposit_h(Word16 v)
{
    return static_cast<Word32>(std::uint32_t(std::uint16_t(v)) << 16);
}
inline Word32 L_deposit_l(Word16 v)
{
    return v;
}

inline Word16 shr(Word16 v, int n);

inline Word16 shl(Word16 v, int n)
{
    if (n < 0) return shr(v, -n);
    if (n > 15) return v == 0 ? 0 : (v > 0 ? MAX_16 : MIN_16);
    return sat16(std::int32_t(v) * (std::int32_t(1) << n));
}

inline Word16 shr(Word16 v, int n)
{
    if (n < 0) return shl(v, -n);
    if (n >= 15) return v < 0 ? -1 : 0;
    return static_cast<Word16>(v >> n);
}

inline Word32 L_add(Word32 a, Word32 b)
{
    return sat32(std::int64_t(a) + b);
}
inline Word32 L_sub(Word32 a, Word32 b)
{
    return sat32(std::int64_t(a) - b);
}
inline Word32 L_negate(Word32 a)
{
    return a == MIN_32 ? MAX_32 : -a;
}
inline Word32 L_abs(Word32 a)
{
    return a == MIN_32 ? MAX_32 : (a < 0 ? -a : a);
}

inline Word32 L_mult(Word16 a, Word16 b)
{
    const Word32 p = Word32(a) * b;
    return p == 0x40000000 ? MAX_32 : p * 2;
}

inline Word32 L_mac(Word32 L, Word16 a, Word16 b)
{
    return L_add(L, L_mult(a, b));
}
inline Word32 L_msu(Word32 L, Word16 a, Word16 b)
{
    return L_sub(L, L_mult(a, b));
}

inline Word16 mult(Word16 a, Word16 b)
{
    return sat16((Word32(a) * b) >> 15);
}
inline Word16 mult_r(Word16 a, Word16 b)
{
    return sat16((Word32(a) * b + 0x4000) >> 15);
}

// The reference's "round": add one half of the low word, keep the high word.
inline Word16 round16(Word32 L)
{
    return extract_h(L_add(L, 0x8000));
}

inline Word32 L_shr(Word32 L, int n);

// Saturates when the value leaves the 32 bits (doubling step by step would saturate at the same step).
inline Word32 L_shl(Word32 L, int n)
{
    if (n <= 0) return n == 0 ? L : L_shr(L, -n);
    if (n > 31) n = 31;
    if (L > (MAX_32 >> n)) return MAX_32;
    if (L < (MIN_32 >> n)) return MIN_32;
    return static_cast<Word32>(static_cast<std::uint32_t>(L) << n);
}

// round16(L_shl(L, n)) for 0 <= n <= 16 in one step: where the shift or the rounding would saturate,
// the exact value lies beyond the 16 bits on the same side.
inline Word16 round16_shl(Word32 L, int n)
{
    const std::int64_t v = ((std::int64_t(L) * (std::int64_t(1) << n)) + 0x8000) >> 16;
    return v > MAX_16 ? MAX_16 : (v < MIN_16 ? MIN_16 : static_cast<Word16>(v));
}

inline Word32 L_shr(Word32 L, int n)
{
    if (n < 0) return L_shl(L, -n);
    if (n >= 31) return L < 0 ? -1 : 0;
    return L >> n;
}

// Number of left shifts that bring a non-zero value to the range [0x4000, 0x7fff] (or its negative).
inline Word16 norm_s(Word16 v)
{
    if (v == 0) return 0;
    if (v == -1) return 15;
    std::int32_t x = v < 0 ? ~v : v;
    Word16 n = 0;
    while (x < 0x4000) {
        x <<= 1;
        ++n;
    }
    return n;
}

inline Word16 norm_l(Word32 L)
{
    if (L == 0) return 0;
    if (L == -1) return 31;
    std::int64_t x = L < 0 ? ~std::int64_t(L) : L;
    Word16 n = 0;
    while (x < 0x40000000) {
        x <<= 1;
        ++n;
    }
    return n;
}

// Fractional division num/den for 0 <= num <= den; out-of-domain inputs give the nearest bound
// instead of stopping the program.
inline Word16 div_s(Word16 num, Word16 den)
{
    if (num <= 0 || den <= 0) return 0;
    if (num >= den) return MAX_16;
    Word32 n = num;
    const Word32 d = den;
    Word16 out = 0;
    for (int i = 0; i < 15; ++i) {
        out = static_cast<Word16>(out << 1);
        n <<= 1;
        if (n >= d) {
            n -= d;
            out = static_cast<Word16>(out + 1);
        }
    }
    return out;
}

// num / (den << 16) in Q15, for num >= 0 and den > 0.
inline Word16 div_l(Word32 num, Word16 den)
{
    if (num <= 0 || den <= 0) return 0;
    Word32 d = L_deposit_h(den);
    if (num >= d) return MAX_16;
    num >>= 1;
    d >>= 1;
    Word16 out = 0;
    for (int i = 0; i < 15; ++i) {
        out = static_cast<Word16>(out << 1);
        num = L_shl(num, 1);
        if (num >= d) {
            num = L_sub(num, d);
            out = static_cast<Word16>(out + 1);
        }
    }
    return out;
}

// 32-by-16-bit fractional multiplication (Lv * v) >> 15.
inline Word32 L_mls(Word32 Lv, Word16 v)
{
    Word32 t = (Lv & 0x0000ffff) * Word32(v);
    t = L_shr(t, 15);
    return L_mac(t, v, extract_h(Lv));
}

// Square root by successive approximation: the largest even r with 2*r*r <= num.
inline Word16 sqrt_lbc(Word32 num)
{
    Word16 rez = 0;
    Word16 bit = 0x4000;
    for (int i = 0; i < 14; ++i) {
        const Word16 t = add(rez, bit);
        if (num >= L_mult(t, t)) rez = t;
        bit = shr(bit, 1);
    }
    return rez;
}

} // namespace G7231
