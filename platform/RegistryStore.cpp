#include "platform/RegistryStore.h"

#include "platform/FdIo.h"
#include "platform/SharedTextFile.h"
#include "platform/TextCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

namespace {

const char kCompanyFolder[] = "Halvorn Systems GmbH";

QString normalizePath(const QString& key)
{
    return key.split(u'\\', Qt::SkipEmptyParts).join(u'\\');
}

QString foldPath(const QString& key)
{
    return normalizePath(key).toCaseFolded();
}

QByteArray quoted(const QString& text)
{
    QByteArray out = "\"";
    for (const char c : text.toUtf8()) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + '"';
}

void appendHex(QByteArray& line, QByteArray& out, const QByteArray& data, const QByteArray& eol)
{
    static const char digits[] = "0123456789abcdef";
    for (qsizetype i = 0; i < data.size(); ++i) {
        const auto b = static_cast<unsigned char>(data.at(i));
        line += digits[b >> 4];
        line += digits[b & 15];
        if (i + 1 < data.size()) {
            line += ',';
            if (line.size() > 76) { // wrapped like an export file
                out += line + "\\" + eol;
                line = "  ";
            }
        }
    }
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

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

struct Span
{
    qsizetype b, e;
};

// One physical line from at, trimmed; *next is after its line end.
Span physicalLine(const char* d, qsizetype n, char lineEnd, qsizetype at, qsizetype* next)
{
    const char* nl = static_cast<const char*>(memchr(d + at, lineEnd, size_t(n - at)));
    const qsizetype end = nl ? nl - d : n;
    *next = nl ? end + 1 : n;
    qsizetype b = at, e = end;
    while (b < e && isSpace(d[b])) ++b;
    while (e > b && isSpace(d[e - 1])) --e;
    return {b, e};
}

// One line as an import reads it, without copying: its physical lines, each trimmed, while the line
// so far ends in "\" (dropped) and is no comment; *next is after the last.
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

// The same line for the index, without keeping what a long line holds beyond its first `keep` bytes: parts
// then cover only its head, *total is the length of all of it. false (parts left unset) for a line that
// drops a "\" from a line holding nothing else, which logicalLine reads.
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

// The first `limit` bytes of the line, joined into buf.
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

// Lines longer than this are joined only as far as their head when they continue onto other lines
// (long "hex:" data, read from the lines themselves).
constexpr qsizetype kJoinWhole = 65536;
constexpr qsizetype kHead = 4096;

// What the index learns beyond readValueLine's answer.
struct IndexRead
{
    bool later = false; // long hex data, not checked yet: the line is a value only if its data reads
    bool needParts = false; // parts hold only the line's head, and that did not tell
};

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
    if (data[0] == '"') return t.whole ? verdictOf(readTextData(data, size, value)) : LineVerdict::Unknown;
    if (startsWith("dword:", 6)) return t.whole ? verdictOf(readDwordData(data, size, value)) : LineVerdict::Unknown;
    if (!startsWith("hex", 3)) return LineVerdict::None;
    quint32 type = RegBinary;
    qsizetype colon = 0;
    if (const LineVerdict v = readHexType(data, size, t.whole, &type, &colon); v != LineVerdict::Value) return v;
    // Checked when the name is asked for, so that a large value elsewhere is not read through.
    if (index && !value && total > kJoinWhole) {
        index->later = true;
        return LineVerdict::Value;
    }
    return verdictOf(readHexBytes(d, parts, t, at.b + colon + 1, at.e, type, value));
}

// Reads the value line made of parts (not a key, comment or empty line): its name and, when value is not
// null, its value. false when it is not a line an import reads (the line then stays as it is). For the
// index (index not null), parts may hold only the head of a line of total bytes, and long hex data is left
// unchecked.
bool readValueLine(const char* d, const std::vector<Span>& parts, qsizetype total, QByteArray& buf, QString* name,
    RegistryValue* value, IndexRead* index = nullptr, bool joinAll = false)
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

} // namespace

// ---- values -------------------------------------------------------------------------------------

RegistryValue RegistryValue::fromString(const QString& text, quint32 type)
{
    RegistryValue v;
    v.type = type;
    v.data = text.toUtf8();
    v.data.append('\0');
    return v;
}

RegistryValue RegistryValue::fromStringList(const QStringList& texts)
{
    RegistryValue v;
    v.type = RegMultiSz;
    for (const QString& t : texts) {
        v.data += t.toUtf8();
        v.data.append('\0');
    }
    v.data.append('\0');
    return v;
}

RegistryValue RegistryValue::fromDword(quint32 value)
{
    RegistryValue v;
    v.type = RegDword;
    v.data.resize(4);
    qToLittleEndian(value, v.data.data());
    return v;
}

RegistryValue RegistryValue::fromQword(quint64 value)
{
    RegistryValue v;
    v.type = RegQword;
    v.data.resize(8);
    qToLittleEndian(value, v.data.data());
    return v;
}

RegistryValue RegistryValue::fromBinary(const QByteArray& bytes)
{
    RegistryValue v;
    v.type = RegBinary;
    v.data = bytes;
    return v;
}

QString RegistryValue::toString() const
{
    const qsizetype nul = data.indexOf('\0');
    return QString::fromUtf8(data.constData(), nul < 0 ? data.size() : nul);
}

QStringList RegistryValue::toStringList() const
{
    QStringList out;
    qsizetype pos = 0;
    while (pos < data.size()) {
        qsizetype nul = data.indexOf('\0', pos);
        if (nul < 0) nul = data.size();
        if (nul == pos) break;
        out.append(QString::fromUtf8(data.constData() + pos, nul - pos));
        pos = nul + 1;
    }
    return out;
}

