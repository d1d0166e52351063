// Block I/O, open and create, write-back through a temporary copy and a ".bak" copy, and names.
#include "dictfile/frames/CDssFile.h"
#include "dictfile/container/DssErrors.h"
#include "dictfile/container/DssFileNames.h"
#include "dictfile/container/DssHeaderFile.h"
#include "dictfile/tests/DssTestFixtures.h"
#include "dictfile/tests/SavedDictation.h"
#include "testsupport/TestSupport.h"
#include "dictfile/container/CDssHeader2.h"
#include "dictfile/container/CDssHeader3.h"
#include "dictfile/container/CDssHeader4.h"
#include "dictfile/container/CDssHeader6.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace dssfix;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Lists plain files only, sorted by name, so a test can compare the folder with an exact list; a
// leftover temporary or ".bak" copy would show up as an extra entry.
QStringList entryNames(const TempDir& dir)
{
    return QDir(dir.path()).entryList(QDir::Files, QDir::Name);
}

} // namespace

// Uses a file of 1000 bytes, one full block plus 488 bytes of a second, to show where reading
// stops and how a short tail is filled up.
TEST(DssContainer, ClusterReadsAndBoundaries)
{
    TempDir dir;
    const QString path = dir.file("raw.bin");
    QByteArray bytes = audio(1000, 1);
    ASSERT_TRUE(writeFile(path, bytes));
    CBlockFile file;
    ASSERT_EQ(file.Open(path, false), 0);
    CDssBlockBase block;
    // The number is passed in and out: a successful read moves it on to the next block, a failed
    // one leaves it where it was.
    int no = 0;
    EXPECT_EQ(block.ReadBlock(file, no), 0);
    EXPECT_EQ(no, 1);
    EXPECT_EQ(block.ReadBlock(file, no), 0); // offset 512 lies below the 1000 valid bytes
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(block.Data()), 488), bytes.mid(512));
    // Byte 500 of block 1 is file offset 512 + 500 = 1012, past the 1000 real bytes, so it must
    // hold filler and not something left from an earlier read.
    EXPECT_EQ(block.Data()[500], 0xFF); // beyond the end of the file
    // Block 2 would start at offset 1024, which is not below 1000, so there is nothing to hand out
    // and the number stays 2.
    EXPECT_EQ(block.ReadBlock(file, no), Dss::DSS_END_OF_DATA);
    EXPECT_EQ(no, 2);
    // With the third argument set, a short load is an error instead of being padded, even though
    // block 0 itself is complete in the file.
    int strictNo = 0;
    EXPECT_EQ(block.ReadBlock(file, strictNo, true), Dss::DSS_READ_FAILED); // cluster reload, short
    file.Close();

    // Appending pads the partial block with 0xFF and writes the new block as number 2.
    ASSERT_EQ(file.Open(path, true), 0);
    CDssBlockBase add;
    add.ResetPresent(-1);
    std::memset(add.Data(), 0x5A, 512);
    // A number of -1 asks for an append. It comes back as 3, the number after the block just
    // written, in line with what reading does.
    int at = -1;
    EXPECT_EQ(add.WriteBlock(file, at), 0);
    EXPECT_EQ(at, 3);
    file.Close();
    const QByteArray after = readFile(path);
    // 1000 bytes padded to 1024, plus the new block of 512, make 1536.
    ASSERT_EQ(after.size(), 1536);
    EXPECT_EQ(after.mid(1000, 24), ff(24));
    EXPECT_EQ(after.mid(1024), QByteArray(512, 0x5A));
}

