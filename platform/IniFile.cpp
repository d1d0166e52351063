#include "platform/IniFile.h"

#include "platform/SharedTextFile.h"
#include "platform/TextCodec.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>
#include <list>

namespace platform {

namespace {

// Sections with more entries than this get a key table; smaller ones are searched by hash.
constexpr quint32 kLargeSection = 32;

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Case-folded lookup key of a name as written in the file.
// The system's files are UTF-8; a name or value that is not (a line written by a program in the Windows
// code page) is read as Windows-1252, each by itself.
QString decodeBytes(const char* p, qsizetype n, IniFile::Encoding enc)
{
    return enc != IniFile::Encoding::Windows1252 ? decodeField(p, n) : fromWindows1252(p, n);
}

QString foldBytes(const char* p, qsizetype n, IniFile::Encoding enc)
{
    return decodeBytes(p, n, enc).toCaseFolded();
}

// Whether a file the system reads as UTF-8 is in fact in the Windows code page: most of its lines with
// other than ASCII are no UTF-8 (on a tie, the first such line tells).
bool writtenIn1252(const QByteArray& data)
{
    if (data.startsWith("\xEF\xBB\xBF") || isValidUtf8(data)) return false;
    const char* p = data.constData();
    const qsizetype n = data.size();
    qsizetype utf8 = 0, cp1252 = 0;
    int first = 0;
    for (qsizetype at = 0; at < n;) {
        const char* nl = static_cast<const char*>(std::memchr(p + at, '\n', size_t(n - at)));
        const qsizetype end = nl ? nl - p : n;
        bool ascii = true;
        for (qsizetype i = at; i < end && ascii; ++i) ascii = static_cast<unsigned char>(p[i]) < 0x80;
        if (!ascii) {
            const bool valid = isValidUtf8(p + at, end - at);
            (valid ? utf8 : cp1252) += 1;
            if (first == 0) first = valid ? 1 : 2;
        }
        at = end + 1;
    }
    return cp1252 > utf8 || (cp1252 == utf8 && first == 2);
}

// Whether a file has text in UTF-8 already: a byte-order mark, or other than ASCII and not mostly in the
// Windows code page.
bool writtenInUtf8(const QByteArray& data)
{
    if (data.startsWith("\xEF\xBB\xBF")) return true;
    const bool ascii
        = std::all_of(data.begin(), data.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return !ascii && !writtenIn1252(data);
}

// Whether data is UTF-16LE without a byte-order mark (some programs write INI files so): it begins with a
// character and a NUL, and in its first few hundred bytes most characters have a NUL high byte and a low
// byte that is not. Text in an 8-bit encoding has NUL bytes only as the padding at its end.
bool utf16WithoutMark(const QByteArray& data)
{
    const qsizetype pairs = std::min<qsizetype>(data.size(), 512) / 2;
    if (pairs == 0 || data.at(0) == 0 || data.at(1) != 0) return false;
    qsizetype asciiLike = 0;
    for (qsizetype i = 0; i < pairs; ++i)
        if (data.at(2 * i) != 0 && data.at(2 * i + 1) == 0) ++asciiLike;
    return asciiLike * 2 > pairs;
}

// UTF-16LE, as Windows programs write INI files, the byte-order mark (where it has one) the first skip
// bytes: the text, and whether it reads back as it was (an even length, no lone surrogate).
bool fromUtf16(const QByteArray& data, qsizetype skip, QString* text)
{
    const qsizetype units = (data.size() - skip) / 2;
    text->resize(units);
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData()) + skip;
    for (qsizetype i = 0; i < units; ++i) (*text)[i] = QChar(char16_t(p[2 * i] | (p[2 * i + 1] << 8)));
    return (data.size() - skip) % 2 == 0 && QString::fromUtf8(text->toUtf8()) == *text;
}

QByteArray toUtf16(const QByteArray& utf8, bool mark)
{
    const QString text = QString::fromUtf8(utf8);
    const qsizetype skip = mark ? 2 : 0;
    QByteArray out(skip + 2 * text.size(), Qt::Uninitialized);
    if (mark) {
        out[0] = '\xFF';
        out[1] = '\xFE';
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        out[skip + 2 * i] = char(u & 0xFF);
        out[skip + 1 + 2 * i] = char(u >> 8);
    }
    return out;
}

// A name as asked for, trimmed and case-folded; an ASCII name (nearly all) is folded on the stack.
class FoldedName
{
public:
    explicit FoldedName(const QString& name)
    {
        const QStringView v = QStringView(name).trimmed();
        if (v.size() <= qsizetype(std::size(m_buf))) {
            qsizetype i = 0;
            for (; i < v.size(); ++i) {
                const char16_t c = v[i].unicode();
                if (c >= 0x80) break;
                m_buf[i] = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
            }
            if (i == v.size()) {
                m_view = QStringView(m_buf, i);
                return;
            }
        }
        m_heap = v.toString().toCaseFolded();
        m_view = m_heap;
    }
    FoldedName(const FoldedName&) = delete;
    FoldedName& operator=(const FoldedName&) = delete;
    QStringView view() const { return m_view; }

private:
    char16_t m_buf[96];
    QString m_heap;
    QStringView m_view;
};

quint32 hashFolded(QStringView folded)
{
    return quint32(qHash(folded, 0));
}

void trimRange(const char* d, qsizetype& a, qsizetype& b)
{
    while (a < b && isBlank(d[a])) ++a;
    while (b > a && isBlank(d[b - 1])) --b;
}

size_t tableSizeFor(size_t count)
{
    size_t size = 16;
    while (size < 2 * count) size <<= 1;
    return size;
}

} // namespace

IniFile::IniFile(Encoding encoding)
    : m_encoding(encoding)
    , m_eol("\r\n")
{
    m_readAs = encoding;
    rebuildSectionTable();
}

IniFile::IniFile(const QString& path, Encoding encoding)
    : m_path(path)
    , m_encoding(encoding)
    , m_file(std::make_unique<SharedTextFile>(path))
    , m_eol("\r\n")
{
    m_readAs = encoding;
    rebuildSectionTable();
}

IniFile::~IniFile() = default;

void IniFile::flushInto(FlushBatch* batch)
{
    QMutexLocker lock(&m_mutex);
    if (m_file) m_file->flushInto(batch);
}

void IniFile::setAppendInPlace(bool on)
{
    QMutexLocker lock(&m_mutex);
    if (m_file) m_file->setAppendInPlace(on);
}

std::shared_ptr<IniFile> IniFile::shared(const QString& path, Encoding encoding)
{
    // A few recently used engines stay; each keeps one descriptor open. An engine somebody still holds
    // is found again, so that a transaction's changes are seen by every caller of the path. Writers on
    // several threads ask for many paths at once: the paths are spread over a few registries, and engines
    // are made and dropped outside their locks.
    struct Registry
    {
        QMutex mutex;
        std::list<std::pair<QString, std::shared_ptr<IniFile>>> recent;
        QHash<QString, std::weak_ptr<IniFile>> live;
    };
    constexpr size_t kRegistries = 8;
    constexpr size_t kRecentEach = 2;
    static Registry registries[kRegistries];
    // One engine for a file read as UTF-8: a file that one caller knows to be shared with Windows programs
    // is written so by every caller.
    const QString abs = QFileInfo(path).absoluteFilePath() + (encoding == Encoding::Windows1252 ? u'1' : u'8');
    Registry& r = registries[qHash(abs) % kRegistries];
    auto find = [&]() -> std::shared_ptr<IniFile> {
        for (auto it = r.recent.begin(); it != r.recent.end(); ++it) {
            if (it->first == abs) {
                r.recent.splice(r.recent.begin(), r.recent, it);
                return r.recent.front().second;
            }
        }
        return r.live.value(abs).lock();
    };
    auto found = [&](std::shared_ptr<IniFile> ini) {
        // Taken up by the engine at its next read or write, under its own lock: asking for an engine never
        // waits for another caller's transaction.
        if (encoding == Encoding::SharedWithWindows) ini->m_askedSharedWithWindows = true;
        return ini;
    };
    {
        QMutexLocker lock(&r.mutex);
        if (std::shared_ptr<IniFile> ini = find()) {
            lock.unlock();
            return found(std::move(ini));
        }
    }
    auto made = std::make_shared<IniFile>(path, encoding);
    std::list<std::pair<QString, std::shared_ptr<IniFile>>> dropped;
    QMutexLocker lock(&r.mutex);
    if (std::shared_ptr<IniFile> ini = find()) { // made meanwhile by another thread
        lock.unlock();
        return found(std::move(ini));
    }
    if (r.live.size() > 16) r.live.removeIf([](const auto& it) { return it.value().expired(); });
    r.live.insert(abs, made);
    r.recent.emplace_front(abs, made);
    if (r.recent.size() > kRecentEach) dropped.splice(dropped.begin(), r.recent, std::prev(r.recent.end()));
    lock.unlock();
    return made;
}

void IniFile::takeUpSharing()
{
    if (m_encoding != Encoding::Utf8 || !m_askedSharedWithWindows || m_batch.isOpen()) return;
    m_encoding = Encoding::SharedWithWindows;
    // Which code page new text takes is told when the file is read.
    if (m_file) m_file->invalidate();
}

QString IniFile::windowsIniPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/win.ini");
}

