#pragma once
// The application's configuration setting: "Configuration" and "ConfigurationFlags" under its settings
// key name the configuration file. The machine's value wins when bit 31 of its flags is set or the
// user has no readable configuration; the user's values are written, the machine's only read.
#include "base/CRegSetting.h"

class SettingsContainerItem
{
public:
    virtual ~SettingsContainerItem() = default;
    virtual int Load(const QString& company) = 0;
    virtual int Store(const QString& company) = 0;
    virtual bool IsMachineReadable() const = 0;
    virtual bool IsUserReadable() const = 0;
    virtual bool IsMachineTarget() const { return false; }
    virtual QString GetApplicationName() const = 0;
    virtual unsigned int GetIndex() const { return 0; }
};

class SettingsContainerString : public CRegSettingString, public SettingsContainerItem
{
public:
    explicit SettingsContainerString(unsigned int index = 0, int load = 0);

    int Load(const QString& company, unsigned int index) override;
    int Load(const QString& company) override;
    int Store(const QString& company, unsigned int index) override;
    int Store(const QString& company) override;
    int LoadFromKey(const QString& keyPath, unsigned int index) override;
    int WriteIndexedValue(const QString& keyPath, unsigned int index, int intoMachine) override;
    int WriteValue(const QString& keyPath, int intoMachine) override;
    int SetValue(const QString& text) override;

    virtual QString GetMachineConfiguration() const;
    virtual bool IsMachineFlagSet() const;
    virtual QString GetUserConfiguration() const;
    virtual bool IsUserUnset() const;
    virtual bool UsesMachineConfiguration() const;
    virtual QString GetConfiguration() const;
    virtual int SetUserConfiguration(const QString& path);
    virtual void SetUserUnset(int unset);
    virtual bool IsMachineConfigurationWritable() const;
    virtual bool IsUserConfigurationWritable() const;

    bool IsMachineReadable() const override { return m_machineAccess & 1; }
    bool IsUserReadable() const override { return m_userAccess & 1; }
    QString GetApplicationName() const override { return ApplicationName(); }
    unsigned int GetIndex() const override { return Index(); }

    // 3: the file exists and may be written; 1: it may only be read; 0: empty path or no such file.
    static int Access(const QString& path);

private:
    int loadAll(const QString& company, unsigned int index);
    int writeUser(const QString& keyPath, const QString& name, int intoMachine);

    QString m_machinePath;
    int m_machineAccess = 0;
    unsigned int m_machineFlag = 0;
    QString m_userPath;
    int m_userAccess = 0;
    int m_userUnset = 0;
};
