/*
 * Forwards each setter and getter to the service root, where the interface type picks the slot, so
 * no pointer to an installed service is kept here. A getter can return null when its slot is
 * empty, except MachineSettings, which then falls back to the registry reader.
 */
#include "base/FileOpServices.h"

#include "base/CGErrBox.h"
#include "platform/RegistryStore.h"
#include "platform/ServiceRoot.h"

using platform::ServiceRoot;

namespace FileOpServices {

namespace {
// The machine-wide registry store.
class RegistryMachineSettings : public IMachineSettings
{
public:
    std::optional<std::uint32_t> ReadDword(const QString& key, const QString& name) const override
    {
        auto store = platform::RegistryStore::instance(platform::RegistryStore::Root::LocalMachine);
        if (!store) return std::nullopt;
        const std::optional<platform::RegistryValue> v = store->value(key, name);
        // A value stored under another type reads as missing and is not converted.
        if (!v || v->type != platform::RegDword) return std::nullopt;
        return v->toDword();
    }
};

} // namespace

IMachineSettings& RegistrySettings()
{
    // Built on the first call and shared by later ones, so callers must not delete it.
    static RegistryMachineSettings settings;
    return settings;
}

void SetUserAccess(IUserAccessInfo* s)
{
    ServiceRoot::process().install(s);
}
IUserAccessInfo* UserAccess()
{
    return ServiceRoot::get<IUserAccessInfo>();
}
void SetHeaderService(IDictationHeaderService* s)
{
    ServiceRoot::process().install(s);
}
IDictationHeaderService* HeaderService()
{
    return ServiceRoot::get<IDictationHeaderService>();
}
void SetMachineSettings(IMachineSettings* s)
{
    ServiceRoot::process().install(s);
}
IMachineSettings* MachineSettings()
{
    // The slot is asked on each call, so the fallback ends once a service is installed.
    if (IMachineSettings* m = ServiceRoot::get<IMachineSettings>()) return m;
    return &RegistrySettings();
}
void SetProgress(IFileOpProgress* s)
{
    ServiceRoot::process().install(s);
}
IFileOpProgress* Progress()
{
    return ServiceRoot::get<IFileOpProgress>();
}

} // namespace FileOpServices
