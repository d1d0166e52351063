// The suite's own converter plug-in: a dictation as a 16-bit mono WAV file at 22050 Hz, decrypted with the
// given password when it is encrypted.
#include "dictfile/frames/CConvWav.h"

#include <QFile>

#include <cstdlib>
#include <cstring>

namespace {
constexpr int kRateIndex = 4; // 22050 Hz

char* copyText(const char* text)
{
    char* out = static_cast<char*>(std::malloc(std::strlen(text) + 1));
    if (out) std::strcpy(out, text);
    return out;
}
} // namespace

extern "C" {

__attribute__((visibility("default"))) int _GetFilterTyp()
{
    return 1;
}

// The filter text in the language asked for; the caller frees it with free().
__attribute__((visibility("default"))) char* _GetLocalFilter(int languageId)
{
    return copyText((languageId & 0x3FF) == 7 ? "Wave-Datei 16 Bit, 22050 Hz (*.wav)|*.wav|"
                                              : "Wave file 16 bit, 22050 Hz (*.wav)|*.wav|");
}

__attribute__((visibility("default"))) int _WriteFileEx(
    const char* source, const char* target, const char* password, int, int)
{
    if (!source || !target) return 1;
    CConvWav converter;
    return converter.ConvertToWave(QFile::decodeName(source), QFile::decodeName(target), kRateIndex,
        password ? QString::fromUtf8(password) : QString(), false, 0, QString());
}
}