std::unique_ptr<IniFile> IniFile::fromBytes(const QByteArray& data, Encoding encoding)
{
    std::unique_ptr<IniFile> ini(new IniFile(encoding));
    ini->parse(data);
    return ini;
}

QByteArray IniFile::bytes()
{
    QMutexLocker lock(&m_mutex);
    if (!m_batch.isOpen()) refresh();
    return m_utf16 ? toUtf16(m_raw, m_utf16Mark) : m_raw;
}

QString IniFile::errorString() const
{
    QMutexLocker lock(&m_mutex);
    return m_error;
}

bool IniFile::validSection(const QString& section)
{
    return !section.trimmed().isEmpty() && !hasLineBreakOrNul(section) && !section.contains(u']');
}

namespace {
bool keyOk(QStringView key)
{
    const QStringView k = key.trimmed();
    return !k.isEmpty() && !hasLineBreakOrNul(key) && !key.contains(u'=') && !k.startsWith(u'[') && !k.startsWith(u';');
}
} // namespace

bool IniFile::validKey(const QString& key)
{
    return keyOk(key);
}

bool IniFile::validValue(const QString& value)
{
    return !hasLineBreakOrNul(value);
}

// ---- parsing ------------------------------------------------------------------------------------

IniFile::Pin::Pin(IniFile& ini)
    : m_ini(ini)
{
    QMutexLocker lock(&m_ini.m_mutex);
    if (!m_ini.m_batch.isOpen()) m_ini.refresh();
    ++m_ini.m_pins;
}

IniFile::Pin::~Pin()
{
    QMutexLocker lock(&m_ini.m_mutex);
    --m_ini.m_pins;
}

bool IniFile::refresh()
{
    if (!m_file || m_pins > 0) return true;
    takeUpSharing();
    QByteArray data;
    bool ok = true;
    if (m_file->reloadIfChanged(&data, &ok)) parse(data);
    if (!ok) {
        m_error = m_file->errorString();
        parse(QByteArray());
    }
    return ok && !m_tooLarge;
}

