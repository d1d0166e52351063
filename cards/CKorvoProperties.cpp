/*
 * Answers lookups over three constant tables: properties, requirements between them, and
 * substitutions. Property lookups scan from the first row and return a reference to the first
 * match. A miss returns the table's terminator, so callers must compare against that instead of
 * expecting a null. The QString overloads convert their text and pass it on to the const char*
 * ones. The requirement and substitution walks keep no state: the caller hands back the last
 * answer to get the next one and must stop at the terminator, whose NoProperty ids would start the
 * walk again.
 */
#include "cards/CKorvoProperties.h"

#include "platform/TextCodec.h"

#include <QByteArray>

#include <functional>
#include <iterator>

namespace {

using namespace KorvoProperty;
using Sub = CKorvoPropertySubstitution;

constexpr KorvoPropertyEnum P(quint32 id)
{
    return KorvoPropertyEnum(qint32(id));
}

// Keys and sections are ASCII, so folding ASCII letters is what ignoring case can match.
bool equalsIgnoringCase(const char* a, const char* b)
{
    // A shorter text fails where its NUL meets the other's next character, so "LIGHT" does not
    // match "LIGHT_DIM". Neither pointer may be null.
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a);
        unsigned char y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
        if (x == 0) return true;
    }
}

bool isEmpty(const char* text)
{
    return text == nullptr || *text == '\0';
}

// The text in the code page of the table; a character outside it cannot match any key.
QByteArray tableText(const QString& text)
{
    QByteArray bytes = platform::toWindows1252(text);
    // A NUL inside the text would cut it short and let a longer text match a key.
    if (bytes.contains('\0')) bytes.clear();
    // After clear() the caller's constData() points at a NUL, which isEmpty() catches, so the
    // lookup ends at the terminator.
    return bytes;
}

template<typename Row> int indexOf(const Row& row, const Row* table, int count)
{
    // Only the address tells a row of the table from a copy; std::less orders unrelated pointers.
    std::less<const Row*> before;
    if (before(&row, table) || !before(&row, table + count)) return -1;
    return int(&row - table);
}

} // namespace

constinit const CKorvoPropertyRequirement CKorvoProperties::s_Requirements[] = {
    {P(0x37), P(0x34)}, // "PWD_DEFAULT1" needs "DSS"
    {P(0x4e), P(0x50)}, // "SIM_PIN1" needs "APN"
    {P(0x4f), P(0x50)}, // "SIM_PUK1" needs "APN"
    {P(0x52), P(0x51)}, // "GPRS_PWD1" needs "GPRS_USERID"
    {P(0x57), P(0x56)}, // "SMTP_PWD1" needs "SMTP_USER"
    {},
};

constinit const CKorvoPropertySubstitution CKorvoProperties::s_Substitutions[] = {
    {P(0x16), P(0x4a), &Sub::_CDefR, &Sub::_CWBl2}, // on/off as 0 or 2 of "EXTMEMORY"
    {P(0x26), P(0x6a), &Sub::_CDefR, &Sub::_CWBl2}, // on/off as 0 or 2 of "LIGHT"
    {P(0x46), P(0x7f), &Sub::_CDefR, &Sub::_CWBl1}, // on/off as 0 or 1 of "ID_DISPLAY"
    {P(0x100046), P(0x10007f), &Sub::_CNone, &Sub::_CNone}, // access nibbles of "A_ID_DISPLAY"
    {P(0x200046), P(0x20007f), &Sub::_CNone, &Sub::_CNone},
    {},
};

// The extra element is the terminator, which the lookups reach through index s_NumRequirements.
static_assert(std::size(CKorvoProperties::s_Requirements) == CKorvoProperties::s_NumRequirements + 1);
static_assert(std::size(CKorvoProperties::s_Substitutions) == CKorvoProperties::s_NumSubstitutions + 1);

const CKorvoProperty& CKorvoProperties::Get(KorvoPropertyEnum property)
{
    // A row that carries a user byte itself, such as 0x01040032, cannot be found this way.
    const KorvoPropertyEnum wanted = CKorvoProperty::UserlessProperty(property);
    for (int i = 0; i < s_NumProperties; ++i)
        if (s_Properties[i].Property() == wanted) return s_Properties[i];
    return Terminator();
}

const CKorvoProperty& CKorvoProperties::Get(KorvoPropertyEnum property, int user)
{
    // Rows are not repeated per user: VOLUME exists only as 0x20, so asking for it with user 1
    // looks for 0x01000020 and ends at the terminator.
    const KorvoPropertyEnum wanted = CKorvoProperty::UserProperty(property, user);
    for (int i = 0; i < s_NumProperties; ++i)
        if (s_Properties[i].Property() == wanted) return s_Properties[i];
    return Terminator();
}

const CKorvoProperty& CKorvoProperties::Get(const char* key, IniValueFields field)
{
    // Rows without a key hold "", so an empty key would otherwise match one of them.
    if (isEmpty(key)) return Terminator();
    for (int i = 0; i < s_NumProperties; ++i)
        if (s_Properties[i].Field() == field && equalsIgnoringCase(s_Properties[i].IniKey(), key))
            return s_Properties[i];
    return Terminator();
}

const CKorvoProperty& CKorvoProperties::Get(const QString& key, IniValueFields field)
{
    // The converted bytes live until the end of this statement, and the result refers to the
    // static table, so nothing dangles.
    return Get(tableText(key).constData(), field);
}

