/*
 * Loads, resolves and stores each application's configuration path from two registry hives.
 * Loading ends in Read, which fills m_rules for the precedence answers and the raw members for
 * showing and writing. The user setters keep both copies in step, and storing goes through the
 * virtual Write, so the administrator's class can add the machine part. Load an item before
 * storing it, since Store writes whatever the members hold under the index last read. The
 * container builds the items hive by hive, the machine's first, so that user entries can be
 * checked against those already listed.
 */
#include "netwizard/DictNetSetting.h"

#include "netwizard/PathFunctions.h"
#include "platform/RegistryStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace netwizard {

using platform::RegistryStore;

namespace {

constexpr quint32 kMachineFirst = 0x80000000u;
constexpr qsizetype kKeyPathChars = 255;

// A configuration path as the library reader takes it: a text value of at most 259 characters.
bool readPath(RegistryKey& key, const QString& name, QString* path)
{
    QString text;
    unsigned long type = 0;
    if (key.QueryStringValue(&text, name, &type) != ERROR_SUCCESS) return false;
    // Both text types pass, and a REG_EXPAND_SZ value is not expanded here. A text of 259
    // characters is taken; one of 260 is refused, not cut.
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || text.size() > kMaxPathChars) return false;
    *path = text;
    return true;
}

QString applicationKey(const QString& company, const QString& application)
{
    return QStringLiteral("Software\\%1\\%2").arg(company, application).left(kKeyPathChars);
}

} // namespace

CDictNetSetting::CDictNetSetting(const QString& applicationName)
    : RegSettingString(QString(), applicationName, QString(), REG_SZ)
{ }

// While this base part is being built, virtual calls stop at CDictNetSetting, so an administrator
// object is loaded by this same code before its m_administrator is set. Without an index pointer,
// index 0 is loaded.
CDictNetSetting::CDictNetSetting(const QString& company, const QString& applicationName, unsigned* index)
    : CDictNetSetting(applicationName)
{
    if (index)
        *index = LoadIndexed(company, *index);
    else
        Load(company);
}

QString CDictNetSetting::configurationName(unsigned index)
{
    return MakeValueNameW(QStringLiteral("Configuration"), index);
}

QString CDictNetSetting::flagsName(unsigned index)
{
    return MakeValueNameW(QStringLiteral("ConfigurationFlags"), index);
}

unsigned CDictNetSetting::LoadIndexed(const QString& company, unsigned index)
{
    const QString appKey = applicationKey(company, ApplicationName());
    SetIndex(0);
    // Cleared first, so that a missing program entry leaves the value empty instead of keeping
    // that of an earlier load.
    m_value.clear();
    RegistryKey key;
    QString program;
    unsigned long type = 0;
    if (key.Open(HKEY_LOCAL_MACHINE, appKey, KEY_READ) == ERROR_SUCCESS
        && key.QueryStringValue(&program, QString(), &type) == ERROR_SUCCESS && type == REG_SZ && !program.isEmpty())
        m_value = ReplaceExtension(program, QStringLiteral(".ini"));
    // Read sets the wanted index after the reset to 0 above, and runs even when no program was
    // found.
    Read((appKey + QStringLiteral("\\Settings")).left(kKeyPathChars), index);
    return 0;
}

void CDictNetSetting::Load(const QString& company)
{
    LoadIndexed(company, 0);
}

bool CDictNetSetting::StoreIndexed(const QString& company, unsigned index)
{
    return Write(KeyPath(company), index, IsMachineScope());
}

bool CDictNetSetting::Store(const QString& company)
{
    return WriteCurrent(KeyPath(company), IsMachineScope());
}

void CDictNetSetting::Read(const QString& keyPath, unsigned index)
{
    SetIndex(index);
    m_rules.LoadFromKey(keyPath, index);

    // The stored texts, which the administrator sees also when they name no file.
    m_machinePath.clear();
    m_machineAccess = 0;
    m_machineFlags = 0;
    RegistryKey machine;
    QString path;
    quint32 flags = 0;
    // Without its flags value a machine path counts as none, as for the programs.
    if (machine.Open(HKEY_LOCAL_MACHINE, keyPath, KEY_READ) == ERROR_SUCCESS
        && readPath(machine, configurationName(index), &path)
        && machine.QueryDWORDValue(&flags, flagsName(index)) == ERROR_SUCCESS) {
        // Set only after path and flags have both been read. Only bit 31 of the flags is kept, so
        // 0x80000001 becomes 0x80000000.
        m_machinePath = path;
        m_machineAccess = ::SettingsContainerString::Access(path);
        m_machineFlags = flags & kMachineFirst;
    }

    m_userPath.clear();
    m_userAccess = 0;
    // Stays true when the key or a fitting text is lacking, so a number or a path of 260
    // characters counts as missing too.
    m_userMissing = true;
    RegistryKey user;
    if (user.Open(HKEY_CURRENT_USER, keyPath, KEY_READ) == ERROR_SUCCESS
        && readPath(user, configurationName(index), &path)) {
        m_userPath = path;
        m_userAccess = ::SettingsContainerString::Access(path);
        m_userMissing = false;
    }
}

