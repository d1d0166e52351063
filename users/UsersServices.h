#pragma once
// What the users library installs in the service root: its own login dialogs. The question about an
// absent user comes with the settings pages.
namespace platform {
class ServiceRoot;
}

namespace users {
void installDefaults(platform::ServiceRoot& root);
} // namespace users
