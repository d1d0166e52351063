#pragma once
// One named registry value of the company's or the application's settings key: loaded from the user's
// hive with the machine's as fallback, stored into the user's hive, with a default.
#include <QString>
#include <QStringList>

class RegKey;

class CRegSetting
{
public:
    CRegSetting(const QString& valueName, int type, unsigned int index = 0);
    CRegSetting(const QString& valueName, int type, const QString& applicationName, unsigned int index);
    virtual ~CRegSetting() = default;

    // Returns the next index: index + 1 when the value with that index exists in either hive, else 0.
    virtual int Load(const QString& company, unsigned int index);
    virtual int Load(const QString& company);
    virtual int Store(const QString& company, unsigned int index);
    virtual int Store(const QString& company);
    // name null: whether the setting is company-wide.
    virtual int IsApplication(const QString* name) const;
    virtual int LoadFromKey(const QString& keyPath, unsigned int index);
    virtual int ReadValue(const QString& keyPath, int fromMachine) = 0;
    virtual int WriteIndexedValue(const QString& keyPath, unsigned int index, int intoMachine) = 0;
    virtual int WriteValue(const QString& keyPath, int intoMachine) = 0;
    virtual int SetDefault() = 0;
    virtual int DeleteValue(RegKey& key);

    void SetIndex(unsigned int index);
    unsigned int Index() const { return m_index; }
    int Type() const { return m_type; }
    const QString& ValueName() const { return m_valueName; }
    const QString& ApplicationName() const { return m_applicationName; }
    // The indexed name when the index is not 0, else the value name.
    QString EffectiveValueName() const { return m_index ? m_indexedValueName : m_valueName; }
    // "Software\<company>\<application>\Settings" ("Software\<company>\Settings" when company-wide),
    // cut at 255 characters.
    QString SettingsKey(const QString& company) const;

protected:
    void SetType(int type) { m_type = type; }

private:
    QString m_valueName;
    int m_type;
    QString m_applicationName;
    unsigned int m_index = 0;
    QString m_indexedValueName;
};

// Text values (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ).
class CRegSettingValueBase : public CRegSetting
{
public:
    using CRegSetting::CRegSetting;

    int ReadValue(const QString& keyPath, int fromMachine) override;
    int WriteIndexedValue(const QString& keyPath, unsigned int index, int intoMachine) override;
    int WriteValue(const QString& keyPath, int intoMachine) override;
    int SetDefault() override;

    virtual QString GetValue() const; // the text; for a multi-string its first text
    virtual int SetValue(const QString& text);
    QStringList GetValueList() const { return m_value; }
    void SetValueList(const QStringList& texts) { m_value = texts; }
    void SetDefaultValue(const QString& text) { m_default = QStringList {text}; }

protected:
    int write(const QString& keyPath, const QString& name, int intoMachine);

    QStringList m_value;
    QStringList m_default;
};

class CRegSettingString : public CRegSettingValueBase
{
public:
    // load set: loads at once with the running application's company.
    CRegSettingString(const QString& valueName, int load, const QString& defaultText, int type);
    CRegSettingString(const QString& valueName, const QString& applicationName, const QString& defaultText, int type);

private:
    static int checkedType(int type);
};
