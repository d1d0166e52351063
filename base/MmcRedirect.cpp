/*
 * Looks the redirect up in the service root on each query, so an install or removal shows at the
 * next call and no redirect reads as inactive.
 */
#include "base/MmcRedirect.h"

#include "platform/ServiceRoot.h"

using platform::ServiceRoot;

namespace MmcRedirect {

void Set(IMmcRedirect* redirect)
{
    ServiceRoot::process().install(redirect);
}
IMmcRedirect* Get()
{
    return ServiceRoot::get<IMmcRedirect>();
}

bool IsActive(int features)
{
    IMmcRedirect* r = Get();
    return r && r->IsActive(features);
}

bool IsOnClientDrive(const QString& path)
{
    IMmcRedirect* r = Get();
    // The redirect judges a path only while it serves files.
    return r && !path.isEmpty() && r->IsActive(FEATURE_FILES) && r->IsOnClientDrive(path);
}

MmcFunctionTable* FileTable()
{
    IMmcRedirect* r = Get();
    return (r && r->IsActive(FEATURE_FILES)) ? r->Table() : nullptr;
}

} // namespace MmcRedirect
