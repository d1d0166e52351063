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
        if (!v || v->type != platform::RegDword) return std::nullopt;
        return v->toDword();
    }
};

// The process's message box.
class ErrBoxMessages : public IFileOpMessages
{
public:
    void Warning(unsigned stringId, const QString& insert) override
    {
        CGErrBox::GetErrBox().ErrBox(CGErrBox::Warning, stringId, {insert});
    }
};
} // namespace

IMachineSettings& RegistrySettings()
{
    static RegistryMachineSettings settings;
    return settings;
}

IFileOpMessages& ErrBoxWarnings()
{
    static ErrBoxMessages messages;
    return messages;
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
void SetMessages(IFileOpMessages* s)
{
    ServiceRoot::process().install(s);
}
IFileOpMessages* Messages()
{
    if (IFileOpMessages* m = ServiceRoot::get<IFileOpMessages>()) return m;
    return &ErrBoxWarnings();
}
void SetMachineSettings(IMachineSettings* s)
{
    ServiceRoot::process().install(s);
}
IMachineSettings* MachineSettings()
{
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
