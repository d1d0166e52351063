#pragma once
// Where in the registry a window, dialog or list keeps its state, and when it stores and restores it.
// The derived class reads and writes the state; all live objects can be switched at once to another
// "special" (a further key level, such as the logged-in user). A store is one transaction of the
// user's registry file.
#include "base/ExchangeLifecycle.h"
#include "platform/RegistryStore.h"

#include <QString>

class CRegExchange : public ExchangeLifecycle<CRegExchange>
{
public:
    CRegExchange(const QString& company, const QString& special);
    CRegExchange(const CRegExchange& other) = default; // the copy is not live
    CRegExchange& operator=(const CRegExchange& other) = default;

    QString GetAppKeyPath() const;
    virtual QString GetKeyPath(const QString& part, const QString& section) const;
    virtual QString GetKeyPath(const QString& section) const;
    QString GetSpecial() const { return special(); }

    bool Restore() override;
    void Store() override;

protected:
    virtual void OnStoreSettings() = 0;
    virtual bool OnRestoreSettings() = 0;
    virtual QString GetDefaultKey() const = 0;

private:
    friend class ExchangeLifecycle<CRegExchange>;
    static QString defaultSpecialForAll() { return QStringLiteral("Default Settings"); }
    QString defaultSpecial() const { return GetDefaultKey(); }
    static bool exchangeReadOnly() { return false; }
    static platform::RegistryStore::Transaction beginStoreTransaction();

    QString m_company;
};