quint32 RegistryValue::toDword() const
{
    return data.size() >= 4 ? qFromLittleEndian<quint32>(data.constData()) : 0;
}

quint64 RegistryValue::toQword() const
{
    return data.size() >= 8 ? qFromLittleEndian<quint64>(data.constData()) : toDword();
}

// ---- store --------------------------------------------------------------------------------------

RegistryStore::RegistryStore(const QString& path, Root root)
    : m_path(path)
    , m_root(root)
    , m_file(path.isEmpty() ? nullptr : std::make_unique<SharedTextFile>(path))
{
    if (m_file) m_file->setReadsInPieces(true);
}

RegistryStore::~RegistryStore() = default;

QString RegistryStore::defaultPath(Root root)
{
    const char* var = root == Root::CurrentUser ? "ZURUZI_REGISTRY_USER" : "ZURUZI_REGISTRY_MACHINE";
    const QString fromEnv = qEnvironmentVariable(var);
    if (!fromEnv.isEmpty()) return fromEnv;
    if (root == Root::CurrentUser)
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/'
            + QLatin1String(kCompanyFolder) + QStringLiteral("/registry.reg");
    const QString system
        = QStringLiteral("/etc/xdg/") + QLatin1String(kCompanyFolder) + QStringLiteral("/registry.reg");
    // A program installed under another prefix has its machine store under that prefix's etc/xdg.
    if (!QFileInfo::exists(system) && QCoreApplication::instance()) {
        const QString beside = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../etc/xdg/")
            + QLatin1String(kCompanyFolder) + QStringLiteral("/registry.reg"));
        if (QFileInfo::exists(beside)) return beside;
    }
    return system;
}

QString RegistryStore::rootName(Root root)
{
    return root == Root::CurrentUser ? QStringLiteral("HKEY_CURRENT_USER") : QStringLiteral("HKEY_LOCAL_MACHINE");
}

std::shared_ptr<RegistryStore> RegistryStore::instance(Root root)
{
    static QMutex mutex;
    static std::shared_ptr<RegistryStore> stores[2];
    QMutexLocker lock(&mutex);
    auto& slot = stores[root == Root::CurrentUser ? 0 : 1];
    const QString path = defaultPath(root);
    if (!slot || slot->path() != path) slot = std::make_shared<RegistryStore>(path, root);
    return slot;
}

bool RegistryStore::validKeyPath(const QString& key)
{
    return !hasLineBreakOrNul(key) && !key.contains(u']');
}
bool RegistryStore::validValueName(const QString& name)
{
    return !hasLineBreakOrNul(name);
}

QString RegistryStore::errorString() const
{
    QMutexLocker lock(&m_mutex);
    return m_error;
}

int RegistryStore::findKey(const QString& key) const
{
    return m_keyIndex.value(foldPath(key), -1);
}

// The key and its parents in the index (a key implies its parents).
int RegistryStore::addKey(const QString& key)
{
    const QStringList parts = normalizePath(key).split(u'\\', Qt::SkipEmptyParts);
    int idx = -1;
    QString path;
    for (const QString& part : parts) {
        path = path.isEmpty() ? part : path + u'\\' + part;
        idx = findKey(path);
        if (idx < 0) {
            Key k;
            k.path = path;
            m_keys.push_back(std::move(k));
            idx = int(m_keys.size()) - 1;
            m_keyIndex.insert(path.toCaseFolded(), idx);
        }
    }
    return idx;
}

void RegistryStore::parseText(const QByteArray& text)
{
    m_longLines.clear();
    m_onDisk = false;
    m_raw = text;
    reindex();
}

QByteArray RegistryStore::toText() const
{
    QMutexLocker lock(&m_mutex);
    return m_onDisk ? textMid(0, textSize()) : m_raw;
}

qsizetype RegistryStore::textSize() const
{
    return m_onDisk ? qsizetype(m_edits.size()) : m_raw.size();
}

// Bytes of the text; empty when they cannot be read (the loaded version was changed in place).
QByteArray RegistryStore::textMid(qsizetype from, qsizetype size) const
{
    if (!m_onDisk) return m_raw.mid(from, size);
    QByteArray out(size, Qt::Uninitialized);
    if (m_edits.read(m_file->loadedDescriptor(), out.data(), size, from) != size) return {};
    return out;
}

bool RegistryStore::blankText() const
{
    if (!m_onDisk) return std::all_of(m_raw.cbegin(), m_raw.cend(), isSpace);
    constexpr qsizetype kChunk = 4096;
    for (qsizetype at = 0, n = textSize(); at < n; at += kChunk) {
        const QByteArray chunk = textMid(at, std::min(kChunk, n - at));
        if (chunk.isEmpty() || !std::all_of(chunk.cbegin(), chunk.cend(), isSpace)) return false;
    }
    return true;
}

// Replaces the bytes from..to of the text; long lines the change touches are forgotten, those after it move.
void RegistryStore::splice(qsizetype from, qsizetype to, const QByteArray& with)
{
    const qsizetype oldSize = textSize(), delta = with.size() - (to - from);
    if (m_onDisk)
        m_edits.replace(from, to - from, with);
    else
        m_raw.replace(from, to - from, with);
    m_batch.markDirty();
    // A line that ran to the end of the text may go on into what is added there.
    std::erase_if(m_longLines, [&](LongLine& l) {
        if (l.next < from || (l.next == from && l.next < oldSize)) return false;
        if (l.start < to) return true;
        l.start += delta;
        l.next += delta;
        return false;
    });
}

