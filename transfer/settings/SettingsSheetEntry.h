#pragma once
// Opens the settings sheet modally on a copy of the settings. True when the user confirmed it.
#include <QString>

class CVessikonData;
class QWidget;

bool RunSettingsSheet(QWidget* parent, CVessikonData& copy, const QString& title);
