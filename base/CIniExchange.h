#pragma once
// The INI twin of CRegExchange: objects keep their state in sections of a local INI file in the
// user's data folder ("<XDG data>/<program>/<file>"). A file that an earlier version kept in the
// program's folder (or the user's home folder in a remote session) is copied over on first use.
#include <QString>

#include <functional>
#include <set>

class CIniExchange {
public:
    CIniExchange(const QString& fileName, const QString& special, bool readOnly);
    CIniExchange(const CIniExchange& other);   // the copy is not live
    CIniExchange& operator=(const CIniExchange& other);
    virtual ~CIniExchange();

    void Destroy();
    const QString& GetIni() const { return m_iniPath; }

    // Null subFolder: the folder named after the program. Nothing is created.
    static QString MakeIniFileName(const QString& fileName, const char* subFolder);
    static QString MakeOldStyleIniFileName(const QString& fileName);

    static QString GetSection(const QString& part, const QString& section);
    virtual QString GetSection(const QString& section) const;
    virtual QString GetSpecial() const { return m_special; }

    void SetSpecial(const QString& special, bool enable);
    virtual void SetEnableStore(bool enable);
    bool IsStoreEnabled() const;

    virtual bool Restore();
    virtual void Store();
    virtual bool RestoreDefault();
    virtual void StoreDefault();

    static void SetSpecialForAllControls(const QString& special, bool enable);
    static const QString& GetSpecialForAllControls();
    static void SetEnableStoreForAllControls(bool enable);

    // Seam: whether the card-access module serves file access in a remote session (old files then
    // lived in the user's profile folder). Unset: never.
    static void SetRemoteRedirectProbe(std::function<bool()> probe);

    bool IsLive() const;
    bool IsReadOnly() const { return m_readOnly; }

protected:
    virtual void OnStoreIni() = 0;
    virtual bool OnRestoreIni() = 0;

private:
    bool m_destroyed = false;
    bool m_inDefaultExchange = false;
    QString m_special;
    bool m_storeEnabled = true;
    QString m_iniPath;
    bool m_readOnly = false;

    static QString s_specialForAll;
    static bool s_storeForAll;
    static std::set<CIniExchange*>& liveObjects();
};
