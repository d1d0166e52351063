#include "platform/RegistryStore.h"

#include "platform/RegistryText.h"

#include <QByteArrayView>

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

namespace {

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
        while (b < e && regtext::isSpace(d[b])) ++b;
        while (e > b && regtext::isSpace(d[e - 1])) --e;
        if (e - b < 2 || d[e - 1] != '\\' || d[e - 2] == '\\') break;
        last = e - b - 1;
        sum += last;
        at = nl + 1;
    }
    *total += sum;
    if (last >= 0) *plain = last;
    return at;
}

// The part of a large text at hand: up to regtext::kWindow bytes from start(), read from the loaded version's
// descriptor with the changes made since. Reading may also look for NUL bytes.
class PieceWindow
{
public:
    // copyTo: the file whose loaded version this is, taking each piece read into its new version.
    PieceWindow(const TextEdits& edits, int fd, qsizetype size, bool* sawNul, SharedTextFile* copyTo)
        : m_edits(edits)
        , m_fd(fd)
        , m_size(size)
        , m_sawNul(sawNul)
        , m_copyTo(copyTo)
        , m_bytes(regtext::kWindow, Qt::Uninitialized)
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
        const qsizetype want = std::min(regtext::kWindow, m_size - m_start) - m_length;
        if (want <= 0) return true;
        if (m_edits.read(m_fd, m_bytes.data() + m_length, want, end()) != want) return false;
        if (m_sawNul && !*m_sawNul && memchr(m_bytes.constData() + m_length, 0, size_t(want))) *m_sawNul = true;
        if (m_copyTo) m_copyTo->prefillReplacement(m_bytes.constData() + m_length, want, end());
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
    SharedTextFile* m_copyTo;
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

// A physical line as passLogicalLine counts it: its length trimmed, the "\" it ends in, its first byte.
struct PhysicalLine
{
    qsizetype length = 0, backslashes = 0;
    char first = '\0';
};

// The physical line from at, also one longer than the window (a large text on one line), passed piece by
// piece; at goes on after its line end. false when the text was cut meanwhile by another program.
bool passPhysicalLine(PieceWindow& w, char lineEnd, qsizetype& at, PhysicalLine& line)
{
    line = {};
    qsizetype b = -1, e = -1; // in the text: its first byte that is not blank, and after its last one
    for (;;) {
        if (at >= w.end() && !w.fillFrom(at)) return false;
        const char* d = w.data();
        const qsizetype from = at - w.start();
        const char* nl = static_cast<const char*>(memchr(d + from, lineEnd, size_t(w.length() - from)));
        const qsizetype to = nl ? nl - d : w.length();
        qsizetype i = from;
        if (b < 0) {
            while (i < to && regtext::isSpace(d[i])) ++i;
            if (i < to) {
                b = w.start() + i;
                line.first = d[i];
            }
        }
        qsizetype j = to;
        while (j > i && regtext::isSpace(d[j - 1])) --j;
        if (j > i) {
            qsizetype run = 0;
            while (j - run > i && d[j - 1 - run] == '\\') ++run;
            // A run of "\" from the piece's start goes on the one the piece before ended in.
            const bool joins = j - run == from && e == w.start() + from;
            line.backslashes = joins ? line.backslashes + run : run;
            e = w.start() + j;
        }
        if (nl || w.atEnd()) {
            at = w.start() + to + (nl ? 1 : 0);
            break;
        }
        at = w.end();
    }
    line.length = b < 0 ? 0 : e - b;
    return true;
}

// Passes over the logical line from pos as logicalLine reads it, by its physical lines, moving the window
// along; *end is after it, *total its length. false when the text was cut meanwhile.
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
        PhysicalLine line;
        if (w.holdLine(at, lineEnd)) {
            qsizetype next = 0;
            const char* d = w.data();
            const regtext::Span s = regtext::physicalLine(d, w.length(), lineEnd, at - w.start(), &next);
            at = w.start() + next;
            line.length = s.e - s.b;
            line.first = line.length > 0 ? d[s.b] : '\0';
            while (line.backslashes < line.length && d[s.e - 1 - line.backslashes] == '\\') ++line.backslashes;
        } else if (!passPhysicalLine(w, lineEnd, at, line)) {
            return false;
        }
        *total += line.length;
        if (firstLine && (line.length == 0 || line.first == ';')) break;
        lines.add(line.length, line.backslashes, firstLine);
        if (at >= w.textSize() || !lines.goesOn()) break;
        lines.dropBackslash(total);
    }
    *end = at;
    return true;
}

} // namespace

