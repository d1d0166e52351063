#include "platform/IniFile.h"

#include "platform/SharedTextFile.h"
#include "platform/TextCodec.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <list>

namespace platform {

namespace {

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Case-folded lookup key of a name as written in the file.
QString foldBytes(const char* p, qsizetype n, IniFile::Encoding enc)
{
    char buf[256];
    if (n <= qsizetype(sizeof buf)) {
        bool ascii = true;
        for (qsizetype i = 0; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(p[i]);
            if (c >= 0x80) {
                ascii = false;
                break;
            }
            buf[i] = (c >= 'A' && c <= 'Z') ? char(c + 32) : char(c);
        }
        if (ascii) return QString::fromLatin1(buf, n);
    }
    const QString text = enc == IniFile::Encoding::Utf8 ? QString::fromUtf8(p, n) : fromWindows1252(p, n);
    return text.toCaseFolded();
}

QString foldName(const QString& name)
{
    return name.trimmed().toCaseFolded();
}

void trimRange(const char* d, qsizetype& a, qsizetype& b)
{
    while (a < b && isBlank(d[a])) ++a;
    while (b > a && isBlank(d[b - 1])) --b;
}

} // namespace

IniFile::IniFile(Encoding encoding)
    : m_encoding(encoding)
    , m_eol("\r\n")
{ }

IniFile::IniFile(const QString& path, Encoding encoding)
    : m_path(path)
    , m_encoding(encoding)
    , m_file(std::make_unique<SharedTextFile>(path))
    , m_eol("\r\n")
{ }

IniFile::~IniFile() = default;

std::shared_ptr<IniFile> IniFile::shared(const QString& path, Encoding encoding)
{
    // A few recently used engines; each keeps one descriptor open.
    static QMutex mutex;
    static std::list<std::pair<QString, std::shared_ptr<IniFile>>> cache;
    const QString abs = QFileInfo(path).absoluteFilePath() + (encoding == Encoding::Utf8 ? u'8' : u'1');
    QMutexLocker lock(&mutex);
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->first == abs) {
            cache.splice(cache.begin(), cache, it);
            return cache.front().second;
        }
    }
    cache.emplace_front(abs, std::make_shared<IniFile>(path, encoding));
    if (cache.size() > 16) cache.pop_back();
    return cache.front().second;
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

QString IniFile::errorString() const
{
    QMutexLocker lock(&m_mutex);
    return m_error;
}

bool IniFile::validSection(const QString& section)
{
    return !hasLineBreakOrNul(section) && !section.contains(u']');
}

bool IniFile::validKey(const QString& key)
{
    const QString k = key.trimmed();
    return !k.isEmpty() && !hasLineBreakOrNul(key) && !key.contains(u'=') && !k.startsWith(u'[') && !k.startsWith(u';');
}

bool IniFile::validValue(const QString& value)
{
    return !hasLineBreakOrNul(value);
}

// ---- reading ------------------------------------------------------------------------------------

IniFile::Pin::Pin(IniFile& ini)
    : m_ini(ini)
{
    QMutexLocker lock(&m_ini.m_mutex);
    m_ini.refresh();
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
    QByteArray data;
    bool ok = true;
    if (m_file->reloadIfChanged(&data, &ok)) parse(data);
    if (!ok) {
        m_error = m_file->errorString();
        parse(QByteArray());
    }
    return ok;
}

void IniFile::parse(const QByteArray& fileData)
{
    if (m_encoding == Encoding::Utf8 && !isValidUtf8(fileData))
        m_raw = fromWindows1252(fileData).toUtf8(); // written back as UTF-8
    else
        m_raw = fileData;
    m_sections.clear();
    m_textStart = m_raw.startsWith("\xEF\xBB\xBF") ? 3 : 0;

    const qsizetype firstNl = m_raw.indexOf('\n');
    if (firstNl >= 0)
        m_eol = (firstNl > 0 && m_raw.at(firstNl - 1) == '\r') ? QByteArray("\r\n") : QByteArray("\n");
    else
        m_eol = "\r\n";

    const char* d = m_raw.constData();
    const qsizetype n = m_raw.size();
    qsizetype pos = m_textStart;
    while (pos < n) {
        const char* nl = static_cast<const char*>(memchr(d + pos, '\n', size_t(n - pos)));
        const qsizetype lineEnd = nl ? nl - d : n;
        qsizetype a = pos, b = lineEnd;
        trimRange(d, a, b);
        if (a < b && d[a] == '[') {
            if (!m_sections.empty()) m_sections.back().end = pos;
            qsizetype na = a + 1, nb = na;
            while (nb < b && d[nb] != ']') ++nb;
            trimRange(d, na, nb);
            Section s;
            s.name = decode(na, nb);
            s.start = pos;
            s.bodyStart = nl ? lineEnd + 1 : n;
            s.end = n;
            s.contentEnd = 0;
            m_sections.push_back(std::move(s));
        }
        pos = nl ? lineEnd + 1 : n;
    }
    if (!m_sections.empty()) m_sections.back().end = n;
    for (Section& s : m_sections) parseBody(s);
    rebuildIndex();
}

