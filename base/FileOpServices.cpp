#include "base/FileOpServices.h"

#include <atomic>

namespace FileOpServices {

namespace {
std::atomic<IUserAccessInfo*> g_user{nullptr};
std::atomic<IDictationHeaderService*> g_header{nullptr};
std::atomic<IFileOpMessages*> g_messages{nullptr};
std::atomic<IMachineSettings*> g_settings{nullptr};
std::atomic<IFileOpProgress*> g_progress{nullptr};
} // namespace

void SetUserAccess(IUserAccessInfo* s) { g_user.store(s); }
IUserAccessInfo* UserAccess() { return g_user.load(); }
void SetHeaderService(IDictationHeaderService* s) { g_header.store(s); }
IDictationHeaderService* HeaderService() { return g_header.load(); }
void SetMessages(IFileOpMessages* s) { g_messages.store(s); }
IFileOpMessages* Messages() { return g_messages.load(); }
void SetMachineSettings(IMachineSettings* s) { g_settings.store(s); }
IMachineSettings* MachineSettings() { return g_settings.load(); }
void SetProgress(IFileOpProgress* s) { g_progress.store(s); }
IFileOpProgress* Progress() { return g_progress.load(); }

} // namespace FileOpServices
