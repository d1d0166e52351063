#pragma once
// The 44-byte header of a 16-bit mono PCM WAV file: written first with empty sizes, fixed up after the
// samples have been appended.
#include <QString>

namespace WaveFileHeader {
constexpr int SIZE = 44;
// 0, or 4 when the file cannot be created.
int Write(const QString& path, int sampleRate);
// 0; 4 the file cannot be opened; 43 its end cannot be found; 10 a write did not complete.
int Fix(const QString& path);
} // namespace WaveFileHeader
