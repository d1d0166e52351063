/*
 * Finds the configuration at start-up, derives from it the paths of the user file, the group file
 * and the global and local user folders, logs a user in, and then answers questions about users,
 * their box folders, send targets and select lists. InitInstance tries several configurations
 * through Init, whose path members the later methods read, so it has to succeed before they give
 * useful answers. In the user lookups an empty ident means the logged-in user. Free functions
 * reach the one installed container through the service root, so it has to be registered first.
 * Select lists are read from the group file on each request, while category captions are cached in
 * the global data.
 */
#include "users/UserContainer.h"

#include "base/AppProfile.h"
#include "base/CGErrBox.h"
#include "base/FileOpServices.h"
#include "base/SettingsContainerString.h"
#include "base/SpecialFolders.h"
#include "base/UtilsFileTypes.h"
#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "dictfile/DictationHeader.h"
#include "platform/IniFile.h"
#include "platform/RegistryStore.h"
#include "platform/ServiceRoot.h"
#include "platform/SharedTextFile.h"
#include "platform/TextCodec.h"
#include "users/DefinitionFile.h"
#include "users/SelectLists.h"
#include "users/UserContainerAccess.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr unsigned kMsgFileMissing = 11057; // %1 not found
constexpr unsigned kMsgNoConfig = 11058;
constexpr unsigned kMsgReplaced = 11059;
constexpr unsigned kMsgKeyMissing = 11060;
constexpr unsigned kMsgStartFailed = 11080;
constexpr unsigned kMsgCreateFolder = 9430;
constexpr unsigned kMsgNoArchiveReadOnly = 11077;
constexpr unsigned kMsgOfferArchive = 11072;
constexpr unsigned kStrArchive = 10067;
constexpr unsigned kStrEmptyItem = 10179;
constexpr unsigned kStrSends[3] = {10354, 10355, 10356};
// Combined with the style of a message box whose answer is compared with IDYES.
constexpr long kYesNo = 4;

const QString kSettings = QStringLiteral("Settings");

bool absent(const QString& path)
{
    // An empty path counts as missing, so a key that is not set and a path that does not exist
    // take the same branch.
    return path.isEmpty() || !QFileInfo::exists(path);
}

QString quoted(const QString& text)
{
    return u'"' + text + u'"';
}

CGErrBox& box()
{
    return CGErrBox::GetErrBox();
}

bool makeFolder(const QString& path)
{
    // Makes missing parents as well and succeeds when the folder is already there, unlike the
    // mkdir used by CreateDefaultUser.
    return QDir().mkpath(path);
}

// The running application's container: a slot of the service root.
CUserContainer* installedContainer()
{
    return platform::ServiceRoot::get<CUserContainer>();
}

// The file operations ask the logged-in user's access level through this.
class AccessInfo : public IUserAccessInfo
{
public:
    std::optional<unsigned> LoggedInUserAccess() const override
    {
        CUserContainer* c = installedContainer();
        const CGUserData* u = c ? c->GetLoggedInUserData() : nullptr;
        // No container and nobody logged in both give no value, which the caller can tell apart
        // from a real access level.
        if (!u) return std::nullopt;
        return u->GetAccess();
    }
};
// Static because SetUserAccess is given its address. It holds no state and looks the container up
// on each call, so a change of container or login needs no update here.
AccessInfo g_accessInfo;

} // namespace

// ---- tables ----

const std::array<CUserContainer::CSelect, CUserContainer::SELECT_SECTION_COUNT> CUserContainer::m_SelectSections {{
    {"WORK_TYPE", 32},
    {"GROUP", 32},
    {"DOCTEMPLATES", 0},
    {"APPLICATIONS", 0},
    {"ADMIN", 0},
    {"CATEGORY", 32},
    {"KORVO7", 0},
    {"PROTESTNOTES", 0},
    {"DOC_RELEASE_STEPS", 0},
}};

// The order fixes the index GetIndexOfSend returns. That index is compared with the SEND_
// constants and also picks the text from kStrSends, so all three must stay in step.
const std::array<const char*, 3> CUserContainer::s_Sends {"<Self>", "<Author>", "<Typist>"};

// Slots 1 to 6 hold A to F; slot 0 and those from 7 on are empty strings. The fill comes first so
// that no slot is left a null pointer.
const std::array<const char*, 256> CUserContainer::s_CardSubfolders = [] {
    std::array<const char*, 256> t {};
    t.fill("");
    const char* letters[] = {"A", "B", "C", "D", "E", "F"};
    for (int i = 0; i < 6; ++i) t[size_t(i + 1)] = letters[i];
    return t;
}();

// ---- registration and accessors ----

namespace users {
// Installs the container or, given null, withdraws it. The access and dictation hooks are switched
// in the same call, so they are set exactly while a container is installed through here.
void RegisterUserContainer(CUserContainer* container)
{
    platform::ServiceRoot::process().install<CUserContainer>(container);
    FileOpServices::SetUserAccess(container ? &g_accessInfo : nullptr);
    DssServices::SetUserContainer(container ? DssUserContainerSeam() : nullptr);
}
} // namespace users

CUserContainer* AfxGetUserContainerAppPtr()
{
    return installedContainer();
}

// The reference forms throw CUserException when no container is installed, and AfxGetUserData also
// when nobody is logged in; the Ptr forms return null instead.
CUserContainer& AfxGetUserContainerApp()
{
    CUserContainer* c = installedContainer();
    if (!c) throw CUserException("no user container");
    return *c;
}

CGGlobalData* AfxGetGlobalDataPtr()
{
    CUserContainer* c = installedContainer();
    return c ? c->GetGlobalDataPtr() : nullptr;
}

