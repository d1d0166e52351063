/*
 * Checks wildcard matching first on plain strings and then on the entries of a real folder, where
 * the pattern works together with QDir's kind filters and sort order.
 */
#include "platform/NameMatch.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

using platform::nameMatches;

TEST(NameMatch, PatternsAsANameFilterReadsThem)
{
    // The pattern must cover the whole name, without regard to case, also for Ü. "*" takes any
    // run, even an empty one, "?" exactly one character, and brackets are plain text. For "*a.b.c"
    // on "a.b.a.b.c" the star must give up its first try and take "a.b." before the rest fits.
    const struct
    {
        const char* name;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"strings.txt", "strings*.txt", true},
        {"strings_2.TXT", "strings*.txt", true},
        {"Strings.txt.bak", "strings*.txt", false},
        {"mystrings.txt", "strings*.txt", false},
        {"Vessikon_DE.chm", "Vessikon_??.chm", true},
        {"Vessikon_D.chm", "Vessikon_??.chm", false},
        {"Vessikon_DEU.chm", "Vessikon_??.chm", false},
        {"member-Ab12x", "member-*", true},
        {"member-", "member-*", true},
        {"members", "member-*", false},
        {"240 Transfer", "240 *", true},
        {"2400 Transfer", "240 *", false},
        {"a.b.a.b.c", "*a.b.c", true},
        {"abcabd", "*ab?", true},
        {"abc", "a**c", true},
        {"", "*", true},
        {"", "?", false},
        {"x", "", false},
        {"[x]", "[x]", true},
        {"Übung.txt", "übung.*", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nameMatches(QString::fromUtf8(c.name), QString::fromUtf8(c.pattern)), c.matches)
            << c.name << " ~ " << c.pattern;
}

TEST(NameMatch, EntriesOfAFolderKeepTheirKindAndOrder)
{
    testsupport::TempDir dir;
    // Made with b before a, so the sorted result cannot come from the order of creation.
    for (const char* f : {"strings_b.txt", "strings_a.txt", "other.txt", ".strings_h.txt"})
        ASSERT_TRUE(testsupport::writeFile(dir.file(f), "x"));
    // A folder whose name fits the same pattern: only the kind filter keeps it out of the first
    // list.
    ASSERT_TRUE(QDir().mkpath(dir.file("strings_dir.txt")));
    const QDir folder(dir.path());
    EXPECT_EQ(platform::matchingEntries(folder, u"strings*.txt", QDir::Files, QDir::Name),
        QStringList({"strings_a.txt", "strings_b.txt"}));
    EXPECT_EQ(platform::matchingEntries(
                  folder, u"*strings*", QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
        QStringList({".strings_h.txt", "strings_a.txt", "strings_b.txt", "strings_dir.txt"}));
}
