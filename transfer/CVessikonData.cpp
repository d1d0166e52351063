/*
 * Keeps the program's transfer settings: global options, a parallel set of arrays with one slot
 * per source entry, and the lists of copies made so far. Load takes the current members as
 * defaults for most keys, so the values set by Reset show through wherever the file is silent;
 * Save writes everything back in one transaction. Entries fall into index groups: 0 is the DSS
 * folder itself, then the lettered subfolders, the recorder subfolders named in the group file,
 * and the user's own folders. Load and Save must build identical keys for each group. The copy
 * lists live in a second file and go through load, add and trim in that order.
 */
#include "transfer/CVessikonData.h"

#include "base/CGErrBox.h"
#include "base/CIniExchange.h"
#include "base/ProfileExchange.h"
#include "base/SpecialFolders.h"
#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "cards/CDictationDevice.h"
#include "cards/CMMCContainer.h"
#include "documents/CDocSelectDlg.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "platform/IniFile.h"
#include "users/CGData.h"
#include "users/UserContainer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

using platform::IniFile;

namespace {

const QString kVessikon = QStringLiteral("VESSIKON");
// Both a section name and the stem of its keys: "USERFOLDER0" in this section holds the first
// folder's name.
const QString kUserFolder = QStringLiteral("USERFOLDER");
// The section of the file at selectPath() that holds the "SUBFOLDER_" names; it is not looked up
// in the settings file.
const QString kKorvo7 = QStringLiteral("KORVO7");
const QString kNtwCopies = QStringLiteral("NTW_COPIES");
const QString kEmailCopies = QStringLiteral("EMAIL_COPIES");
const QString kEntriesKey = QStringLiteral("Entries");
const QString kCopyPathsName = QStringLiteral("DssCopyPaths.ini");

// Special folders: the user's application data (settings) and local application data (former place).
constexpr int kCsidlAppData = 26;
constexpr int kCsidlLocalAppData = 28;

// Positions count from 0, so a list of three copies uses "Path0" to "Path2" and an "Entries" value
// of 3.
QString pathKey(int position)
{
    return QStringLiteral("Path") + QString::number(position);
}

QString userFolderKey(int n)
{
    return kUserFolder + QString::number(n);
}

// Works on its own copy of the text. The path setters go through here because the getters append
// "/A" and the like themselves.
QString withoutTrailingSeparator(QString path)
{
    Utils::PathEndsWithSlash(path, false);
    return path;
}

// The file holds a password (cipher with a machine key) and the user's folders: readable by the user only.
// A new one is made so; an older one open to others is made so before the password goes in.
void createPrivateFile(const QString& path)
{
    // O_EXCL tells a new file from an existing one: a file made here has no rights for group or
    // others from its first moment. Errors are not reported; the caller finds out when its
    // transaction cannot be opened.
    const QByteArray native = QFile::encodeName(path);
    int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Only an existing file takes this second way, and only to have its mode looked at. O_NOFOLLOW
    // makes a link fail instead of changing the file it points to, and O_NONBLOCK keeps a named
    // pipe from hanging the open.
    if (fd < 0 && errno == EEXIST) fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat st = {};
    // Check and change both go through the descriptor, so they concern the same file. Mode 0644
    // has 044 in common with 077 and becomes 0600; a file that is already 0600 is left alone, as
    // is one owned by somebody else.
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
        ::fchmod(fd, st.st_mode & 0700);
    if (fd >= 0) ::close(fd);
}

bool copyPrivate(const QString& from, const QString& to)
{
    // QFile::copy does not overwrite, so an existing target gives false and keeps its content.
    if (!QFile::copy(from, to)) return false;
    QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

QString selectPath()
{
    // An empty text means that no user container is installed; GetEntryFolderName then finds no
    // recorder subfolders.
    const CUserContainer* users = AfxGetUserContainerAppPtr();
    return users ? users->GetSelectPath() : QString();
}

QString cardDssFolder()
{
    // The installed card container answers when there is one; otherwise the static functions work
    // the folder out from the memory card path.
    if (const CMMCContainer* card = AfxGetMMCContainerAppPtr())
        return card->GetMMCDir(CMMCContainer::MMC_DSS, false, false);
    return CMMCContainer::_GetMMCDir(CMMCContainer::GetPathMMC(), CMMCContainer::MMC_DSS, false, false);
}

// True when the file lies inside the folder, both taken as they are on disk (links resolved).
bool liesInside(const QString& file, const QString& folder)
{
    if (folder.isEmpty() || file.isEmpty()) return false;
    // canonicalFilePath is empty for a folder that does not exist, so a missing folder contains
    // nothing.
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty()) return false;
    const QFileInfo info(file);
    // Only the parent is resolved, not the file itself: a link inside the folder counts by where
    // the link lies, not by its target.
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (parent.isEmpty()) return false;
    // The added slash keeps "/copies2" from counting as inside "/copies". The root folder already
    // ends in one; a second would match no path.
    return parent == root || parent.startsWith(root == u"/" ? root : root + u'/');
}

bool isKeptCopy(const QString& path)
{
    // Decides whether a listed copy stays in the list: it must exist now, be no folder and end in
    // .dss or .ds2 in either case. A copy that cannot be seen at the moment therefore counts as
    // gone.
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) return false;
    const int dot = path.lastIndexOf(u'.');
    if (dot < 0) return false;
    const QString ext = path.mid(dot);
    return ext.compare(u".dss", Qt::CaseInsensitive) == 0 || ext.compare(u".ds2", Qt::CaseInsensitive) == 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------

CVessikonData::CVessikonData()
{
    Reset();
    // This is capacity only, not a limit: the lists may grow beyond kKeepCopies, and TrimCopyLists
    // deals with the excess.
    m_EmailCopies.reserve(kKeepCopies);
    m_NetworkCopies.reserve(kKeepCopies);
}

CVessikonData::CVessikonData(const CVessikonData& other)
{
    // No Reset here, as copySettings sets the scalar options and the entry arrays itself.
    copySettings(other);
    m_EmailCopies.reserve(kKeepCopies);
    m_NetworkCopies.reserve(kKeepCopies);
}

CVessikonData& CVessikonData::operator=(const CVessikonData& other)
{
    // The target keeps its own copy lists and device subfolder names, because copySettings passes
    // over them.
    if (this != &other) copySettings(other);
    return *this;
}

CVessikonData::~CVessikonData() = default;

void CVessikonData::copySettings(const CVessikonData& o)
{
    // A new setting has to be added here too, or it gets lost whenever the settings are copied.
    // The copy lists, their counts and the device subfolder names are left out on purpose of
    // nothing but this list, so a copy has the path of the copy file without the entries read from
    // it.
    m_nShowCopy = o.m_nShowCopy;
    m_nRefreshTime = o.m_nRefreshTime;
    m_nProtocolLines = o.m_nProtocolLines;
    m_bAutoEject = o.m_bAutoEject;
    m_nDirs = o.m_nDirs;
    m_bSaveCopy = o.m_bSaveCopy;
    m_nSaveCopyTarget = o.m_nSaveCopyTarget;
    m_nSaveCopyValue = o.m_nSaveCopyValue;
    m_bKeepCopy = o.m_bKeepCopy;
    m_bSaveEmailCopy = o.m_bSaveEmailCopy;
    m_bKeepFolderStructureEmail = o.m_bKeepFolderStructureEmail;
    m_nMailInterface = o.m_nMailInterface;
    m_bKeepLast100CopyNtw = o.m_bKeepLast100CopyNtw;
    m_bKeepLast100CopyEmail = o.m_bKeepLast100CopyEmail;
    m_strSaveCopyPath = o.m_strSaveCopyPath;
    m_strEmailSavePath = o.m_strEmailSavePath;
    m_strCopyPathsFile = o.m_strCopyPathsFile;
    m_strSmtpServer = o.m_strSmtpServer;
    m_nSmtpPort = o.m_nSmtpPort;
    m_bSmtpAuthenRequired = o.m_bSmtpAuthenRequired;
    m_bSmtpLogin = o.m_bSmtpLogin;
    m_strUserName = o.m_strUserName;
    m_strSenderAddress = o.m_strSenderAddress;
    m_strPassword = o.m_strPassword;
    // Travels with the password: without it, saving a copy would not be able to write back a
    // stored password that could not be decrypted.
    m_strPasswordUnread = o.m_strPasswordUnread;

    m_bExportToWave = o.m_bExportToWave;
    m_bDictOnly = o.m_bDictOnly;
    m_bXmlExport = o.m_bXmlExport;
    m_bEmailRecDssHeader = o.m_bEmailRecDssHeader;
    m_strWaveConverter = o.m_strWaveConverter;
    m_nCopyMode = o.m_nCopyMode;
    m_nDefDest = o.m_nDefDest;
    m_bSrcActive = o.m_bSrcActive;
    m_strDestPath = o.m_strDestPath;
    m_strSourceOverride = o.m_strSourceOverride;
    m_strEmailAddress = o.m_strEmailAddress;
    m_bEmailFallback = o.m_bEmailFallback;
    m_bMoveMode = o.m_bMoveMode;
    m_bOtherFilesWav = o.m_bOtherFilesWav;
    m_bOtherFilesMp3 = o.m_bOtherFilesMp3;
    m_strOtherFilesDestPath = o.m_strOtherFilesDestPath;
    m_strFolderName = o.m_strFolderName;
    m_bEmailFilesMp3 = o.m_bEmailFilesMp3;
    m_bEmailFilesWav = o.m_bEmailFilesWav;
    m_bEmailFilesDss = o.m_bEmailFilesDss;

    m_NonHVS = o.m_NonHVS;
    m_strDeviceDrive = o.m_strDeviceDrive;
}

// ---- defaults ----

void CVessikonData::Reset()
{
    // These values are also the fallback for keys missing from the file, since Load passes the
    // current members as defaults. A Load on an object already in use keeps its old values for
    // such keys instead, unless Reset comes first.
    m_nShowCopy = 18;
    m_nRefreshTime = 15;
    m_nProtocolLines = kProtocolLines;
    m_bAutoEject = 0;
    m_nDirs = kEntries;
    ResetCopySettings();
    ResetMailSettings();
    // Stops before the user's own folders; their slots keep what they hold.
    for (int i = 0; i < kFirstUserFolder; ++i) ResetEntry(i);
    ResetNonHVS();
}

void CVessikonData::ResetCopySettings()
{
    m_bSaveCopy = 0;
    m_nSaveCopyTarget = 0;
    // The combined form of the two fields above, as GetSaveCopyValue builds it; Load uses it as
    // the default for "SAVECOPY".
    m_nSaveCopyValue = 0;
    m_bKeepCopy = 0;
    m_bSaveEmailCopy = 0;
    m_bKeepFolderStructureEmail = 0;
    m_bKeepLast100CopyNtw = 0;
    m_bKeepLast100CopyEmail = 0;
    m_strSaveCopyPath.clear();
    m_strEmailSavePath.clear();
}

void CVessikonData::ResetMailSettings()
{
    m_nMailInterface = 0;
    m_nSmtpPort = 0;
    m_bSmtpAuthenRequired = 0;
    m_bSmtpLogin = 0;
    m_strSmtpServer.clear();
    m_strUserName.clear();
    m_strSenderAddress.clear();
    m_strPassword.clear();
    m_strPasswordUnread.clear();
}

void CVessikonData::ResetNonHVS()
{
    m_NonHVS.Reset();
}

void CVessikonData::ResetEntry(int i)
{
    // An index out of range is ignored, as in the setters below.
    if (!valid(i)) return;
    m_bExportToWave[i] = 0;
    m_bDictOnly[i] = 0;
    m_bXmlExport[i] = 0;
    m_bEmailRecDssHeader[i] = 0;
    m_strWaveConverter[i].clear();
    m_nCopyMode[i] = 1;
    // Kind 1 is the typist's inbox, see GetDestPathText; it counts only while the destination path
    // is empty.
    m_nDefDest[i] = 1;
    m_bSrcActive[i] = 1;
    m_strDestPath[i].clear();
    m_strSourceOverride[i].clear();
    m_strEmailAddress[i].clear();
    m_bEmailFallback[i] = 0;
    m_bMoveMode[i] = 0;
    m_bOtherFilesWav[i] = 0;
    m_bOtherFilesMp3[i] = 0;
    m_strOtherFilesDestPath[i].clear();
    m_strFolderName[i].clear();
    m_bEmailFilesMp3[i] = 0;
    m_bEmailFilesWav[i] = 0;
    // Of the three kinds of files for e-mail, only DSS starts switched on.
    m_bEmailFilesDss[i] = 1;
}

// ---- the settings file ----

void CVessikonData::Load(const QString* path)
{
    using namespace ProfileExchange;
    // One engine and one look at the file for the thousands of keys below.
    std::shared_ptr<IniFile> ini;
    // Declared after ini, so on any way out the pin goes before the pointer to the file it was
    // made from. Without a path neither is set, and the reads below get the null or empty path as
    // it is.
    std::optional<IniFile::Pin> pin;
    if (path && !path->isEmpty()) {
        ini = IniFile::shared(*path);
        pin.emplace(*ini);
    }
    const QString& s = kVessikon;

    m_nShowCopy = GetInt(s, QStringLiteral("SHOWCOPY"), m_nShowCopy, path);
    m_nMailInterface = GetInt(s, QStringLiteral("MAIL_INTERFACE"), m_nMailInterface, path);
    m_nRefreshTime = GetInt(s, QStringLiteral("REFRESHTIME"), m_nRefreshTime, path);
    SetProtocolLines(GetInt(s, QStringLiteral("PROTOCOLLINES"), m_nProtocolLines, path));
    SetAutoEject(GetInt(s, QStringLiteral("AUTOEJECT"), m_bAutoEject, path));
    // Only provisional: the last line of this method replaces the count with the one that follows
    // from the entries found.
    SetDirCount(GetInt(s, QStringLiteral("NDIRS"), m_nDirs, path));
    const int saveCopy = GetInt(s, QStringLiteral("SAVECOPY"), m_nSaveCopyValue, path);
    // Bit 0 is the switch and the bits above it are the target: 5 means on with target 2 (5 >> 1),
    // 3 means on with target 1, and 4 means off with target 2 remembered. GetSaveCopyValue is the
    // reverse.
    m_bSaveCopy = saveCopy & 1;
    m_nSaveCopyTarget = int(unsigned(saveCopy) >> 1);
    m_bSmtpAuthenRequired = GetInt(s, QStringLiteral("Smtp_Authen_Required"), m_bSmtpAuthenRequired, path);
    m_bSmtpLogin = GetInt(s, QStringLiteral("Smtp_Login"), m_bSmtpLogin, path);
    m_nSmtpPort = GetInt(s, QStringLiteral("SMTP_PORT"), m_nSmtpPort, path);
    m_bKeepCopy = GetInt(s, QStringLiteral("KEEPCOPY"), m_bKeepCopy, path);
    m_bSaveEmailCopy = GetInt(s, QStringLiteral("SAVEEMAILCOPY"), m_bSaveEmailCopy, path);
    m_bKeepFolderStructureEmail
        = GetInt(s, QStringLiteral("KEEPFOLDERSTRUCTURE_EMAIL"), m_bKeepFolderStructureEmail, path);
    m_bKeepLast100CopyEmail = GetInt(s, QStringLiteral("KEEPLAST100COPYEMAIL"), m_bKeepLast100CopyEmail, path);
    m_bKeepLast100CopyNtw = GetInt(s, QStringLiteral("KEEPLAST100COPYNTW"), m_bKeepLast100CopyNtw, path);
    SetSaveCopyPath(GetString(s, QStringLiteral("SAVECOPYPATH"), m_strSaveCopyPath, path));
    SetEmailSavePath(GetString(s, QStringLiteral("EMAIL_SAVE_PATH"), m_strEmailSavePath, path));
    m_strSmtpServer = GetString(s, QStringLiteral("SMTP_SERVER"), m_strSmtpServer, path);
    m_strUserName = GetString(s, QStringLiteral("USERNAME"), m_strUserName, path);
    m_strSenderAddress = GetString(s, QStringLiteral("SMTP_SENDER"), m_strSenderAddress, path);
    // The key comes out as "SMTP_PWD1", the name Save writes; the 1 is also the last argument of
    // the decryption and has to match the one used to encrypt.
    const QString stored = GetString(s, QStringLiteral("SMTP_PWD") + QString::number(1), QString(), path);
    m_strPasswordUnread.clear();
    // The cipher text is kept when it cannot be decrypted, so that Save can put it back unchanged
    // as long as no new password has been entered.
    if (!CGData::DecryptPassword(stored, m_strPassword, 1)) m_strPasswordUnread = stored;

    // Index of the highest entry actually read; it decides the directory count at the end.
    int last = 0;
    // Number of the next user folder in the file. It runs apart from i: the slot kFirstUserFolder
    // is filled from "USERFOLDER0".
    int n = 0;
    for (int i = 0; i < kEntries; ++i) {
        QString section = kVessikon;
        QString suffix;
        if (i < kFirstUserFolder) {
            // Empty for the entries below kFirstRecorderFolder, which then take their letter as
            // suffix: entry 0 has none and reads "COPYMODE", entry 2 reads "COPYMODEB".
            suffix = GetEntryFolderName(i);
            if (suffix.isEmpty()) {
                if (i >= kFirstRecorderFolder) {
                    // A recorder subfolder without a name has no keys to read. It is switched off
                    // and does not raise the directory count.
                    m_bSrcActive[i] = 0;
                    continue;
                }
                suffix = KeySuffix(i);
            }
        } else {
            const QString name = GetString(kUserFolder, userFolderKey(n), QString(), path);
            // n stays put here, so every later slot asks for the same missing key: the first gap
            // in the numbering ends the user folders.
            if (name.isEmpty()) continue;
            m_strFolderName[i] = name;
            section = kUserFolder;
            // The number appears twice in these keys: the destination of the third folder is
            // stored under "DEST_PATHUSERFOLDER2:2".
            suffix = userFolderKey(n) + u':' + QString::number(n);
            ++n;
        }
        last = i;
        auto key = [&suffix](const char* prefix) { return QLatin1String(prefix) + suffix; };

        m_nCopyMode[i] = GetInt(section, key("COPYMODE"), m_nCopyMode[i], path) ? 1 : 0;
        // An entry at -1 takes no kind from the file, and Save writes none for it. For the others
        // a missing key falls back to entry 0, which the loop has read first; the XML and wave
        // settings below inherit the same way.
        if (m_nDefDest[i] != -1) m_nDefDest[i] = GetInt(section, key("DEFDEST"), m_nDefDest[0], path);
        m_bSrcActive[i] = GetInt(section, key("SRC_ACTIVE"), m_bSrcActive[i], path) ? 1 : 0;
        m_bMoveMode[i] = GetInt(section, key("MOVEMODE"), m_bMoveMode[i], path) ? 1 : 0;
        m_bEmailFallback[i] = GetInt(section, key("EMAILFALLBACKOPTION"), m_bEmailFallback[i], path) ? 1 : 0;
        // An override lasts only for the running program: Save has no key for it, and each Load of
        // the entry drops it.
        m_strSourceOverride[i].clear();
        SetDestPath(i, GetString(section, key("DEST_PATH"), m_strDestPath[i], path));
        m_bXmlExport[i] = GetInt(section, key("XML_EXPORT"), m_bXmlExport[0], path);
        m_strWaveConverter[i] = GetString(section, key("WAVE_CONVERTER"), m_strWaveConverter[0], path);
        m_strEmailAddress[i] = GetString(section, key("EMAILADDRESSE"), m_strEmailAddress[i], path);
        m_bEmailRecDssHeader[i] = GetInt(section, key("EMAIL_REC_DSSHEADER"), m_bEmailRecDssHeader[i], path);
        // Both wave options depend on a converter. Without one they are forced to 0 whatever the
        // file says, and Save writes them as 0 too.
        if (m_strWaveConverter[i].isEmpty()) {
            m_bExportToWave[i] = 0;
            m_bDictOnly[i] = 0;
        } else {
            m_bExportToWave[i] = GetInt(section, key("EXPORT_TO_WAVE"), m_bExportToWave[0], path);
            m_bDictOnly[i] = GetInt(section, key("DICT_ONLY"), m_bDictOnly[0], path);
        }
        m_bOtherFilesWav[i] = GetInt(section, key("OTHERFILESWAV"), m_bOtherFilesWav[i], path);
        m_bOtherFilesMp3[i] = GetInt(section, key("OTHERFILESMP3"), m_bOtherFilesMp3[i], path);
        m_strOtherFilesDestPath[i] = GetString(section, key("OTHERFILES_DEST_PATH"), m_strOtherFilesDestPath[i], path);
        m_bEmailFilesWav[i] = GetInt(section, key("EMAILFILESWAV"), m_bEmailFilesWav[i], path);
        m_bEmailFilesMp3[i] = GetInt(section, key("EMAILFILESMP3"), m_bEmailFilesMp3[i], path);
        // The default is a fixed 1 rather than the current member, so files without this key go on
        // sending DSS.
        m_bEmailFilesDss[i] = GetInt(section, key("EMAILFILESDSS"), 1, path);
    }

    // The pin goes first, as it was made from the object ini points to. Both end before the copy
    // lists, which live in another file.
    pin.reset();
    ini.reset();
    LoadCopyLists();

    // These five have fixed defaults: a missing key clears the value, even when the object held
    // one before.
    m_NonHVS.m_bMoveMode = GetInt(s, QStringLiteral("MOVEMODE_NONHVS"), 0, path);
    m_NonHVS.m_bEmailFallback = GetInt(s, QStringLiteral("EMAILFALLBACKOPTION_NONHVS"), 0, path);
    m_NonHVS.m_bSrcActive = GetInt(s, QStringLiteral("SRC_ACTIVE_NONHVS"), 0, path);
    m_NonHVS.m_strEmailAddress = GetString(s, QStringLiteral("EMAILADDRESSE_NONHVS"), QString(), path);
    m_NonHVS.m_strDestPath = GetString(s, QStringLiteral("DEST_PATH_NONHVS"), QString(), path);

    // One more than the highest index read. With no recorder or user folders that is
    // kFirstRecorderFolder, whatever "NDIRS" said.
    SetDirCount(last + 1);
}

bool CVessikonData::Save(const QString* path)
{
    // Load passes a missing path on, but saving needs a named file.
    if (!path || path->isEmpty()) return false;
    // Has to come before the transaction, so that the file's rights are narrowed before the
    // password is written.
    createPrivateFile(*path);
    IniFile::Transaction t(IniFile::shared(*path));
    if (!t.isActive()) return false;

    // Every value joins the transaction; one that cannot be stored abandons it, so a later load never
    // meets a gap in the user folders.
    bool ok = true;
    // The first failure sticks: ok stays false, the later calls store nothing, and the end of the
    // method abandons the transaction.
    auto putInt = [&](const QString& section, const QString& key, int value) {
        ok = ok && ProfileExchange::PutInt(section, key, value, path);
    };
    auto putString = [&](const QString& section, const QString& key, const QString& value) {
        // A null text is passed on as an empty one, so PutString gets a real, if empty, value.
        ok = ok && ProfileExchange::PutString(section, key, value.isNull() ? QLatin1String("") : value, path);
    };
    const QString& s = kVessikon;

    // Brings the combined value up to date with the switch and the target, which may have been
    // changed separately since the last Load.
    m_nSaveCopyValue = GetSaveCopyValue();
    putInt(s, QStringLiteral("SHOWCOPY"), m_nShowCopy);
    putInt(s, QStringLiteral("REFRESHTIME"), m_nRefreshTime);
    putInt(s, QStringLiteral("PROTOCOLLINES"), m_nProtocolLines);
    putInt(s, QStringLiteral("AUTOEJECT"), m_bAutoEject);
    putInt(s, QStringLiteral("NDIRS"), m_nDirs);
    putInt(s, QStringLiteral("SAVEEMAILCOPY"), m_bSaveEmailCopy);
    putInt(s, QStringLiteral("KEEPFOLDERSTRUCTURE_EMAIL"), m_bKeepFolderStructureEmail);
    putInt(s, QStringLiteral("KEEPLAST100COPYEMAIL"), m_bKeepLast100CopyEmail);
    putInt(s, QStringLiteral("KEEPLAST100COPYNTW"), m_bKeepLast100CopyNtw);
    putInt(s, QStringLiteral("Smtp_Authen_Required"), m_bSmtpAuthenRequired);
    putInt(s, QStringLiteral("Smtp_Login"), m_bSmtpLogin);
    putInt(s, QStringLiteral("SMTP_PORT"), m_nSmtpPort);
    putInt(s, QStringLiteral("SAVECOPY"), m_nSaveCopyValue);
    putInt(s, QStringLiteral("KEEPCOPY"), m_bKeepCopy);
    putInt(s, QStringLiteral("MAIL_INTERFACE"), m_nMailInterface);
    putString(s, QStringLiteral("SAVECOPYPATH"), m_strSaveCopyPath);
    putString(s, QStringLiteral("EMAIL_SAVE_PATH"), m_strEmailSavePath);
    putString(s, QStringLiteral("SMTP_SERVER"), m_strSmtpServer);
    putString(s, QStringLiteral("USERNAME"), m_strUserName);
    putString(s, QStringLiteral("SMTP_SENDER"), m_strSenderAddress);
    // Never in the clear: a password the store cannot encrypt (no key, not storable) leaves the stored
    // one as it is.
    QString cipher;
    // The preserved cipher text goes back only while the password is empty; a newly entered
    // password takes precedence and is encrypted below.
    if (m_strPassword.isEmpty() && !m_strPasswordUnread.isEmpty())
        putString(s, QStringLiteral("SMTP_PWD1"), m_strPasswordUnread);
    else if (CGData::EncryptPassword(m_strPassword, cipher, 1))
        putString(s, QStringLiteral("SMTP_PWD1"), cipher);

    // The section "USERFOLDER" is rewritten whole: one replacement of its lines rather than a deletion
    // followed by a thousand single inserts.
    QStringList userLines;
    // Counts the named folders alone, so an emptied slot leaves no gap: if the second of three
    // names is cleared, the third is saved as "USERFOLDER1" and takes the second slot at the next
    // Load.
    int n = 0;
    for (int i = 0; i < kEntries && ok; ++i) {
        QString section = s;
        QString suffix = GetEntryFolderName(i);
        // A folder name in the array moves the entry into the user section; the other entries keep
        // their keys in the main section.
        if (!m_strFolderName[i].isEmpty()) {
            userLines.append(userFolderKey(n) + u'=' + m_strFolderName[i]);
            section = kUserFolder;
            suffix = userFolderKey(n) + u':' + QString::number(n);
            ++n;
        }
        if (suffix.isEmpty()) {
            // Unnamed recorder and user slots are not written. The lower entries always are, under
            // their letter or, for entry 0, with no suffix.
            if (i >= kFirstRecorderFolder) continue;
            suffix = KeySuffix(i);
        }
        // A recorder subfolder name of the shared group file that cannot be part of a key ("=", a line
        // break) names an entry that no load can read: it is left out rather than failing the save.
        if (!IniFile::validKey(QStringLiteral("COPYMODE") + suffix)) continue;
        auto key = [&suffix](const char* prefix) { return QLatin1String(prefix) + suffix; };
        const bool converter = !m_strWaveConverter[i].isEmpty();
        const bool own = section == kUserFolder;
        // The two helpers hide where an entry goes: user folders collect finished lines for the
        // single write after the loop, the others are stored at once. Both belong to the same
        // transaction.
        auto number = [&](const char* prefix, int value) {
            if (own)
                userLines.append(key(prefix) + u'=' + QString::number(value));
            else
                putInt(section, key(prefix), value);
        };
        auto text = [&](const char* prefix, const QString& value) {
            if (own)
                userLines.append(key(prefix) + u'=' + value);
            else
                putString(section, key(prefix), value);
        };
        number("COPYMODE", m_nCopyMode[i]);
        // Leaving the key out matches Load, which does not ask for it when the kind is -1.
        if (m_nDefDest[i] != -1) number("DEFDEST", m_nDefDest[i]);
        number("SRC_ACTIVE", m_bSrcActive[i]);
        number("MOVEMODE", m_bMoveMode[i]);
        number("EMAILFALLBACKOPTION", m_bEmailFallback[i]);
        text("DEST_PATH", m_strDestPath[i]);
        text("EMAILADDRESSE", m_strEmailAddress[i]);
        text("WAVE_CONVERTER", m_strWaveConverter[i]);
        number("EXPORT_TO_WAVE", converter ? m_bExportToWave[i] : 0);
        number("DICT_ONLY", converter ? m_bDictOnly[i] : 0);
        number("XML_EXPORT", m_bXmlExport[i]);
        number("EMAIL_REC_DSSHEADER", m_bEmailRecDssHeader[i]);
        number("OTHERFILESWAV", m_bOtherFilesWav[i]);
        number("OTHERFILESMP3", m_bOtherFilesMp3[i]);
        text("OTHERFILES_DEST_PATH", m_strOtherFilesDestPath[i]);
        number("EMAILFILESWAV", m_bEmailFilesWav[i]);
        number("EMAILFILESMP3", m_bEmailFilesMp3[i]);
        number("EMAILFILESDSS", m_bEmailFilesDss[i]);
    }
    // With no folder left the whole section goes, so keys of deleted folders cannot come back at
    // the next Load.
    if (ok) ok = userLines.isEmpty() ? t->removeSection(kUserFolder) : t->writeSection(kUserFolder, userLines);

    putInt(s, QStringLiteral("MOVEMODE_NONHVS"), m_NonHVS.m_bMoveMode);
    putInt(s, QStringLiteral("EMAILFALLBACKOPTION_NONHVS"), m_NonHVS.m_bEmailFallback);
    putInt(s, QStringLiteral("SRC_ACTIVE_NONHVS"), m_NonHVS.m_bSrcActive);
    putString(s, QStringLiteral("EMAILADDRESSE_NONHVS"), m_NonHVS.m_strEmailAddress);
    putString(s, QStringLiteral("DEST_PATH_NONHVS"), m_NonHVS.m_strDestPath);

    // Nothing of this save may remain when one value failed, including the values stored before
    // it.
    if (!ok) {
        t.abort();
        return false;
    }
    return t.commit();
}

// ---- global options ----

int CVessikonData::GetSaveCopyValue() const
{
    // Target 1 adds 2 and target 2 adds 4, so "on with target 2" gives 5. Any other target is
    // stored like target 0.
    return (m_bSaveCopy ? 1 : 0) + (m_nSaveCopyTarget == 1 ? 2 : 0) + (m_nSaveCopyTarget == 2 ? 4 : 0);
}

QString CVessikonData::GetSaveCopyPath(int index) const
{
    // Entry 0 uses the folder itself and the lettered entries one below it: "/backup" with index 2
    // gives "/backup/B". An unset path stays empty rather than turning into "/B" at the root.
    if (index == 0 || m_strSaveCopyPath.isEmpty()) return m_strSaveCopyPath;
    return m_strSaveCopyPath + u'/' + KeySuffix(index);
}

QString CVessikonData::GetEmailSavePath(int index) const
{
    // Same rule as GetSaveCopyPath, for the copies of mailed files.
    if (index == 0 || m_strEmailSavePath.isEmpty()) return m_strEmailSavePath;
    return m_strEmailSavePath + u'/' + KeySuffix(index);
}

void CVessikonData::SetSaveCopyPath(const QString& path)
{
    m_strSaveCopyPath = withoutTrailingSeparator(path);
}

void CVessikonData::SetEmailSavePath(const QString& path)
{
    m_strEmailSavePath = withoutTrailingSeparator(path);
}

QString CVessikonData::GetEntryCopyFolder(const QString& folder, int index) const
{
    // An empty result means there is no folder to copy into. Callers have to check for it before
    // they append a file name.
    if (folder.isEmpty() || !valid(index)) return QString();
    if (index == 0) return folder;
    if (index < kFirstRecorderFolder) return folder + u'/' + KeySuffix(index);
    const QString name = GetEntryFolderName(index);
    // Recorder and user names come from outside the program, so a name such as ".." or one with a
    // slash gives no folder instead of leading out of the copy folder.
    return IsSafeFolderName(name) ? folder + u'/' + name : QString();
}

// ---- per entry ----

#define VESSIKON_ENTRY_ACCESSORS(Name, array, Type)                                                                    \
    Type CVessikonData::Get##Name(int index) const                                                                     \
    {                                                                                                                  \
        return valid(index) ? Type(array[index]) : Type();                                                             \
    }                                                                                                                  \
    void CVessikonData::Set##Name(int index, Type value)                                                               \
    {                                                                                                                  \
        if (valid(index)) array[index] = value;                                                                        \
    }

// Each line makes a getter and a setter with the range check inside: an index out of range reads
// as 0 and writes nothing, so callers see no error for a wrong index.
VESSIKON_ENTRY_ACCESSORS(ExportToWave, m_bExportToWave, int)
VESSIKON_ENTRY_ACCESSORS(DictOnly, m_bDictOnly, int)
VESSIKON_ENTRY_ACCESSORS(XmlExport, m_bXmlExport, int)
VESSIKON_ENTRY_ACCESSORS(CopyMode, m_nCopyMode, int)
VESSIKON_ENTRY_ACCESSORS(DefDest, m_nDefDest, int)
VESSIKON_ENTRY_ACCESSORS(OtherFilesWav, m_bOtherFilesWav, int)
VESSIKON_ENTRY_ACCESSORS(OtherFilesMp3, m_bOtherFilesMp3, int)
VESSIKON_ENTRY_ACCESSORS(EmailFilesWav, m_bEmailFilesWav, int)
VESSIKON_ENTRY_ACCESSORS(EmailFilesMp3, m_bEmailFilesMp3, int)
VESSIKON_ENTRY_ACCESSORS(EmailFilesDss, m_bEmailFilesDss, int)
#undef VESSIKON_ENTRY_ACCESSORS

#define VESSIKON_TEXT_ACCESSORS(Name, array)                                                                           \
    QString CVessikonData::Get##Name(int index) const                                                                  \
    {                                                                                                                  \
        return valid(index) ? array[index] : QString();                                                                \
    }                                                                                                                  \
    void CVessikonData::Set##Name(int index, const QString& value)                                                     \
    {                                                                                                                  \
        if (valid(index)) array[index] = value;                                                                        \
    }

VESSIKON_TEXT_ACCESSORS(WaveConverter, m_strWaveConverter)
VESSIKON_TEXT_ACCESSORS(EmailAddress, m_strEmailAddress)
VESSIKON_TEXT_ACCESSORS(OtherFilesDestPath, m_strOtherFilesDestPath)
VESSIKON_TEXT_ACCESSORS(FolderName, m_strFolderName)
#undef VESSIKON_TEXT_ACCESSORS

int CVessikonData::GetCopyMode(const int* index) const
{
    // In the getters taking a pointer, null stands for the files outside the entries, whose values
    // are in m_NonHVS. Their copy mode is fixed at 1.
    return index ? GetCopyMode(*index) : 1;
}

void CVessikonData::SetDefaultDest(int index, int kind)
{
    if (!valid(index)) return;
    // The path has to go, because a non-empty one takes precedence over the kind in
    // GetDestPathText.
    m_strDestPath[index].clear();
    m_nDefDest[index] = kind;
}

int CVessikonData::GetSrcActive(int index) const
{
    return valid(index) ? m_bSrcActive[index] : 0;
}

void CVessikonData::SetSrcActive(int index, int on)
{
    // The value is narrowed to eight bits, so 256 would be stored as 0; pass 0 or 1.
    if (valid(index)) m_bSrcActive[index] = quint8(on);
}

const QString& CVessikonData::GetDestPath(int index) const
{
    // Static because the method returns a reference, which has to outlive the call even for an
    // index out of range.
    static const QString none;
    return valid(index) ? m_strDestPath[index] : none;
}

const QString& CVessikonData::GetDestPath(const int* index) const
{
    return index ? GetDestPath(*index) : m_NonHVS.m_strDestPath;
}

void CVessikonData::SetDestPath(int index, const QString& path)
{
    if (valid(index)) m_strDestPath[index] = withoutTrailingSeparator(path);
}

QString CVessikonData::GetDestPathText(int index) const
{
    if (!valid(index)) return QString();
    // An explicit path wins. Otherwise the kind chooses a text for display, not a folder: 0 the
    // author's inbox, 1 the typist's, anything else (also -1) empty.
    if (!m_strDestPath[index].isEmpty()) return m_strDestPath[index];
    switch (m_nDefDest[index]) {
    case 0: return Utils::LoadStringA(IDS_AUTHOR_INBOX);
    case 1: return Utils::LoadStringA(IDS_TYPIST_INBOX);
    default: return QString();
    }
}

QString CVessikonData::GetEmailAddress(const int* index) const
{
    return index ? GetEmailAddress(*index) : m_NonHVS.m_strEmailAddress;
}

int CVessikonData::GetEmailFallback(int index) const
{
    return valid(index) ? m_bEmailFallback[index] : 0;
}

int CVessikonData::GetEmailFallback(const int* index) const
{
    // Brought to 0 or 1 here, since the value for the files outside the entries is taken from the
    // file as it stands.
    return index ? GetEmailFallback(*index) : (m_NonHVS.m_bEmailFallback != 0 ? 1 : 0);
}

void CVessikonData::SetEmailFallback(int on, int index)
{
    // The value comes first and the index second, the other way round from SetSrcActive. Both are
    // int, so the compiler does not notice a swap; SetMoveMode has the same order.
    if (valid(index)) m_bEmailFallback[index] = quint8(on);
}

int CVessikonData::GetMoveMode(int index) const
{
    return valid(index) ? m_bMoveMode[index] : 0;
}

void CVessikonData::SetMoveMode(int on, int index)
{
    if (valid(index)) m_bMoveMode[index] = quint8(on);
}

// ---- sources ----

QString CVessikonData::GetSourceOverride(int index) const
{
    return valid(index) ? m_strSourceOverride[index] : QString();
}

void CVessikonData::SetSourceOverride(int index, const QString& path)
{
    // For entry 0 this replaces the card folder and so moves the sources of all the other entries,
    // which GetSourcePath builds on it.
    if (valid(index)) m_strSourceOverride[index] = withoutTrailingSeparator(path);
}

void CVessikonData::ClearSourceOverride(int index)
{
    if (valid(index)) m_strSourceOverride[index].clear();
}

QString CVessikonData::GetEntryFolderName(int index) const
{
    // The lower entries have no name of their own and go by KeySuffix instead.
    if (!valid(index) || index < kFirstRecorderFolder) return QString();
    if (index >= kFirstUserFolder) return m_strFolderName[index];
    // Recorder names are asked for anew at each call, not kept, so they follow changes in the
    // group file. The letters start again at A: index kFirstRecorderFolder + 2 reads
    // "SUBFOLDER_C".
    const QString select = selectPath();
    if (select.isEmpty() || !Utils::FileExists(select)) return QString();
    return ProfileExchange::GetString(
        kKorvo7, QStringLiteral("SUBFOLDER_") + QChar(u'A' + (index - kFirstRecorderFolder)), QString(), &select);
}

QString CVessikonData::GetSourcePath(int index) const
{
    if (!valid(index)) return QString();
    // Entry 0 is the base for all the others: its override if set, otherwise the DSS folder of the
    // card.
    if (index == 0) return m_strSourceOverride[0].isEmpty() ? cardDssFolder() : m_strSourceOverride[0];
    const QString base = GetSourcePath(0);
    // Without a card folder no entry has a source; a bare subfolder name would otherwise pass for
    // a relative path.
    if (base.isEmpty()) return QString();
    const QString name = GetEntryFolderName(index);
    // A name takes precedence over an override, and one that is not a plain folder name gives no
    // source at all.
    if (!name.isEmpty()) return IsSafeFolderName(name) ? Utils::AddFileNameToPath(base, name) : QString();
    const QString& over = m_strSourceOverride[index];
    if (over.isEmpty()) return Utils::AddFileNameToPath(base, KeySuffix(index));
    // An override with a leading slash still lies below the base: "/media/card/DSS" and "/Letters"
    // give "/media/card/DSS/Letters", not a path from the root.
    return over.startsWith(u'/') ? base + over : Utils::AddFileNameToPath(base, over);
}

QString CVessikonData::GetSourceText(int index) const
{
    const QString path = GetSourcePath(index);
    // Once entry 0 is overridden the files no longer come from the card, so the path is shown
    // without the memory card text.
    if (path.isEmpty() || !m_strSourceOverride[0].isEmpty()) return path;
    return Utils::LoadStringA(IDS_MEMORY_CARD) + QStringLiteral(" - ") + path;
}

bool CVessikonData::IsSafeFolderName(const QString& name)
{
    // The name must be one plain path component. Backslashes are refused as well as slashes, and
    // so is a zero character, where the system calls would cut the name short.
    if (name.isEmpty() || name == u"." || name == u"..") return false;
    return !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QChar(0));
}