// A plain integer as second argument selects this overload, because it does not convert to the
// field enum. The section matters: id 14188 belongs to PIN_PUK in "DEVICE" and to A_PIN_PUK in
// "SILENT".
const CKorvoProperty& CKorvoProperties::Get(const char* section, unsigned uiName)
{
    if (isEmpty(section)) return Terminator();
    for (int i = 0; i < s_NumProperties; ++i)
        if (s_Properties[i].UIName() == uiName && equalsIgnoringCase(s_Properties[i].IniSection(), section))
            return s_Properties[i];
    return Terminator();
}

const CKorvoProperty& CKorvoProperties::Get(const QString& section, unsigned uiName)
{
    return Get(tableText(section).constData(), uiName);
}

const CKorvoProperty& CKorvoProperties::GetNext(const char* key, IniValueFields field)
{
    if (isEmpty(key)) return Terminator();
    int start = 0;
    if (field != FirstRowOfKey) {
        const CKorvoProperty& current = Get(key, field);
        // An unknown field ends the walk instead of starting it over at the key's first row.
        if (&current == &Terminator()) return Terminator();
        start = int(&current - s_Properties) + 1;
    }
    for (int i = start; i < s_NumProperties; ++i)
        if (equalsIgnoringCase(s_Properties[i].IniKey(), key)) return s_Properties[i];
    return Terminator();
}

const CKorvoProperty& CKorvoProperties::GetNext(const QString& key, IniValueFields field)
{
    return GetNext(tableText(key).constData(), field);
}

int CKorvoProperties::GetID(const CKorvoPropertyRequirement& requirement)
{
    return indexOf(requirement, s_Requirements, s_NumRequirements);
}

int CKorvoProperties::GetID(const CKorvoPropertySubstitution& substitution)
{
    return indexOf(substitution, s_Substitutions, s_NumSubstitutions);
}

const CKorvoPropertyRequirement& CKorvoProperties::GetRequirement(int index)
{
    return index >= 0 && index < s_NumRequirements ? s_Requirements[index] : s_Requirements[s_NumRequirements];
}

const CKorvoPropertySubstitution& CKorvoProperties::GetSubstitution(int index)
{
    return index >= 0 && index < s_NumSubstitutions ? s_Substitutions[index] : s_Substitutions[s_NumSubstitutions];
}

const CKorvoPropertyRequirement& CKorvoProperties::GetNext(const CKorvoPropertyRequirement& requirement)
{
    const int id = GetID(requirement);
    // Without the check, a foreign row's -1 would become 0 and a caller's loop would start over at
    // the first row.
    return GetRequirement(id < 0 ? -1 : id + 1);
}

const CKorvoPropertySubstitution& CKorvoProperties::GetNext(const CKorvoPropertySubstitution& substitution)
{
    const int id = GetID(substitution);
    return GetSubstitution(id < 0 ? -1 : id + 1);
}

namespace {

// The common walk: start after the row (a, b) when previous is given, then the next row whose own
// side equals own. first/second pick the sides of a row.
template<typename Row, typename First, typename Second>
const Row& walk(
    const Row* table, int count, KorvoPropertyEnum own, KorvoPropertyEnum previous, First first, Second second)
{
    int start = 0;
    if (previous != NoProperty) {
        // If no row holds the pair (own, previous), start stays at count and the terminator is
        // returned.
        start = count;
        for (int i = 0; i < count; ++i) {
            // The search stops at the first such pair, so a pair may stand only once in a table; a
            // repeated one would send a caller's loop round forever.
            if ((table[i].*first)() == own && (table[i].*second)() == previous) {
                start = i + 1;
                break;
            }
        }
    }
    for (int i = start; i < count; ++i)
        if ((table[i].*first)() == own) return table[i];
    return table[count];
}

} // namespace

const CKorvoPropertyRequirement& CKorvoProperties::GetNextRequired(
    KorvoPropertyEnum property, KorvoPropertyEnum previous)
{
    // Ids are compared whole. Unlike Get(property), a user byte is not dropped, so an id that
    // carries one matches no row.
    return walk(s_Requirements, s_NumRequirements, property, previous, &CKorvoPropertyRequirement::Property,
        &CKorvoPropertyRequirement::Required);
}

// For "APN" (0x50), previous NoProperty gives the row of 0x4e, previous 0x4e gives that of 0x4f,
// and previous 0x4f gives the terminator.
const CKorvoPropertyRequirement& CKorvoProperties::GetNextDependent(
    KorvoPropertyEnum required, KorvoPropertyEnum previous)
{
    return walk(s_Requirements, s_NumRequirements, required, previous, &CKorvoPropertyRequirement::Required,
        &CKorvoPropertyRequirement::Property);
}

const CKorvoPropertySubstitution& CKorvoProperties::GetNextReplacement(
    KorvoPropertyEnum property, KorvoPropertyEnum previous)
{
    return walk(s_Substitutions, s_NumSubstitutions, property, previous, &CKorvoPropertySubstitution::Property,
        &CKorvoPropertySubstitution::Substitute);
}

const CKorvoPropertySubstitution& CKorvoProperties::GetNextOriginal(
    KorvoPropertyEnum substitute, KorvoPropertyEnum previous)
{
    return walk(s_Substitutions, s_NumSubstitutions, substitute, previous, &CKorvoPropertySubstitution::Substitute,
        &CKorvoPropertySubstitution::Property);
}
