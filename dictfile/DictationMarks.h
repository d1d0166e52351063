#pragma once
// The instruction marks of a dictation and the short signal beep, for the player's controls above dictfile.
#include "frames/UtilsBeep.h"
#include "container/CDssInfos.h"