// The long line known to start at start, passing cursor on over those before it.
const RegistryStore::LongLine* RegistryStore::knownLine(qsizetype start, size_t& cursor) const
{
    while (cursor < m_longLines.size() && m_longLines[cursor].start < start) ++cursor;
    return cursor < m_longLines.size() && m_longLines[cursor].start == start ? &m_longLines[cursor] : nullptr;
}

namespace {

// The line end of a text whose first line end, if any, is at firstNl.
QByteArray lineEndOf(const char* d, qsizetype n, qsizetype firstNl)
{
    // A file whose lines end in CR alone is read (and written) with those line ends.
    if (firstNl < 0 && memchr(d, '\r', size_t(n))) return QByteArrayLiteral("\r");
    return firstNl > 0 && d[firstNl - 1] == '\r' ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
}

// The line ends of d[at, at + 64) as bits.
inline quint64 lineEndBits(const char* d, qsizetype at, char lineEnd)
{
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi8(lineEnd);
    const auto* p = reinterpret_cast<const __m128i*>(d + at);
    const quint64 b0 = quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(p), want)));
    const quint64 b1 = quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(p + 1), want)));
    const quint64 b2 = quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(p + 2), want)));
    const quint64 b3 = quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(p + 3), want)));
    return b0 | b1 << 16 | b2 << 32 | b3 << 48;
#else
    quint64 bits = 0;
    for (int i = 0; i < 64; ++i) bits |= quint64(d[at + i] == lineEnd) << i;
    return bits;
#endif
}

// Passes over lines as long hex data runs over them, from the line start at: lines that, trimmed, hold more
// than a "\" and end in one "\", and whose line end is before end. Their lengths without the "\" go to
// *total, the last one's to *plain (untouched when none). Returns the start of the first line not passed.
// The line ends are found 64 bytes at a time: hundreds of thousands of short lines cost no call each.
qsizetype passContinued(
    const char* const d, qsizetype at, const qsizetype end, const char lineEnd, qsizetype* total, qsizetype* plain)
{
    qsizetype sum = 0, last = -1;
    qsizetype block = at; // bits holds the line ends of [block, block + 64) not looked at yet
    quint64 bits = block + 64 <= end ? lineEndBits(d, block, lineEnd) : 0;
    for (;;) {
        while (bits == 0 && block + 128 <= end) {
            block += 64;
            bits = lineEndBits(d, block, lineEnd);
        }
        qsizetype nl = -1;
        if (bits != 0) {
            nl = block + std::countr_zero(bits);
            bits &= bits - 1;
        } else {
            // The last bytes before end, fewer than 128.
            const qsizetype from = std::max(at, block + (block + 64 <= end ? 64 : 0));
            const void* found = from < end ? memchr(d + from, lineEnd, size_t(end - from)) : nullptr;
            if (!found) break;
            nl = static_cast<const char*>(found) - d;
            block = nl + 1; // searched on from there
            bits = block + 64 <= end ? lineEndBits(d, block, lineEnd) : 0;
        }
        qsizetype b = at, e = nl;
        while (b < e && isSpace(d[b])) ++b;
        while (e > b && isSpace(d[e - 1])) --e;
        if (e - b < 2 || d[e - 1] != '\\' || d[e - 2] == '\\') break;
        last = e - b - 1;
        sum += last;
        at = nl + 1;
    }
    *total += sum;
    if (last >= 0) *plain = last;
    return at;
}

// A file up to this size is read whole; a larger one in pieces of this size, where a line longer than that
// is passed over by its physical lines (one physical line longer than that makes the file read whole).
constexpr qsizetype kWindow = 256 * 1024;

// The part of a large text at hand: up to kWindow bytes from start(), read from the loaded version's
// descriptor with the changes made since. Reading may also look for NUL bytes.
class PieceWindow
{
public:
    PieceWindow(const TextEdits& edits, int fd, qsizetype size, bool* sawNul)
        : m_edits(edits)
        , m_fd(fd)
        , m_size(size)
        , m_sawNul(sawNul)
        , m_bytes(kWindow, Qt::Uninitialized)
    { }

    const char* data() const { return m_bytes.constData(); } // the same place as the window moves
    qsizetype start() const { return m_start; }
    qsizetype length() const { return m_length; }
    qsizetype end() const { return m_start + m_length; }
    qsizetype textSize() const { return m_size; }
    bool atEnd() const { return end() == m_size; }

    // The window from `from` on, as full as the text allows; false when the text was cut meanwhile by
    // another program (it is then read whole).
    bool fillFrom(qsizetype from)
    {
        const qsizetype keep = std::max<qsizetype>(0, end() - from);
        if (keep > 0) memmove(m_bytes.data(), m_bytes.constData() + (from - m_start), size_t(keep));
        m_start = from;
        m_length = keep;
        const qsizetype want = std::min(kWindow, m_size - m_start) - m_length;
        if (want <= 0) return true;
        if (m_edits.read(m_fd, m_bytes.data() + m_length, want, end()) != want) return false;
        if (m_sawNul && !*m_sawNul && memchr(m_bytes.constData() + m_length, 0, size_t(want))) *m_sawNul = true;
        m_length += want;
        return true;
    }

