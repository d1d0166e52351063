#pragma once
// Path helpers of the application base: taking POSIX paths apart and putting them together, comparing
// and validating them, existence and access tests, and the kind of session the process runs in.
// A .dss and a .ds2 file of the same base name count as the same dictation throughout. Paths on the
// client drive of a remote session go through the card-access route (base/FileAccess.h).
#include <QString>

namespace Utils {

enum SESSION {
    SESSION_QUERY_FAILED = 0,
    SESSION_CONSOLE = 1,
    SESSION_CITRIX = 2,
    SESSION_RDP = 3,
    SESSION_UNDETERMINED = -1,
};

// The kind of session, decided once from the environment and cached for the process.
SESSION GetSession();

// Splitting and joining. A path is drive (always empty here), folder (ending in '/'), base name and
// extension (with its dot).
QString GetDrive(const QString& path);
QString GetPath(const QString& path); // folder with its trailing separator
QString GetFileName(const QString& path); // base name and extension
QString GetBaseName(const QString& path);
QString GetExt(const QString& path);
QString GetNoExt(const QString& path); // folder and base name
void PathEndsWithSlash(QString& path, bool add);
// path without any trailing separators; the root "/" stays.
QString WithoutTrailingSlashes(QString path);
QString AddFileNameToPath(const QString& folder, const QString& name);
bool ParsePath(QString path, int index, QString* out);
void HidePathBeforeChar(QString& path, QChar c);
char DevBitsToDriveChar(unsigned long unitMask);
QString DevBitsToDriveString(unsigned long unitMask);

// Normalising, comparing, relating.
QString CleanFileName(const QString& path);
QString CleanRelativeFileName(const QString& path);
bool IsSameFileName(const QString& a, const QString& b, bool dictation = false);
QString GetRelativePath(const QString& path, const QString& base, bool keepDots = false);
bool IsSubPath(const QString& path, const QString& base, bool strict = false);
bool IsRelPath(const QString& path);
QString MakeAbsPath(const QString& path, const QString& base, bool* wasRelative = nullptr);
QString ChangeRootPath(const QString& path, const QString& oldRoot, const QString& newRoot);

// Validity.
// A name of 1 to 256 characters, not "." or "..", without \ / : * ? " < > | or NUL.
bool IsValidFileName(const QString& name);
bool IsValidFileName(const char* name);
bool IsValidPathName(QString& path);

// Existence, access, attributes, capacity.
bool FileExists(const QString& path, bool card = false);
bool IsValidDirectory(const QString& path, int accessMode = 0);
bool FileAccessOK(const QString& path, bool write);
bool SetFileAttributesA(const QString& path, bool archive, bool readOnly, bool card = false);
bool deleteFile(QString& path);
int GetVolumeCapacity(
    const QString& path, QString& total, unsigned totalSuffixId, QString& free, unsigned freeSuffixId, bool decimal);

} // namespace Utils

namespace UtilsTesting {
// Forgets the cached session kind, so a test can decide it again from a changed environment.
void ResetSessionCache();
} // namespace UtilsTesting
