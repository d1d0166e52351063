#include "platform/RegistryText.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace platform::regtext {

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes of "hex:" data, comma-separated, fed in pieces (the data runs over continued lines). Each
// part is trimmed, an empty one skipped, any other must be a number up to ff. Decodes into out, or only
// checks when out is null; nothing is copied for the common two-digit parts.
class HexReader
{
public:
    explicit HexReader(QByteArray* out)
        : m_out(out)
    { }

    bool feed(const char* p, qsizetype n)
    {
        qsizetype i = 0;
        while (i < n) {
            if (m_part.isEmpty()) {
                // "xx," as an export writes it
                while (i + 2 < n && p[i + 2] == ',') {
                    const int hi = hexDigit(p[i]), lo = hexDigit(p[i + 1]);
                    if (hi < 0 || lo < 0) break;
                    if (m_out) m_out->append(char(hi << 4 | lo));
                    i += 3;
                }
                if (i >= n) break;
            }
            const char* comma = static_cast<const char*>(memchr(p + i, ',', size_t(n - i)));
            const qsizetype end = comma ? comma - p : n;
            m_part.append(p + i, end - i);
            i = end;
            if (comma) {
                if (!endPart()) return false;
                ++i;
            }
        }
        return true;
    }

    bool finish() { return endPart(); }

private:
    bool endPart()
    {
        const QByteArray t = m_part.trimmed();
        m_part.resize(0);
        if (t.isEmpty()) return true;
        uint b = 0;
        if (t.size() <= 2 && hexDigit(t.front()) >= 0 && hexDigit(t.back()) >= 0) {
            b = uint(hexDigit(t.front()));
            if (t.size() == 2) b = b << 4 | uint(hexDigit(t.back()));
        } else {
            bool ok = false;
            b = t.toUInt(&ok, 16);
            if (!ok || b > 0xFF) return false;
        }
        if (m_out) m_out->append(char(b));
        return true;
    }

    QByteArray* m_out;
    QByteArray m_part;
};

// Reads a quoted text at pos of [p, p + n) (on the opening quote), as unquote does; pos ends after the
// closing quote. text may be null (only checked).
bool unquoteView(const char* p, qsizetype n, qsizetype& pos, QString* text)
{
    if (pos >= n || p[pos] != '"') return false;
    QByteArray raw;
    for (++pos; pos < n; ++pos) {
        const char c = p[pos];
        if (c == '\\' && pos + 1 < n) {
            if (text) raw += p[pos + 1];
            ++pos;
        } else if (c == '"') {
            ++pos;
            if (text) *text = QString::fromUtf8(raw);
            return true;
        } else if (text) {
            raw += c;
        }
    }
    return false;
}

// What a step of reading a value line tells: the line is a value, is none, or (for a line of which only the
// head is at hand) the head does not tell and the whole line is to be read.
enum class LineVerdict { None, Value, Unknown };

LineVerdict verdictOf(bool reads)
{
    return reads ? LineVerdict::Value : LineVerdict::None;
}

// A whole line that does not read is none; of a head, the rest may tell.
LineVerdict noneUnlessHead(bool whole)
{
    return whole ? LineVerdict::None : LineVerdict::Unknown;
}

// The text of a line made of parts: in place when it is one part, else joined into buf, as far as it is
// read (all of it, or only the head of a long line the index reads).
struct LineText
{
    const char* p;
    qsizetype n;
    bool whole; // all of the line's total bytes
};

LineText lineText(const char* d, const std::vector<Span>& parts, qsizetype total, QByteArray& buf, bool joinAll)
{
    if (parts.size() == 1 && parts.front().e - parts.front().b == total) return {d + parts.front().b, total, true};
    joinLine(d, parts, joinAll || total <= kJoinWhole ? total : kHead, buf);
    return {buf.constData(), buf.size(), buf.size() == total};
}

