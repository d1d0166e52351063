#pragma once
// The player's speed, volume and tone against the positions of their sliders: each slider runs over the
// same lowest and highest values, and its middle stands for the normal value.
#include <cstdint>

class CPlayerSliders
{
public:
    // Maps value so that lowest..from..highest goes onto lowest..to..highest. Differences are taken in
    // 64 bits, so no argument overflows.
    static int32_t Val2Val1(int32_t value, int32_t lowest, int32_t highest, int32_t from, int32_t to);
    static int32_t Val2SliderVal(int32_t value, int32_t lowest, int32_t highest, int32_t normal);
    static int32_t SliderVal2Val(int32_t position, int32_t lowest, int32_t highest, int32_t normal);

    static int32_t Val2SliderValSpeed(int32_t value) { return Val2SliderVal(value, 500, 2000, 1000); }
    static int32_t SliderVal2ValSpeed(int32_t position) { return SliderVal2Val(position, 500, 2000, 1000); }
    static int32_t Val2SliderValVolume(int32_t value) { return Val2SliderVal(value, 4096, 65536, 32768); }
    static int32_t SliderVal2ValVolume(int32_t position) { return SliderVal2Val(position, 4096, 65536, 32768); }
    static int32_t Val2SliderValTone(int32_t value) { return Val2SliderVal(value, -100, 100, 0); }
    static int32_t SliderVal2ValTone(int32_t position) { return SliderVal2Val(position, -100, 100, 0); }

    static int32_t Middle(int32_t lowest, int32_t highest) { return int32_t((int64_t(lowest) + highest) / 2); }
};
