#include "settings/CSettingsUIBase.h"
