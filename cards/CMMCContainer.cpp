/*
 * Keeps track of the one configured memory card: its path, whether it is ready, and who is told
 * when it comes or goes. A card root is either a client drive such as "E:", served through the
 * redirect module, or a local mount point, and most methods branch on that form. InitInstance sets
 * the path, checks the card and then starts the detector; OnDeviceChange takes the detector's
 * records, updates the status and posts events to the registered objects. SetMMCDir is the checked
 * way to change the path, which is shared by the whole process and guarded by a mutex.
 */
#include "cards/CMMCContainer.h"

#include "dictfile/DictationDialogs.h"
#include "platform/MessageCodes.h"
#include "platform/ServiceRoot.h"

#include "base/AppProfile.h"
#include "base/CGErrBox.h"
#include "base/CUserException.h"
#include "base/MMPathSetting.h"
#include "base/MmcRedirect.h"
#include "base/ProfileExchange.h"
#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "cards/CConnectedKorvo.h"
#include "cards/CMmcBinding.h"
#include "cards/CMmcFileFind.h"
#include "cards/CardEject.h"
#include "cards/CardFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThread>

#include <cerrno>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Guards the two strings below. The accessors hold it just long enough to copy or assign, so no
// other code runs under the lock.
QMutex s_settingsMutex;
QString s_pathMMC;
QString s_extDeviceDrive;

// "E:/..." or "e:\..." : the client's drive form.
bool isClientForm(const QString& path)
{
    return path.size() >= 2 && path[1] == u':' && path[0].isLetter()
        && (path.size() == 2 || path[2] == u'/' || path[2] == u'\\');
}

// Null when the installed redirect is of another type or there is none, so callers test the result
// even where moduleServesFiles() holds.
CMmcBinding* binding()
{
    return dynamic_cast<CMmcBinding*>(MmcRedirect::Get());
}

bool moduleServesFiles()
{
    return MmcRedirect::IsActive(MmcRedirect::FEATURE_FILES);
}

// The root without its trailing separator ("E:", "/media/card"); "/" stays.
QString bareRoot(const QString& root)
{
    QString r = root;
    // Client roots are cut to letter and colon in upper case, "e:\DSS" becoming "E:", so that
    // later comparisons can be plain ones.
    if (isClientForm(r)) return r.left(2).toUpper();
    while (r.size() > 1 && r.endsWith(u'/')) r.chop(1);
    return r;
}
} // namespace

std::atomic<int> CMMCContainer::m_uiMMC_MODE {0};
std::atomic<int> CMMCContainer::m_bIsUsbDeviceChanged {0};