CGGlobalData& AfxGetGlobalData()
{
    return AfxGetUserContainerApp().GetGlobalData();
}

CGUser* AfxGetUserPtr()
{
    CUserContainer* c = installedContainer();
    return c ? &c->GetUser() : nullptr;
}

CGUser& AfxGetUser()
{
    return AfxGetUserContainerApp().GetUser();
}

CGUserData* AfxGetUserDataPtr()
{
    CUserContainer* c = installedContainer();
    return c ? c->GetUserDataPtr(QString()) : nullptr;
}

CGUserData& AfxGetUserData()
{
    CGUserData* u = AfxGetUserDataPtr();
    if (!u) throw CUserException("nobody is logged in");
    return *u;
}

CGUserData& AfxGetUserDataSafe()
{
    if (CGUserData* u = AfxGetUserDataPtr()) return *u;
    // One object for the whole process, so the returned reference stays valid. Nothing here resets
    // it between calls: a value changed through the reference is still there for the next caller
    // without a user.
    static CGUserData fallback;
    return fallback;
}

// ---- construction, start-up and exit ----

CUserContainer::CUserContainer() = default;

CUserContainer::~CUserContainer()
{
    // Only the installed container withdraws itself; destroying another instance leaves the
    // application's registration alone.
    if (installedContainer() == this) users::RegisterUserContainer(nullptr);
}

QString CUserContainer::MakeFullAppIniPath(const QString& name)
{
    if (name.isEmpty()) return Utils::GetModuleFolderFilePath(nullptr, "");
    // A relative name is placed in the work folder, any other is returned as it is.
    if (Utils::IsRelPath(name)) return Utils::AddFileNameToPath(GetWorkDir(), name);
    return name;
}

QString CUserContainer::GetWorkDir()
{
    return Utils::GetModuleFolderFilePath("", "");
}

QString CUserContainer::GetAppRootDir()
{
    return GetWorkDir();
}

QString CUserContainer::GetPCDir()
{
    return GetWorkDir();
}

bool CUserContainer::waitFor(const QString& path) const
{
    // Sleeps a second between looks and stops as soon as the path exists. The return takes one
    // more look: with 3 retry seconds a missing path is tested four times, the last after the
    // third sleep, and with 0 just once. The calling thread is blocked meanwhile.
    for (unsigned i = 0; i < InitRetrySeconds() && absent(path); ++i) QThread::msleep(1000);
    return !absent(path);
}

int CUserContainer::InitInstance(const QString& config, const QString&, unsigned iconId, const QString& loginName,
    bool login, bool localFallback, bool withoutUserFile)
{
    m_IconResID = iconId;
    m_MainApp = AppProfile::AppName();
    box().SetTitle(m_MainApp, iconId);

    QString machine;
    {
        // The block ends the life of the setting object before the attempts begin, as these can
        // sleep in waitFor.
        SettingsContainerString setting(0, 1);
        if (setting.IsMachineReadable()) machine = setting.GetMachineConfiguration();
    }
    // Tried in order: the caller's configuration, the machine's setting, the module path for an
    // empty name, and Config.ini in the work folder. An unset entry costs nothing, because Init
    // returns 0 for an empty name at once and without a message.
    const QString attempts[4]
        = {config, machine, MakeFullAppIniPath(QString()), MakeFullAppIniPath(QStringLiteral("Config.ini"))};
    bool found = false;
    // The first three attempts only warn. The fourth passes warnOnly as false, which makes its
    // messages fatal and is also what allows the local fallback.
    for (int i = 0; i < 4 && !found; ++i)
        found = Init(attempts[i], i < 3, QString(), false, localFallback, withoutUserFile) == 1;
    if (!found) {
        if (MsgOnInitFailure()) {
            box().ErrDetails(kMsgNoConfig);
            box().ErrBox(CGErrBox::Fatal, kMsgStartFailed);
        }
        return 0;
    }
    // Without a user file there is nobody to log in: CGUser gets an empty path with login off, and
    // the folder checks below are skipped.
    if (m_UserIniPath.isEmpty()) return CGUser::Init(QString(), false, QString(), false) ? 1 : 0;
    const bool network = GetIniValueM(kSettings, QStringLiteral("Net"), 0, m_IniPath) == 1;
    const bool ok = CGUser::Init(m_UserIniPath, login, loginName, network);
    // Comes after the login because an empty ident resolves to the logged-in user, and after Init
    // because the box paths hang on the roots it sets.
    if (ok) CheckUserDirs(true, QString());
    if (const CGUserData* u = GetLoggedInUserData(); u && u->m_KeepFolder != 0)
        CheckCompatibleMmcLocalFolders(m_IniPath);
    return ok ? 1 : 0;
}