QString CVessikonData::KeySuffix(int index)
{
    // 1 to 6 give "A" to "F"; all other indexes give an empty text, entry 0 among them, whose keys
    // have no suffix.
    if (index >= 1 && index <= 6) return QString(QChar(u'A' + index - 1));
    return QString();
}

QString CVessikonData::CardFolderName(int index)
{
    if (index == 0) return QStringLiteral("DSS");
    return KeySuffix(index);
}

// ---- copy lists ----

void CVessikonData::LocateCopyPathsFile()
{
    const QString path
        = Utils::GetSpecialFolderFilePath(kCsidlAppData, "DssCopyPaths.ini", "Halvorn Systems/Vessikon", true);
    // Older lists are taken over only while the new file does not exist, first from the local
    // application data, then from the old-style place. The originals stay where they are, but once
    // the new file exists they are not looked at again.
    if (!path.isEmpty() && !QFileInfo::exists(path)) {
        const QString local = Utils::SpecialFolderPath(kCsidlLocalAppData, false);
        const QString former = local.isEmpty() ? QString() : local + QStringLiteral("/Vessikon/") + kCopyPathsName;
        if (!former.isEmpty() && QFileInfo::exists(former)) {
            copyPrivate(former, path);
        } else {
            const QString old = CIniExchange::MakeOldStyleIniFileName(kCopyPathsName);
            if (QFileInfo::exists(old)) copyPrivate(old, path);
        }
    }
    // Set even when there was nothing to take over: the file is then made by the first addCopies.
    // An empty path means there is no place for it.
    m_strCopyPathsFile = path;
}

