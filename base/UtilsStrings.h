#pragma once
// Resource texts, one-line values, byte conversions and scans, date texts, colour mixing and the syntax
// checks of e-mail addresses and filter names.
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QtGlobal>

#include <cstddef>

namespace platform {
class ResourceModule;
}

namespace Utils {

// Text of string id from the current language module; empty when there is no module or no such string.
QString LoadStringA(unsigned id);
// Text of string id from module; empty when module is null or has no such string.
QString LoadStringA(const platform::ResourceModule* module, unsigned id);

// Each CR LF becomes the two characters backslash and n; lone CR or LF stay.
void ConvertMultiLineToSingleLine(QString& text);
// Each backslash-n becomes CR LF.
void ConvertSingleLineToMultiLine(QString& text);

// Widens each byte of the zero-terminated text to one 16-bit unit, then a zero unit; returns the
// address of that zero unit. out must have room for strlen(in) + 1 units.
char16_t* ConvertAnsiToUnicodeMist(char16_t* out, const char* in);
// Keeps the low byte of each unit up to the first zero unit, then a zero byte; returns its address.
char* ConvertUnicodeMistToAnsi(char* out, const char16_t* in);
// True for byte values of 32 and above.
bool IsAnsi(char c);
// Index of the first byte equal to value; -1 when none.
qsizetype memspn(const void* data, std::size_t length, unsigned char value);
// Index of the first byte different from value; -1 when all are equal.
qsizetype memcspn(const void* data, std::size_t length, unsigned char value);

// A 14-character text is read field by field as "YYYYMMDDhhmmss" (each field up to its first non-digit);
// other texts, and 14 characters with non-digits that make no date that way, are read in the user's
// locale formats. Local time; an invalid QDateTime when the text or its values do not make a date.
QDateTime ConvertStringToOleDateTime(const QString& text);
QDateTime ConvertStringToOleDateTime(const QString& text, const QLocale& locale);
// Local time as "d.M.yyyy h:m" without leading zeros.
QString CTime2String(const QDateTime& time);
// The current local time to the second. Made once a second per thread: each conversion to local
// time takes the C library's time-zone lock and looks at the zone file, which threads writing
// many records at once would queue on.
QDateTime CurrentLocalSecond();

// Colours are 0x00BBGGRR. The result lies much nearer to b: 95 % b when b is lighter in any channel,
// else 75 % b.
quint32 MixColorAsRGB(quint32 a, quint32 b);
inline quint32 MixColorAsCOLORREF(quint32 a, quint32 b)
{
    return MixColorAsRGB(a, b);
}

bool IsValidEmailDomain(char c);
bool IsValidEmailLocal(char c);
// Non-zero for a syntactically valid address (bytes in the 8-bit code page).
int IsValidEmailAddress(const char* address);
// True when every character of the lower-cased name is printable ASCII other than the backslash, or
// one of ß ä ö ÷ ü. An empty name is valid.
bool IsValidFilterName(const QString& name);

} // namespace Utils