int CUserContainer::Init(
    const QString& config, bool warnOnly, const QString&, bool, bool localFallback, bool withoutUserFile)
{
    if (config.isEmpty()) return 0;
    const long style = warnOnly ? CGErrBox::Warning : CGErrBox::Fatal;
    const QString full = MakeFullAppIniPath(config);
    if (!waitFor(full)) {
        // The last attempt is silent here, since InitInstance has its own message for the case
        // that none of the four worked.
        if (warnOnly) box().ErrBox(CGErrBox::Warning, kMsgFileMissing, {full});
        return 0;
    }
    // The members are assigned as the checks proceed, so a failed attempt leaves those it reached.
    // A later attempt that gets this far assigns them again.
    m_IniPath = full;
    QString replaced;
    bool anyReplaced = false;
    // Replacements are limited to the last attempt, so an earlier configuration that names a
    // missing file is passed over in favour of the next one rather than patched.
    const bool fallback = !warnOnly && localFallback;
    auto keyDetails = [&](const char* key, const QString& value) {
        box().ErrDetailsDirect(m_IniPath + QStringLiteral(":\r\n\r\n") + QLatin1String(key) + u'=' + value);
    };
    auto appendReplaced = [&](const QString& text) {
        // Builds one list for the closing message: two replaced paths a and b read "a", "b", each
        // in quotes with a comma between.
        replaced += replaced.isEmpty() ? quoted(text) : QStringLiteral(", ") + quoted(text);
        anyReplaced = true;
    };

    // The user definition file.
    m_UserIniPath = GetOfficeKey(QStringLiteral("UserIniFile"));
    // A missing key and a missing file are different cases: the key may be left out only when the
    // caller runs without a user file, while a path that is set but not found can be replaced by
    // the fallback.
    if (m_UserIniPath.isEmpty()) {
        if (!withoutUserFile) {
            box().ErrBox(style, kMsgKeyMissing, {QStringLiteral("UserIniFile"), m_IniPath});
            return 0;
        }
    } else if (!waitFor(m_UserIniPath)) {
        if (!fallback) {
            keyDetails("UserIniFile", m_UserIniPath);
            box().ErrBox(style, kMsgFileMissing, {m_UserIniPath});
            return 0;
        }
        appendReplaced(m_UserIniPath);
        m_UserIniPath = Utils::AddFileNameToPath(GetWorkDir(), QStringLiteral("Users.ini"));
        // The replacement is looked for once, without the retries of waitFor. If it is missing
        // too, the message names both the replaced path and this one.
        if (absent(m_UserIniPath)) {
            box().ErrDetails(kMsgNoConfig);
            box().ErrBox(style, kMsgFileMissing, {replaced + u' ' + quoted(m_UserIniPath)});
            return 0;
        }
    }

    // The global user folder.
    const QString serverValue = GetOfficeKey(QStringLiteral("GlobalUserDir"));
    // serverValue keeps the text as configured for the messages, while the member takes the
    // expanded path in the letter case found on disk.
    m_ServerPath = UserContainer::FindFolderAnyCase(Utils::ExpandFolderPlaceholder(serverValue));
    if (m_ServerPath.isEmpty()) {
        box().ErrBox(style, kMsgKeyMissing, {QStringLiteral("GlobalUserDir"), m_IniPath});
        return 0;
    }
    if (absent(m_ServerPath)) {
        if (!fallback) {
            keyDetails("GlobalUserDir", serverValue);
            box().ErrBox(style, kMsgFileMissing, {serverValue});
            return 0;
        }
        appendReplaced(serverValue);
        // The first choice is the folder taken from the DESKTOP value in the user file, which may
        // itself be the replacement chosen above; the second is the common folder. Without a user
        // file desktop stays empty and the common folder is the only choice.
        const QString desktop = m_UserIniPath.isEmpty() ? QString()
                                                        : Utils::GetPath(GetIniStringM(QStringLiteral("User"),
                                                            QStringLiteral("DESKTOP"), QString(), m_UserIniPath));
        const QString common = UserContainer::GetDefaultCommonDir(GetCommonDirName());
        if (!desktop.isEmpty() && !absent(desktop))
            m_ServerPath = desktop;
        else if (!absent(common))
            m_ServerPath = common;
        else {
            box().ErrDetails(kMsgNoConfig);
            box().ErrBox(style, kMsgFileMissing, {QStringLiteral("DESKTOP")});
            return 0;
        }
    }
    // Done after the fallback, so a replaced root gets its slash too. MakeUserInBox cleans the
    // slash off again before it compares paths.
    Utils::PathEndsWithSlash(m_ServerPath, true);

    // The local user folder.
    m_LocalPath = UserContainer::FindFolderAnyCase(
        Utils::ExpandFolderPlaceholder(GetOfficeKey(QStringLiteral("LocalUserDir"))));
    // An unset local folder is no error: the common folder takes its place. Whether the folder
    // exists is not tested here; CheckUserDirs makes the boxes below it, parents included.
    if (m_LocalPath.isEmpty()) m_LocalPath = UserContainer::GetDefaultCommonDir(GetCommonDirName());
    Utils::PathEndsWithSlash(m_LocalPath, true);

    // The group definition file.
    m_SelectPath = GetOfficeKey(QStringLiteral("SelectIniFile"));
    if (m_SelectPath.isEmpty()) {
        // The group file may be left out only when there is no user file and the caller agreed to
        // that; with a user file the key is required.
        if (!(m_UserIniPath.isEmpty() && withoutUserFile)) {
            box().ErrBox(style, kMsgKeyMissing, {QStringLiteral("SelectIniFile"), m_IniPath});
            return 0;
        }
    } else if (absent(m_SelectPath)) {
        if (!fallback) {
            keyDetails("SelectIniFile", m_SelectPath);
            box().ErrBox(style, kMsgFileMissing, {m_SelectPath});
            return 0;
        }
        appendReplaced(m_SelectPath);
        m_SelectPath = Utils::AddFileNameToPath(GetWorkDir(), QStringLiteral("Select.ini"));
        if (absent(m_SelectPath)) {
            box().ErrDetails(kMsgNoConfig);
            box().ErrBox(style, kMsgFileMissing, {replaced + u' ' + quoted(m_SelectPath)});
            return 0;
        }
    }

    // Read only now, when the fallback has settled the path. Without a group file the global data
    // is left as it is.
    if (!m_SelectPath.isEmpty()) m_GlobalData.Read(m_SelectPath, IsConfigReadOnly());
    // Reported once, after all the paths were settled, so a start that fails further up shows only
    // its failure.
    if (anyReplaced) {
        box().ErrDetailsDirect(replaced);
        box().ErrBox(CGErrBox::Information, kMsgReplaced, {replaced});
    }
    return 1;
}

