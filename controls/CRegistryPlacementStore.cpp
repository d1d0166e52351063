/*
 * Connects the placement store to the current user's registry store for reading and writing, and
 * to an INI file for old integer values, with a missing store, value or file reported as nullopt,
 * false or the caller's default.
 */
#include "controls/CRegistryPlacementStore.h"

#include "base/CIniExchange.h"
#include "platform/IniFile.h"
#include "platform/RegistryStore.h"

#include <QFileInfo>

using platform::RegistryStore;

namespace {
// Only the file location of the legacy placements is needed, never an exchange.
class LegacyPlacementFile : public CIniExchange
{
public:
    LegacyPlacementFile()
        : CIniExchange(QStringLiteral("RDialog.ini"), QString(), true)
    { }

protected:
    void OnStoreIni() override { }
    bool OnRestoreIni() override { return false; }
};
} // namespace

std::optional<CPlacementStore::Value> CRegistryPlacementStore::read(const QString& keyPath, const QString& name) const
{
    auto store = RegistryStore::instance(RegistryStore::Root::CurrentUser);
    if (!store) return std::nullopt;
    const std::optional<platform::RegistryValue> v = store->value(keyPath, name);
    if (!v) return std::nullopt;
    // Data of another type is handed over as well; the flag tells the caller whether it was stored
    // as binary.
    return Value {v->data, v->type == platform::RegBinary};
}

bool CRegistryPlacementStore::write(const QString& keyPath, const QString& name, const QByteArray& data)
{
    auto store = RegistryStore::instance(RegistryStore::Root::CurrentUser);
    return store && store->setValue(keyPath, name, platform::RegistryValue::fromBinary(data));
}

int CRegistryPlacementStore::readLegacyInt(const QString& section, const QString& key, int def) const
{
    // Built for each call only to ask GetIni for the path.
    const LegacyPlacementFile legacy;
    const QString path = legacy.GetIni();
    // A missing file or a directory of that name ends here with the default, before a shared
    // IniFile is requested.
    if (path.isEmpty() || !QFileInfo(path).isFile()) return def;
    auto ini = platform::IniFile::shared(path);
    return ini ? ini->integer(section, key, def) : def;
}
