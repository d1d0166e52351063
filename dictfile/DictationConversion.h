#pragma once
// The front door to converting dictations: to a 16-bit mono WAV file at a chosen rate, or to a new
// dictation made of some of its sections. An encrypted dictation is decrypted on the way with its
// password; intermediate files never leave the user's private temporary folder.
// The plug-in folder's trusted modules and the private temporary folder, for converters outside the library.
#include "container/DssPrivateTemp.h"
#include "shell/ConverterPlugins.h"

#include <QString>

namespace Dss {

// Which parts of the audio a conversion takes: all of it, the gaps between the instruction marks, or
// only the marked sections.
enum class Sections { All = 0, Gaps = 1, Marks = 2 };

// Sample rates a dictation converts to.
inline constexpr int WavRates[] = {8000, 11025, 12000, 16000, 22050, 44100};

struct WavOptions
{
    int sampleRate = 16000; // one of WavRates
    Sections sections = Sections::All;
    bool gain = true; // the automatic gain stage
    QString password; // for an encrypted dictation
    QString separator; // a dictation put before every section (Gaps, Marks), or empty
};

// 0, or the converter's error code (42 for a rate not in WavRates; see frames/CConvWav.h for the others).
int ConvertToWav(const QString& dictation, const QString& wav, const WavOptions& options = {});

// A new dictation of the sections, at target (which must not exist) or, with an empty target, in the
// private temporary folder; answers its path, or an empty text on failure.
QString ExtractSections(const QString& dictation, Sections sections, const QString& target,
    const QString& password = QString(), const QString& separator = QString());

} // namespace Dss
