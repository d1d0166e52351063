#pragma once
// The wizard's path functions beside base's (base/SpecialFolders.h: the placeholder table, expansion,
// appending parts). Paths use "/"; the drive part is the letter form "E:" where a path has one.
// Configuration fields hold at most 259 characters, as on the other workstations.
#include <QString>

namespace netwizard {

constexpr qsizetype kMaxPathChars = 259;

QString SplitDrive(const QString& path); // "E:" or empty
QString SplitDir(const QString& path); // the folders after the drive, ending in "/"
QString SplitFileTitle(const QString& path); // the file name without its extension
QString SplitExtension(const QString& path); // the extension with its dot
QString GetFileNameOfPath(const QString& path); // file name and extension

QString ReplaceDrive(const QString& path, const QString& drive);
QString ReplaceDir(const QString& path, const QString& dir);
QString ReplaceFileTitle(const QString& path, const QString& title);
QString ReplaceExtension(const QString& path, const QString& extension); // with or without its dot
// The file name of a in the folder of b; the folder of a with the file name of b.
QString CombineFileWithFolderOf(const QString& a, const QString& b);
QString CombineFolderWithFileOf(const QString& a, const QString& b);

// A path below a folder: path holds the folder on entry; the sub-folder is appended (null: the program's
// name; empty: nothing), the folder made when create is set, then the file (null: the program's name
// with ".ini"; empty: a trailing "/"). On failure, or beyond 259 characters, path becomes empty.
bool GetModuleRelativePath(QString& path, const char* file, const char* subFolder, bool create);
// The same below base (empty: the current folder), a special folder, or the program's folder.
bool GetBaseRelativePath(QString& out, const QString& base, const char* file, const char* subFolder, bool create);
QString GetBaseRelativePath(const QString& base, const char* file, const char* subFolder, bool create);
bool GetSpecialFolderRelativePath(QString& out, int csidl, const char* file, const char* subFolder, bool create);
QString GetSpecialFolderRelativePath(int csidl, const char* file, const char* subFolder, bool create);
bool GetModuleFolderRelativePath(QString& out, const char* file, const char* subFolder, bool create);
QString GetModuleFolderRelativePath(const char* file, const char* subFolder); // never creates

// The table row whose name equals the whole text, brackets and case included, or -1.
int FindPlaceholderByName(const QString& name);
// The table row with the special-folder number, or -1.
int FindPlaceholderById(int csidl);
// The special-folder number of the text's leading placeholder; -1 when it has none or an unknown one.
int GetPlaceholderFolderId(const QString& text);
// The placeholder of the number with sub-folder and file appended as Utils::AppendSubFolderAndFile
// appends them (never creating); false with an empty result for a number not in the table.
bool GetPlaceholderName(QString& out, int csidl, const char* file, const char* subFolder);
QString GetPlaceholderName(int csidl, const char* file, const char* subFolder);

// Utils::ExpandFolderPlaceholder, failing (empty output) also when the result is longer than the 259
// characters a configuration field holds.
bool ExpandFolderPlaceholderW(QString& out, const QString& text);
QString ExpandFolderPlaceholderW(const QString& text);

// An administrator is a process that can write the machine's registry store: its file and its folder, or
// while the file is missing the nearest folder on its path that exists.
bool IsUserAdmin();

} // namespace netwizard