void IniFile::parseBody(Section& s)
{
    s.entries.clear();
    s.keyIndex.clear();
    s.contentEnd = 0;
    const char* d = m_raw.constData();
    const qsizetype base = s.bodyStart;
    qsizetype pos = s.bodyStart;
    while (pos < s.end) {
        const char* nl = static_cast<const char*>(memchr(d + pos, '\n', size_t(s.end - pos)));
        const qsizetype lineEnd = nl ? nl - d : s.end;
        const qsizetype next = nl ? lineEnd + 1 : s.end;
        qsizetype a = pos, b = lineEnd;
        trimRange(d, a, b);
        if (a < b) {
            s.contentEnd = next - base;
            if (d[a] != ';') {
                Entry e;
                e.lineStart = pos - base;
                e.lineNext = next - base;
                qsizetype textEnd = lineEnd;
                if (textEnd > pos && d[textEnd - 1] == '\r') --textEnd;
                e.lineEnd = textEnd - base;
                const char* eq = static_cast<const char*>(memchr(d + a, '=', size_t(b - a)));
                qsizetype ka = a, kb = eq ? eq - d : b;
                trimRange(d, ka, kb);
                qsizetype va = eq ? (eq - d) + 1 : b, vb = b;
                trimRange(d, va, vb);
                e.eq = eq ? (eq - d) - base : -1;
                e.valueStart = va - base;
                e.valueEnd = vb - base;
                e.key = decode(ka, kb);
                const QString folded = foldBytes(d + ka, kb - ka, m_encoding);
                const int idx = int(s.entries.size());
                s.entries.push_back(std::move(e));
                if (!s.keyIndex.contains(folded)) // the first key of a name wins
                    s.keyIndex.insert(folded, idx);
            }
        }
        pos = next;
    }
}

void IniFile::rebuildIndex()
{
    m_sectionIndex.clear();
    m_sectionIndex.reserve(qsizetype(m_sections.size()));
    for (int i = 0; i < int(m_sections.size()); ++i) {
        const QString folded = m_sections[size_t(i)].name.toCaseFolded();
        if (!m_sectionIndex.contains(folded)) m_sectionIndex.insert(folded, i);
    }
}

QString IniFile::decode(qsizetype from, qsizetype to) const
{
    const char* p = m_raw.constData() + from;
    return m_encoding == Encoding::Utf8 ? QString::fromUtf8(p, to - from) : fromWindows1252(p, to - from);
}

QByteArray IniFile::encode(const QString& text) const
{
    return m_encoding == Encoding::Utf8 ? text.toUtf8() : toWindows1252(text);
}

int IniFile::findSection(const QString& section) const
{
    return m_sectionIndex.value(foldName(section), -1);
}

const IniFile::Entry* IniFile::findEntry(const Section& s, const QString& key) const
{
    const int i = s.keyIndex.value(foldName(key), -1);
    return i < 0 ? nullptr : &s.entries[size_t(i)];
}

QString IniFile::entryValue(const Section& s, const Entry& e) const
{
    qsizetype a = s.bodyStart + e.valueStart, b = s.bodyStart + e.valueEnd;
    if (b - a >= 2) {
        const char q = m_raw.at(a);
        if ((q == '"' || q == '\'') && m_raw.at(b - 1) == q) {
            ++a;
            --b;
        }
    }
    return decode(a, b);
}

std::optional<QString> IniFile::value(const QString& section, const QString& key)
{
    QMutexLocker lock(&m_mutex);
    refresh();
    const int si = findSection(section);
    if (si < 0) return std::nullopt;
    const Section& s = m_sections[size_t(si)];
    const Entry* e = findEntry(s, key);
    if (!e) return std::nullopt;
    return entryValue(s, *e);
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
    refresh();
    return findSection(section) >= 0;
}

QStringList IniFile::sectionNames()
{
    QMutexLocker lock(&m_mutex);
    refresh();
    QStringList names;
    names.reserve(qsizetype(m_sections.size()));
    for (const Section& s : m_sections) names.append(s.name);
    return names;
}

QStringList IniFile::keys(const QString& section)
{
    QMutexLocker lock(&m_mutex);
    refresh();
    QStringList result;
    const int si = findSection(section);
    if (si >= 0)
        for (const Entry& e : m_sections[size_t(si)].entries) result.append(e.key);
    return result;
}

QStringList IniFile::sectionLines(const QString& section)
{
    QMutexLocker lock(&m_mutex);
    refresh();
    QStringList result;
    const int si = findSection(section);
    if (si < 0) return result;
    const Section& s = m_sections[size_t(si)];
    for (const Entry& e : s.entries) {
        qsizetype a = s.bodyStart + e.lineStart, b = s.bodyStart + e.lineEnd;
        trimRange(m_raw.constData(), a, b);
        result.append(decode(a, b));
    }
    return result;
}

// ---- writing ------------------------------------------------------------------------------------

