#include "platform/RegistryStore.h"

#include "platform/SharedTextFile.h"
#include "platform/TextCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>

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

// Reads a quoted text at pos (on the opening quote); pos ends after the closing quote.
bool unquote(const QByteArray& line, qsizetype& pos, QString* text)
{
    if (pos >= line.size() || line.at(pos) != '"') return false;
    QByteArray raw;
    for (++pos; pos < line.size(); ++pos) {
        const char c = line.at(pos);
        if (c == '\\' && pos + 1 < line.size()) {
            raw += line.at(++pos);
        } else if (c == '"') {
            ++pos;
            *text = QString::fromUtf8(raw);
            return true;
        } else {
            raw += c;
        }
    }
    return false;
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

bool parseHexBytes(const QByteArray& text, QByteArray* data)
{
    data->clear();
    for (const QByteArray& part : text.split(',')) {
        const QByteArray t = part.trimmed();
        if (t.isEmpty()) continue;
        bool ok = false;
        const uint b = t.toUInt(&ok, 16);
        if (!ok || b > 0xFF) return false;
        data->append(char(b));
    }
    return true;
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
{ }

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
    m_raw = text;
    reindex();
}

QByteArray RegistryStore::toText() const
{
    QMutexLocker lock(&m_mutex);
    return m_raw;
}

void RegistryStore::reindex()
{
    m_keys.clear();
    m_keyIndex.clear();
    const qsizetype firstNl = m_raw.indexOf('\n');
    // A file whose lines end in CR alone is read (and written) with those line ends.
    if (firstNl < 0 && m_raw.contains('\r'))
        m_eol = QByteArray("\r");
    else
        m_eol = firstNl > 0 && m_raw.at(firstNl - 1) == '\r' ? QByteArray("\r\n") : QByteArray("\n");
    const char lineEnd = m_eol.back();
    const QString prefix = rootName(m_root) + u'\\';
    int current = -1; // the key of the open block, -1 outside the root's keys
    const qsizetype n = m_raw.size();
    qsizetype pos = 0;
    auto physical = [&](qsizetype at, qsizetype* next) {
        const qsizetype nl = m_raw.indexOf(lineEnd, at);
        *next = nl < 0 ? n : nl + 1;
        return m_raw.mid(at, (nl < 0 ? n : nl) - at).trimmed();
    };
    while (pos < n) {
        const qsizetype start = pos;
        QByteArray line = physical(pos, &pos);
        // Continued hex data; a comment never continues onto the next line.
        while (!line.startsWith(';') && line.endsWith('\\') && pos < n) {
            line.chop(1);
            line += physical(pos, &pos);
        }
        if (line.isEmpty()) continue;
        if (line.startsWith('[')) {
            if (current >= 0) m_keys[size_t(current)].blocks.back().end = start;
            current = -1;
            const qsizetype close = line.lastIndexOf(']');
            const QString path = QString::fromUtf8(line.mid(1, close < 0 ? -1 : close - 1));
            if (path.startsWith(prefix, Qt::CaseInsensitive) && !normalizePath(path.mid(prefix.size())).isEmpty()) {
                current = addKey(path.mid(prefix.size()));
                m_keys[size_t(current)].blocks.push_back({start, pos, n});
            }
            continue; // values of the root itself, of the other root and of "[-" lines are not read
        }
        if (current < 0) continue;
        Key& k = m_keys[size_t(current)];
        k.blocks.back().contentEnd = pos;
        if (line.startsWith(';')) continue;
        QString name;
        qsizetype at = 0;
        if (line.startsWith('@')) {
            at = 1;
        } else if (!unquote(line, at, &name)) {
            continue;
        }
        while (at < line.size() && (line.at(at) == ' ' || line.at(at) == '\t')) ++at;
        if (at >= line.size() || line.at(at) != '=') continue;
        const QByteArray data = line.mid(at + 1).trimmed();
        RegistryValue v;
        if (data.startsWith('"')) {
            QString text;
            qsizetype p = 0;
            if (!unquote(data, p, &text)) continue;
            v = RegistryValue::fromString(text);
        } else if (data.startsWith("dword:")) {
            bool ok = false;
            const uint number = data.mid(6).trimmed().toUInt(&ok, 16);
            if (!ok) continue;
            v = RegistryValue::fromDword(number);
        } else if (data.startsWith("hex")) {
            quint32 type = RegBinary;
            const qsizetype colon = data.indexOf(':');
            if (colon < 0) continue;
            if (data.at(3) == '(') {
                const qsizetype closeParen = data.indexOf(')');
                bool ok = false;
                if (closeParen < 0 || closeParen > colon) continue;
                type = data.mid(4, closeParen - 4).toUInt(&ok, 16);
                if (!ok) continue;
            } else if (colon != 3) {
                continue;
            }
            v.type = type;
            if (!parseHexBytes(data.mid(colon + 1), &v.data)) continue;
        } else {
            continue; // "-" (a deletion) and anything unknown stay as lines
        }
        const QString folded = name.toCaseFolded();
        k.valueIndex.insert(folded, int(k.values.size())); // a name given twice: the last wins, as an import
        k.values.push_back({name, v, start, pos});
    }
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
    QByteArray out;
    const char lineEnd = m_eol.back();
    qsizetype end = pos;
    if (m_raw.at(pos - 1) != lineEnd) {
        out = m_eol;
    } else {
        --end;
        if (end > 0 && m_eol.size() == 2 && m_raw.at(end - 1) == m_eol.front()) --end;
    }
    const qsizetype nl = end > 0 ? m_raw.lastIndexOf(lineEnd, end - 1) : -1;
    const QByteArray last = m_raw.mid(nl + 1, end - nl - 1).trimmed();
    if (!last.startsWith(';') && last.endsWith('\\')) out += m_eol;
    return out;
}

void RegistryStore::edit(qsizetype from, qsizetype to, const QByteArray& with)
{
    m_raw.replace(from, to - from, with);
    m_batch.markDirty();
    reindex();
}

bool RegistryStore::writable()
{
    // A UTF-16 export (or anything binary) would be damaged by lines written in UTF-8.
    if (!m_raw.contains('\0')) return true;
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
        if (m_raw.trimmed().isEmpty())
            prefix = "REGEDIT4" + m_eol;
        else
            prefix = lineBreaksBefore(m_raw.size());
        edit(m_raw.trimmed().isEmpty() ? 0 : m_raw.size(), m_raw.size(), prefix + add);
    }
    return findKey(key);
}

