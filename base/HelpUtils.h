#pragma once
// The help languages (Windows primary language ids with their codes and folder names) and the GUID
// text test that help and installer lookups share.
#include <QString>

namespace Utils {

unsigned GetDefaultLanguage(); // 9, English
// Id of the first language whose code equals the first two characters of text (ignoring case); 0 none.
unsigned GetLanguageFromCode(const QString& text);
// Two-letter code of the language ("DE" for 7); empty for an unknown id.
QString GetLanguageName(unsigned id);
// Id of the language whose folder name equals the whole text (ignoring case); 0 none.
unsigned GetLanguageFromName(const QString& text);
// Folder name of the language ("Francais" for 12); empty for an unknown id.
QString GetLanguageFolderName(unsigned id);
// Display name of the language ("Français" for 12); empty for an unknown id.
QString GetLanguageDisplayName(unsigned id);

// The first count characters (normally 38) form a braced GUID: '{', hex digits, '-' at 9, 14, 19 and
// 24, '}' at 37. With count above 38 the text must end at index 38.
bool IsGuidString(const QString& text, int count = 38);

} // namespace Utils
