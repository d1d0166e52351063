#include "transfer/settings/SettingsSheetEntry.h"

bool RunSettingsSheet(QWidget*, CVessikonData&, const QString&)
{
    return false;
}