bool CDictNetSetting::writeUser(const QString& keyPath, unsigned index)
{
    RegistryStore::Transaction t(RegistryStore::instance(RegistryStore::Root::CurrentUser));
    if (!t.isActive()) return false;
    RegistryKey key;
    if (key.Create(HKEY_CURRENT_USER, keyPath, KEY_WRITE) != ERROR_SUCCESS) return false;
    const QString name = configurationName(index);
    // The qualified call asks m_rules and bypasses the administrator's override, which also counts
    // an empty path as missing. Deletion thus follows the library's unset mark alone.
    const bool ok = CDictNetSetting::IsUserConfigurationMissing()
        ? key.DeleteValue(name) == ERROR_SUCCESS
        : key.WriteValue(m_userPath, name, REG_SZ) == ERROR_SUCCESS;
    return ok && t.commit();
}

bool CDictNetSetting::Write(const QString& keyPath, unsigned index, bool machine)
{
    if (machine) return false; // only the administrator's model writes the machine part
    return writeUser(keyPath, index);
}

bool CDictNetSetting::WriteCurrent(const QString& keyPath, bool machine)
{
    return Write(keyPath, Index(), machine);
}

QString CDictNetSetting::SetValue(const QString&)
{
    return GetValue();
}

QString CDictNetSetting::GetMachineConfiguration() const
{
    return m_rules.GetMachineConfiguration();
}

bool CDictNetSetting::IsMachineConfigurationForced() const
{
    return m_rules.IsMachineFlagSet();
}

QString CDictNetSetting::GetUserConfiguration() const
{
    return m_rules.GetUserConfiguration();
}

bool CDictNetSetting::IsUserConfigurationMissing() const
{
    return m_rules.IsUserUnset();
}

bool CDictNetSetting::UsesMachineConfiguration() const
{
    return m_rules.UsesMachineConfiguration();
}

// The calls are virtual: the plain class gives the library's answers, the administrator's class
// the stored texts, which may name a file that does not exist.
QString CDictNetSetting::GetConfiguration() const
{
    return UsesMachineConfiguration() ? GetMachineConfiguration() : GetUserConfiguration();
}

// The path alone does not clear m_userMissing: in the administrator's model the machine's file
// keeps winning until SetUserConfigurationMissing(false).
void CDictNetSetting::SetUserConfiguration(const QString& path)
{
    m_userPath = path;
    m_userAccess = m_rules.SetUserConfiguration(path);
}

// Both marks must change together: the administrator's answers use m_userMissing, while writeUser
// asks m_rules.
void CDictNetSetting::SetUserConfigurationMissing(bool missing)
{
    m_userMissing = missing;
    m_rules.SetUserUnset(missing ? 1 : 0);
}

// ---- the administrator's model ----

CAdminDictNetSetting::CAdminDictNetSetting(const QString& applicationName, bool administrator)
    : CDictNetSetting(applicationName)
    , m_administrator(administrator)
{ }

CAdminDictNetSetting::CAdminDictNetSetting(
    const QString& company, const QString& applicationName, bool administrator, unsigned* index)
    : CDictNetSetting(company, applicationName, index)
    , m_administrator(administrator)
{ }

// A forced machine path wins over a user path. With flags 0 and an empty user path the machine's
// is chosen as well, even if it is empty itself.
bool CAdminDictNetSetting::UsesMachineConfiguration() const
{
    return IsMachineConfigurationForced() || IsUserConfigurationMissing();
}

void CAdminDictNetSetting::SetMachineConfiguration(const QString& path)
{
    if (!m_administrator) return;
    m_machinePath = path;
    // Tested at once, because Write decides by bit 0 of this result whether the machine values are
    // written or deleted.
    m_machineAccess = ::SettingsContainerString::Access(path);
}

