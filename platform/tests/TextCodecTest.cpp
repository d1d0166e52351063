/*
 * Checks the text codec both ways: Windows-1252 bytes to QString and back, and decodeText's choice
 * between UTF-8 and Windows-1252.
 */
#include "platform/TextCodec.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(TextCodec, Windows1252RoundTripsEveryByte)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i) all.append(char(i));
    const QString text = fromWindows1252(all);
    EXPECT_EQ(text.at(0x80), QChar(0x20AC));
    EXPECT_EQ(text.at(0x9F), QChar(0x0178));
    EXPECT_EQ(text.at(0xE4), QChar(0x00E4));
    // All 256 values must survive, so even the five bytes Windows-1252 leaves unassigned need a
    // distinct character that encodes back to them.
    EXPECT_EQ(toWindows1252(text), all);
}

TEST(TextCodec, UnmappableCharactersBecomeQuestionMarks)
{
    // U+4E2D is three bytes in UTF-8 but one QChar, so it gives one question mark.
    EXPECT_EQ(toWindows1252(QString::fromUtf8("a\u4e2db")), QByteArray("a?b"));
}

TEST(TextCodec, DecodeFallsBackToWindows1252)
{
    struct Case
    {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"M\xc3\xbcller", QString::fromUtf8("M\u00fcller")},
        {"M\xfcller", QString::fromUtf8("M\u00fcller")},
        {"\xEF\xBB\xBFkey=1", "key=1"},
        {"\xc0\xaf", QString::fromUtf8("\u00c0\u00af")}, // overlong UTF-8 is not UTF-8
        {"\xed\xa0\x80", QString::fromUtf8("\u00ed\u00a0\u20ac")}, // nor a surrogate
        // Line by line: a line in the code page among UTF-8 ones spoils none of them.
        {"A=M\xc3\xa9mo\r\nB=M\xe9mo\nC=M\xc3\xbcller", QString::fromUtf8("A=Mémo\r\nB=Mémo\nC=Müller")},
        {"", ""},
    };
    // A failure prints the input as hex, since some cases are not valid UTF-8.
    for (const auto& c : cases) EXPECT_EQ(decodeText(c.bytes), c.text) << c.bytes.toHex().constData();
}