void CVessikonData::LoadCopyLists()
{
    LocateCopyPathsFile();
    m_NetworkCopies.clear();
    m_EmailCopies.clear();
    // No file yet is the normal state before the first copy, so the lists are simply empty.
    if (m_strCopyPathsFile.isEmpty() || !QFileInfo::exists(m_strCopyPathsFile)) {
        m_nNetworkCopies = 0;
        m_nEmailCopies = 0;
        return;
    }
    loadList(kNtwCopies, m_NetworkCopies, m_nNetworkCopies);
    loadList(kEmailCopies, m_EmailCopies, m_nEmailCopies);
}

bool CVessikonData::loadList(const QString& section, CFiles& list, int& count)
{
    const QString* file = &m_strCopyPathsFile;
    // Only what the file claims; the number of entries that hold a usable path is found out below.
    count = ProfileExchange::GetInt(section, kEntriesKey, count, file);
    auto ini = IniFile::shared(m_strCopyPathsFile);
    // Positions beyond the last "Path" key hold nothing: a huge count reads no further than that.
    static const QRegularExpression pathKeyPattern(
        QStringLiteral("^Path(\\d{1,9})$"), QRegularExpression::CaseInsensitiveOption);
    // One more than the highest "Path" number present. The pattern allows nine digits, so even
    // 999999999 plus one still fits an int.
    int keyLimit = 0;
    for (const QString& key : ini->keys(section)) {
        const auto m = pathKeyPattern.match(key);
        if (m.hasMatch()) keyLimit = std::max(keyLimit, m.captured(1).toInt() + 1);
    }
    // With "Entries" at 5 but only Path0 to Path2 present the limit is 3 and two count as dropped.
    // If the file of Path1 is gone too, dropped becomes 3 and the section is rewritten with two
    // entries.
    const int limit = std::min(std::max(count, 0), keyLimit);

    int dropped = std::max(count, 0) - limit; // missing keys at the end count as dropped
    {
        IniFile::Pin pin(*ini);
        for (int c = 0; c < limit; ++c) {
            const QString path = ProfileExchange::GetString(section, pathKey(c), QString(), file);
            if (path.isEmpty() || !isKeptCopy(path)) {
                ++dropped;
                continue;
            }
            list.push_back(path);
        }
    }
    // An unchanged list is not written back, so an ordinary start leaves the file alone.
    if (!dropped) return true;

    // The section is written anew in one piece, its other keys kept: a list of thousands compacted key by
    // key would cost a pass over the rest of the list per key.
    IniFile::Transaction t(ini);
    if (!t.isActive()) return false;
    count = int(list.size());
    QStringList lines {kEntriesKey + u'=' + QString::number(count)};
    // Keeps lines with other keys as they are; the count and the path keys are left out because
    // they are written anew, numbered without gaps from 0.
    for (const QString& line : t->sectionLines(section)) {
        const QString key = line.section(u'=', 0, 0).trimmed();
        if (key.compare(kEntriesKey, Qt::CaseInsensitive) != 0 && !pathKeyPattern.match(key).hasMatch())
            lines.append(line);
    }
    for (int p = 0; p < count; ++p) lines.append(pathKey(p) + u'=' + list[size_t(p)]);
    return t->writeSection(section, lines) && t.commit();
}