// The value's name ("@": the default value) and the "=" after it; *dataAt is then after the "=".
LineVerdict readNameAndEquals(const LineText& t, QString* name, qsizetype* dataAt)
{
    qsizetype at = 0;
    if (t.p[0] == '@') {
        at = 1;
        name->clear();
    } else if (!unquoteView(t.p, t.n, at, name)) {
        return noneUnlessHead(t.whole);
    }
    while (at < t.n && (t.p[at] == ' ' || t.p[at] == '\t')) ++at;
    if (at >= t.n) return noneUnlessHead(t.whole);
    if (t.p[at] != '=') return LineVerdict::None;
    *dataAt = at + 1;
    return LineVerdict::Value;
}

// The data after the "=", trimmed (at its end only when the line is whole).
Span dataSpan(const LineText& t, qsizetype from)
{
    qsizetype b = from, e = t.n;
    while (b < e && isSpace(t.p[b])) ++b;
    if (t.whole)
        while (e > b && isSpace(t.p[e - 1])) --e;
    return {b, e};
}

bool readTextData(const char* data, qsizetype size, RegistryValue* value)
{
    QString text;
    qsizetype q = 0;
    if (!unquoteView(data, size, q, value ? &text : nullptr)) return false;
    if (value) *value = RegistryValue::fromString(text);
    return true;
}

bool readDwordData(const char* data, qsizetype size, RegistryValue* value)
{
    bool ok = false;
    const uint number = QByteArray(data + 6, size - 6).trimmed().toUInt(&ok, 16);
    if (!ok) return false;
    if (value) *value = RegistryValue::fromDword(number);
    return true;
}

// The type of "hex:" (binary) or "hex(7):" data, and where its colon is.
LineVerdict readHexType(const char* data, qsizetype size, bool whole, quint32* type, qsizetype* colon)
{
    const char* colonAt = static_cast<const char*>(memchr(data, ':', size_t(size)));
    if (!colonAt) return noneUnlessHead(whole);
    *colon = colonAt - data;
    *type = RegBinary;
    if (data[3] == '(') {
        // A ")" after the colon (or none) makes no type.
        const char* closeAt = static_cast<const char*>(memchr(data, ')', size_t(*colon)));
        if (!closeAt) return LineVerdict::None;
        bool ok = false;
        *type = QByteArray(data + 4, closeAt - data - 4).toUInt(&ok, 16);
        if (!ok) return LineVerdict::None;
    } else if (*colon != 3) {
        return LineVerdict::None;
    }
    return LineVerdict::Value;
}

// The bytes of hex data from..end of the line: from its text when that is whole, else from its parts.
bool readHexBytes(const char* d, const std::vector<Span>& parts, const LineText& t, qsizetype from, qsizetype end,
    quint32 type, RegistryValue* value)
{
    QByteArray bytes;
    if (value && t.whole) bytes.reserve((end - from + 1) / 3 + 1); // "xx," per byte
    HexReader hex(value ? &bytes : nullptr);
    if (t.whole) {
        if (!hex.feed(t.p + from, end - from)) return false;
    } else {
        qsizetype skip = from;
        for (const Span& s : parts) {
            const qsizetype len = s.e - s.b;
            if (skip >= len) {
                skip -= len;
                continue;
            }
            if (!hex.feed(d + s.b + skip, len - skip)) return false;
            skip = 0;
        }
    }
    if (!hex.finish()) return false;
    if (value) {
        value->type = type;
        value->data = std::move(bytes);
    }
    return true;
}

// The line's data: a quoted text, "dword:" or hex data; "-" (a deletion) and anything unknown stay as lines.
LineVerdict readData(const char* d, const std::vector<Span>& parts, const LineText& t, qsizetype total, Span at,
    RegistryValue* value, IndexRead* index)
{
    if (at.b >= at.e) return noneUnlessHead(t.whole);
    const char* data = t.p + at.b;
    const qsizetype size = at.e - at.b;
    auto startsWith = [&](const char* s, qsizetype len) { return size >= len && memcmp(data, s, size_t(len)) == 0; };
    // Long data is checked when its name is asked for, so that a large value elsewhere is not read through.
    const bool later = index && !value && total > kJoinWhole;
    if (data[0] == '"') {
        if (later) {
            index->later = true;
            return LineVerdict::Value;
        }
        return t.whole ? verdictOf(readTextData(data, size, value)) : LineVerdict::Unknown;
    }
    if (startsWith("dword:", 6)) return t.whole ? verdictOf(readDwordData(data, size, value)) : LineVerdict::Unknown;
    if (!startsWith("hex", 3)) return LineVerdict::None;
    quint32 type = RegBinary;
    qsizetype colon = 0;
    if (const LineVerdict v = readHexType(data, size, t.whole, &type, &colon); v != LineVerdict::Value) return v;
    if (later) {
        index->later = true;
        return LineVerdict::Value;
    }
    return verdictOf(readHexBytes(d, parts, t, at.b + colon + 1, at.e, type, value));
}

} // namespace

