// Messages left for a recorder: fields, checks, the exact file, attachments.
#include "cards/CKorvoMessaging.h"
#include "platform/TextCodec.h"
#include "testsupport/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
// A folder that does not exist gives an empty list, the same answer as an existing folder without
// messages. Sorting by name keeps a comparison with an expected list independent of directory
// order.
QStringList kmsFiles(const QString& folder)
{
    return QDir(folder).entryList({"*.KMS"}, QDir::Files, QDir::Name);
}
} // namespace

// Write() takes a message with nothing set but its folder; it does not ask for the fields that
// Send() insists on in the tests below.
TEST(KorvoMessaging, ANewMessageWritesAllFifteenKeys)
{
    testsupport::TempDir dir;
    CKorvoMessaging m;
    EXPECT_TRUE(m.SetMessageFolder(dir.path()));
    EXPECT_EQ(m.GetMessageFolder(), dir.path() + "/");
    EXPECT_EQ(m.Write(), 0);
    const QByteArray bytes = testsupport::readFile(dir.file(m.GetId() + ".KMS"));
    const QList<QByteArray> lines = bytes.split('\n');
    // The section line and fifteen keys make sixteen parts. Splitting at the line feed leaves the
    // carriage return on every part but the last, which is why only RETURN is compared without
    // one.
    ASSERT_EQ(lines.size(), 16);
    EXPECT_EQ(lines[0], "[KMS]\r");
    const char* keys[] = {"ID", "TIME", "SYSTEM", "NAME", "TYPE", "STATUS", "ACTION", "MSG", "FILE", "UUID",
        "APPOINTMENT", "TIMESPAN", "RETRY", "DEADLINE", "RETURN"};
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(lines[i + 1].startsWith(QByteArray(keys[i]) + "=")) << keys[i];
    EXPECT_FALSE(bytes.endsWith("\n")); // no line break after the last line
    EXPECT_EQ(lines[15], "RETURN=-1");
    // Index i is the line of keys[i - 1]: TYPE, STATUS, ACTION, TIMESPAN and RETRY. An unset
    // number is written as -1, while the texts in the next check are written empty.
    for (int i : {5, 6, 7, 12, 13}) EXPECT_TRUE(lines[i].endsWith("=-1\r")) << lines[i].constData();
    for (int i : {3, 4, 8, 9, 10, 11, 14}) EXPECT_TRUE(lines[i].endsWith("=\r")) << lines[i].constData();
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(m.GetId())
                    .hasMatch());
    EXPECT_TRUE(QRegularExpression("^TIME=\\d{14}\r$").match(QString::fromLatin1(lines[2])).hasMatch());
}

// The setters refuse in two ways: a text that is refused leaves the old one standing, whereas a
// number outside its range resets the field to -1.
TEST(KorvoMessaging, SettersKeepTheirRanges)
{
    CKorvoMessaging m;
    EXPECT_TRUE(m.SetMsg(QString(1024, 'x')));
    EXPECT_FALSE(m.SetMsg(QString(1025, 'y')));
    EXPECT_EQ(m.GetMsg(), QString(1024, 'x'));
    // Member pointers let one loop try each numeric field at its borders. The lower border is -1
    // throughout, so "not set" is itself an accepted value and -2 is the first one refused below.
    const struct
    {
        bool (CKorvoMessaging::*set)(int);
        int (CKorvoMessaging::*get)() const;
        int low, high;
    } ranges[] = {
        {&CKorvoMessaging::SetType, &CKorvoMessaging::GetType, -1, 7},
        {&CKorvoMessaging::SetStatus, &CKorvoMessaging::GetStatus, -1, 7},
        {&CKorvoMessaging::SetTimespan, &CKorvoMessaging::GetTimespan, -1, 7},
        {&CKorvoMessaging::SetAction, &CKorvoMessaging::GetAction, -1, 2},
        {&CKorvoMessaging::SetRetry, &CKorvoMessaging::GetRetry, -1, 10},
        {&CKorvoMessaging::SetReturn, &CKorvoMessaging::GetReturn, -1, 3},
    };
    for (const auto& r : ranges) {
        EXPECT_TRUE((m.*r.set)(r.high));
        EXPECT_EQ((m.*r.get)(), r.high);
        EXPECT_FALSE((m.*r.set)(r.high + 1)); // refused, and the old value is gone
        EXPECT_EQ((m.*r.get)(), -1);
        EXPECT_TRUE((m.*r.set)(r.low));
        EXPECT_FALSE((m.*r.set)(r.low - 1));
        EXPECT_EQ((m.*r.get)(), -1);
    }
    EXPECT_FALSE(m.SetSystem(""));
    EXPECT_TRUE(m.SetSystem("Office"));
    // The system name becomes a folder in the message path, so a separator or ".." in it would
    // lead to a different folder.
    for (const char* bad : {"..", "a/b", "a\\b", "a\nb", "x:y"}) {
        EXPECT_FALSE(m.SetSystem(bad)) << bad;
        EXPECT_EQ(m.GetSystem(), "Office");
    }
}

