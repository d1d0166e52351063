// The device property table against the counts and rules written down for it, and its lookups and walks.
#include "base/ComException.h"
#include "cards/CKorvoProperties.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstring>
#include <span>

using namespace KorvoProperty;

namespace {

// Going through qint32 keeps the bits of ids with the top bit set, such as 0xFF040032, which
// become negative numbers.
KorvoPropertyEnum P(quint32 id)
{
    return KorvoPropertyEnum(qint32(id));
}

// The span ends before the terminator, which stands in the same array at index s_NumProperties, so
// loops over rows() see real rows only.
std::span<const CKorvoProperty> rows()
{
    return {CKorvoProperties::s_Properties, size_t(CKorvoProperties::s_NumProperties)};
}

// A QString compares by content. Comparing the plain C strings with == would compare their
// addresses.
QString key(const CKorvoProperty& row)
{
    return QString::fromLatin1(row.IniKey());
}
QString section(const CKorvoProperty& row)
{
    return QString::fromLatin1(row.IniSection());
}

// The terminator is recognised by its address, because an empty key alone would also fit rows that
// have no key. A copy of the row is therefore not recognised, and callers must hold on to the
// reference.
bool isTerminator(const CKorvoProperty& row)
{
    return &row == &CKorvoProperties::Terminator();
}

// Access rows: the nibble rows of the "A_" keys.
bool isAccess(const CKorvoProperty& row)
{
    return key(row).startsWith(u"A_") && (row.Field() == LowNibble || row.Field() == HighNibble);
}

// Each key is listed once, in table order: the six VERSION rows give one "VERSION", and a pair of
// nibble rows gives one entry.
QStringList keysOfType(int type)
{
    QStringList keys;
    for (const auto& row : rows())
        if (row.Type() == type && !keys.contains(key(row))) keys << key(row);
    return keys;
}

} // namespace

// What a caller gets when a lookup finds nothing: one row that offers nothing to read, write, show or
// default, and that no row of the table can be taken for, so a walk up to it passes every row.
TEST(KorvoPropertyLookups, NothingFoundAnswersARowThatOffersNothing)
{
    // One miss for each way to search: by id, by id and user, by key as C string and as QString,
    // by section and display name, and by walking past the last row of a key. The first serves as
    // the reference for the others.
    const CKorvoProperty* misses[] = {&CKorvoProperties::Get(P(0x99)), &CKorvoProperties::Get(P(0x99), 1),
        &CKorvoProperties::Get("NO_SUCH_KEY", WholeValue), &CKorvoProperties::Get(QStringLiteral("x"), WholeValue),
        &CKorvoProperties::Get("SILENT", 1u), &CKorvoProperties::GetNext("VERSION", IniValueFields(5))};
    for (const CKorvoProperty* row : misses) {
        EXPECT_EQ(row, misses[0]) << "one row for every miss";
        EXPECT_EQ(row->Property(), NoProperty);
        EXPECT_STREQ(row->IniSection(), "");
        EXPECT_STREQ(row->IniKey(), "");
        EXPECT_EQ(row->Field(), 0);
        EXPECT_EQ(row->Type(), NoType);
        EXPECT_TRUE(row->Default().IsEmpty());
        EXPECT_FALSE(row->Read());
        EXPECT_FALSE(row->Write());
        EXPECT_EQ(row->Size(), 0u);
        EXPECT_FALSE(row->UserSpecific());
        EXPECT_EQ(row->UIName(), 0u);
        EXPECT_EQ(row->ValueType(), NoValueType);
        EXPECT_TRUE(row->IsSpecial());
    }

    int walked = 0;
    // This loop uses no count, only NoProperty, as a caller might. It ends correctly only if the
    // terminator directly follows the last row and no row before it carries that id.
    for (const CKorvoProperty* row = CKorvoProperties::s_Properties; row->Property() != NoProperty; ++row) {
        EXPECT_NE(row, misses[0]);
        ++walked;
    }
    EXPECT_EQ(walked, CKorvoProperties::s_NumProperties);
    EXPECT_EQ(&CKorvoProperties::s_Properties[walked], misses[0]);
}

TEST(KorvoPropertyTable, CountsBySectionTypeAndPresentation)
{
    QMap<QString, int> bySection;
    QMap<int, int> byType, byValueType;
    int accessOnOff = 0;
    for (const auto& row : rows()) {
        EXPECT_TRUE(row.Read()) << row.IniKey();
        ++bySection[section(row)];
        ++byType[row.Type()];
        ++byValueType[row.ValueType()];
        if (row.Type() == TypeOnOff && isAccess(row)) ++accessOnOff;
    }
    // The numbers add up to 376, the size of the table. Comparing whole maps also fails on a
    // section that is not listed here, so adding a row means changing this map and the counts
    // below.
    const QMap<QString, int> sections {
        {"DEVICE", 96}, {"SILENT", 194}, {"FEATURE", 57}, {"TRANSFER", 16}, {"USER%i", 6}, {"NO_REF", 1}, {"", 6}};
    EXPECT_EQ(bySection, sections);

    // These six counts cover 349 of the 376 rows. The other types are checked by their keys in the
    // next test.
    EXPECT_EQ(byType[1], 265);
    // 83 access keys with two rows and 13 with one make 166 + 13 = 179.
    EXPECT_EQ(accessOnOff, 179);
    EXPECT_EQ(byType[2], 38);
    EXPECT_EQ(byType[3], 29);
    EXPECT_EQ(byType[4], 6);
    EXPECT_EQ(byType[10], 6);
    EXPECT_EQ(byType[15], 5);

    const QMap<int, int> valueTypes {{0, 293}, {1, 1}, {2, 16}, {3, 56}, {4, 10}};
    EXPECT_EQ(byValueType, valueTypes);
}