void logicalLine(const char* d, qsizetype n, char lineEnd, qsizetype at, qsizetype* next, std::vector<Span>& parts)
{
    parts.clear();
    parts.push_back(physicalLine(d, n, lineEnd, at, &at));
    while (at < n && parts.front().b < parts.front().e && d[parts.front().b] != ';') {
        Span* last = nullptr;
        for (auto it = parts.rbegin(); it != parts.rend() && !last; ++it)
            if (it->b < it->e) last = &*it;
        if (!last || d[last->e - 1] != '\\') break;
        --last->e;
        parts.push_back(physicalLine(d, n, lineEnd, at, &at));
    }
    *next = at;
}

bool scanLine(const char* d, qsizetype n, char lineEnd, qsizetype at, qsizetype* next, std::vector<Span>& parts,
    qsizetype keep, qsizetype* total)
{
    parts.clear();
    const Span first = physicalLine(d, n, lineEnd, at, &at);
    parts.push_back(first);
    qsizetype length = first.e - first.b;
    if (first.b < first.e && d[first.b] != ';') {
        Span last = first; // the last line that is not blank, and its place in parts (-1: not kept)
        qsizetype lastAt = 0;
        while (at < n && d[last.e - 1] == '\\') {
            --last.e;
            --length;
            if (last.b == last.e) return false;
            if (lastAt >= 0) --parts[size_t(lastAt)].e;
            const Span s = physicalLine(d, n, lineEnd, at, &at);
            const bool kept = length < keep;
            if (kept) parts.push_back(s);
            length += s.e - s.b;
            if (s.b < s.e) {
                last = s;
                lastAt = kept ? qsizetype(parts.size()) - 1 : -1;
            }
        }
    }
    *next = at;
    *total = length;
    return true;
}

qsizetype lengthOf(const std::vector<Span>& parts)
{
    qsizetype total = 0;
    for (const Span& s : parts) total += s.e - s.b;
    return total;
}

void joinLine(const char* d, const std::vector<Span>& parts, qsizetype limit, QByteArray& buf)
{
    buf.resize(0);
    buf.reserve(std::min(limit, lengthOf(parts)));
    for (const Span& s : parts) {
        const qsizetype take = std::min(s.e - s.b, limit - buf.size());
        buf.append(d + s.b, take);
        if (buf.size() == limit) break;
    }
}

QByteArray lineEndOf(const char* d, qsizetype n, qsizetype firstNl)
{
    // A file whose lines end in CR alone is read (and written) with those line ends.
    if (firstNl < 0 && memchr(d, '\r', size_t(n))) return QByteArrayLiteral("\r");
    return firstNl > 0 && d[firstNl - 1] == '\r' ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
}

QString normalizePath(const QString& key)
{
    return key.split(u'\\', Qt::SkipEmptyParts).join(u'\\');
}

bool readValueLine(const char* d, const std::vector<Span>& parts, qsizetype total, QByteArray& buf, QString* name,
    RegistryValue* value, IndexRead* index, bool joinAll)
{
    const LineText t = lineText(d, parts, total, buf, joinAll);
    qsizetype dataAt = 0;
    LineVerdict v = readNameAndEquals(t, name, &dataAt);
    if (v == LineVerdict::Value) v = readData(d, parts, t, total, dataSpan(t, dataAt), value, index);
    if (v != LineVerdict::Unknown) return v == LineVerdict::Value;
    // The head did not tell: the whole line, when the parts hold it.
    if (lengthOf(parts) != total) {
        if (index) index->needParts = true;
        return false;
    }
    return readValueLine(d, parts, total, buf, name, value, index, true);
}

} // namespace platform::regtext
