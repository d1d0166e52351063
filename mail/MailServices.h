#pragma once
// What the mail library installs: the real mail module factory (IMailModules), after the one-time set-up
// of GMime and libcurl.
namespace platform {
class ServiceRoot;
}

namespace mail {
void installDefaults(platform::ServiceRoot& root);
} // namespace mail