// Gathered writes read back, extend the length and land where they were aimed, also when a write
// jumps, the file is read or its length asked for in between.
TEST(DssContainer, GatheredWritesReachTheFileInOrder)
{
    // The file starts as two blocks of 'a'. Each write uses its own letter, so the final content
    // shows which write landed in which block.
    TempDir dir;
    const QString path = dir.file("g.bin");
    ASSERT_TRUE(writeFile(path, QByteArray(1024, 'a')));
    CBlockFile file;
    ASSERT_EQ(file.Open(path, true), 0);
    file.BeginGather();
    ASSERT_TRUE(file.Write(QByteArray(512, 'b').constData(), 512));
    ASSERT_TRUE(file.Write(QByteArray(512, 'c').constData(), 512));
    char back[512];
    // Gathering is still on here, yet the read has to return the 'c' block and not the 'a' bytes
    // the file was created with.
    EXPECT_EQ(file.ReadAt(512, back, 512), 512);
    EXPECT_EQ(QByteArray(back, 512), QByteArray(512, 'c'));
    // Jumps over blocks 2 and 3. Block 2 is filled later by the 'e' write, block 3 is never
    // written and must read as zeros at the end.
    ASSERT_EQ(file.Seek(2048), 2048);
    ASSERT_TRUE(file.Write(QByteArray(512, 'd').constData(), 512)); // beyond the end
    // The length counts gathered data too: 2048 + 512 = 2560, although the file on disk began with
    // 1024 bytes.
    EXPECT_EQ(file.GetLength(), 2560);
    ASSERT_EQ(file.Seek(1024), 1024);
    ASSERT_TRUE(file.Write(QByteArray(512, 'e').constData(), 512));
    EXPECT_TRUE(file.EndGather());
    file.Close();
    const QByteArray after = readFile(path);
    ASSERT_EQ(after.size(), 2560);
    EXPECT_EQ(after,
        QByteArray(512, 'b') + QByteArray(512, 'c') + QByteArray(512, 'e') + QByteArray(512, '\0')
            + QByteArray(512, 'd'));
}

// Changes the file behind the reader's back and checks which reads fetch from disk again; an 'a'
// where another letter is expected means that an old buffered copy was used.
TEST(DssContainer, ClusterReloadsOnOtherClusterOrLowerBlock)
{
    TempDir dir;
    const QString path = dir.file("c.bin");
    ASSERT_TRUE(writeFile(path, QByteArray(30 * 512, 'a')));
    CBlockFile file;
    ASSERT_EQ(file.Open(path, false), 0);
    CDssBlockBase block;
    // Writes through a handle of its own, so the open CBlockFile learns nothing of the change.
    // ReadWrite keeps the rest of the file, where WriteOnly alone would truncate it. The handle
    // closes when the lambda returns, which flushes the bytes before the next read.
    auto poke = [&](int blockNo, char c) {
        QFile f(path);
        f.open(QIODevice::ReadWrite);
        f.seek(qint64(blockNo) * 512);
        f.write(QByteArray(512, c));
    };
    // Buffers the surroundings of block 3 before the file is changed, so that there is an old copy
    // that could wrongly be served.
    int no = 3;
    ASSERT_EQ(block.ReadBlock(file, no), 0);
    poke(20, 'b');
    poke(2, 'c');
    no = 20;
    ASSERT_EQ(block.ReadBlock(file, no), 0);
    EXPECT_EQ(block.Data()[0], 'b');
    no = 3;
    ASSERT_EQ(block.ReadBlock(file, no), 0);
    no = 2;
    ASSERT_EQ(block.ReadBlock(file, no), 0);
    EXPECT_EQ(block.Data()[0], 'c');
}

