/*
 * Loads a configuration file's SETTINGS section into four three-state switches and four paths, and
 * writes it back. Read fills the values together with one validity flag per path, and the path
 * getters answer from those flags, not from the disk. The administrator's setters change only the
 * object in memory and refresh the flag of the path they set. Write then checks the folders, makes
 * the target if asked, applies all values in one ini transaction, backs up a changed file and
 * commits last.
 */
#include "netwizard/DictNetConfiguration.h"

#include "platform/DurableFiles.h"
#include "netwizard/PathFunctions.h"
#include "base/SpecialFolders.h"
#include "platform/IniFile.h"
#include "platform/LinkSafety.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace netwizard {

namespace {

const QString kSection = QStringLiteral("SETTINGS");
// Indexed by the Path values in Read and Write, so the order here must follow that enumeration.
const QString kPathKeys[] = {QStringLiteral("GlobalUserDir"), QStringLiteral("LocalUserDir"),
    QStringLiteral("UserIniFile"), QStringLiteral("SelectIniFile")};

// Folds a number into three states: 1 is on, 0 is off, -1 is not set. A stored 5 becomes 1 and a
// -7 becomes -1, which Write turns into a removed key.
int sign(int value)
{
    return value > 0 ? 1 : value < 0 ? -1 : 0;
}

// A path of exactly kMaxPathChars characters still passes; one character more gives an empty
// string.
QString fitted(const QString& path)
{
    return path.size() > kMaxPathChars ? QString() : path;
}

bool exists(const QString& path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

} // namespace

CDictNetConfiguration::CDictNetConfiguration(const QString& filePath, bool readNow)
    : m_filePath(filePath)
{
    if (readNow) Read();
}

void CDictNetConfiguration::reset()
{
    m_net = m_fourDeror = m_fourDerorManager = m_edu = -1;
    for (int i = 0; i < PathCount; ++i) {
        m_paths[i].clear();
        m_valid[i] = false;
    }
}

QString CDictNetConfiguration::expanded(const QString& text, bool expand)
{
    return expand ? ExpandFolderPlaceholderW(text) : text;
}

// Only the check uses the expanded form: m_paths keeps the placeholder, so Write stores the text
// as it was entered. A placeholder that expands to nothing counts as a missing folder.
bool CDictNetConfiguration::folderExists(const QString& text)
{
    return exists(ExpandFolderPlaceholderW(text));
}

void CDictNetConfiguration::Read()
{
    reset();
    // With no file, every flag stays false, even that of the local folder, whose empty value is
    // otherwise valid. A new configuration therefore needs its setters called before the getters
    // answer.
    if (m_filePath.isEmpty() || !QFileInfo::exists(m_filePath)) return;
    const auto ini = platform::IniFile::shared(m_filePath, platform::IniFile::Encoding::SharedWithWindows);
    platform::IniFile::Pin pin(*ini);
    m_net = sign(ini->integer(kSection, QStringLiteral("Net"), -1));
    m_fourDeror = sign(ini->integer(kSection, QStringLiteral("4deror"), -1));
    m_fourDerorManager = sign(ini->integer(kSection, QStringLiteral("4derorManager"), -1));
    m_edu = sign(ini->integer(kSection, QStringLiteral("Edu"), -1));
    // A value longer than a field is not cut, which would name another folder: it reads as empty.
    for (int i = 0; i < PathCount; ++i) m_paths[i] = fitted(ini->string(kSection, kPathKeys[i], QString()));
    // The global folder is required, while an empty local folder is a valid choice.
    m_valid[GlobalUserDir] = folderExists(m_paths[GlobalUserDir]);
    m_valid[LocalUserDir] = m_paths[LocalUserDir].isEmpty() || folderExists(m_paths[LocalUserDir]);
    m_valid[UserIniFile] = exists(m_paths[UserIniFile]);
    m_valid[SelectIniFile] = exists(m_paths[SelectIniFile]);
}

bool CDictNetConfiguration::AreFoldersValid() const
{
    return m_valid[GlobalUserDir] && m_valid[LocalUserDir];
}

bool CDictNetConfiguration::AreDefinitionFilesValid() const
{
    return m_valid[UserIniFile] && m_valid[SelectIniFile];
}

// The manager value counts only while 4deror is on: with 4deror 0 and a stored manager of 1 the
// answer is -1. Write applies the same rule.
int CDictNetConfiguration::Get4derorManager() const
{
    return m_fourDeror > 0 ? m_fourDerorManager : -1;
}

// The folders stand or fall together: a missing local folder withholds an existing global one too.
QString CDictNetConfiguration::GetGlobalUserDir(bool expand) const
{
    return AreFoldersValid() ? expanded(m_paths[GlobalUserDir], expand) : QString();
}

QString CDictNetConfiguration::GetLocalUserDir(bool expand) const
{
    return AreFoldersValid() ? expanded(m_paths[LocalUserDir], expand) : QString();
}

// Needs all four flags, so one bad folder also hides both definition files.
QString CDictNetConfiguration::GetUserIniFile() const
{
    return AreDefinitionFilesValid() && AreFoldersValid() ? m_paths[UserIniFile] : QString();
}

QString CDictNetConfiguration::GetSelectIniFile() const
{
    return AreDefinitionFilesValid() && AreFoldersValid() ? m_paths[SelectIniFile] : QString();
}

// ---- the administrator's model ----

CAdminDictNetConfiguration::CAdminDictNetConfiguration(const QString& filePath, bool readNow, bool writable)
    : CDictNetConfiguration(filePath, readNow)
    , m_writable(writable)
{ }

// Without write permission the setters do nothing and report nothing; Write relies on this when it
// answers true for such a model.
void CAdminDictNetConfiguration::SetNet(int value)
{
    if (m_writable) m_net = sign(value);
}

void CAdminDictNetConfiguration::Set4deror(int value)
{
    if (m_writable) m_fourDeror = sign(value);
}

void CAdminDictNetConfiguration::Set4derorManager(int value)
{
    if (m_writable) m_fourDerorManager = sign(value);
}

void CAdminDictNetConfiguration::SetEdu(int value)
{
    if (m_writable) m_edu = sign(value);
}

void CAdminDictNetConfiguration::SetGlobalUserDir(const QString& path)
{
    if (!m_writable) return;
    m_paths[GlobalUserDir] = fitted(path);
    m_valid[GlobalUserDir] = folderExists(m_paths[GlobalUserDir]);
}

void CAdminDictNetConfiguration::SetLocalUserDir(const QString& path)
{
    if (!m_writable) return;
    m_paths[LocalUserDir] = fitted(path);
    m_valid[LocalUserDir] = m_paths[LocalUserDir].isEmpty() || folderExists(m_paths[LocalUserDir]);
}

// Call this before SetSelectIniFile, which judges an empty path by the path and flag stored here.
void CAdminDictNetConfiguration::SetUserIniFile(const QString& path)
{
    if (!m_writable) return;
    m_paths[UserIniFile] = fitted(path);
    m_valid[UserIniFile] = m_paths[UserIniFile].isEmpty() || exists(m_paths[UserIniFile]);
}

void CAdminDictNetConfiguration::SetSelectIniFile(const QString& path)
{
    if (!m_writable) return;
    // With both paths empty the flag is true. With a user file set and this one empty it is false,
    // and Write then leaves both definition keys as the file has them.
    m_paths[SelectIniFile] = fitted(path);
    // Both definition files empty is a valid choice: the programs then run without them.
    m_valid[SelectIniFile] = m_paths[SelectIniFile].isEmpty() ? m_paths[UserIniFile].isEmpty() && m_valid[UserIniFile]
                                                              : exists(m_paths[SelectIniFile]);
}

// A new target: its folders, then the object's own file (else nothing) published under the target's
// name without replacing anything, so no half copy ever carries the name.
bool CAdminDictNetConfiguration::makeTarget(const QString& target) const
{
    // Neither the folders nor the file through a link another user of the share could have placed.
    QString error;
    const QByteArray resolved = platform::LinkSafety::ResolveForWrite(QFile::encodeName(target), &error);
    if (resolved.isEmpty()) {
        if (!error.isEmpty()) qWarning("%s", qPrintable(error));
        return false;
    }
    const QString path = QFile::decodeName(resolved);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QByteArray seed;
    // The seed comes only from a different file; otherwise it stays empty and an empty file is
    // published for Write to fill.
    if (QFileInfo(m_filePath).isFile()
        && QFileInfo(m_filePath).absoluteFilePath() != QFileInfo(target).absoluteFilePath()) {
        QFile own(m_filePath);
        if (own.open(QIODevice::ReadOnly)) seed = own.readAll();
    }
    return platform::PublishNewFile(path, seed) == platform::Publish::Done;
}

// The version on disk (the lock is held, so it is the one the change starts from) as "<file>.bak", with its
// owner, group and mode; never through a link, which another user of the share may have placed.
bool CAdminDictNetConfiguration::backUp(const QString& target)
{
    QString error;
    const QByteArray resolved = platform::LinkSafety::ResolveForWrite(QFile::encodeName(target), &error);
    // O_NOFOLLOW makes the open fail if the last path component has become a link since it was
    // resolved.
    const int fd = resolved.isEmpty() ? -1 : ::open(resolved.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (!error.isEmpty()) qWarning("%s", qPrintable(error));
        return false;
    }
    struct stat st;
    QFile old;
    // Type, owner and mode come from the open descriptor, so they belong to the same file as the
    // bytes read.
    const bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && old.open(fd, QIODevice::ReadOnly);
    const QByteArray bytes = read ? old.readAll() : QByteArray();
    // readAll can return part of the data after an error, so the error state decides whether the
    // copy is complete.
    const bool whole = read && old.error() == QFileDevice::NoError;
    // QFile does not close a descriptor handed to it this way, hence the separate close that
    // follows.
    old.close();
    ::close(fd);
    if (whole && platform::LinkSafety::ReplaceWhole(target + QStringLiteral(".bak"), bytes, &error, &st)) return true;
    if (!error.isEmpty()) qWarning("%s", qPrintable(error));
    return false;
}

bool CAdminDictNetConfiguration::Write(bool create, const QString& targetPath)
{
    const QString target = targetPath.isEmpty() ? m_filePath : targetPath;
    if (target.isEmpty()) return false;
    if (!m_writable) return true; // nothing of the model can have changed
    // A folder that does not exist here may still be written when it lies below a special folder
    // (another user's, say); anything else is refused, and said so.
    for (const Path p : {GlobalUserDir, LocalUserDir})
        if (!m_valid[p]
            && (Utils::GetPlaceholderLength(m_paths[p]) <= 0 || ExpandFolderPlaceholderW(m_paths[p]).isEmpty()))
            return false;

    // Remembered before makeTarget creates the file, because only a file that was already there
    // needs a backup.
    const bool existed = QFileInfo::exists(target);
    if (!existed && (!create || !makeTarget(target))) return false;

    platform::IniFile::Transaction t(platform::IniFile::shared(target, platform::IniFile::Encoding::SharedWithWindows));
    if (!t.isActive()) return false;
    const QByteArray before = t->bytes();
    // A negative value removes the key, so that Read finds its default of -1 again; 0 and 1 are
    // written as digits.
    auto number = [&](const char* key, int value) {
        return value < 0 ? t->removeKey(kSection, QLatin1String(key))
                         : t->setValue(kSection, QLatin1String(key), QString::number(value));
    };
    bool ok = number("Net", m_net) && number("4deror", m_fourDeror)
        && number("4derorManager", m_fourDeror > 0 ? m_fourDerorManager : -1) && number("Edu", m_edu)
        && t->setValue(kSection, kPathKeys[GlobalUserDir], m_paths[GlobalUserDir])
        && t->setValue(kSection, kPathKeys[LocalUserDir], m_paths[LocalUserDir]);
    if (ok && AreDefinitionFilesValid())
        ok = t->setValue(kSection, kPathKeys[UserIniFile], m_paths[UserIniFile])
            && t->setValue(kSection, kPathKeys[SelectIniFile], m_paths[SelectIniFile]);
    if (!ok) return false;
    // The backup must precede the commit, while the disk still holds the old version. Unchanged
    // bytes skip it, so an earlier backup is not overwritten by an identical copy, and a failed
    // backup stops the write.
    if (existed && t->bytes() != before && !backUp(target)) return false;
    return t.commit();
}

} // namespace netwizard
