#pragma once
// What the UI-controls library installs in the service root: the registry store of window placements
// and the runner of the file dialog.
namespace platform {
class ServiceRoot;
}

namespace controls {
void installDefaults(platform::ServiceRoot& root);
} // namespace controls
