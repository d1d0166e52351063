/*
 * Finds card files whose names may differ in case from the name asked for, and tests or reads
 * them. Access and ProfileString first ask MmcRedirect whether the path is on the client drive and
 * hand such paths to its table or binding. Other paths go through ExistingPath to the local disk,
 * where an empty result means no entry: Access then fails and ProfileString falls back on the
 * default.
 */
#include "cards/CardFiles.h"

#include "base/MmcRedirect.h"
#include "cards/CMmcBinding.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace CardFiles {

QString Join(const QString& root, const QString& relative)
{
    if (root.isEmpty()) return relative;
    // A trailing backslash counts as a separator too.
    if (root.endsWith(u'/') || root.endsWith(u'\\')) return root + relative;
    return root + u'/' + relative;
}

QString ExistingPath(const QString& path)
{
    if (path.isEmpty()) return QString();
    if (MmcRedirect::IsOnClientDrive(path)) return path;
    const QString clean = QDir::cleanPath(path);
    if (QFileInfo::exists(clean)) return clean;
    // Walk up to the deepest folder that exists as written, then match the rest ignoring case.
    QStringList missing;
    QString base = clean;
    // For /mnt/card/DICT/hvconf.ini with just /mnt/card present, base ends as /mnt/card and
    // missing as DICT, hvconf.ini. The loop below then matches these from left to right, each in
    // the folder found before it.
    while (!QFileInfo::exists(base)) {
        const qsizetype cut = base.lastIndexOf(u'/');
        // A relative path whose first component does not exist runs out of slashes and counts as
        // not found.
        if (cut < 0) return QString();
        missing.prepend(base.mid(cut + 1));
        base = cut == 0 ? QStringLiteral("/") : base.left(cut);
    }
    for (const QString& part : missing) {
        if (part.isEmpty() || part == u"." || part == u"..") return QString();
        // Read name by name: the folder may hold a card's tens of thousands of dictations. Of names that
        // differ in case only, the first in code order is taken.
        QString hit;
        QDirIterator names(base, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (names.hasNext()) {
            const QString n = names.nextFileInfo().fileName();
            if (n.compare(part, Qt::CaseInsensitive) == 0 && (hit.isEmpty() || n < hit)) hit = n;
        }
        if (hit.isEmpty()) return QString();
        base = Join(base, hit);
    }
    return base;
}

bool Access(const QString& path, int mode)
{
    if (path.isEmpty()) return false;
    if (MmcRedirect::IsOnClientDrive(path)) {
        MmcFunctionTable* table = MmcRedirect::FileTable();
        return table && table->Access(path, mode) == 0;
    }
    const QString real = ExistingPath(path);
    if (real.isEmpty()) return false;
    // F_OK is 0, so mode 0 leaves m unchanged and existence alone decides. Mode 6 sets both bits
    // and needs both rights.
    int m = F_OK;
    if (mode & 2) m |= W_OK;
    if (mode & 4) m |= R_OK;
    if (m == F_OK) return true; // ExistingPath found it
    return ::access(QFile::encodeName(real).constData(), m) == 0;
}

QString ProfileString(
    const QString& path, const QString& section, const QString& key, const QString& defaultValue, int size)
{
    // size counts the end mark of the text: size 5 gives at most 4 characters, and the default is
    // cut the same way.
    if (size <= 0) return QString();
    if (MmcRedirect::IsOnClientDrive(path)) {
        auto* binding = dynamic_cast<CMmcBinding*>(MmcRedirect::Get());
        if (!binding) return defaultValue.left(size - 1);
        return binding->GetProfileString(section, key, defaultValue, size, path);
    }
    const QString real = ExistingPath(path);
    QString value = defaultValue;
    if (!real.isEmpty()) {
        platform::IniFile ini(real, platform::IniFile::Encoding::Windows1252);
        value = ini.string(section, key, defaultValue);
    }
    return value.left(size - 1);
}

} // namespace CardFiles