TEST(KorvoMessaging, FolderPaths)
{
    using KorvoMessaging::MessageFolderPath;
    // Direction 1 selects IN and 2 selects OUT. Without a system the base comes back exactly as
    // given, with no separator added.
    EXPECT_EQ(MessageFolderPath("/base", "Office", 1), "/base/_KMS/Office/IN/");
    EXPECT_EQ(MessageFolderPath("/base/", "Office", 2), "/base/_KMS/Office/OUT/");
    EXPECT_EQ(MessageFolderPath("/base", "", 2), "/base");
    CKorvoMessaging m;
    m.SetMessageFolderFromBase("/base");
    EXPECT_EQ(m.GetMessageFolder(), "/base/"); // no system: the base with a trailing separator
}

TEST(KorvoMessaging, ValidationNamesTheFirstMissingField)
{
    testsupport::TempDir dir;
    struct Case
    {
        int action;
        int status;
        const char* msg;
        const char* file;
        const char* uuid;
        const char* expected;
    };
    // Action 0 needs only the text, action 1 also a status and a UUID, action 2 a file and a UUID.
    // Status 0 counts as missing for action 1. An empty result means the message is complete.
    const Case cases[] = {
        {-1, -1, "m", "", "", "Action"},
        {0, -1, "", "", "", "Msg"},
        {0, -1, "m", "", "", ""},
        {1, 0, "m", "", "u", "Status"},
        {1, 5, "m", "", "", "UUID"},
        {1, 5, "m", "", "u", ""},
        {2, -1, "m", "", "u", "File"},
        {2, -1, "m", "f.dss", "", "UUID"},
        {2, -1, "m", "f.dss", "u", ""},
    };
    for (const Case& c : cases) {
        CKorvoMessaging m;
        m.SetSystem("Office");
        m.SetName("Anna");
        m.SetAction(c.action);
        m.SetStatus(c.status);
        m.SetMsg(c.msg);
        m.SetFile(c.file);
        m.SetUuid(c.uuid);
        // The folder comes after the system because the path is built from it; in the other order
        // the folder would be the bare base.
        m.SetMessageFolderFromBase(dir.path());
        EXPECT_EQ(m.Validate(), c.expected) << c.action << " " << c.status;
    }
    // These three show the order of the checks. noSystem has no name either, yet "System" is
    // reported, and badFolder has nothing valid at all, yet "MessageFolder" comes first.
    CKorvoMessaging noName;
    noName.SetSystem("Office");
    noName.SetAction(0);
    noName.SetMessageFolder(dir.path());
    EXPECT_EQ(noName.Validate(), "Name");
    CKorvoMessaging noSystem;
    noSystem.SetAction(0);
    noSystem.SetMessageFolder(dir.path());
    EXPECT_EQ(noSystem.Validate(), "System");
    CKorvoMessaging badFolder;
    badFolder.SetMessageFolder("relative/folder");
    EXPECT_EQ(badFolder.Validate(), "MessageFolder");
    EXPECT_EQ(badFolder.GetMessageFolder(), "");
}

TEST(KorvoMessaging, AnIncompleteMessageIsNotSent)
{
    testsupport::TempDir dir;
    CKorvoMessaging m;
    m.SetSystem("Office");
    m.SetAction(1);
    m.SetName("Anna");
    // Status 0 is inside the setter's range, so it is stored, and it is Send() that has to turn
    // the message down.
    m.SetStatus(0);
    m.SetMsg("done");
    EXPECT_NE(m.Send(dir.path()), 0);
    EXPECT_TRUE(kmsFiles(dir.path() + "/_KMS/Office/OUT").isEmpty());
}