bool CVessikonData::addCopies(const QString& section, CFiles& list, int& count, const CFiles& paths)
{
    // Nothing to add counts as success and does not create the file.
    if (paths.empty()) return true;
    // Finds the file but does not read it. New positions follow the list in memory, so
    // LoadCopyLists must have filled it first, or the numbering starts at Path0 over entries
    // already there.
    if (m_strCopyPathsFile.isEmpty()) LocateCopyPathsFile();
    if (m_strCopyPathsFile.isEmpty()) return false;
    createPrivateFile(m_strCopyPathsFile);
    IniFile::Transaction t(IniFile::shared(m_strCopyPathsFile));
    bool ok = t.isActive();
    for (const QString& path : paths) {
        // The position is the list's size before the path is appended: with four entries, two new
        // ones become Path4 and Path5 and "Entries" ends at 6.
        if (ok) ok = t->setValue(section, pathKey(int(list.size())), path);
        // The list in memory takes the path even when storing failed, because the copy itself has
        // been made.
        list.push_back(path);
    }
    count = int(list.size());
    ok = ok && t->setValue(section, kEntriesKey, QString::number(count));
    // The paths and their count are committed together, and only when each of them could be
    // stored.
    return ok && t.commit();
}

bool CVessikonData::AddNetworkCopies(const CFiles& paths)
{
    return addCopies(kNtwCopies, m_NetworkCopies, m_nNetworkCopies, paths);
}

