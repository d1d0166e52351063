/*
 * Converts texts, bytes, dates and colours and checks the syntax of addresses and names. Reading a
 * date is the longest path: a 14-character stamp is tried field by field, and other texts go to
 * parseInLocale, which walks ordered format lists and takes the first that fits. Apart from the
 * per-thread cache in CurrentLocalSecond, the functions here keep no changing state between calls.
 */
#include "base/UtilsStrings.h"

#include "platform/ResourceModule.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace Utils {

QString LoadStringA(unsigned id)
{
    return LoadStringA(platform::ResourceModule::current(), id);
}

QString LoadStringA(const platform::ResourceModule* module, unsigned id)
{
    return module ? module->string(id) : QString();
}

void ConvertMultiLineToSingleLine(QString& text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
}

// Nothing is escaped, so a backslash and n that stood in the original text also come back as a
// line break.
void ConvertSingleLineToMultiLine(QString& text)
{
    text.replace(QStringLiteral("\\n"), QStringLiteral("\r\n"));
}

// The step through unsigned char prevents sign extension: byte 0xE4 becomes 0x00E4, not 0xFFE4.
// Since the end address is returned, a further text can be appended there.
char16_t* ConvertAnsiToUnicodeMist(char16_t* out, const char* in)
{
    while (*in) *out++ = char16_t(static_cast<unsigned char>(*in++));
    *out = 0;
    return out;
}

// Units above 0xFF lose their high byte: 0x20AC becomes 0xAC. 0x0100 writes a zero byte in the
// middle, so the returned address, not strlen, tells the true end.
char* ConvertUnicodeMistToAnsi(char* out, const char16_t* in)
{
    while (*in) *out++ = char(*in++ & 0xFF);
    *out = 0;
    return out;
}

bool IsAnsi(char c)
{
    // Without the cast, bytes from 0x80 on would be negative where char is signed and fail the
    // test.
    return static_cast<unsigned char>(c) >= 32;
}

// Stops at the first match, as strcspn does, and memcspn at the first mismatch, as strspn does: go
// by this behaviour, not by the names. A length of 0 gives -1.
qsizetype memspn(const void* data, std::size_t length, unsigned char value)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < length; ++i)
        if (p[i] == value) return qsizetype(i);
    return -1;
}

qsizetype memcspn(const void* data, std::size_t length, unsigned char value)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < length; ++i)
        if (p[i] != value) return qsizetype(i);
    return -1;
}

namespace {

// Leading decimal digits as a number, 0 when there are none.
int leadingNumber(QStringView s)
{
    // There is no overflow check; the callers pass fields of at most four characters.
    int v = 0;
    for (QChar c : s) {
        if (c < u'0' || c > u'9') break;
        v = v * 10 + (c.unicode() - u'0');
    }
    return v;
}

// Two-digit years: 00-29 are 20xx, 30-99 are 19xx.
QDateTime fixTwoDigitYear(const QDateTime& dt, const QString& format)
{
    if (!dt.isValid() || format.contains(QStringLiteral("yyyy")) || !format.contains(QStringLiteral("yy"))) return dt;
    // Qt places a "yy" year in the 1900s, so 05 arrives as 1905 and becomes 2005, while 30 stays
    // 1930. A year written with four digits is left alone by the test above.
    return dt.date().year() < 1930 ? dt.addYears(100) : dt;
}

// The locale's formats, each also with a four-digit year, then the system's own "d.M.yyyy h:m".
QStringList dateTimeFormats(const QLocale& locale)
{
    QStringList formats;
    const auto add = [&formats](const QString& f) {
        if (!formats.contains(f)) formats << f;
        // "yyyy" contains "yy" as well, so it must be ruled out first or the replacement would
        // double it to eight letters.
        if (!f.contains(QStringLiteral("yyyy")) && f.contains(QStringLiteral("yy"))) {
            QString wide = f;
            wide.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
            if (!formats.contains(wide)) formats << wide;
        }
    };
    for (QLocale::FormatType type : {QLocale::ShortFormat, QLocale::LongFormat}) {
        add(locale.dateTimeFormat(type));
        // The date formats are paired with a 24-hour clock too, so such times are read even where
        // the locale itself writes AM and PM.
        add(locale.dateFormat(type) + QStringLiteral(" H:mm:ss"));
        add(locale.dateFormat(type) + QStringLiteral(" H:mm"));
    }
    add(QStringLiteral("d.M.yyyy H:m:s"));
    add(QStringLiteral("d.M.yyyy H:m"));
    return formats;
}

QStringList dateFormats(const QLocale& locale)
{
    QStringList formats;
    for (QLocale::FormatType type : {QLocale::ShortFormat, QLocale::LongFormat}) {
        const QString f = locale.dateFormat(type);
        formats << f;
        if (!f.contains(QStringLiteral("yyyy")) && f.contains(QStringLiteral("yy")))
            formats << QString(f).replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    }
    formats << QStringLiteral("d.M.yyyy");
    return formats;
}

QDateTime parseInLocale(const QString& text, const QLocale& locale)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return {};
    // The first format that fits wins, so the order of the list settles ambiguous texts.
    for (const QString& f : dateTimeFormats(locale)) {
        const QDateTime dt = fixTwoDigitYear(locale.toDateTime(trimmed, f), f);
        if (dt.isValid()) return dt;
    }
    for (const QString& f : dateFormats(locale)) {
        const QDate d = locale.toDate(trimmed, f);
        // A date alone is taken as midnight of that day.
        if (d.isValid()) return fixTwoDigitYear(QDateTime(d, QTime(0, 0)), f);
    }
    for (QLocale::FormatType type : {QLocale::ShortFormat, QLocale::LongFormat}) {
        const QTime t = locale.toTime(trimmed, type);
        if (t.isValid()) return QDateTime(QDate(1899, 12, 30), t); // a time alone lies on day zero
    }
    const QDateTime iso = QDateTime::fromString(trimmed, Qt::ISODate);
    return iso.isValid() ? iso : QDateTime();
}

} // namespace

