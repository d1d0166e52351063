#include "base/BaseServices.h"

#include "base/FileOpServices.h"
#include "platform/ServiceRoot.h"

namespace base {

void installDefaults(platform::ServiceRoot& root)
{
    root.install(&FileOpServices::RegistrySettings());
    root.install(&FileOpServices::ErrBoxWarnings());
}

} // namespace base
