#include "base/CIniExchange.h"

#include "base/AppProfile.h"
#include "base/ProfileExchange.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

QString CIniExchange::s_specialForAll;
bool CIniExchange::s_storeForAll = true;

namespace {
std::function<bool()>& redirectProbe()
{
    static std::function<bool()> probe;
    return probe;
}
} // namespace

std::set<CIniExchange*>& CIniExchange::liveObjects()
{
    static std::set<CIniExchange*> live;
    return live;
}

void CIniExchange::SetRemoteRedirectProbe(std::function<bool()> probe) { redirectProbe() = std::move(probe); }

CIniExchange::CIniExchange(const QString& fileName, const QString& special, bool readOnly)
    : m_special(special)
    , m_iniPath(MakeIniFileName(fileName, nullptr))
    , m_readOnly(readOnly)
{
    liveObjects().insert(this);
    if (!QFile::exists(m_iniPath)) {
        const QString old = MakeOldStyleIniFileName(fileName);
        if (m_readOnly)
            m_iniPath = old;
        else if (QFile::exists(old))
            QFile::copy(old, m_iniPath);   // fails when the folder is missing: no stored state then
    }
}

CIniExchange::CIniExchange(const CIniExchange& other)
    : m_destroyed(other.m_destroyed)
    , m_inDefaultExchange(other.m_inDefaultExchange)
    , m_special(other.m_special)
    , m_storeEnabled(other.m_storeEnabled)
    , m_iniPath(other.m_iniPath)
    , m_readOnly(other.m_readOnly)
{
}

CIniExchange& CIniExchange::operator=(const CIniExchange& other)
{
    m_destroyed = other.m_destroyed;
    m_inDefaultExchange = other.m_inDefaultExchange;
    m_special = other.m_special;
    m_storeEnabled = other.m_storeEnabled;
    m_iniPath = other.m_iniPath;
    m_readOnly = other.m_readOnly;
    return *this;
}

CIniExchange::~CIniExchange() { liveObjects().erase(this); }

bool CIniExchange::IsLive() const { return liveObjects().count(const_cast<CIniExchange*>(this)) != 0; }

void CIniExchange::Destroy()
{
    if (m_destroyed)
        return;
    Store();
    liveObjects().erase(this);
    m_destroyed = true;
}

QString CIniExchange::MakeIniFileName(const QString& fileName, const char* subFolder)
{
    const QString folder = subFolder ? QString::fromUtf8(subFolder) : AppProfile::AppName();
    QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!folder.isEmpty())
        path += u'/' + folder;
    return path + u'/' + fileName;
}

QString CIniExchange::MakeOldStyleIniFileName(const QString& fileName)
{
    if (redirectProbe() && redirectProbe()()) {
        QString profile = qEnvironmentVariable("USERPROFILE");
        if (profile.isEmpty())
            profile = QDir::homePath();
        return profile + u'/' + fileName;
    }
    return QCoreApplication::applicationDirPath() + u'/' + fileName;
}

QString CIniExchange::GetSection(const QString& part, const QString& section)
{
    QString name = AppProfile::AppName();
    for (const QString* level : std::initializer_list<const QString*>{&s_specialForAll, &part, &section})
        if (!level->isEmpty())
            name += u'.' + *level;
    return name;
}

QString CIniExchange::GetSection(const QString& section) const { return GetSection(GetSpecial(), section); }

void CIniExchange::SetEnableStore(bool enable) { m_storeEnabled = enable; }

bool CIniExchange::IsStoreEnabled() const { return m_storeEnabled && s_storeForAll; }

bool CIniExchange::Restore()
{
    if (!IsStoreEnabled())
        return RestoreDefault();
    if (ProfileExchange::GetInt(GetSection(QStringLiteral("Main")), QStringLiteral("Stored"), 0, &m_iniPath) == 0)
        return RestoreDefault();
    return OnRestoreIni() || RestoreDefault();
}

void CIniExchange::Store()
{
    if (m_readOnly || !IsStoreEnabled())
        return;
    ProfileExchange::PutString(GetSection(QStringLiteral("Main")), QStringLiteral("Stored"), QStringLiteral("1"),
                               &m_iniPath);
    OnStoreIni();
}

void CIniExchange::SetSpecial(const QString& special, bool enable)
{
    if (special == m_special) {
        SetEnableStore(enable);
        return;
    }
    if (IsStoreEnabled())
        Store();
    m_special = special;
    SetEnableStore(enable);
    if (IsStoreEnabled())
        Restore();
    else
        RestoreDefault();
}

bool CIniExchange::RestoreDefault()
{
    if (m_inDefaultExchange)
        return false;
    m_inDefaultExchange = true;
    const QString special = m_special, specialForAll = s_specialForAll;
    const bool enabled = m_storeEnabled, enabledForAll = s_storeForAll;
    s_specialForAll = QStringLiteral("Default");
    m_special = QStringLiteral("MainDictList");
    m_storeEnabled = s_storeForAll = true;
    const bool result = Restore();
    m_special = special;
    s_specialForAll = specialForAll;
    m_storeEnabled = enabled;
    s_storeForAll = enabledForAll;
    m_inDefaultExchange = false;
    return result;
}

void CIniExchange::StoreDefault()
{
    if (m_inDefaultExchange || m_readOnly)
        return;
    m_inDefaultExchange = true;
    const QString special = m_special, specialForAll = s_specialForAll;
    const bool enabled = m_storeEnabled, enabledForAll = s_storeForAll;
    s_specialForAll = QStringLiteral("Default");
    m_special = QStringLiteral("MainDictList");
    m_storeEnabled = s_storeForAll = true;
    Store();
    m_special = special;
    s_specialForAll = specialForAll;
    m_storeEnabled = enabled;
    s_storeForAll = enabledForAll;
    m_inDefaultExchange = false;
}

void CIniExchange::SetSpecialForAllControls(const QString& special, bool enable)
{
    if (special == s_specialForAll) {
        s_storeForAll = enable;
        return;
    }
    const QString oldSpecial = s_specialForAll;
    const bool oldEnable = s_storeForAll;
    const std::set<CIniExchange*> live = liveObjects();
    for (CIniExchange* object : live) {
        if (!liveObjects().count(object) || !object->m_storeEnabled || object->m_readOnly)
            continue;
        s_storeForAll = true;
        if (oldEnable) {
            s_specialForAll = oldSpecial;
            object->Store();
        }
        if (enable) {
            s_specialForAll = special;
            object->Restore();
        } else {
            object->RestoreDefault();
        }
    }
    s_storeForAll = enable;
    s_specialForAll = special;
}

const QString& CIniExchange::GetSpecialForAllControls() { return s_specialForAll; }

void CIniExchange::SetEnableStoreForAllControls(bool enable) { s_storeForAll = enable; }
