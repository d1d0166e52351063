/*
 * Finds the default settings file, parses it into a temporary registry store and copies what is
 * missing into the machine store under a single transaction.
 */
#include "users/MachineDefaults.h"

#include "platform/RegistryStore.h"

#include <QFile>
#include <QFileInfo>

using platform::RegistryStore;

namespace users {

QString DefaultMachineSettingsFile()
{
#ifdef ZURUZI_MACHINE_DEFAULTS_INSTALLED
    // The path is fixed at build time but the file may be absent at run time, hence the test. The
    // source path is returned untested.
    if (QFileInfo::exists(QStringLiteral(ZURUZI_MACHINE_DEFAULTS_INSTALLED)))
        return QStringLiteral(ZURUZI_MACHINE_DEFAULTS_INSTALLED);
#endif
#ifdef ZURUZI_MACHINE_DEFAULTS_SOURCE
    return QStringLiteral(ZURUZI_MACHINE_DEFAULTS_SOURCE);
#else
    return {};
#endif
}

namespace {

// Walks the key tree recursively and stops at the first failed write. Values already in the target
// win over the defaults.
bool copyKey(RegistryStore& from, RegistryStore& to, const QString& key)
{
    for (const QString& name : from.valueNames(key)) {
        if (to.value(key, name)) continue;
        const auto v = from.value(key, name);
        if (v && !to.setValue(key, name, *v)) return false;
    }
    for (const QString& sub : from.subKeys(key))
        if (!copyKey(from, to, key.isEmpty() ? sub : key + u'\\' + sub)) return false;
    return true;
}

} // namespace

bool LoadMachineDefaults(const QString& regFile, RegistryStore& store, QString* error)
{
    QFile f(regFile);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot read %1: %2").arg(regFile, f.errorString());
        return false;
    }
    RegistryStore defaults(QString(), RegistryStore::Root::LocalMachine);
    defaults.parseText(f.readAll());
    RegistryStore::Transaction t(store);
    if (!t.isActive()) {
        if (error) *error = t.errorString();
        return false;
    }
    // commit is reached only after the whole tree has been copied.
    if (!copyKey(defaults, store, QString()) || !t.commit()) {
        if (error) *error = t.errorString().isEmpty() ? store.errorString() : t.errorString();
        return false;
    }
    return true;
}

bool LoadMachineDefaults(const QString& regFile, QString* error)
{
    auto store = RegistryStore::instance(RegistryStore::Root::LocalMachine);
    return LoadMachineDefaults(regFile, *store, error);
}

} // namespace users
