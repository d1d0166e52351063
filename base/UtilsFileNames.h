#pragma once
// File-name tests and the extension rewrite shared by several subsystems.
#include <QString>

namespace Utils {

// True when the extension of the path's last component (with its dot) equals extension, ignoring case;
// compared over at most 256 bytes.
bool HasExtension(const QString& path, const QString& extension);
// The path with its extension replaced (a dot is added when extension has none).
QString ReplaceExtension(const QString& path, const QString& extension);
// A name of 1 to 256 characters without \ : / * ? " < > |.
bool IsValidFileName(const QString& name);

} // namespace Utils
