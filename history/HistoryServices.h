#pragma once
// What the dictation-history library installs in the service root. The document log that the monitor
// asks comes with the text-documents workflow; the arrival beep is a hook that keeps the desktop's beep
// while empty.
namespace platform {
class ServiceRoot;
}

namespace history {
void installDefaults(platform::ServiceRoot& root);
} // namespace history