bool CVessikonData::AddEmailCopies(const CFiles& paths)
{
    return addCopies(kEmailCopies, m_EmailCopies, m_nEmailCopies, paths);
}

void CVessikonData::trimList(const QString& section, CFiles& list, const QString& folder)
{
    // New copies are appended, so the oldest are at the front: with kKeepCopies + 3 paths,
    // positions 0 to 2 go.
    const int excess = int(list.size()) - kKeepCopies;
    if (excess <= 0 || m_strCopyPathsFile.isEmpty()) return;
    IniFile::Transaction t(IniFile::shared(m_strCopyPathsFile));
    // No file is removed unless the list can be changed as well.
    if (!t.isActive()) return;
    for (int p = 0; p < excess; ++p) {
        const QString& path = list[p];
        // Copies in the users' boxes, or anywhere outside the copy folder, are dictations of their own.
        if (liesInside(path, folder) && QFileInfo(path).isFile()) QFile::remove(path);
        // The position is blanked whether or not the file was removed. The list in memory and
        // "Entries" stay unchanged; the next LoadCopyLists drops the empty positions and renumbers
        // the rest.
        t->setValue(section, pathKey(p), QString());
    }
    t.commit();
}

void CVessikonData::TrimCopyLists()
{
    // Targets 0 and 1 put the backup copies into the users' inboxes and out boxes.
    if (m_bKeepLast100CopyNtw)
        trimList(kNtwCopies, m_NetworkCopies, m_nSaveCopyTarget >= 2 ? m_strSaveCopyPath : QString());
    // Here the folder is the e-mail copy folder for every target. If it is empty, liesInside
    // refuses each path, so entries leave the list but no file is removed.
    if (m_bKeepLast100CopyEmail) trimList(kEmailCopies, m_EmailCopies, m_strEmailSavePath);
}

