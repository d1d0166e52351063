#pragma once
// Files on a recorder or card. Recorders write names in any case ("HVConf.ini", "hvconf.ini") and a
// card may be mounted case-sensitive, so names below a drive root match ignoring case. Paths on the
// client drive of a remote session go through the card-access module, which matches them itself.
#include <QString>

namespace CardFiles {

// root and a relative path joined with one '/'.
QString Join(const QString& root, const QString& relative);
// The path as it exists on disk, its missing components matched ignoring case (one listing per
// folder); empty when there is no such entry. Client-drive paths are returned unchanged.
QString ExistingPath(const QString& path);
// The access test of the C runtime (mode 0 exists, 2 write, 4 read, 6 both); true when it passes.
bool Access(const QString& path, int mode);
// A value of a configuration file on the card (Windows-1252), cut to size - 1 characters, as the
// private-profile reader with a buffer of size characters gives it; the default when missing.
QString ProfileString(
    const QString& path, const QString& section, const QString& key, const QString& defaultValue, int size);

} // namespace CardFiles
