#pragma once
// How the users library finds the running application's user container: the application object
// registers it (see UserContainer.h); until then the answers are empty.
#include <QString>

namespace users {

// The global user folder ("GlobalUserDir") of the registered container; empty without one.
QString GlobalUserFolder();
// Installed by the user container.
void SetGlobalUserFolderSource(QString (*source)());

} // namespace users
