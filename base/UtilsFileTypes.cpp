/*
 * Sorts file names into types by comparing their ends with one table of extensions. The type
 * number is the index into that table, and the audio name tests, filters, counts and list checks
 * rest on IsFileExtension with its entries. CheckExt and the extension rewrites use the path
 * helpers instead, which split off the last extension.
 */
#include "base/UtilsFileTypes.h"

#include "base/TextDocumentLookup.h"
#include "base/UtilsPaths.h"

#include <algorithm>
#include <array>

namespace Utils {

namespace {

// Entries must stand in the order of the IDX_ numbers, which index them.
const std::array<QString, IDX_FILETYPES_COUNT>& table()
{
    static const std::array<QString, IDX_FILETYPES_COUNT> t = {
        QStringLiteral(".dss"),
        QStringLiteral(".ds2"),
        QStringLiteral(".wav"),
        QStringLiteral(".mp3"),
        QStringLiteral(".wma"),
        QStringLiteral(".amr"),
        QStringLiteral(".m4a"),
    };
    return t;
}

template<class Pred> int countIf(const CFiles& list, Pred pred)
{
    return int(std::count_if(list.begin(), list.end(), pred));
}

} // namespace

const QString& GetIDXExtension(int type)
{
    // Returned by reference, so it must outlive the call.
    static const QString none;
    return type >= 0 && type < IDX_FILETYPES_COUNT ? table()[size_t(type)] : none;
}

bool IsFileExtension(const QString& extension, const QString& name)
{
    // An empty extension matches each non-empty name, and ".dss" alone counts as a .dss name.
    return !name.isEmpty() && name.size() >= extension.size()
        && QStringView(name).right(extension.size()).compare(extension, Qt::CaseInsensitive) == 0;
}

int GetIDXFileType(const QString& name)
{
    for (int i = 0; i < IDX_FILETYPES_COUNT; ++i)
        if (IsFileExtension(table()[size_t(i)], name)) return i;
    return IDX_NONE;
}

int GetDictationFileType(const QString& name)
{
    // Relies on IDX_DSS and IDX_DS2 being neighbours in the table.
    for (int i = IDX_DSS; i <= IDX_DS2; ++i)
        if (IsFileExtension(table()[size_t(i)], name)) return i;
    return IDX_NONE;
}

bool CheckExt(const QString& path, const QString& extension)
{
    return GetExt(path).compare(extension, Qt::CaseInsensitive) == 0;
}

bool IsIDXFileName(const QString& name, int type)
{
    // The range test is needed: an unknown type has an empty extension, which IsFileExtension
    // would accept for any non-empty name.
    return !name.isEmpty() && type >= 0 && type < IDX_FILETYPES_COUNT && IsFileExtension(GetIDXExtension(type), name);
}

bool IsDssFileName(const QString& name)
{
    return GetDictationFileType(name) != IDX_NONE;
}
bool IsWavFileName(const QString& name)
{
    return IsIDXFileName(name, IDX_WAV);
}
bool IsAMRFileName(const QString& name)
{
    return IsIDXFileName(name, IDX_AMR);
}
bool IsM4AFileName(const QString& name)
{
    return IsIDXFileName(name, IDX_M4A);
}
bool IsKorvoSoftPlayableFile(const QString& name)
{
    return IsDssFileName(name) || IsWavFileName(name);
}

bool IsKorvoSoftSupportedAudioFileExtension(const QString& name)
{
    // .mp3 and .wma have type numbers but are not accepted here.
    return IsKorvoSoftPlayableFile(name) || IsAMRFileName(name) || IsM4AFileName(name);
}

bool IsKorvoSoftSupportedFileExtension(const QString& name)
{
    // Without an installed lookup the answer is -1, so just the audio types pass.
    return IsKorvoSoftSupportedAudioFileExtension(name) || TextDocumentLookup::SupportedTextExtension(name) != -1;
}

QString GetAlternativeDictExtension(const QString& name)
{
    switch (GetDictationFileType(name)) {
    case IDX_DSS: return GetIDXExtension(IDX_DS2);
    case IDX_DS2: return GetIDXExtension(IDX_DSS);
    default: return {};
    }
}

bool AddExt(QString& name, int type)
{
    if (type < 0 || type >= IDX_FILETYPES_COUNT) return false;
    name += GetIDXExtension(type);
    return true;
}

QString ChangeExt(const QString& path, const QString& extension)
{
    // With "a.wav", "mp3" and ".mp3" both give "a.mp3", and an empty extension gives "a".
    QString out = GetNoExt(path);
    if (!extension.isEmpty() && !extension.startsWith(u'.')) out += u'.';
    return out + extension;
}

QString AddToBase(const QString& path, const QString& addition)
{
    // "b.dss" with "_1" becomes "b_1.dss".
    return GetNoExt(path) + addition + GetExt(path);
}

CFiles& IDXFiles(CFiles& list, int type)
{
    // remove_if moves the kept names forward in order and erase cuts off the rest. A type outside
    // 0 to 6 matches nothing and empties the list.
    list.erase(std::remove_if(list.begin(), list.end(), [type](const QString& n) { return !IsIDXFileName(n, type); }),
        list.end());
    return list;
}

CFiles& DssFiles(CFiles& list)
{
    list.erase(
        std::remove_if(list.begin(), list.end(), [](const QString& n) { return !IsDssFileName(n); }), list.end());
    return list;
}

int NumIDXFiles(const CFiles& list, int type)
{
    return countIf(list, [type](const QString& n) { return IsIDXFileName(n, type); });
}

int NumDssFiles(const CFiles& list)
{
    return countIf(list, [](const QString& n) { return IsDssFileName(n); });
}

bool IsOnlyIDXFiles(const CFiles& list, int type)
{
    // An empty list passes, so a caller that needs at least one file must test for that itself.
    return std::all_of(list.begin(), list.end(), [type](const QString& n) { return IsIDXFileName(n, type); });
}

bool IsOnlyDictationFiles(const CFiles& list)
{
    // A mix of .dss and .ds2 passes here but fails both IsOnlyDssFiles and IsOnlyDs2Files.
    return std::all_of(list.begin(), list.end(), [](const QString& n) { return IsDssFileName(n); });
}

bool IsOnlyDssFiles(const CFiles& list)
{
    return IsOnlyIDXFiles(list, IDX_DSS);
}
bool IsOnlyDs2Files(const CFiles& list)
{
    return IsOnlyIDXFiles(list, IDX_DS2);
}
bool IsOnlyWavFiles(const CFiles& list)
{
    return IsOnlyIDXFiles(list, IDX_WAV);
}

} // namespace Utils
