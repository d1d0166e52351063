#pragma once
#include "audio/Player.h"
