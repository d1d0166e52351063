/*
 * Checks CFiles as a list of names whose insert, find and erase by value ignore case, while other
 * ways of filling it keep duplicates. Further tests join and split text, and pass the list through
 * a block of null-terminated strings closed by an extra null. Contents are compared as a
 * QStringList made by items(), so order counts as well as membership.
 */
#include "base/CFiles.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cstring>

namespace {
QStringList items(const CFiles& f)
{
    return QStringList(f.begin(), f.end());
}
} // namespace

TEST(Files, InsertFindEraseIgnoreCase)
{
    CFiles f;
    EXPECT_EQ(f.find_index(QStringLiteral("a")), -1);
    EXPECT_EQ(f.find(QStringLiteral("a")), f.end());
    EXPECT_TRUE(f.insert(QStringLiteral("/d/a.dss")));
    EXPECT_FALSE(f.insert(QStringLiteral("/D/A.DSS")));
    EXPECT_EQ(f.size(), 1u);
    EXPECT_TRUE(f.insert(QStringLiteral("b")));
    EXPECT_TRUE(f.insert(QStringLiteral("c")));
    EXPECT_EQ(f.find_index(QStringLiteral("C")), 2);
    EXPECT_EQ(*f.find(QStringLiteral("B")), QStringLiteral("b"));
    EXPECT_TRUE(f.erase(QStringLiteral("B")));
    EXPECT_FALSE(f.erase(QStringLiteral("B")));
    EXPECT_EQ(items(f), (QStringList {"/d/a.dss", "c"}));
    EXPECT_EQ(f.erase(f.begin()), f.begin());
    EXPECT_EQ(items(f), (QStringList {"c"}));

    const QString range[] = {"x", "C", "y", "X"};
    f.insert(std::begin(range), std::end(range));
    // "C" meets the c already in the list and "X" the x added just before from the same range, so
    // of four names only two are added.
    EXPECT_EQ(items(f), (QStringList {"c", "x", "y"}));
    CFiles copy(std::begin(range), std::end(range));
    EXPECT_EQ(copy.size(), 4u); // the range constructor keeps duplicates
    copy = copy;
    EXPECT_EQ(copy.size(), 4u);
    EXPECT_EQ(items(CFiles(2, QStringLiteral("z"))), (QStringList {"z", "z"}));
}

TEST(Files, AsStringAndFromString)
{
    struct Join
    {
        QStringList elements;
        const char* sep;
        const char* expected;
    } joins[] = {
        {{"a", "", "b"}, ", ", "a, , b"},
        {{"", "b"}, ", ", "b"},
        {{}, ";", ""},
        {{"a", "b"}, "", "ab"},
    };
    // An empty element in the middle still gets its separator, but one at the front does not: {"",
    // "b"} joins to "b", not ", b".
    for (const Join& j : joins) {
        CFiles f;
        for (const QString& e : j.elements) f.push_back(e);
        EXPECT_EQ(f.AsString(QString::fromUtf8(j.sep)), QString::fromUtf8(j.expected));
    }

    struct Split
    {
        const char* text;
        const char* sep;
        QStringList expected;
        int count;
    } splits[] = {
        {"a;b", ";", {"x", "a", "b"}, 3},
        {"a;;b", ";", {"x", "a", "", "b"}, 4},
        {"a;", ";", {"x", "a"}, 2},
        {";a", ";", {"x", "", "a"}, 3},
        {"", ";", {"x"}, 0},
        {"a;b", "", {"x", "a;b"}, 1},
        {"a||b|c", "||", {"x", "a", "b|c"}, 3},
        {"aXb", "x", {"x", "aXb"}, 2},
    };
    for (const Split& s : splits) {
        CFiles f;
        f.push_back(QStringLiteral("x"));
        // FromString appends after "x" and returns the size of the whole list, so "a;b" gives 3,
        // not 2; empty text adds nothing and returns 0. One trailing separator adds no empty
        // element, an empty separator leaves the text whole, and separators match by case.
        const int n = f.FromString(QString::fromUtf8(s.text), QString::fromUtf8(s.sep));
        EXPECT_EQ(items(f), s.expected) << s.text;
        EXPECT_EQ(n, s.count) << s.text;
    }
}

TEST(Files, DoubleNullArray)
{
    CFiles f;
    f.push_back(QStringLiteral("a"));
    f.push_back(QStringLiteral("bc"));
    char* data = f.AsDoubleNullArray();
    // memcmp is needed because a string comparison would stop at the first null. The six bytes are
    // a, null, b, c, null and the closing null.
    EXPECT_EQ(std::memcmp(data, "a\0bc\0\0", 6), 0);
    CFiles back;
    back.push_back(QStringLiteral("old"));
    // Unlike FromString, this replaces the contents: "old" is gone afterwards.
    EXPECT_EQ(back.FromDoubleNullArray(data), 2);
    EXPECT_EQ(items(back), (QStringList {"a", "bc"}));
    CFiles::ReleaseDoubleNullArray(data);

    char* empty = CFiles::CFiles2DoubleNullArray(CFiles());
    EXPECT_EQ(empty[0], '\0');
    CFiles::ReleaseDoubleNullArray(empty);
    CFiles::ReleaseDoubleNullArray(nullptr);

    // A null block counts as an empty list, so the two names read before are cleared.
    EXPECT_EQ(back.FromDoubleNullArray(nullptr), 0);
    EXPECT_TRUE(back.empty());

    CFiles dup;
    EXPECT_EQ(dup.FromDoubleNullArray("a\0A\0\0"), 2); // duplicates stay

    CFiles umlaut;
    umlaut.push_back(QStringLiteral("M\u00fcller.dss"));
    char* u = umlaut.AsDoubleNullArray();
    CFiles round;
    round.FromDoubleNullArray(u);
    EXPECT_EQ(items(round), items(umlaut));
    CFiles::ReleaseDoubleNullArray(u);
}
