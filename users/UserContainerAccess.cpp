/*
 * Asks for the running container anew on each call and keeps no copy.
 */
#include "users/UserContainerAccess.h"

#include "users/UserContainer.h"

namespace users {

QString GlobalUserFolder()
{
    CUserContainer* c = AfxGetUserContainerAppPtr();
    return c ? c->GetServerPath() : QString();
}

} // namespace users
