#pragma once
// What the mail library installs: the real mail module factory (IMailModules). GMime and libcurl are set up
// on their first use.
namespace platform {
class ServiceRoot;
}

namespace mail {
void installDefaults(platform::ServiceRoot& root);
} // namespace mail
