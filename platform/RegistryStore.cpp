#include "platform/RegistryStore.h"

#include "platform/SharedTextFile.h"
#include "platform/TextCodec.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtEndian>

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

void appendHex(QByteArray& line, QByteArray& out, const QByteArray& data)
{
    static const char digits[] = "0123456789abcdef";
    for (qsizetype i = 0; i < data.size(); ++i) {
        const auto b = static_cast<unsigned char>(data.at(i));
        line += digits[b >> 4];
        line += digits[b & 15];
        if (i + 1 < data.size()) {
            line += ',';
            if (line.size() > 76) { // wrapped like an export file
                out += line + "\\\n";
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
    , m_file(std::make_unique<SharedTextFile>(path))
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
    return QStringLiteral("/etc/xdg/") + QLatin1String(kCompanyFolder) + QStringLiteral("/registry.reg");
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

void RegistryStore::rebuildIndex()
{
    m_keyIndex.clear();
    for (int i = 0; i < int(m_keys.size()); ++i) {
        const QString folded = m_keys[size_t(i)].path.toCaseFolded();
        if (!m_keyIndex.contains(folded)) m_keyIndex.insert(folded, i);
    }
}

int RegistryStore::findKey(const QString& key) const
{
    return m_keyIndex.value(foldPath(key), -1);
}

int RegistryStore::ensureKey(const QString& key)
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
    m_keys.clear();
    m_keyIndex.clear();
    const QString prefix = rootName(m_root) + u'\\';
    int current = -1;
    bool inRoot = false; // values under a key of another root are skipped
    const QList<QByteArray> rawLines = text.split('\n');
    for (qsizetype li = 0; li < rawLines.size(); ++li) {
        QByteArray line = rawLines.at(li).trimmed();
        while (line.endsWith('\\') && li + 1 < rawLines.size()) { // continued hex data
            line.chop(1);
            line += rawLines.at(++li).trimmed();
        }
        if (line.isEmpty() || line.startsWith(';')) continue;
        if (line.startsWith('[')) {
            const qsizetype close = line.lastIndexOf(']');
            const QString path = QString::fromUtf8(line.mid(1, close < 0 ? -1 : close - 1));
            current = -1;
            inRoot = false;
            if (path.startsWith(u'-')) continue;
            if (path.compare(rootName(m_root), Qt::CaseInsensitive) == 0) {
                inRoot = true; // values of the root itself are not kept
                continue;
            }
            if (path.startsWith(prefix, Qt::CaseInsensitive)) {
                current = ensureKey(path.mid(prefix.size()));
                inRoot = true;
            }
            continue;
        }
        if (current < 0 || !inRoot) continue;
        QString name;
        qsizetype pos = 0;
        if (line.startsWith('@')) {
            pos = 1;
        } else if (!unquote(line, pos, &name)) {
            continue;
        }
        while (pos < line.size() && (line.at(pos) == ' ' || line.at(pos) == '\t')) ++pos;
        if (pos >= line.size() || line.at(pos) != '=') continue;
        const QByteArray data = line.mid(pos + 1).trimmed();
        RegistryValue v;
        if (data.startsWith('"')) {
            QString text;
            qsizetype p = 0;
            if (!unquote(data, p, &text)) continue;
            v = RegistryValue::fromString(text);
        } else if (data.startsWith("dword:")) {
            bool ok = false;
            const uint n = data.mid(6).trimmed().toUInt(&ok, 16);
            if (!ok) continue;
            v = RegistryValue::fromDword(n);
        } else if (data.startsWith("hex")) {
            quint32 type = RegBinary;
            qsizetype colon = data.indexOf(':');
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
            continue; // "-" (a deletion) and anything unknown
        }
        Key& k = m_keys[size_t(current)];
        const QString folded = name.toCaseFolded();
        if (k.valueIndex.contains(folded)) continue; // the first wins
        k.valueIndex.insert(folded, int(k.values.size()));
        k.values.push_back({name, v});
    }
}

QByteArray RegistryStore::toText() const
{
    QByteArray out = "REGEDIT4\n";
    const QByteArray root = rootName(m_root).toUtf8();
    for (const Key& k : m_keys) {
        out += "\n[" + root + '\\' + k.path.toUtf8() + "]\n";
        for (const Value& v : k.values) {
            QByteArray line = v.name.isEmpty() ? QByteArray("@") : quoted(v.name);
            line += '=';
            const RegistryValue& rv = v.value;
            const QString text = rv.toString();
            const bool plainText = rv.type == RegSz && rv.data.endsWith('\0') && rv.data.count('\0') == 1
                && !text.contains(u'\r') && !text.contains(u'\n');
            if (plainText) {
                line += quoted(text);
            } else if (rv.type == RegDword && rv.data.size() == 4) {
                line += "dword:" + QByteArray::number(rv.toDword(), 16).rightJustified(8, '0');
            } else {
                line += rv.type == RegBinary ? QByteArray("hex:") : "hex(" + QByteArray::number(rv.type, 16) + "):";
                appendHex(line, out, rv.data);
            }
            out += line + '\n';
        }
    }
    return out;
}

bool RegistryStore::refresh()
{
    QByteArray data;
    bool ok = true;
    if (m_file->reloadIfChanged(&data, &ok)) parseText(data);
    if (!ok) {
        m_error = m_file->errorString();
        parseText(QByteArray());
    }
    return ok;
}

bool RegistryStore::modify(const std::function<bool()>& change)
{
    m_error.clear();
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    bool changed = false;
    const bool ok = m_file->update([this](const QByteArray& data) { parseText(data); },
        [&](QByteArray* out) {
            changed = change();
            if (!changed) return false;
            *out = toText();
            return true;
        });
    if (!ok && changed && m_error.isEmpty()) m_error = m_file->errorString();
    return ok;
}

bool RegistryStore::keyExists(const QString& key)
{
    QMutexLocker lock(&m_mutex);
    refresh();
    return normalizePath(key).isEmpty() || findKey(key) >= 0;
}

QStringList RegistryStore::subKeys(const QString& key)
{
    QMutexLocker lock(&m_mutex);
    refresh();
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
    refresh();
    QStringList out;
    const int i = findKey(key);
    if (i >= 0)
        for (const Value& v : m_keys[size_t(i)].values) out.append(v.name);
    return out;
}

std::optional<RegistryValue> RegistryStore::value(const QString& key, const QString& name)
{
    QMutexLocker lock(&m_mutex);
    refresh();
    const int i = findKey(key);
    if (i < 0) return std::nullopt;
    const Key& k = m_keys[size_t(i)];
    const int vi = k.valueIndex.value(name.toCaseFolded(), -1);
    if (vi < 0) return std::nullopt;
    return k.values[size_t(vi)].value;
}

bool RegistryStore::createKey(const QString& key)
{
    QMutexLocker lock(&m_mutex);
    if (!validKeyPath(key)) {
        m_error = QStringLiteral("refused: invalid key name");
        return false;
    }
    refresh();
    if (normalizePath(key).isEmpty() || findKey(key) >= 0) return true;
    bool existed = false;
    const bool ok = modify([&] {
        existed = findKey(key) >= 0;
        ensureKey(key);
        return !existed;
    });
    return ok || existed;
}

bool RegistryStore::setValue(const QString& key, const QString& name, const RegistryValue& value)
{
    QMutexLocker lock(&m_mutex);
    if (!validKeyPath(key) || normalizePath(key).isEmpty() || !validValueName(name)) {
        m_error = QStringLiteral("refused: invalid key or value name");
        return false;
    }
    return modify([&] {
        Key& k = m_keys[size_t(ensureKey(key))];
        const QString folded = name.toCaseFolded();
        const int vi = k.valueIndex.value(folded, -1);
        if (vi >= 0) {
            k.values[size_t(vi)].value = value;
        } else {
            k.valueIndex.insert(folded, int(k.values.size()));
            k.values.push_back({name, value});
        }
        return true;
    });
}

bool RegistryStore::deleteValue(const QString& key, const QString& name)
{
    QMutexLocker lock(&m_mutex);
    refresh();
    const int ki = findKey(key);
    if (ki < 0) return false;
    if (!m_keys[size_t(ki)].valueIndex.contains(name.toCaseFolded())) return true;
    bool missing = false;
    const bool ok = modify([&] {
        const int i = findKey(key);
        if (i < 0) {
            missing = true;
            return false;
        }
        Key& k = m_keys[size_t(i)];
        const int vi = k.valueIndex.value(name.toCaseFolded(), -1);
        if (vi < 0) return false;
        k.values.erase(k.values.begin() + vi);
        k.valueIndex.clear();
        for (int j = 0; j < int(k.values.size()); ++j) k.valueIndex.insert(k.values[size_t(j)].name.toCaseFolded(), j);
        return true;
    });
    return ok || (!missing && m_error.isEmpty());
}

bool RegistryStore::deleteKey(const QString& key)
{
    QMutexLocker lock(&m_mutex);
    if (normalizePath(key).isEmpty()) return false;
    bool found = false;
    modify([&] {
        const QString folded = foldPath(key);
        const QString prefix = folded + u'\\';
        const auto before = m_keys.size();
        std::erase_if(m_keys, [&](const Key& k) {
            const QString kf = k.path.toCaseFolded();
            return kf == folded || kf.startsWith(prefix);
        });
        found = m_keys.size() != before;
        rebuildIndex();
        return found;
    });
    return found && m_error.isEmpty();
}

} // namespace platform
