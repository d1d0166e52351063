/*
 * A registry string setting whose fallback is worked out in SetDefault, where a non-empty INI
 * entry wins over the constructor's default text.
 */
#include "base/MMPathSetting.h"

#include "base/AppProfile.h"
#include "base/ProfileExchange.h"
#include "base/RegKey.h"

MMPathSetting::MMPathSetting(const QString& defaultText, const QString& iniPath)
    : CRegSettingString(QStringLiteral("MMPath"), QString(), defaultText, REG_SZ)
    , m_iniPath(iniPath)
{ }

MMPathSetting::MMPathSetting(int load, const QString& defaultText, const QString& iniPath)
    : MMPathSetting(defaultText, iniPath)
{
    // Loading waits for the delegated constructor, so a SetDefault call made from here reaches
    // this class's override with m_iniPath already set.
    if (load) Load(AppProfile::RegistryKey());
}

int MMPathSetting::SetDefault()
{
    if (!m_iniPath.isEmpty()) {
        // Read through a buffer of 260 characters.
        const QString fromIni
            = GetIniStringM(QStringLiteral("SETTINGS"), QStringLiteral("MMPath"), QString(), m_iniPath).left(259);
        // An empty entry counts as none and falls through to the base class's default.
        if (!fromIni.isEmpty()) {
            m_value = QStringList {fromIni};
            return 0;
        }
    }
    return CRegSettingString::SetDefault();
}
