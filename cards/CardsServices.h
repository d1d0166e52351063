#pragma once
// What the recorders-and-cards library installs in the service root: the card-access module of remote
// sessions (the process's binding) as the file route and header image of the libraries below. The eject
// veto is the program's main window's; the vendor lookup and the wizard runner are hooks that keep the
// library's own behaviour while empty.
namespace platform {
class ServiceRoot;
}

namespace cards {
void installDefaults(platform::ServiceRoot& root);
} // namespace cards
