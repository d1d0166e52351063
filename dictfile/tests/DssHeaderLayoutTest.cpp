// A new header as written by the library, byte for byte against the published layout, and the field
// round trips through a file.
#include "dictfile/frames/CDssFile.h"
#include "dictfile/container/DssErrors.h"
#include "dictfile/container/DssHeaderFile.h"
#include "dictfile/tests/DssTestFixtures.h"
#include "testsupport/TestSupport.h"
#include "dictfile/container/CDssHeader2.h"
#include "dictfile/container/CDssHeader3.h"
#include "dictfile/container/CDssHeader5.h"
#include "dictfile/container/CDssHeader6.h"

#include <QUuid>
#include <gtest/gtest.h>

using namespace dssfix;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// The emptiness check matters because all_of is true for an empty range, so a missing field would
// otherwise pass as digits.
bool allDigits(const QByteArray& b)
{
    return !b.isEmpty() && std::all_of(b.begin(), b.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The file a new header gives: blocks 1, 2, one message block, 3, data rows, 5, 6.
QByteArray expectedNewHeader(const QByteArray& actual)
{
    // Parts that differ from run to run are copied in from the actual file: the creation stamp,
    // the message block beyond its first two bytes, and the UUID. Comparing those proves nothing
    // by itself, so the caller has to check the stamp and the UUID separately.
    QByteArray b1 = ff();
    b1[0] = 7;
    putText(b1, 1, "dss");
    putU16(b1, 4, 1);
    putU16(b1, 6, 1);
    putU32(b1, 8, 1);
    putU32(b1, 28, 1); // JobNumber
    putU16(b1, 32, 0xFFFE); // dictation type word
    putU16(b1, 34, 0xFFFE); // status 0: NOT 1, NOT 1
    putU16(b1, 36, 0xFFFE);
    put(b1, 38, actual.mid(38, 12)); // creation date and time: the moment of writing
    putText(b1, 62, "000000");
    // Priority is stored as 16 minus its value, so 9 becomes 7.
    b1[69] = 7; // priority 9

    QByteArray b2 = tagged(TAG2);
    putU32(b2, 16, 0);
    // The explicit length 4 keeps the closing zero as part of the field; built from the literal
    // alone, the array would stop after three characters.
    put(b2, 20, QByteArray("4.8\0", 4));
    putText(b2, 24, "1027");
    put(b2, 28, QByteArray("1").leftJustified(12, '\0'));
    put(b2, 40, QByteArray("DSS-Lib").leftJustified(12, '\0'));
    putU16(b2, 222, 0);
    putU16(b2, 224, 7);

    // The message block is the third block, at 2 * 512 = 1024. Only its first two bytes are really
    // compared: they are the terminators of an empty author and an empty typist, stored one after
    // the other.
    QByteArray msg = actual.mid(1024, 512); // contents after the two terminators are not defined
    msg[0] = 0;
    msg[1] = 0;

    QByteArray b3 = tagged(TAG3);
    // The fourth block starts at 3 * 512 = 1536, and the 36 characters of the UUID follow its
    // 16-byte tag.
    put(b3, 16, actual.mid(1536 + 16, 36)); // generated UUID
    QByteArray b4 = rows(1, 1, QByteArray());
    QByteArray b5 = tagged(TAG5);
    b5[17] = 1;
    putU32(b5, 226, 1); // licensee as first opened, filled on write-back
    QByteArray b6 = tagged(TAG6);
    return b1 + b2 + msg + b3 + b4 + b5 + b6;
}

} // namespace

// Creates a file without any audio or field changes, closes it and compares the seven blocks on
// disk with the expected image. The inner scope ends the CDssFile before the bytes are read, so
// nothing is still waiting to be written.
TEST(DssHeaderLayout, NewHeaderHasThePublishedBytes)
{
    TempDir dir;
    const QString path = dir.file("new.dss");
    {
        CDssFile file;
        ASSERT_EQ(file.SaveAs(path, false), 0);
        ASSERT_EQ(file.Close(true), 0);
    }
    const QByteArray bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 7 * 512);
    // The expected image takes this stamp from the file itself, so its form is checked here: six
    // digits of date and six of time.
    EXPECT_TRUE(allDigits(bytes.mid(38, 12)));
    const QByteArray uuid = bytes.mid(1536 + 16, 36);
    EXPECT_EQ(uuid.size(), 36);
    // fromString gives a null UUID for text it can't parse, which makes this the real check of the
    // generated value that the expected image merely copies.
    EXPECT_FALSE(QUuid::fromString(QString::fromLatin1(uuid)).isNull());
    const QByteArray expected = expectedNewHeader(bytes);
    // Comparing block by block in hex makes a failure name the block and show readable bytes
    // instead of one 3584-byte difference.
    for (int block = 0; block < 7; ++block)
        EXPECT_EQ(bytes.mid(block * 512, 512).toHex(), expected.mid(block * 512, 512).toHex()) << "block " << block;
}

