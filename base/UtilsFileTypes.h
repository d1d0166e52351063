#pragma once
// What kind of file a name holds, decided by its extension: dictations (.dss, .ds2), wave files and the
// other audio types; extension changes and filters of file lists by type. Paths are POSIX paths: only
// '/' separates folders, and the extension is the last '.' part of the last path component.
#include "base/CFiles.h"

#include <QString>

namespace Utils {

enum IDX_FILETYPES {
    IDX_NONE = -1,
    IDX_DSS = 0,
    IDX_DS2 = 1,
    IDX_WAV = 2,
    IDX_MP3 = 3,
    IDX_WMA = 4,
    IDX_AMR = 5,
    IDX_M4A = 6,
};
constexpr int IDX_FILETYPES_COUNT = 7;

// Extension of a type 0 to 6, lower case with its dot; an empty text for any other number.
const QString& GetIDXExtension(int type);
// First type whose extension ends the name; IDX_NONE when none.
int GetIDXFileType(const QString& name);
// IDX_DSS, IDX_DS2 or IDX_NONE.
int GetDictationFileType(const QString& name);
// True when name is not empty and ends in extension, ignoring case (no further boundary test).
bool IsFileExtension(const QString& extension, const QString& name);
// True when the path's last extension, dot included, equals extension ignoring case.
bool CheckExt(const QString& path, const QString& extension);

bool IsIDXFileName(const QString& name, int type);
bool IsDssFileName(const QString& name); // .dss or .ds2
bool IsWavFileName(const QString& name);
bool IsAMRFileName(const QString& name);
bool IsM4AFileName(const QString& name);
bool IsKorvoSoftPlayableFile(const QString& name);
bool IsKorvoSoftSupportedAudioFileExtension(const QString& name);
// A supported audio file, or a text document of a supported format.
bool IsKorvoSoftSupportedFileExtension(const QString& name);

// ".ds2" for a .dss name, ".dss" for a .ds2 name, empty otherwise.
QString GetAlternativeDictExtension(const QString& name);
// Appends the extension of type; false (name unchanged) for a type outside 0 to 6.
bool AddExt(QString& name, int type);
// The path with its extension replaced; a missing dot is put in, an empty extension removes it.
QString ChangeExt(const QString& path, const QString& extension);
// The path with addition put between base name and extension.
QString AddToBase(const QString& path, const QString& addition);

// Filters keep the order of the entries left.
CFiles& IDXFiles(CFiles& list, int type);
CFiles& DssFiles(CFiles& list);
int NumIDXFiles(const CFiles& list, int type);
int NumDssFiles(const CFiles& list);
bool IsOnlyIDXFiles(const CFiles& list, int type);
bool IsOnlyDictationFiles(const CFiles& list);
bool IsOnlyDssFiles(const CFiles& list);
bool IsOnlyDs2Files(const CFiles& list);
bool IsOnlyWavFiles(const CFiles& list);

} // namespace Utils