bool RegistryStore::refresh()
{
    if (!m_file) return true;
    QByteArray data;
    bool ok = true;
    if (m_file->reloadIfChanged(&data, &ok)) parseText(data);
    if (!ok) {
        m_error = m_file->errorString();
        parseText(QByteArray());
    }
    return ok;
}

// ---- transactions -------------------------------------------------------------------------------

bool RegistryStore::beginTransaction()
{
    if (m_file && !m_batch.isOpen()) QDir().mkpath(QFileInfo(m_path).absolutePath());
    return m_batch.begin(m_file.get(), m_raw, m_error, [this](const QByteArray& data) { parseText(data); });
}

bool RegistryStore::endTransaction(bool commit)
{
    return m_batch.end(commit, m_file.get(), m_raw, m_error, [this](const QByteArray& data) { parseText(data); });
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
    const Key& k = m_keys[size_t(i)];
    for (int vi = 0; vi < int(k.values.size()); ++vi)
        if (k.valueIndex.value(k.values[size_t(vi)].name.toCaseFolded()) == vi) out.append(k.values[size_t(vi)].name);
    return out;
}

std::optional<RegistryValue> RegistryStore::value(const QString& key, const QString& name)
{
    QMutexLocker lock(&m_mutex);
    if (!m_batch.isOpen()) refresh();
    const int i = findKey(key);
    if (i < 0) return std::nullopt;
    const Key& k = m_keys[size_t(i)];
    const int vi = k.valueIndex.value(name.toCaseFolded(), -1);
    if (vi < 0) return std::nullopt;
    return k.values[size_t(vi)].value;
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
        const Key& k = m_keys[size_t(ensureBlock(key))];
        const QByteArray line = valueLine(name, value);
        const int vi = k.valueIndex.value(name.toCaseFolded(), -1);
        if (vi >= 0) {
            const Value& v = k.values[size_t(vi)];
            edit(v.start, v.next, line);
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
    if (!m_keys[size_t(ki)].valueIndex.contains(name.toCaseFolded())) return true;
    return change([&] {
        const int i = findKey(key);
        if (i < 0) return false;
        const QString folded = name.toCaseFolded();
        const Key& k = m_keys[size_t(i)];
        if (!k.valueIndex.contains(folded)) return true;
        if (!writable()) return false;
        // Every readable line of the name, so that a hidden later one does not come forward.
        std::vector<std::pair<qsizetype, qsizetype>> lines;
        for (const Value& v : k.values)
            if (v.name.toCaseFolded() == folded) lines.emplace_back(v.start, v.next);
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) m_raw.remove(it->first, it->second - it->first);
        m_batch.markDirty();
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
        for (const Block& b : blocks) m_raw.remove(b.start, b.end - b.start);
        m_batch.markDirty();
        reindex();
        // The parent stays, also when only the removed key implied it.
        const QString parent = normalizePath(key).section(u'\\', 0, -2);
        if (!parent.isEmpty() && findKey(parent) < 0) ensureBlock(parent);
        return true;
    });
    return found && ok;
}

} // namespace platform
