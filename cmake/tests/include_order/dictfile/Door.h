#pragma once
// Beside this header, not the library of that name.
#include "audio/Frames.h"