IniFile::Line IniFile::lineAt(qsizetype start, qsizetype limit) const
{
    const char* d = m_raw.constData();
    Line l;
    l.start = start;
    const char* nl = static_cast<const char*>(memchr(d + start, '\n', size_t(limit - start)));
    const qsizetype lf = nl ? nl - d : limit;
    // CR LF, LF and a bare CR each end a line.
    if (const char* cr = static_cast<const char*>(memchr(d + start, '\r', size_t(lf - start)))) {
        l.textEnd = cr - d;
        l.next = (nl && l.textEnd + 1 == lf) ? lf + 1 : l.textEnd + 1;
    } else {
        l.textEnd = lf;
        l.next = nl ? lf + 1 : limit;
    }
    l.a = start;
    l.b = l.textEnd;
    trimRange(d, l.a, l.b);
    const char* eq = l.a < l.b ? static_cast<const char*>(memchr(d + l.a, '=', size_t(l.b - l.a))) : nullptr;
    l.eq = eq ? eq - d : -1;
    l.keyA = l.a;
    l.keyB = eq ? l.eq : l.b;
    trimRange(d, l.keyA, l.keyB);
    l.valueA = eq ? l.eq + 1 : l.b;
    l.valueB = l.b;
    trimRange(d, l.valueA, l.valueB);
    return l;
}

