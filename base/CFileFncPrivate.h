#pragma once
// What the sources of CFileFnc share (the pair list, the local road, the card road): for them only, not for
// its callers.
#include "platform/PathBytes.h"

#include <QString>

#include <sys/stat.h>

namespace cfilefnc {

// Whether anything is at the path, a link not followed.
inline bool lexists(const QString& p)
{
    struct stat st
    { };
    return lstat(platform::pathBytes(p).constData(), &st) == 0;
}

} // namespace cfilefnc
