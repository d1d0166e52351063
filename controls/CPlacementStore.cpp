/*
 * Picks the placement store in use and implements the in-memory one. The memory store keeps values
 * and legacy integers in two hashes, keyed by the lower-cased pair that id joins, so lookups
 * ignore case. One mutex guards both hashes.
 */
#include "controls/CPlacementStore.h"
#include "controls/CRegistryPlacementStore.h"

#include "platform/ServiceRoot.h"

CPlacementStore& CPlacementStore::current()
{
    // Looked up on each call, so a caller that keeps the returned reference does not notice a
    // later setCurrent.
    if (CPlacementStore* s = platform::ServiceRoot::get<CPlacementStore>()) return *s;
    static CRegistryPlacementStore registry;
    return registry;
}

void CPlacementStore::setCurrent(CPlacementStore* store)
{
    platform::ServiceRoot::process().install(store);
}

std::optional<CPlacementStore::Value> CMemoryPlacementStore::read(const QString& keyPath, const QString& name) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_values.constFind(id(keyPath, name));
    if (it == m_values.constEnd()) return std::nullopt;
    return *it;
}

bool CMemoryPlacementStore::write(const QString& keyPath, const QString& name, const QByteArray& data)
{
    QMutexLocker lock(&m_mutex);
    // Data written here is marked binary; setValue can store an entry that is not.
    m_values.insert(id(keyPath, name), Value {data, true});
    return true;
}

int CMemoryPlacementStore::readLegacyInt(const QString& section, const QString& key, int def) const
{
    QMutexLocker lock(&m_mutex);
    return m_legacy.value(id(section, key), def);
}

void CMemoryPlacementStore::setValue(const QString& keyPath, const QString& name, const Value& value)
{
    QMutexLocker lock(&m_mutex);
    m_values.insert(id(keyPath, name), value);
}

void CMemoryPlacementStore::setLegacy(const QString& section, const QString& key, int value)
{
    QMutexLocker lock(&m_mutex);
    m_legacy.insert(id(section, key), value);
}

void CMemoryPlacementStore::clear()
{
    QMutexLocker lock(&m_mutex);
    m_values.clear();
    m_legacy.clear();
}