// Types 1 to 3 have too many keys to list and are covered by their counts above; for the others
// the exact set of keys is fixed.
TEST(KorvoPropertyTable, KeysOfTheListedTypes)
{
    const QMap<int, QStringList> expected {
        {4, {"AUMODE", "TPMODE", "WTMODE", "GRMODE", "NRMODE", "CTMODE"}},
        {5, {"REC_CRYPT", "ACCU", "EXTMEMORY", "LIGHT", "EOL", "MSGMODE"}},
        {6, {"CONFERENCE", "CONFERENCEUSBAUDIO"}},
        {7, {"LIGHT_DIM"}},
        {8, {"COUNTRY"}},
        {9, {"F_COUNTRIES"}},
        {10, {"VERSION"}},
        {11, {"FOLDER"}},
        {12, {"DSS", "F_DSS"}},
        {13, {"CODER"}},
        {14, {"F_EXTREADER"}},
        {15, {"PWD_DEFAULT1", "SIM_PIN1", "SIM_PUK1", "GPRS_PWD1", "SMTP_PWD1"}},
        {16, {"PEEKVIEW"}},
        {17, {"DEV_MODE"}},
        {18, {"F_DEV_MODE"}},
        {19, {"DATE_TIME"}},
        {20, {"EDITSTARTPAGE"}},
        {21, {"CODEC"}},
        {22, {"CODECS", "F_CODECS"}},
        {23, {"WAV_CODER"}},
        {24, {"MP3_CODER"}},
        {25, {"MP3_DATARATE"}},
    };
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        // Both lists are sorted, so moving a key within the table does not fail this test.
        QStringList got = keysOfType(it.key()), want = it.value();
        got.sort();
        want.sort();
        EXPECT_EQ(got, want) << "type " << it.key();
    }
    QSet<int> types;
    for (const auto& row : rows()) types.insert(row.Type());
    // This catches a row whose type number appears in neither place, which the loop above would
    // never look at.
    EXPECT_EQ(
        types, (QSet<int> {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}));
}

TEST(KorvoPropertyTable, DefaultKindFollowsTheType)
{
    using Kind = KorvoDefault::Kind;
    // The kind decides how a default can be used as a number: a Bool true becomes -1 and a Text
    // may fail to convert, as the tests of UnpackNumeric show. A new row with the wrong kind would
    // change those results.
    for (const auto& row : rows()) {
        const Kind kind = row.DefaultValue().kind;
        switch (row.Type()) {
        case 1: EXPECT_EQ(kind, Kind::Bool) << row.IniKey(); break;
        case 2:
        case 4: EXPECT_EQ(kind, Kind::Int32) << row.IniKey(); break;
        case 3:
        case 10: EXPECT_EQ(kind, Kind::Text) << row.IniKey(); break;
        // Rows of type 15 carry no default at all, so a caller gets an empty variant for them and
        // not an empty text.
        case 15: EXPECT_EQ(kind, Kind::Empty) << row.IniKey(); break;
        // The remaining types are choices: they start with a number or have no default.
        default: EXPECT_TRUE(kind == Kind::Int32 || kind == Kind::Empty) << row.IniKey(); break;
        }
    }
    // The empty defaults of the choices are the capability lists.
    for (const char* k : {"F_COUNTRIES", "F_DEV_MODE", "F_CODECS", "CODECS"})
        EXPECT_TRUE(CKorvoProperties::Get(k, WholeValue).Default().IsEmpty()) << k;
}

TEST(KorvoPropertyTable, PresentationCodesOfTheDialogs)
{
    // Unlike keysOfType(), this keeps duplicates, so a key with two nibble rows appears twice.
    auto keysWith = [](int valueType) {
        QStringList keys;
        for (const auto& row : rows())
            if (row.ValueType() == valueType) keys << key(row);
        return keys;
    };
    EXPECT_EQ(keysWith(1), QStringList {"ACKBEEP"});

    // Every key goes in twice, once for each nibble row. Eight keys give sixteen entries, the
    // count for code 2 in the presentation counts above.
    QStringList actions;
    for (const char* k :
        {"A_PIN_CHANGE", "A_INDEX", "A_FORMATTING", "A_RESET_ALL", "A_WORKFLOW", "A_INFO", "A_POSTPONED", "A_DELETE"})
        actions << k << k;
    QStringList two = keysWith(2);
    two.sort();
    actions.sort();
    EXPECT_EQ(two, actions);

    // The five access headings are listed once each because they have a high nibble row only, so
    // the list has ten entries.
    QStringList four = keysWith(4),
                headings {"MICMUTE", "HEAD_AUMODE", "HEAD_TPMODE", "HEAD_WTMODE", "HEAD_GRMODE", "A_MICMUTE",
                    "A_HEAD_AUMODE", "A_HEAD_TPMODE", "A_HEAD_WTMODE", "A_HEAD_GRMODE"};
    four.sort();
    headings.sort();
    EXPECT_EQ(four, headings);

    // Code 3 marks settings and access rows that have a display name.
    for (const auto& row : rows())
        if (row.ValueType() == 3) {
            EXPECT_NE(row.UIName(), 0u) << row.IniKey();
        }
}

