/*
 * Reads component manifests from the lib folder and answers lookups from them. forEachComponent is
 * the shared parser: it opens the manifest anew on each call and passes usable lines to a
 * callback, which returns false to stop. ProvideInstallerComponentPath searches the file each
 * time, while QualifiedComponents reads it once in its constructor and does not notice later
 * changes.
 */
#include "base/InstallerComponents.h"

#include "base/HelpUtils.h"
#include "platform/TextCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

struct Component
{
    QString qualifier;
    QString data;
    QString file;
};

template<typename Fn> void forEachComponent(const QString& category, Fn fn)
{
    // The category names the manifest file, so it must be exactly a braced GUID.
    if (category.size() != 38 || !Utils::IsGuidString(category, 38)) return;
    QFile f(Utils::InstallerLibFolder() + QStringLiteral("/components/") + category + QStringLiteral(".txt"));
    if (!f.open(QIODevice::ReadOnly)) return;
    const QString text = platform::decodeText(f.readAll());
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (line.endsWith(u'\r')) line.chop(1);
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const auto parts = line.split(u'\t');
        // Only the file field is trimmed below; blanks around the qualifier or data count as part
        // of them.
        if (parts.size() < 2 || parts[0].isEmpty()) continue;
        Component c {
            parts[0].toString(), parts[1].toString(), parts.size() > 2 ? parts[2].trimmed().toString() : QString()};
        if (!fn(c)) return;
    }
}

} // namespace

namespace Utils {

QString InstallerLibFolder()
{
    const QString env = qEnvironmentVariable("ZURUZI_LIB_DIR");
    if (!env.isEmpty()) return QDir::cleanPath(env);
    const QString app = QCoreApplication::applicationDirPath();
    return QDir::cleanPath(app + QStringLiteral("/../lib"));
}

bool ProvideInstallerComponentPath(const QString& category, const QString& qualifier, QString& path, int installMode)
{
    Q_UNUSED(installMode);
    path.clear();
    const QString lib = InstallerLibFolder();
    forEachComponent(category, [&](const Component& c) {
        // The first line with the qualifier decides: if its file is unusable, later lines are not
        // tried.
        if (c.qualifier != qualifier) return true;
        // A manifest names files inside the lib folder only.
        if (c.file.isEmpty() || QDir::isAbsolutePath(c.file)) return false;
        // cleanPath resolves ".." before the prefix test, so "../lib2/x" is refused; the slash in
        // the prefix tells "lib2" from "lib".
        const QString full = QDir::cleanPath(lib + u'/' + c.file);
        if (!full.startsWith(lib + u'/')) return false;
        if (QFileInfo::exists(full)) path = full;
        return false;
    });
    return !path.isEmpty();
}

} // namespace Utils

namespace MsiContainer {

QualifiedComponents::QualifiedComponents(const QString& category)
{
    forEachComponent(category, [&](const Component& c) {
        m_map.emplace(c.qualifier, c.data);
        return true;
    });
}

std::optional<QualifiedComponents::Entry> QualifiedComponents::first() const
{
    if (m_map.empty()) return std::nullopt;
    return *m_map.begin();
}

std::optional<QualifiedComponents::Entry> QualifiedComponents::find(const QString& text, int mode) const
{
    // Without regard to case several entries can match: of "A" and "a", "A" sorts first and is
    // returned.
    for (const auto& e : m_map) {
        bool hit = false;
        switch (mode) {
        case QualifierNoCase: hit = e.first.compare(text, Qt::CaseInsensitive) == 0; break;
        case DataCase: hit = e.second == text; break;
        case DataNoCase: hit = e.second.compare(text, Qt::CaseInsensitive) == 0; break;
        default: hit = e.first == text; break;
        }
        if (hit) return e;
    }
    return std::nullopt;
}

} // namespace MsiContainer
