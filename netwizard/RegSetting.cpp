/*
 * Moves typed settings between memory and the registry. The base class picks the key path, the
 * hive and the value name and opens the key, then hands it to the subclass's readFrom or writeTo
 * for the typed part. The current index is shared state: loading sets it and it stays set, so a
 * later Store or DeleteValue acts on the entry loaded last. Store and StoreIndexed write to the
 * user's hive; the machine's is written only through Write or WriteCurrent with machine set.
 */
#include "netwizard/RegSetting.h"

#include <algorithm>

namespace netwizard {

namespace {
constexpr qsizetype kSettingKeyPathChars = 255;

HKEY hive(bool machine)
{
    return machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}
} // namespace

// A string setting constructed with REG_DWORD, for example, ends up as REG_NONE. Its reads then
// match only a stored value of type REG_NONE.
RegSetting::RegSetting(const QString& valueName, unsigned long type, const QString& applicationName,
    std::initializer_list<unsigned long> accepted)
    : m_valueName(valueName)
    , m_type(std::find(accepted.begin(), accepted.end(), type) != accepted.end() ? type : REG_NONE)
    , m_applicationName(applicationName)
{ }

QString RegSetting::KeyPath(const QString& company) const
{
    // Both names go through a single arg call, so a "%2" inside the company name stays plain text.
    const QString path = m_applicationName.isEmpty()
        ? QStringLiteral("Software\\%1\\Settings").arg(company)
        : QStringLiteral("Software\\%1\\%2\\Settings").arg(company, m_applicationName);
    // The cut is silent: names that differ only beyond the limit share one key.
    return path.left(kSettingKeyPathChars);
}

QString RegSetting::NameForIndex(unsigned index) const
{
    return MakeValueNameW(m_valueName, index);
}

// Keeps m_index and m_indexedValueName in step, which the early return relies on. Index 0 needs no
// stored name, as CurrentValueName then uses the base name.
void RegSetting::SetIndex(unsigned index)
{
    if (index == m_index) return;
    m_indexedValueName = index ? NameForIndex(index) : QString();
    m_index = index;
}

// Lets a caller walk a list by passing each answer back in until it gets 0. With "Path", "Path1"
// and "Path2" stored, indexes 0, 1 and 2 answer 1, 2 and 0. A gap ends the walk: without "Path1",
// "Path2" is not reached.
unsigned RegSetting::LoadIndexed(const QString& company, unsigned index)
{
    const QString path = KeyPath(company);
    Read(path, index);
    const QString next = NameForIndex(index + 1);
    for (bool machine : {true, false}) {
        RegistryKey key;
        // Presence in one hive is enough and the type isn't checked, so loading the announced
        // entry can still end in the default.
        if (key.Open(hive(machine), path, KEY_QUERY_VALUE) == ERROR_SUCCESS && key.HasValue(next)) return index + 1;
    }
    return 0;
}

void RegSetting::Load(const QString& company)
{
    Read(KeyPath(company), 0);
}

// The name is worked out for this call only; the current index stays as it was.
bool RegSetting::StoreIndexed(const QString& company, unsigned index)
{
    return Write(KeyPath(company), index, false);
}

bool RegSetting::Store(const QString& company)
{
    return WriteCurrent(KeyPath(company), false);
}

bool RegSetting::IsApplication(const QString* name) const
{
    if (!name) return m_applicationName.isEmpty();
    return *name == m_applicationName;
}

void RegSetting::Read(const QString& keyPath, unsigned index)
{
    SetIndex(index);
    // The machine's hive is tried only when the user's gives no usable value, which includes a
    // string or binary value of the wrong type. The reset keeps the value of a previously loaded
    // entry from showing up under this index.
    if (!ReadHive(keyPath, false) && !ReadHive(keyPath, true)) ResetToDefault();
}

bool RegSetting::ReadHive(const QString& keyPath, bool machine)
{
    RegistryKey key;
    // Opening never creates the key, so loading leaves the registry unchanged; the write functions
    // use Create instead.
    if (key.Open(hive(machine), keyPath, KEY_READ) != ERROR_SUCCESS) return false;
    return readFrom(key, CurrentValueName());
}

bool RegSetting::Write(const QString& keyPath, unsigned index, bool machine)
{
    RegistryKey key;
    if (key.Create(hive(machine), keyPath, KEY_WRITE) != ERROR_SUCCESS) return false;
    return writeTo(key, NameForIndex(index));
}

bool RegSetting::WriteCurrent(const QString& keyPath, bool machine)
{
    RegistryKey key;
    if (key.Create(hive(machine), keyPath, KEY_WRITE) != ERROR_SUCCESS) return false;
    return writeTo(key, CurrentValueName());
}

bool RegSetting::DeleteValue(RegistryKey& key)
{
    return key.DeleteValue(CurrentValueName()) == ERROR_SUCCESS;
}

// ---- strings ----

RegSettingString::RegSettingString(
    const QString& valueName, const QString& applicationName, const QString& defaultValue, unsigned long type)
    : RegSettingValueBase<QString>(valueName, type, applicationName, {REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ},
        type == REG_MULTI_SZ ? JoinMultiString(SplitMultiString(defaultValue)) : defaultValue)
{ }

// A multi-string is brought into its standard form first: "a\0b" is held as "a\0b\0\0", and texts
// behind an empty one are dropped.
QString RegSettingString::SetValue(const QString& value)
{
    return RegSettingValueBase<QString>::SetValue(
        Type() == REG_MULTI_SZ ? JoinMultiString(SplitMultiString(value)) : value);
}

bool RegSettingString::readFrom(RegistryKey& key, const QString& name)
{
    unsigned long type = 0;
    QString text;
    // Reads into locals, so a failed read leaves m_value alone. The type must match exactly: a
    // REG_EXPAND_SZ value doesn't satisfy a REG_SZ setting.
    if (key.QueryStringValue(&text, name, &type) != ERROR_SUCCESS || type != Type()) return false;
    m_value = text;
    return true;
}

bool RegSettingString::writeTo(RegistryKey& key, const QString& name)
{
    // For REG_NONE the null text makes WriteValue store the type without data.
    return key.WriteValue(Type() == REG_NONE ? QString() : m_value, name, Type()) == ERROR_SUCCESS;
}

// ---- numbers ----

RegSettingDWORD::RegSettingDWORD(
    const QString& valueName, const QString& applicationName, quint32 defaultValue, unsigned long type)
    : RegSettingValueBase<quint32>(valueName, type, applicationName, {REG_DWORD, REG_DWORD_BIG_ENDIAN}, defaultValue)
{ }

bool RegSettingDWORD::readFrom(RegistryKey& key, const QString& name)
{
    // No type test here, unlike strings: the size of the stored value decides. m_value is changed
    // only on success.
    return key.QueryDWORDValue(&m_value, name) == ERROR_SUCCESS;
}

bool RegSettingDWORD::writeTo(RegistryKey& key, const QString& name)
{
    return key.SetDWORDValue(m_value, name, Type()) == ERROR_SUCCESS;
}

RegSettingQWORD::RegSettingQWORD(
    const QString& valueName, const QString& applicationName, quint64 defaultValue, unsigned long type)
    : RegSettingValueBase<quint64>(valueName, type, applicationName, {REG_QWORD}, defaultValue)
{ }

bool RegSettingQWORD::readFrom(RegistryKey& key, const QString& name)
{
    return key.QueryQWORDValue(&m_value, name) == ERROR_SUCCESS;
}

bool RegSettingQWORD::writeTo(RegistryKey& key, const QString& name)
{
    return key.SetQWORDValue(m_value, name, Type()) == ERROR_SUCCESS;
}

// ---- byte blocks ----

RegSettingBinary::RegSettingBinary(
    const QString& valueName, const QString& applicationName, const QByteArray& defaultValue, unsigned long type)
    : RegSettingValuePtrBase(valueName, type, applicationName,
        {REG_BINARY, REG_RESOURCE_LIST, REG_FULL_RESOURCE_DESCRIPTOR, REG_RESOURCE_REQUIREMENTS_LIST}, defaultValue)
{ }

bool RegSettingBinary::readFrom(RegistryKey& key, const QString& name)
{
    unsigned long type = 0;
    QByteArray data;
    // A REG_BINARY value is refused by a setting of type REG_RESOURCE_LIST even though both are
    // plain bytes.
    if (key.QueryBinaryValue(&data, name, &type) != ERROR_SUCCESS || type != Type()) return false;
    m_value = data;
    return true;
}

bool RegSettingBinary::writeTo(RegistryKey& key, const QString& name)
{
    return key.SetBinaryValue(m_value, name, Type()) == ERROR_SUCCESS;
}

} // namespace netwizard