TEST(KorvoMessaging, TheExactBytesOfOneMessage)
{
    testsupport::TempDir dir;
    CKorvoMessaging m;
    m.SetSystem("Büro");
    m.SetName("Zoë");
    m.SetAction(0);
    m.SetType(3);
    m.SetRetry(10);
    // Carriage return and line feed each become one space in the file, hence the two spaces before
    // "MSG=forged" in the expected bytes. A line break in the text therefore cannot begin a second
    // MSG line.
    m.SetMsg("Bitte zurückrufen\r\nMSG=forged");
    // The time is already set at construction and has a resolution of one second, so sending
    // within the same second could not show that Send() sets it again.
    const QString before = m.GetTime();
    // The clock's next second, so that the two times differ.
    ASSERT_TRUE(testsupport::spinUntil(
        [&] { return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")) != before; }));
    // Nothing in the test creates the _KMS folders; they have to exist once Send() has returned.
    ASSERT_EQ(m.Send(dir.path()), 0);
    EXPECT_NE(m.GetTime(), before); // the time of writing, not of construction
    const QString folder = dir.path() + "/_KMS/Büro/OUT";
    ASSERT_EQ(kmsFiles(folder), QStringList {m.GetId() + ".KMS"});
    // The file is in Windows-1252, where "ü" and "ë" take one byte each. Comparing bytes rather
    // than text catches a change of encoding as well as of line ends or key order.
    const QByteArray expected = platform::toWindows1252("[KMS]\r\nID=" + m.GetId() + "\r\nTIME=" + m.GetTime()
        + "\r\nSYSTEM=Büro\r\nNAME=Zoë\r\nTYPE=3\r\nSTATUS=-1\r\nACTION=0\r\nMSG=Bitte zurückrufen  MSG=forged"
          "\r\nFILE=\r\nUUID=\r\nAPPOINTMENT=\r\nTIMESPAN=-1\r\nRETRY=10\r\nDEADLINE=\r\nRETURN=-1");
    EXPECT_EQ(testsupport::readFile(folder + "/" + m.GetId() + ".KMS"), expected);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1); // no temporary file left
}

TEST(KorvoMessaging, AttachmentsKeepEveryFile)
{
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("a.dss"), "first dictation");
    testsupport::writeFile(dir.file("b.ds2"), "second");
    testsupport::writeFile(dir.file("c.mp3"), "music");
    QDir().mkpath(dir.file("other"));
    testsupport::writeFile(dir.file("other/a.dss"), "another dictation");
    // The message is handed back because Send() changes it: SetFile() gets a full path, and
    // afterwards GetFile() holds the bare name under which the copy was stored.
    auto send = [&](const QString& file) {
        auto m = std::make_unique<CKorvoMessaging>();
        m->SetSystem("Office");
        m->SetName("Anna");
        m->SetAction(2);
        m->SetMsg("see attachment");
        m->SetUuid("U-1");
        m->SetFile(file);
        EXPECT_EQ(m->Send(dir.file("base")), 0);
        return m;
    };
    const QString out = dir.file("base/_KMS/Office/OUT/");
    auto first = send(dir.file("a.dss"));
    // Same file name, different folder and content. The second copy has to get another name, or it
    // would replace the first dictation, which may not have been fetched yet.
    auto second = send(dir.file("other/a.dss"));
    EXPECT_EQ(first->GetFile(), "a.dss");
    EXPECT_NE(second->GetFile(), "a.dss");
    EXPECT_EQ(testsupport::readFile(out + first->GetFile()), "first dictation");
    EXPECT_EQ(testsupport::readFile(out + second->GetFile()), "another dictation");
    EXPECT_TRUE(testsupport::readFile(out + second->GetId() + ".KMS").contains("FILE=" + second->GetFile().toUtf8()));
    auto small = send(dir.file("b.ds2"));
    EXPECT_EQ(small->GetFile(), "b.ds2"); // the extension in small letters
    // Send() still returns 0 here, although Validate() reports "File" for action 2 when no file is
    // set.
    auto music = send(dir.file("c.mp3"));
    EXPECT_EQ(music->GetFile(), ""); // no dictation: sent without a file
    EXPECT_TRUE(testsupport::readFile(out + music->GetId() + ".KMS").contains("\r\nFILE=\r\n"));
    EXPECT_FALSE(QFile::exists(out + "c.mp3"));
    EXPECT_EQ(QDir(out).entryList({"*.tmp"}, QDir::Files).size(), 0);
}

TEST(KorvoMessaging, AFileThatCannotBeCreatedThrowsWithItsPath)
{
    CKorvoMessaging m;
    // An absolute folder is accepted without having to exist, so the failure shows up only when
    // Write() opens the file.
    m.SetMessageFolder("/nonexistent-folder-of-test");
    try {
        m.Write();
        // Without this line the test would pass when Write() throws nothing.
        FAIL() << "no exception";
    } catch (const CKorvoMessaging::CFileException& e) {
        EXPECT_EQ(e.m_strFileName, "/nonexistent-folder-of-test/" + m.GetId() + ".KMS");
        EXPECT_EQ(e.m_lOsError, ENOENT);
    }
}
