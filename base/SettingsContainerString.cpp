/*
 * Works out which configuration file the application uses from values under its machine and user
 * keys. loadAll first derives a default INI path from the registered program, then LoadFromKey
 * reads both sides and keeps each path with its access bits. The getters choose from these kept
 * members alone, reading neither the keys nor the disk again, so they give empty paths until
 * something is loaded or set. SetUserConfiguration and SetUserUnset change just the kept user
 * side; Store has to follow for the change to last.
 */
#include "base/SettingsContainerString.h"

#include "base/AppProfile.h"
#include "base/RegKey.h"

#include <QFileInfo>

#include <algorithm>

namespace {
// A path must be shorter than this, so at most 259 characters; a longer one is treated as if the
// value were missing.
constexpr qsizetype kPathBuffer = 260;
constexpr unsigned int kMachineFlag = 0x80000000u;
} // namespace

SettingsContainerString::SettingsContainerString(unsigned int index, int load)
    : CRegSettingString(QString(), AppProfile::AppName(), QString(), REG_SZ)
{
    SetIndex(index);
    // A virtual call in a constructor reaches this class's Load, not the override of a derived
    // class.
    if (load) Load(AppProfile::RegistryKey(), index);
}

// Bit 0 of the result means readable and bit 1 writable, hence the tests with & 1 and == 3
// elsewhere. A file that can't be read gives 0 even if it may be written.
int SettingsContainerString::Access(const QString& path)
{
    if (path.isEmpty()) return 0;
    const QFileInfo info(path);
    if (!info.exists() || !info.isReadable()) return 0;
    return info.isWritable() ? 3 : 1;
}

int SettingsContainerString::loadAll(const QString& company, unsigned int index)
{
    const QString appKey = QStringLiteral("Software\\%1\\%2").arg(company, ApplicationName()).left(255);
    SetIndex(0);
    // The registered program's unnamed value; the INI file of the same name beside it.
    m_value = QStringList {QString()};
    RegKey key;
    QString program;
    unsigned long type = 0;
    if (key.Open(HKEY_LOCAL_MACHINE, appKey, KEY_READ) == ERROR_SUCCESS
        && key.QueryString(&program, QString(), &type) == ERROR_SUCCESS && type == REG_SZ && !program.isEmpty()) {
        // Replace the extension (drive, folder and name kept); either separator may appear.
        const qsizetype sep = std::max(program.lastIndexOf(u'/'), program.lastIndexOf(u'\\'));
        // A dot counts only after the last separator: in /opt/a.b/prog the dot is at 6 and the
        // separator at 8, so the result is /opt/a.b/prog.ini, while /opt/prog.exe becomes
        // /opt/prog.ini.
        const qsizetype dot = program.lastIndexOf(u'.');
        m_value = QStringList {(dot > sep ? program.left(dot) : program) + QStringLiteral(".ini")};
    }
    return LoadFromKey((appKey + QStringLiteral("\\Settings")).left(255), index);
}

// Returns 0 whatever was found; the one-argument form returns 1 when either path is readable.
int SettingsContainerString::Load(const QString& company, unsigned int index)
{
    loadAll(company, index);
    return 0;
}

int SettingsContainerString::Load(const QString& company)
{
    return loadAll(company, Index());
}

// IsMachineTarget is false unless a derived class overrides it; with true, writeUser refuses and
// Store returns 0.
int SettingsContainerString::Store(const QString& company, unsigned int index)
{
    return WriteIndexedValue(SettingsKey(company), index, IsMachineTarget());
}

int SettingsContainerString::Store(const QString& company)
{
    return WriteValue(SettingsKey(company), IsMachineTarget());
}

