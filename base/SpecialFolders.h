#pragma once
// Well-known folders: the desktop's special folders (XDG base and user directories), the folder of the
// running program, and configuration paths that begin with a folder placeholder such as "<AppData>".
// Every function answers an empty text on failure.
#include <QString>

namespace Utils {

struct FolderPlaceholder
{
    const char* placeholder; // with its angle brackets, matched with regard to case
    int csidl; // the special-folder number the configuration files were written with
};

// The 45 placeholders in table order.
const FolderPlaceholder* FolderPlaceholderTable(int* count);
// The folder that a special-folder number stands for on this desktop; empty for an unknown number.
QString SpecialFolderPath(int csidl, bool create = false);

QString GetSpecialFolderFilePath(int csidl, const char* file, const char* subFolder, bool create);
QString GetModuleFolderFilePath(const char* file, const char* subFolder);
QString ExpandFolderPlaceholder(const QString& text);
bool GetSpecialFolderFilePath(QString& out, int csidl, const char* file, const char* subFolder, bool create);
bool GetModuleFolderFilePath(QString& out, const char* file, const char* subFolder);
bool ExpandFolderPlaceholder(QString& out, const QString& text);

QString GetFileTitle(const QString& path); // base name
QString GetFileExtension(const QString& path); // extension with its dot
QString GetFolderOfPath(const QString& path); // folder ending in '/'
QString GetNameWithExtension(const QString& path);
QString PlaceInFolderOf(const QString& nameSource, const QString& folderSource);
QString ReplaceFileName(const QString& folderSource, const QString& nameSource);
QString AppendPath(const QString& path, const QString& part);
QString& AppendPathInPlace(QString& path, const QString& part);
QString WithTrailingBackslash(const QString& path);
QString& AddTrailingBackslash(QString& path);

// Appends sub-folder and file to the folder in buffer (null: the program's base name, for the file with
// ".ini"; empty: nothing, for the file a trailing separator), creating the folder when asked.
bool AppendSubFolderAndFile(QString& buffer, const char* file, const char* subFolder, bool create);
int GetPlaceholderLength(const QString& text);
int FindFolderPlaceholder(const QString& placeholder);

// The running program's file name without folder and extension; empty when unknown.
QString ProgramBaseName();

} // namespace Utils
