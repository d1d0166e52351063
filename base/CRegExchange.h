#pragma once
// Where in the registry a window, dialog or list keeps its state, and when it stores and restores it.
// The derived class reads and writes the state; all live objects can be switched at once to another
// "special" (a further key level, such as the logged-in user).
#include <QString>

#include <set>

class CRegExchange {
public:
    CRegExchange(const QString& company, const QString& special);
    CRegExchange(const CRegExchange& other);   // the copy is not live
    CRegExchange& operator=(const CRegExchange& other);
    virtual ~CRegExchange();

    void Destroy();

    QString GetAppKeyPath() const;
    virtual QString GetKeyPath(const QString& part, const QString& section) const;
    virtual QString GetKeyPath(const QString& section) const;
    QString GetSpecial() const { return m_special; }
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

    // For tests: whether the object is among the live ones.
    bool IsLive() const;

protected:
    virtual void OnStoreSettings() = 0;
    virtual bool OnRestoreSettings() = 0;
    virtual QString GetDefaultKey() const = 0;

private:
    bool m_destroyed = false;
    bool m_inDefaultExchange = false;
    QString m_special;
    bool m_storeEnabled = true;
    QString m_company;

    static QString s_specialForAll;
    static bool s_storeForAll;
    static std::set<CRegExchange*>& liveObjects();
};
