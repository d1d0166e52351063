/*
 * Builds a WAV header byte by byte, so its layout depends on neither struct packing nor the host's
 * byte order. Write empties an existing file; Fix later reads the same 44 bytes back and changes
 * only the two size fields, so sample rate and format stay as Write set them.
 */
#include "dictfile/frames/WaveFileHeader.h"

#include <QFile>
#include <cstdint>
#include <cstring>

namespace {
void putU16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
// Low byte first, as RIFF wants: 22050 is 0x5622 and becomes 22 56 00 00.
void putU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
} // namespace

int WaveFileHeader::Write(const QString& path, int sampleRate)
{
    uint8_t h[SIZE];
    std::memcpy(h, "RIFF", 4);
    putU32(h + 4, 80);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    putU32(h + 16, 16);
    putU16(h + 20, 1);
    putU16(h + 22, 1);
    putU32(h + 24, uint32_t(sampleRate));
    // Bytes per second: one channel with two bytes a sample, so 22050 gives 44100.
    putU32(h + 28, uint32_t(sampleRate) * 2);
    putU16(h + 32, 2);
    putU16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    putU32(h + 40, 0);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 4;
    f.write(reinterpret_cast<const char*>(h), 12);
    f.write(reinterpret_cast<const char*>(h + 12), 24);
    f.write(reinterpret_cast<const char*>(h + 36), 8);
    f.close();
    return 0;
}

int WaveFileHeader::Fix(const QString& path)
{
    QFile f(path);
    if (!f.exists() || !f.open(QIODevice::ReadWrite)) return 4;
    const qint64 length = f.size();
    if (length < SIZE || !f.seek(0)) return 43;
    uint8_t h[SIZE];
    if (f.read(reinterpret_cast<char*>(h), SIZE) != SIZE) return 43;
    // Sizes are 32-bit: a longer file keeps the largest value that fits.
    auto clip = [](qint64 v) { return uint32_t(v > 0xFFFFFFFFll ? 0xFFFFFFFFll : v); };
    // Each size leaves out what precedes its data: a 1044-byte file gets 1036 here and 1000 below.
    putU32(h + 4, clip(length - 8));
    putU32(h + 40, clip(length - SIZE));
    if (!f.seek(0)) return 43;
    const bool ok = f.write(reinterpret_cast<const char*>(h), 12) == 12
        && f.write(reinterpret_cast<const char*>(h + 12), 24) == 24
        && f.write(reinterpret_cast<const char*>(h + 36), 8) == 8;
    f.close();
    return ok ? 0 : 10;
}
