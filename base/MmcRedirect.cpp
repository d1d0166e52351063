#include "base/MmcRedirect.h"

#include <atomic>

namespace MmcRedirect {

namespace {
std::atomic<IMmcRedirect*> g_redirect {nullptr};
}

void Set(IMmcRedirect* redirect)
{
    g_redirect.store(redirect);
}
IMmcRedirect* Get()
{
    return g_redirect.load();
}

bool IsActive(int features)
{
    IMmcRedirect* r = g_redirect.load();
    return r && r->IsActive(features);
}

bool IsOnClientDrive(const QString& path)
{
    IMmcRedirect* r = g_redirect.load();
    return r && !path.isEmpty() && r->IsActive(FEATURE_FILES) && r->IsOnClientDrive(path);
}

MmcFunctionTable* FileTable()
{
    IMmcRedirect* r = g_redirect.load();
    return (r && r->IsActive(FEATURE_FILES)) ? r->Table() : nullptr;
}

} // namespace MmcRedirect
