#pragma once
// Byte fixtures built from the published layout of dictation headers, independent of the library.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstring>

namespace dssfix {

inline QByteArray ff(int n = 512)
{
    return QByteArray(n, char(0xFF));
}

inline void put(QByteArray& b, int off, const QByteArray& bytes)
{
    b.replace(off, bytes.size(), bytes);
}
inline void putText(QByteArray& b, int off, const char* s)
{
    put(b, off, QByteArray(s));
}
inline void putU16(QByteArray& b, int off, uint16_t v)
{
    b[off] = char(v & 0xFF);
    b[off + 1] = char(v >> 8);
}
inline void putU32(QByteArray& b, int off, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[off + i] = char((v >> (8 * i)) & 0xFF);
}
inline uint16_t u16(const QByteArray& b, int off)
{
    return uint16_t(uint8_t(b[off]) | (uint8_t(b[off + 1]) << 8));
}
inline uint32_t u32(const QByteArray& b, int off)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(b[off + i]);
    return v;
}

// Block 1 with block count, type mark and licensee; everything else unset.
inline QByteArray block1(int count, const char* mark = "dss", int32_t licensee = 1)
{
    QByteArray b = ff();
    b[0] = char(count);
    putText(b, 1, mark);
    putU16(b, 4, 1);
    putU16(b, 6, 2);
    putU32(b, 8, uint32_t(licensee));
    return b;
}

inline QByteArray tagged(const char* tag)
{
    QByteArray b = ff();
    putText(b, 0, tag);
    return b;
}

constexpr const char* TAG2 = "HL/PH9607_000000";
constexpr const char* TAG3 = "HL___9607_000000";
constexpr const char* TAG4 = "HL___0504_000000";
constexpr const char* TAG5 = "HL___0607_000000";
constexpr const char* TAG6 = "HL___1008_000000";

// A data-rows block: part i of n with the given text.
inline QByteArray rows(int part, int parts, const QByteArray& text)
{
    QByteArray b = tagged(TAG4);
    b[16] = char(part);
    b[17] = char(parts);
    put(b, 18, text.left(494));
    return b;
}

// A message block with two zero-terminated texts.
inline QByteArray messages(const QByteArray& author, const QByteArray& typist)
{
    QByteArray b(512, '\0');
    put(b, 0, author);
    put(b, author.size() + 1, typist);
    return b;
}

// Audio bytes that never look like a header.
inline QByteArray audio(int bytes, int seed)
{
    QByteArray a(bytes, '\0');
    uint32_t x = uint32_t(seed) * 2654435761u + 1;
    for (int i = 0; i < bytes; ++i) {
        x = x * 1103515245u + 12345u;
        a[i] = char((x >> 16) & 0xFF);
    }
    return a;
}

} // namespace dssfix
