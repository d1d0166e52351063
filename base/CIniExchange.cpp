/*
 * Keeps an object's state in named sections of one INI file and reads it back. The constructor
 * settles which file is used; afterwards Store writes a "Stored" mark along with the data of
 * OnStoreIni, and Restore calls OnRestoreIni only when it finds that mark. Without usable stored
 * state, Restore falls back to RestoreDefault.
 */
#include "base/CIniExchange.h"

#include "base/AppProfile.h"
#include "base/MmcRedirect.h"
#include "base/ProfileExchange.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

CIniExchange::CIniExchange(const QString& fileName, const QString& special, bool readOnly)
    : ExchangeLifecycle(special)
    , m_iniPath(MakeIniFileName(fileName, nullptr))
    , m_readOnly(readOnly)
{
    if (!QFile::exists(m_iniPath)) {
        const QString old = MakeOldStyleIniFileName(fileName);
        // A read-only object reads the old file where it lies; a writable one copies it and goes
        // on with the new path.
        if (m_readOnly)
            m_iniPath = old;
        else if (QFile::exists(old))
            QFile::copy(old, m_iniPath); // fails when the folder is missing: no stored state then
    }
}

QString CIniExchange::MakeIniFileName(const QString& fileName, const char* subFolder)
{
    // An empty subFolder, unlike a null one, adds no level, so the file lies directly in the data
    // folder.
    const QString folder = subFolder ? QString::fromUtf8(subFolder) : AppProfile::AppName();
    QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!folder.isEmpty()) path += u'/' + folder;
    return path + u'/' + fileName;
}

QString CIniExchange::MakeOldStyleIniFileName(const QString& fileName)
{
    // In a remote session whose card-access module serves file access, old files lived in the profile.
    if (MmcRedirect::IsActive(MmcRedirect::FEATURE_FILES)) {
        QString profile = qEnvironmentVariable("USERPROFILE");
        if (profile.isEmpty()) profile = QDir::homePath();
        return profile + u'/' + fileName;
    }
    return QCoreApplication::applicationDirPath() + u'/' + fileName;
}

QString CIniExchange::GetSection(const QString& part, const QString& section)
{
    QString name = AppProfile::AppName();
    // Empty levels are left out together with their dot: "App", "Default", "" and "Main" give
    // "App.Default.Main".
    for (const QString* level : std::initializer_list<const QString*> {&specialForAll(), &part, &section})
        if (!level->isEmpty()) name += u'.' + *level;
    return name;
}

QString CIniExchange::GetSection(const QString& section) const
{
    return GetSection(GetSpecial(), section);
}

bool CIniExchange::Restore()
{
    if (!IsStoreEnabled()) return RestoreDefault();
    if (ProfileExchange::GetInt(GetSection(QStringLiteral("Main")), QStringLiteral("Stored"), 0, &m_iniPath) == 0)
        return RestoreDefault();
    return OnRestoreIni() || RestoreDefault();
}

platform::IniFile::Transaction CIniExchange::beginStoreTransaction() const
{
    return platform::IniFile::Transaction(platform::IniFile::shared(m_iniPath));
}

void CIniExchange::Store()
{
    if (m_readOnly || !IsStoreEnabled()) return;
    storeInTransaction([this] {
        // The mark shares a transaction with the data, and its section and key must stay the ones
        // Restore checks.
        ProfileExchange::PutString(
            GetSection(QStringLiteral("Main")), QStringLiteral("Stored"), QStringLiteral("1"), &m_iniPath);
        OnStoreIni();
    });
}