TEST(DssHeaderLayout, EveryFieldRoundTripsThroughAFile)
{
    TempDir dir;
    const QString path = dir.file("fields.dss");
    // 200 letters plus the 11 characters of "/Brief.docx" give a 211-character name, which has to
    // come back whole and not cut to a short fixed field.
    const QString longDoc = QString(200, QLatin1Char('d')) + QStringLiteral("/Brief.docx");
    {
        CDssFile file;
        ASSERT_EQ(file.SaveAs(path, false), 0);
        // A reference to the header owned by the open file, so the setters below act on what
        // Close(true) leaves on disk. It must not be used once the file object is gone.
        CDssHeader& h = file.GetHeader();
        h.SetAuthor(QStringLiteral("Müller"));
        h.SetTypist(QStringLiteral("Zoë"));
        h.SetJobNumber(4711);
        h.SetDictationTypeWord(1);
        h.SetWriteProtected(true);
        h.SetPriority(3);
        h.SetLengthText(QStringLiteral("013005"));
        h.Block2().SetDeviceSerialNumber(QStringLiteral("123456789012"));
        h.Block2().SetDeviceId(QStringLiteral("KV-800"));
        h.Block2().SetTheme(QStringLiteral("Quarterly report"));
        h.Block2().SetWorkType(QStringLiteral("Letter"));
        h.Block2().SetGroup(QStringLiteral("Legal"));
        h.Block2().SetNoRef(QStringLiteral("R-17"));
        h.Block2().SetDepartment(QStringLiteral("Claims"));
        h.SetTerminTime(QDateTime(QDate(2027, 2, 3), QTime(14, 5, 6)));
        h.SetAccessLevel(5);
        h.SetMaxPriority(2);
        h.SetDocFileName(longDoc);
        ASSERT_TRUE(h.SetNibbleField(QStringLiteral("geheim")));
        h.Block3().SetExternalSpeechRecognition(QStringLiteral("SpeaKING"));
        h.Block3().SetSpeechRecognitionId(QStringLiteral("job-42"));
        h.Block3().SetEmailAddress(QStringLiteral("author@example.org"));
        h.Block3().SetAlarmDateText(QStringLiteral("20270203"));
        h.Block3().SetAlarmTimeText(QStringLiteral("080000"));
        h.SetLastPosition(12345);
        h.SetSelection(100, 2000);
        h.SetFrameCount(999);
        h.Block5().SetEmailAddressFrom(QStringLiteral("typist@example.org"));
        h.SetMessagingFlags(3);
        h.SetMessagingConfirmationFlags(1);
        h.Block6().SetCategoryHeader(QStringLiteral("Kind"));
        h.Block6().SetCategory(QStringLiteral("Urgent"));
        h.Block6().SetAuthorProtestUser(QStringLiteral("anna"));
        h.Block6().SetAuthorProtestDate(QStringLiteral("20261212"));
        h.Block6().SetAuthorProtestTime(QStringLiteral("101112"));
        h.Block6().SetTypistProtestUser(QStringLiteral("bert"));
        h.Block6().SetTypistProtestDate(QStringLiteral("20261213"));
        h.Block6().SetTypistProtestTime(QStringLiteral("131415"));
        h.SetMsgAuthor(QStringLiteral("Ann"));
        h.SetMsgTypist(QStringLiteral("Bob"));
        h.Block3().SetUuid(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
        ASSERT_EQ(file.Close(true), 0);
    }
    const QByteArray bytes = readFile(path);
    // The umlaut takes one byte, 0xFC, and the rest of the 16-byte field is filled with zeros. The
    // hex escape in the literal ends at "l" only because that is not a hex digit.
    EXPECT_EQ(bytes.mid(12, 16), QByteArray("M\xFCller").leftJustified(16, '\0')); // Windows-1252
    EXPECT_EQ(uint8_t(bytes[68]), 0);
    // Priority 3 is stored as 16 - 3 = 13.
    EXPECT_EQ(uint8_t(bytes[69]), 13);
    // Author and typist lie back to back, each closed by a zero: 3 + 1 + 3 + 1 = 8 bytes. The
    // typist therefore has no fixed offset; it moves with the length of the author.
    EXPECT_EQ(bytes.mid(1024, 8), QByteArray("Ann\0Bob\0", 8));
    EXPECT_EQ(
        bytes.mid(512 + 432, 4).toHex(), QByteArray("01067656")); // marker, length, "g" 0x67 -> 0x76, "e" 0x65 -> 0x56

    // The values are read into a fresh header loaded from the path, so they can only come from the
    // file and not from memory left by the writing object.
    const CDssHeader h = DssHeader::LoadFromFile(path);
    EXPECT_EQ(h.GetAuthor(), QStringLiteral("Müller"));
    EXPECT_EQ(h.GetTypist(), QStringLiteral("Zoë"));
    EXPECT_EQ(h.GetJobNumber(), 4711u);
    EXPECT_TRUE(h.IsVoiceMessage());
    EXPECT_TRUE(h.IsWriteProtected());
    EXPECT_EQ(h.GetPriority(), 3);
    EXPECT_EQ(h.GetLength(false), QStringLiteral("01:30:05"));
    EXPECT_EQ(h.Block2().GetDeviceSerialNumber(), QStringLiteral("123456789012"));
    EXPECT_EQ(h.Block2().GetDeviceId(), QStringLiteral("KV-800"));
    EXPECT_EQ(h.Block2().GetTheme(), QStringLiteral("Quarterly report"));
    EXPECT_EQ(h.Block2().GetWorkType(), QStringLiteral("Letter"));
    EXPECT_EQ(h.Block2().GetGroup(), QStringLiteral("Legal"));
    EXPECT_EQ(h.Block2().GetNoRef(), QStringLiteral("R-17"));
    EXPECT_EQ(h.Block2().GetDepartment(), QStringLiteral("Claims"));
    QDateTime termin;
    ASSERT_TRUE(h.GetTerminTime(&termin));
    EXPECT_EQ(termin, QDateTime(QDate(2027, 2, 3), QTime(14, 5, 6)));
    EXPECT_EQ(h.GetAccessLevel(), 5);
    EXPECT_EQ(h.GetMaxPriority(), 2);
    EXPECT_EQ(h.GetDocFileName(), longDoc);
    EXPECT_EQ(h.GetNibbleField(), QStringLiteral("geheim"));
    EXPECT_EQ(h.Block3().GetExternalSpeechRecognition(), QStringLiteral("SpeaKING"));
    EXPECT_EQ(h.Block3().GetSpeechRecognitionId(), QStringLiteral("job-42"));
    EXPECT_EQ(h.Block3().GetEmailAddress(), QStringLiteral("author@example.org"));
    // The static readers take just a path and must agree with the fully loaded header.
    EXPECT_EQ(DssHeader::GetEmailAddressOfFile(path), QStringLiteral("author@example.org"));
    EXPECT_EQ(DssHeader::GetEmailFromOfFile(path), QStringLiteral("typist@example.org"));
    EXPECT_EQ(h.Block3().GetAlarmDateText(), QStringLiteral("20270203"));
    EXPECT_EQ(h.Block3().GetAlarmTimeText(), QStringLiteral("080000"));
    EXPECT_EQ(h.GetLastPosition(), 12345);
    EXPECT_EQ(h.GetSelectionStart(), 100);
    EXPECT_EQ(h.GetSelectionEnd(), 2000);
    EXPECT_EQ(h.GetFrameCount(), 999u);
    EXPECT_EQ(h.GetMessagingFlags(), 3);
    EXPECT_EQ(h.GetMessagingConfirmationFlags(), 1);
    EXPECT_EQ(h.Block6().GetCategoryHeader(), QStringLiteral("Kind"));
    EXPECT_EQ(h.Block6().GetCategory(), QStringLiteral("Urgent"));
    EXPECT_EQ(h.Block6().GetAuthorProtestUser(), QStringLiteral("anna"));
    EXPECT_EQ(h.Block6().GetAuthorProtestDate(), QStringLiteral("20261212"));
    EXPECT_EQ(h.Block6().GetAuthorProtestTime(), QStringLiteral("101112"));
    EXPECT_EQ(h.Block6().GetTypistProtestUser(), QStringLiteral("bert"));
    EXPECT_EQ(h.Block6().GetTypistProtestDate(), QStringLiteral("20261213"));
    EXPECT_EQ(h.Block6().GetTypistProtestTime(), QStringLiteral("131415"));
    EXPECT_EQ(h.GetMsgAuthor(), QStringLiteral("Ann"));
    EXPECT_EQ(h.GetMsgTypist(), QStringLiteral("Bob"));
    EXPECT_EQ(DssHeader::GetUuidOfFile(path), QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    EXPECT_EQ(h.GetDeviceCode(), QStringLiteral("031234500707890120"));
    EXPECT_EQ(h.GetLicensee(), QStringLiteral("Halvorn"));
    // A number without a known name yields the text "Unknown" rather than an empty string.
    EXPECT_EQ(h.GetLicensee(4), QStringLiteral("Unknown"));
}

TEST(DssHeaderLayout, StatusWordsAreStoredBitInverted)
{
    struct Row
    {
        int status;
        uint16_t flags, counter;
    };
    // Both words hold the complement of a single set bit. The flags word has bit value 1 for 0 to
    // 200, 8 for 250 and 4 for 300 to 500; the counter has 1, 2, 4 or 8. For example, 350 is flags
    // 4 and counter 2, stored as 0xFFFB and 0xFFFD.
    const Row rows[] = {{0, 0xFFFE, 0xFFFE}, {50, 0xFFFE, 0xFFFD}, {100, 0xFFFE, 0xFFFB}, {200, 0xFFFE, 0xFFF7},
        {250, 0xFFF7, 0xFFFD}, {300, 0xFFFB, 0xFFFE}, {350, 0xFFFB, 0xFFFD}, {400, 0xFFFB, 0xFFFB},
        {500, 0xFFFB, 0xFFF7}};
    TempDir dir;
    const QString path = dir.file("status.dss");
    {
        CDssFile file;
        ASSERT_EQ(file.SaveAs(path, false), 0);
    }
    // One file is moved through the states in rising order, each forced with true. The order
    // matters: as StatusRules shows, 500 refuses a step to 250 even when forced, so 250 has to
    // come before it.
    for (const Row& r : rows) {
        EXPECT_EQ(DssHeader::SetStatusOfFile(path, r.status, true), r.status);
        const QByteArray bytes = readFile(path);
        EXPECT_EQ(u16(bytes, 34), r.flags) << r.status;
        EXPECT_EQ(u16(bytes, 36), r.counter) << r.status;
        EXPECT_EQ(DssHeader::GetStatusOfFile(path), r.status);
    }
    // Stamps: received at 200..300, transcription finished from 350 on.
    const CDssHeader h = DssHeader::LoadFromFile(path);
    QDateTime t;
    EXPECT_TRUE(h.GetRecordFinishedTime(&t));
    EXPECT_TRUE(h.GetReceivedTime(&t));
    EXPECT_TRUE(h.GetTranscriptionFinishedTime(&t));
    // 0xFFFF is the answer for a file that isn't there, for reading and for setting alike. It is
    // also what a header with no status bits reports, so a caller can't tell the two apart by this
    // value.
    EXPECT_EQ(DssHeader::GetStatusOfFile(dir.file("missing.dss")), 0xFFFF);
    EXPECT_EQ(DssHeader::SetStatusOfFile(dir.file("missing.dss"), 100, false), 0xFFFF);
}

// SetStatus returns the status in force afterwards, not the one asked for, so a refusal shows as
// the old value. Without force 300 does not fall back to 100, yet it does accept 250. Once at 500,
// neither 250 nor the unknown value 123 gets through, even with force.
TEST(DssHeaderLayout, StatusRules)
{
    CDssHeader h;
    EXPECT_EQ(h.SetStatus(300, false), 300);
    EXPECT_EQ(h.SetStatus(100, false), 300);
    EXPECT_EQ(h.GetStatus(), 300);
    EXPECT_EQ(h.SetStatus(100, true), 100);
    EXPECT_EQ(h.SetStatus(300, false), 300);
    EXPECT_EQ(h.SetStatus(250, false), 250);
    EXPECT_EQ(h.SetStatus(500, false), 500);
    EXPECT_EQ(h.SetStatus(250, true), 500);
    EXPECT_EQ(h.SetStatus(123, true), 500);
    // The words are stored inverted, so 0xFFFF means that no bit is set at all. That is no status,
    // reported as 0xFFFF, and differs from status 0, which has bit 1 set in both words.
    h.SetU16(CDssHeader1::OFS_STATUS_FLAGS, 0xFFFF);
    h.SetU16(CDssHeader1::OFS_STATUS_COUNTER, 0xFFFF);
    EXPECT_EQ(h.GetStatus(), 0xFFFF);
    // 0xFFFA is the complement of 5, so flag bits 1 and 4 are both set; 0xFFF7 is counter bit 8.
    // Bit 4 wins, giving 500, where bit 1 alone would give 200.
    h.SetU16(CDssHeader1::OFS_STATUS_FLAGS, 0xFFFA);
    h.SetU16(CDssHeader1::OFS_STATUS_COUNTER, 0xFFF7);
    EXPECT_EQ(h.GetStatus(), 500);
}

TEST(DssHeaderLayout, PriorityRawCases)
{
    CDssHeader h;
    // Raw values from 0 to 16 read as 16 minus raw, so 7 gives 9. Larger ones, such as 17 or the
    // unset byte 0xFF, read as the middle priority 8.
    const std::pair<int, int> reads[] = {{0, 16}, {16, 0}, {17, 8}, {0xFF, 8}, {7, 9}};
    for (auto [raw, priority] : reads) {
        h.SetPriorityRaw(uint8_t(raw));
        EXPECT_EQ(h.GetPriority(), priority) << raw;
    }
    // Writing limits the priority to 1 to 16 before it is subtracted from 16: 0 is taken as 1 and
    // stored as 15, and 20 is taken as 16 and stored as 0. Raw 16, which reads as 0, is thus not
    // what writing 0 produces.
    const std::pair<int, int> writes[] = {{0, 15}, {20, 0}, {1, 15}, {16, 0}, {9, 7}};
    for (auto [priority, raw] : writes) {
        h.SetPriority(priority);
        EXPECT_EQ(h.GetPriorityRaw(), raw) << priority;
    }
}

TEST(DssHeaderLayout, TextFieldsDatesAndLengths)
{
    // Left uninitialised on purpose of the check below: the zeros after "abc" have to be written
    // by StringToField itself.
    uint8_t field[16];
    DssHeader::StringToField(QStringLiteral("abc"), field, 16);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(field), 16), QByteArray("abc").leftJustified(16, '\0'));
    // Twenty characters are cut to the 16 that fit, and a full field has no terminating zero, so
    // readers must go by the field length.
    DssHeader::StringToField(QStringLiteral("abcdefghijklmnopqrst"), field, 16);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(field), 16), QByteArray("abcdefghijklmnop"));
    // The tab (0x09) comes back as a space, and 0xFF ends the text, so the "D" (0x44) behind it is
    // dropped.
    const uint8_t tabbed[] = {0x41, 0x42, 0x09, 0x43, 0xFF, 0x44};
    EXPECT_EQ(DssHeader::FieldToString(tabbed, 6), QStringLiteral("AB C"));

    QDateTime t;
    // Two-digit years turn at 90: 89 is read as 2089, while 90 in the next case is read as 1990.
    ASSERT_TRUE(DssHeader::TextToTime(QStringLiteral("891231"), QStringLiteral("235959"), 0, &t));
    EXPECT_EQ(t, QDateTime(QDate(2089, 12, 31), QTime(23, 59, 59)));
    ASSERT_TRUE(DssHeader::TextToTime(QStringLiteral("900101"), QString(), 0, &t));
    EXPECT_EQ(t, QDateTime(QDate(1990, 1, 1), QTime(0, 0)));
    // An eight-digit date carries its own century. An unreadable time doesn't fail the call but
    // counts as midnight, just as a missing one does.
    ASSERT_TRUE(DssHeader::TextToTime(QStringLiteral("20261212"), QStringLiteral("xx"), 0, &t));
    EXPECT_EQ(t, QDateTime(QDate(2026, 12, 12), QTime(0, 0)));
    // A missing date does fail, whatever the time says, and the result is made invalid instead of
    // keeping the value from the call before.
    EXPECT_FALSE(DssHeader::TextToTime(QString(), QStringLiteral("101010"), 0, &t));
    EXPECT_FALSE(t.isValid());
    EXPECT_FALSE(DssHeader::TextToTime(QStringLiteral("12"), QString(), 1, &t));
    // 90061 seconds are 25 * 3600 + 1 * 60 + 1. The hours run on past 24 and are not carried into
    // days.
    EXPECT_EQ(DssHeader::SecondsToText(90061), QStringLiteral("250101"));

    // Dates 891231 and 900101 through a header and a file.
    TempDir dir;
    const QString path = dir.file("dates.dss");
    {
        CDssFile file;
        ASSERT_EQ(file.SaveAs(path, false), 0);
        // There is no explicit Close here; both dates must be on disk once the file object leaves
        // its scope.
        file.GetHeader().SetCreationDateText(QStringLiteral("891231"));
        file.GetHeader().SetRecordFinishedDateText(QStringLiteral("900101"));
    }
    const CDssHeader h = DssHeader::LoadFromFile(path);
    ASSERT_TRUE(h.GetCreationTime(&t));
    EXPECT_EQ(t.date(), QDate(2089, 12, 31));
    ASSERT_TRUE(h.GetRecordFinishedTime(&t));
    EXPECT_EQ(t.date(), QDate(1990, 1, 1));

    CDssHeader len;
    const std::pair<const char*, const char*> lengths[] = {{"013005", "01:30:05"}, {"003005", "30:05"}, {"006000", ""}};
    for (auto [text, shown] : lengths) {
        len.SetLengthText(QString::fromLatin1(text));
        EXPECT_EQ(len.GetLength(false), QString::fromLatin1(shown)) << text;
    }
    // The loop left "006000" behind, so the text is set again. With true the hours are shown even
    // when they are zero; with false "003005" is shortened to "30:05".
    len.SetLengthText(QStringLiteral("003005"));
    EXPECT_EQ(len.GetLength(true), QStringLiteral("00:30:05"));
}

