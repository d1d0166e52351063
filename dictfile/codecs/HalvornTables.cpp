#include "dictfile/codecs/HalvornTables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace halvorn {
namespace {

constexpr int kWidths0[14] = {5, 5, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3};
constexpr int kWidths1[14] = {5, 5, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 2};
constexpr int kWidths6[16] = {7, 7, 6, 6, 5, 5, 5, 5, 5, 4, 4, 4, 4, 3, 3, 3};
constexpr int kWidths7[16] = {7, 7, 6, 6, 5, 5, 5, 5, 5, 4, 4, 4, 4, 3, 3, 2};

// Pitch gains of types 0/1: n / 2048.
constexpr int kPitchGain01N[32] = {102, 231, 360, 488, 617, 746, 875, 1004, 1133, 1261, 1390, 1519, 1648, 1777, 1905,
    2034, 2163, 2292, 2421, 2550, 2678, 2807, 2936, 3065, 3194, 3323, 3451, 3580, 3709, 3838, 3967, 4096};
constexpr double kPitchGain67[64] = {0.004912635067, 0.05636679639, 0.1026687382, 0.1450920178, 0.1842862557,
    0.2201700577, 0.2526401104, 0.2818411681, 0.3082022998, 0.3322371453, 0.3545306471, 0.3754912924, 0.395460053,
    0.414675232, 0.4333371676, 0.4516217727, 0.4696481234, 0.4874864703, 0.5052553463, 0.5230157732, 0.5408241905,
    0.5587638507, 0.5768896257, 0.5952762933, 0.613963209, 0.6329174551, 0.6522445051, 0.6719001128, 0.6919016579,
    0.7123222122, 0.7330150128, 0.7539087338, 0.7749672156, 0.7961164293, 0.8172327297, 0.8381561635, 0.8588996832,
    0.8793456786, 0.8994054066, 0.919040116, 0.9383658584, 0.9574616247, 0.9766683081, 0.996525993, 1.017692729,
    1.041066024, 1.066881786, 1.095219387, 1.126157848, 1.159959264, 1.196753271, 1.236514803, 1.279487067, 1.32599552,
    1.376200595, 1.429901895, 1.487140288, 1.548301131, 1.613491332, 1.682657086, 1.75591388, 1.833605208, 1.914885821,
    1.999405669};
constexpr double kFixedGain01[64]
    = {0, 4, 8, 13, 17, 22, 26, 31, 35, 40, 44, 48, 53, 58, 63, 69, 76, 83, 91, 99, 109, 119, 130, 142, 155, 170, 185,
        203, 222, 242, 265, 290, 317, 346, 378, 414, 452, 494, 540, 591, 646, 706, 771, 843, 922, 1007, 1101, 1204,
        1316, 1438, 1572, 1719, 1879, 2053, 2244, 2453, 2682, 2931, 3204, 3502, 3828, 4184, 4574, 5000};
constexpr double kFixedGain67[64] = {3.92837526, 7.069085712, 10.99288606, 16.46505746, 23.85627668, 32.75317783,
    42.89292583, 54.07578664, 66.16015477, 79.01643518, 92.49302081, 106.5575876, 121.1062264, 136.1282875, 151.6628131,
    167.7000328, 184.2514346, 201.4237692, 219.2123817, 237.739813, 257.0137677, 277.1336388, 298.1637298, 320.0542184,
    342.9125209, 366.8492617, 391.8511615, 418.1017942, 445.5635575, 474.3343497, 504.4763024, 536.2795629, 569.7712699,
    604.9255806, 642.0496149, 681.1117915, 722.3966973, 766.0708558, 812.2339325, 861.1885879, 913.1611295, 968.3558605,
    1027.219816, 1089.68669, 1156.595089, 1228.228244, 1305.279413, 1387.810935, 1476.597121, 1572.635612, 1675.856423,
    1789.016851, 1911.831694, 2045.862598, 2194.194742, 2360.133191, 2545.083524, 2752.592172, 2991.920814, 3271.339722,
    3603.854949, 4004.807771, 4476.587485, 4970.295721};
constexpr int kAmplitude01N[8] = {-31182, -22273, -13364, -4455, 4455, 13364, 22273, 31182};
constexpr double kAmplitude67[8] = {
    -0.9217053339, -0.6289977848, -0.3973150756, -0.1408861994, 0.2069586439, 0.4336779178, 0.6529266077, 0.9312494591};
constexpr int kNoiseGainN[32] = {0, 5, 10, 15, 21, 28, 35, 42, 50, 59, 69, 79, 90, 102, 115, 129, 144, 160, 178, 197,
    218, 240, 264, 290, 318, 348, 381, 417, 455, 496, 541, 589};

// ---------------------------------------------------------------------------------------------
// Reflection-coefficient quantisers.
//
// Only a few entries are fixed: the ends of row 0 and the full rows of the last coefficient. The
// rest is built by one rule, in the arcsine domain theta = asin(k), where equal steps put the levels
// densely near |k| = 1, where the first coefficients of speech lie and where a small error in k
// moves a formant most:
//   - levels are equally spaced in theta between neighbouring given entries;
//   - a row without given entries is centred on theta = 0 and spans +-w_i, with w_i running
//     geometrically over the coefficient index from the half-span of row 0 to that of the last
//     coefficient's given row; the type-6 row of the last coefficient keeps the span and centre of
//     the given type-7 row;
//   - every built entry is rounded to five decimals, the precision of the given ones, so the tables
//     come out the same whatever the maths library's last bit.
// Of the rules tried (Lloyd-Max Gaussian or equal levels; log-area-ratio, arcsine or plain k domain;
// rows centred on 0 or on a line between the given rows; linear or geometric spans) this one gave
// the highest segmental SNR in round trips of synthetic speech of several voices.

struct Span
{
    double centre;
    double halfWidth;
};

Span spanOf(double first, double last)
{
    const double a = std::asin(first), b = std::asin(last);
    return {0.5 * (a + b), 0.5 * (b - a)};
}

double rounded(double theta)
{
    return std::nearbyint(std::sin(theta) * 1e5) / 1e5;
}

std::vector<double> evenRow(const Span& span, int n)
{
    std::vector<double> row(n);
    for (int j = 0; j < n; ++j) row[j] = rounded(span.centre + span.halfWidth * (-1.0 + 2.0 * j / (n - 1)));
    return row;
}

struct Anchor
{
    int index;
    double value;
};

std::vector<double> anchoredRow(const std::vector<Anchor>& anchors, int n)
{
    std::vector<double> row(n);
    for (size_t a = 0; a + 1 < anchors.size(); ++a) {
        const int ja = anchors[a].index, jb = anchors[a + 1].index;
        const double ta = std::asin(anchors[a].value), tb = std::asin(anchors[a + 1].value);
        for (int j = ja + 1; j < jb; ++j) row[j] = rounded(ta + (tb - ta) * (j - ja) / (jb - ja));
    }
    for (const Anchor& a : anchors) row[a.index] = a.value;
    return row;
}

// Rows 0..p-1 of a family; the last row is built from lastRow's span (callers replace it where given).
std::vector<std::vector<double>> buildFamily(
    const int* widths, int p, const std::vector<Anchor>& row0, const std::vector<double>& lastRow)
{
    const double w0 = spanOf(row0.front().value, row0.back().value).halfWidth;
    const Span last = spanOf(lastRow.front(), lastRow.back());
    std::vector<std::vector<double>> rows;
    rows.push_back(anchoredRow(row0, 1 << widths[0]));
    for (int i = 1; i < p - 1; ++i) {
        const double f = static_cast<double>(i) / (p - 1);
        rows.push_back(evenRow({0.0, w0 * std::pow(last.halfWidth / w0, f)}, 1 << widths[i]));
    }
    rows.push_back(evenRow(last, 1 << widths[p - 1]));
    return rows;
}

struct RcTables
{
    // family 0/1: rows 0..12 shared, 13 (type 0), 14 (type 1's row 13)
    std::vector<std::vector<double>> rows01;
    // family 6/7: rows 0..15 (type 6), 16 (type 7's last)
    std::vector<std::vector<double>> rows67;
};

const RcTables& rcTables()
{
    static const RcTables tables = [] {
        RcTables t;
        const std::vector<double> row13Type0
            = {-0.34299, -0.22034, -0.12328, -0.04291, 0.02963, 0.10136, 0.18329, 0.29593};
        const std::vector<double> row13Type1 = {-0.24920, -0.07384, 0.06094, 0.20461};
        const std::vector<double> row16 = {-0.18670, -0.04396, 0.05342, 0.17226};
        t.rows01 = buildFamily(kWidths0, 14, {{0, -0.99649}, {1, -0.99447}, {30, 0.75604}, {31, 0.85815}}, row13Type0);
        t.rows01[13] = row13Type0;
        t.rows01.push_back(row13Type1);
        t.rows67 = buildFamily(kWidths6, 16, {{0, -0.99862}, {127, 0.91033}}, row16); // row 15: 8 levels
        t.rows67.push_back(row16);
        return t;
    }();
    return tables;
}

struct DerivedTables
{
    double pitchGain01[32];
    double fixedGain01[64];
    double amplitude01[8];
    double noise[32];
    std::uint32_t binom01[72][8]; // C(n, j), n < 72, j <= 7
    std::uint64_t binom67[65][12]; // C(n, j), n <= 64, j <= 11
};

const DerivedTables& derived()
{
    static const DerivedTables d = [] {
        DerivedTables t {};
        for (int i = 0; i < 32; ++i) t.pitchGain01[i] = kPitchGain01N[i] / 2048.0;
        for (int i = 0; i < 64; ++i) t.fixedGain01[i] = kFixedGain01[i];
        for (int i = 0; i < 8; ++i) t.amplitude01[i] = kAmplitude01N[i] / 32768.0;
        for (int i = 0; i < 32; ++i) t.noise[i] = kNoiseGainN[i] / 32768.0;
        for (int n = 0; n < 72; ++n) {
            t.binom01[n][0] = 1;
            for (int j = 1; j <= 7; ++j) t.binom01[n][j] = n == 0 ? 0 : t.binom01[n - 1][j] + t.binom01[n - 1][j - 1];
        }
        for (int n = 0; n <= 64; ++n) {
            t.binom67[n][0] = 1;
            for (int j = 1; j <= 11; ++j) t.binom67[n][j] = n == 0 ? 0 : t.binom67[n - 1][j] + t.binom67[n - 1][j - 1];
        }
        return t;
    }();
    return d;
}

Config makeConfig01()
{
    Config c {};
    c.family = 0;
    c.sampleRate = 12000;
    c.samplesPerMs = 12;
    c.N = 288;
    c.subframes = 4;
    c.L = 72;
    c.p = 14;
    c.minLag = 36;
    c.maxLag = 186;
    c.R = 48;
    c.K = 7;
    c.pitchGainBits = 5;
    c.positionBits = 31;
    c.fixedGainBits = 6;
    c.amplitudeBits = 3;
    c.noiseGainBits = 5;
    c.lagBits = 24;
    c.eps = 0.0004;
    c.W = 324;
    c.D = 36;
    c.h1Len = 36;
    c.h2Len = 42;
    c.positionCount = 1473109704ull;
    c.pitchGain = derived().pitchGain01;
    c.fixedGain = derived().fixedGain01;
    c.amplitude = derived().amplitude01;
    return c;
}

Config makeConfig67()
{
    Config c {};
    c.family = 1;
    c.sampleRate = 16000;
    c.samplesPerMs = 16;
    c.N = 256;
    c.subframes = 4;
    c.L = 64;
    c.p = 16;
    c.minLag = 45;
    c.maxLag = 300;
    c.R = 256;
    c.K = 11;
    c.pitchGainBits = 6;
    c.positionBits = 40;
    c.fixedGainBits = 6;
    c.amplitudeBits = 3;
    c.noiseGainBits = 5;
    c.lagBits = 8;
    c.eps = 0.0001;
    c.W = 320;
    c.D = 64;
    c.h1Len = 48;
    c.h2Len = 62;
    c.positionCount = 743595781824ull;
    c.pitchGain = kPitchGain67;
    c.fixedGain = kFixedGain67;
    c.amplitude = kAmplitude67;
    return c;
}

} // namespace

