/*
 * Converts between the raw bytes of header fields and Qt text, dates and times. Reading goes from
 * FieldToString to TextToTime or TextToDateAndTime; writing goes from DateToText, TimeToText or
 * SecondsToText to StringToField. Field widths count bytes, and the caller must supply at least
 * that many. Only NowStamp keeps state, one set for each thread.
 */
#include "dictfile/container/DssHeaderText.h"
#include "platform/TextCodec.h"

#include <cstdio>
#include <ctime>

namespace DssHeader {

QString FieldToString(const uint8_t* bytes, int width)
{
    char buf[512];
    if (width > int(sizeof buf)) width = int(sizeof buf);
    int n = 0;
    for (; n < width; ++n) {
        const uint8_t b = bytes[n];
        // A field filled with 0xFF thus reads as empty, just as a zeroed one does.
        if (b == 0x00 || b == 0xFF) break;
        buf[n] = b < 32 ? ' ' : char(b);
    }
    while (n > 0 && buf[n - 1] == ' ') --n;
    if (n == 0) return QString();
    return platform::fromWindows1252(buf, n);
}

QByteArray FieldBytes(const QString& text, int width)
{
    QByteArray b = platform::toWindows1252(text);
    if (b.size() > width) b.truncate(width);
    return b;
}

void StringToField(const QString& text, uint8_t* bytes, int width)
{
    const QByteArray b = FieldBytes(text, width);
    // Without the clearing, the end of a longer earlier text would show behind a shorter new one;
    // a full-width text overwrites every byte anyway.
    if (b.size() < width) std::memset(bytes, 0, size_t(width));
    std::memcpy(bytes, b.constData(), size_t(b.size()));
}

QString DateToText(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyMMdd"));
}
QString TimeToText(const QDateTime& time)
{
    return time.toString(QStringLiteral("HHmmss"));
}

QString SecondsToText(int seconds)
{
    if (seconds < 0) seconds = 0;
    char buf[32];
    // 90061 seconds give "250101". From 100 hours on the text grows to seven digits: 360000 gives
    // "1000000".
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", seconds / 3600, (seconds / 60) % 60, seconds % 60);
    return QString::fromLatin1(buf);
}

bool TextToTime(const QString& dateText, const QString& timeText, int part, QDateTime* out)
{
    QDate date;
    QTime time;
    if (!TextToDateAndTime(dateText, timeText, part, &date, &time)) {
        // out may be null when the caller only wants to know whether the date is readable.
        if (out) *out = QDateTime();
        return false;
    }
    if (out) *out = QDateTime(date, time);
    return true;
}

bool TextToDateAndTime(const QString& dateText, const QString& timeText, int part, QDate* date, QTime* time)
{
    // These values stand for the part not asked for: part 2 gives 1 January 1900, part 1 gives
    // midnight.
    int year = 1900, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    if (part != 2) {
        const QByteArray d = dateText.toLatin1();
        unsigned a = 0, b = 0, c = 0;
        int got = 0;
        if (!d.isEmpty()) {
            if (d.size() < 7) {
                got = std::sscanf(d.constData(), "%02u%02u%02u", &a, &b, &c);
                // Up to six characters mean a two-digit year: 89 becomes 2089 and 90 becomes 1990.
                // Longer texts carry four year digits.
                if (got == 3) a += a < 90 ? 2000 : 1900;
            } else {
                got = std::sscanf(d.constData(), "%04u%02u%02u", &a, &b, &c);
            }
        }
        // On this return *date and *time are left untouched.
        if (got != 3 || !QDate::isValid(int(a), int(b), int(c))) return false;
        year = int(a);
        month = int(b);
        day = int(c);
    }
    if (part != 1) {
        const QByteArray t = timeText.toLatin1();
        unsigned h = 0, m = 0, s = 0;
        // An unreadable time is no failure: the date stands and the time stays midnight.
        if (!t.isEmpty() && std::sscanf(t.constData(), "%02u%02u%02u", &h, &m, &s) == 3
            && QTime::isValid(int(h), int(m), int(s))) {
            hour = int(h);
            minute = int(m);
            second = int(s);
        }
    }
    *date = QDate(year, month, day);
    *time = QTime(hour, minute, second);
    return true;
}

void CopyWords(uint8_t* dst, const uint8_t* src, int count, bool exchange)
{
    const int words = count / 2;
    if (!exchange) {
        std::memmove(dst, src, size_t(words) * 2);
        return;
    }
    for (int i = 0; i < words; ++i) {
        // Both bytes are read before either is written, so dst may be the same buffer as src.
        const uint8_t a = src[2 * i], b = src[2 * i + 1];
        dst[2 * i] = b;
        dst[2 * i + 1] = a;
    }
}

void NowStamp(char date[7], char time[7])
{
    // -1 matches no current time, so the first call in each thread fills the buffers before they
    // are used. Later calls within the same second skip the time-zone conversion.
    thread_local std::time_t s_last = -1;
    thread_local char s_date[7], s_time[7];
    const std::time_t now = std::time(nullptr);
    if (now == s_last) {
        std::memcpy(date, s_date, 7);
        std::memcpy(time, s_time, 7);
        return;
    }
    std::tm tm {};
    localtime_r(&now, &tm);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", (tm.tm_year % 100 + 100) % 100, tm.tm_mon + 1, tm.tm_mday);
    std::memcpy(date, buf, 6);
    date[6] = '\0';
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::memcpy(time, buf, 6);
    time[6] = '\0';
    std::memcpy(s_date, date, 7);
    std::memcpy(s_time, time, 7);
    // Set last, once both texts belong to this second.
    s_last = now;
}

} // namespace DssHeader
