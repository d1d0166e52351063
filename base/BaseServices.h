#pragma once
// What the application base installs in the service root for itself: the machine settings and the message
// box of file operations.
namespace platform {
class ServiceRoot;
}

namespace base {
void installDefaults(platform::ServiceRoot& root);
} // namespace base
