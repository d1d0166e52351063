/*
 * Tests the string helpers: loading texts from resource modules, converting line breaks and
 * character widths, reading and writing dates, mixing colours, and checking e-mail addresses and
 * filter names. Most tests walk a table of inputs and expected results. The loading test depends
 * on order, since it checks the state before a module is current, while one is, and after it has
 * gone. Conversions that have a counterpart are also run backwards, which shows where the round
 * trip loses information.
 */
#include "base/UtilsStrings.h"
#include "platform/ResourceModule.h"
#include "testsupport/TestSupport.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cstring>

using namespace Utils;

TEST(Strings, LoadStringFromLanguageModules)
{
    constexpr unsigned appTitle = 0xE000;
    constexpr unsigned missing = 3999999999u;
    EXPECT_TRUE(LoadStringA(appTitle).isEmpty()); // no module loaded
    EXPECT_TRUE(LoadStringA(nullptr, appTitle).isEmpty());

    // Each pass owns its module and drops it at the end, so the second file is opened after the
    // first has been released.
    for (const char* file : {"/Resource.rcc", "/Resource_DE.rcc"}) {
        auto module = platform::ResourceModule::open(testsupport::binaryDir() + file);
        ASSERT_TRUE(module) << file;
        // Naming a module works before any is current; the short form is checked only after
        // setCurrent.
        EXPECT_EQ(LoadStringA(module.get(), appTitle), QStringLiteral("Zuruzi")) << file;
        EXPECT_TRUE(LoadStringA(module.get(), missing).isEmpty()) << file;
        platform::ResourceModule::setCurrent(module.get());
        EXPECT_EQ(LoadStringA(appTitle), QStringLiteral("Zuruzi")) << file;
        EXPECT_TRUE(LoadStringA(missing).isEmpty()) << file;
    }
    EXPECT_EQ(platform::ResourceModule::current(), nullptr); // gone with its module
    EXPECT_TRUE(LoadStringA(appTitle).isEmpty());
}

TEST(Strings, LongStringsComeBackWhole)
{
    auto module = platform::ResourceModule::open(testsupport::binaryDir() + "/BaseTestModule.rcc");
    ASSERT_TRUE(module);
    const QString text = LoadStringA(module.get(), 100);
    // The alphabet repeats: 300 = 11 * 26 + 14, and the 14th letter is the "n" expected at the
    // end.
    ASSERT_EQ(text.size(), 300);
    EXPECT_TRUE(text.startsWith(QStringLiteral("abcdefghijklmnopqrstuvwxyzab")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("n")));
}

TEST(Strings, OneLineValues)
{
    // Only the pair \r\n is turned into a backslash and an n. A lone \r or \n stays as it is in
    // both directions.
    struct Case
    {
        const char* multi;
        const char* single;
        const char* back;
    } cases[] = {
        {"one\r\ntwo", "one\\ntwo", "one\r\ntwo"},
        {"lone\rcr\nlf", "lone\rcr\nlf", "lone\rcr\nlf"},
        {"C:\\new\r\n", "C:\\new\\n", "C:\r\new\r\n"}, // a literal backslash-n comes back as a break
        {"", "", ""},
    };
    for (const Case& c : cases) {
        QString s = QString::fromUtf8(c.multi);
        // Both conversions change the string in place, so the way back starts from the one-line
        // result.
        ConvertMultiLineToSingleLine(s);
        EXPECT_EQ(s, QString::fromUtf8(c.single));
        ConvertSingleLineToMultiLine(s);
        EXPECT_EQ(s, QString::fromUtf8(c.back));
    }
}