TEST(KorvoPropertyTable, AccessKeys)
{
    // The map holds pointers into the table, not copies, so that neighbouring rows can be checked
    // by pointer arithmetic below.
    QMap<QString, QList<const CKorvoProperty*>> byKey;
    for (const auto& row : rows())
        if (isAccess(row)) byKey[key(row)] << &row;
    EXPECT_EQ(byKey.size(), 96);

    QStringList highOnly;
    for (auto it = byKey.begin(); it != byKey.end(); ++it) {
        const auto& list = it.value();
        // A key with one row must have the high nibble. The low one is never present alone.
        if (list.size() == 1) {
            highOnly << it.key();
            EXPECT_EQ(list[0]->Field(), HighNibble) << qPrintable(it.key());
            continue;
        }
        // This has to stop the test, since the lines after it read list[1].
        ASSERT_EQ(list.size(), 2) << qPrintable(it.key());
        EXPECT_EQ(list[1], list[0] + 1) << qPrintable(it.key()) << ": the two rows stand together";
        EXPECT_EQ(list[0]->Field(), LowNibble);
        EXPECT_EQ(list[1]->Field(), HighNibble);
        // The two rows of a pair share user scope, display name and presentation. Their defaults
        // may differ: A_OVERWRITE has true for the low nibble and false for the high one.
        EXPECT_EQ(list[0]->UserSpecific(), list[1]->UserSpecific());
        EXPECT_EQ(list[0]->UIName(), list[1]->UIName());
        EXPECT_EQ(list[0]->ValueType(), list[1]->ValueType());
    }
    // These 13 keys have no low nibble row, so a lookup with LowNibble ends at the terminator.
    QStringList expected {"A_PIN_PUK", "A_AUTHORVIEW", "A_LOGOVIEW", "A_MICMUTE", "A_HEAD_AUMODE", "A_HEAD_TPMODE",
        "A_HEAD_WTMODE", "A_HEAD_GRMODE", "A_EXTMEMORY", "A_HEAD_RCMODE", "A_BACKUP", "A_HEAD_CTMODE", "A_EOL"};
    expected.sort();
    EXPECT_EQ(highOnly, expected);

    for (const auto& [k, list] : byKey.asKeyValueRange()) {
        for (const CKorvoProperty* row : list) {
            EXPECT_STREQ(row->IniSection(), "SILENT");
            EXPECT_EQ(row->Type(), TypeOnOff);
            EXPECT_TRUE(row->Write());
            EXPECT_EQ(row->Size(), 0u);
        }
    }

    // The access rows are one block after the settings.
    for (int i = 0; i < 376; ++i) EXPECT_EQ(isAccess(rows()[i]), i >= 127 && i < 306) << i;
}

// An id is built from parts: the top byte is the user, the four bits below it select the part of
// the value, and single flag bits mark features, headings and settings kept per user. The flags
// must agree with section and key, because callers can test the id without looking up the row.
TEST(KorvoPropertyTable, IdsCarryTheirFlags)
{
    for (const auto& row : rows()) {
        const quint32 id = quint32(row.Property());
        const QString k = key(row);
        SCOPED_TRACE(qPrintable(k));
        EXPECT_EQ((id & 0x80000u), 0u);
        EXPECT_EQ(bool(id & FeatureFlag), section(row) == u"FEATURE");
        EXPECT_EQ(bool(id & FeatureFlag), k.startsWith(u"F_"));
        EXPECT_EQ(bool(id & HeadingFlag), k.startsWith(u"HEAD_") || k.startsWith(u"A_HEAD_"));
        // Two cases do not follow from the section and are named one by one: the id 0x4002e and
        // the key CODEC.
        EXPECT_EQ(bool(id & PerUserFlag),
            section(row) == u"USER%i" || section(row) == u"NO_REF" || id == 0x4002eu || k == u"CODEC");
        // For 0x200005, the high nibble of A_PIN_CHANGE, the shift gives 2. For 0x300001 it gives
        // 3, the third segment of VERSION.
        const quint32 subField = (id >> 20) & 0xF;
        if (k.startsWith(u"A_")) {
            EXPECT_EQ(subField, row.Field() == LowNibble ? 1u : 2u);
        } else if (k == u"VERSION") {
            // The row for the whole VERSION has field -1, which does not fit into four bits, so
            // its id carries 0 instead.
            EXPECT_EQ(subField, row.Field() == WholeValue ? 0u : quint32(row.Field()));
        } else if (!row.IsSpecial()) {
            // Special rows are left out because some of them, such as 0x100046 and 0x200046, carry
            // a nibble number too.
            EXPECT_EQ(subField, 0u);
        }
        // NAME1 in NO_REF is the one row stored with a user byte. The USER%i rows have 0 there,
        // and a caller adds the user through UserProperty().
        EXPECT_EQ(id >> 24, section(row) == u"NO_REF" ? 1u : 0u);
        if (row.IsSpecial()) {
            EXPECT_STREQ(row.IniSection(), "");
        }
    }
    // No id twice: a lookup by id reaches every row.
    for (const auto& row : rows())
        EXPECT_EQ(&CKorvoProperties::Get(row.Property(), int(quint32(row.Property()) >> 24)), &row);
}

// GetNext() hands out the rows of a key one after the other, and the walk test further down
// expects them at consecutive addresses. A key split into two blocks would break that.
TEST(KorvoPropertyTable, RowsOfOneKeyStandTogether)
{
    QSet<QString> seen;
    QString previous;
    for (const auto& row : rows()) {
        const QString k = key(row);
        // Rows without a key may stand anywhere. Because previous becomes empty here, a key that
        // goes on after such a row counts as a second block and fails the check below.
        if (k.isEmpty() || k == previous) {
            previous = k;
            continue;
        }
        EXPECT_FALSE(seen.contains(k)) << qPrintable(k);
        seen.insert(k);
        previous = k;
    }
}

