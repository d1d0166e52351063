/*
 * Resolves the stored path anew on each call, leaving m_Path unchanged.
 */
#include "users/CSupervisedBox.h"

#include "base/UtilsPaths.h"
#include "users/UserContainerAccess.h"

QString CSupervisedBox::GetPath() const
{
    return Utils::MakeAbsPath(m_Path, users::GlobalUserFolder());
}