QDateTime ConvertStringToOleDateTime(const QString& text)
{
    return ConvertStringToOleDateTime(text, QLocale::system());
}

QDateTime ConvertStringToOleDateTime(const QString& text, const QLocale& locale)
{
    // "20090305143000" is read as 5 March 2009, 14:30:00.
    if (text.size() == 14) {
        const QStringView s(text);
        const int year = leadingNumber(s.mid(0, 4));
        const int month = leadingNumber(s.mid(4, 2));
        const int day = leadingNumber(s.mid(6, 2));
        const int hour = leadingNumber(s.mid(8, 2));
        const int minute = leadingNumber(s.mid(10, 2));
        const int second = leadingNumber(s.mid(12, 2));
        const QDate d(year, month, day);
        const QTime t(hour, minute, second);
        // The year limit keeps locale texts out: "05.03.09 14:30" read by fields gives year 5,
        // month 3, day 9 and 00:04:30, all valid, and only the year sends it on to the locale
        // formats.
        if (year >= 100 && d.isValid() && t.isValid()) return QDateTime(d, t);
        // A locale text can have 14 characters too ("05.03.09 14:30"); only a stamp of digits is final.
        const bool allDigits = std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        // A stamp of digits with impossible values, such as month 13, ends here as invalid and is
        // not offered to the locale formats.
        if (allDigits) return {};
    }
    return parseInLocale(text, locale);
}

QDateTime CurrentLocalSecond()
{
    thread_local qint64 madeAt = -1;
    thread_local QDateTime made;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Compares for inequality, so a clock set back also renews the value. Both variables belong to
    // the thread and need no lock.
    if (now != madeAt) {
        made = QDateTime::fromSecsSinceEpoch(now);
        madeAt = now;
    }
    return made;
}

// Seconds are dropped: 5 March 2009, 09:05:40 gives "5.3.2009 9:5", a form that the fixed formats
// of dateTimeFormats can read back.
QString CTime2String(const QDateTime& time)
{
    const QDateTime local = time.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    return QStringLiteral("%1.%2.%3 %4:%5").arg(d.day()).arg(d.month()).arg(d.year()).arg(t.hour()).arg(t.minute());
}

quint32 MixColorAsRGB(quint32 a, quint32 b)
{
    bool lighter = false;
    // All three channels are looked at before mixing, since one lighter channel sets the weight
    // for the whole colour.
    for (int shift = 0; shift < 24; shift += 8)
        if (((b >> shift) & 0xFF) > ((a >> shift) & 0xFF)) lighter = true;
    const double w = lighter ? 0.95 : 0.75;
    quint32 out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const double ca = (a >> shift) & 0xFF;
        const double cb = (b >> shift) & 0xFF;
        // Rounds to the nearest value: from 255 towards 0 the weight is 0.75, so 63.75 becomes 64.
        const auto c = quint32((1.0 - w) * ca + w * cb + 0.49999);
        out |= (c & 0xFF) << shift;
    }
    return out;
}

bool IsValidEmailDomain(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // The limit of 0x80 keeps the answer for code-page letters independent of the C locale, and
    // the unsigned value keeps isalnum within its allowed range.
    return (u < 0x80 && std::isalnum(u)) || c == '_' || c == '-';
}

bool IsValidEmailLocal(char c)
{
    // strchr also finds the terminating zero, so c must be tested for 0 first.
    return IsValidEmailDomain(c) || (c != 0 && std::strchr("!#$%&'*+/=?^{|}~`", c) != nullptr);
}

int IsValidEmailAddress(const char* address)
{
    if (!address || !*address) return 0;
    bool atSeen = false;
    int dotsAfterAt = 0;
    // Counts the characters since the last '.' or '@'; a zero at the next separator means an empty
    // part.
    int partLength = 0;
    for (const char* p = address; *p; ++p) {
        const char c = *p;
        if (c == '@') {
            if (atSeen || partLength == 0) return 0; // second '@', first character, or right after '.'
            atSeen = true;
            partLength = 0;
        } else if (c == '.') {
            if (partLength == 0) return 0;
            if (atSeen) ++dotsAfterAt;
            partLength = 0;
        } else if (atSeen ? IsValidEmailDomain(c) : IsValidEmailLocal(c)) {
            ++partLength;
        } else {
            return 0;
        }
    }
    return atSeen && dotsAfterAt > 0 && partLength >= 2 ? 1 : 0;
}

bool IsValidFilterName(const QString& name)
{
    // Lower-casing first lets the capital umlauts pass through the codes of the small ones.
    const QString lower = name.toLower();
    for (QChar c : lower) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u <= 0x7E && u != u'\\') continue;
        if (u == 0xDF || u == 0xE4 || u == 0xF6 || u == 0xF7 || u == 0xFC) continue;
        return false;
    }
    return true;
}

} // namespace Utils
