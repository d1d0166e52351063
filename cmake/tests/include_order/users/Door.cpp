#include "dictfile/Door.h"
