/*
 * Opens a language bundle as a Qt resource tree under a root path of its own and reads its
 * version, language and texts into memory at once. Dialogs, menus, icons and bitmaps stay in the
 * bundle and are looked up by id below that root on request, so the module has to stay alive while
 * its paths are in use. Icons go through an engine that puts off reading their files until they
 * are needed. A separate atomic pointer names the current module without owning it.
 */
#include "platform/ResourceModule.h"

#include "platform/NameMatch.h"

#include <QAtomicPointer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QResource>

#include <atomic>

namespace platform {

namespace {

// Not an owner: the destructor of the module it points to resets it.
QAtomicPointer<ResourceModule> g_currentModule;
// Numbers the resource roots, so two open modules, even of the same file, never mix their entries.
std::atomic<int> g_counter {0};

// A file that does not open gives the same empty result as an empty file.
QByteArray readResource(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Replaces backslash pairs from left to right. Both characters of a pair are consumed together, so
// two backslashes followed by n give one backslash and the letter n, not a line break. An unknown
// pair keeps its second character, and a single backslash at the very end stays.
QString unescape(QStringView s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'\\' && i + 1 < s.size()) {
            const QChar n = s[++i];
            if (n == u'n')
                out += u'\n';
            else if (n == u't')
                out += u'\t';
            else if (n == u'r')
                out += u'\r';
            else
                out += n;
        } else {
            out += c;
        }
    }
    return out;
}

// An icon read from the first of its files that reads, opened when first drawn or measured: an icon shown
// at start (the tray's) then loads no image plugin or renderer until a desktop asks for its picture.
class FileIconEngine final : public QIconEngine
{
public:
    explicit FileIconEngine(QStringList files)
        : m_files(std::move(files))
    { }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        loaded().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return loaded().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return loaded().pixmap(size, 1.0, mode, state);
    }
    // The size comes in device pixels already; the icon that holds this engine sets the ratio.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal) override
    {
        return loaded().pixmap(size, 1.0, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return loaded().availableSizes(mode, state);
    }
    void addPixmap(const QPixmap& pixmap, QIcon::Mode mode, QIcon::State state) override
    {
        loaded().addPixmap(pixmap, mode, state);
    }
    // Loads the engine's own files first, so the added file joins the icon already chosen instead
    // of being lost when that icon is assigned later.
    void addFile(const QString& fileName, const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        loaded().addFile(fileName, size, mode, state);
    }
    // Only made for files that are there; one that does not read draws nothing.
    bool isNull() override { return m_files.isEmpty(); }
    // The copy takes over the file list and the loading state: a clone made before the first
    // drawing opens the files for itself.
    QIconEngine* clone() const override { return new FileIconEngine(*this); }

private:
    QIcon& loaded()
    {
        if (!m_loaded) {
            // Set before the loop, so the files are tried only once even when none of them gives
            // an icon.
            m_loaded = true;
            for (const QString& f : std::as_const(m_files)) {
                QIcon icon(f);
                if (icon.isNull()) continue;
                m_icon = icon;
                break;
            }
        }
        return m_icon;
    }

    QStringList m_files;
    QIcon m_icon;
    bool m_loaded = false;
};

} // namespace

// Missing files are dropped here, which lets the engine answer isNull from its list without
// opening anything. The returned icon owns the engine.
QIcon iconFromFiles(const QStringList& files)
{
    QStringList present;
    for (const QString& f : files)
        if (QFileInfo::exists(f)) present << f;
    return present.isEmpty() ? QIcon() : QIcon(new FileIconEngine(present));
}

void parseStringTable(const QByteArray& text, QHash<unsigned, QString>& table)
{
    // The lines below are views into this string, so it must outlive the loop.
    const QString all = QString::fromUtf8(text);
    for (QStringView line : QStringView(all).split(u'\n')) {
        if (line.endsWith(u'\r')) line.chop(1);
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const qsizetype tab = line.indexOf(u'\t');
        // Skips a line without a tab and one whose id is empty, as the tab is then at 0.
        if (tab <= 0) continue;
        bool ok = false;
        const unsigned id = line.left(tab).trimmed().toUInt(&ok);
        if (!ok) continue;
        // Only the first tab separates: further tabs and the spaces around the text belong to the
        // text.
        table.insert(id, unescape(line.mid(tab + 1)));
    }
}

quint64 ResourceModule::makeVersion(unsigned major, unsigned minor, unsigned patch, unsigned build)
{
    return (quint64(major & 0xFFFF) << 48) | (quint64(minor & 0xFFFF) << 32) | (quint64(patch & 0xFFFF) << 16)
        | quint64(build & 0xFFFF);
}

std::unique_ptr<ResourceModule> ResourceModule::open(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile()) return nullptr;
    std::unique_ptr<ResourceModule> m(new ResourceModule);
    m->m_path = QFileInfo(path).absoluteFilePath();
    m->m_root = QStringLiteral("/zuruzi-lang-%1").arg(++g_counter);
    if (!QResource::registerResource(m->m_path, m->m_root)) {
        // The destructor unregisters whenever a root is set, so a bundle that was not registered
        // must not keep one.
        m->m_root.clear();
        return nullptr;
    }
    // Here the bundle is registered already; dropping m unregisters it again.
    if (!m->load()) return nullptr;
    return m;
}

