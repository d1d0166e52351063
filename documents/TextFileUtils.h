#pragma once
// The text formats of dictation documents, in their two fixed orders.
#include <QString>

namespace TextFileUtils {

enum tagFileExts { EXT_TXT = 0, EXT_RTF = 1, EXT_DOC = 2, EXT_HTM = 3, EXT_HTML = 4, EXT_DOCX = 5 };
enum tagFileExtOrder { ORDER_TXT = 0, ORDER_RTF = 1, ORDER_HTM = 2, ORDER_HTML = 3, ORDER_DOC = 4, ORDER_DOCX = 5 };
// The text programs as this namespace knows them: the first three rows of the program table.
enum tagApps { APP_TEXT = 0, APP_RICHTEXT = 1, APP_WORD = 2 };
constexpr int FILE_EXT_COUNT = 6;

// Index (tagFileExts) of the path's extension ignoring case; -1 for an empty path, none or an unknown one.
int SupportedTextExtension(const QString& path);
// The entry without dot; empty out of range.
const QString& GetTextExtension(tagFileExts ext);
// The entry with dot; empty out of range.
const QString& GetTextExtension(tagFileExtOrder ext);
// "txt", "rtf" and "doc" for the three programs; empty for any other.
const QString& GetTextExtension(tagApps app);

// The order of a program's extension: ".txt" 0, ".rtf" 1, ".doc" 4, any other program ".docx" 5.
int GetTextExtensionOrder(tagApps app);
// The order of an extension with its dot, ignoring case; -1 when it is none of the six.
int GetTextExtensionOrder(const QString& extWithDot);

} // namespace TextFileUtils
