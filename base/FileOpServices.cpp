#include "base/FileOpServices.h"

#include "platform/RegistryStore.h"

#include <atomic>

namespace FileOpServices {

namespace {
// The machine-wide registry store, used unless a program installs its own settings source.
class RegistryMachineSettings : public IMachineSettings
{
public:
    std::optional<std::uint32_t> ReadDword(const QString& key, const QString& name) const override
    {
        auto store = platform::RegistryStore::instance(platform::RegistryStore::Root::LocalMachine);
        if (!store) return std::nullopt;
        const std::optional<platform::RegistryValue> v = store->value(key, name);
        if (!v || v->type != platform::RegDword) return std::nullopt;
        return v->toDword();
    }
};
RegistryMachineSettings g_registrySettings;

std::atomic<IUserAccessInfo*> g_user {nullptr};
std::atomic<IDictationHeaderService*> g_header {nullptr};
std::atomic<IFileOpMessages*> g_messages {nullptr};
std::atomic<IMachineSettings*> g_settings {&g_registrySettings};
std::atomic<IFileOpProgress*> g_progress {nullptr};
} // namespace

void SetUserAccess(IUserAccessInfo* s)
{
    g_user.store(s);
}
IUserAccessInfo* UserAccess()
{
    return g_user.load();
}
void SetHeaderService(IDictationHeaderService* s)
{
    g_header.store(s);
}
IDictationHeaderService* HeaderService()
{
    return g_header.load();
}
void SetMessages(IFileOpMessages* s)
{
    g_messages.store(s);
}
IFileOpMessages* Messages()
{
    return g_messages.load();
}
void SetMachineSettings(IMachineSettings* s)
{
    g_settings.store(s);
}
IMachineSettings* MachineSettings()
{
    return g_settings.load();
}
void SetProgress(IFileOpProgress* s)
{
    g_progress.store(s);
}
IFileOpProgress* Progress()
{
    return g_progress.load();
}

} // namespace FileOpServices
