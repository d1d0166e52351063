#pragma once
// Batches of changes to a shared text file held in memory as its bytes (the INI engine's and the
// registry store's): the file's lock is taken when a batch begins, the file replaced once at its end,
// and an abandoned batch puts the bytes back as the file has them.

#include "platform/SharedTextFile.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace platform {

// The state of the batch open on one store; the store's mutex guards it.
class TextBatch
{
public:
    using Reparse = std::function<void(const QByteArray&)>;

    bool isOpen() const { return m_depth > 0; }
    void markDirty() { m_dirty = true; }

    // Begins the batch or joins the open one. `raw` is the store's bytes, read after `reparse` ran on
    // what the file holds under the lock.
    bool begin(SharedTextFile* file, const QByteArray& raw, QString& error, const Reparse& reparse);
    // Ends one level. The outermost writes the file when anything changed and `commit` holds for every
    // level; otherwise nothing is written and the store goes back to the file's bytes.
    bool end(bool commit, SharedTextFile* file, const QByteArray& raw, QString& error, const Reparse& reparse);
    // The same for a store that writes its text itself (write replaces the file, see SharedTextFile::replace).
    bool end(
        bool commit, SharedTextFile* file, const std::function<bool()>& write, QString& error, const Reparse& reparse);

private:
    int m_depth = 0;
    bool m_dirty = false;
    bool m_doomed = false;
    QByteArray m_snapshot;
};

// A scoped batch on a store (see IniFile::Transaction). The store declares this template a friend and
// has a recursive `m_mutex`, `m_error`, `beginTransaction()` and `endTransaction(bool)`.
template<class Store> class StoreTransaction
{
public:
    explicit StoreTransaction(Store& store)
        : m_store(&store)
    {
        store.m_mutex.lock(); // held until the end: other threads wait
        m_active = store.beginTransaction();
        if (!m_active) {
            m_error = store.m_error;
            store.m_mutex.unlock();
        }
    }
    explicit StoreTransaction(std::shared_ptr<Store> store)
        : StoreTransaction(*store)
    {
        m_keep = std::move(store);
    }
    ~StoreTransaction() { abort(); }
    StoreTransaction(const StoreTransaction&) = delete;
    StoreTransaction& operator=(const StoreTransaction&) = delete;

    // False when the lock could not be taken or the file not read (see errorString()).
    bool isActive() const { return m_active; }
    Store* operator->() const { return m_store; }
    Store& file() const { return *m_store; }
    Store& store() const { return *m_store; }

    // Writes the file when anything changed. False (and nothing written) when the write failed, the
    // transaction was not active, or a joined inner transaction was abandoned.
    bool commit()
    {
        if (!m_active) {
            if (m_error.isEmpty()) m_error = QStringLiteral("the transaction is not open");
            return false;
        }
        const bool ok = m_store->endTransaction(true);
        if (!ok) m_error = m_store->m_error;
        m_active = false;
        m_store->m_mutex.unlock();
        return ok;
    }
    void abort()
    {
        if (!m_active) return;
        m_store->endTransaction(false);
        m_active = false;
        m_store->m_mutex.unlock();
    }
    QString errorString() const { return m_error; }

private:
    std::shared_ptr<Store> m_keep;
    Store* m_store;
    bool m_active = false;
    QString m_error;
};

} // namespace platform
