#pragma once
// Creating, scanning and clearing folders; temporary files and folders; unique file names with a
// "#n" counter. Scans and clearing stay inside the folder: symbolic links are never followed.
#include "base/FileList.h"

#include <QString>

#include <functional>

namespace Utils {

constexpr unsigned ALL_ATTRIBUTES = 0xFFFFFFFFu;

// 0 on success, 1 for a path it cannot take apart (or one ending in '/'), 2 when creating failed.
int CreateDirectoryRecursive(const char* path, bool checkOnly);
bool ClearDirectory(const QString& folder);
int GetSubDirectories(QString folder, FileList* list, bool skipRelated);
bool IsRelatedDirectory(const QString& folder);
// type: a file-type number (0 .dss, 1 .ds2, 2 .wav, 3 .mp3, 4 .wma, 5 .amr, 6 .m4a) or -1 for any.
int GetDirContent(const QString& folder, FileList* list, int type, unsigned attributeMask, bool recursive);
int AppendDirContent(const QString& folder, FileList& list, int type, unsigned attributeMask, bool recursive);
void RecursiveDssFileScan(const QString& folder, FileList& list);
bool FileExistsInDirAndSubdirs(const QString& path, const QString& root, bool card);

QString TempFileName(const QString& name);
QString MakeTempDir(const QString& folder);
bool RemoveTempDir(const QString& folder);
bool FilenameInUse(const QString& name, const QString* alternativeExtension);
QString UniqueName(const QString& name, const QString* alternativeExtension);
// The counter after the last '#'; 0 (and prefix untouched) when there is none. prefix receives the
// text before that '#'.
int GetFileNr(QString* prefix, const QString& name);

// Splits a trailing "#<digits>" counter off a base name ("memo#3" -> "memo", 3); "my#notes" and a name
// without '#' are left whole and counter unchanged. True when a counter was split off.
bool SplitNameCounter(QString& base, long long& counter);
// The counter part of a unique name: base name and extension split at a trailing "#<digits>".
// Shared by the file-operation job, which counts its own entered targets as taken.
QString NextUniqueName(const QString& name, const std::function<bool(const QString&)>& inUse);

} // namespace Utils
