/*
 * Builds the key paths for stored state and decides when the derived class's hooks run. Store
 * calls its hook inside a transaction on the current user's registry; Restore falls back to
 * RestoreDefault when storing is disabled or the hook reports failure.
 */
#include "base/CRegExchange.h"

#include "base/AppProfile.h"

CRegExchange::CRegExchange(const QString& company, const QString& special)
    : ExchangeLifecycle(special)
    , m_company(company)
{ }

QString CRegExchange::GetAppKeyPath() const
{
    return QStringLiteral("SOFTWARE\\%1\\%2\\Settings").arg(m_company, AppProfile::AppName());
}

QString CRegExchange::GetKeyPath(const QString& part, const QString& section) const
{
    QString path = GetAppKeyPath();
    // Empty levels are skipped, so no doubled backslash appears. With "Default Settings",
    // "RecentFiles" and an empty section the path ends in "Settings\Default Settings\RecentFiles".
    for (const QString* level : std::initializer_list<const QString*> {&specialForAll(), &part, &section})
        if (!level->isEmpty()) path += u'\\' + *level;
    return path;
}

QString CRegExchange::GetKeyPath(const QString& section) const
{
    return GetKeyPath(special(), section);
}

platform::RegistryStore::Transaction CRegExchange::beginStoreTransaction()
{
    return platform::RegistryStore::Transaction(
        platform::RegistryStore::instance(platform::RegistryStore::Root::CurrentUser));
}

void CRegExchange::Store()
{
    if (IsStoreEnabled()) storeInTransaction([this] { OnStoreSettings(); });
}

bool CRegExchange::Restore()
{
    if (IsStoreEnabled() && OnRestoreSettings()) return true;
    return RestoreDefault();
}
