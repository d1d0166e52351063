/*
 * Finds the peak absolute sample and scales it so that 32767 gives 100.
 */
#include "audio/AudioLevel.h"

#include <algorithm>
#include <cstdlib>

double AudioLevel(const int16_t* samples, int count)
{
    int peak = 0;
    // A null pointer or a count of zero leaves the peak at 0.
    for (int i = 0; samples && i < count; ++i) peak = std::max(peak, std::abs(int(samples[i])));
    return peak * 0.0030518509475997192;
}
