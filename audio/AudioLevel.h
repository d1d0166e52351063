#pragma once
// The level of a stretch of 16-bit samples: the largest absolute value as a share of full scale, 0 to 100.
#include <cstdint>

double AudioLevel(const int16_t* samples, int count);