int CUserContainer::ExitInstance()
{
    // Each record is written only when its file is known, and the global data only when the
    // configuration is not read-only. The result is 0 whatever the writes do.
    if (GetLoggedInUserData() && !m_UserIniPath.isEmpty()) GetLoggedInUserData()->Write(m_UserIniPath);
    if (!IsConfigReadOnly() && !m_SelectPath.isEmpty()) m_GlobalData.Write(m_SelectPath);
    return 0;
}

CGUser::LOGIN_RESULTS CUserContainer::OnUserLogOFF()
{
    // Logoff hands back who was logged in, so that a failed new login can be followed by an
    // attempt to log the same user in again. The result is that of the new login, not of this
    // second one, so a caller sees the failure even if the previous user is back.
    const QString previous = Logoff();
    const LOGIN_RESULTS result = Login(QString(), true);
    if (result == LOGIN_OK)
        CheckUserDirs(true, QString());
    else
        Login(previous, true);
    return result;
}

void CUserContainer::CheckUserDirs(bool create, const QString& ident)
{
    CGUserData* user = GetUserDataPtr(ident);
    if (!user) return;
    auto ensure = [&](const QString& path) {
        // An empty path means the user has no such box and is not an error. With create off
        // nothing is made, but the archive question below can still appear.
        if (!create || path.isEmpty() || !absent(path)) return;
        if (!makeFolder(path)) box().ErrBox(CGErrBox::Warning, kMsgCreateFolder, {path});
    };
    ensure(GetUserInBoxPath(user->m_Ident));
    ensure(GetUserWorkBoxPath(user->m_Ident));
    ensure(GetUserOutBoxPath(user->m_Ident));
    // The archive is checked and offered in the full client only; the three boxes above are made
    // for other clients as well.
    if (!IsFullClient()) return;
    QString archive = GetUserArchivePath(user->m_Ident);
    if (archive.isEmpty()) {
        // With a read-only configuration the user is told that there is no archive but is not
        // offered one.
        if (IsConfigReadOnly()) {
            box().ErrBox(CGErrBox::Error, kMsgNoArchiveReadOnly, {Utils::LoadStringA(kStrArchive)});
        } else if (box().ErrBox(CGErrBox::Warning | kYesNo, kMsgOfferArchive, {Utils::LoadStringA(kStrArchive)})
            == CGErrBox::IDYES) {
            // The default archive goes to the user being checked.
            user->m_ArchivePath = QStringLiteral("Archive");
            // Asked again because the field has just been set: the name is relative, so boxPath
            // resolves it against the local folder. The change is in memory only; for the
            // logged-in user ExitInstance writes it.
            archive = GetUserArchivePath(user->m_Ident);
        }
    }
    ensure(archive);
}

void CUserContainer::CheckCompatibleMmcLocalFolders(const QString& configPath) const
{
    const CGUserData* user = GetLoggedInUserData();
    if (!user) return;
    QString base = GetUserWorkBoxPath(user->m_Ident);
    if (base.isEmpty()) return;
    Utils::PathEndsWithSlash(base, true);
    // Bounded by the table: only its entries name folders.
    const int n = std::min(
        GetIniValueM(QStringLiteral("VESSIKON"), QStringLiteral("NDIRS"), 0, configPath), int(s_CardSubfolders.size()));
    // Slot 0 is not a folder but is counted: NDIRS of 4 makes A, B and C, and 0 or 1 makes none.
    // For the empty slots after F the path is the base itself, which was made together with A.
    for (int i = 1; i < n; ++i) {
        const QString folder = base + QLatin1String(s_CardSubfolders[size_t(i)]);
        if (!absent(folder)) continue;
        if (!makeFolder(folder)) box().ErrBox(CGErrBox::Warning, kMsgCreateFolder, {folder});
    }
}

int CUserContainer::CreateDefaultUser(const QString& name, const QString& inboxRoot)
{
    // The name is the user's section, NAME and IDENT, so the inbox is a folder of its own.
    if (name.isEmpty() || !CGUserData::IsValidIdent(name)) return -1;
    CGUserData user(&name);
    QString root = UserContainer::GetDefaultCommonDir(GetCommonDirName());
    Utils::PathEndsWithSlash(root, true);
    // Makes one level only and fails when the folder already exists, so an existing Workbox,
    // Outbox or Archive ends the creation with -1 before a user is added.
    auto single = [](const QString& path) {
        if (QDir().mkdir(path)) return true;
        box().ErrBox(CGErrBox::Warning, kMsgCreateFolder, {path});
        return false;
    };
    user.m_Desktop = root + QStringLiteral("Workbox");
    user.m_OutboxPath = root + QStringLiteral("Outbox");
    user.m_ArchivePath = root + QStringLiteral("Archive");
    if (!single(user.m_Desktop) || !single(user.m_OutboxPath) || !single(user.m_ArchivePath)) return -1;
    if (!inboxRoot.isEmpty()) {
        root = inboxRoot;
        Utils::PathEndsWithSlash(root, true);
    }
    // With an inboxRoot of "/srv/in" the user "Guest" gets "/srv/in/Guest"; without one the inbox
    // lies next to Workbox in the common folder.
    root += user.m_Ident;
    if (!single(root)) return -1;
    user.m_MailPath = root;
    // Added last, so the user file gets no record whose folders could not be made.
    return AddUser(&user) ? 0 : -1;
}

// ---- users and rights ----