TEST(Strings, ByteConversionsAndScans)
{
    char16_t wide[8];
    // The return value points at the terminating zero, not behind it. Each byte is widened by
    // value, so 0xFC becomes 0x00FC.
    char16_t* end = ConvertAnsiToUnicodeMist(wide, "a\xFC");
    EXPECT_EQ(end, wide + 2);
    EXPECT_EQ(wide[0], u'a');
    EXPECT_EQ(wide[1], char16_t(0xFC));
    EXPECT_EQ(*end, 0);

    // Narrowing keeps the low byte, so 0x1FC becomes 0xFC. The z after the zero must not be
    // copied.
    const char16_t in[] = {u'a', char16_t(0x1FC), 0, u'z'};
    char narrow[8];
    char* nend = ConvertUnicodeMistToAnsi(narrow, in);
    EXPECT_EQ(nend, narrow + 2);
    // Three bytes are compared so that the terminating zero is covered as well.
    EXPECT_EQ(std::memcmp(narrow, "a\xFC\0", 3), 0);

    EXPECT_FALSE(IsAnsi('\x1F'));
    EXPECT_TRUE(IsAnsi(' '));
    // Where char is signed this byte is negative, so a plain comparison with the space would
    // wrongly reject it.
    EXPECT_TRUE(IsAnsi('\xE4'));

    const unsigned char same[] = {7, 7, 7, 7};
    const unsigned char mixed[] = {0xFF, 0xFF, 0, 0xFF};
    // memcspn looks for a byte that differs from the value, memspn for one that equals it. Both
    // give its index, or -1 if there is none or the length is zero.
    EXPECT_EQ(memcspn(same, 4, 7), -1);
    EXPECT_EQ(memspn(same, 4, 8), -1);
    EXPECT_EQ(memspn(same, 0, 7), -1);
    EXPECT_EQ(memcspn(same, 0, 8), -1);
    // Index 2 holds the only 0, which is also the only byte other than 0xFF, so both searches end
    // there.
    EXPECT_EQ(memspn(mixed, 4, 0), 2);
    EXPECT_EQ(memcspn(mixed, 4, 0xFF), 2);
}

TEST(Strings, Dates)
{
    // Fourteen digits are read as year, month, day, hour, minute and second without separators.
    EXPECT_EQ(
        ConvertStringToOleDateTime(QStringLiteral("20090305143000")), QDateTime(QDate(2009, 3, 5), QTime(14, 30, 0)));
    // In order: month 13, 30 February, hour 25, a year alone, nothing, and fourteen characters
    // that are not digits.
    for (const char* bad : {"20091305143000", "20090230000000", "20090305250000", "2009", "", "abcdefghijklmn"})
        EXPECT_FALSE(ConvertStringToOleDateTime(QString::fromUtf8(bad)).isValid()) << bad;
    // Fields stop at the first non-digit: "3x" reads as 3.
    EXPECT_EQ(
        ConvertStringToOleDateTime(QStringLiteral("20093x05143000")), QDateTime(QDate(2009, 3, 5), QTime(14, 30)));

    // Locale texts of fourteen characters are not taken for a stamp.
    const QLocale german(QLocale::German, QLocale::Germany);
    const QDateTime afternoon(QDate(2009, 3, 5), QTime(14, 30));
    const QString germanShort = german.toString(afternoon, QLocale::ShortFormat);
    // This length equals that of a digit stamp, so the case would be misread if length alone
    // decided.
    EXPECT_EQ(germanShort.size(), 14);
    EXPECT_EQ(ConvertStringToOleDateTime(germanShort, german), afternoon);
    EXPECT_EQ(ConvertStringToOleDateTime(QStringLiteral("05.03.2009 14:30:00"), german), afternoon);
    // A date without a time means midnight.
    EXPECT_EQ(
        ConvertStringToOleDateTime(QStringLiteral("5.3.2009"), german), QDateTime(QDate(2009, 3, 5), QTime(0, 0)));
    EXPECT_FALSE(ConvertStringToOleDateTime(QStringLiteral("2009"), german).isValid());
    const QLocale locale = QLocale::system();
    const QDate d(2009, 3, 5);
    EXPECT_EQ(ConvertStringToOleDateTime(locale.toString(d, QLocale::ShortFormat)).date(), d);
    EXPECT_EQ(ConvertStringToOleDateTime(locale.toString(d, QLocale::LongFormat)).date(), d);
    const QDateTime dt(d, QTime(14, 30, 0));
    EXPECT_EQ(ConvertStringToOleDateTime(locale.toString(dt, QLocale::ShortFormat)), dt);

    // Day, month, hour and minute are written without leading zeros.
    EXPECT_EQ(CTime2String(QDateTime(QDate(2010, 1, 1), QTime(8, 5))), QStringLiteral("1.1.2010 8:5"));
    EXPECT_EQ(CTime2String(QDateTime(QDate(2009, 12, 24), QTime(23, 59))), QStringLiteral("24.12.2009 23:59"));
    // What CTime2String writes reads back in any locale.
    const QDateTime written(QDate(2009, 3, 5), QTime(9, 7));
    EXPECT_EQ(ConvertStringToOleDateTime(CTime2String(written)), written);
    EXPECT_EQ(ConvertStringToOleDateTime(QStringLiteral("2009-03-05T14:30:00")), dt);
}