// Each failure has its own code, and a refused open must leave both the object and the file on
// disk as they were.
TEST(DssContainer, OpenErrors)
{
    TempDir dir;
    CDssFileHeader file;
    EXPECT_EQ(file.Open(QString(), false), Dss::DSS_EMPTY_NAME);
    EXPECT_EQ(file.Open(dir.file("none.dss"), false), Dss::DSS_NOT_FOUND);
    // A folder exists, so this is not "not found", but it cannot be opened as a file.
    EXPECT_EQ(file.Open(dir.path(), false), Dss::DSS_NOT_OPEN);

    // Bytes 1..3 x, y, 2 are accepted; d, s, x refused, and the file is not left open.
    QByteArray ok = block1(1, "xy2");
    ASSERT_TRUE(writeFile(dir.file("ok.dss"), ok));
    EXPECT_EQ(file.Open(dir.file("ok.dss"), false), 0);
    EXPECT_EQ(file.Open(dir.file("ok.dss"), false), Dss::DSS_ALREADY_OPEN);
    file.Close(false);
    const QByteArray bad = block1(1, "dsx");
    ASSERT_TRUE(writeFile(dir.file("bad.dss"), bad));
    // Opened for writing on purpose: even then a rejected file has to keep its bytes, which the
    // comparison below confirms.
    EXPECT_EQ(file.Open(dir.file("bad.dss"), true), Dss::DSS_BLOCK_REJECTED);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(readFile(dir.file("bad.dss")), bad);

    // A ".wav" name opened for writing keeps its header read-only.
    ASSERT_TRUE(writeFile(dir.file("x.WAV"), ok));
    EXPECT_EQ(file.Open(dir.file("x.WAV"), true), 0);
    EXPECT_FALSE(file.IsWritable());
    EXPECT_EQ(file.WriteHeader(), Dss::DSS_HEADER_NOT_WRITABLE);
    file.Close();

    // Two writers never share a dictation.
    CDssFileHeader first, second;
    ASSERT_EQ(first.Open(dir.file("ok.dss"), true), 0);
    EXPECT_EQ(second.Open(dir.file("ok.dss"), true), Dss::DSS_IN_USE);
    first.Close(false);

    // A header block count larger than the file is clamped.
    QByteArray big = block1(40);
    ASSERT_TRUE(writeFile(dir.file("big.dss"), big + ff(512)));
    ASSERT_EQ(file.Open(dir.file("big.dss"), false), 0);
    EXPECT_EQ(file.GetFirstAudioBlock(), 2);
    file.Close();
}

// The second argument decides about overwriting: false leaves the existing content alone, true
// replaces the file.
TEST(DssContainer, SaveAsRefusesAnExistingFile)
{
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("a.dss"), "keep"));
    CDssFile file;
    EXPECT_EQ(file.SaveAs(dir.file("a.dss"), false), Dss::DSS_TARGET_EXISTS);
    EXPECT_EQ(readFile(dir.file("a.dss")), QByteArray("keep"));
    EXPECT_EQ(file.SaveAs(dir.file("a.dss"), true), 0);
}