quint32 IniFile::hashBytes(qsizetype from, qsizetype to) const
{
    const char* p = m_raw.constData() + from;
    const qsizetype n = to - from;
    char16_t buf[256];
    if (n <= qsizetype(std::size(buf))) {
        bool ascii = true;
        for (qsizetype i = 0; i < n && ascii; ++i) {
            const auto c = static_cast<unsigned char>(p[i]);
            ascii = c < 0x80;
            buf[i] = (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : char16_t(c);
        }
        if (ascii) return hashFolded(QStringView(buf, n));
    }
    return hashFolded(foldBytes(p, n, m_readAs));
}

bool IniFile::equalsFolded(qsizetype from, qsizetype to, QStringView folded) const
{
    const char* p = m_raw.constData() + from;
    const qsizetype n = to - from;
    qsizetype i = 0;
    // ASCII compares in place; up to the first other byte the positions of both texts agree.
    for (; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        if (c >= 0x80) break;
        if (i >= folded.size()) return false;
        const char16_t lower = (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : char16_t(c);
        if (folded.at(i).unicode() != lower) return false;
    }
    if (i == n) return n == folded.size();
    return foldBytes(p, n, m_readAs) == folded;
}

void IniFile::parse(const QByteArray& fileData)
{
    m_sections.clear();
    m_entries.clear();
    m_keySlots.clear();
    m_tooLarge = fileData.size() > kMaxFileSize;
    // Kept as it is: lines nobody edits stay byte for byte, and new text goes in in the file's encoding. A
    // file in UTF-16 is held as UTF-8 and written back in UTF-16, where it reads back as it was.
    m_utf16 = false;
    m_utf16Unwritable = false;
    m_readAs = m_encoding;
    m_utf16Mark = fileData.startsWith("\xFF\xFE");
    if (!m_tooLarge && (m_utf16Mark || utf16WithoutMark(fileData))) {
        QString text;
        m_utf16 = fromUtf16(fileData, m_utf16Mark ? 2 : 0, &text);
        m_utf16Unwritable = !m_utf16;
        m_raw = text.toUtf8();
        m_readAs = Encoding::Utf8;
    } else {
        m_raw = fileData;
    }
    const bool text = !m_tooLarge && !m_utf16 && !m_utf16Unwritable;
    m_in1252 = !m_utf16 && !m_utf16Unwritable
        && (m_encoding == Encoding::Windows1252
            || (text
                && (m_encoding == Encoding::SharedWithWindows ? !writtenInUtf8(fileData) : writtenIn1252(fileData))));
    if (m_raw.size() > kMaxFileSize) {
        m_tooLarge = true;
        m_error = QStringLiteral("the file is too large");
        m_raw.clear();
    }
    m_textStart = m_raw.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    m_textEnd = m_raw.size();
    while (m_textEnd > m_textStart && m_raw.at(m_textEnd - 1) == '\0') --m_textEnd; // blank, as Windows reads

    m_eol = "\r\n";
    if (m_textEnd > m_textStart) {
        const Line first = lineAt(m_textStart, m_textEnd);
        if (first.next > first.textEnd) m_eol = m_raw.mid(first.textEnd, first.next - first.textEnd);
    }

    const char* d = m_raw.constData();
    qsizetype pos = m_textStart;
    while (pos < m_textEnd) {
        const Line l = lineAt(pos, m_textEnd);
        if (l.a < l.b && d[l.a] == '[') {
            qsizetype na = l.a + 1, nb = na;
            while (nb < l.b && d[nb] != ']') ++nb;
            trimRange(d, na, nb);
            m_sections.push_back({quint32(pos), quint32(l.next), quint32(m_entries.size()), hashBytes(na, nb)});
        } else if (l.a < l.b && d[l.a] != ';' && !m_sections.empty()) {
            m_entries.push_back({quint32(pos - m_sections.back().bodyStart), hashBytes(l.keyA, l.keyB)});
        }
        pos = l.next;
    }
    m_sections.shrink_to_fit();
    m_entries.shrink_to_fit();
    rebuildSectionTable();
}

void IniFile::indexBody(qsizetype bodyStart, qsizetype end, std::vector<Entry>& out) const
{
    const char* d = m_raw.constData();
    qsizetype pos = bodyStart;
    while (pos < end) {
        const Line l = lineAt(pos, end);
        if (l.a < l.b && d[l.a] != ';') out.push_back({quint32(pos - bodyStart), hashBytes(l.keyA, l.keyB)});
        pos = l.next;
    }
}

void IniFile::reindexSection(int si)
{
    Section& s = m_sections[size_t(si)];
    std::vector<Entry> fresh;
    indexBody(s.bodyStart, sectionEnd(si), fresh);
    const quint32 old = entryCount(si);
    const auto first = m_entries.begin() + s.firstEntry;
    const size_t common = std::min<size_t>(old, fresh.size());
    std::copy(fresh.begin(), fresh.begin() + qsizetype(common), first);
    if (fresh.size() > old)
        m_entries.insert(first + old, fresh.begin() + old, fresh.end());
    else
        m_entries.erase(first + qsizetype(fresh.size()), first + old);
    const qint64 diff = qint64(fresh.size()) - qint64(old);
    if (diff != 0)
        for (size_t j = size_t(si) + 1; j < m_sections.size(); ++j) m_sections[j].firstEntry += quint32(diff);
    m_keySlots.erase(si);
}

void IniFile::rebuildSectionTable()
{
    m_sectionSlots.assign(tableSizeFor(m_sections.size()), 0);
    for (int i = 0; i < int(m_sections.size()); ++i) insertSectionSlot(i);
}

void IniFile::insertSectionSlot(int si)
{
    if (m_sectionSlots.size() < 2 * m_sections.size()) {
        rebuildSectionTable(); // inserts si too
        return;
    }
    const Section& s = m_sections[size_t(si)];
    const Line header = lineAt(s.start, s.bodyStart);
    qsizetype na = header.a + 1, nb = na;
    while (nb < header.b && m_raw.at(nb) != ']') ++nb;
    trimRange(m_raw.constData(), na, nb);
    QString folded; // made only when another section has the same hash
    const size_t mask = m_sectionSlots.size() - 1;
    for (size_t i = s.hash & mask;; i = (i + 1) & mask) {
        const quint32 slot = m_sectionSlots[i];
        if (slot == 0) {
            m_sectionSlots[i] = quint32(si) + 1;
            return;
        }
        const Section& other = m_sections[slot - 1];
        if (other.hash != s.hash) continue;
        if (folded.isNull()) folded = foldBytes(m_raw.constData() + na, nb - na, m_readAs);
        const Line oh = lineAt(other.start, other.bodyStart);
        qsizetype oa = oh.a + 1, ob = oa;
        while (ob < oh.b && m_raw.at(ob) != ']') ++ob;
        trimRange(m_raw.constData(), oa, ob);
        if (equalsFolded(oa, ob, folded)) return; // the first section of a name wins
    }
}

qsizetype IniFile::sectionEnd(int si) const
{
    return size_t(si) + 1 < m_sections.size() ? qsizetype(m_sections[size_t(si) + 1].start) : m_textEnd;
}

quint32 IniFile::entryCount(int si) const
{
    const quint32 next
        = size_t(si) + 1 < m_sections.size() ? m_sections[size_t(si) + 1].firstEntry : quint32(m_entries.size());
    return next - m_sections[size_t(si)].firstEntry;
}

qsizetype IniFile::contentEnd(int si) const
{
    const qsizetype end = sectionEnd(si);
    const Section& s = m_sections[size_t(si)];
    const quint32 count = entryCount(si);
    // Only comments and blank lines follow the last entry.
    qsizetype pos = count ? s.bodyStart + m_entries[s.firstEntry + count - 1].line : s.bodyStart, last = pos;
    while (pos < end) {
        const Line l = lineAt(pos, end);
        if (l.a < l.b) last = l.next;
        pos = l.next;
    }
    return last;
}

int IniFile::findSection(const QString& section) const
{
    const FoldedName asked(section);
    const QStringView folded = asked.view();
    const quint32 h = hashFolded(folded);
    const size_t mask = m_sectionSlots.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        const quint32 slot = m_sectionSlots[i];
        if (slot == 0) return -1;
        const Section& s = m_sections[slot - 1];
        if (s.hash != h) continue;
        const Line header = lineAt(s.start, s.bodyStart);
        qsizetype na = header.a + 1, nb = na;
        while (nb < header.b && m_raw.at(nb) != ']') ++nb;
        trimRange(m_raw.constData(), na, nb);
        if (equalsFolded(na, nb, folded)) return int(slot - 1);
    }
}

int IniFile::findEntry(int si, const QString& key) const
{
    const FoldedName asked(key);
    const QStringView folded = asked.view();
    const quint32 h = hashFolded(folded);
    const Section& s = m_sections[size_t(si)];
    const quint32 count = entryCount(si);
    const qsizetype end = sectionEnd(si);
    auto matches = [&](quint32 rel) {
        const Entry& e = m_entries[s.firstEntry + rel];
        if (e.hash != h) return false;
        const Line l = lineAt(s.bodyStart + e.line, end);
        return equalsFolded(l.keyA, l.keyB, folded);
    };
    if (count <= kLargeSection) {
        for (quint32 i = 0; i < count; ++i)
            if (matches(i)) return int(s.firstEntry + i);
        return -1;
    }
    auto it = m_keySlots.find(si);
    if (it == m_keySlots.end()) {
        // First entry of each name, by hash: the first key of a name wins.
        std::vector<quint32> table(tableSizeFor(count), 0);
        const size_t mask = table.size() - 1;
        for (quint32 i = 0; i < count; ++i) {
            const Entry& e = m_entries[s.firstEntry + i];
            QString name; // read only when another key has the same hash
            for (size_t j = e.hash & mask;; j = (j + 1) & mask) {
                if (table[j] == 0) {
                    table[j] = i + 1;
                    break;
                }
                const Entry& o = m_entries[s.firstEntry + table[j] - 1];
                if (o.hash != e.hash) continue;
                if (name.isNull()) {
                    const Line l = lineAt(s.bodyStart + e.line, end);
                    name = foldBytes(m_raw.constData() + l.keyA, l.keyB - l.keyA, m_readAs);
                }
                const Line ol = lineAt(s.bodyStart + o.line, end);
                if (equalsFolded(ol.keyA, ol.keyB, name)) break;
            }
        }
        it = m_keySlots.emplace(si, std::move(table)).first;
    }
    const std::vector<quint32>& table = it->second;
    const size_t mask = table.size() - 1;
    for (size_t j = h & mask; table[j] != 0; j = (j + 1) & mask)
        if (matches(table[j] - 1)) return int(s.firstEntry + table[j] - 1);
    return -1;
}

QString IniFile::decode(qsizetype from, qsizetype to) const
{
    return decodeBytes(m_raw.constData() + from, to - from, m_readAs);
}

QByteArray IniFile::encode(const QString& text) const
{
    if (m_utf16) return text.toUtf8(); // held as UTF-8, written in UTF-16
    if (m_encoding == Encoding::Windows1252) return toWindows1252(text);
    return encodeLike(text, m_in1252);
}

bool IniFile::lacksCharacters(const QString& text)
{
    // A recorder's file holds only its code page: "?" in place of a character would be another value.
    if (m_utf16 || m_encoding != Encoding::Windows1252) return false;
    if (firstOutsideWindows1252(text) < 0) return false;
    m_error = QStringLiteral("refused: a character that Windows-1252 lacks");
    return true;
}

QString IniFile::lineValue(const Line& l) const
{
    qsizetype a = l.valueA, b = l.valueB;
    if (b - a >= 2) {
        const char q = m_raw.at(a);
        if ((q == '"' || q == '\'') && m_raw.at(b - 1) == q) {
            ++a;
            --b;
        }
    }
    return decode(a, b);
}

// ---- reading ------------------------------------------------------------------------------------

std::optional<QString> IniFile::value(const QString& section, const QString& key)
{
    QMutexLocker lock(&m_mutex);
    if (!m_batch.isOpen()) refresh();
    const int si = findSection(section);
    if (si < 0) return std::nullopt;
    const int e = findEntry(si, key);
    if (e < 0) return std::nullopt;
    return lineValue(lineAt(m_sections[size_t(si)].bodyStart + m_entries[size_t(e)].line, sectionEnd(si)));
}

QString IniFile::string(const QString& section, const QString& key, const QString& defaultValue)
{
    const auto v = value(section, key);
    return v ? *v : defaultValue;
}

int IniFile::integer(const QString& section, const QString& key, int defaultValue)
{
    const auto v = value(section, key);
    if (!v) return defaultValue;
    const QString t = v->trimmed();
    if (t.isEmpty()) return defaultValue;
    qsizetype i = 0;
    bool negative = false;
    if (t.at(0) == u'-' || t.at(0) == u'+') {
        negative = t.at(0) == u'-';
        ++i;
    }
    quint32 result = 0;
    for (; i < t.size() && t.at(i) >= u'0' && t.at(i) <= u'9'; ++i)
        result = result * 10u + quint32(t.at(i).unicode() - u'0');
    if (negative) result = 0u - result;
    return static_cast<int>(result);
}

bool IniFile::hasSection(const QString& section)
{
    QMutexLocker lock(&m_mutex);
    if (!m_batch.isOpen()) refresh();
    return findSection(section) >= 0;
}

QStringList IniFile::sectionNames()
{
    QMutexLocker lock(&m_mutex);
    if (!m_batch.isOpen()) refresh();
    QStringList names;
    names.reserve(qsizetype(m_sections.size()));
    for (const Section& s : m_sections) {
        const Line header = lineAt(s.start, s.bodyStart);
        qsizetype na = header.a + 1, nb = na;
        while (nb < header.b && m_raw.at(nb) != ']') ++nb;
        trimRange(m_raw.constData(), na, nb);
        names.append(decode(na, nb));
    }
    return names;
}

qsizetype IniFile::sectionCount()
{
    QMutexLocker lock(&m_mutex);
    if (!m_batch.isOpen()) refresh();
    return qsizetype(m_sections.size());
}

QStringList IniFile::keys(const QString& section)
{
    QMutexLocker lock(&m_mutex);
    if (!m_batch.isOpen()) refresh();
    QStringList result;
    const int si = findSection(section);
    if (si < 0) return result;
    const Section& s = m_sections[size_t(si)];
    const qsizetype end = sectionEnd(si);
    for (quint32 i = 0, n = entryCount(si); i < n; ++i) {
        const Line l = lineAt(s.bodyStart + m_entries[s.firstEntry + i].line, end);
        if (l.eq >= 0) result.append(decode(l.keyA, l.keyB)); // as Windows lists keys
    }
    return result;
}

QStringList IniFile::sectionLines(const QString& section)
{
    QMutexLocker lock(&m_mutex);
    if (!m_batch.isOpen()) refresh();
    QStringList result;
    const int si = findSection(section);
    if (si < 0) return result;
    const Section& s = m_sections[size_t(si)];
    const qsizetype end = sectionEnd(si);
    for (quint32 i = 0, n = entryCount(si); i < n; ++i) {
        const Line l = lineAt(s.bodyStart + m_entries[s.firstEntry + i].line, end);
        result.append(decode(l.a, l.b));
    }
    return result;
}

// ---- transactions -------------------------------------------------------------------------------

bool IniFile::beginTransaction()
{
    takeUpSharing();
    const bool joined = m_batch.isOpen();
    if (!m_batch.begin(m_file.get(), m_raw, m_error, [this](const QByteArray& data) { parse(data); })) return false;
    if (!joined && (m_tooLarge || (m_utf16Unwritable && m_file))) {
        m_batch.end(false, m_file.get(), m_raw, m_error, [this](const QByteArray& data) { parse(data); });
        m_error = m_tooLarge ? QStringLiteral("the file is too large")
                             : QStringLiteral("the file is in UTF-16 that does not read back as it was written (an odd "
                                              "length or half a character): it is left as it is");
        return false;
    }
    return true;
}

bool IniFile::endTransaction(bool commit)
{
    const auto reparse = [this](const QByteArray& data) { parse(data); };
    if (!m_utf16 || !m_file) return m_batch.end(commit, m_file.get(), m_raw, m_error, reparse);
    return m_batch.end(
        commit, m_file.get(), [this] { return m_file->replace(toUtf16(m_raw, m_utf16Mark)); }, m_error, reparse);
}

bool IniFile::change(const std::function<bool()>& edit)
{
    QMutexLocker lock(&m_mutex);
    if (m_batch.isOpen()) return edit();
    Transaction t(*this);
    if (!t.isActive()) return false;
    if (!edit()) return false; // the transaction ends unwritten
    return t.commit();
}

// ---- writing ------------------------------------------------------------------------------------

QByteArray IniFile::eolPrefixAt(qsizetype pos) const
{
    // Text inserted after a last line that has no line end starts on a new line.
    if (pos == m_textEnd && m_textEnd > m_textStart) {
        const char last = m_raw.at(m_textEnd - 1);
        if (last != '\n' && last != '\r') return m_eol;
    }
    return {};
}

bool IniFile::fits(qsizetype growth)
{
    if (m_raw.size() + growth <= kMaxFileSize) return true;
    m_error = QStringLiteral("the file would grow too large");
    return false;
}

bool IniFile::splice(int si, qsizetype from, qsizetype to, const QByteArray& with)
{
    const qsizetype delta = with.size() - (to - from);
    if (!fits(delta)) return false;
    m_raw.replace(from, to - from, with);
    m_textEnd += delta;
    shiftSectionsAfter(si, delta, 0);
    reindexSection(si);
    m_batch.markDirty();
    return true;
}

void IniFile::shiftSectionsAfter(int si, qsizetype delta, qint32 entriesAdded)
{
    for (size_t j = size_t(si) + 1; j < m_sections.size(); ++j) {
        m_sections[j].start = quint32(m_sections[j].start + delta);
        m_sections[j].bodyStart = quint32(m_sections[j].bodyStart + delta);
        m_sections[j].firstEntry = quint32(qint64(m_sections[j].firstEntry) + entriesAdded);
    }
}

// The line of entry e taken out without a new scan of the section, so that a list emptied key by key
// (thousands of keys in one transaction) costs no parse of the rest per key.
void IniFile::removeEntryLine(int si, int e)
{
    const Section& s = m_sections[size_t(si)];
    const quint32 first = s.firstEntry, count = entryCount(si), rel = quint32(e) - first;
    const Line l = lineAt(s.bodyStart + m_entries[size_t(e)].line, sectionEnd(si));
    const qsizetype length = l.next - l.start;
    const quint32 hash = m_entries[size_t(e)].hash;
    m_raw.remove(l.start, length);
    m_textEnd -= length;
    shiftSectionsAfter(si, -length, -1);
    bool sameHash = false; // another key of the name may come forward: the table is built again
    for (quint32 i = 0; i < count; ++i) {
        Entry& entry = m_entries[first + i];
        if (i > rel) entry.line = quint32(entry.line - length);
        if (i != rel && entry.hash == hash) sameHash = true;
    }
    m_entries.erase(m_entries.begin() + first + rel);
    m_batch.markDirty();
    const auto keyTable = m_keySlots.find(si);
    if (keyTable == m_keySlots.end()) return;
    if (sameHash) {
        m_keySlots.erase(keyTable);
        return;
    }
    // Linear probing: the slot is freed and the run after it moved up where its keys' hashes allow; the
    // entries after the removed one move down one place.
    std::vector<quint32>& keys = keyTable->second;
    const size_t mask = keys.size() - 1;
    size_t hole = hash & mask;
    for (size_t probes = 0; keys[hole] != rel + 1; hole = (hole + 1) & mask) {
        if (keys[hole] == 0 || ++probes == keys.size()) {
            m_keySlots.erase(keyTable);
            return;
        }
    }
    for (size_t j = (hole + 1) & mask; keys[j] != 0; j = (j + 1) & mask) {
        const size_t home = m_entries[first + keys[j] - 1 - (keys[j] > rel + 1 ? 1 : 0)].hash & mask;
        // Movable when its home is not in the cyclic range (hole, j].
        const bool between = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
        if (!between) {
            keys[hole] = keys[j];
            hole = j;
        }
    }
    keys[hole] = 0;
    for (quint32& k : keys)
        if (k > rel + 1) --k;
}

// A value replaced within the line of entry e: no key changes, only the lines after it move, so a large
// section keeps its key table (a list's count rewritten after each batch of keys).
bool IniFile::replaceInLine(int si, int e, qsizetype from, qsizetype to, const QByteArray& with)
{
    const qsizetype delta = with.size() - (to - from);
    if (!fits(delta)) return false;
    m_raw.replace(from, to - from, with);
    m_textEnd += delta;
    shiftSectionsAfter(si, delta, 0);
    const quint32 end = m_sections[size_t(si)].firstEntry + entryCount(si);
    for (quint32 i = quint32(e) + 1; i < end; ++i) m_entries[i].line = quint32(m_entries[i].line + delta);
    m_batch.markDirty();
    return true;
}

// A new key after the section's last line: indexed by itself, so that a section grown key by key in one
// transaction (a list of thousands of paths) costs no scan of its earlier keys per key.
bool IniFile::appendEntry(int si, const QByteArray& line)
{
    const qsizetype at = contentEnd(si);
    const QByteArray prefix = eolPrefixAt(at);
    const qsizetype delta = prefix.size() + line.size() + m_eol.size();
    if (!fits(delta)) return false;
    const quint32 count = entryCount(si);
    m_raw.insert(at, prefix + line + m_eol);
    m_textEnd += delta;
    shiftSectionsAfter(si, delta, 1);
    const Section& s = m_sections[size_t(si)];
    const qsizetype start = at + prefix.size();
    const Line l = lineAt(start, sectionEnd(si));
    const Entry added {quint32(start - s.bodyStart), hashBytes(l.keyA, l.keyB)};
    m_entries.insert(m_entries.begin() + s.firstEntry + count, added);
    // The key is new (the caller looked for it), so it takes the first free slot of its hash.
    const auto keyTable = m_keySlots.find(si);
    if (keyTable != m_keySlots.end()) {
        std::vector<quint32>& keys = keyTable->second;
        if (keys.size() < 2 * size_t(count + 1)) {
            m_keySlots.erase(keyTable);
        } else {
            const size_t mask = keys.size() - 1;
            size_t j = added.hash & mask;
            while (keys[j] != 0) j = (j + 1) & mask;
            keys[j] = count + 1;
        }
    }
    m_batch.markDirty();
    return true;
}

bool IniFile::appendSection(const QString& name, const QByteArray& body)
{
    const QByteArray prefix = eolPrefixAt(m_textEnd);
    const QByteArray header = '[' + encode(name.trimmed()) + ']' + m_eol;
    const qsizetype growth = prefix.size() + header.size() + body.size();
    if (!fits(growth)) return false;
    const qsizetype start = m_textEnd + prefix.size();
    // A last header without a line end gets one: its (empty) body begins after it, not where the new
    // section's text does.
    if (!prefix.isEmpty() && !m_sections.empty() && m_sections.back().bodyStart == quint32(m_textEnd))
        m_sections.back().bodyStart = quint32(start);
    m_raw.insert(m_textEnd, prefix + header + body); // before NUL bytes at the end
    m_textEnd += growth;
    qsizetype na = start + 1, nb = start + header.size() - m_eol.size() - 1;
    trimRange(m_raw.constData(), na, nb);
    const qsizetype bodyStart = start + header.size();
    m_sections.push_back({quint32(start), quint32(bodyStart), quint32(m_entries.size()), hashBytes(na, nb)});
    indexBody(bodyStart, m_textEnd, m_entries);
    insertSectionSlot(int(m_sections.size()) - 1);
    m_batch.markDirty();
    return true;
}

bool IniFile::setValue(const QString& section, const QString& key, const QString& value)
{
    QMutexLocker lock(&m_mutex);
    if (section.trimmed().isEmpty()) {
        m_error = QStringLiteral("refused: no section name");
        return false;
    }
    if (!validSection(section) || !validKey(key) || !validValue(value)) {
        m_error = QStringLiteral("refused: a line break, NUL or structural character in a name or value");
        return false;
    }
    return change([&] {
        if (lacksCharacters(key) || lacksCharacters(value)) return false;
        const QByteArray line = encode(key.trimmed()) + '=' + encode(value);
        const int si = findSection(section);
        if (si < 0) return appendSection(section, line + m_eol);
        const Section& s = m_sections[size_t(si)];
        const int e = findEntry(si, key);
        if (e >= 0) {
            const Line l = lineAt(s.bodyStart + m_entries[size_t(e)].line, sectionEnd(si));
            if (l.eq >= 0) return replaceInLine(si, e, l.eq + 1, l.textEnd, encode(value));
            return splice(si, l.start, l.textEnd, line);
        }
        return appendEntry(si, line);
    });
}

bool IniFile::removeKey(const QString& section, const QString& key)
{
    QMutexLocker lock(&m_mutex);
    if (section.trimmed().isEmpty()) {
        m_error = QStringLiteral("refused: no section name");
        return false;
    }
    return change([&] {
        const int si = findSection(section);
        if (si < 0) return true;
        const int e = findEntry(si, key);
        if (e < 0) return true;
        removeEntryLine(si, e);
        return true;
    });
}

bool IniFile::removeSection(const QString& section)
{
    QMutexLocker lock(&m_mutex);
    if (section.trimmed().isEmpty()) {
        m_error = QStringLiteral("refused: no section name");
        return false;
    }
    return change([&] {
        const int si = findSection(section);
        if (si < 0) return true;
        const qsizetype from = m_sections[size_t(si)].start, to = sectionEnd(si);
        const qsizetype length = to - from;
        const quint32 first = m_sections[size_t(si)].firstEntry, count = entryCount(si);
        m_raw.remove(from, length);
        m_textEnd -= length;
        m_entries.erase(m_entries.begin() + first, m_entries.begin() + first + count);
        m_sections.erase(m_sections.begin() + si);
        for (size_t j = size_t(si); j < m_sections.size(); ++j) {
            m_sections[j].start = quint32(m_sections[j].start - length);
            m_sections[j].bodyStart = quint32(m_sections[j].bodyStart - length);
            m_sections[j].firstEntry -= count;
        }
        m_keySlots.clear();
        rebuildSectionTable();
        m_batch.markDirty();
        return true;
    });
}

bool IniFile::removeSections(const QStringList& sections)
{
    QMutexLocker lock(&m_mutex);
    return change([&] {
        std::vector<char> gone(m_sections.size(), 0);
        bool any = false;
        for (const QString& section : sections) {
            if (section.trimmed().isEmpty()) continue;
            const int si = findSection(section);
            if (si < 0) continue;
            gone[size_t(si)] = 1;
            any = true;
        }
        if (!any) return true;
        // The kept sections' text copied together; entries stay relative to their section's body.
        QByteArray raw;
        raw.reserve(m_raw.size());
        raw.append(m_raw.constData(), m_sections.front().start);
        std::vector<Section> kept;
        std::vector<Entry> entries;
        for (size_t si = 0; si < m_sections.size(); ++si) {
            if (gone[si]) continue;
            const Section& s = m_sections[si];
            const qsizetype end = sectionEnd(int(si));
            const quint32 count = entryCount(int(si));
            const quint32 start = quint32(raw.size());
            kept.push_back({start, start + (s.bodyStart - s.start), quint32(entries.size()), s.hash});
            entries.insert(entries.end(), m_entries.begin() + s.firstEntry, m_entries.begin() + s.firstEntry + count);
            raw.append(m_raw.constData() + s.start, end - s.start);
        }
        const qsizetype textEnd = raw.size();
        raw.append(m_raw.constData() + m_textEnd, m_raw.size() - m_textEnd); // NUL bytes at the end
        m_raw = std::move(raw);
        m_textEnd = textEnd;
        m_sections = std::move(kept);
        m_entries = std::move(entries);
        m_keySlots.clear();
        rebuildSectionTable();
        m_batch.markDirty();
        return true;
    });
}

QByteArray IniFile::lineEnd()
{
    QMutexLocker lock(&m_mutex);
    if (!m_batch.isOpen()) refresh();
    return m_eol;
}

namespace {
// Lines each ended by eol, none blank, each a key that reads back as written and "=".
bool bodyOfLines(const QByteArray& body, const QByteArray& eol)
{
    if (eol.isEmpty() || !QByteArrayView(body).isValidUtf8()) return false;
    const char* d = body.constData();
    const qsizetype n = body.size();
    for (qsizetype at = 0; at < n;) {
        const qsizetype end = body.indexOf(eol, at);
        if (end <= at) return false;
        const qsizetype eq = QByteArrayView(d + at, end - at).indexOf('=');
        if (eq < 0) return false;
        const QByteArrayView key = QByteArrayView(d + at, eq).trimmed();
        if (key.isEmpty() || key.front() == '[' || key.front() == ';') return false;
        for (qsizetype k = at; k < end; ++k)
            if (d[k] == '\r' || d[k] == '\n' || d[k] == '\0') return false;
        at = end + eol.size();
    }
    return true;
}
} // namespace

bool IniFile::appendSectionText(const QString& section, const QByteArray& body)
{
    QMutexLocker lock(&m_mutex);
    if (!validSection(section)) return false;
    return change([&] {
        if (m_in1252 || m_encoding == Encoding::Windows1252 || findSection(section) >= 0 || !bodyOfLines(body, m_eol))
            return false;
        return appendSection(section, body);
    });
}

bool IniFile::writeSection(const QString& section, const QStringList& lines)
{
    QMutexLocker lock(&m_mutex);
    if (section.trimmed().isEmpty()) {
        m_error = QStringLiteral("refused: no section name");
        return false;
    }
    if (!validSection(section)) {
        m_error = QStringLiteral("refused: invalid section name");
        return false;
    }
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        if (!keyOk(eq < 0 ? QStringView(line) : QStringView(line).left(eq)) || hasLineBreakOrNul(line)) {
            m_error = QStringLiteral("refused: invalid line in section");
            return false;
        }
    }
    return change([&] {
        for (const QString& line : lines)
            if (lacksCharacters(line)) return false;
        const int si = findSection(section);
        if (si < 0 && !m_in1252 && (m_utf16 || m_encoding != Encoding::Windows1252)) {
            // A new section of a UTF-8 file: its text encoded at once.
            QString text;
            qsizetype size = 0;
            for (const QString& line : lines) size += line.size() + m_eol.size();
            text.reserve(size);
            const QLatin1StringView eol(m_eol);
            for (const QString& line : lines) text.append(line).append(eol);
            return appendSection(section, text.toUtf8());
        }
        // A line that stays keeps its bytes (a line another program wrote in its code page among them).
        QHash<QString, QByteArray> held;
        if (si >= 0) {
            const Section& s = m_sections[size_t(si)];
            const qsizetype end = sectionEnd(si);
            for (quint32 i = 0, n = entryCount(si); i < n; ++i) {
                const Line l = lineAt(s.bodyStart + m_entries[s.firstEntry + i].line, end);
                const QString text = decode(l.a, l.b);
                if (!held.contains(text)) held.insert(text, m_raw.mid(l.a, l.b - l.a));
            }
        }
        QByteArray body; // in the line ends of the file as it is now
        for (const QString& line : lines) {
            const auto kept = held.constFind(line);
            body += (kept != held.cend() ? *kept : encode(line)) + m_eol;
        }
        if (si < 0) return appendSection(section, body);
        const qsizetype at = m_sections[size_t(si)].bodyStart;
        return splice(si, at, contentEnd(si), (body.isEmpty() ? QByteArray() : eolPrefixAt(at)) + body);
    });
}

} // namespace platform