    // The window holding the physical line from at up to its line end (or the text's end); false when the
    // line is longer than the window.
    bool holdLine(qsizetype at, char lineEnd)
    {
        if (memchr(data() + (at - m_start), lineEnd, size_t(end() - at)) || atEnd()) return true;
        if (at != m_start && !fillFrom(at)) return false;
        return memchr(data(), lineEnd, size_t(m_length)) || atEnd();
    }

private:
    const TextEdits& m_edits;
    int m_fd;
    qsizetype m_size; // of the whole text
    bool* m_sawNul; // null: not looked for
    QByteArray m_bytes;
    qsizetype m_start = 0, m_length = 0;
};

// The physical lines of a logical line as logicalLine reads them, counted one by one: the lines not blank
// that still end in a "\", with their trimmed lengths and the "\" still counted.
class ContinuedLines
{
public:
    // A physical line, trimmed to length and ending in backslashes "\"; first: the logical line's first.
    void add(qsizetype length, qsizetype backslashes, bool first)
    {
        if (length == 0) return;
        // Below a line with no "\" left nothing is reached again: the walk stops there.
        if (!m_open.empty() && m_open.back().backslashes == 0) m_open.erase(m_open.begin(), m_open.end() - 1);
        m_open.push_back({length, backslashes, first});
    }

    // Whether the last line not blank has a "\" left, which joins the next line on.
    bool goesOn() const { return !m_firstDropped && !m_open.empty() && m_open.back().backslashes > 0; }
    // Whether the last line not blank has no "\" left (it is not reached again).
    bool settled() const { return !m_open.empty() && m_open.back().backslashes == 0; }

    // Drops the last line's "\" (one byte less of *total); a line left empty is dropped, and when it was
    // the first line nothing more joins on.
    void dropBackslash(qsizetype* total)
    {
        Part& last = m_open.back();
        --last.backslashes;
        --last.length;
        --*total;
        if (last.length == 0) {
            m_firstDropped = last.first;
            m_open.pop_back();
        }
    }

    // Lines passed without counting, the last of them of plain length with no "\" left.
    void passed(qsizetype plain) { m_open.assign(1, {plain, 0, false}); }

private:
    struct Part
    {
        qsizetype length, backslashes;
        bool first;
    };
    std::vector<Part> m_open;
    bool m_firstDropped = false;
};

// Passes over the logical line from pos as logicalLine reads it, by its physical lines, moving the window
// along; *end is after it, *total its length. false when a physical line is longer than the window.
bool passLogicalLine(PieceWindow& w, char lineEnd, qsizetype pos, qsizetype* end, qsizetype* total)
{
    ContinuedLines lines;
    qsizetype at = pos;
    *total = 0;
    for (bool firstLine = true;; firstLine = false) {
        // Lines as long hex data runs over them (not blank, ending in one "\", more text after them) go on
        // without the counting below: the line before them has no "\" left and is not reached again.
        if (!firstLine && lines.settled()) {
            qsizetype plain = -1;
            // A line end at the text's last byte is not passed here.
            const qsizetype until = std::min(w.length(), w.textSize() - w.start() - 1);
            at = w.start() + passContinued(w.data(), at - w.start(), until, lineEnd, total, &plain);
            if (plain >= 0) lines.passed(plain);
        }
        if (!w.holdLine(at, lineEnd)) return false;
        qsizetype next = 0;
        const char* d = w.data();
        const Span s = physicalLine(d, w.length(), lineEnd, at - w.start(), &next);
        at = w.start() + next;
        const qsizetype length = s.e - s.b;
        qsizetype backslashes = 0;
        while (backslashes < length && d[s.e - 1 - backslashes] == '\\') ++backslashes;
        *total += length;
        if (firstLine && (length == 0 || d[s.b] == ';')) break;
        lines.add(length, backslashes, firstLine);
        if (at >= w.textSize() || !lines.goesOn()) break;
        lines.dropBackslash(total);
    }
    *end = at;
    return true;
}

} // namespace

// Builds the index one logical line at a time. Only the places of the lines and the names of the values: a
// value is read when asked for, so a large one costs neither time nor memory until then.
struct RegistryStore::Indexer
{
    Indexer(RegistryStore& store, qsizetype size)
        : store(store)
        , size(size)
        , prefix(rootName(store.m_root) + u'\\')
    { }

    RegistryStore& store;
    qsizetype size; // of the whole text
    QString prefix;
    int current = -1; // the key of the open block, -1 outside the root's keys
    QByteArray buf;
    std::vector<LongLine> longLines; // those found, in order

    // The line at start..next of the text, of total bytes, whose parts are places in d. false (nothing
    // taken) when the parts hold too little of it to tell: the caller gives all of them.
    bool take(const char* d, const std::vector<Span>& parts, qsizetype total, qsizetype start, qsizetype next)
    {
        const char first = parts.front().b < parts.front().e ? d[parts.front().b] : '\0';
        if (first == '\0' && total == 0) return true;
        if (first == '[') return takeKeyLine(d, parts, total, start, next);
        return takeLine(d, parts, total, start, next, first != ';');
    }

    // A "[key]" line: the block of a key of the root opens, any other block ends the one open.
    bool takeKeyLine(const char* d, const std::vector<Span>& parts, qsizetype total, qsizetype start, qsizetype next)
    {
        if (lengthOf(parts) != total) return false;
        auto& keys = store.m_keys;
        if (current >= 0) keys[size_t(current)].blocks.back().end = start;
        current = -1;
        joinLine(d, parts, total, buf);
        const qsizetype close = buf.lastIndexOf(']');
        const QString path = QString::fromUtf8(buf.mid(1, close < 0 ? -1 : close - 1));
        if (path.startsWith(prefix, Qt::CaseInsensitive) && !normalizePath(path.mid(prefix.size())).isEmpty()) {
            current = store.addKey(path.mid(prefix.size()));
            keys[size_t(current)].blocks.push_back({start, next, size});
        }
        return true; // values of the root itself, of the other root and of "[-" lines are not read
    }