// Audio lies directly behind the header, so a header that gains or loses blocks has to move the
// audio and every mark by the same number of blocks.
TEST(DssContainer, HeaderGrowthAndShrinkKeepAudio)
{
    TempDir dir;
    const QByteArray sound = audio(5 * 512 + 100, 7); // a partial last block too
    const QString path = makeDictation(dir, "grow.dss", sound);
    ASSERT_FALSE(path.isEmpty());
    {
        // No Close here: leaving the scope has to save the marks, since the later checks find them
        // in the file.
        CDssFile file;
        ASSERT_EQ(file.Open(path, true), 0);
        file.GetHeader().SetMarkPosition(2, {10, 3, 77});
        file.GetHeader().SetMarkPosition(20, {11, 1, 78});
    }
    // Setting marks does not change the number of header blocks, so the audio still starts at
    // block 7.
    ASSERT_EQ(readFile(path).mid(7 * 512), sound);
    {
        CDssFile file;
        ASSERT_EQ(file.Open(path, true), 0);
        file.GetHeader().SetMsgAuthor(QString(2000, QLatin1Char('a'))); // three more message blocks
        ASSERT_EQ(file.Close(true), 0);
    }
    QByteArray bytes = readFile(path);
    // 7 header blocks + 3 for the longer message = 10. The first byte of the file holds this
    // count, and the audio must start right there.
    EXPECT_EQ(uint8_t(bytes[0]), 10);
    EXPECT_EQ(bytes.mid(10 * 512), sound);
    EXPECT_EQ(entryNames(dir), QStringList {QStringLiteral("grow.dss")}); // no temporary or ".bak" left
    // Loaded anew from disk, so the checks see what was written and not what the closed object
    // held in memory.
    CDssHeader h = DssHeader::LoadFromFile(path);
    EXPECT_EQ(h.GetAuthor(), QStringLiteral("AUTHOR"));
    EXPECT_EQ(h.GetMsgAuthor(), QString(2000, QLatin1Char('a')));
    DssFramePosition p;
    ASSERT_TRUE(h.GetMarkPosition(2, p));
    // Mark 2 was set to block 10 and moved with the audio: 10 + 3 = 13. Mark 20 likewise goes from
    // 11 to 14.
    EXPECT_EQ(p.block, 13u); // marks count the header blocks
    ASSERT_TRUE(h.GetMarkPosition(20, p));
    EXPECT_EQ(p.block, 14u); // slots from 16 on move as well

    {
        CDssFile file;
        ASSERT_EQ(file.Open(path, true), 0);
        // Clearing the message frees the three blocks again, so the audio moves back down and mark
        // 2 returns from 13 to 10.
        file.GetHeader().SetMsgAuthor(QString());
        ASSERT_EQ(file.Close(true), 0);
    }
    bytes = readFile(path);
    EXPECT_EQ(uint8_t(bytes[0]), 7);
    // Compares up to the end of the file, so the bytes left over after moving the audio down must
    // be cut off as well.
    EXPECT_EQ(bytes.mid(7 * 512), sound);
    h = DssHeader::LoadFromFile(path);
    ASSERT_TRUE(h.GetMarkPosition(2, p));
    EXPECT_EQ(p.block, 10u);
}

// Without audio nothing is written behind the header, so a shorter header has to shorten the file
// itself; otherwise the old eighth block would remain and be taken for audio.
TEST(DssContainer, ShrinkWithoutAudioLeavesNoStaleBlocks)
{
    TempDir dir;
    const QString path = dir.file("s.dss");
    {
        CDssFile file;
        ASSERT_EQ(file.SaveAs(path, false), 0);
        // 600 characters do not fit in one block of 512, so a second message block is needed: 7 +
        // 1 = 8. Leaving the scope saves it.
        file.GetHeader().SetMsgTypist(QString(600, QLatin1Char('t')));
    }
    EXPECT_EQ(readFile(path).size(), 8 * 512);
    {
        CDssFile file;
        ASSERT_EQ(file.Open(path, true), 0);
        file.GetHeader().SetMsgTypist(QString());
    }
    EXPECT_EQ(readFile(path).size(), 7 * 512);
}

// Runs the same eight blocks through open and close with two licensee values. For 1 the unknown
// block and the messages survive; for 2 both are dropped on reading, and the rewritten file
// shrinks to seven blocks.
TEST(DssContainer, UnrecognisedBlocksKeptOnlyForLicenseeOne)
{
    for (int licensee : {1, 2}) {
        TempDir dir;
        const QString path = dir.file("x.dss");
        QByteArray unknown = ff();
        putText(unknown, 0, "some other block");
        QByteArray b5 = tagged(TAG5);
        b5[17] = 1;
        const QByteArray file = block1(8, "dss", licensee) + tagged(TAG2) + messages("A", "B") + tagged(TAG3)
            + rows(1, 1, "ID\r\n1") + b5 + tagged(TAG6) + unknown;
        ASSERT_TRUE(writeFile(path, file));
        {
            CDssFile f;
            ASSERT_EQ(f.Open(path, true), 0);
            EXPECT_EQ(f.GetHeader().GetExtraBlockCount(), licensee == 1 ? 1 : 0);
            EXPECT_EQ(f.GetHeader().GetMsgAuthor(), licensee == 1 ? QStringLiteral("A") : QString());
            ASSERT_EQ(f.Close(true), 0);
        }
        const QByteArray after = readFile(path);
        if (licensee == 1) {
            ASSERT_EQ(after.size(), 8 * 512);
            EXPECT_EQ(after.mid(7 * 512), unknown);
        } else {
            EXPECT_EQ(after.size(), 7 * 512);
        }
    }
}

