#include "platform/RegistryStore.h"

#include "platform/FdIo.h"
#include "platform/RegistryText.h"
#include "platform/SharedTextFile.h"
#include "platform/TextCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace platform {

namespace {

const char kCompanyFolder[] = "Halvorn Systems GmbH";

QString foldPath(const QString& key)
{
    return regtext::normalizePath(key).toCaseFolded();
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

} // namespace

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
    const QStringList parts = regtext::normalizePath(key).split(u'\\', Qt::SkipEmptyParts);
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
    if (!m_onDisk) return std::all_of(m_raw.cbegin(), m_raw.cend(), regtext::isSpace);
    constexpr qsizetype kChunk = 4096;
    for (qsizetype at = 0, n = textSize(); at < n; at += kChunk) {
        const QByteArray chunk = textMid(at, std::min(kChunk, n - at));
        if (chunk.isEmpty() || !std::all_of(chunk.cbegin(), chunk.cend(), regtext::isSpace)) return false;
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
    std::vector<regtext::Span> parts;
    QByteArray buf;
    qsizetype next = 0;
    regtext::logicalLine(line.constData(), line.size(), m_eol.back(), 0, &next, parts);
    QString name;
    RegistryValue value;
    if (!regtext::readValueLine(line.constData(), parts, regtext::lengthOf(parts), buf, &name, &value))
        return std::nullopt;
    return value;
}

// Whether the line is a value an import reads, checking its data the first time for a line the index left
// unchecked.
bool RegistryStore::reads(Value& v) const
{
    if (!v.unchecked) return !v.broken;
    const QByteArray line = lineOf(v);
    std::vector<regtext::Span> parts;
    QByteArray buf;
    qsizetype next = 0;
    QString name;
    if (!line.isEmpty()) regtext::logicalLine(line.constData(), line.size(), m_eol.back(), 0, &next, parts);
    v.broken = line.isEmpty()
        || !regtext::readValueLine(line.constData(), parts, regtext::lengthOf(parts), buf, &name, nullptr);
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
    // The text before pos back to the line end before its last line, or to its start; not as far when the
    // last line does not end in "\" (a large text on one line is not read back).
    for (qsizetype chunk = 256;; chunk *= 4) {
        const qsizetype from = std::max<qsizetype>(0, pos - chunk);
        const QByteArray t = textMid(from, pos - from);
        if (t.isEmpty()) return {};
        QByteArray out;
        qsizetype end = t.size();
        if (t.back() != lineEnd) {
            out = m_eol;
        } else {
            --end;
            if (end > 0 && m_eol.size() == 2 && t.at(end - 1) == m_eol.front()) --end;
        }
        const qsizetype nl = end > 0 ? t.lastIndexOf(lineEnd, end - 1) : -1;
        qsizetype last = end; // after the last line's last byte that is not blank
        while (last > nl + 1 && regtext::isSpace(t.at(last - 1))) --last;
        if (last > nl + 1 && t.at(last - 1) != '\\') return out;
        if (nl < 0 && from > 0) continue;
        const QByteArray line = t.mid(nl + 1, end - nl - 1).trimmed();
        if (!line.startsWith(';') && line.endsWith('\\')) out += m_eol;
        return out;
    }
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
    const QStringList parts = regtext::normalizePath(key).split(u'\\', Qt::SkipEmptyParts);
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
    if (size > regtext::kWindow) {
        m_longLines.clear();
        m_edits.reset(size);
        m_hasNul = false;
        m_onDisk = true;
        m_raw = QByteArray();
        // Its long lines as a program before found them in this version: only the rest is read.
        const bool cached = loadCachedLines();
        // Loaded for a change: the new version is made while the file is indexed, from the pieces the index
        // reads where the file system copies blocks anyway, else (or when the index reads only a little of
        // it) by a kernel copy on a thread (which shares them where it can).
        if (m_file->isWriting() && (cached || !m_file->prefillsAsRead())) m_file->prefillReplacement();
        if (indexPieces(true)) {
            if (!cached && !m_file->isWriting()) saveCachedLines(); // a writer keeps those of what it writes
            return;
        }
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
        saveCachedLines();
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
    return regtext::normalizePath(key).isEmpty() || findKey(key) >= 0;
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
    if (regtext::normalizePath(key).isEmpty() || findKey(key) >= 0) return true;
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
    if (!validKeyPath(key) || regtext::normalizePath(key).isEmpty() || !validValueName(name)) {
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
    if (regtext::normalizePath(key).isEmpty()) return false;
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
        const QString parent = regtext::normalizePath(key).section(u'\\', 0, -2);
        if (!parent.isEmpty() && findKey(parent) < 0) ensureBlock(parent);
        return true;
    });
    return found && ok;
}

} // namespace platform