    // Any other line, a value line when it reads as one (a comment does not).
    bool takeLine(const char* d, const std::vector<Span>& parts, qsizetype total, qsizetype start, qsizetype next,
        bool mayBeValue)
    {
        // A long line is kept in mind also outside the root's keys: a change may put it inside one.
        const bool isLong = next - start > kJoinWhole;
        if (current < 0 && !isLong) return true;
        QString name;
        IndexRead how;
        const bool isValue = mayBeValue && readValueLine(d, parts, total, buf, &name, nullptr, &how);
        if (how.needParts) return current < 0; // outside them it is read again after a change
        if (isLong) longLines.push_back({start, next, isValue, name, how.later, false});
        if (current < 0) return true;
        Key& k = store.m_keys[size_t(current)];
        k.blocks.back().contentEnd = next;
        if (!isValue) return true;
        k.valueIndex.insert(name.toCaseFolded(), int(k.values.size())); // a name given twice: the last wins
        k.values.push_back({name, start, next, how.later});
        return true;
    }

    // A long line as the index before found it.
    void takeKnown(const LongLine& line)
    {
        longLines.push_back(line);
        if (current < 0) return;
        Key& k = store.m_keys[size_t(current)];
        k.blocks.back().contentEnd = line.next;
        if (!line.value) return;
        k.valueIndex.insert(line.name.toCaseFolded(), int(k.values.size()));
        k.values.push_back({line.name, line.start, line.next, line.unchecked, line.broken});
    }

    // The logical line from pos of a text read in pieces; pos goes on after it. false when the line cannot
    // be taken so.
    bool takeFromWindow(PieceWindow& w, char lineEnd, qsizetype& pos, std::vector<Span>& windowParts)
    {
        if (pos >= w.end() && !w.fillFrom(pos)) return false;
        const char* d = w.data();
        qsizetype rel = pos - w.start(), next = 0, total = 0;
        if (!scanLine(d, w.length(), lineEnd, rel, &next, windowParts, kJoinWhole, &total)) return false;
        if (next == w.length() && !w.atEnd() && pos != w.start()) { // it may go on: the window from the line on
            if (!w.fillFrom(pos)) return false;
            rel = 0;
            if (!scanLine(d, w.length(), lineEnd, rel, &next, windowParts, kJoinWhole, &total)) return false;
        }
        if (next < w.length() || w.atEnd()) { // all of the line is in the window
            if (!take(d, windowParts, total, pos, w.start() + next)) {
                logicalLine(d, w.length(), lineEnd, rel, &next, windowParts);
                take(d, windowParts, lengthOf(windowParts), pos, w.start() + next);
            }
            pos = w.start() + next;
            return true;
        }
        return takeLongLine(w, lineEnd, pos, windowParts);
    }

    // A line longer than the window holds of it (windowParts: what it holds): its head tells what it is.
    bool takeLongLine(PieceWindow& w, char lineEnd, qsizetype& pos, std::vector<Span>& windowParts)
    {
        const char* d = w.data();
        QByteArray head;
        head.reserve(lengthOf(windowParts)); // hundreds of short lines: grown piece by piece it is copied over and over
        for (const Span& p : windowParts) head.append(d + p.b, p.e - p.b);
        if (lengthOf(windowParts) - (windowParts.back().e - windowParts.back().b) < kHead)
            return false; // its last part may be cut
        qsizetype end = 0, total = 0;
        if (!passLogicalLine(w, lineEnd, pos, &end, &total) || total <= kJoinWhole) return false;
        windowParts.assign(1, Span {0, head.size()});
        if (!take(head.constData(), windowParts, total, pos, end)) return false;
        pos = end;
        return true;
    }
};

void RegistryStore::reindex()
{
    if (m_onDisk) {
        if (indexPieces(false)) return;
        // A line the pieces cannot pass: the text is read whole. Where it cannot be read, nothing is written
        // from it (the write's copy finds the version changed) and the next access loads the file again.
        QByteArray whole = textMid(0, textSize());
        if (whole.size() != textSize()) {
            m_keys.clear();
            m_keyIndex.clear();
            m_file->invalidate();
            return;
        }
        m_longLines.clear();
        m_onDisk = false;
        m_raw = std::move(whole);
    }
    m_keys.clear();
    m_keyIndex.clear();
    const char* d = m_raw.constData();
    const qsizetype n = m_raw.size();
    m_eol = lineEndOf(d, n, m_raw.indexOf('\n'));
    const char lineEnd = m_eol.back();
    Indexer index(*this, n);
    std::vector<Span> parts;
    size_t cursor = 0;
    for (qsizetype pos = 0; pos < n;) {
        if (const LongLine* known = knownLine(pos, cursor)) {
            index.takeKnown(*known);
            pos = known->next;
            continue;
        }
        const qsizetype start = pos;
        qsizetype total = 0;
        if (!scanLine(d, n, lineEnd, start, &pos, parts, kJoinWhole, &total)
            || !index.take(d, parts, total, start, pos)) {
            logicalLine(d, n, lineEnd, start, &pos, parts);
            index.take(d, parts, lengthOf(parts), start, pos);
        }
    }
    m_longLines = std::move(index.longLines);
}