TEST(KorvoPropertyTable, NamedRows)
{
    // VERSION opens the table: first the whole value with field -1, then segments 1 to 5. The
    // whole value has to come first, since a walk with GetNext() starts there.
    for (int i = 0; i < 6; ++i) {
        const CKorvoProperty& row = rows()[i];
        EXPECT_STREQ(row.IniKey(), "VERSION");
        EXPECT_STREQ(row.IniSection(), "DEVICE");
        EXPECT_EQ(row.Field(), i == 0 ? -1 : i);
        EXPECT_EQ(row.Type(), TypeVersion);
        EXPECT_FALSE(row.Write());
        EXPECT_EQ(row.Size(), 0u);
    }

    const CKorvoProperty& name = rows()[367];
    // Without its user byte this is 0x40032, the id of NRSEL. The two rows are told apart by the
    // top byte alone, so a lookup for NAME1 has to pass user 1.
    EXPECT_EQ(quint32(name.Property()), 0x01040032u);
    EXPECT_STREQ(name.IniSection(), "NO_REF");
    EXPECT_STREQ(name.IniKey(), "NAME1");
    EXPECT_EQ(name.Size(), 16u);
    EXPECT_TRUE(name.Write());

    // The pair holds the default of the low nibble first, then that of the high nibble.
    auto defaults = [](const char* k) {
        return std::pair(CKorvoProperties::Get(k, LowNibble).Default(), CKorvoProperties::Get(k, HighNibble).Default());
    };
    EXPECT_EQ(defaults("A_OVERWRITE"), std::pair(CKorvoVariant(true), CKorvoVariant(false)));
    EXPECT_EQ(defaults("A_PIN_CHANGE"), std::pair(CKorvoVariant(false), CKorvoVariant(true)));

    // The one text outside ASCII: "§" in the recorders' code page.
    const CKorvoProperty& charset = CKorvoProperties::Get("NR_CHARSET", WholeValue);
    // The table keeps the text as single bytes, so the raw default contains 0xA7. Default()
    // converts it, and the result contains the Unicode character U+00A7 and counts 78 characters.
    EXPECT_NE(std::strchr(charset.DefaultValue().text, '\xA7'), nullptr);
    EXPECT_TRUE(charset.Default().TextValue().endsWith(u"789/#\u00A7&_0 .,"));
    EXPECT_EQ(charset.Default().TextValue().size(), 78);

    // Negative sizes make read-only rows; others keep their limit.
    EXPECT_FALSE(CKorvoProperties::Get("AUMODE", WholeValue).Write());
    // Size() is not a text length here but the highest port number.
    EXPECT_EQ(CKorvoProperties::Get("SMTP_PORT", WholeValue).Size(), 65535u);
    EXPECT_EQ(CKorvoProperties::Get(P(0x4002e)).Default(), CKorvoVariant(QStringLiteral("DICT")));
}

TEST(KorvoPropertyLookups, EdgeCases)
{
    struct Case
    {
        const char* what;
        // A reference, not a copy, because the terminator is recognised by its address.
        const CKorvoProperty& row;
        quint32 id; // -1 for the terminator
        const char* key;
    };
    // A lookup by id alone clears the user byte, so 0x01040032 becomes 0x40032 and finds NRSEL.
    // With a user index the low byte of the index is put in: 0x101 becomes 1 and finds NAME1. Keys
    // and sections ignore case but must match over their full length, which is why "VERSIONS" and
    // a key with an embedded NUL find nothing. A null or empty key leads to the terminator, not to
    // a row without a key.
    const Case cases[] = {
        {"id alone drops the user byte", CKorvoProperties::Get(P(0x01040032)), 0x40032, "NRSEL"},
        {"id with user 1", CKorvoProperties::Get(P(0x40032), 1), 0x01040032, "NAME1"},
        {"id with user 0", CKorvoProperties::Get(P(0x40032), 0), 0x40032, "NRSEL"},
        {"user index keeps its low byte", CKorvoProperties::Get(P(0x40032), 0x101), 0x01040032, "NAME1"},
        {"key ignores case", CKorvoProperties::Get("version", WholeValue), 0x1, "VERSION"},
        {"key and segment", CKorvoProperties::Get("Version", IniValueFields(3)), 0x300001, "VERSION"},
        {"key and high nibble", CKorvoProperties::Get("a_pin_change", HighNibble), 0x200005, "A_PIN_CHANGE"},
        {"key as text", CKorvoProperties::Get(QStringLiteral("smtp_host"), WholeValue), 0x53, "SMTP_HOST"},
        {"GetNext from the start", CKorvoProperties::GetNext("VERSION", FirstRowOfKey), 0x1, "VERSION"},
        {"GetNext after -1", CKorvoProperties::GetNext("VERSION", WholeValue), 0x100001, "VERSION"},
        {"GetNext after 4", CKorvoProperties::GetNext("version", IniValueFields(4)), 0x500001, "VERSION"},
        {"GetNext after the last", CKorvoProperties::GetNext("VERSION", IniValueFields(5)), 0xFFFFFFFF, ""},
        {"GetNext of a field the key lacks", CKorvoProperties::GetNext("VERSION", IniValueFields(6)), 0xFFFFFFFF, ""},
        {"GetNext over a pair", CKorvoProperties::GetNext("A_INDEX", LowNibble), 0x200019, "A_INDEX"},
        {"GetNext as text", CKorvoProperties::GetNext(QStringLiteral("a_index"), FirstRowOfKey), 0x100019, "A_INDEX"},
        {"section and display name", CKorvoProperties::Get("SILENT", 14258u), 0x100005, "A_PIN_CHANGE"},
        {"section ignores case", CKorvoProperties::Get(QStringLiteral("device"), 14188u), 0x4, "PIN_PUK"},
        {"display name in another section", CKorvoProperties::Get("DEVICE", 14258u), 0xFFFFFFFF, ""},
        {"unknown id", CKorvoProperties::Get(P(0x99)), 0xFFFFFFFF, ""},
        {"unknown key", CKorvoProperties::Get("NO_SUCH_KEY", WholeValue), 0xFFFFFFFF, ""},
        {"key with a wrong field", CKorvoProperties::Get("VOLUME", LowNibble), 0xFFFFFFFF, ""},
        {"key with a longer tail", CKorvoProperties::Get("VERSIONS", WholeValue), 0xFFFFFFFF, ""},
        {"key cut by a NUL", CKorvoProperties::Get(QString::fromUtf8("VERSION\0X", 9), WholeValue), 0xFFFFFFFF, ""},
        {"key outside the code page", CKorvoProperties::Get(QStringLiteral("VERSI\u041EN"), WholeValue), 0xFFFFFFFF,
            ""},
        {"null key", CKorvoProperties::Get(static_cast<const char*>(nullptr), WholeValue), 0xFFFFFFFF, ""},
        {"empty key finds no unkeyed row", CKorvoProperties::Get("", WholeValue), 0xFFFFFFFF, ""},
        {"GetNext of an empty key", CKorvoProperties::GetNext("", FirstRowOfKey), 0xFFFFFFFF, ""},
        {"empty section", CKorvoProperties::Get("", 0u), 0xFFFFFFFF, ""},
        {"unknown display name", CKorvoProperties::Get("SILENT", 1u), 0xFFFFFFFF, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quint32(c.row.Property()), c.id) << c.what;
        EXPECT_STREQ(c.row.IniKey(), c.key) << c.what;
        // The id alone could also come from a copy; the address proves that a miss returns the
        // shared terminator, on which loops rely to stop.
        if (c.id == 0xFFFFFFFF) {
            EXPECT_TRUE(isTerminator(c.row)) << c.what;
            EXPECT_TRUE(c.row.IsSpecial()) << c.what;
        }
    }
}

