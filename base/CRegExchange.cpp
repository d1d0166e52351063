#include "base/CRegExchange.h"

#include "base/AppProfile.h"

QString CRegExchange::s_specialForAll;
bool CRegExchange::s_storeForAll = true;

std::set<CRegExchange*>& CRegExchange::liveObjects()
{
    static std::set<CRegExchange*> live;
    return live;
}

CRegExchange::CRegExchange(const QString& company, const QString& special)
    : m_special(special)
    , m_company(company)
{
    liveObjects().insert(this);
}

CRegExchange::CRegExchange(const CRegExchange& other)
    : m_destroyed(other.m_destroyed)
    , m_inDefaultExchange(other.m_inDefaultExchange)
    , m_special(other.m_special)
    , m_storeEnabled(other.m_storeEnabled)
    , m_company(other.m_company)
{
}

CRegExchange& CRegExchange::operator=(const CRegExchange& other)
{
    m_destroyed = other.m_destroyed;
    m_inDefaultExchange = other.m_inDefaultExchange;
    m_special = other.m_special;
    m_storeEnabled = other.m_storeEnabled;
    m_company = other.m_company;
    return *this;
}

CRegExchange::~CRegExchange() { liveObjects().erase(this); }

bool CRegExchange::IsLive() const { return liveObjects().count(const_cast<CRegExchange*>(this)) != 0; }

void CRegExchange::Destroy()
{
    if (m_destroyed)
        return;
    Store();
    liveObjects().erase(this);
    m_destroyed = true;
}

QString CRegExchange::GetAppKeyPath() const
{
    return QStringLiteral("SOFTWARE\\%1\\%2\\Settings").arg(m_company, AppProfile::AppName());
}

QString CRegExchange::GetKeyPath(const QString& part, const QString& section) const
{
    QString path = GetAppKeyPath();
    for (const QString* level : std::initializer_list<const QString*>{&s_specialForAll, &part, &section})
        if (!level->isEmpty())
            path += u'\\' + *level;
    return path;
}

QString CRegExchange::GetKeyPath(const QString& section) const { return GetKeyPath(m_special, section); }

void CRegExchange::SetEnableStore(bool enable) { m_storeEnabled = enable; }

bool CRegExchange::IsStoreEnabled() const { return m_storeEnabled && s_storeForAll; }

void CRegExchange::Store()
{
    if (IsStoreEnabled())
        OnStoreSettings();
}

bool CRegExchange::Restore()
{
    if (IsStoreEnabled() && OnRestoreSettings())
        return true;
    return RestoreDefault();
}

void CRegExchange::SetSpecial(const QString& special, bool enable)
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

bool CRegExchange::RestoreDefault()
{
    if (m_inDefaultExchange)
        return false;
    m_inDefaultExchange = true;
    const QString special = m_special, specialForAll = s_specialForAll;
    const bool enabled = m_storeEnabled, enabledForAll = s_storeForAll;
    s_specialForAll = QStringLiteral("Default Settings");
    m_special = GetDefaultKey();
    m_storeEnabled = s_storeForAll = true;
    const bool result = Restore();
    m_special = special;
    s_specialForAll = specialForAll;
    m_storeEnabled = enabled;
    s_storeForAll = enabledForAll;
    m_inDefaultExchange = false;
    return result;
}

void CRegExchange::StoreDefault()
{
    if (m_inDefaultExchange)
        return;
    m_inDefaultExchange = true;
    const QString special = m_special, specialForAll = s_specialForAll;
    const bool enabled = m_storeEnabled, enabledForAll = s_storeForAll;
    s_specialForAll = QStringLiteral("Default Settings");
    m_special = GetDefaultKey();
    m_storeEnabled = s_storeForAll = true;
    Store();
    m_special = special;
    s_specialForAll = specialForAll;
    m_storeEnabled = enabled;
    s_storeForAll = enabledForAll;
    m_inDefaultExchange = false;
}

void CRegExchange::SetSpecialForAllControls(const QString& special, bool enable)
{
    if (special == s_specialForAll) {
        s_storeForAll = enable;
        return;
    }
    const QString oldSpecial = s_specialForAll;
    const bool oldEnable = s_storeForAll;
    // Copy: restoring may create or destroy exchange objects.
    const std::set<CRegExchange*> live = liveObjects();
    for (CRegExchange* object : live) {
        if (!liveObjects().count(object) || !object->m_storeEnabled)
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

const QString& CRegExchange::GetSpecialForAllControls() { return s_specialForAll; }

void CRegExchange::SetEnableStoreForAllControls(bool enable) { s_storeForAll = enable; }