QEvent::Type CMMCDeviceChangeEvent::eventType()
{
    // The number is registered once, at the first call, and stays the same for the process;
    // registering on each call would give every event a different type.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

CMMCContainer::CMMCContainer(bool adoptArrivingCards)
    : m_adopt(adoptArrivingCards)
{ }

CMMCContainer::~CMMCContainer()
{
    // Withdraws the registration only if it is this object's own; another container registered
    // since then stays in place.
    if (DssServices::CardContainer() == this) DssServices::SetCardContainer(nullptr);
    m_detector.Destroy();
}

// ---- settings ----

QString CMMCContainer::GetPathMMC()
{
    QMutexLocker lock(&s_settingsMutex);
    // Returns a copy made under the lock, so the caller's text does not change when another thread
    // sets a new path.
    return s_pathMMC;
}
void CMMCContainer::SetPathMMC(const QString& path)
{
    QMutexLocker lock(&s_settingsMutex);
    s_pathMMC = path;
}
void CMMCContainer::SetExtDeviceDrive(const QString& path)
{
    QMutexLocker lock(&s_settingsMutex);
    s_extDeviceDrive = path;
}
QString CMMCContainer::GetExtDeviceDrive()
{
    QMutexLocker lock(&s_settingsMutex);
    return s_extDeviceDrive;
}
void CMMCContainer::SetQueryEjectHandler(std::function<bool()> handler)
{
    // QueryEjectHandler is a type of its own built on std::function, and the service is stored
    // under that type. The cast assigns the function part, and EjectMmc finds the handler by the
    // same type.
    QueryEjectHandler query;
    static_cast<std::function<bool()>&>(query) = std::move(handler);
    platform::ServiceRoot::process().installValue<QueryEjectHandler>(std::move(query));
}

// ---- life ----

int CMMCContainer::InitInstance()
{
    CProfileExchange* profile = AfxGetProfileExchangeApp(true);
    const QString* ini = profile ? profile->OnGetIni() : nullptr;
    MMPathSetting setting(1, QString(), ini ? *ini : QString());
    // From here on SetMMCDir and ExitInstance write the path back to the profile. A path handed
    // directly to the other InitInstance does not set this.
    m_pathFromProfile = true;
    return InitInstance(setting.GetValue());
}

int CMMCContainer::InitInstance(const QString& pathMMC)
{
    SetPathMMC(pathMMC);
    // The path is taken over unchecked, so a card that is absent at the start remains configured
    // and is recognised when it arrives. The first status is established before the detector is
    // created.
    CheckMmc(true, true);
    if (!m_detector.IsCreated()) m_detector.Create(this);
    m_initialised = 1;
    return 1;
}

int CMMCContainer::ExitInstance()
{
    if (m_initialised) {
        // Reports the card as gone to whoever handles the status, then saves the path while it is
        // still known to come from the profile.
        OnSetMMCStatus(false, QString());
        if (m_pathFromProfile) storePathToProfile();
    }
    if (DssServices::CardContainer() == this) DssServices::SetCardContainer(nullptr);
    m_pathFromProfile = false;
    return 0;
}

void CMMCContainer::storePathToProfile()
{
    MMPathSetting setting {QString(), QString()};
    setting.SetValue(GetPathMMC());
    setting.Store(AppProfile::RegistryKey());
}

// ---- paths ----

QString CMMCContainer::_TCHAR2Path(const QString& root)
{
    if (root.isEmpty()) return QString();
    const QString r = bareRoot(root);
    // Ends in exactly one slash, so that a folder name can be appended: "E:" gives "E:/",
    // "/media/card/" keeps its slash and "/" stays "/".
    return r.endsWith(u'/') ? r : r + u'/';
}

namespace {

// Whether a folder of the card, as named or as found ignoring case, is a symbolic link: a card's folders
// are walked without leaving the card (a link on an ext4 or UDF stick may lead to any folder of the user's).
bool leavesCard(const QString& path)
{
    struct stat st;
    // lstat looks at the link itself where stat would follow it. If the name as given is absent,
    // the spelling found ignoring case is examined, so a link called "dss" is caught when "DSS"
    // was asked for.
    const QString found = ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? path : CardFiles::ExistingPath(path);
    if (found.isEmpty() || ::lstat(QFile::encodeName(found).constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return false;
    // Said once per folder: the card is looked at again and again.
    static QMutex mutex;
    static QString said;
    QMutexLocker lock(&mutex);
    // Only the last reported path is remembered: repeated looks at one link stay quiet, while a
    // different link is reported and takes its place.
    if (std::exchange(said, found) != found)
        qWarning("%s is a symbolic link: the card's folders are not left, so it is not used", qPrintable(found));
    return true;
}

} // namespace

// Builds the path of a card folder from the root. Without mustExist the path is only composed and
// create has no effect; with it the result is the spelling found on the card, or empty. A folder
// that is a symbolic link gives an empty result in either case.
QString CMMCContainer::_GetMMCDir(const QString& root, MMC_DIRS dir, bool mustExist, bool create)
{
    if (root.isEmpty()) return QString();
    // Indexed by dir, so the order must follow the values of MMC_DIRS.
    static const char* const names[] = {"", "DSS", "MP3", "SYSTEM"};
    const QString path = dir == MMC_ROOT ? bareRoot(root) : _TCHAR2Path(root) + QLatin1String(names[dir]);
    if (dir != MMC_ROOT && !isClientForm(path) && leavesCard(path)) return QString();
    if (!mustExist) return path;
    if (MMC_access(path, 0) == 0) return isClientForm(path) ? path : CardFiles::ExistingPath(path);
    // Makes one level only, and only on a local mount: if the root itself is absent, mkdir fails
    // and the result is empty.
    if (create && !isClientForm(path) && ::mkdir(QFile::encodeName(path).constData(), 0777) == 0) return path;
    return QString();
}

QString CMMCContainer::GetMMCDir(MMC_DIRS dir, bool mustExist, bool create) const
{
    const QString root = GetMMCDrive();
    return root.isEmpty() ? QString() : _GetMMCDir(root, dir, mustExist, create);
}

QString CMMCContainer::_GetMMCFile(const QString& root, MMC_FILES file, bool mustExist, bool writable)
{
    // The SYSTEM folder is never created here. With mustExist a missing folder already ends the
    // search, before the file is looked at.
    const QString dir = _GetMMCDir(root, MMC_SYSTEM, mustExist, false);
    if (dir.isEmpty()) return QString();
    const QString path = dir + (file == MMC_DSSHEAD ? QStringLiteral("/dsshead.bin") : QStringLiteral("/hvconf.ini"));
    if (!mustExist) return path;
    // The mode follows access(): 6 asks for reading and writing, 0 only for existence.
    if (MMC_access(path, writable ? 6 : 0) != 0) return QString();
    return isClientForm(path) ? path : CardFiles::ExistingPath(path);
}

QString CMMCContainer::GetMMCFile(MMC_FILES file, bool mustExist, bool writable) const
{
    const QString root = GetMMCDrive();
    return root.isEmpty() ? QString() : _GetMMCFile(root, file, mustExist, writable);
}

QString CMMCContainer::GetMMCDrive() const
{
    const QString path = GetPathMMC();
    return path.isEmpty() ? QString() : bareRoot(path);
}

bool CMMCContainer::IsOnMMC(const QString& path) const
{
    const QString card = GetMMCDrive();
    if (card.isEmpty() || path.isEmpty()) return false;
    // On a client drive the letter alone decides, in either case: "e:\DSS\a" is on "E:". A local
    // path is never on a client card.
    if (isClientForm(card)) return isClientForm(path) && path[0].toUpper() == card[0];
    // The root needs its own test, since the general one below would look for paths that begin
    // with "//".
    if (card == u"/") return path.startsWith(u'/');
    // Whole roots on a component boundary: "/media/card2" is not on "/media/card".
    return path == card || path.startsWith(card + u'/');
}

bool CMMCContainer::IsMyMmc(unsigned long unitMask) const
{
    const QString card = GetMMCDrive();
    // Only a card in client form can match a unit mask; a zero mask names no drive and is turned
    // away before it is converted.
    return isClientForm(card) && unitMask != 0 && QChar(Utils::DevBitsToDriveChar(unitMask)) == card[0];
}

bool CMMCContainer::IsMyMmc(const QString& root) const
{
    const QString card = GetMMCDrive();
    // Both sides pass through bareRoot, so "e:/" matches "E:" and "/media/card/" matches
    // "/media/card".
    return !card.isEmpty() && !root.isEmpty() && bareRoot(root) == card;
}

// ---- setting and finding the card ----

bool CMMCContainer::SetMMCDir(const QString& path, bool showError)
{
    if (path.isEmpty()) {
        CGErrBox::GetErrBox().ErrBox(CGErrBox::Warning, IDS_NO_CARD_FOLDER);
        return false;
    }
    // The folder must pass the card check before it replaces anything, in memory or in the settings.
    const bool passes = GetMmcMode() == MMC_MODE_EXTDEVICE
        ? CConnectedKorvo::IsOnline(path) && Utils::FileExists(GetExtDeviceDrive())
        : IsCardFolder(path);
    if (passes) {
        // The new path has to be in place before CheckMmc, which reads it back through
        // GetMMCDrive. The cached user names are dropped because they were gathered under the
        // earlier path.
        SetPathMMC(path);
        if (m_pathFromProfile) storePathToProfile();
        CheckMmc(true, true);
        ClearUserCache();
        return true;
    }
    if (showError) CGErrBox::GetErrBox().ErrBox(CGErrBox::Warning, IDS_CARD_NOT_READY);
    return false;
}

bool CMMCContainer::IsCardFolder(const QString& path)
{
    if (path.isEmpty()) return false;
    // Asked for without mustExist, so an empty result for a non-empty path means that DSS is a
    // symbolic link. Such a folder does not count as a card.
    const QString dss = _GetMMCDir(path, MMC_DSS, false, false);
    return CConnectedKorvo::IsOnline(path) && !dss.isEmpty() && MMC_access(dss, 0) == 0;
}

int CMMCContainer::OnEinstellungenMmcPfadname(bool showError)
{
    QString start = GetMMCDir(MMC_ROOT, false, false);
    // No card folder yet: nothing is preselected (OK waits for a choice) rather than the root file system.
    if (!start.isEmpty() && start.size() <= 2)
        start += u'/';
    else if (start.size() > 3 && start.endsWith(u'/'))
        start.chop(1);
    CDlgGetPath dialog(Utils::LoadStringA(IDS_CHOOSE_CARD_FOLDER), nullptr);
    dialog.SetPath(start);
    const bool chosen = dialog.DoModal() == platform::IDOK && !dialog.GetPath().isEmpty();
    if (chosen) SetMMCDir(dialog.GetPath(), showError);
    // Tells whether a folder was chosen, not whether it was accepted: a choice that SetMMCDir
    // refuses still answers 1.
    return chosen ? 1 : 2;
}

QString CMMCContainer::FindMMCDrive()
{
    for (const QString& root : MMC_GetLogicalDrives()) {
        const unsigned type = MMC_GetDriveType(root);
        // Of the values MMC_GetDriveType gives, only removable (2) and fixed (3) are considered; a
        // root that is not found (1) and optical file systems (5) are passed over.
        if (type != 2 && type != 3) continue;
        if (_GetMMCDir(root, MMC_SYSTEM, true, false).isEmpty()) continue;
        // A client drive is also made the configured card, after the module has been given its
        // letter. A local mount is merely returned, and taking it over is left to the caller.
        if (moduleServesFiles() && isClientForm(root)) {
            if (CMmcBinding* b = binding()) b->SetClientDrive(root[0]);
            SetMMCDir(root, true);
        }
        return root;
    }
    return QString();
}

bool CMMCContainer::CheckMmc(bool check, bool notify)
{
    // In the external device mode the answer depends only on the device drive; neither the stored
    // status nor the status handler is touched.
    if (GetMmcMode() == MMC_MODE_EXTDEVICE) return Utils::FileExists(GetExtDeviceDrive());
    // Without check the last stored result is returned as it is, and notify plays no part.
    if (!check) return m_status.load() > 0;
    int status = 0;
    QString text;
    const QString root = GetMMCDrive();
    // An empty root fails this test, so with no card configured the status becomes 0 and the text
    // stays empty.
    if (IsCardFolder(root)) {
        const QString dss = GetMMCDir(MMC_DSS, false, false);
        status = 1;
        QString first;
        Utils::GetVolumeCapacity(
            isClientForm(dss) ? dss : CardFiles::ExistingPath(dss), first, 10315, text, 10314, true);
    }
    // Stored before the notification, so a handler that calls CheckMmc(false, ...) already gets
    // the new result.
    m_status = status;
    if (notify) OnSetMMCStatus(status > 0, text);
    return status > 0;
}

QString CMMCContainer::GetCachedUser(const QString& key)
{
    auto it = m_userCache.find(key);
    if (it == m_userCache.end()) it = m_userCache.insert(key, QString());
    return it.value();
}

// Makes an empty local folder in the work box for each subfolder of the card's DSS folder. Files
// are not copied, and local folders without a counterpart on the card are left alone.
void CMMCContainer::CheckCompatibleMmcLocalFoldersDynamically()
{
    if (m_workBox.isEmpty()) return;
    QString box = QDir::cleanPath(m_workBox);
    const QString dss = GetMMCDir(MMC_DSS, false, false);
    if (dss.isEmpty()) return;
    m_mirroredDrive = GetMMCDrive();
    CMmcFileFind ff;
    bool more = ff.FindFile(
        isClientForm(dss) ? dss + QStringLiteral("/*") : CardFiles::ExistingPath(dss) + QStringLiteral("/*"));
    while (more) {
        // Advances before anything is read: FindFile only opens the search, and the first entry is
        // available after the first FindNextFile. more then tells whether another entry follows,
        // so the last one is still handled in this pass.
        more = ff.FindNextFile();
        if (!ff.IsDirectory() || ff.IsDots()) continue;
        const QString name = ff.GetFileName();
        // Names from the card become folders here: only plain names, and no link is followed.
        if (!Utils::IsValidFileName(name) || (!ff.IsViaModule() && QFileInfo(ff.GetFilePath()).isSymLink())) continue;
        const QString target = box + u'/' + name;
        struct stat st;
        if (::lstat(QFile::encodeName(target).constData(), &st) == 0) continue; // present (a link is left alone)
        // The work box is created only once there is a folder to put into it. A failure is
        // reported for that folder and the loop goes on with the next.
        const bool made = QDir().mkpath(box) && ::mkdir(QFile::encodeName(target).constData(), 0777) == 0;
        if (!made) CGErrBox::GetErrBox().ErrBox(CGErrBox::Warning, IDS_FOLDER_NOT_MADE, {target});
    }
}

// ---- device changes ----

int CMMCContainer::OnDeviceChange(unsigned event, const CDeviceChangeDetector::Record* record)
{
    if (!record
        || (event != CDeviceChangeDetector::DBT_DEVICEARRIVAL
            && event != CDeviceChangeDetector::DBT_DEVICEREMOVECOMPLETE))
        return 1;
    const bool arrived = event == CDeviceChangeDetector::DBT_DEVICEARRIVAL;
    if (record->deviceType == CDeviceChangeDetector::DBT_DEVTYP_DEVICEINTERFACE) {
        // Set for every interface record, arriving or leaving, before the name is looked at.
        SetIsUsbDevChanged(1);
        if (m_detector.GetOnInterfaceChange()) return 1;
        const QString name = record->name.toUpper();
        if (name.contains(QLatin1String("VID_7F31")) && !name.contains(QLatin1String("PID_0010")))
            m_detector.InterfaceChange(arrived);
        return 1;
    }
    if (record->deviceType != CDeviceChangeDetector::DBT_DEVTYP_VOLUME) return 1;
    // A record with only a unit mask gets a root made from its drive letter, such as "E:/"; one
    // with neither is dropped below.
    const QString root = record->root.isEmpty() && record->unitMask
        ? QString(QChar(Utils::DevBitsToDriveChar(record->unitMask))) + QStringLiteral(":/")
        : record->root;
    if (root.isEmpty()) return 1;
    // Decided before any SetMMCDir below can change the configured path, so the events tell
    // whether the volume was the configured card when the record came in.
    const bool mine = record->unitMask ? IsMyMmc(record->unitMask) : IsMyMmc(root);
    const bool client = isClientForm(root);
    // Another user's volume, a loop image or a temporary folder's mount is no card of this user: neither
    // taken up nor told about. The configured card is told about wherever it is mounted.
    if (!mine && !record->usersMedia) return 1;

    if (arrived) {
        if (client && moduleServesFiles()) {
            if (CMmcBinding* b = binding()) b->SetClientDrive(root[0]);
        }
        // A volume that cannot be reached yet ends the handling here: no path is changed and no
        // event is posted.
        if (!CConnectedKorvo::IsOnline(root)) return 1;
        if (client && moduleServesFiles()) SetMMCDir(root, true);
        // The configured card needs no new path, only a fresh check and an empty user cache.
        // Another card replaces it only if the object was constructed to adopt arriving cards and
        // SetMMCDir accepts the folder.
        if (mine) {
            CheckMmc(true, true);
            ClearUserCache();
            OnMMCDeviceChange(root, true, true);
        } else {
            if (m_adopt) SetMMCDir(root, true);
            OnMMCDeviceChange(root, true, false);
        }
        if (IsKeepFolderStructure()) CheckCompatibleMmcLocalFoldersDynamically();
        return 1;
    }
    if (mine) {
        // Set directly, as the volume is already gone and there is nothing to check. The
        // configured path is kept, so IsMyMmc recognises the card when it is put back.
        m_status = 0;
        m_mirroredDrive.clear();
        if (client && moduleServesFiles()) {
            if (CMmcBinding* b = binding()) b->SetClientDrive(QChar());
        }
        OnSetMMCStatus(false, QString());
        ClearUserCache();
        OnMMCDeviceChange(root, false, true);
    } else {
        OnMMCDeviceChange(root, false, false);
    }
    return 1;
}

void CMMCContainer::OnMMCDeviceChange(const QString& root, bool arrived, bool configured)
{
    const quint32 w
        = (arrived ? CMMCDeviceChangeEvent::ARRIVED : 0u) | (configured ? CMMCDeviceChangeEvent::CONFIGURED : 0u);
    // Each receiver gets an event of its own, because postEvent takes ownership and the event loop
    // deletes it after delivery. An object destroyed in the meantime has left a null QPointer and
    // is skipped.
    for (const QPointer<QObject>& o : m_windows)
        if (o) QCoreApplication::postEvent(o.data(), new CMMCDeviceChangeEvent(w, root));
}

void CMMCContainer::RegisterMMCDeviceChange(QObject* object)
{
    if (!object) return;
    // A second registration is ignored, so an object gets one event per change and a single
    // UnregisterMMCDeviceChange removes it.
    for (const QPointer<QObject>& o : m_windows)
        if (o == object) return;
    m_windows.append(QPointer<QObject>(object));
}

void CMMCContainer::UnregisterMMCDeviceChange(QObject* object)
{
    for (qsizetype i = 0; i < m_windows.size(); ++i) {
        if (m_windows[i] == object) {
            m_windows.removeAt(i);
            return;
        }
    }
}

// ---- primitives ----

int CMMCContainer::MMC_access(const QString& path, int mode)
{
    if (path.isEmpty()) return -1;
    return CardFiles::Access(path, mode) ? 0 : -1;
}

unsigned CMMCContainer::MMC_GetDriveType(const QString& root)
{
    if (isClientForm(root)) {
        CMmcBinding* b = binding();
        // A client drive is unknown (1) unless the module is bound and serves files; it is never
        // looked up in the local mount table.
        return (b && moduleServesFiles()) ? b->DriveType(_TCHAR2Path(root)) : 1;
    }
    MountEntry e;
    if (!CMountTable::Find(root, &e)) return 1;
    // Tested before the removable flag, so a removable medium with one of these file systems
    // answers 5 and not 2.
    if (e.fsType == u"iso9660" || e.fsType == u"udf") return 5;
    return e.removable ? 2 : 3;
}

QStringList CMMCContainer::MMC_GetLogicalDrives()
{
    QStringList roots;
    if (moduleServesFiles()) {
        if (CMmcBinding* b = binding()) {
            const unsigned mask = b->LogicalDrives();
            // Bit 0 stands for A:, so a mask of 0x10 has bit 4 set and gives "E:/". Client drives
            // come before the local mounts, and FindMMCDrive therefore tries them first.
            for (int bit = 2; bit < 26; ++bit) // from C: upwards
                if (mask & (1u << bit)) roots << QString(QChar(char16_t(u'A' + bit))) + QStringLiteral(":/");
        }
    }
    for (const MountEntry& e : CMountTable::Read()) roots << e.mountPoint;
    return roots;
}

// ---- flush, removal, eject ----

bool CMMCContainer::FlushMMC()
{
    const QString root = GetMMCDrive();
    if (root.isEmpty() || isClientForm(root)) return false;
    // syncfs needs a descriptor on the file system it is to write back, and the card's root folder
    // serves for that. O_DIRECTORY makes the call fail if the path is not a folder.
    const int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::syncfs(fd) == 0;
    ::close(fd);
    // Written back, and the card is still there to have received it.
    return synced && CMountTable::Find(root);
}

bool CMMCContainer::RemoveMMC(unsigned long timeoutSeconds)
{
    Q_UNUSED(timeoutSeconds);
    return false; // only systems older than the supported ones could dismount for removal
}

bool CMMCContainer::EjectMmc()
{
    const QueryEjectHandler* veto = platform::ServiceRoot::get<QueryEjectHandler>();
    // The handler answers true to refuse, and nothing has been ejected at that point. With no
    // handler installed, or an empty one, the eject goes ahead.
    if (veto && *veto && (*veto)()) return false;
    if (!sEjectMmc()) return false;
    return CheckMmc(false, true);
}

bool CMMCContainer::sEjectMmc()
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The way is chosen anew on each attempt, so a binding that appears or goes away between
        // two attempts is taken into account.
        bool ok = false;
        CMmcBinding* b = binding();
        if (b && moduleServesFiles() && isClientForm(GetPathMMC()))
            ok = b->Eject();
        else
            ok = CardEject::EjectRecorders();
        if (ok) return true;
        // Waits only between attempts: three failures mean two delays, with none after the last.
        if (attempt < 2) QThread::msleep(CardEject::RetryDelayMs());
    }
    return false;
}

// ---- the application object ----

CMMCContainer* AfxGetMMCContainerAppPtr()
{
    // Null before the application object exists, and also when its class is not a CMMCContainer as
    // well.
    return dynamic_cast<CMMCContainer*>(QCoreApplication::instance());
}

CMMCContainer& AfxGetMMCContainerApp()
{
    CMMCContainer* c = AfxGetMMCContainerAppPtr();
    // For callers that cannot go on without a container; those that can should use the pointer
    // form and test it.
    if (!c) throw CUserException("the application object is not a card container");
    return *c;
}