// ---- devices ----

void CVessikonData::SetDeviceSubfolderName(int k, const QString& name)
{
    // A position outside the array is ignored.
    if (k >= 0 && k < int(m_strDeviceSubfolders.size())) m_strDeviceSubfolders[k] = name;
}

bool CVessikonData::IsDeviceSubfolderName(int index) const
{
    const QString name = GetFolderName(index);
    // Needed because an empty name would match any device slot that has not been given a name.
    if (name.isEmpty()) return false;
    return std::any_of(m_strDeviceSubfolders.begin(), m_strDeviceSubfolders.end(),
        [&name](const QString& s) { return s.compare(name, Qt::CaseInsensitive) == 0; });
}

// ---- validation ----

bool CVessikonData::Validate(bool showErrors) const
{
    // Returns false in either case, so each check can end the method with it; showErrors only
    // decides about the message. The first problem found ends the check, so one call shows at most
    // one box.
    auto fail = [showErrors](unsigned id, const QVariantList& inserts) {
        if (showErrors) CGErrBox::GetErrBox().ErrBox(CGErrBox::Warning, id, inserts);
        return false;
    };
    // An empty text names no folder: entries without a card folder or a usable name never collide.
    const QString source0 = GetSourcePath(0);
    // At least entry 0 is checked, and the count cannot run past the arrays.
    const int count = std::clamp(m_nDirs, 1, kEntries);
    // Worked out once beforehand: each GetSourcePath may read the group file, and the loops below
    // compare every entry with the lettered ones.
    std::vector<QString> sources(count);
    for (int i = 0; i < count; ++i) sources[i] = i == 0 ? source0 : GetSourcePath(i);
    for (int i = 0; i < count; ++i) {
        const QString& source = sources[i];
        const QString& dest = m_strDestPath[i];
        // Source and destination of one entry must differ.
        if (!source.isEmpty() && !dest.isEmpty() && Utils::IsSameFileName(source, dest, false)) return fail(11129, {});
        // Only the lettered folders are partners here, but each entry, also a recorder or user
        // folder, is compared with them. Two user folders with the same name are not reported.
        for (int j = 1; j < std::min(count, kFirstRecorderFolder); ++j) {
            if (j == i || source.isEmpty() || sources[j].isEmpty()) continue;
            if (Utils::IsSameFileName(source, sources[j], false))
                return fail(11526, {CardFolderName(j), CardFolderName(i)});
        }
        // Comparing with entry 0's source is enough, because the sources of the other entries are
        // built below it.
        if (!dest.isEmpty() && !source0.isEmpty() && Utils::IsSubPath(dest, source0, false))
            return fail(11128, {CardFolderName(i), source0});
    }
    return true;
}