CGUserData* CUserContainer::GetUserDataPtr(const QString& ident, bool refresh)
{
    // Empty means the logged-in user, and the result is null when nobody is logged in. Callers
    // that cannot handle null use GetUserData, which throws.
    if (ident.isEmpty()) return GetLoggedInUserData();
    return GetUserDataBySearchWhat(ident, SEARCH_IDENT, refresh);
}

const CGUserData* CUserContainer::GetUserDataPtr(const QString& ident) const
{
    if (ident.isEmpty()) return GetLoggedInUserData();
    const int i = GetIndexBySearchWhat(ident, SEARCH_IDENT, false);
    return i < 0 ? nullptr : GetUserDataByIndex(static_cast<unsigned long>(i));
}

CGUserData& CUserContainer::GetUserData(const QString& ident, bool refresh)
{
    CGUserData* u = GetUserDataPtr(ident, refresh);
    if (!u) throw CUserException("no such user");
    return *u;
}

const CGUserData& CUserContainer::GetUserData(const QString& ident) const
{
    const CGUserData* u = GetUserDataPtr(ident);
    if (!u) throw CUserException("no such user");
    return *u;
}

bool CUserContainer::IsAutor(const QString& ident) const
{
    const CGUserData* u = GetUserDataPtr(ident);
    return u && u->IsAuthor();
}

int CUserContainer::GetUserMaxPrio(const QString& ident) const
{
    const CGUserData* u = GetUserDataPtr(ident);
    // An unknown user yields 1 rather than an error.
    return u ? int(u->GetMaxPrio()) : 1;
}

int CUserContainer::GetUserMaxAccess(const QString& ident) const
{
    const CGUserData* u = GetUserDataPtr(ident);
    // The value for an unknown user is 15 here, not the 1 of GetUserMaxPrio.
    return u ? int(u->GetAccess()) : 15;
}

bool CUserContainer::IsInvalidAccess(const CDssHeader&) const
{
    return true;
}

QString CUserContainer::GetIdent() const
{
    const CGUserData* u = GetLoggedInUserData();
    return u ? u->m_Ident : QString();
}

bool CUserContainer::CommitUserData() const
{
    return CommitLoggedIn();
}

QString CUserContainer::GetPoolIdent()
{
    // The search takes a match on ident or name, so the ident returned can differ from the text
    // "Pool". Without such a user the result is empty.
    const int i = GetIndexBySearchWhat(QStringLiteral("Pool"), SEARCH_IDENT_OR_NAME, false);
    if (i < 0) return {};
    const CGUserData* u = GetUserDataByIndex(static_cast<unsigned long>(i));
    return u ? u->m_Ident : QString();
}

CMailServerData CUserContainer::GetMailServerData(
    CMailServerData::ServerType type, CMailServerData::DataSource source, const QString& ident) const
{
    const CGUserData* u = GetUserDataPtr(ident);
    if (!u) {
        // Only SOURCE_ADMIN can be served without a user, with the shared default record in the
        // user's place; for the other sources a missing user is an exception.
        if (source != CMailServerData::SOURCE_ADMIN) throw CUserException("no such user");
        u = &CGUserData::def;
    }
    return CMailServerData(*u, m_GlobalData, source, type);
}

// ---- boxes ----

namespace {
QString boxPath(const CGUserData* u, QString CGUserData::*field, const QString& root, bool* relative)
{
    // Reset first, so the flag is defined also when the function leaves before MakeAbsPath. An
    // unset field then gives an empty path and not the root, which would look like a box.
    if (relative) *relative = false;
    if (!u || (u->*field).isEmpty()) return {};
    // A box a Windows workstation made in another letter case is the same box.
    return UserContainer::FindFolderAnyCase(Utils::MakeAbsPath(u->*field, root, relative));
}
} // namespace

QString CUserContainer::GetUserInBoxPath(const QString& ident, bool* relative) const
{
    // The inbox hangs on the global folder, while the work box, outbox and archive hang on the
    // local one.
    return boxPath(GetUserDataPtr(ident), &CGUserData::m_MailPath, m_ServerPath, relative);
}

bool CUserContainer::MakeUserInBox(const QString& ident) const
{
    const QString inbox = QDir::cleanPath(GetUserInBoxPath(ident));
    const QString root = QDir::cleanPath(m_ServerPath);
    // The slash in the prefix matters: with a root of "/srv/in" the path "/srv/inbox/a" must not
    // count as lying below it. The root itself does not pass either. An unreachable user file also
    // refuses.
    if (inbox.isEmpty() || root.isEmpty() || !inbox.startsWith(root + u'/') || absent(m_UserIniPath)) return false;
    // Walks down from the root, making and opening each part relative to the descriptor of its
    // parent, so a step depends on the folder just opened and not on the whole path again. One
    // descriptor is held at a time.
    int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const QString& part : inbox.mid(root.size() + 1).split(u'/', Qt::SkipEmptyParts)) {
        if (fd < 0 || part == u"..") break;
        const QByteArray name = QFile::encodeName(part);
        // A part that already exists is as good as a new one; any other error gives up. The
        // process umask still reduces the mode.
        if (::mkdirat(fd, name.constData(), 0777) != 0 && errno != EEXIST) {
            ::close(fd);
            return false;
        }
        // Fails when the part is a symbolic link or not a folder. The parent is closed in either
        // case, and the -1 carried on in fd ends the loop and gives false after it.
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    if (fd < 0) return false;
    ::close(fd);
    return QFileInfo(inbox).isDir();
}

QString CUserContainer::GetUserWorkBoxPath(const QString& ident, bool* relative) const
{
    return boxPath(GetUserDataPtr(ident), &CGUserData::m_Desktop, m_LocalPath, relative);
}

QString CUserContainer::GetUserOutBoxPath(const QString& ident, bool* relative) const
{
    return boxPath(GetUserDataPtr(ident), &CGUserData::m_OutboxPath, m_LocalPath, relative);
}

