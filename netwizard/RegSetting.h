#pragma once
// Typed registry settings: one value of one application of the company, with its type, its current
// value and its default. Read from the user's hive with the machine's as fallback; written into the
// hive the caller names.
#include "netwizard/RegistryKey.h"

#include <QByteArray>
#include <QString>

#include <initializer_list>

namespace netwizard {

class RegSetting
{
public:
    virtual ~RegSetting() = default;

    // Reads the entry of the index; answers index + 1 when a value of that next index exists in either
    // hive, else 0.
    virtual unsigned LoadIndexed(const QString& company, unsigned index);
    virtual void Load(const QString& company);
    virtual bool StoreIndexed(const QString& company, unsigned index);
    virtual bool Store(const QString& company);
    // Case-sensitive; a null name matches an empty application name.
    virtual bool IsApplication(const QString* name) const;
    // The user's hive first, then the machine's, else the default.
    virtual void Read(const QString& keyPath, unsigned index);
    virtual bool ReadHive(const QString& keyPath, bool machine);
    // Writes under the name of the given index, for this call only.
    virtual bool Write(const QString& keyPath, unsigned index, bool machine);
    virtual bool WriteCurrent(const QString& keyPath, bool machine);
    virtual void ResetToDefault() = 0;
    // Succeeds also when the value did not exist.
    virtual bool DeleteValue(RegistryKey& key);

    // "Software\<company>\<application>\Settings", or "Software\<company>\Settings" without an
    // application name; cut to 255 characters.
    QString KeyPath(const QString& company) const;
    void SetIndex(unsigned index);
    unsigned Index() const { return m_index; }
    unsigned long Type() const { return m_type; }
    const QString& ValueName() const { return m_valueName; }
    const QString& ApplicationName() const { return m_applicationName; }
    // The name reads and writes use now.
    QString CurrentValueName() const { return m_index ? m_indexedValueName : m_valueName; }

protected:
    // A type outside the accepted ones is kept as REG_NONE.
    RegSetting(const QString& valueName, unsigned long type, const QString& applicationName,
        std::initializer_list<unsigned long> accepted);
    RegSetting(const RegSetting&) = default;
    RegSetting& operator=(const RegSetting&) = default;

    QString NameForIndex(unsigned index) const;
    // The typed part: read the value under name from an open key, write it.
    virtual bool readFrom(RegistryKey& key, const QString& name) = 0;
    virtual bool writeTo(RegistryKey& key, const QString& name) = 0;

private:
    QString m_valueName;
    unsigned long m_type;
    QString m_applicationName;
    unsigned m_index = 0;
    QString m_indexedValueName;
};

template<class T> class RegSettingValueBase : public RegSetting
{
public:
    void ResetToDefault() override { m_value = m_default; }
    virtual T GetValue() const { return m_value; }
    // Answers the previous value.
    virtual T SetValue(const T& value)
    {
        T previous = m_value;
        m_value = value;
        return previous;
    }
    const T& GetDefault() const { return m_default; }

protected:
    RegSettingValueBase(const QString& valueName, unsigned long type, const QString& applicationName,
        std::initializer_list<unsigned long> accepted, const T& defaultValue)
        : RegSetting(valueName, type, applicationName, accepted)
        , m_value(defaultValue)
        , m_default(defaultValue)
    { }

    T m_value;
    T m_default;
};

// A block of bytes; an empty block is no data.
class RegSettingValuePtrBase : public RegSettingValueBase<QByteArray>
{
public:
    using RegSettingValueBase<QByteArray>::RegSettingValueBase;
};

// REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ (held in the NUL-separated form). A read fails on a value of
// another type.
class RegSettingString : public RegSettingValueBase<QString>
{
public:
    RegSettingString(
        const QString& valueName, const QString& applicationName, const QString& defaultValue, unsigned long type);
    QString SetValue(const QString& value) override;

protected:
    bool readFrom(RegistryKey& key, const QString& name) override;
    bool writeTo(RegistryKey& key, const QString& name) override;
};

// REG_DWORD, REG_DWORD_BIG_ENDIAN: the 4 bytes as stored, whatever the stored type.
class RegSettingDWORD : public RegSettingValueBase<quint32>
{
public:
    RegSettingDWORD(const QString& valueName, const QString& applicationName, quint32 defaultValue, unsigned long type);

protected:
    bool readFrom(RegistryKey& key, const QString& name) override;
    bool writeTo(RegistryKey& key, const QString& name) override;
};

// REG_QWORD: the 8 bytes as stored, whatever the stored type.
class RegSettingQWORD : public RegSettingValueBase<quint64>
{
public:
    RegSettingQWORD(const QString& valueName, const QString& applicationName, quint64 defaultValue, unsigned long type);

protected:
    bool readFrom(RegistryKey& key, const QString& name) override;
    bool writeTo(RegistryKey& key, const QString& name) override;
};

// REG_BINARY and the resource lists. A read fails on a value of another type.
class RegSettingBinary : public RegSettingValuePtrBase
{
public:
    RegSettingBinary(
        const QString& valueName, const QString& applicationName, const QByteArray& defaultValue, unsigned long type);

protected:
    bool readFrom(RegistryKey& key, const QString& name) override;
    bool writeTo(RegistryKey& key, const QString& name) override;
};

} // namespace netwizard