TEST(Strings, MixColours)
{
    // A lighter b counts 95 %: black with white gives 0.95 * 255 = 242.25, so 0xF2. A darker b
    // counts 75 %: white with black keeps 0.25 * 255 = 63.75, rounded to 0x40. In the last row
    // green keeps 5 % of 255, 12.75, rounded to 0x0D.
    struct Case
    {
        quint32 a, b, expected;
    } cases[] = {
        {0x000000, 0xFFFFFF, 0xF2F2F2}, {0xFFFFFF, 0x000000, 0x404040},
        {0xFF000000, 0x00000000, 0x000000}, // the top byte plays no part
        {0x00FF00, 0x0000FF, 0x0DF2}, // b lighter in red: 95 % b
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MixColorAsRGB(c.a, c.b), c.expected) << std::hex << c.a << " " << c.b;
        // Both functions must return the same number for the same raw values.
        EXPECT_EQ(MixColorAsCOLORREF(c.a, c.b), c.expected);
    }
}

TEST(Strings, EmailAddresses)
{
    // Dots may not stand first, last or doubled in either part, the domain needs a dot, and its
    // last label at least two letters. A plus sign is allowed only before the @.
    struct Case
    {
        const char* address;
        bool valid;
    } cases[] = {
        {"anna.berg@example.de", true},
        {"a+b@mail.example.com", true},
        {"x@y.zz", true},
        {"@example.de", false},
        {"anna@example", false},
        {"anna@.example.de", false},
        {"anna@example..de", false},
        {"anna..b@example.de", false},
        {"anna@example.d", false},
        {"anna@example.de.", false},
        {"anna@b@example.de", false},
        {"anna.@example.de", false},
        {".anna@example.de", false},
        {"an na@example.de", false},
        {"anna@exa+mple.de", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidEmailAddress(c.address) != 0, c.valid) << c.address;
    EXPECT_EQ(IsValidEmailAddress(nullptr), 0);
    // The backquote is legal before the @ but not after it, so the two character checks cannot
    // share one table.
    EXPECT_TRUE(IsValidEmailLocal('`'));
    EXPECT_FALSE(IsValidEmailDomain('`'));
    EXPECT_FALSE(IsValidEmailLocal('\xE4'));
}

TEST(Strings, FilterNames)
{
    // Umlauts and the sharp s pass, but not every accented letter does: the e with acute is
    // refused, as are the backslash and the tab. An empty name is valid.
    struct Case
    {
        QString name;
        bool valid;
    } cases[] = {
        {QStringLiteral("M\u00fcller_2009"), true},
        {QStringLiteral("M\u00dcLLER \u00c4\u00d6 \u00df\u00f7 (a|b) {~}"), true},
        {QString(), true},
        {QStringLiteral("a\\b"), false},
        {QStringLiteral("a\tb"), false},
        {QStringLiteral("caf\u00e9"), false},
    };
    for (const Case& c : cases) {
        const QString before = c.name;
        EXPECT_EQ(IsValidFilterName(c.name), c.valid) << c.name.toStdString();
        // The check must leave the name as it was.
        EXPECT_EQ(c.name, before);
    }
}
