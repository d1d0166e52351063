/*
 * Converts between bytes and QString for text that may be UTF-8 or Windows-1252. Strict validation
 * makes the choice: bytes that pass are read as UTF-8, the others as Windows-1252, which cannot
 * fail because each byte has a character. Encoding mirrors this and writes code-page bytes only if
 * decoding them gives the same text back. The functions share just a constant table and build on
 * each other, from bytes through fields and lines to whole files.
 */
#include "platform/TextCodec.h"

#include <cstring>

#include <QFile>

namespace platform {

namespace {

// Windows-1252 0x80..0x9F; 0 marks the five undefined bytes, which map to the C1 control of the same value.
constexpr char16_t kHigh[32] = {
    0x20AC,
    0,
    0x201A,
    0x0192,
    0x201E,
    0x2026,
    0x2020,
    0x2021,
    0x02C6,
    0x2030,
    0x0160,
    0x2039,
    0x0152,
    0,
    0x017D,
    0,
    0,
    0x2018,
    0x2019,
    0x201C,
    0x201D,
    0x2022,
    0x2013,
    0x2014,
    0x02DC,
    0x2122,
    0x0161,
    0x203A,
    0x0153,
    0,
    0x017E,
    0x0178,
};

} // namespace

QString fromWindows1252(const char* data, qsizetype size)
{
    QString out(size, Qt::Uninitialized);
    QChar* dst = out.data();
    for (qsizetype i = 0; i < size; ++i) {
        // Without the cast, a signed char holding 0xE9 would widen to 0xFFE9.
        const unsigned char c = static_cast<unsigned char>(data[i]);
        char16_t u = c;
        // 0x80 becomes U+20AC while the undefined 0x81 stays U+0081, so no two bytes share a
        // character and the bytes can be restored.
        if (c >= 0x80 && c <= 0x9F && kHigh[c - 0x80] != 0) u = kHigh[c - 0x80];
        dst[i] = QChar(u);
    }
    return out;
}

// Works on UTF-16 units, so a character beyond U+FFFF becomes two '?' and the result has exactly
// text.size() bytes.
QByteArray toWindows1252(const QString& text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        char b = '?';
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            b = static_cast<char>(u);
        } else if (u >= 0x80 && u <= 0x9F) {
            // U+0081 goes back to byte 0x81, but U+0080 becomes '?', because byte 0x80 already
            // reads as U+20AC.
            if (kHigh[u - 0x80] == 0) b = static_cast<char>(u);
        } else {
            for (int k = 0; k < 32; ++k) {
                if (kHigh[k] == u) {
                    b = static_cast<char>(0x80 + k);
                    break;
                }
            }
        }
        out[i] = b;
    }
    return out;
}

qsizetype firstOutsideWindows1252(const QString& text)
{
    const QByteArray bytes = toWindows1252(text);
    // Indexes match because each unit gives one byte. A '?' counts only where the text has another
    // character: "a?Ω" gives 2.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (bytes[i] == '?' && text.at(i) != u'?') return i;
    return -1;
}

bool isValidUtf8(const QByteArray& data)
{
    return isValidUtf8(data.constData(), data.size());
}

bool isValidUtf8(const char* data, qsizetype n)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The lead byte sets the length and the top bits, and each further byte adds six: C3 A9
        // gives 3, then (3 << 6) | 0x29 = 0xE9. A continuation byte in lead position matches no
        // case and fails.
        int len;
        char32_t cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else
            return false;
        // A sequence cut off by the end of the data is invalid; this test also keeps the loop
        // below inside the buffer.
        if (i + len > n) return false;
        for (int k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF
            || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

QString decodeText(const QByteArray& data)
{
    if (isValidUtf8(data)) {
        if (data.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(data.constData() + 3, data.size() - 3);
        return QString::fromUtf8(data);
    }
    // Line by line: a file of one encoding into which another writer put lines of the other reads right
    // in every line.
    QString text;
    // Enough for either encoding, as no byte yields more than one UTF-16 unit.
    text.reserve(data.size());
    const char* p = data.constData();
    const qsizetype n = data.size();
    for (qsizetype at = data.startsWith("\xEF\xBB\xBF") ? 3 : 0; at < n;) {
        // Cutting at '\n' cannot split a character, since that byte never occurs inside a
        // multi-byte UTF-8 sequence. The newline stays with its line, and a last line without one
        // runs to n.
        const char* nl = static_cast<const char*>(std::memchr(p + at, '\n', size_t(n - at)));
        const qsizetype end = nl ? nl - p + 1 : n;
        text += decodeField(p + at, end - at);
        at = end;
    }
    return text;
}

QString decodeField(const char* data, qsizetype size)
{
    return isValidUtf8(data, size) ? QString::fromUtf8(data, size) : fromWindows1252(data, size);
}

QByteArray encodeLike(const QString& text, bool windows1252)
{
    if (windows1252) {
        // Only when it reads back as it was: every character in the code page, and bytes that are not
        // UTF-8 by chance (which decodeField would read as such).
        const QByteArray bytes = toWindows1252(text);
        // "é" gives the lone byte E9, which is kept. "Ã©" gives C3 A9, which would read back as
        // "é", so it goes out as UTF-8. Plain ASCII also falls through, with the same bytes either
        // way.
        if (!isValidUtf8(bytes) && fromWindows1252(bytes) == text) return bytes;
    }
    return text.toUtf8();
}

bool hasLineBreakOrNul(QStringView text)
{
    for (const QChar c : text)
        if (c == u'\r' || c == u'\n' || c == u'\0') return true;
    return false;
}

// An empty result alone is ambiguous: ok tells a file that could not be opened from an empty one.
QString readTextFile(const QString& path, bool* ok)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (ok) *ok = false;
        return {};
    }
    if (ok) *ok = true;
    return decodeText(f.readAll());
}

} // namespace platform