TEST(DssHeaderLayout, NewBlockDefaultsAndTextRule)
{
    CDssHeader2 b2;
    EXPECT_EQ(b2.GetVersionId(), QStringLiteral("4.8"));
    EXPECT_EQ(b2.GetBuildId(), QStringLiteral("1027"));
    EXPECT_EQ(b2.GetDeviceSerialNumber(), QStringLiteral("1"));
    EXPECT_EQ(b2.GetDeviceId(), QStringLiteral("DSS-Lib"));
    CDssHeader h;
    EXPECT_EQ(h.GetAccessLevel(), 0);
    EXPECT_EQ(h.GetMaxPriority(), 9);
    // With the default serial number the device code is simply the device id, unlike the 18-digit
    // code that the round trip gets from a full serial number.
    EXPECT_EQ(h.GetDeviceCode(), QStringLiteral("DSS-Lib"));
    // The setter returns what was really stored, so a caller can see that 40 characters were cut
    // to 32.
    EXPECT_EQ(b2.SetTheme(QString(40, QLatin1Char('T'))), QString(32, QLatin1Char('T')));
    // The field is full from the line before, so this shows that a shorter text also zeroes the
    // rest and leaves no old letters behind.
    b2.SetTheme(QStringLiteral("abc"));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(b2.Data()) + 52, 32), QByteArray("abc").leftJustified(32, '\0'));
    CDssHeader3 absent;
    // After Clear(-1) numbers read as all ones, and a text field reads as empty because 0xFF ends
    // a text.
    absent.Clear(-1);
    EXPECT_EQ(absent.GetUuid(), QString());
    EXPECT_EQ(absent.GetU32(CDssHeader3::OFS_LAST_POSITION), 0xFFFFFFFFu);
    // Tags compare without regard to letter case.
    EXPECT_TRUE(CDssHeader3::CheckTag(reinterpret_cast<const uint8_t*>("hl___9607_000000")));
    // The whole 16-character tag counts: a different last digit is enough to refuse it.
    EXPECT_FALSE(CDssHeader3::CheckTag(reinterpret_cast<const uint8_t*>("HL___9607_000001")));
}