QString CUserContainer::GetUserArchivePath(const QString& ident, bool* relative) const
{
    return boxPath(GetUserDataPtr(ident), &CGUserData::m_ArchivePath, m_LocalPath, relative);
}

// ---- send targets ----

int CUserContainer::GetIndexOfSend(const QString& text)
{
    // Letter case does not matter: "<author>" gives 1. Any other text, a plain ident included,
    // gives SEND_NONE.
    for (int i = 0; i < int(s_Sends.size()); ++i)
        if (text.compare(QLatin1String(s_Sends[size_t(i)]), Qt::CaseInsensitive) == 0) return i;
    return SEND_NONE;
}

QString CUserContainer::GetIdentOfSend(const QString& target, const QString& dictation) const
{
    switch (GetIndexOfSend(target)) {
    case SEND_SELF: return GetIdent();
    case SEND_NONE: return target;
    default: break;
    }
    // Only author and typist get here. They are read from the dictation's header, so without an
    // existing dictation file there is no answer and the result is empty.
    if (dictation.isEmpty() || !Utils::IsDssFileName(dictation) || !QFileInfo::exists(dictation)) return {};
    const CDssHeader header = DssHeader::LoadFromFile(dictation);
    return GetIndexOfSend(target) == SEND_AUTHOR ? header.GetAuthor() : header.GetTypist();
}

QString CUserContainer::GetSendPath(const QString& target, const QString& dictation) const
{
    try {
        const QString ident = GetIdentOfSend(target, dictation);
        if (ident.isEmpty()) return {};
        const CGUserData* u = GetUserDataPtr(ident);
        // The first box marked as own wins.
        if (u && !u->IsAuthor()) {
            // A typist's dictations go to the inbox marked as the own one.
            for (const CSupervisedBox& b : u->m_SupervisedBoxes)
                if (b.GetIsOwnInBox())
                    return UserContainer::FindFolderAnyCase(Utils::MakeAbsPath(b.GetPathRaw(), m_ServerPath));
        }
        // Reached by authors, by typists with no box marked as own, and by idents no user has, for
        // which boxPath returns an empty path.
        return GetUserInBoxPath(ident);
    } catch (const CUserException&) {
        return {};
    }
}

QString CUserContainer::GetEmail(const QString& target, const QString& dictation) const
{
    const QString ident = GetIdentOfSend(target, dictation);
    if (ident.isEmpty()) return {};
    try {
        // The lookup throws for an unknown ident. The handler turns that into an empty text, so
        // callers cannot tell it from a user without an address.
        return GetUserData(ident).m_Email;
    } catch (const CUserException&) {
        return {};
    }
}

// ---- display ----

const QString& CUserContainer::EmptyItem()
{
    static QString text;
    // Loaded on first use and kept, since a reference is returned. A text that came back empty is
    // loaded again on the next call.
    if (text.isEmpty()) text = Utils::LoadStringA(kStrEmptyItem);
    return text;
}

QString CUserContainer::GetDisplayName(const QString& ident, bool roleFilter, bool wantAuthors, bool brackets) const
{
    if (ident.isEmpty()) return EmptyItem();
    const int send = GetIndexOfSend(ident);
    // Relies on SEND_NONE being negative, because any index from 0 up picks a text.
    if (send >= 0) return Utils::LoadStringA(kStrSends[send]);
    const CGUserData* u = GetUserDataPtr(ident);
    // With roleFilter on, a user of the other role is treated like an unknown one and shown by
    // ident. Brackets mark that case, as in "[ab]", and GetOfDisplay takes them off again.
    if (u && (!roleFilter || u->IsAuthor() == wantAuthors)) return u->m_Name.isEmpty() ? u->m_Ident : u->m_Name;
    return brackets ? u'[' + ident + u']' : ident;
}

CFiles CUserContainer::GetDisplayNames(const CFiles& idents, bool roleFilter, bool wantAuthors, bool brackets) const
{
    CFiles out;
    for (const QString& id : idents) out.push_back(GetDisplayName(id, roleFilter, wantAuthors, brackets));
    return out;
}

QString CUserContainer::GetOfDisplay(const QString& shown, const QString& defaultText, OF_DISPLAY mode) const
{
    if (shown.isEmpty() || shown == EmptyItem()) return defaultText;
    if (shown.startsWith(u'[') && shown.endsWith(u']')) {
        // "[ab]" gives "ab", while "[]" holds nothing and gives the default text.
        // OF_DISPLAY_NO_BRACKETS rejects bracketed texts altogether.
        if (mode == OF_DISPLAY_NO_BRACKETS || shown.size() <= 2) return defaultText;
        return shown.mid(1, shown.size() - 2);
    }
    if (mode == OF_DISPLAY_NAME) {
        // Only OF_DISPLAY_NAME looks the text up as a name. Without a match the text is returned
        // unchanged, as it may already be an ident.
        const int i = GetIndexBySearchWhat(shown, SEARCH_NAME, false);
        const CGUserData* u = i < 0 ? nullptr : GetUserDataByIndex(static_cast<unsigned long>(i));
        if (u) return u->m_Ident;
    }
    return shown;
}

// ---- the group definition file ----

