/*
 * Maps values in two straight pieces that meet at the normal value, in either direction.
 */
#include "audio/CPlayerSliders.h"

#include <algorithm>
#include <cmath>
#include <limits>

int32_t CPlayerSliders::Val2Val1(int32_t value, int32_t lowest, int32_t highest, int32_t from, int32_t to)
{
    if (value >= highest) return highest;
    if (value <= lowest) return lowest;
    double result;
    // Speed 750 of 500 to 2000, normal 1000, middle 1250: 500 + 250 * 750 / 500 = 875. The early
    // returns leave lowest < value < highest, so neither divisor can be 0: here from is above
    // lowest, in the other branch below highest.
    if (value < from)
        result = double(lowest)
            + std::trunc(
                double(int64_t(value) - lowest) * double(int64_t(to) - lowest) / double(int64_t(from) - lowest));
    else
        result = double(to)
            + std::trunc(
                double(int64_t(value) - from) * double(int64_t(highest) - to) / double(int64_t(highest) - from));
    // A from or to outside lowest..highest can carry the result past 32 bits.
    result
        = std::clamp(result, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max()));
    return int32_t(result);
}

int32_t CPlayerSliders::Val2SliderVal(int32_t value, int32_t lowest, int32_t highest, int32_t normal)
{
    return Val2Val1(value, lowest, highest, normal, Middle(lowest, highest));
}

int32_t CPlayerSliders::SliderVal2Val(int32_t position, int32_t lowest, int32_t highest, int32_t normal)
{
    return Val2Val1(position, lowest, highest, Middle(lowest, highest), normal);
}
