#pragma once
// New dictations made of selected sections of an existing one: all audio, only its instruction marks or
// only the gaps between them, each optionally preceded by a separator dictation.
#include <QString>

class CDssFileWave;

namespace DssAudio {
enum ExportMode { EXPORT_ALL = 0, EXPORT_GAPS = 1, EXPORT_MARKS = 2, EXPORT_GAPS_KEEP_UUID = 3 };

// On an open dictation: writes the sections to target (when given and no file of that name exists) or to
// a private temporary file; answers the new dictation's path, or an empty text on any failure (a partly
// written output is removed).
QString ExportAudio(CDssFileWave& source, int mode, const QString& target, const QString& separator);
// Opens the source (with the password when given) and exports from it.
QString ConvertFile(
    const QString& source, int mode, const QString& password, const QString& target, const QString& separator);
} // namespace DssAudio