// The long line known to start at start, passing cursor on over those before it.
const RegistryStore::LongLine* RegistryStore::knownLine(qsizetype start, size_t& cursor) const
{
    while (cursor < m_longLines.size() && m_longLines[cursor].start < start) ++cursor;
    return cursor < m_longLines.size() && m_longLines[cursor].start == start ? &m_longLines[cursor] : nullptr;
}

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
    bool take(const char* d, const std::vector<regtext::Span>& parts, qsizetype total, qsizetype start, qsizetype next)
    {
        const char first = parts.front().b < parts.front().e ? d[parts.front().b] : '\0';
        if (first == '\0' && total == 0) return true;
        if (first == '[') return takeKeyLine(d, parts, total, start, next);
        return takeLine(d, parts, total, start, next, first != ';');
    }

    // A "[key]" line: the block of a key of the root opens, any other block ends the one open.
    bool takeKeyLine(
        const char* d, const std::vector<regtext::Span>& parts, qsizetype total, qsizetype start, qsizetype next)
    {
        if (regtext::lengthOf(parts) != total) return false;
        auto& keys = store.m_keys;
        if (current >= 0) keys[size_t(current)].blocks.back().end = start;
        current = -1;
        regtext::joinLine(d, parts, total, buf);
        const qsizetype close = buf.lastIndexOf(']');
        const QString path = QString::fromUtf8(buf.mid(1, close < 0 ? -1 : close - 1));
        if (path.startsWith(prefix, Qt::CaseInsensitive)
            && !regtext::normalizePath(path.mid(prefix.size())).isEmpty()) {
            current = store.addKey(path.mid(prefix.size()));
            keys[size_t(current)].blocks.push_back({start, next, size});
        }
        return true; // values of the root itself, of the other root and of "[-" lines are not read
    }

    // Any other line, a value line when it reads as one (a comment does not).
    bool takeLine(const char* d, const std::vector<regtext::Span>& parts, qsizetype total, qsizetype start,
        qsizetype next, bool mayBeValue)
    {
        // A long line is kept in mind also outside the root's keys: a change may put it inside one.
        const bool isLong = next - start > regtext::kJoinWhole;
        if (current < 0 && !isLong) return true;
        QString name;
        regtext::IndexRead how;
        const bool isValue = mayBeValue && regtext::readValueLine(d, parts, total, buf, &name, nullptr, &how);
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
    bool takeFromWindow(PieceWindow& w, char lineEnd, qsizetype& pos, std::vector<regtext::Span>& windowParts)
    {
        if (pos >= w.end() && !w.fillFrom(pos)) return false;
        const char* d = w.data();
        qsizetype rel = pos - w.start(), next = 0, total = 0;
        if (!regtext::scanLine(d, w.length(), lineEnd, rel, &next, windowParts, regtext::kJoinWhole, &total))
            return false;
        if (next == w.length() && !w.atEnd() && pos != w.start()) { // it may go on: the window from the line on
            if (!w.fillFrom(pos)) return false;
            rel = 0;
            if (!regtext::scanLine(d, w.length(), lineEnd, rel, &next, windowParts, regtext::kJoinWhole, &total))
                return false;
        }
        if (next < w.length() || w.atEnd()) { // all of the line is in the window
            if (!take(d, windowParts, total, pos, w.start() + next)) {
                regtext::logicalLine(d, w.length(), lineEnd, rel, &next, windowParts);
                take(d, windowParts, regtext::lengthOf(windowParts), pos, w.start() + next);
            }
            pos = w.start() + next;
            return true;
        }
        return takeLongLine(w, lineEnd, pos, windowParts);
    }

    // A line longer than the window holds of it (windowParts: what it holds): its head tells what it is.
    bool takeLongLine(PieceWindow& w, char lineEnd, qsizetype& pos, std::vector<regtext::Span>& windowParts)
    {
        const char* d = w.data();
        QByteArray head;
        // Hundreds of short lines: grown piece by piece it would be copied over and over.
        head.reserve(regtext::lengthOf(windowParts));
        for (const regtext::Span& p : windowParts) head.append(d + p.b, p.e - p.b);
        // Its last part may be cut by the window's end, but its bytes up to there are the line's: the head
        // is read from before the cut.
        if (regtext::lengthOf(windowParts) <= regtext::kHead) return false;
        qsizetype end = 0, total = 0;
        if (!passLogicalLine(w, lineEnd, pos, &end, &total) || total <= regtext::kJoinWhole) return false;
        windowParts.assign(1, regtext::Span {0, head.size()});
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
    m_eol = regtext::lineEndOf(d, n, m_raw.indexOf('\n'));
    const char lineEnd = m_eol.back();
    Indexer index(*this, n);
    std::vector<regtext::Span> parts;
    size_t cursor = 0;
    for (qsizetype pos = 0; pos < n;) {
        if (const LongLine* known = knownLine(pos, cursor)) {
            index.takeKnown(*known);
            pos = known->next;
            continue;
        }
        const qsizetype start = pos;
        qsizetype total = 0;
        if (!regtext::scanLine(d, n, lineEnd, start, &pos, parts, regtext::kJoinWhole, &total)
            || !index.take(d, parts, total, start, pos)) {
            regtext::logicalLine(d, n, lineEnd, start, &pos, parts);
            index.take(d, parts, regtext::lengthOf(parts), start, pos);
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
    // A version loaded for a change is copied into the new version as it is read (see loadVersion).
    PieceWindow w(m_edits, m_file->loadedDescriptor(), size, load ? &m_hasNul : nullptr,
        load && m_file->isWriting() && m_file->prefillsAsRead() && m_longLines.empty() ? m_file.get() : nullptr);
    if (!w.fillFrom(0)) return false;
    const qsizetype firstNl = QByteArrayView(w.data(), w.length()).indexOf('\n');
    if (firstNl < 0 && !w.atEnd()) return false;
    m_eol = regtext::lineEndOf(w.data(), w.length(), firstNl);
    Indexer index(*this, size);
    std::vector<regtext::Span> parts;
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

} // namespace platform