// Blocks 6, 3 and 2 follow the first block in reverse order, so the reader must go by the tag at
// the start of each block and not by its place.
TEST(DssContainer, TaggedBlocksInAnyOrder)
{
    TempDir dir;
    const QString path = dir.file("o.dss");
    QByteArray b2 = tagged(TAG2);
    putText(b2, 52, "Theme");
    QByteArray b3 = tagged(TAG3);
    putText(b3, 96, "mail@x");
    QByteArray b6 = tagged("hl___1008_000000");
    putText(b6, 48, "Cat");
    // Key and value of a data row are separated by CR LF; here "k" is the key and "v" the value of
    // row 0.
    ASSERT_TRUE(writeFile(path, block1(5) + b6 + b3 + b2 + rows(1, 1, "k\r\nv")));
    const CDssHeader h = DssHeader::LoadFromFile(path);
    EXPECT_EQ(h.Block2().GetTheme(), QStringLiteral("Theme"));
    EXPECT_EQ(h.Block3().GetEmailAddress(), QStringLiteral("mail@x"));
    EXPECT_EQ(h.Block6().GetCategory(), QStringLiteral("Cat"));
    QString k, v;
    ASSERT_TRUE(h.DataRows().GetRow(0, k, v));
    EXPECT_EQ(v, QStringLiteral("v"));
}

// Converts a dictation by building a copy beside it and swapping that in. The order matters:
// CopyTo creates the copy with its header, CopyAudioFrom adds the sound, and CommitCopy then moves
// the finished copy into place.
TEST(DssContainer, CommitCopyRenamesToTheNewFormat)
{
    TempDir dir;
    const QString path = makeDictation(dir, "A.dss", audio(512, 3));
    // Occupies the name the converted file would get, which forces the commit to choose a free
    // one.
    ASSERT_TRUE(writeFile(dir.file("A.ds2"), "other"));
    CDssFile target;
    ASSERT_EQ(target.Open(path, true), 0);
    CDssFile source;
    source.SetAudioType(6); // extended audio: a DS2 file
    ASSERT_EQ(source.CopyTo(dir.file("copy.tmp"), target, CDssHeader::COPY_ALL, false, nullptr, 6), 0);
    ASSERT_EQ(source.CopyAudioFrom(target), 0);
    QString finalName;
    ASSERT_EQ(target.CommitCopy(source, finalName, true), 0);
    EXPECT_EQ(finalName, dir.file("A#0.ds2"));
    EXPECT_EQ(target.GetLastMovedName(), dir.file("A#0.ds2"));
    // After the commit the target stays open, now on the renamed file.
    EXPECT_TRUE(target.IsOpen());
    target.Close(false);
    // Neither "A.dss" nor "copy.tmp" may remain, and the unrelated "A.ds2" must still be there.
    EXPECT_EQ(entryNames(dir), (QStringList {QStringLiteral("A#0.ds2"), QStringLiteral("A.ds2")}));
    const QByteArray bytes = readFile(dir.file("A#0.ds2"));
    EXPECT_EQ(bytes.mid(1, 3), QByteArray("ds2"));
    EXPECT_EQ(u16(bytes, 4), 2);
    EXPECT_EQ(u16(bytes, 6), 3);
    EXPECT_EQ(bytes.mid(7 * 512), audio(512, 3));
}

