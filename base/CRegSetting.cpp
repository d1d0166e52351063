/*
 * Loads and stores one named registry value. CRegSetting chooses the key path, the value name and
 * the order of sources, and calls virtual methods for the actual reading and writing, which the
 * text class below supplies. The index set by the last load stays in the object and decides which
 * name a later Store without index, or DeleteValue, works on.
 */
#include "base/CRegSetting.h"

#include "base/AppProfile.h"
#include "base/RegKey.h"

namespace {
constexpr qsizetype kMaxKeyPath = 255;
}

CRegSetting::CRegSetting(const QString& valueName, int type, unsigned int index)
    : CRegSetting(valueName, type, AppProfile::AppName(), index)
{ }

CRegSetting::CRegSetting(const QString& valueName, int type, const QString& applicationName, unsigned int index)
    : m_valueName(valueName)
    , m_type(type)
    , m_applicationName(applicationName)
{
    SetIndex(index);
}

void CRegSetting::SetIndex(unsigned int index)
{
    if (index == m_index && (index == 0 || !m_indexedValueName.isEmpty())) return;
    m_index = index;
    // "Path" with index 2 gives "Path2"; index 0 drops the indexed name, and the plain one
    // applies.
    m_indexedValueName = index ? m_valueName + QString::number(index) : QString();
}

QString CRegSetting::SettingsKey(const QString& company) const
{
    const QString key = m_applicationName.isEmpty()
        ? QStringLiteral("Software\\%1\\Settings").arg(company)
        : QStringLiteral("Software\\%1\\%2\\Settings").arg(company, m_applicationName);
    return key.left(kMaxKeyPath);
}

int CRegSetting::Load(const QString& company, unsigned int index)
{
    const QString key = SettingsKey(company);
    // The result is ignored, because the return value looks ahead instead: with "Path" and index 1
    // this loads "Path1" and returns 2 if "Path2" exists. A caller can go on until it gets 0.
    LoadFromKey(key, index);
    const QString next = m_valueName + QString::number(index + 1);
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        RegKey k;
        platform::RegistryValue v;
        // Existence is enough here, whatever the type, while ReadValue also demands the matching
        // type.
        if (k.Open(root, key, KEY_READ) == ERROR_SUCCESS && k.QueryValue(&v, next) == ERROR_SUCCESS)
            return int(index + 1);
    }
    return 0;
}

int CRegSetting::Load(const QString& company)
{
    return LoadFromKey(SettingsKey(company), 0);
}

int CRegSetting::Store(const QString& company, unsigned int index)
{
    // The index goes only into the name being written; the object's own index stays as it was.
    return WriteIndexedValue(SettingsKey(company), index, 0);
}

int CRegSetting::Store(const QString& company)
{
    // Writes under the current index: after loading index 2, "Path2" is the target.
    return WriteValue(SettingsKey(company), 0);
}

int CRegSetting::IsApplication(const QString* name) const
{
    return name ? m_applicationName == *name : m_applicationName.isEmpty();
}

int CRegSetting::LoadFromKey(const QString& keyPath, unsigned int index)
{
    SetIndex(index);
    // The user's value wins, as the machine's hive is read only if the first read fails.
    if (ReadValue(keyPath, 0) || ReadValue(keyPath, 1)) return 1;
    return SetDefault();
}

int CRegSetting::DeleteValue(RegKey& key)
{
    const long rc = key.DeleteValue(EffectiveValueName());
    // A value that was not there counts as deleted.
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

// ---- text values ----

int CRegSettingValueBase::ReadValue(const QString& keyPath, int fromMachine)
{
    // REG_NONE marks a type that checkedType refused. Such a setting neither reads nor writes, so
    // a load leaves it at its default.
    if (Type() == REG_NONE) return 0;
    RegKey key;
    if (key.Open(fromMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, keyPath, KEY_READ) != ERROR_SUCCESS) return 0;
    platform::RegistryValue v;
    // The stored type must match exactly: a REG_SZ setting passes over a REG_EXPAND_SZ value, and
    // the load moves on to the next source.
    if (key.QueryValue(&v, EffectiveValueName()) != ERROR_SUCCESS || v.type != quint32(Type())) return 0;
    // A single text is kept as a list of one, so both kinds share m_value.
    m_value = Type() == REG_MULTI_SZ ? v.toStringList() : QStringList {v.toString()};
    return 1;
}

int CRegSettingValueBase::write(const QString& keyPath, const QString& name, int intoMachine)
{
    platform::RegistryValue v;
    if (Type() == REG_MULTI_SZ)
        v = platform::RegistryValue::fromStringList(m_value);
    else if (Type() == REG_SZ || Type() == REG_EXPAND_SZ)
        v = platform::RegistryValue::fromString(GetValue(), quint32(Type()));
    else
        return 0;
    RegKey key;
    if (key.Create(intoMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, keyPath, KEY_WRITE) != ERROR_SUCCESS) return 0;
    return Reg::SetValue(key.Handle(), name, v) == ERROR_SUCCESS;
}

int CRegSettingValueBase::WriteIndexedValue(const QString& keyPath, unsigned int index, int intoMachine)
{
    return write(keyPath, ValueName() + QString::number(index), intoMachine);
}

int CRegSettingValueBase::WriteValue(const QString& keyPath, int intoMachine)
{
    return write(keyPath, EffectiveValueName(), intoMachine);
}

int CRegSettingValueBase::SetDefault()
{
    m_value = m_default;
    return 0;
}

QString CRegSettingValueBase::GetValue() const
{
    // An empty list gives an empty string here rather than an access out of range.
    return m_value.value(0);
}

int CRegSettingValueBase::SetValue(const QString& text)
{
    // A multi-string is split at NUL characters and empty parts are dropped, since an empty string
    // would end the list in the registry.
    m_value = Type() == REG_MULTI_SZ ? text.split(QChar(0), Qt::SkipEmptyParts) : QStringList {text};
    return 0;
}

// ---- string setting ----

int CRegSettingString::checkedType(int type)
{
    return (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) ? type : int(REG_NONE);
}

CRegSettingString::CRegSettingString(const QString& valueName, int load, const QString& defaultText, int type)
    : CRegSettingValueBase(valueName, checkedType(type), 0)
{
    // The default must be in place before loading, because a load that finds nothing copies
    // m_default into m_value.
    m_value = m_default = QStringList {defaultText};
    // During construction virtual calls reach only this class and its bases, so overrides in a
    // further derived class take no part in this load.
    if (load) CRegSetting::Load(AppProfile::RegistryKey());
}

CRegSettingString::CRegSettingString(
    const QString& valueName, const QString& applicationName, const QString& defaultText, int type)
    : CRegSettingValueBase(valueName, checkedType(type), applicationName, 0)
{
    // This form does not load; the value stays at the default until the caller loads it.
    m_value = m_default = QStringList {defaultText};
}
