// The WAV converter of the quality check, for the tests: the library's own conversion.
#include "dictfile/DictationConversion.h"

#include <QFile>

extern "C" __attribute__((visibility("default"))) int sonvert(const char* dictation, const char* wav)
{
    return Dss::ConvertToWav(QFile::decodeName(dictation), QFile::decodeName(wav));
}
