/*
 * Translates between language ids, codes, folder names and display names by searching one constant
 * table, and tests text for the braced GUID form. Lookups by id go through byId, whose null
 * becomes an empty string; lookups by text return 0, an id that no row uses.
 */
#include "base/HelpUtils.h"

namespace {

struct Language
{
    unsigned id;
    const char* code;
    const char* folder;
    const char* display; // UTF-8
};

constexpr Language kLanguages[] = {
    {7, "DE", "Deutsch", "Deutsch"},
    {9, "EN", "English", "English"},
    {12, "FR", "Francais", "Français"},
    {10, "ES", "Espanol", "Español"},
    {16, "IT", "Italiano", "Italiano"},
    {19, "NL", "Nederlands", "Nederlands"},
    {6, "DA", "Dansk", "Dansk"},
    {20, "NO", "Norsk", "Norsk"},
    {29, "SV", "Svenska", "Svenska"},
};

const Language* byId(unsigned id)
{
    for (const auto& l : kLanguages)
        if (l.id == id) return &l;
    return nullptr;
}

} // namespace

namespace Utils {

unsigned GetDefaultLanguage()
{
    return 9;
}

unsigned GetLanguageFromCode(const QString& text)
{
    // "en-US" matches by its first two characters and gives 9; a single letter gives 0.
    if (text.size() < 2) return 0;
    const QString code = text.left(2);
    for (const auto& l : kLanguages)
        if (code.compare(QLatin1String(l.code), Qt::CaseInsensitive) == 0) return l.id;
    return 0;
}

QString GetLanguageName(unsigned id)
{
    const Language* l = byId(id);
    return l ? QString::fromLatin1(l->code) : QString();
}

unsigned GetLanguageFromName(const QString& text)
{
    for (const auto& l : kLanguages)
        if (text.compare(QLatin1String(l.folder), Qt::CaseInsensitive) == 0) return l.id;
    return 0;
}

QString GetLanguageFolderName(unsigned id)
{
    const Language* l = byId(id);
    return l ? QString::fromLatin1(l->folder) : QString();
}

QString GetLanguageDisplayName(unsigned id)
{
    const Language* l = byId(id);
    // Display names hold characters outside ASCII: read as Latin-1, the "ç" would become two
    // characters.
    return l ? QString::fromUtf8(l->display) : QString();
}

bool IsGuidString(const QString& text, int count)
{
    // The size test keeps text[i] in range for the 38 steps below.
    if (text.isNull() || count < 38 || text.size() < 38) return false;
    for (int i = 0; i < 38; ++i) {
        const QChar c = text[i];
        if (i == 0) {
            if (c != u'{') return false;
        } else if (i == 37) {
            if (c != u'}') return false;
        } else if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (c != u'-') return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    // A 40-character text that begins with a GUID passes with count 38 and fails with count 39.
    return count <= 38 || text.size() == 38;
}

} // namespace Utils