TEST(DssHeaderLayout, OverlongPasswordIsRefused)
{
    CDssHeader h;
    EXPECT_FALSE(h.SetNibbleField(QString(20, QLatin1Char('p'))));
    EXPECT_EQ(h.Block2().GetU8(CDssHeader2::OFS_PWD_MARKER), 0xFF); // nothing stored
    // Sixteen characters are the longest text that is accepted.
    ASSERT_TRUE(h.SetNibbleField(QString(16, QLatin1Char('p'))));
    EXPECT_EQ(h.GetNibbleField(), QString(16, QLatin1Char('p')));
    ASSERT_TRUE(h.SetNibbleField(QString()));
    EXPECT_EQ(h.GetNibbleField(), QString());
    // Storing an empty text resets the whole area to 0xFF: one marker byte, one length byte and 16
    // bytes of text, 18 in all from 432 to 449.
    for (int i = 432; i < 450; ++i) EXPECT_EQ(h.Block2().Data()[i], 0xFF);
}

TEST(DssHeaderLayout, CopyModes)
{
    // The source differs from a new header in one value for each group that the copy modes treat
    // differently, so each mode shows by what it leaves at the default.
    CDssHeader src;
    src.SetAuthor(QStringLiteral("AU"));
    src.SetJobNumber(9);
    src.Block2().SetTheme(QStringLiteral("TH"));
    src.SetMsgAuthor(QStringLiteral("m"));
    src.SetMarkPosition(0, {40, 1, 5});
    src.Block3().SetUuid(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));

    CDssHeader basic;
    basic.CopyFrom(src, CDssHeader::COPY_BASIC);
    EXPECT_EQ(basic.GetAuthor(), QStringLiteral("AU"));
    EXPECT_EQ(basic.Block2().GetTheme(), QStringLiteral("TH"));
    // The job number stays at 1, the default of a new header, because the basic mode takes neither
    // it nor the message texts.
    EXPECT_EQ(basic.GetJobNumber(), 1u);
    EXPECT_EQ(basic.GetMsgAuthor(), QString());

    CDssHeader routing;
    routing.CopyFrom(src, CDssHeader::COPY_ROUTING);
    EXPECT_EQ(routing.GetJobNumber(), 9u);
    EXPECT_EQ(routing.GetMsgAuthor(), QStringLiteral("m"));

    CDssHeader all;
    all.CopyFrom(src, CDssHeader::COPY_ALL_NO_MARKS_NEW_UUID);
    DssFramePosition p;
    EXPECT_FALSE(all.GetMarkPosition(0, p));
    // A copy in this mode counts as a recording of its own: it gets a freshly generated UUID and
    // drops the marks, so the two headers can't be mistaken for each other by UUID.
    EXPECT_NE(all.Block3().GetUuid(), src.Block3().GetUuid());
    EXPECT_EQ(all.Block3().GetUuid().size(), 36);
}