TEST(KorvoPropertyLookups, GetNextWalksEveryRowOfAKey)
{
    for (const auto& start : rows()) {
        // Only the first row of a key starts a walk. Special rows are skipped, and so are the
        // later rows of a key, for which GetNext() returns an earlier row than start.
        if (start.IsSpecial() || &start != &CKorvoProperties::GetNext(start.IniKey(), FirstRowOfKey)) continue;
        const CKorvoProperty* row = &start;
        int seen = 0;
        while (!isTerminator(*row)) {
            // The rows have to come in table order without gaps, so the n-th step lands n rows
            // after the start.
            EXPECT_EQ(row, &start + seen) << start.IniKey();
            ++seen;
            // The field of the row just seen is the position in the walk. Two rows of one key with
            // the same field would make it repeat.
            row = &CKorvoProperties::GetNext(start.IniKey(), row->Field());
        }
        EXPECT_GE(seen, 1);
    }
    // The whole value and five segments make six. This also fixes the loop form for callers: begin
    // with FirstRowOfKey, pass on the last field, stop at the terminator.
    int versions = 0;
    for (const CKorvoProperty* row = &CKorvoProperties::GetNext("VERSION", FirstRowOfKey); !isTerminator(*row);
         row = &CKorvoProperties::GetNext("VERSION", row->Field()))
        ++versions;
    EXPECT_EQ(versions, 6);
}

// UserProperty() replaces the top byte instead of adding to it, so user 2 on 0x01040032 gives
// 0x02040032, and -1 is cut to 0xFF. UserlessProperty() clears the byte even for NoProperty, and
// the result 0x00FFFFFF no longer equals NoProperty, so that comparison has to come first.
TEST(KorvoPropertyIds, UserBytes)
{
    EXPECT_EQ(quint32(CKorvoProperty::UserProperty(P(0x40032), 1)), 0x01040032u);
    EXPECT_EQ(quint32(CKorvoProperty::UserProperty(P(0x01040032), 2)), 0x02040032u);
    EXPECT_EQ(quint32(CKorvoProperty::UserProperty(P(0x40032), 255)), 0xFF040032u);
    EXPECT_EQ(quint32(CKorvoProperty::UserProperty(P(0x40032), -1)), 0xFF040032u);
    EXPECT_EQ(quint32(CKorvoProperty::UserlessProperty(P(0xFF040032))), 0x40032u);
    EXPECT_EQ(quint32(CKorvoProperty::UserlessProperty(NoProperty)), 0x00FFFFFFu);
}

TEST(KorvoRules, Tables)
{
    struct Pair
    {
        quint32 a, b;
    };
    // In each pair the first property needs the second. The ids 0x4e, 0x4f and 0x50 are the 78, 79
    // and 80 of the walks below, where two properties depend on the same one.
    const Pair requirements[] = {{0x37, 0x34}, {0x4e, 0x50}, {0x4f, 0x50}, {0x52, 0x51}, {0x57, 0x56}};
    for (int i = 0; i < 5; ++i) {
        const auto& r = CKorvoProperties::GetRequirement(i);
        EXPECT_EQ(quint32(r.Property()), requirements[i].a);
        EXPECT_EQ(quint32(r.Required()), requirements[i].b);
        EXPECT_EQ(CKorvoProperties::GetID(r), i);
        // For the last index this is GetRequirement(5), the terminator of the rules.
        EXPECT_EQ(&CKorvoProperties::GetNext(r), &CKorvoProperties::GetRequirement(i + 1));
        // Both sides name rows of the table.
        EXPECT_FALSE(isTerminator(CKorvoProperties::Get(r.Property())));
        EXPECT_FALSE(isTerminator(CKorvoProperties::Get(r.Required())));
    }
    // Each pair leads from a special row to the ordinary row that replaces it. The last two do so
    // for the low and high nibble of the same access setting, so the upper digits 0x10 and 0x20
    // stay the same.
    const Pair substitutions[] = {{0x16, 0x4a}, {0x26, 0x6a}, {0x46, 0x7f}, {0x100046, 0x10007f}, {0x200046, 0x20007f}};
    for (int i = 0; i < 5; ++i) {
        const auto& s = CKorvoProperties::GetSubstitution(i);
        EXPECT_EQ(quint32(s.Property()), substitutions[i].a);
        EXPECT_EQ(quint32(s.Substitute()), substitutions[i].b);
        EXPECT_EQ(CKorvoProperties::GetID(s), i);
        EXPECT_TRUE(CKorvoProperties::Get(s.Property()).IsSpecial());
        EXPECT_FALSE(CKorvoProperties::Get(s.Substitute()).IsSpecial());
    }

    const auto& endR = CKorvoProperties::GetRequirement(5);
    EXPECT_EQ(endR.Property(), NoProperty);
    EXPECT_EQ(endR.Required(), NoProperty);
    // A negative index ends at the same terminator as one that is too high, so no index reads
    // outside the table.
    EXPECT_EQ(&CKorvoProperties::GetRequirement(-1), &endR);
    EXPECT_EQ(CKorvoProperties::GetID(endR), -1);
    // The terminator is its own successor, so a loop that goes one step too far stays there.
    EXPECT_EQ(&CKorvoProperties::GetNext(endR), &endR);
    // GetID() and GetNext() find a rule by its address. A copy has equal contents but no position,
    // so it gives -1 and the terminator. Keep references to rules, not copies.
    const CKorvoPropertyRequirement copy = CKorvoProperties::GetRequirement(1);
    EXPECT_EQ(CKorvoProperties::GetID(copy), -1);
    EXPECT_EQ(&CKorvoProperties::GetNext(copy), &endR);

    const auto& endS = CKorvoProperties::GetSubstitution(5);
    EXPECT_EQ(endS.Property(), NoProperty);
    EXPECT_EQ(&CKorvoProperties::GetSubstitution(99), &endS);
    EXPECT_EQ(CKorvoProperties::GetID(endS), -1);
    EXPECT_EQ(&CKorvoProperties::GetNext(CKorvoProperties::GetSubstitution(4)), &endS);
    // The terminator has no conversion: both directions report failure and leave the value as it
    // was.
    CKorvoVariant v(true);
    EXPECT_EQ(endS.ConvertRead(v), ComResult::Fail);
    EXPECT_EQ(endS.ConvertWrite(v), ComResult::Fail);
    EXPECT_EQ(v, CKorvoVariant(true));
}

