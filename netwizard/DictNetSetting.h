#pragma once
// Each application's configuration values: "Configuration" (and "ConfigurationFlags", bit 31: the
// machine's file wins) under "Software\<company>\<application>\Settings" in the machine's and the
// user's hive name the configuration file. They are read by the library's rules
// (base/SettingsContainerString.h), so the wizard shows what the programs will use; the administrator's
// model writes the machine part too. Each hive's values change together, in one change of its store.
#include "netwizard/RegSetting.h"

#include "base/SettingsContainerString.h"
#include "platform/ServiceRoot.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace netwizard {

class SettingsContainerItem
{
public:
    virtual ~SettingsContainerItem() = default;
    virtual void Load(const QString& company) = 0;
    virtual bool Store(const QString& company) = 0;
    virtual bool HasMachineConfiguration() const = 0; // the machine's path names a readable file
    virtual bool HasUserConfiguration() const = 0;
    virtual bool IsMachineScope() const = 0;
    virtual QString GetName() const = 0;
    virtual unsigned GetIndex() const = 0;
};

class CDictNetSetting : public RegSettingString, public SettingsContainerItem
{
public:
    explicit CDictNetSetting(const QString& applicationName);
    // Loads at once: Load, or with an index LoadIndexed, whose next index goes back through it.
    CDictNetSetting(const QString& company, const QString& applicationName, unsigned* index);
    CDictNetSetting(const CDictNetSetting&) = default;

    unsigned LoadIndexed(const QString& company, unsigned index) override; // always 0
    // The string value becomes the application's own configuration file: its registered program with
    // the extension ".ini".
    void Load(const QString& company) override;
    bool StoreIndexed(const QString& company, unsigned index) override;
    bool Store(const QString& company) override;
    void Read(const QString& keyPath, unsigned index) override;
    // Only the user part; machine set is refused.
    bool Write(const QString& keyPath, unsigned index, bool machine) override;
    bool WriteCurrent(const QString& keyPath, bool machine) override;
    QString SetValue(const QString& value) override; // the application's own file is only read

    bool HasMachineConfiguration() const override { return m_machineAccess & 1; }
    bool HasUserConfiguration() const override { return m_userAccess & 1; }
    bool IsMachineScope() const override { return false; }
    QString GetName() const override { return ApplicationName(); }
    unsigned GetIndex() const override { return Index(); }

    virtual QString GetMachineConfiguration() const;
    virtual bool IsMachineConfigurationForced() const;
    virtual QString GetUserConfiguration() const;
    virtual bool IsUserConfigurationMissing() const;
    virtual bool UsesMachineConfiguration() const;
    QString GetConfiguration() const;
    void SetUserConfiguration(const QString& path);
    void SetUserConfigurationMissing(bool missing);
    bool IsMachineConfigurationWritable() const { return m_machineAccess == 3; }
    bool IsUserConfigurationWritable() const { return m_userAccess == 3; }

protected:
    // The user part, in one change of the user's store: the path, or no value while it is missing.
    bool writeUser(const QString& keyPath, unsigned index);
    static QString configurationName(unsigned index);
    static QString flagsName(unsigned index);

    QString m_machinePath;
    int m_machineAccess = 0;
    quint32 m_machineFlags = 0;
    QString m_userPath;
    int m_userAccess = 0;
    bool m_userMissing = true;
    // The library's reader of the same values, kept in step with the user part: the precedence answers
    // are its answers.
    ::SettingsContainerString m_rules;
};

class CAdminDictNetSetting : public CDictNetSetting
{
public:
    CAdminDictNetSetting(const QString& applicationName, bool administrator);
    CAdminDictNetSetting(const QString& company, const QString& applicationName, bool administrator, unsigned* index);
    CAdminDictNetSetting(const CAdminDictNetSetting&) = default;

    // With machine set and an administrator, first the machine part in one change of its store: the path
    // and bit 31 of the flags while the path is usable, else neither value. Then the user part.
    bool Write(const QString& keyPath, unsigned index, bool machine) override;
    bool IsMachineScope() const override { return m_administrator; }

    // The stored values, without testing the files.
    QString GetMachineConfiguration() const override { return m_machinePath; }
    QString GetUserConfiguration() const override { return m_userPath; }
    bool IsMachineConfigurationForced() const override { return m_machineFlags && !m_machinePath.isEmpty(); }
    bool IsUserConfigurationMissing() const override { return m_userMissing || m_userPath.isEmpty(); }
    bool UsesMachineConfiguration() const override;

    // Ignored unless administrator.
    void SetMachineConfiguration(const QString& path);
    void SetMachineConfigurationForced(bool forced);
    bool IsAdministrator() const { return m_administrator; }

private:
    bool m_administrator;
};

class SettingsContainerBase
{
public:
    SettingsContainerBase(const QString& company, bool wantAdministrator);
    virtual ~SettingsContainerBase();
    SettingsContainerBase(const SettingsContainerBase&) = delete;
    SettingsContainerBase& operator=(const SettingsContainerBase&) = delete;

    // A loaded item for the application; the index goes in and the next index comes back.
    virtual std::unique_ptr<SettingsContainerItem> CreateItem(const QString& applicationName, unsigned* index) = 0;
    // The applications under "Software\<company>" with a usable configuration: the machine's first,
    // then the user's whose name (compared case-sensitively) is not listed yet. False when neither hive
    // has the company key.
    bool EnumerateApplications();
    // Adds, after those listed, each installed application not listed yet (loaded; its configuration may
    // be none yet), so that a program that never ran can be configured.
    void AddInstalledApplications(const QStringList& applicationNames);
    SettingsContainerItem* Find(const QString& applicationName, unsigned index) const;
    const std::vector<std::unique_ptr<SettingsContainerItem>>& Items() const { return m_items; }
    const QString& Company() const { return m_company; }
    // Asked for, and the machine's store can be written.
    bool IsAdministrator() const { return m_administrator; }

private:
    std::vector<std::unique_ptr<SettingsContainerItem>> m_items;
    QString m_company;
    bool m_administrator;
};

template<class T> class SettingsContainer : public SettingsContainerBase
{
public:
    using SettingsContainerBase::SettingsContainerBase;
    std::unique_ptr<SettingsContainerItem> CreateItem(const QString& applicationName, unsigned* index) override
    {
        return std::make_unique<T>(Company(), applicationName, IsAdministrator(), index);
    }
};

// The application names of the suite's programs installed beside the wizard (its own folder); the slot,
// when filled, answers instead.
QStringList InstalledApplications();
using InstalledApplicationsLookup = platform::ServiceFunction<struct InstalledApplicationsTag, QStringList()>;

} // namespace netwizard