const Config& configFor(int type)
{
    static const Config c01 = makeConfig01();
    static const Config c67 = makeConfig67();
    return (type == 6 || type == 7) ? c67 : c01;
}

const int* reflectionWidths(int type)
{
    switch (type) {
    case 1: return kWidths1;
    case 6: return kWidths6;
    case 7: return kWidths7;
    default: return kWidths0;
    }
}

Row reflectionRow(int type, int coef)
{
    const RcTables& t = rcTables();
    const std::vector<double>* row = nullptr;
    if (type == 6 || type == 7)
        row = (type == 7 && coef == 15) ? &t.rows67[16] : &t.rows67[coef];
    else
        row = (type == 1 && coef == 13) ? &t.rows01[14] : &t.rows01[coef];
    return {row->data(), static_cast<int>(row->size())};
}

const double* noiseGain()
{
    return derived().noise;
}

std::uint64_t binomial(int family, int n, int j)
{
    if (j < 0 || n < 0) return 0;
    if (family == 0) return (n < 72 && j <= 7) ? derived().binom01[n][j] : 0;
    return (n <= 64 && j <= 11) ? derived().binom67[n][j] : 0;
}

void decodePositions(std::uint64_t index, const Config& cfg, int* positions)
{
    std::uint64_t rest = std::min(index, cfg.positionCount - 1);
    int n = cfg.L;
    for (int j = cfg.K; j >= 1; --j) {
        std::uint64_t c = 0;
        do {
            --n;
            c = binomial(cfg.family, n, j);
        } while (c > rest);
        positions[cfg.K - j] = n;
        rest -= c;
    }
}

std::uint64_t encodePositions(const int* positions, const Config& cfg)
{
    std::uint64_t index = 0;
    for (int j = 0; j < cfg.K; ++j) index += binomial(cfg.family, positions[j], cfg.K - j);
    return index;
}

int lagBase(int previousLag, const Config& cfg)
{
    int base = previousLag > cfg.maxLag - cfg.R / 2 ? cfg.maxLag - cfg.R + 1 : previousLag - cfg.R / 2 + 1;
    return std::max(base, cfg.minLag);
}

int nearestIndex(const double* table, int size, double value)
{
    int lo = 0, hi = size - 1;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (value > 0.5 * (table[mid] + table[mid + 1]))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

} // namespace halvorn