QByteArray IniFile::eolPrefixAt(qsizetype pos) const
{
    // Text inserted at the very end of a file whose last line has no line end starts on a new line.
    if (pos == m_raw.size() && m_raw.size() > m_textStart && !m_raw.endsWith('\n')) return m_eol;
    return {};
}

void IniFile::splice(int si, qsizetype from, qsizetype to, const QByteArray& with)
{
    m_raw.replace(from, to - from, with);
    const qsizetype delta = with.size() - (to - from);
    Section& s = m_sections[size_t(si)];
    s.end += delta;
    for (size_t j = size_t(si) + 1; j < m_sections.size(); ++j) {
        m_sections[j].start += delta;
        m_sections[j].bodyStart += delta;
        m_sections[j].end += delta;
    }
    parseBody(s);
}

void IniFile::appendSection(const QString& name, const QByteArray& body)
{
    const QByteArray prefix = eolPrefixAt(m_raw.size());
    m_raw.append(prefix);
    if (!m_sections.empty()) {
        m_sections.back().end = m_raw.size();
        parseBody(m_sections.back());
    }
    Section s;
    s.name = name.trimmed();
    s.start = m_raw.size();
    m_raw.append('[' + encode(s.name) + ']' + m_eol);
    s.bodyStart = m_raw.size();
    m_raw.append(body);
    s.end = m_raw.size();
    s.contentEnd = 0;
    parseBody(s);
    m_sections.push_back(std::move(s));
    const QString folded = m_sections.back().name.toCaseFolded();
    if (!m_sectionIndex.contains(folded)) m_sectionIndex.insert(folded, int(m_sections.size()) - 1);
}

bool IniFile::modify(const std::function<bool()>& change)
{
    if (!m_file) {
        m_error = QStringLiteral("no file");
        return false;
    }
    m_error.clear();
    const bool ok = m_file->update([this](const QByteArray& data) { parse(data); },
        [&](QByteArray* out) {
            if (!change()) return false;
            *out = m_raw;
            return true;
        });
    if (!ok && m_error.isEmpty()) m_error = m_file->errorString();
    return ok;
}

bool IniFile::setValue(const QString& section, const QString& key, const QString& value)
{
    QMutexLocker lock(&m_mutex);
    if (!validSection(section) || !validKey(key) || !validValue(value)) {
        m_error = QStringLiteral("refused: a line break, NUL or structural character in a name or value");
        return false;
    }
    return modify([&] {
        const int si = findSection(section);
        if (si < 0) {
            appendSection(section, encode(key.trimmed()) + '=' + encode(value) + m_eol);
            return true;
        }
        const Section& s = m_sections[size_t(si)];
        if (const Entry* e = findEntry(s, key)) {
            if (e->eq >= 0)
                splice(si, s.bodyStart + e->eq + 1, s.bodyStart + e->lineEnd, encode(value));
            else
                splice(si, s.bodyStart + e->lineStart, s.bodyStart + e->lineEnd,
                    encode(key.trimmed()) + '=' + encode(value));
        } else {
            const qsizetype at = s.bodyStart + s.contentEnd;
            splice(si, at, at, eolPrefixAt(at) + encode(key.trimmed()) + '=' + encode(value) + m_eol);
        }
        return true;
    });
}

bool IniFile::removeKey(const QString& section, const QString& key)
{
    QMutexLocker lock(&m_mutex);
    return modify([&] {
        const int si = findSection(section);
        if (si < 0) return true;
        const Section& s = m_sections[size_t(si)];
        if (const Entry* e = findEntry(s, key))
            splice(si, s.bodyStart + e->lineStart, s.bodyStart + e->lineNext, QByteArray());
        return true;
    });
}

bool IniFile::removeSection(const QString& section)
{
    QMutexLocker lock(&m_mutex);
    return modify([&] {
        const int si = findSection(section);
        if (si < 0) return true;
        const Section& s = m_sections[size_t(si)];
        const qsizetype from = s.start, to = s.end;
        m_raw.remove(from, to - from);
        const qsizetype delta = to - from;
        m_sections.erase(m_sections.begin() + si);
        for (size_t j = size_t(si); j < m_sections.size(); ++j) {
            m_sections[j].start -= delta;
            m_sections[j].bodyStart -= delta;
            m_sections[j].end -= delta;
        }
        rebuildIndex();
        return true;
    });
}

bool IniFile::writeSection(const QString& section, const QStringList& lines)
{
    QMutexLocker lock(&m_mutex);
    if (!validSection(section)) {
        m_error = QStringLiteral("refused: invalid section name");
        return false;
    }
    QByteArray body;
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        if (!validKey(eq < 0 ? line : line.left(eq)) || !validValue(line)) {
            m_error = QStringLiteral("refused: invalid line in section");
            return false;
        }
        body += encode(line) + m_eol;
    }
    return modify([&] {
        const int si = findSection(section);
        if (si < 0) {
            appendSection(section, body);
            return true;
        }
        const Section& s = m_sections[size_t(si)];
        const qsizetype at = s.bodyStart;
        splice(si, at, at + s.contentEnd, (body.isEmpty() ? QByteArray() : eolPrefixAt(at)) + body);
        return true;
    });
}

} // namespace platform
