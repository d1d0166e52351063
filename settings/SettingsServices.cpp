#include "settings/SettingsServices.h"

#include "platform/ServiceRoot.h"

namespace settings {

void installDefaults(platform::ServiceRoot&) { }

} // namespace settings