// The second argument of these functions is the answer of the previous step, and NoProperty begins
// a walk. For 80 the dependents are 78, then 79, then the end. An argument that does not belong to
// the walk, such as 55, also ends it instead of starting again.
TEST(KorvoRules, Walks)
{
    struct Case
    {
        const char* what;
        int got; // index of the answer, 5 for the terminator
        int want;
    };
    // GetID() gives -1 for the terminator. It is mapped to 5, one past the last rule, to match the
    // want column.
    auto r = [](const CKorvoPropertyRequirement& row) {
        const int id = CKorvoProperties::GetID(row);
        return id < 0 ? 5 : id;
    };
    auto s = [](const CKorvoPropertySubstitution& row) {
        const int id = CKorvoProperties::GetID(row);
        return id < 0 ? 5 : id;
    };
    const Case cases[] = {
        {"80 requires nothing", r(CKorvoProperties::GetNextRequired(P(80), NoProperty)), 5},
        {"78 requires 80", r(CKorvoProperties::GetNextRequired(P(78), NoProperty)), 1},
        {"79 requires 80", r(CKorvoProperties::GetNextRequired(P(79), NoProperty)), 2},
        {"78 requires nothing more", r(CKorvoProperties::GetNextRequired(P(78), P(80))), 5},
        {"78 after a requirement it lacks", r(CKorvoProperties::GetNextRequired(P(78), P(81))), 5},
        {"first dependent of 80", r(CKorvoProperties::GetNextDependent(P(80), NoProperty)), 1},
        {"dependent of 80 after 78", r(CKorvoProperties::GetNextDependent(P(80), P(78))), 2},
        {"dependent of 80 after 79", r(CKorvoProperties::GetNextDependent(P(80), P(79))), 5},
        {"dependent of 80 after a stranger", r(CKorvoProperties::GetNextDependent(P(80), P(55))), 5},
        {"79 depends on nothing", r(CKorvoProperties::GetNextDependent(P(79), NoProperty)), 5},
        {"replacement of 0x46", s(CKorvoProperties::GetNextReplacement(P(0x46), NoProperty)), 2},
        {"no second replacement", s(CKorvoProperties::GetNextReplacement(P(0x46), P(0x7f))), 5},
        {"access nibble replacement", s(CKorvoProperties::GetNextReplacement(P(0x200046), NoProperty)), 4},
        {"original of LIGHT", s(CKorvoProperties::GetNextOriginal(P(0x6a), NoProperty)), 1},
        {"original after it", s(CKorvoProperties::GetNextOriginal(P(0x6a), P(0x26))), 5},
        {"a key of its own has no original", s(CKorvoProperties::GetNextOriginal(P(0x20), NoProperty)), 5},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(KorvoRules, Converters)
{
    struct Case
    {
        const char* what;
        int substitution;
        bool write;
        CKorvoVariant in;
        qint32 result;
        CKorvoVariant out;
    };
    // Writing turns an on/off value into the number of the new setting, reading turns it back. On
    // is 2 for EXTMEMORY and LIGHT but 1 for ID_DISPLAY, and any number other than zero counts as
    // on, so -7 is written as 1. Writing needs a number, so the text "true" is a mismatch, while
    // reading accepts it as a word. Rules 3 and 4 pass everything through unchanged, even text.
    const Case cases[] = {
        {"true to EXTMEMORY", 0, true, CKorvoVariant(true), ComResult::Ok, CKorvoVariant(qint32(2))},
        {"false to EXTMEMORY", 0, true, CKorvoVariant(false), ComResult::Ok, CKorvoVariant(qint32(0))},
        {"true to LIGHT", 1, true, CKorvoVariant(true), ComResult::Ok, CKorvoVariant(qint32(2))},
        {"true to ID_DISPLAY", 2, true, CKorvoVariant(true), ComResult::Ok, CKorvoVariant(qint32(1))},
        {"false to ID_DISPLAY", 2, true, CKorvoVariant(false), ComResult::Ok, CKorvoVariant(qint32(0))},
        {"number to ID_DISPLAY", 2, true, CKorvoVariant(qint32(-7)), ComResult::Ok, CKorvoVariant(qint32(1))},
        {"text to EXTMEMORY", 0, true, CKorvoVariant(QStringLiteral("1")), ComResult::Ok, CKorvoVariant(qint32(2))},
        {"a word is no number", 0, true, CKorvoVariant(QStringLiteral("true")), CKorvoVariant::TypeMismatch,
            CKorvoVariant(QStringLiteral("true"))},
        {"a word reads as on/off", 0, false, CKorvoVariant(QStringLiteral("TRUE")), ComResult::Ok, CKorvoVariant(true)},
        {"bad text stays", 0, true, CKorvoVariant(QStringLiteral("on")), CKorvoVariant::TypeMismatch,
            CKorvoVariant(QStringLiteral("on"))},
        {"EXTMEMORY 2 read", 0, false, CKorvoVariant(qint32(2)), ComResult::Ok, CKorvoVariant(true)},
        {"EXTMEMORY 0 read", 0, false, CKorvoVariant(qint32(0)), ComResult::Ok, CKorvoVariant(false)},
        {"INI text read", 1, false, CKorvoVariant(QStringLiteral(" 2 ")), ComResult::Ok, CKorvoVariant(true)},
        {"INI zero read", 2, false, CKorvoVariant(QStringLiteral("0")), ComResult::Ok, CKorvoVariant(false)},
        {"empty read", 2, false, CKorvoVariant(), ComResult::Ok, CKorvoVariant(false)},
        {"nibble write unchanged", 3, true, CKorvoVariant(QStringLiteral("x")), ComResult::Ok,
            CKorvoVariant(QStringLiteral("x"))},
        {"nibble read unchanged", 4, false, CKorvoVariant(qint32(9)), ComResult::Ok, CKorvoVariant(qint32(9))},
    };
    for (const Case& c : cases) {
        const auto& sub = CKorvoProperties::GetSubstitution(c.substitution);
        // The converters change their argument in place, so each case works on a copy. After a
        // failure the copy must still equal the input.
        CKorvoVariant v = c.in;
        EXPECT_EQ(c.write ? sub.ConvertWrite(v) : sub.ConvertRead(v), c.result) << c.what;
        EXPECT_EQ(v, c.out) << c.what;
    }
}

// UnpackNumeric() takes one field out of a stored number and PackNumeric() puts one in. Both have
// forms for a number and for the text of an INI file, and the text forms differ in what they do
// when there is no number to read.
TEST(KorvoPropertyValues, Numbers)
{
    const CKorvoProperty& pinHigh = CKorvoProperties::Get("A_PIN_CHANGE", HighNibble);
    const CKorvoProperty& pinLow = CKorvoProperties::Get("A_PIN_CHANGE", LowNibble);
    const CKorvoProperty& volume = CKorvoProperties::Get("VOLUME", WholeValue);
    const CKorvoProperty& terminator = CKorvoProperties::Get("NO_SUCH_KEY", WholeValue);

    EXPECT_EQ(CKorvoProperty::UnpackNumeric(0x25, HighNibble), 2u);
    EXPECT_EQ(CKorvoProperty::UnpackNumeric(0x25, LowNibble), 5u);
    // Only the four bits of the field come out, whatever stands above them.
    EXPECT_EQ(CKorvoProperty::UnpackNumeric(0xFFFFFFFF, HighNibble), 15u);
    EXPECT_EQ(CKorvoProperty::UnpackNumeric(0x80000025, WholeValue), 0x80000025u);
    EXPECT_EQ(CKorvoProperty::PackNumeric(0x25, HighNibble, 5), 0x55u);
    // The new value is cut to the width of the field: of 0x1F only F is kept, and the low nibble 5
    // stays untouched.
    EXPECT_EQ(CKorvoProperty::PackNumeric(0x25, HighNibble, 0x1F), 0xF5u);
    EXPECT_EQ(CKorvoProperty::PackNumeric(0x25, LowNibble, 0), 0x20u);
    EXPECT_EQ(CKorvoProperty::PackNumeric(0x25, WholeValue, 7), 7u);
    // The field is a bit mask, and the value is shifted up to its lowest bit. With only bit 31
    // set, the value 1 lands there and the other bits of 0x25 remain.
    EXPECT_EQ(CKorvoProperty::PackNumeric(0x25, IniValueFields(qint32(0x80000000u)), 1), 0x80000025u);
    // An unknown key's row (field 0) selects nothing and never hangs.
    EXPECT_EQ(CKorvoProperty::UnpackNumeric(0x25, FirstRowOfKey), 0u);
    EXPECT_EQ(CKorvoProperty::PackNumeric(0x25, FirstRowOfKey, 9), 0x25u);
    // The terminator selects no bits: reading gives 0, and packing returns the old number, here
    // 37, without the new value 9.
    EXPECT_EQ(terminator.UnpackNumeric(QStringLiteral("37")), 0);
    EXPECT_EQ(terminator.PackNumeric(9, QStringLiteral("37")), 37u);
    EXPECT_EQ(terminator.UnpackNumeric(QStringLiteral("x")), 0); // empty default

    struct Case
    {
        const CKorvoProperty& row;
        const char* text;
        qint32 unpacked;
    };
    // Leading blanks and a sign are accepted and reading stops at the first character that is no
    // digit, so "  +37xyz" is 37, or 0x25, and its high nibble is 2. "0x10" reads as 0 for the
    // same reason. Without a digit the default is returned whole, not cut to the field: the true
    // of pinHigh gives -1, not 15.
    const Case cases[] = {
        {pinHigh, "x", -1}, // no number: the default true as a number
        {pinHigh, "37", 2}, {pinHigh, "", -1}, {pinHigh, "  +37xyz", 2}, {pinLow, "37", 5}, {pinLow, "x", 0},
        {volume, "x", 7}, {volume, "-5", -5}, {volume, " \t12", 12}, {volume, "2147483647", 2147483647},
        {volume, "2147483648", 2147483647}, // stops at the 32-bit limits
        {volume, "99999999999999999999", 2147483647}, {volume, "-2147483648", qint32(0x80000000u)},
        {volume, "-2147483649", qint32(0x80000000u)}, {volume, "-", 7}, {volume, "0x10", 0}, {pinHigh, "-1", 15},
        {pinHigh, "4294967296", 15}, // 0x7FFFFFFF, not the low half of a wider number
        {pinHigh, "-2147483649", 0}, // 0x80000000
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.row.UnpackNumeric(QString::fromLatin1(c.text)), c.unpacked) << c.row.IniKey() << " " << c.text;

    EXPECT_EQ(pinHigh.UnpackNumeric(0x25u), 2u);
    EXPECT_EQ(pinHigh.PackNumeric(5, 0x25u), 0x55u);
    EXPECT_EQ(pinHigh.PackNumeric(1, QStringLiteral("37")), 0x15u);
    // Text without a number counts as 0 when packing, unlike in UnpackNumeric(), which takes the
    // default. With the default true, all the other bits would come out set.
    EXPECT_EQ(pinHigh.PackNumeric(1, QStringLiteral("abc")), 0x10u);
    EXPECT_EQ(pinLow.PackNumeric(0, QStringLiteral("-1")), 0xFFFFFFF0u);
    // For a whole value nothing of the old text is kept.
    EXPECT_EQ(volume.PackNumeric(3, QStringLiteral("99")), 3u);

    // A text default is not a number: the conversion's failure comes as the COM exception.
    const CKorvoProperty& heading = CKorvoProperties::Get(KorvoPropertyEnum(0x4002e));
    // The exception is thrown as a pointer, so it is caught as one and has to be released with
    // Delete().
    try {
        heading.UnpackNumeric(QStringLiteral("x"));
        ADD_FAILURE() << "no exception";
    } catch (CComException* e) {
        EXPECT_EQ(e->m_hResult, CKorvoVariant::TypeMismatch);
        e->Delete();
    }
    // The default is converted only when it is needed, so a row with a text default can still read
    // a number.
    EXPECT_EQ(heading.UnpackNumeric(QStringLiteral("12")), 12);
}

TEST(KorvoPropertyValues, Segments)
{
    // This returns a copy of the row, which is enough because the field travels with it. The
    // fields used below all exist for VERSION: -1 and 1 to 5.
    auto segmentRow = [](int field) { return CKorvoProperties::Get("VERSION", IniValueFields(field)); };
    const QString version = QStringLiteral("0611;12;1.5;1.2;0611");
    const QString semi = QStringLiteral(";");

    struct Unpack
    {
        QString text, separators;
        int field;
        QString result;
    };
    // Segments count from 1, and two separators in a row enclose an empty one. Each character of
    // the separator text separates on its own, so "a,b;c" has three parts with ";,"; with no
    // separators the whole text is segment 1. Field -1 is no segment and gives an empty text. In
    // the last case the separator is half of a surrogate pair, and the character in the text must
    // not be torn apart.
    const Unpack unpacks[] = {
        {version, semi, 1, "0611"},
        {version, semi, 3, "1.5"},
        {version, semi, 5, "0611"},
        {version, semi, -1, ""},
        {"a;b;c", semi, 2, "b"},
        {"a;b;c", semi, 3, "c"},
        {"a;;b", semi, 2, ""},
        {"a;;b", semi, 3, "b"},
        {"a;", semi, 2, ""},
        {";a", semi, 1, ""},
        {";a", semi, 2, "a"},
        {"", semi, 1, ""},
        {QString(), semi, 1, ""},
        {"a,b;c", ";,", 3, "c"},
        {"a;b", "", 1, "a;b"},
        {"a;b", "", 2, ""},
        {QString::fromUtf16(u"x\U0001F600y;z"), QString::fromUtf16(u"\xD83D"), 1,
            QString::fromUtf16(u"x\U0001F600y;z")},
    };
    for (const Unpack& c : unpacks)
        EXPECT_EQ(segmentRow(c.field).UnpackString(c.text, c.separators), c.result) << qPrintable(c.text) << c.field;

    struct Pack
    {
        QString value, text;
        int field;
        QString result;
    };
    // Only a segment that is already there is replaced: 7 into segment 2 of "a;b;c" gives "a;7;c",
    // while segment 4 leaves the text as it is. An empty segment between two separators can be
    // filled, but not one at the very end, as in "a;", nor one in an empty text.
    const Pack packs[] = {
        {"7", "a;b;c", 2, "a;7;c"},
        {"7", "a;b;c", 4, "a;b;c"},
        {"7", "a;b;c", 1, "7;b;c"},
        {"7", "a;b;c", 3, "a;b;7"},
        {"7", "a;;b", 2, "a;7;b"},
        {"", "a;b;c", 2, "a;;c"},
        {"xyz", version, 3, "0611;12;xyz;1.2;0611"},
        {"7", "a;", 2, "a;"},
        {"7", "a;b", -1, "a;b"},
        {"7", "", 1, ""},
        {"7", "", 2, ""},
        {"7", "", 5, ""},
        {"7", QString(), 1, ""},
    };
    for (const Pack& c : packs) {
        const QString packed = segmentRow(c.field).PackString(c.value, c.text, semi);
        EXPECT_EQ(packed, c.result) << qPrintable(c.text) << c.field;
        // When the text is unchanged, nothing was stored, so reading back would not give the
        // value. In the other cases UnpackString() must return exactly what was packed, including
        // an empty value.
        if (packed != c.text) {
            EXPECT_EQ(segmentRow(c.field).UnpackString(packed, semi), c.value);
        }
    }
}
