#pragma once
// File-name tests and the extension rewrite shared by several subsystems.
#include "base/UtilsPaths.h"

#include <QString>

namespace Utils {

// True when the extension of the path's last component (with its dot) equals extension, ignoring case;
// compared over at most 256 bytes.
bool HasExtension(const QString& path, const QString& extension);
// The path with its extension replaced (a dot is added when extension has none).
QString ReplaceExtension(const QString& path, const QString& extension);
// IsValidFileName: see UtilsPaths.h.

} // namespace Utils