// The index of the text of a large file, read in pieces (the loaded version's from its descriptor, with the
// changes made since), passing over long lines known from the index before; false when it cannot be taken
// so (the text is then read whole). A load also looks for NUL bytes.
bool RegistryStore::indexPieces(bool load)
{
    m_keys.clear();
    m_keyIndex.clear();
    const qsizetype size = textSize();
    PieceWindow w(m_edits, m_file->loadedDescriptor(), size, load ? &m_hasNul : nullptr);
    if (!w.fillFrom(0)) return false;
    const qsizetype firstNl = QByteArrayView(w.data(), w.length()).indexOf('\n');
    if (firstNl < 0 && !w.atEnd()) return false;
    m_eol = lineEndOf(w.data(), w.length(), firstNl);
    Indexer index(*this, size);
    std::vector<Span> parts;
    size_t cursor = 0;
    for (qsizetype pos = 0; pos < size;) {
        if (const LongLine* known = knownLine(pos, cursor)) {
            index.takeKnown(*known);
            pos = known->next;
        } else if (!index.takeFromWindow(w, m_eol.back(), pos, parts)) {
            return false;
        }
    }
    m_longLines = std::move(index.longLines);
    m_onDisk = true;
    return true;
}

// The bytes of the value's line (with its continuation lines).
QByteArray RegistryStore::lineOf(const Value& v) const
{
    if (!m_onDisk) return QByteArray::fromRawData(m_raw.constData() + v.start, v.next - v.start);
    return textMid(v.start, v.next - v.start);
}

std::optional<RegistryValue> RegistryStore::readValue(const Value& v) const
{
    const QByteArray line = lineOf(v);
    if (line.isEmpty()) return std::nullopt;
    std::vector<Span> parts;
    QByteArray buf;
    qsizetype next = 0;
    logicalLine(line.constData(), line.size(), m_eol.back(), 0, &next, parts);
    QString name;
    RegistryValue value;
    if (!readValueLine(line.constData(), parts, lengthOf(parts), buf, &name, &value)) return std::nullopt;
    return value;
}

// Whether the line is a value an import reads, checking its data the first time for a line the index left
// unchecked.
bool RegistryStore::reads(Value& v) const
{
    if (!v.unchecked) return !v.broken;
    const QByteArray line = lineOf(v);
    std::vector<Span> parts;
    QByteArray buf;
    qsizetype next = 0;
    QString name;
    if (!line.isEmpty()) logicalLine(line.constData(), line.size(), m_eol.back(), 0, &next, parts);
    v.broken = line.isEmpty() || !readValueLine(line.constData(), parts, lengthOf(parts), buf, &name, nullptr);
    v.unchecked = false;
    const auto known = std::lower_bound(m_longLines.begin(), m_longLines.end(), v.start,
        [](const LongLine& l, qsizetype start) { return l.start < start; });
    if (known != m_longLines.end() && known->start == v.start) {
        known->unchecked = false;
        known->broken = v.broken;
    }
    return !v.broken;
}

// The line that gives the key's value of the name: its last line that reads, -1 when none does.
int RegistryStore::valueAt(Key& k, const QString& folded) const
{
    int vi = k.valueIndex.value(folded, -1);
    while (vi >= 0 && !reads(k.values[size_t(vi)])) {
        do {
            --vi;
        } while (vi >= 0 && k.values[size_t(vi)].name.toCaseFolded() != folded);
    }
    return vi;
}

QByteArray RegistryStore::valueLine(const QString& name, const RegistryValue& rv) const
{
    QByteArray out;
    QByteArray line = name.isEmpty() ? QByteArray("@") : quoted(name);
    line += '=';
    const QString text = rv.toString();
    const bool plainText = rv.type == RegSz && rv.data.endsWith('\0') && rv.data.count('\0') == 1
        && !text.contains(u'\r') && !text.contains(u'\n');
    if (plainText) {
        line += quoted(text);
    } else if (rv.type == RegDword && rv.data.size() == 4) {
        line += "dword:" + QByteArray::number(rv.toDword(), 16).rightJustified(8, '0');
    } else {
        line += rv.type == RegBinary ? QByteArray("hex:") : "hex(" + QByteArray::number(rv.type, 16) + "):";
        appendHex(line, out, rv.data, m_eol);
    }
    return out + line + m_eol;
}

// What a line inserted at pos needs before it: a line end after a last line that has none, and an empty line
// after a value line that ends in "\" with nothing after it (a file cut while its hex data went on), which
// would otherwise continue into the new line and take it with it.
QByteArray RegistryStore::lineBreaksBefore(qsizetype pos) const
{
    if (pos <= 0) return {};
    const char lineEnd = m_eol.back();
    // The text before pos back to the line end before its last line, or to its start.
    QByteArray t;
    for (qsizetype chunk = 256;; chunk *= 4) {
        const qsizetype from = std::max<qsizetype>(0, pos - chunk);
        t = textMid(from, pos - from);
        if (t.isEmpty()) return {};
        if (from == 0 || t.lastIndexOf(lineEnd, t.size() - 2) >= 0) break;
    }
    QByteArray out;
    qsizetype end = t.size();
    if (t.back() != lineEnd) {
        out = m_eol;
    } else {
        --end;
        if (end > 0 && m_eol.size() == 2 && t.at(end - 1) == m_eol.front()) --end;
    }
    const qsizetype nl = end > 0 ? t.lastIndexOf(lineEnd, end - 1) : -1;
    const QByteArray last = t.mid(nl + 1, end - nl - 1).trimmed();
    if (!last.startsWith(';') && last.endsWith('\\')) out += m_eol;
    return out;
}

