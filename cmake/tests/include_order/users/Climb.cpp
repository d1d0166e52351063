#include "../dictfile/audio/Frames.h"
