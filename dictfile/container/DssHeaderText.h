#pragma once
// Text, number and time conventions of the dictation header blocks: fixed-width Windows-1252 text
// fields, little-endian integers, dates YYMMDD and times HHMMSS.
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <cstring>

namespace DssHeader {

// Reads up to the first 0x00 or 0xFF; bytes below 32 read as blanks; trailing blanks are dropped.
QString FieldToString(const uint8_t* bytes, int width);
// At most width characters; a shorter text is zero-filled, a full one has no terminator.
void StringToField(const QString& text, uint8_t* bytes, int width);
// The Windows-1252 bytes of a text, cut to width.
QByteArray FieldBytes(const QString& text, int width);

QString DateToText(const QDateTime& time); // "%y%m%d"
QString TimeToText(const QDateTime& time); // "%H%M%S"
QString SecondsToText(int seconds); // hours not reduced modulo 24
// part 1: date only, 2: time only, other: both. False (and an invalid time) when the date is unreadable.
bool TextToTime(const QString& dateText, const QString& timeText, int part, QDateTime* out);
// The same as a date and a time of day, without turning them into a point in time (no time-zone lookup).
bool TextToDateAndTime(const QString& dateText, const QString& timeText, int part, QDate* date, QTime* time);

// Copies count bytes of 16-bit words, exchanging the bytes of each word when asked; an odd last byte
// is not copied.
void CopyWords(uint8_t* dst, const uint8_t* src, int count, bool exchange);

inline uint16_t GetU16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t GetU32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void PutU16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Current local date and time as "YYMMDD" and "HHMMSS" (7 bytes each with terminator).
void NowStamp(char date[7], char time[7]);

} // namespace DssHeader