void RegistryStore::edit(qsizetype from, qsizetype to, const QByteArray& with)
{
    splice(from, to, with);
    reindex();
}

// A value line replaced by another for the same name: the lines after it only move, so the index is shifted
// rather than built again from the whole text (which a large value elsewhere would make cost).
void RegistryStore::replaceLine(int ki, int vi, const QString& name, const QByteArray& line)
{
    Value& v = m_keys[size_t(ki)].values[size_t(vi)];
    // The line as it stands changes nothing: the store is not written again for it.
    if (v.next - v.start == line.size() && textMid(v.start, line.size()) == line) {
        v.name = name;
        v.unchecked = v.broken = false;
        return;
    }
    const qsizetype to = v.next, delta = line.size() - (v.next - v.start);
    splice(v.start, v.next, line);
    v.name = name;
    v.unchecked = v.broken = false;
    auto shift = [to, delta](qsizetype& at) {
        if (at >= to) at += delta;
    };
    for (Key& k : m_keys) {
        for (Block& b : k.blocks) {
            shift(b.start);
            shift(b.contentEnd);
            shift(b.end);
        }
        for (Value& x : k.values) {
            shift(x.start);
            shift(x.next);
        }
    }
}

bool RegistryStore::writable()
{
    // A UTF-16 export (or anything binary) would be damaged by lines written in UTF-8.
    if (!(m_onDisk ? m_hasNul : m_raw.contains('\0'))) return true;
    m_error = QStringLiteral("refused: the registry file is not a text file this program writes (it holds NUL "
                             "bytes); it is left as it is");
    return false;
}

// A block for the key, appending "[...]" lines for it and for parents that are missing.
int RegistryStore::ensureBlock(const QString& key)
{
    const QStringList parts = normalizePath(key).split(u'\\', Qt::SkipEmptyParts);
    const QByteArray root = rootName(m_root).toUtf8();
    QByteArray add;
    QString path;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        path = path.isEmpty() ? parts.at(i) : path + u'\\' + parts.at(i);
        const int idx = findKey(path);
        if (idx < 0 || (i + 1 == parts.size() && m_keys[size_t(idx)].blocks.empty()))
            add += m_eol + '[' + root + '\\' + (idx < 0 ? path : m_keys[size_t(idx)].path).toUtf8() + ']' + m_eol;
    }
    if (!add.isEmpty()) {
        QByteArray prefix;
        const bool blank = blankText();
        const qsizetype end = textSize();
        if (blank)
            prefix = "REGEDIT4" + m_eol;
        else
            prefix = lineBreaksBefore(end);
        edit(blank ? 0 : end, end, prefix + add);
    }
    return findKey(key);
}

bool RegistryStore::refresh()
{
    if (!m_file) return true;
    QByteArray data;
    bool ok = true;
    if (m_file->reopenIfChanged(&data, &ok)) loadVersion(data);
    if (!ok) {
        m_error = m_file->errorString();
        parseText(QByteArray());
    }
    return ok;
}

// A version the file loaded: data, where it was read (a share), else the version on the loaded descriptor, a
// large one indexed in pieces.
void RegistryStore::loadVersion(const QByteArray& data)
{
    const int fd = m_file ? m_file->loadedDescriptor() : -1;
    if (!data.isNull() || fd < 0) {
        parseText(data);
        return;
    }
    const qint64 size = m_file->loadedSize();
    if (size > kWindow) {
        m_longLines.clear();
        m_edits.reset(size);
        m_hasNul = false;
        m_onDisk = true;
        m_raw = QByteArray();
        // Loaded for a change: the new version is copied ahead while the file is indexed.
        if (m_file->isWriting()) m_file->prefillReplacement();
        if (indexPieces(true)) return;
        m_onDisk = false;
    }
    QByteArray whole(qsizetype(size) + 1, Qt::Uninitialized); // a byte more tells a file that grew
    const ssize_t got = FdIo::PreadFull(fd, whole.data(), size_t(whole.size()), 0);
    if (got != size) m_file->invalidate(); // changed in place while read: read again next time
    whole.resize(std::clamp<qsizetype>(got, 0, qsizetype(size)));
    parseText(whole);
}

// ---- transactions -------------------------------------------------------------------------------

bool RegistryStore::beginTransaction()
{
    if (m_file && !m_batch.isOpen()) QDir().mkpath(QFileInfo(m_path).absolutePath());
    if (!m_batch.begin(m_file.get(), m_raw, m_error, [this](const QByteArray& data) { loadVersion(data); }))
        return false;
    if (m_onDisk) m_file->prefillReplacement();
    return true;
}

bool RegistryStore::endTransaction(bool commit)
{
    // A large file's text is the loaded version with changes: the new version is made from the old one.
    auto write = [this] {
        if (!m_onDisk) return m_file->replace(m_raw);
        if (!m_file->replace(m_edits)) return false;
        m_edits.reset(m_edits.size()); // the version written is the one loaded now
        return true;
    };
    return m_batch.end(commit, m_file.get(), write, m_error, [this](const QByteArray& data) { loadVersion(data); });
}

bool RegistryStore::change(const std::function<bool()>& edit)
{
    QMutexLocker lock(&m_mutex);
    if (m_batch.isOpen()) return edit();
    Transaction t(*this);
    if (!t.isActive()) return false;
    if (!edit()) return false; // the transaction ends unwritten
    return t.commit();
}