int SettingsContainerString::LoadFromKey(const QString& keyPath, unsigned int index)
{
    SetIndex(index);
    // Index 0 reads Configuration and ConfigurationFlags, index 2 reads Configuration2 and
    // ConfigurationFlags2.
    const QString suffix = index ? QString::number(index) : QString();
    const QString configuration = QStringLiteral("Configuration") + suffix;
    const QString flags = QStringLiteral("ConfigurationFlags") + suffix;

    // Reset before reading, so a key or value that is gone leaves nothing of an earlier load.
    m_machinePath.clear();
    m_machineAccess = 0;
    m_machineFlag = 0;
    RegKey machine;
    QString path;
    unsigned long type = 0, number = 0, numberType = 0;
    if (machine.Open(HKEY_LOCAL_MACHINE, keyPath, KEY_READ) == ERROR_SUCCESS
        && machine.QueryString(&path, configuration, &type) == ERROR_SUCCESS
        && (type == REG_SZ || type == REG_EXPAND_SZ) && path.size() < kPathBuffer
        && machine.QueryNumber(&number, flags, &numberType) == ERROR_SUCCESS) {
        // Taken over only when the flags could be read as well; the user's side needs its path
        // alone.
        m_machinePath = path;
        m_machineAccess = Access(path);
        m_machineFlag = number & kMachineFlag;
    }

    m_userPath.clear();
    m_userAccess = 0;
    m_userUnset = 1;
    RegKey user;
    if (user.Open(HKEY_CURRENT_USER, keyPath, KEY_READ) == ERROR_SUCCESS
        && user.QueryString(&path, configuration, &type) == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)
        && path.size() < kPathBuffer) {
        m_userPath = path;
        m_userAccess = Access(path);
        m_userUnset = 0;
    }
    return (m_machineAccess | m_userAccess) & 1;
}

int SettingsContainerString::writeUser(const QString& keyPath, const QString& name, int intoMachine)
{
    if (intoMachine) return 0; // the machine's values are only read
    RegKey key;
    if (key.Create(HKEY_CURRENT_USER, keyPath, KEY_WRITE) != ERROR_SUCCESS) return 0;
    // An unset or unreadable user path is stored by deleting the value, and a value that was not
    // there counts as success.
    if (m_userUnset || !(m_userAccess & 1)) {
        const long rc = key.DeleteValue(name);
        return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
    }
    return key.SetString(m_userPath, name, REG_SZ) == ERROR_SUCCESS;
}

int SettingsContainerString::WriteIndexedValue(const QString& keyPath, unsigned int index, int intoMachine)
{
    return writeUser(
        keyPath, QStringLiteral("Configuration") + (index ? QString::number(index) : QString()), intoMachine);
}

int SettingsContainerString::WriteValue(const QString& keyPath, int intoMachine)
{
    return WriteIndexedValue(keyPath, Index(), intoMachine);
}

int SettingsContainerString::SetValue(const QString&)
{
    return 0;
}

QString SettingsContainerString::GetMachineConfiguration() const
{
    return (m_machineAccess & 1) ? m_machinePath : QString();
}

bool SettingsContainerString::IsMachineFlagSet() const
{
    return m_machineFlag && (m_machineAccess & 1);
}

QString SettingsContainerString::GetUserConfiguration() const
{
    return (m_userAccess & 1) ? m_userPath : QString();
}

bool SettingsContainerString::IsUserUnset() const
{
    return m_userUnset || !(m_userAccess & 1);
}

bool SettingsContainerString::UsesMachineConfiguration() const
{
    return IsMachineFlagSet() || IsUserUnset();
}

// With the user unset and the machine's file unreadable, the machine's side is chosen and the
// result is empty.
QString SettingsContainerString::GetConfiguration() const
{
    return UsesMachineConfiguration() ? GetMachineConfiguration() : GetUserConfiguration();
}

// Leaves the unset mark alone: after a load that found no user value, SetUserUnset(0) is needed
// too, or the path is neither used nor stored.
int SettingsContainerString::SetUserConfiguration(const QString& path)
{
    m_userPath = path;
    m_userAccess = Access(path);
    return m_userAccess;
}

// The path is kept, so clearing the mark later brings it back into use.
void SettingsContainerString::SetUserUnset(int unset)
{
    m_userUnset = unset;
}

bool SettingsContainerString::IsMachineConfigurationWritable() const
{
    return m_machineAccess == 3;
}

bool SettingsContainerString::IsUserConfigurationWritable() const
{
    return m_userAccess == 3;
}
