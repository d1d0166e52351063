/*
 * Translates between document extensions, their positions in two fixed orders, and the text
 * programs. Both tables hold the same six extensions but are indexed by different enums, so a
 * position from one must not be used in the other: "doc" is 2 in the first and 4 in the second.
 */
#include "documents/TextFileUtils.h"

#include <array>

namespace TextFileUtils {

namespace {
const std::array<QString, FILE_EXT_COUNT> kExts = {
    QStringLiteral("txt"),
    QStringLiteral("rtf"),
    QStringLiteral("doc"),
    QStringLiteral("htm"),
    QStringLiteral("html"),
    QStringLiteral("docx"),
};
const std::array<QString, FILE_EXT_COUNT> kOrder = {
    QStringLiteral(".txt"),
    QStringLiteral(".rtf"),
    QStringLiteral(".htm"),
    QStringLiteral(".html"),
    QStringLiteral(".doc"),
    QStringLiteral(".docx"),
};
// Returned by reference for values out of range, so it has to live as long as the tables do.
const QString kEmpty;
} // namespace

int SupportedTextExtension(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // A dot before the last slash belongs to a folder: "/docs.old/letter" has its dot at 5 and its
    // slash at 9, which gives -1.
    if (dot < 0 || dot < slash) return -1;
    const QStringView ext = QStringView(path).mid(dot + 1);
    for (int i = 0; i < FILE_EXT_COUNT; ++i)
        if (ext.compare(kExts[size_t(i)], Qt::CaseInsensitive) == 0) return i;
    return -1;
}

const QString& GetTextExtension(tagFileExts ext)
{
    return ext >= 0 && ext < FILE_EXT_COUNT ? kExts[size_t(ext)] : kEmpty;
}

const QString& GetTextExtension(tagFileExtOrder ext)
{
    return ext >= 0 && ext < FILE_EXT_COUNT ? kOrder[size_t(ext)] : kEmpty;
}

const QString& GetTextExtension(tagApps app)
{
    switch (app) {
    case APP_TEXT: return kExts[EXT_TXT];
    case APP_RICHTEXT: return kExts[EXT_RTF];
    case APP_WORD: return kExts[EXT_DOC];
    }
    return kEmpty;
}

int GetTextExtensionOrder(tagApps app)
{
    switch (app) {
    case APP_TEXT: return ORDER_TXT;
    case APP_RICHTEXT: return ORDER_RTF;
    case APP_WORD: return ORDER_DOC;
    }
    // An unknown program ranks last instead of giving -1, unlike an unknown extension below.
    return ORDER_DOCX;
}

int GetTextExtensionOrder(const QString& extWithDot)
{
    for (int i = 0; i < FILE_EXT_COUNT; ++i)
        if (extWithDot.compare(kOrder[size_t(i)], Qt::CaseInsensitive) == 0) return i;
    return -1;
}

} // namespace TextFileUtils
