#pragma once
// How the users library finds the running application's user container: the application object
// registers it (see UserContainer.h); until then the answers are empty.
#include <QString>

class IDssUserContainer;

namespace users {

// The global user folder ("GlobalUserDir") of the registered container; empty without one.
QString GlobalUserFolder();
// The registered container's encryption rules and passwords as the dictation-file services take them;
// registering a container installs it (DssServices::SetUserContainer).
IDssUserContainer* DssUserContainerSeam();

} // namespace users
