#include "dictfile/container/Up.h"