namespace UserContainer {

QStringView CutToCharacters(QStringView text, unsigned long count)
{
    // One byte per character in the recorders' code page: a character outside the basic plane (two
    // UTF-16 units) counts once and is never split.
    qsizetype at = 0;
    // With a count of 2, a surrogate pair followed by two letters is cut after 3 units: the pair
    // and the first letter. Half a pair on its own counts as one character.
    for (unsigned long n = 0; n < count && at < text.size(); ++n)
        at += (text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) ? 2 : 1;
    return text.left(at);
}

unsigned GetSelectSectionOfText(const QString& text, const QString& section, CFiles& out, unsigned long maxLength)
{
    const QString header = u'[' + section + u']';
    bool inSection = false;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = text.indexOf(u'\n', pos);
        // The last line may lack its line break; pos then ends up past the text and stops the
        // loop.
        if (end < 0) end = text.size();
        const QStringView raw = QStringView(text).mid(pos, end - pos);
        pos = end + 1;
        if (!inSection) {
            // The header has to match in letter case too; only blanks around it are ignored. Lines
            // before it are skipped.
            if (raw.trimmed() == header) inSection = true;
            continue;
        }
        // The chop below also takes off the carriage return of a CRLF line. Leading blanks stay
        // part of the entry.
        QStringView entry = raw;
        while (!entry.isEmpty() && entry.back().isSpace()) entry.chop(1);
        if (entry.isEmpty()) continue;
        // The next header ends the reading, so a second section of the same name further down is
        // not read.
        if (entry.startsWith(u'[')) break;
        if (maxLength) entry = UserContainer::CutToCharacters(entry, maxLength);
        out.push_back(entry.toString());
    }
    // out is appended to and not cleared, so the count includes what the caller already had in it.
    return unsigned(out.size());
}

unsigned GetSelectSection(
    const QString& file, const QString& section, CFiles& out, unsigned long maxLength, bool card1252)
{
    if (file.isEmpty()) return 0;
    // One whole version, also while another workstation replaces the file on a share.
    QByteArray data;
    // A file that cannot be read gives 0 and leaves out untouched, which looks the same as a
    // section without entries.
    if (!platform::SharedTextFile::ReadWhole(file, &data)) return 0;
    const QString text = card1252 ? platform::fromWindows1252(data) : platform::decodeText(data);
    GetSelectSectionOfText(text, section, out, maxLength);
    return unsigned(out.size());
}

QString ConcatLine(const QString& left, const QString& right, const QString& separator)
{
    // With one side empty the separator stays: "a" and "" joined by "=" give "a=", which SplitLine
    // takes apart again.
    if (left.isEmpty() && right.isEmpty()) return {};
    return left + separator + right;
}

QString ConcatLine(const QString& left, const QString& right, QChar separator)
{
    return ConcatLine(left, right, QString(separator));
}

bool SplitLine(const QString& line, QString& left, QString& right, const QString& separator)
{
    // Cleared before line is read, so line must not be the same object as left or right.
    left.clear();
    right.clear();
    if (line.isEmpty() || separator.isEmpty()) return false;
    const qsizetype at = line.indexOf(separator);
    // Without a separator the whole line goes to left untrimmed. Otherwise the first one counts
    // and both sides are trimmed: "a = b=c" split at "=" gives "a" and "b=c".
    if (at < 0) {
        left = line;
        return false;
    }
    left = line.left(at).trimmed();
    right = line.mid(at + separator.size()).trimmed();
    return true;
}

bool SplitLine(const QString& line, QString& left, QString& right, QChar separator)
{
    return SplitLine(line, left, right, QString(separator));
}

