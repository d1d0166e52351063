// The data-rows table and the instruction-mark slots of the header.
#include "dictfile/frames/CDssFile.h"
#include "dictfile/container/DssHeaderFile.h"
#include "dictfile/tests/DssTestFixtures.h"
#include "testsupport/TestSupport.h"
#include "dictfile/container/CDssHeader2.h"
#include "dictfile/container/CDssHeader3.h"
#include "dictfile/container/CDssHeader4.h"
#include "dictfile/container/CDssHeader5.h"

#include <gtest/gtest.h>

using namespace dssfix;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

TEST(DssDataRows, QuotingAndParsing)
{
    // Quotes are put round a value with a space at either end, a separator, a line break or a
    // quote in it, and inner quotes are doubled. An empty value stays bare.
    const std::pair<const char*, const char*> quoted[]
        = {{"Abc123", "Abc123"}, {" lead", "\" lead\""}, {"trail ", "\"trail \""}, {"a,b", "\"a,b\""},
            {"a;b", "\"a;b\""}, {"a\nb", "\"a\nb\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""}, {"", ""}};
    for (auto [in, out] : quoted)
        EXPECT_EQ(CDssHeader4::QuoteValue(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;

    // The separator inside the quotes belongs to the value, and \r\n counts as one line break, so
    // two lines come out and not three.
    auto lines = CDssHeader4::Parse(QStringLiteral("ID,Name\r\n12,\"x,y\""));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (QStringList {QStringLiteral("ID"), QStringLiteral("Name")}));
    EXPECT_EQ(lines[1], (QStringList {QStringLiteral("12"), QStringLiteral("x,y")}));
    lines = CDssHeader4::Parse(QStringLiteral("a,,b"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], (QStringList {QStringLiteral("a"), QString(), QStringLiteral("b")}));
    // Either separator splits the line. Spaces round an unquoted value are dropped, which is why
    // QuoteValue() has to quote values that begin or end with one.
    lines = CDssHeader4::Parse(QStringLiteral("  padded  ;\"q\"\"x\""));
    EXPECT_EQ(lines[0], (QStringList {QStringLiteral("padded"), QStringLiteral("q\"x")}));

    // A single line gets an empty value line; a part beyond the count is ignored.
    CDssHeader4 table;
    const QByteArray single = rows(1, 1, "ID,Name");
    table.ResetSetData(reinterpret_cast<const uint8_t*>(single.constData()), 4, true);
    // One line of text still gives two rows, so a key without a value can be asked for and answers
    // with an empty text.
    EXPECT_EQ(table.GetRowCount(), 2);
    EXPECT_EQ(table.GetColumnCount(1), 2);
    QString v;
    EXPECT_TRUE(table.GetValue(1, v));
    EXPECT_TRUE(v.isEmpty());
    CDssHeader4 ignored;
    const QByteArray beyond = rows(3, 2, "k\r\nv");
    ignored.ResetSetData(reinterpret_cast<const uint8_t*>(beyond.constData()), 4, true);
    // -1 says that there is no table at all, as distinct from an empty one.
    EXPECT_EQ(ignored.GetRowCount(), -1);
    EXPECT_EQ(ignored.GetColumnCount(0), -1);
}

TEST(DssDataRows, BlockCountAndLimits)
{
    CDssHeader4 t;
    EXPECT_EQ(t.GetBlockCount(), 1);
    EXPECT_EQ(t.GetFreeSpace(), 17782);
    // A key with an empty value is refused.
    EXPECT_FALSE(t.AddRow(QStringLiteral("k"), QString()));
    ASSERT_TRUE(t.AddRow(QStringLiteral("a"), QString(256, QLatin1Char('v'))));
    ASSERT_TRUE(t.AddRow(QStringLiteral("b"), QString(230, QLatin1Char('w'))));
    // A block of 512 bytes has 494 left for text after the 16-byte tag and the two bytes for part
    // and count. This table fills it exactly; the one below is a single character longer and needs
    // a second block.
    EXPECT_EQ(t.GetTextLength(), 494);
    EXPECT_EQ(t.GetBlockCount(), 1);
    CDssHeader4 u;
    u.AddRow(QStringLiteral("a"), QString(256, QLatin1Char('v')));
    u.AddRow(QStringLiteral("b"), QString(231, QLatin1Char('w')));
    EXPECT_EQ(u.GetTextLength(), 495);
    EXPECT_EQ(u.GetBlockCount(), 2);
    // False does not mean here that nothing was stored: the row is in the table, its value cut to
    // 256 characters. Compare the refusal above, which also answers false.
    EXPECT_FALSE(u.AddRow(QStringLiteral("long"), QString(300, QLatin1Char('x')))); // shortened
    QString k, v;
    // Rows count from 0, so the shortened one is row 2.
    ASSERT_TRUE(u.GetRow(2, k, v));
    EXPECT_EQ(v.size(), 256);
}

TEST(DssDataRows, RowsOverSeveralBlocksRoundTrip)
{
    TempDir dir;
    const QString path = dir.file("rows.dss");
    QStringList keys, values;
    for (int i = 0; i < 12; ++i) {
        keys << QStringLiteral("Key%1").arg(i);
        // Every third value needs quoting, and the others are long. Together the text is about
        // 1100 characters, more than two blocks of 494 and less than three; that only works out
        // with one byte for each ä.
        values << (i % 3 == 0 ? QStringLiteral("with, comma \"%1\"").arg(i) : QString(120, QChar(u'ä')));
    }
    {
        CDssFile file;
        ASSERT_EQ(file.SaveAs(path, false), 0);
        for (int i = 0; i < keys.size(); ++i) ASSERT_TRUE(file.GetHeader().DataRows().AddRow(keys[i], values[i]));
        EXPECT_EQ(file.GetHeader().DataRows().GetBlockCount(), 3);
        ASSERT_EQ(file.Close(true), 0);
    }
    const QByteArray bytes = readFile(path);
    // The first byte of the file is the number of header blocks: 7 with one block of data rows,
    // and two more here.
    ASSERT_EQ(uint8_t(bytes[0]), 9);
    for (int part = 1; part <= 3; ++part) {
        // The data rows begin at the fifth block, so part 1 lies at 4 * 512. Each part carries its
        // own number, counted from 1, and then the number of parts.
        const QByteArray b = bytes.mid((3 + part) * 512, 512);
        EXPECT_EQ(b.left(16), QByteArray(TAG4));
        EXPECT_EQ(uint8_t(b[16]), part);
        EXPECT_EQ(uint8_t(b[17]), 3);
    }
    const CDssHeader h = DssHeader::LoadFromFile(path);
    ASSERT_EQ(h.DataRows().GetColumnCount(0), keys.size());
    for (int i = 0; i < keys.size(); ++i) {
        QString k, v;
        ASSERT_TRUE(h.DataRows().GetRow(i, k, v));
        EXPECT_EQ(k, keys[i]);
        EXPECT_EQ(v, values[i]);
    }
    // Block 5 lies behind the data rows, so its tag is found only if the loader has skipped all
    // three parts.
    EXPECT_EQ(h.Block5().CheckTag(), true);
}

TEST(DssDataRows, ThemeBecomesIdRowOnCommit)
{
    TempDir dir;
    const QString path = dir.file("t.dss");
    {
        CDssFile file;
        ASSERT_EQ(file.SaveAs(path, false), 0);
        // There is no Close() here: the destructor writes the header when the scope ends, and the
        // Open() below relies on that.
        file.GetHeader().Block2().SetTheme(QStringLiteral("Subject"));
    }
    CDssFile target;
    ASSERT_EQ(target.Open(path, true), 0);
    CDssFile copy;
    ASSERT_EQ(copy.CopyTo(dir.file("t.tmp"), target, 0, false, nullptr, 0xFF), 0);
    QString finalName;
    // The header is read from the old path afterwards, so this also shows that the copy has taken
    // the place of the original.
    ASSERT_EQ(target.CommitCopy(copy, finalName, false), 0);
    const CDssHeader h = DssHeader::LoadFromFile(path);
    QString k, v;
    ASSERT_TRUE(h.DataRows().GetRow(0, k, v));
    EXPECT_EQ(k, QStringLiteral("ID"));
    EXPECT_EQ(v, QStringLiteral("Subject"));
}

TEST(DssMarks, SlotFiveExampleBytes)
{
    TempDir dir;
    const QString path = dir.file("m.dss");
    {
        CDssFile file;
        ASSERT_EQ(file.SaveAs(path, false), 0);
        file.GetHeader().SetMarkPosition(5, {120, 7, 3000});
        file.GetHeader().SetMarkLength(5, {2, -3, 3100});
    }
    const QByteArray bytes = readFile(path);
    // The short form takes three bytes a slot: the block in 16 bits, low byte first, then the
    // frame. 120 and 7 become 78 00 07.
    EXPECT_EQ(bytes.mid(101, 3).toHex(), QByteArray("780007"));
    // The wide form of the same position takes six bytes a slot: 32 bits of block and 16 bits of
    // frame.
    EXPECT_EQ(bytes.mid(164, 6).toHex(), QByteArray("780000000700"));
    const QByteArray b3 = bytes.mid(3 * 512, 512);
    // Block 3 has 18 bytes a slot: block, frame and the third value of the position, then the same
    // three for the length. Frames take one byte, the others four, so slot 5 covers 314 to 331.
    EXPECT_EQ(u32(b3, 314), 120u);
    EXPECT_EQ(uint8_t(b3[318]), 7);
    EXPECT_EQ(u32(b3, 319), 3000u);
    EXPECT_EQ(u32(b3, 323), 2u);
    EXPECT_EQ(int8_t(b3[327]), -3);
    EXPECT_EQ(u32(b3, 328), 3100u);
    const QByteArray b2 = bytes.mid(512, 512);
    EXPECT_EQ(b2.mid(246, 4).toHex(), QByteArray("0200fdff")); // frames sign-extended

    const CDssHeader h = DssHeader::LoadFromFile(path);
    DssFramePosition p;
    ASSERT_TRUE(h.GetMarkPosition(5, p));
    EXPECT_EQ(p.block, 120u);
    EXPECT_EQ(p.frame, 7);
    DssMarkLength l;
    ASSERT_TRUE(h.GetMarkLength(5, l));
    EXPECT_EQ(l.blocks, 2u);
    EXPECT_EQ(l.frames, -3);
    // A slot that was not set must answer false, so setting slot 5 may not spill into a neighbour
    // in any of the forms.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(h.GetMarkPosition(i, p), i == 5) << i;
}

TEST(DssMarks, EdgeCases)
{
    CDssHeader h;
    DssFramePosition p;
    DssMarkLength l;
    h.SetMarkPosition(3, {10, 1, 1});
    EXPECT_FALSE(h.GetExtendedMarksFlag());
    // 70000 does not fit the 16 bits of the short form. That form gets 0xFFFF as a sign, and the
    // position is read back from a wider one.
    h.SetMarkPosition(5, {70000, 9, 1});
    ASSERT_TRUE(h.GetMarkPosition(5, p));
    EXPECT_EQ(p.block, 70000u);
    EXPECT_EQ(p.frame, 9);
    EXPECT_EQ(h.GetU16(CDssHeader1::OFS_MARKS_SHORT + 15), 0xFFFF);
    // Slots 3 and 5 leave the flag off; slot 16 turns it on. After the slots are cleared, a mark
    // in slot 0 does not bring it back.
    h.SetMarkPosition(16, {12, 0, 1});
    EXPECT_TRUE(h.GetExtendedMarksFlag());
    h.ClearMarkSlots();
    h.SetMarkPosition(0, {1, 0, 0});
    EXPECT_FALSE(h.GetExtendedMarksFlag());

    h.SetMarkLength(0, {1, -60, 0});
    EXPECT_FALSE(h.GetMarkLength(0, l));
    // A length of zero is a valid answer for slot 0, but in slot 17 the same zero reads as no
    // length.
    h.SetMarkLength(0, {0, 0, 0});
    ASSERT_TRUE(h.GetMarkLength(0, l));
    EXPECT_EQ(l.blocks, 0u);
    EXPECT_EQ(l.frames, 0);
    h.SetMarkPosition(17, {20, 0, 0});
    h.SetMarkLength(17, {0, 0, 0});
    EXPECT_FALSE(h.GetMarkLength(17, l));

    CDssHeader w;
    // Only the wide form is filled, by hand at six bytes a slot. Shifting by 3 turns block 100
    // into 103 there and also fills the short and long forms, so all three agree afterwards.
    w.SetU32(CDssHeader1::OFS_MARKS_WIDE + 6 * 4, 100);
    w.SetU16(CDssHeader1::OFS_MARKS_WIDE + 6 * 4 + 4, 2);
    w.ShiftMarkSlots(3);
    EXPECT_EQ(w.GetU32(CDssHeader1::OFS_MARKS_WIDE + 6 * 4), 103u);
    EXPECT_EQ(w.GetU16(CDssHeader1::OFS_MARKS_SHORT + 12), 103);
    EXPECT_EQ(w.Block3().GetU32(CDssHeader3::OFS_MARKS_LONG + 18 * 4), 103u);
    // No length was stored for slot 4, yet one is answered after the shift: a single frame.
    ASSERT_TRUE(w.GetMarkLength(4, l));
    EXPECT_EQ(l.blocks, 0u);
    EXPECT_EQ(l.frames, 1);
}

TEST(DssMarks, HeaderBlockCounts)
{
    CDssHeader h;
    EXPECT_EQ(h.GetHeaderBlockCount(), 7);
    h.SetMsgAuthor(QStringLiteral("Ann"));
    h.SetMsgTypist(QStringLiteral("Bob"));
    EXPECT_EQ(h.GetHeaderBlockCount(), 7);
    h.SetMsgAuthor(QString(300, QLatin1Char('a')));
    h.SetMsgTypist(QString(210, QLatin1Char('b')));
    // 300 + 210 = 510 characters are the most that one message block takes; the next one opens a
    // second block.
    EXPECT_EQ(h.GetMessageBlockCount(), 1);
    h.SetMsgTypist(QString(211, QLatin1Char('b')));
    EXPECT_EQ(h.GetMessageBlockCount(), 2);
    // A set extent takes precedence over the number worked out from the contents.
    h.SetHeaderExtent(2);
    EXPECT_EQ(h.GetHeaderBlockCount(), 2);
    h.SetHeaderExtent(0);

    // Without block 2 the header is block 1 alone.
    TempDir dir;
    const QString path = dir.file("one.dss");
    {
        CDssFile file;
        ASSERT_EQ(file.SaveAs(path, false), 0);
        // The destructor writes the file after this, so the size and the count byte checked below
        // come from its save.
        file.GetHeader().Block2().SetPresent(false);
        EXPECT_EQ(file.GetHeader().GetHeaderBlockCount(), 1);
    }
    const QByteArray bytes = readFile(path);
    EXPECT_EQ(bytes.size(), 512);
    EXPECT_EQ(uint8_t(bytes[0]), 1);
}

TEST(DssDataRows, ReadTableSurvivesCopiesAndAdditions)
{
    // The table read from a file is parsed when first asked for: copies and additions made before that
    // still see every row.
    TempDir dir;
    const QString path = dir.file("lazy.dss");
    {
        CDssFile file;
        ASSERT_EQ(file.SaveAs(path, false), 0);
        ASSERT_TRUE(file.GetHeader().DataRows().AddRow(QStringLiteral("ID"), QStringLiteral("4711")));
        ASSERT_TRUE(file.GetHeader().DataRows().AddRow(QStringLiteral("Name"), QStringLiteral("a,b")));
        ASSERT_EQ(file.Close(true), 0);
    }
    // Nothing may ask for a row of loaded before the copies are made, or the table would be parsed
    // already and the test would prove nothing.
    const CDssHeader loaded = DssHeader::LoadFromFile(path);
    CDssHeader copy(loaded);
    CDssHeader assigned;
    assigned = loaded;
    CDssHeader added(loaded);
    ASSERT_TRUE(added.DataRows().AddRow(QStringLiteral("Extra"), QStringLiteral("1")));
    for (const CDssHeader* h : std::initializer_list<const CDssHeader*> {&loaded, &copy, &assigned, &added}) {
        QString k, v;
        ASSERT_TRUE(h->DataRows().GetRow(1, k, v));
        EXPECT_EQ(k, QStringLiteral("Name"));
        EXPECT_EQ(v, QStringLiteral("a,b"));
    }
    // The row added to one copy must not show in the header it was copied from.
    EXPECT_EQ(loaded.DataRows().GetColumnCount(0), 2);
    EXPECT_EQ(added.DataRows().GetColumnCount(0), 3);
}
