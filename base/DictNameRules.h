#pragma once
// The few file-type rules that paths and file operations need: the two dictation extensions count as
// one dictation. Kept private to these files; the file-type table of the application base gives the same
// answers.
#include <QString>

namespace DictNameRules {
bool IsDssFileName(const QString& name);              // ends in .dss or .ds2, ignoring case
QString GetAlternativeDictExtension(const QString& name); // ".ds2" <-> ".dss", else empty
QString ChangeExt(const QString& path, const QString& ext);
bool IsSupportedAudioFile(const QString& name);       // dss, ds2, wav, amr, m4a
} // namespace DictNameRules