QString GetDefaultCommonDir(const QString& name)
{
    auto store = platform::RegistryStore::instance(platform::RegistryStore::Root::LocalMachine);
    const auto v = store->value(
        QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion"), QStringLiteral("CommonFilesDir"));
    QString folder = v ? v->toString() : QString();
    // Used when the registry value is missing or empty.
    if (folder.isEmpty()) folder = Utils::ExpandFolderPlaceholder(QStringLiteral("<CommonFiles>"));
    return name.isEmpty() ? folder : Utils::AddFileNameToPath(folder, name);
}

// Returns the path as spelled when it exists. Otherwise, with /data/users/abc on disk and
// /data/Users/Abc asked for, the climb stops at /data with Users and Abc left over, and each is
// then matched against the folder's listing, giving /data/users/abc.
QString FindFolderAnyCase(const QString& path)
{
    if (path.isEmpty() || QFileInfo::exists(path)) return path;
    const bool slash = path.endsWith(u'/');
    const QString clean = QDir::cleanPath(path);
    // The deepest part that exists as spelled, then each further part looked up by any case.
    QString found = clean;
    QStringList rest;
    while (!QFileInfo::exists(found)) {
        const qsizetype at = found.lastIndexOf(u'/');
        // A relative path of which no part exists runs out of slashes and is returned as given.
        if (at < 0) return path;
        rest.prepend(found.mid(at + 1));
        // Directly below the root, left(0) would be empty, so the root is named outright.
        found = at == 0 ? QStringLiteral("/") : found.left(at);
    }
    for (qsizetype i = 0; i < rest.size(); ++i) {
        QString match;
        if (QFileInfo(found).isDir())
            for (const QString& name :
                QDir(found).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
                if (name.compare(rest[i], Qt::CaseInsensitive) == 0) {
                    // The listing is sorted by name, so among names that differ only in case the
                    // choice does not depend on the order on disk.
                    match = name;
                    break;
                }
        if (match.isEmpty()) {
            // Not there in any case: the rest as given.
            for (qsizetype j = i; j < rest.size(); ++j) found = QDir(found).filePath(rest[j]);
            break;
        }
        found = QDir(found).filePath(match);
    }
    // cleanPath dropped a trailing slash; a caller who passed one gets it back.
    return slash && !found.endsWith(u'/') ? found + u'/' : found;
}

} // namespace UserContainer

unsigned CUserContainer::GetSelectSection(const QString& file, SELECT_INI_SECTIONS section, CFiles& out)
{
    // The enum value is the row in m_SelectSections, so the two must keep the same order. A value
    // outside the table gives no entries.
    if (section < 0 || section >= SELECT_SECTION_COUNT) return 0;
    const CSelect& s = m_SelectSections[size_t(section)];
    return UserContainer::GetSelectSection(file, QLatin1String(s.name), out, unsigned(s.maxLength));
}

unsigned CUserContainer::GetSelectSection(SELECT_INI_SECTIONS section, CFiles& out) const
{
    return GetSelectSection(m_SelectPath, section, out);
}

bool CUserContainer::PutSelectSection(const QString& file, SELECT_INI_SECTIONS section, const CFiles& entries)
{
    if (file.isEmpty() || section < 0 || section >= SELECT_SECTION_COUNT) return false;
    const CSelect& s = m_SelectSections[size_t(section)];
    QStringList list;
    for (const QString& e : entries) list << e;
    // Replaces the section as a whole. Entries that reached the file after the caller read its
    // list are lost, which ApplySelectChanges avoids by merging.
    return users::writeSelectList(*users::definitionFile(file), QLatin1String(s.name), list, s.maxLength);
}

bool CUserContainer::ApplySelectChanges(
    SELECT_INI_SECTIONS section, const users::ListChanges& changes, QString* error) const
{
    if (m_SelectPath.isEmpty() || section < 0 || section >= SELECT_SECTION_COUNT) {
        if (error) *error = QStringLiteral("no group definition file");
        return false;
    }
    const CSelect& s = m_SelectSections[size_t(section)];
    return users::applySelectListChanges(
        *users::definitionFile(m_SelectPath), QLatin1String(s.name), changes, s.maxLength, error);
}

bool CUserContainer::PutSelectSection(SELECT_INI_SECTIONS section, const CFiles& entries) const
{
    return PutSelectSection(m_SelectPath, section, entries);
}

void CUserContainer::FillBox(SELECT_INI_SECTIONS section, QComboBox& box) const
{
    // Cleared before reading, so a list that cannot be read leaves an empty box and not the old
    // items.
    box.clear();
    CFiles list;
    GetSelectSection(section, list);
    for (const QString& e : list) box.addItem(e);
}

void CUserContainer::FillBox(SELECT_INI_SECTIONS section, QListWidget& box) const
{
    box.clear();
    CFiles list;
    GetSelectSection(section, list);
    for (const QString& e : list) box.addItem(e);
}

namespace {
CFiles boxEntries(const QStringList& items)
{
    CFiles list;
    // Drops empty items; those made up of blanks are left out later by writeSelectList.
    for (const QString& t : items)
        if (!t.isEmpty()) list.push_back(t);
    return list;
}
} // namespace

bool CUserContainer::StoreBox(SELECT_INI_SECTIONS section, const QComboBox& box) const
{
    QStringList items;
    for (int i = 0; i < box.count(); ++i) items << box.itemText(i);
    return PutSelectSection(section, boxEntries(items));
}

bool CUserContainer::StoreBox(SELECT_INI_SECTIONS section, const QListWidget& box) const
{
    QStringList items;
    for (int i = 0; i < box.count(); ++i) items << box.item(i)->text();
    return PutSelectSection(section, boxEntries(items));
}

QString CUserContainer::GetDocTemplate(const QString& workType) const
{
    return ProfileExchange::GetString(QStringLiteral("DOCTEMPLATES"), workType, QString(), &m_SelectPath);
}

bool CUserContainer::SetDocTemplate(const QString& workType, const QString& templ) const
{
    // A null text would remove the key: an empty template is an empty value.
    const QString value = templ.isNull() ? QStringLiteral("") : templ;
    return ProfileExchange::PutString(QStringLiteral("DOCTEMPLATES"), workType, value, &m_SelectPath) != 0;
}

QString CUserContainer::LoadCategoryCaption(const QString& key, const QString& defaultText, int index)
{
    // The index counts from 1: caption 3 sits in cache[2], and a shorter list is filled up with
    // empty texts. Below 1 there is no slot, and the file is not asked.
    if (index < 1) return defaultText;
    QStringList& cache = m_GlobalData.m_Texts;
    while (cache.size() < index) cache.append(QString());
    // Empty means not loaded yet, so a caption that came back empty is read again on the next
    // call. Otherwise the first answer stays, a default text included, until StoreCategoryCaption
    // replaces it.
    if (cache[index - 1].isEmpty())
        cache[index - 1] = ProfileExchange::GetString(QStringLiteral("KORVO7"), key, defaultText, &m_SelectPath);
    return cache[index - 1];
}

bool CUserContainer::StoreCategoryCaption(const QString& key, const QString& caption, int index)
{
    if (m_SelectPath.isEmpty()) return false;
    // Joins a transaction the caller holds open on the file; an unchanged caption is not written.
    platform::IniFile::Transaction t(users::definitionFile(m_SelectPath));
    if (!t.isActive()) return false;
    // Both branches commit. The check for a writable file belongs to the first only, so storing
    // the same caption again succeeds on a read-only file.
    if (t->value(QStringLiteral("KORVO7"), key) != caption) {
        if (!users::selectFileWritable(m_SelectPath) || !t->setValue(QStringLiteral("KORVO7"), key, caption)
            || !t.commit())
            return false;
    } else if (!t.commit()) {
        return false;
    }
    // An index below 1 still stores the caption in the file and skips just the cache.
    if (index < 1) return true;
    QStringList& cache = m_GlobalData.m_Texts;
    while (cache.size() < index) cache.append(QString());
    // Set only after the commit succeeded, so a refused write leaves the old caption in the cache.
    cache[index - 1] = caption;
    return true;
}
