/*
 * Installs the built-in login dialogs at once and leaves the absence question to "settings".
 */
#include "users/UsersServices.h"

#include "platform/ServiceRoot.h"
#include "users/AbsenceQuestion.h"
#include "users/LoginDialogs.h"

namespace users {

void installDefaults(platform::ServiceRoot& root)
{
    root.install<ILoginDialogs>(BuiltinLoginDialogs());
    root.later<IAbsenceQuestion>("settings");
}

} // namespace users
