/*
 * Maps the public options onto the positional arguments of the converters in frames; it keeps no
 * state between calls.
 */
#include "dictfile/DictationConversion.h"

#include "dictfile/frames/CConvWav.h"
#include "dictfile/frames/DssAudioExport.h"

#include <iterator>

namespace Dss {

int ConvertToWav(const QString& dictation, const QString& wav, const WavOptions& options)
{
    // RATE_COUNT stays when no entry matches, so an unlisted rate reaches the converter as an
    // invalid index; 16000 gives index 3.
    int rateIndex = CConvWav::RATE_COUNT;
    for (int i = 0; i < int(std::size(WavRates)); ++i)
        if (WavRates[i] == options.sampleRate) rateIndex = i;
    return CConvWav().ConvertToWave(
        dictation, wav, rateIndex, options.password, !options.gain, int(options.sections), options.separator);
}

QString ExtractSections(const QString& dictation, Sections sections, const QString& target, const QString& password,
    const QString& separator)
{
    return DssAudio::ConvertFile(dictation, int(sections), password, target, separator);
}

} // namespace Dss