// A commit that fails halfway has to undo itself: the dictation keeps its name and bytes, no
// ".bak" stays behind, and the unused copy is deleted. The test relies on TempDir lying outside
// /dev/shm, because within one file system the move would simply succeed.
TEST(DssContainer, FailedCommitKeepsTheDictationUnderItsName)
{
    if (!QDir(QStringLiteral("/dev/shm")).exists()) GTEST_SKIP() << "needs a second file system";
    TempDir dir;
    const QString path = makeDictation(dir, "B.dss", audio(1024, 4));
    const QByteArray original = readFile(path);
    QTemporaryDir other(QStringLiteral("/dev/shm/dss-XXXXXX"));
    ASSERT_TRUE(other.isValid());
    CDssFile target;
    ASSERT_EQ(target.Open(path, true), 0);
    CDssFile source;
    source.SetAudioType(6);
    // On another file system the copy cannot be moved into place.
    ASSERT_EQ(source.CopyTo(other.path() + QStringLiteral("/copy.tmp"), target, 0, false, nullptr, 6), 0);
    QString finalName;
    EXPECT_EQ(target.CommitCopy(source, finalName, false), Dss::DSS_COMMIT_FAILED);
    // On failure the name handed back is the old path, so a caller can go on using it without
    // looking at the error first.
    EXPECT_EQ(finalName, path);
    EXPECT_EQ(readFile(path), original);
    EXPECT_EQ(entryNames(dir), QStringList {QStringLiteral("B.dss")});
    EXPECT_FALSE(QFile::exists(other.path() + QStringLiteral("/copy.tmp")));
}

// A free name is returned unchanged; a taken one gets "#" and a number, or has its trailing number
// counted up.
TEST(DssContainer, UniqueAndTemporaryNames)
{
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("A.dss"), "x"));
    QString name = dir.file("A.dss");
    MakeUniqueDssName(name);
    EXPECT_EQ(name, dir.file("A#0.dss"));
    // "A#0" now exists only with the other suffix and in upper case, yet it counts as taken for
    // "A#0.dss", so the next result is "A#1.dss".
    ASSERT_TRUE(writeFile(dir.file("A#0.DS2"), "x")); // recorders write upper case
    name = dir.file("A.dss");
    MakeUniqueDssName(name);
    EXPECT_EQ(name, dir.file("A#1.dss"));
    ASSERT_TRUE(writeFile(dir.file("A#7.ds2"), "x"));
    // The name already ends in a number, so counting goes on from it: 7 becomes 8, and not
    // "A#7#0".
    name = dir.file("A#7.ds2");
    MakeUniqueDssName(name);
    EXPECT_EQ(name, dir.file("A#8.ds2"));
    name = dir.file("free.dss");
    MakeUniqueDssName(name);
    EXPECT_EQ(name, dir.file("free.dss"));
    ASSERT_TRUE(writeFile(dir.file("my#notes.dss"), "x")); // only a trailing number counts
    name = dir.file("my#notes.dss");
    MakeUniqueDssName(name);
    EXPECT_EQ(name, dir.file("my#notes#0.dss"));

    const QString temp = DssFileUtils::TempCopyName(dir.file("A.dss"));
    EXPECT_TRUE(temp.startsWith(dir.file("A.")));
    EXPECT_TRUE(temp.endsWith(QLatin1String(".ds_")));
    // The digits stand for date and time down to the second. The pattern is anchored only at its
    // end, because the name comes with its full path.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("A\\.\\d{4}\\.\\d\\d\\.\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d\\.ds_$"))
                    .match(temp)
                    .hasMatch());
    // Puts a file under the first name, so the second call must give a different one even within
    // the same second.
    ASSERT_TRUE(writeFile(temp, "x"));
    const QString next = DssFileUtils::TempCopyName(dir.file("A.dss"));
    EXPECT_NE(next, temp);
}

