#pragma once
// The life cycle that the registry and the INI state exchanges share: the set of live objects a switch
// of the "special" for all reaches, copies that are not live, Destroy storing once, the store switch of
// each object and of all, and the exchange under the default names. Each kind of exchange (Derived) has
// its own live set and its own settings for all. Derived supplies, for this class only:
//   QString defaultSpecialForAll() const; QString defaultSpecial() const; bool exchangeReadOnly() const;
//   <a transaction of its store> beginStoreTransaction() const;
// (a read-only object never stores its defaults and is passed over by SetSpecialForAllControls).
#include <QString>

#include <set>

template<class Derived> class ExchangeLifecycle
{
public:
    ExchangeLifecycle(const ExchangeLifecycle& other) // the copy is not live
        : m_destroyed(other.m_destroyed)
        , m_inDefaultExchange(other.m_inDefaultExchange)
        , m_special(other.m_special)
        , m_storeEnabled(other.m_storeEnabled)
    { }
    ExchangeLifecycle& operator=(const ExchangeLifecycle& other)
    {
        m_destroyed = other.m_destroyed;
        m_inDefaultExchange = other.m_inDefaultExchange;
        m_special = other.m_special;
        m_storeEnabled = other.m_storeEnabled;
        return *this;
    }
    virtual ~ExchangeLifecycle() { liveObjects().erase(this); }

    void Destroy()
    {
        if (m_destroyed) return;
        Store();
        liveObjects().erase(this);
        m_destroyed = true;
    }

    void SetSpecial(const QString& special, bool enable)
    {
        if (special == m_special) {
            SetEnableStore(enable);
            return;
        }
        if (IsStoreEnabled()) Store();
        m_special = special;
        SetEnableStore(enable);
        if (IsStoreEnabled())
            Restore();
        else
            RestoreDefault();
    }

    virtual void SetEnableStore(bool enable) { m_storeEnabled = enable; }
    bool IsStoreEnabled() const { return m_storeEnabled && s_storeForAll; }

    virtual bool Restore() = 0;
    virtual void Store() = 0;

    virtual bool RestoreDefault()
    {
        bool result = false;
        if (!m_inDefaultExchange) underDefaultNames([&] { result = Restore(); });
        return result;
    }

    virtual void StoreDefault()
    {
        if (!m_inDefaultExchange && !derived().exchangeReadOnly()) underDefaultNames([&] { Store(); });
    }

    static void SetSpecialForAllControls(const QString& special, bool enable)
    {
        if (special == s_specialForAll) {
            s_storeForAll = enable;
            return;
        }
        const QString oldSpecial = s_specialForAll;
        const bool oldEnable = s_storeForAll;
        // Copy: restoring may create or destroy exchange objects.
        const std::set<ExchangeLifecycle*> live = liveObjects();
        for (ExchangeLifecycle* object : live) {
            if (!liveObjects().count(object) || !object->m_storeEnabled || object->derived().exchangeReadOnly())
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
    static const QString& GetSpecialForAllControls() { return s_specialForAll; }
    static void SetEnableStoreForAllControls(bool enable) { s_storeForAll = enable; }
    static bool IsEnableStoreForAllControls() { return s_storeForAll; }

    // For tests: whether the object is among the live ones.
    bool IsLive() const { return liveObjects().count(const_cast<ExchangeLifecycle*>(this)) != 0; }

protected:
    explicit ExchangeLifecycle(const QString& special)
        : m_special(special)
    {
        liveObjects().insert(this);
    }

    const QString& special() const { return m_special; }
    // Changes the special without storing or restoring (callers that do both themselves).
    void ReplaceSpecial(const QString& special) { m_special = special; }
    static const QString& specialForAll() { return s_specialForAll; }

    // Runs a store inside one transaction of the derived class's store: all the values the object
    // writes go out in one replace of the file, or none when the transaction cannot begin or the
    // commit fails.
    template<class Fn> bool storeInTransaction(Fn store)
    {
        auto transaction = derived().beginStoreTransaction();
        if (!transaction.isActive()) return false;
        store();
        return transaction.commit();
    }

private:
    const Derived& derived() const { return static_cast<const Derived&>(*this); }

    // Runs exchange with the default names in place and storing switched on, then puts all back.
    template<class Fn> void underDefaultNames(Fn exchange)
    {
        m_inDefaultExchange = true;
        const QString special = m_special, specialForAll = s_specialForAll;
        const bool enabled = m_storeEnabled, enabledForAll = s_storeForAll;
        s_specialForAll = derived().defaultSpecialForAll();
        m_special = derived().defaultSpecial();
        m_storeEnabled = s_storeForAll = true;
        exchange();
        m_special = special;
        s_specialForAll = specialForAll;
        m_storeEnabled = enabled;
        s_storeForAll = enabledForAll;
        m_inDefaultExchange = false;
    }

    static std::set<ExchangeLifecycle*>& liveObjects()
    {
        static std::set<ExchangeLifecycle*> live;
        return live;
    }

    bool m_destroyed = false;
    bool m_inDefaultExchange = false;
    QString m_special;
    bool m_storeEnabled = true;

    static inline QString s_specialForAll;
    static inline bool s_storeForAll = true;
};
