#pragma once
#include <cstdint>

// Configuration and tables of the Halvorn speech codec (frame types 0, 1 at 12 kHz; 6, 7 at 16 kHz).
namespace halvorn {

struct Config
{
    int family; // 0: types 0/1, 1: types 6/7
    int sampleRate;
    int samplesPerMs;
    int N; // samples per frame
    int subframes;
    int L; // subframe length
    int p; // reflection coefficients
    int minLag;
    int maxLag;
    int R; // relative lag range
    int K; // pulses per subframe
    int pitchGainBits;
    int positionBits;
    int fixedGainBits;
    int amplitudeBits;
    int noiseGainBits;
    int lagBits; // 24 once a frame (types 0/1) or 8 a subframe (types 6/7)
    double eps; // white-noise correction of the analysis
    int W; // encoder window
    int D; // encoder lookahead kept between calls
    int h1Len; // impulse response lengths of the two weighting filters
    int h2Len;
    std::uint64_t positionCount; // C(L, K)
    const double* pitchGain; // 2^pitchGainBits entries, ascending
    const double* fixedGain; // 64 entries, ascending
    const double* amplitude; // 8 entries, ascending
};

inline bool isHalvornType(int type)
{
    return type == 0 || type == 1 || type == 6 || type == 7;
}
inline bool hasUnvoicedMode(int type)
{
    return type == 1 || type == 7;
}

// Configuration of a Halvorn frame type; types 0/1 share one, 6/7 the other.
const Config& configFor(int type);

// Field widths of the reflection-coefficient indices of a type, coefficient 0 first.
const int* reflectionWidths(int type);

struct Row
{
    const double* values;
    int size;
};
// The quantiser row of coefficient `coef` for `type`; size is 2^width.
Row reflectionRow(int type, int coef);

// Noise gains of the unvoiced mode, 32 entries for both families.
const double* noiseGain();

// C(n, j) for the position index: n up to L, j up to K of the family.
std::uint64_t binomial(int family, int n, int j);

// Combinatorial number system over positions 0..L-1: index -> K strictly decreasing positions.
// Indices beyond C(L, K) - 1 are limited to it.
void decodePositions(std::uint64_t index, const Config& cfg, int* positions);
// positions strictly decreasing -> index.
std::uint64_t encodePositions(const int* positions, const Config& cfg);

// First lag of the search range of a later subframe, given the previous subframe's lag.
int lagBase(int previousLag, const Config& cfg);

// Index of the nearest entry of an ascending table; midpoints go to the lower entry.
int nearestIndex(const double* table, int size, double value);

} // namespace halvorn