// These functions take a path and do the opening, changing and saving themselves. The header is
// read back afterwards to prove the values reached the disk, and the audio must be untouched.
TEST(DssContainer, FileLevelOperations)
{
    TempDir dir;
    const QString path = makeDictation(dir, "f.dss", audio(512, 5));
    EXPECT_EQ(DssHeader::SetLastPositionOfFile(path, 4242), 0);
    EXPECT_EQ(DssHeader::SetSelectionOfFile(path, 1, 2), 0);
    EXPECT_EQ(DssHeader::SetTerminOfFile(path, QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5))), 0);
    const QString uuid = DssHeader::CreateUuidOfFile(path, false);
    // The text form of a UUID: 32 hex digits and 4 hyphens.
    EXPECT_EQ(uuid.size(), 36);
    EXPECT_EQ(DssHeader::GetUuidOfFile(path), uuid);
    const CDssHeader h = DssHeader::LoadFromFile(path);
    EXPECT_EQ(h.GetLastPosition(), 4242);
    EXPECT_EQ(h.GetSelectionEnd(), 2);
    // The date is kept as two digits each for year, month and day, so 2 January 2030 reads
    // "300102".
    EXPECT_EQ(h.Block2().GetTerminDateText(), QStringLiteral("300102"));
    EXPECT_EQ(readFile(path).mid(7 * 512), audio(512, 5));
    // Setters report a missing file by error code, while the getters below have only their text to
    // return and answer with an empty string.
    EXPECT_EQ(DssHeader::SetLastPositionOfFile(dir.file("none.dss"), 1), Dss::DSS_NOT_FOUND);
    EXPECT_EQ(DssHeader::GetUuidOfFile(dir.file("none.dss")), QString());
    EXPECT_EQ(DssHeader::GetDocFileNameOfFile(dir.file("x.wav")), QString());
    // A file that cannot be read gives the header of a new file.
    EXPECT_EQ(DssHeader::LoadFromFile(dir.file("none.dss")).GetHeaderBlockCount(), 7);
}

// Feeds truncated and contradictory headers to the reader. Opening may succeed or end with "end of
// data", but the first audio block must never lie beyond the blocks the file has.
TEST(DssContainer, HostileHeadersGiveErrorsNotCrashes)
{
    TempDir dir;
    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    QByteArray b2late = block1(4) + tagged(TAG3) + messages("x", "y") + tagged(TAG2); // block 3 before block 2
    QByteArray parts = block1(4) + tagged(TAG2) + rows(0, 0, "a") + rows(0xFF, 200, "b");
    // The message block has no terminating zero, so reading has to stop at the end of the block;
    // the author below is therefore exactly 512 characters long.
    QByteArray noTerm = block1(3) + tagged(TAG2) + QByteArray(512, 'z');
    // The literal is split after "\x07" because a hex escape takes every hex digit that follows:
    // written in one piece, the 'd' would become part of the number.
    const Case cases[] = {{"tiny",
                              QByteArray("\x07"
                                         "dss",
                                  4)},
        {"late", b2late}, {"parts", parts}, {"noterm", noTerm}, {"count255", block1(255) + tagged(TAG2)}};
    for (const Case& c : cases) {
        const QString path = dir.file(QString::fromLatin1(c.name) + QStringLiteral(".dss"));
        ASSERT_TRUE(writeFile(path, c.bytes));
        CDssFile f;
        const int err = f.Open(path, false);
        EXPECT_TRUE(err == 0 || err == Dss::DSS_END_OF_DATA) << c.name << " " << err;
        if (f.IsOpen()) {
            // For "count255" the header claims 255 blocks but the file has two, so 2 is the
            // highest value allowed.
            EXPECT_LE(f.GetFirstAudioBlock(), c.bytes.size() / 512) << c.name;
        }
    }
    CDssFile f;
    ASSERT_EQ(f.Open(dir.file("noterm.dss"), false), 0);
    EXPECT_EQ(f.GetHeader().GetMsgAuthor(), QString(512, QLatin1Char('z')));

    // Kept unknown blocks plus the blocks every written header has would overflow the one-byte count.
    QByteArray many = block1(255) + tagged(TAG2) + messages("a", "b") + tagged(TAG3);
    for (int i = 0; i < 251; ++i) many += audio(512, i);
    const QString manyPath = dir.file("many.dss");
    ASSERT_TRUE(writeFile(manyPath, many));
    CDssFile m;
    ASSERT_EQ(m.Open(manyPath, true), 0);
    EXPECT_GT(m.GetHeader().GetHeaderBlockCount(), 255);
    // The save must fail before anything is changed, as the comparison with the original bytes
    // shows.
    EXPECT_EQ(m.Close(true), Dss::DSS_WRITE_FAILED);
    EXPECT_EQ(readFile(manyPath), many);
}