// ---- reading ------------------------------------------------------------------------------------

bool RegistryStore::keyExists(const QString& key)
{
    QMutexLocker lock(&m_mutex);
    if (!m_batch.isOpen()) refresh();
    return normalizePath(key).isEmpty() || findKey(key) >= 0;
}

QStringList RegistryStore::subKeys(const QString& key)
{
    QMutexLocker lock(&m_mutex);
    if (!m_batch.isOpen()) refresh();
    const QString folded = foldPath(key);
    const QString prefix = folded.isEmpty() ? QString() : folded + u'\\';
    QStringList out;
    for (const Key& k : m_keys) {
        const QString kf = k.path.toCaseFolded();
        if (kf.startsWith(prefix) && kf.size() > prefix.size() && kf.indexOf(u'\\', prefix.size()) < 0)
            out.append(k.path.mid(prefix.size()));
    }
    return out;
}

QStringList RegistryStore::valueNames(const QString& key)
{
    QMutexLocker lock(&m_mutex);
    if (!m_batch.isOpen()) refresh();
    QStringList out;
    const int i = findKey(key);
    if (i < 0) return out;
    Key& k = m_keys[size_t(i)];
    for (int vi = 0; vi < int(k.values.size()); ++vi) {
        const Value& v = k.values[size_t(vi)];
        if (valueAt(k, v.name.toCaseFolded()) == vi) out.append(v.name);
    }
    return out;
}

std::optional<RegistryValue> RegistryStore::value(const QString& key, const QString& name)
{
    QMutexLocker lock(&m_mutex);
    if (!m_batch.isOpen()) refresh();
    const int i = findKey(key);
    if (i < 0) return std::nullopt;
    Key& k = m_keys[size_t(i)];
    const int vi = valueAt(k, name.toCaseFolded());
    if (vi < 0) return std::nullopt;
    return readValue(k.values[size_t(vi)]);
}

// ---- writing ------------------------------------------------------------------------------------

bool RegistryStore::createKey(const QString& key)
{
    QMutexLocker lock(&m_mutex);
    if (!validKeyPath(key)) {
        m_error = QStringLiteral("refused: invalid key name");
        return false;
    }
    if (!m_batch.isOpen()) refresh();
    if (normalizePath(key).isEmpty() || findKey(key) >= 0) return true;
    return change([&] {
        if (findKey(key) >= 0) return true;
        if (!writable()) return false;
        ensureBlock(key);
        return true;
    });
}

bool RegistryStore::setValue(const QString& key, const QString& name, const RegistryValue& value)
{
    QMutexLocker lock(&m_mutex);
    if (!validKeyPath(key) || normalizePath(key).isEmpty() || !validValueName(name)) {
        m_error = QStringLiteral("refused: invalid key or value name");
        return false;
    }
    return change([&] {
        if (!writable()) return false;
        const int ki = ensureBlock(key);
        if (ki < 0) { // the lines before the new key would take it in: nothing is written
            m_error = QStringLiteral("the key cannot be added after the file's last line as it stands");
            return false;
        }
        Key& k = m_keys[size_t(ki)];
        const QByteArray line = valueLine(name, value);
        const int vi = valueAt(k, name.toCaseFolded());
        if (vi >= 0) {
            replaceLine(ki, vi, name, line);
        } else {
            const qsizetype at = k.blocks.front().contentEnd;
            edit(at, at, lineBreaksBefore(at) + line);
        }
        return true;
    });
}

bool RegistryStore::deleteValue(const QString& key, const QString& name)
{
    QMutexLocker lock(&m_mutex);
    if (!m_batch.isOpen()) refresh();
    const int ki = findKey(key);
    if (ki < 0) return false;
    if (valueAt(m_keys[size_t(ki)], name.toCaseFolded()) < 0) return true;
    return change([&] {
        const int i = findKey(key);
        if (i < 0) return false;
        const QString folded = name.toCaseFolded();
        Key& k = m_keys[size_t(i)];
        if (valueAt(k, folded) < 0) return true;
        if (!writable()) return false;
        // Every readable line of the name, so that a hidden later one does not come forward.
        std::vector<std::pair<qsizetype, qsizetype>> lines;
        for (Value& v : k.values)
            if (v.name.toCaseFolded() == folded && reads(v)) lines.emplace_back(v.start, v.next);
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) splice(it->first, it->second, {});
        reindex();
        return true;
    });
}

bool RegistryStore::deleteKey(const QString& key)
{
    QMutexLocker lock(&m_mutex);
    if (normalizePath(key).isEmpty()) return false;
    bool found = false;
    const bool ok = change([&] {
        const QString folded = foldPath(key);
        const QString prefix = folded + u'\\';
        std::vector<Block> blocks;
        for (const Key& k : m_keys) {
            const QString kf = k.path.toCaseFolded();
            if (kf == folded || kf.startsWith(prefix)) {
                found = true;
                blocks.insert(blocks.end(), k.blocks.begin(), k.blocks.end());
            }
        }
        if (!found) return false;
        if (blocks.empty()) return true;
        if (!writable()) return false;
        std::sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) { return a.start > b.start; });
        for (const Block& b : blocks) splice(b.start, b.end, {});
        reindex();
        // The parent stays, also when only the removed key implied it.
        const QString parent = normalizePath(key).section(u'\\', 0, -2);
        if (!parent.isEmpty() && findKey(parent) < 0) ensureBlock(parent);
        return true;
    });
    return found && ok;
}

} // namespace platform
