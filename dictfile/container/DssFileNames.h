#pragma once
// Names of dictation copies: free numbered names beside an existing dictation, and names of
// temporary copies.
#include <QString>

// When path exists, rewrites it so that neither its ".dss" nor its ".ds2" form exists ("A.dss" becomes
// "A#0.dss", "A#7.ds2" continues with "A#7", "A#8" ...).
void MakeUniqueDssName(QString& path);

// True when the file exists; the extension is also tried in upper case, as recorders write it.
bool DssNameExists(const QString& path);

namespace Utils {
// Name of a temporary copy: the file's name, a time stamp, the extension with its last character
// replaced by "_"; in the file's own folder, or in the folder named by TEMP or TMP when asked.
QString MakeDssTempFileName(const QString& path, bool useTempFolder);
} // namespace Utils

namespace DssFileUtils {
// The name of a temporary copy in the file's own folder.
QString TempCopyName(const QString& path);
// A new, empty partial file (base/PartialFiles.h) beside path, for a copy that is to replace it; the
// partial files of killed writers in that folder go first. Empty on failure.
QString NewPartialCopy(const QString& path);
// A second link to path under a new partial name beside it (partial receives it). False where the file
// system has no links.
bool LinkPartialCopy(const QString& path, QString& partial);
// Flushes the folder of path, so that a rename in it survives a power loss.
void SyncFolderOf(const QString& path);
// Flushes the file to the disk; false on failure.
bool SyncFile(const QString& path);
} // namespace DssFileUtils
