/*
 * Compares or replaces a path's extension, both by the dot that extensionDot finds.
 */
#include "base/UtilsFileNames.h"

namespace Utils {

namespace {

// Position of the extension's dot in the last component, -1 when there is none.
qsizetype extensionDot(const QString& path)
{
    // A dot before the last separator belongs to a folder: "a.b/c" has no extension. With neither
    // found, -1 > -1 fails and gives -1.
    const qsizetype slash = qMax(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot > slash ? dot : -1;
}

} // namespace

bool HasExtension(const QString& path, const QString& extension)
{
    const qsizetype dot = extensionDot(path);
    // No dot gives an empty text, which equals an empty extension.
    const QString ext = dot < 0 ? QString() : path.mid(dot);
    return ext.left(256).compare(extension.left(256), Qt::CaseInsensitive) == 0;
}

QString ReplaceExtension(const QString& path, const QString& extension)
{
    const qsizetype dot = extensionDot(path);
    QString out = dot < 0 ? path : path.left(dot);
    if (!extension.isEmpty() && !extension.startsWith(u'.')) out += u'.';
    return out + extension;
}

} // namespace Utils