ResourceModule::~ResourceModule()
{
    if (g_currentModule.loadAcquire() == this) g_currentModule.storeRelease(nullptr);
    if (!m_root.isEmpty()) QResource::unregisterResource(m_path, m_root);
}

// Needs a module.txt with a ProductVersion other than zero; that is what tells a language module
// from any other bundle. Language, code and string tables may be missing.
bool ResourceModule::load()
{
    const QByteArray info = file(QStringLiteral("module.txt"));
    if (info.isEmpty()) return false;
    for (const QByteArray& raw : info.split('\n')) {
        const QByteArray line = raw.trimmed();
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0) continue;
        const QByteArray key = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1).trimmed();
        if (key == "ProductVersion") {
            const QList<QByteArray> parts = value.split('.');
            unsigned v[4] = {0, 0, 0, 0};
            // Missing parts and parts that are no number count as 0, and parts after the fourth
            // are ignored: "5.1" is read as 5.1.0.0.
            for (int i = 0; i < 4 && i < parts.size(); ++i) v[i] = parts[i].toUInt();
            m_version = makeVersion(v[0], v[1], v[2], v[3]);
        } else if (key == "Language") {
            m_language = value.toUInt();
        } else if (key == "Code") {
            m_code = QString::fromLatin1(value);
        }
    }
    if (m_version == 0) return false;
    // Several table files may make up the string table; they are read in name order.
    QDir dir(QStringLiteral(":") + m_root);
    // All files fill the same table, so an id in a later file replaces the one from an earlier
    // file.
    for (const QString& t : matchingEntries(dir, u"strings*.txt", QDir::Files, QDir::Name))
        parseStringTable(readResource(dir.filePath(t)), m_strings);
    return true;
}

// found tells an id with an empty text from an id that is not in the table.
QString ResourceModule::string(unsigned id, bool* found) const
{
    const auto it = m_strings.constFind(id);
    if (found) *found = it != m_strings.constEnd();
    return it != m_strings.constEnd() ? *it : QString();
}

QByteArray ResourceModule::file(const QString& relativeName) const
{
    // Refuses two dots anywhere in the name, even inside a file name such as "a..b".
    if (relativeName.contains(QStringLiteral(".."))) return {};
    return readResource(QStringLiteral(":") + m_root + '/' + relativeName);
}

QByteArray ResourceModule::dialogTemplate(unsigned id) const
{
    return file(QStringLiteral("dialogs/%1.ui").arg(id));
}

QByteArray ResourceModule::menu(unsigned id) const
{
    return file(QStringLiteral("menus/%1.txt").arg(id));
}

namespace {

// Asked of the svg reader alone, once: the list of all image formats would open every image plugin at start.
bool drawsSvg(const QString& file)
{
    // -1 means not asked yet, then 0 or 1. Relaxed order is enough because no other data depends
    // on it; threads that arrive together may each ask the reader.
    static std::atomic<int> known {-1};
    int draws = known.load(std::memory_order_relaxed);
    if (draws < 0) {
        draws = QImageReader(file, "svg").canRead() ? 1 : 0;
        known.store(draws, std::memory_order_relaxed);
    }
    return draws == 1;
}

} // namespace

QString ResourceModule::iconPath(unsigned id) const
{
    // A scalable icon first, where Qt can draw it.
    for (const char* ext : {"svg", "png", "ico"}) {
        const QString p = QStringLiteral(":%1/icons/%2.%3").arg(m_root).arg(id).arg(QLatin1String(ext));
        // Of the three endings only svg starts with "s", so png and ico need no check of the
        // reader.
        if (QFileInfo::exists(p) && (ext[0] != 's' || drawsSvg(p))) return p;
    }
    return {};
}

// Lists the candidates without asking drawsSvg: the engine passes over a file that gives a null
// icon when it loads.
QIcon ResourceModule::icon(unsigned id) const
{
    QStringList files;
    for (const char* ext : {"svg", "png", "ico"})
        files << QStringLiteral(":%1/icons/%2.%3").arg(m_root).arg(id).arg(QLatin1String(ext));
    return iconFromFiles(files);
}

QString ResourceModule::bitmapPath(unsigned id) const
{
    const QString p = QStringLiteral(":%1/bitmaps/%2.png").arg(m_root).arg(id);
    return QFileInfo::exists(p) ? p : QString();
}

ResourceModule* ResourceModule::current()
{
    return g_currentModule.loadAcquire();
}

// The release pairs with the acquire in current(), so a thread that gets the pointer also sees the
// module's loaded contents.
void ResourceModule::setCurrent(ResourceModule* module)
{
    g_currentModule.storeRelease(module);
}

} // namespace platform
