/*
 * Runs formatMessage over a table of format strings, inserts and expected results, then checks
 * separately that text brought in by an insert is not itself expanded.
 */
#include "platform/MessageFormat.h"

#include <gtest/gtest.h>

using platform::formatMessage;

TEST(MessageFormat, InsertsConversionsAndEscapes)
{
    struct Case
    {
        const char* format;
        QVariantList inserts;
        // What cannot be filled stays as written: "%3 missing" has one insert, so its %3 remains.
        // "%12" reads both digits as one number and gives "v", not "v2".
        const char* expect;
    } cases[] = {
        {"Cannot open %1.", {"a.dss"}, "Cannot open a.dss."},
        {"%2 before %1", {"one", "two"}, "two before one"},
        {"%1!04x!", {255}, "00ff"},
        {"%1!X!", {-1}, "FFFFFFFF"},
        {"%1!d! and %1!u!", {-1}, "-1 and 4294967295"},
        {"%1!I64d!", {qlonglong(-5000000000LL)}, "-5000000000"},
        {"[%1!-5s!]", {"ab"}, "[ab   ]"},
        {"[%1!5.1s!]", {"abc"}, "[    a]"},
        {"%1!c!", {65}, "A"},
        {"100%% sure%n", {}, "100% sure\r\n"},
        {"a%tb%rc%.d%!e% f", {}, "a\tb\rc.d!e f"},
        {"cut%0 here", {}, "cut"},
        {"%3 missing", {"x"}, "%3 missing"},
        {"%1!n! no", {"x"}, "%1!n! no"},
        {"%1!*d! no", {"x"}, "%1!*d! no"},
        {"%1!s", {"x"}, "%1!s"},
        {"%12", QVariantList(12, "v"), "v"},
        {"trailing %", {}, "trailing %"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatMessage(QString::fromUtf8(c.format), c.inserts), QString::fromUtf8(c.expect)) << c.format;
}

TEST(MessageFormat, InsertTextIsNeverFormatted)
{
    // Read a second time, the first insert would bring in "b", break the line and end the text at
    // %0.
    EXPECT_EQ(formatMessage("%1 / %2", {"%2 %n %0", "b"}), QStringLiteral("%2 %n %0 / b"));
}
