#pragma once
// The company-wide "MMPath" value; when the registry has none, the key "MMPath" of section
// "SETTINGS" in an INI file, else the default.
#include "base/CRegSetting.h"

class MMPathSetting : public CRegSettingString
{
public:
    MMPathSetting(const QString& defaultText, const QString& iniPath);
    MMPathSetting(int load, const QString& defaultText, const QString& iniPath);

    int SetDefault() override;

private:
    QString m_iniPath;
};
