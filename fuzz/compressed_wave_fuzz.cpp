// Smoke inputs: 8000
// Compressed WAV files from arbitrary bytes, read as a source of PCM: the first bytes choose the format
// (tag, channels, block size, bits, samples per block) so that every decoder meets hostile data; reads
// go to the start, a jump forward and the end.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

#include "dictfile/frames/CDssFileWave.h"

namespace {
void put16(QByteArray& b, uint16_t v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}
void put32(QByteArray& b, uint32_t v)
{
    put16(b, uint16_t(v & 0xFFFF));
    put16(b, uint16_t(v >> 16));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8) return 0;
    static const uint16_t tags[] = {0x0002, 0x0006, 0x0007, 0x0011, 0x0031, 0x0001, 0xFFFE, 0x0055};
    static QTemporaryDir dir;
    const uint16_t tag = tags[data[0] % 8];
    const uint16_t channels = uint16_t(data[1] % 3);
    const uint16_t align = uint16_t(data[2] | (data[3] & 0x0F) << 8);
    const uint16_t bits = uint16_t(data[4] % 17);
    const uint16_t spb = uint16_t(data[5] | data[6] << 8);
    QByteArray fmt;
    put16(fmt, tag);
    put16(fmt, channels);
    put32(fmt, 8000);
    put32(fmt, 4000);
    put16(fmt, align);
    put16(fmt, bits);
    if (data[7] & 1) {
        put16(fmt, 2);
        put16(fmt, spb);
    }
    const QByteArray body(reinterpret_cast<const char*>(data + 8), int(std::min<size_t>(size - 8, 8192)));
    QByteArray file("RIFF");
    put32(file, uint32_t(4 + 8 + fmt.size() + 8 + body.size()));
    file.append("WAVEfmt ");
    put32(file, uint32_t(fmt.size()));
    file.append(fmt);
    file.append("data");
    put32(file, (data[7] & 2) ? 0xFFFFFFF0u : uint32_t(body.size()));
    file.append(body);

    const QString path = dir.filePath(QStringLiteral("f.wav"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    out.write(file);
    out.close();

    CDssFileWave wave;
    if (wave.OpenAudio(path, false) != 0) return 0;
    uint8_t buffer[4096];
    const int64_t length = wave.GetLengthInBytes();
    for (int64_t start : {int64_t(0), length / 3, length - 100, int64_t(5)}) {
        int64_t pos = start < 0 ? 0 : start;
        wave.ReadSamples(pos, buffer, sizeof buffer, false);
    }
    return 0;
}