// Checks which block numbers the tagged blocks accept, then shortens the file through the commit.
TEST(DssContainer, TaggedBlockPositionsAndCommitWithLength)
{
    TempDir dir;
    const QString path = makeDictation(dir, "p.dss", audio(3 * 512, 8));
    CDssFile file;
    ASSERT_EQ(file.Open(path, true), 0);
    CDssHeader3 b3;
    int no = 2;
    // Number 2 is too low for block 3: the write is refused and the number is not moved on.
    EXPECT_EQ(b3.WriteBlock(file.GetFile(), no), Dss::DSS_SEEK_FAILED);
    EXPECT_EQ(no, 2);
    CDssHeader2 b2;
    // Block 2 has a fixed place, number 1. The 7 passed in is ignored, and the 2 that comes back
    // is the number after it.
    no = 7;
    EXPECT_EQ(b2.ReadAndCheck(file.GetFile(), no), 0);
    EXPECT_EQ(no, 2);
    no = 4;
    EXPECT_EQ(b3.ReadAndCheck(file.GetFile(), no), Dss::DSS_BLOCK_REJECTED); // the data rows lie there
    CDssHeader6 b6;
    no = 5;
    EXPECT_EQ(b6.ReadAndCheck(file.GetFile(), no), Dss::DSS_SEEK_FAILED); // block 6 never stands before number 6
    no = 6;
    EXPECT_EQ(b6.ReadAndCheck(file.GetFile(), no), 0);
    EXPECT_EQ(file.Commit(true), 0); // cuts off all audio
    file.Close(false);
    // Of seven header and three audio blocks only the header is left.
    EXPECT_EQ(readFile(path).size(), 7 * 512);
}

TEST(DssContainer, FirstPageThenWholeCluster)
{
    // The first read of a file loads its first page; a block behind it loads the whole cluster.
    TempDir dir;
    const QString path = dir.file("p.bin");
    QByteArray bytes;
    // Gives every block a letter of its own, so a block served from the wrong offset is noticed at
    // once.
    for (int i = 0; i < 30; ++i) bytes += QByteArray(512, char('A' + i));
    ASSERT_TRUE(writeFile(path, bytes));
    CBlockFile file;
    ASSERT_EQ(file.Open(path, false), 0);
    CDssBlockBase block;
    // The loop has no step of its own; ReadBlock advances the number. The copy in "at" keeps the
    // block being checked.
    for (int no = 0; no < 30;) {
        const int at = no;
        ASSERT_EQ(block.ReadBlock(file, no), 0) << at;
        EXPECT_EQ(block.Data()[0], 'A' + at) << at;
        // The last byte is checked as well as the first, to show that the whole block was filled
        // from the right place.
        EXPECT_EQ(block.Data()[511], 'A' + at) << at;
    }
    int end = 30;
    EXPECT_EQ(block.ReadBlock(file, end), Dss::DSS_END_OF_DATA);
    char buf[600];
    // Offset 7 * 512 + 100 = 3684 and 600 bytes cross the block border at 4096: 412 bytes come
    // from block 7 and 188 from block 8. ReadAt is not bound to block borders.
    EXPECT_EQ(file.ReadAt(7 * 512 + 100, buf, sizeof buf), int64_t(sizeof buf));
    EXPECT_EQ(QByteArray(buf, sizeof buf), bytes.mid(7 * 512 + 100, sizeof buf));
}