void CVessikonData::DetectDeviceDrive()
{
    // No device clears the drive, a single one is taken without asking, and with several the user
    // chooses.
    CDictationDevice devices;
    CDictationDevice::DriveMap drives;
    devices.GetDrives(drives);
    if (drives.empty()) {
        m_strDeviceDrive.clear();
    } else if (drives.size() == 1) {
        m_strDeviceDrive = drives.begin()->first;
    } else {
        // The chooser's rows: the drive, the vendor and the product the device reports.
        std::map<QString, CDocSelectDlg::TextPair> texts;
        CDocSelectDlg::TextChoices choices;
        for (const auto& [root, device] : drives) {
            texts[root] = {QString::fromLatin1(device.vendor), QString::fromLatin1(device.product)};
            // choices points into texts. That holds while the loop goes on adding, because a
            // std::map does not move its elements.
            choices[root] = &texts[root];
        }
        QString chosen;
        // The lambda works on locals of this method by reference, and chosen is read straight
        // after, so the dialog must have finished when the call returns. After a cancel chosen is
        // still empty, which clears the drive set before.
        platform::GuiBridge::runOnGui([&] {
            CDocSelectDlg dialog(&choices, CDocSelectDlg::MODE_TEXTS);
            if (dialog.DoModal() == platform::IDOK) chosen = dialog.GetSelectedText();
        });
        // Only a drive of the list can become the device drive.
        m_strDeviceDrive = drives.count(chosen) ? chosen : QString();
    }
}

QString CVessikonData::GetDeviceDrivePath() const
{
    // The remembered drive may have been unplugged since; it is returned only while its path
    // exists, and it stays remembered either way.
    return !m_strDeviceDrive.isEmpty() && Utils::FileExists(m_strDeviceDrive) ? m_strDeviceDrive : QString();
}
