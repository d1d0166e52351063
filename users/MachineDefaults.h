#pragma once
// The project's default machine settings (users/data/machine-defaults.reg): values every installation
// needs in the machine store, such as the keys of the password store.
#include <QString>

namespace platform {
class RegistryStore;
}

namespace users {

// The installed file when it exists, else the one in the source tree (for tests and benchmarks).
QString DefaultMachineSettingsFile();

// Copies every value of the file (a registry export of HKEY_LOCAL_MACHINE) into the store, keeping
// values the store already holds. One write. False with a reason when the file cannot be read or the
// store not written.
bool LoadMachineDefaults(const QString& regFile, platform::RegistryStore& store, QString* error = nullptr);
// The same into the process's machine store.
bool LoadMachineDefaults(const QString& regFile, QString* error = nullptr);

} // namespace users
