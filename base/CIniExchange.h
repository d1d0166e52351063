#pragma once
// The INI twin of CRegExchange: objects keep their state in sections of a local INI file in the
// user's data folder ("<XDG data>/<program>/<file>"). A file that an earlier version kept in the
// program's folder (or the user's home folder in a remote session) is copied over on first use. A store
// is one transaction of the file.
#include "base/ExchangeLifecycle.h"
#include "platform/IniFile.h"

#include <QString>

#include <functional>

class CIniExchange : public ExchangeLifecycle<CIniExchange>
{
public:
    CIniExchange(const QString& fileName, const QString& special, bool readOnly);
    CIniExchange(const CIniExchange& other) = default; // the copy is not live
    CIniExchange& operator=(const CIniExchange& other) = default;

    const QString& GetIni() const { return m_iniPath; }

    // Null subFolder: the folder named after the program. Nothing is created.
    static QString MakeIniFileName(const QString& fileName, const char* subFolder);
    static QString MakeOldStyleIniFileName(const QString& fileName);

    static QString GetSection(const QString& part, const QString& section);
    virtual QString GetSection(const QString& section) const;
    virtual QString GetSpecial() const { return special(); }

    bool Restore() override;
    void Store() override;

    bool IsReadOnly() const { return m_readOnly; }

protected:
    virtual void OnStoreIni() = 0;
    virtual bool OnRestoreIni() = 0;

private:
    friend class ExchangeLifecycle<CIniExchange>;
    static QString defaultSpecialForAll() { return QStringLiteral("Default"); }
    static QString defaultSpecial() { return QStringLiteral("MainDictList"); }
    bool exchangeReadOnly() const { return m_readOnly; }
    platform::IniFile::Transaction beginStoreTransaction() const;

    QString m_iniPath;
    bool m_readOnly = false;
};