void CAdminDictNetSetting::SetMachineConfigurationForced(bool forced)
{
    if (m_administrator) m_machineFlags = forced ? kMachineFirst : 0;
}

bool CAdminDictNetSetting::Write(const QString& keyPath, unsigned index, bool machine)
{
    // Without administrator rights a machine request skips this block and still writes the user
    // part, where the base class refuses it.
    if (machine && m_administrator) {
        // Path and flags change together: a reader never sees a path with a stale flag.
        RegistryStore::Transaction t(RegistryStore::instance(RegistryStore::Root::LocalMachine));
        if (!t.isActive()) return false;
        RegistryKey key;
        if (key.Create(HKEY_LOCAL_MACHINE, keyPath, KEY_WRITE) != ERROR_SUCCESS) return false;
        const QString configuration = configurationName(index), flags = flagsName(index);
        const bool ok = (m_machineAccess & 1)
            ? key.WriteValue(m_machinePath, configuration, REG_SZ) == ERROR_SUCCESS
                && key.SetDWORDValue(m_machineFlags & kMachineFirst, flags) == ERROR_SUCCESS
            : key.DeleteValue(configuration) == ERROR_SUCCESS && key.DeleteValue(flags) == ERROR_SUCCESS;
        // A failed machine part ends here with the user's store untouched. Once committed, it
        // stays even if the user part then fails.
        if (!ok || !t.commit()) return false;
    }
    return writeUser(keyPath, index);
}

// ---- the list of applications ----

SettingsContainerBase::SettingsContainerBase(const QString& company, bool wantAdministrator)
    : m_company(company)
    , m_administrator(wantAdministrator && IsUserAdmin())
{ }

SettingsContainerBase::~SettingsContainerBase() = default;

bool SettingsContainerBase::EnumerateApplications()
{
    // Destroys the old items, so pointers from an earlier Find must not be used after this.
    m_items.clear();
    m_items.reserve(10);
    const QString companyKey = QStringLiteral("Software\\%1").arg(m_company).left(kKeyPathChars);
    bool opened = false;
    for (const auto root : {RegistryStore::Root::LocalMachine, RegistryStore::Root::CurrentUser}) {
        const bool machine = root == RegistryStore::Root::LocalMachine;
        const auto store = RegistryStore::instance(root);
        if (!store->keyExists(companyKey)) continue;
        opened = true;
        for (const QString& name : store->subKeys(companyKey)) {
            if (name.size() > kMaxPathChars) continue;
            unsigned index = 0;
            do {
                // CreateItem overwrites index with the next one, so the index just loaded is kept
                // for Find. A next index of 0 ends the loop, and CDictNetSetting returns 0 at
                // once.
                const unsigned current = index;
                std::unique_ptr<SettingsContainerItem> item = CreateItem(name, &index);
                // The test for a listed name applies to the user's hive only. With usable paths in
                // both hives, an application is added in the first pass and its user entry dropped
                // in the second; if the machine's file is unreadable, only the second pass adds
                // it.
                const bool keep
                    = machine ? item->HasMachineConfiguration() : item->HasUserConfiguration() && !Find(name, current);
                if (keep) m_items.push_back(std::move(item));
            } while (index != 0);
        }
    }
    return opened;
}

void SettingsContainerBase::AddInstalledApplications(const QStringList& applicationNames)
{
    for (const QString& name : applicationNames) {
        if (Find(name, 0)) continue;
        unsigned index = 0;
        m_items.push_back(CreateItem(name, &index));
    }
}

QStringList InstalledApplications()
{
    // A filled slot replaces the folder search entirely, even when it returns an empty list.
    if (const auto* lookup = platform::ServiceRoot::get<InstalledApplicationsLookup>(); lookup && *lookup)
        return (*lookup)();
    // The program's file and the application's key name, as the program registers itself.
    static const std::pair<const char*, const char*> kPrograms[] = {{"vessikon", "Vessikon"}};
    const QDir folder(QCoreApplication::applicationDirPath());
    QStringList names;
    for (const auto& [file, application] : kPrograms)
        if (QFileInfo(folder.filePath(QLatin1String(file))).isExecutable()) names << QLatin1String(application);
    return names;
}

SettingsContainerItem* SettingsContainerBase::Find(const QString& applicationName, unsigned index) const
{
    for (const auto& item : m_items)
        if (item->GetName() == applicationName && item->GetIndex() == index) return item.get();
    return nullptr;
}

} // namespace netwizard
