// Storing a received mail: attachment names from the sender never reach outside the folder, files are made
// privately and never through a link, and the listings of a server are read defensively.
#include "mail/MailImportStore.h"
#include "mail/MailResults.h"
#include "base/tests/QtPrinters.h"
#include "mail/tests/ImportFixture.h"
#include "testsupport/FlushCounter.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <atomic>

#include <sys/stat.h>
#include <unistd.h>

using namespace importtest;
using testsupport::TempDir;

namespace {

// storeMail() reads from a descriptor, so the text goes through a temporary file that is removed
// on return and does not lie in the target folder. Gives -1 when that file cannot be opened,
// before anything is stored.
int storeText(const QByteArray& text, const QString& folder, mail::ReceivedMail* out)
{
    QTemporaryFile spool;
    if (!spool.open()) return -1;
    spool.write(text);
    // The descriptor bypasses QTemporaryFile's buffer: without the flush the end of the text could
    // be missing, and without going back to the start reading would begin behind what was written.
    spool.flush();
    spool.seek(0);
    ::lseek(spool.handle(), 0, SEEK_SET);
    return mail::storeMail(spool.handle(), folder, out);
}

QStringList allFilesUnder(const QString& root)
{
    QStringList out;
    // Hidden and System bring in dot files and dangling links as well, so a leftover under such a
    // name is counted too.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) out << it.next();
    // QDirIterator has no fixed order, and callers compare the list as it is.
    out.sort();
    return out;
}

} // namespace

TEST(MailImportStoreTest, AttachmentNamesAreCutToTheirLastComponentAndCleaned)
{
    const struct
    {
        QString in;
        // Empty means that nothing usable is left of the name. The limit of 255 counts UTF-8
        // bytes, not characters. "..." gives four underscores: one put in front because of the
        // leading dot, and one for each of the three dots, so the leading dot has to be seen
        // before the trailing ones are replaced. Device names are matched on the whole stem, which
        // is why "console.dss" stays as it is while "aux .dss" does not.
        QString out;
    } cases[] = {
        {"a.dss", "a.dss"},
        {"../../x.dss", "x.dss"},
        {"/x.dss", "x.dss"},
        {"..\\x.dss", "x.dss"},
        {"C:\\Dict\\A1.DS2", "A1.DS2"},
        {QString("x") + QChar(0) + ".dss", "x_.dss"},
        {"a\x01\x1f\x7f"
         "b.dss",
            "a___b.dss"},
        {"a<b>c:d\"e|f?g*.txt", "a_b_c_d_e_f_g_.txt"},
        {"Users.ini", "Users.ini"},
        {"", ""},
        {".", ""},
        {"..", ""},
        {"dir/..", ""},
        {"dir/", ""},
        {QString(255, u'a'), QString(255, u'a')},
        {QString(256, u'a'), ""},
        {QString(128, QChar(0xe4)), ""}, // 256 bytes in UTF-8
        // Direction marks would show "exe.dss" reversed; Windows workstations share the inboxes.
        {QString("a") + QChar(0x202e) + "ssd.exe", "a_ssd.exe"},
        {QString(QChar(0x2066)) + "b" + QChar(0x200f), "_b_"},
        {"con.dss", "_con.dss"},
        {"CON", "_CON"},
        {"nul.txt", "_nul.txt"},
        {"Lpt9.dss", "_Lpt9.dss"},
        {"com1", "_com1"},
        {"aux .dss", "_aux .dss"},
        {"com0.dss", "com0.dss"},
        {"console.dss", "console.dss"},
        {"a.dss.", "a.dss_"},
        {"a.dss ", "a.dss_"},
        {"a. .", "a___"},
        {"...", "____"},
        // A leading dot would hide the file, leading blanks hide in lists and typed names.
        {".dss", "_.dss"},
        {"  .dss", "_.dss"},
        {"  a.dss", "a.dss"},
        {".profile", "_.profile"},
        {"   ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(mail::safeAttachmentName(c.in), c.out) << c.in.toStdString();
}

TEST(MailImportStoreTest, HostileNamesAllLandInsideTheFolderUniquePrivateAndNeverThroughALink)
{
    TempDir dir;
    // Two levels deep on purpose: "../../x.dss" taken literally would land in dir itself, where
    // the search at the end still finds it.
    const QString folder = dir.file("inner/folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    // A link planted under the name an attachment asks for must not be written through.
    ASSERT_TRUE(testsupport::writeFile(dir.file("victim"), "keep"));
    ASSERT_EQ(
        ::symlink(QFile::encodeName(dir.file("victim")).constData(), QFile::encodeName(folder + "/y.dss").constData()),
        0);

    // The second value is the tag the sound is made from, so a stored file can be traced back to
    // its attachment. The names with true are in percent form: %5C is a backslash, which must cut
    // the name just as a slash does.
    const QList<Attachment> attachments = {
        {"../../x.dss", "1"},
        {"/x.dss", "2"},
        {"..%5Cx.dss", "3", true},
        {"%00z.dss", "4", true}, // a NUL is a control character like any other
        {"%01%1Fz.dss", "4", true},
        {"a.dss", "5"},
        {"A.DSS", "6"},
        {"y.dss", "7"},
        {"..", "8"},
    };
    mail::ReceivedMail mail;
    ASSERT_EQ(storeText(mailText("=?UTF-8?B?RGlrdGF0IGbDvHIgU2llIMOE?=", "Mon, 7 Dec 2026 10:00:00 +0000", attachments),
                  folder, &mail),
        mail::Success);

    EXPECT_EQ(mail.subject, QString::fromUtf8("Diktat für Sie Ä"));
    EXPECT_TRUE(mail.sender.contains("author@example.com"));
    EXPECT_TRUE(mail.recipients.contains("office@example.com"));
    EXPECT_EQ(mail.text.trimmed(), "Please type this.");
    EXPECT_EQ(mail.date, QDateTime(QDate(2026, 12, 7), QTime(10, 0), Qt::UTC));
    // Nine attachments, eight files: ".." leaves no name to store under and is the one refused.
    EXPECT_EQ(mail.refused.size(), 1);

    QStringList names;
    for (const QString& f : mail.files) names << QFileInfo(f).fileName();
    // Three names cut down to x.dss take x.dss, x#0 and x#1 in the order of the mail. "A.DSS" gets
    // a number although only "a.dss" exists, since names that differ in case alone count as the
    // same. The planted link occupies y.dss, so that attachment becomes y#0.dss.
    EXPECT_EQ(names, QStringList({"x.dss", "x#0.dss", "x#1.dss", "_z.dss", "__z.dss", "a.dss", "A#0.DSS", "y#0.dss"}));
    for (const QString& f : mail.files) {
        EXPECT_EQ(QFileInfo(f).absolutePath(), QDir(folder).absolutePath());
        struct stat st;
        // lstat() looks at the entry itself; stat() would follow a link and report the mode of its
        // target.
        ASSERT_EQ(::lstat(QFile::encodeName(f).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f.toStdString();
    }
    EXPECT_EQ(testsupport::readFile(folder + "/x#1.dss"), dictation("3"));
    EXPECT_EQ(testsupport::readFile(dir.file("victim")), "keep");
    // Nothing outside the folder but what the test put there itself.
    QStringList outside;
    for (const QString& f : allFilesUnder(dir.path()))
        if (!f.startsWith(folder + '/')) outside << f;
    EXPECT_EQ(outside, QStringList({dir.file("victim")}));
    EXPECT_EQ(allFilesUnder(folder).size(), 9); // the eight and the link: no temporary file left
}

TEST(MailImportStoreTest, ANulInsideANameNoLongerCutsOffItsEnd)
{
    TempDir dir;
    const struct
    {
        QByteArray header; // the attachment's name as the sender's program wrote it
        QString stored;
    } cases[] = {
        {"report%00.exe.dss", "report_.exe.dss"},
        {"%E4%00b.DS2", QString::fromUtf8("ä_b.DS2")},
        {"plain.dss", "plain.dss"},
    };
    for (const auto& c : cases) {
        // The hex form gives each row a folder of its own without putting the percent signs of the
        // name into a path.
        const QString folder = dir.file(QString::fromLatin1(c.header.toHex()));
        ASSERT_TRUE(QDir().mkpath(folder));
        QByteArray text = mailText("Dictation", "Mon, 7 Dec 2026 10:00:00 +0000", {{c.header, "1", true}});
        // A lone %E4 is "ä" in ISO-8859-1 but not valid UTF-8, so the charset that mailText()
        // writes is exchanged. The second row then reads "ä", a NUL that becomes "_", and "b.DS2".
        text.replace("filename*=UTF-8''", "filename*=ISO-8859-1''");
        mail::ReceivedMail mail;
        ASSERT_EQ(storeText(text, folder, &mail), mail::Success);
        // Fatal, because the next line takes files[0].
        ASSERT_EQ(mail.files.size(), 1) << c.header.toStdString();
        EXPECT_EQ(QFileInfo(mail.files[0]).fileName(), c.stored);
    }
}

TEST(MailImportStoreTest, ManyAttachmentsOfOneNameTakeTheNextFreeNumbersInOrder)
{
    TempDir dir;
    const QString folder = dir.path();
    ASSERT_TRUE(testsupport::writeFile(folder + "/a#1.dss", "there before"));
    QList<Attachment> attachments;
    // Upper and lower case alternate, so all but the sixth compete for one name. The sixth asks
    // for a#4.dss, which the fifth has just been given; it moves on to a#5.dss instead of getting
    // a second number behind the first.
    for (int i = 0; i < 40; ++i) attachments.append(Attachment {i == 5 ? "a#4.dss" : (i % 2 ? "A.DSS" : "a.dss"), "x"});
    mail::ReceivedMail mail;
    ASSERT_EQ(
        storeText(mailText("Dictation", "Mon, 7 Dec 2026 10:00:00 +0000", attachments), folder, &mail), mail::Success);
    // Stored names keep the sender's case, as in A#0.DSS; lowered here, as just the numbers and
    // their order matter.
    QStringList names;
    for (const QString& f : mail.files) names << QFileInfo(f).fileName().toLower();
    // a.dss, a#0, (a#1 is taken), a#2, a#3, a#4; the sender's own "a#4.dss", taken by then, gets a#5 ...
    QStringList expected {"a.dss", "a#0.dss", "a#2.dss", "a#3.dss", "a#4.dss", "a#5.dss"};
    // Six names are written out above, so n runs from 6 to 39 to make 40.
    for (int n = 6; expected.size() < 40; ++n) expected << QString("a#%1.dss").arg(n);
    EXPECT_EQ(names, expected);
    EXPECT_EQ(testsupport::readFile(folder + "/a#1.dss"), "there before");
}

TEST(MailImportStoreTest, AFolderThatCannotBeWrittenLeavesNoFilesAndSaysSo)
{
    TempDir dir;
    mail::ReceivedMail mail;
    // The folder is never created, and storeMail() is expected to report that instead of making
    // it.
    EXPECT_EQ(storeText(mailText("Dictation", "Mon, 7 Dec 2026 10:00:00 +0000", {{"a.dss", "1"}}), dir.file("missing"),
                  &mail),
        mail::Pop3WriteFailed);
    EXPECT_TRUE(mail.files.isEmpty());
    // An empty spool has a code of its own, even with a folder that can be written.
    EXPECT_EQ(storeText("", dir.path(), &mail), mail::Pop3Failed);
}

TEST(MailImportStoreTest, ListingsKeepOnlyWellFormedLines)
{
    // Message numbers start at 1 and a unique id has 1 to 70 printable characters without blanks,
    // so 0, -7, the id of 71 and "sp ace" fall out while the id of 70 stays. Of the two lines for
    // message 2 the first counts. A blank before the number is tolerated.
    const QByteArray uidl = "1 abc\r\n2 def\r\n2 again\r\nx 12\r\n0 zero\r\n3\r\n4 " + QByteArray(71, 'u')
        + "\r\n5 sp ace\r\n6 tab\x01\r\n-7 neg\r\n 8 lead\r\n9 " + QByteArray(70, 'v') + "\r\n";
    const auto ids = mail::parseListing(uidl, true);
    QStringList seen;
    for (const auto& [n, id] : ids) seen << QString("%1=%2").arg(n).arg(QString::fromLatin1(id));
    EXPECT_EQ(seen, QStringList({"1=abc", "2=def", "8=lead", "9=" + QString(70, 'v')}));

    // With false the lines are read as sizes; the second field still comes back as text, "4000"
    // and not a number.
    const auto sizes = mail::parseListing("1 120\r\n2 4000\r\n", false);
    ASSERT_EQ(sizes.size(), 2);
    EXPECT_EQ(sizes[1].first, 2u);
    EXPECT_EQ(sizes[1].second, "4000");
}

// The files of a mail are handed over and removed: the place they are put is what is flushed, once. Ten
// thousand parts are decoded without a flush of their own.
TEST(MailImportStoreTest, TenThousandPartsAreStoredWithoutAFlushEach)
{
    TempDir dir;
    QList<Attachment> attachments;
    // The .txt ending makes content() pass the data through as it is; a .dss name would have a
    // recording made.
    for (int i = 0; i < 10000; ++i) attachments.append({"a" + QByteArray::number(i) + ".txt", QByteArray(100, 'x')});
    const QByteArray text = mailText("Dictation", "Mon, 7 Dec 2026 10:00:00 +0000", attachments);
    mail::ReceivedMail mail;
    // The counter is not reset here, so the difference is what counts. A flush for each part would
    // add 10000 to it.
    const long before = testsupport::flushCount().load();
    ASSERT_EQ(storeText(text, dir.path(), &mail), mail::Success);
    EXPECT_EQ(mail.files.size(), 10000);
    EXPECT_LE(testsupport::flushCount().load() - before, 3);
    EXPECT_EQ(testsupport::readFile(dir.file("a9999.txt")), QByteArray(100, 'x'));
}

// Parts nested deeper than any mail needs give nothing of the mail; a usual depth gives its attachment.
TEST(MailImportStoreTest, APartNestedTooDeepGivesNothingOfItsMail)
{
    // Each round closes the headers of its level and opens its first part, so the next
    // Content-Type belongs to that part. For depth 2 the attachment lies in B1 and B1 in B0; the
    // closing lines then run from the innermost outwards, B1 before B0.
    const auto nested = [](int depth) {
        QByteArray m = "From: a@example.com\r\nSubject: Dictation\r\nMIME-Version: 1.0\r\n";
        for (int i = 0; i < depth; ++i)
            m += "Content-Type: multipart/mixed; boundary=\"B" + QByteArray::number(i) + "\"\r\n\r\n--B"
                + QByteArray::number(i) + "\r\n";
        m += "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
             "Content-Disposition: attachment; filename=\"deep.txt\"\r\n\r\nZGVlcA==\r\n";
        for (int i = depth - 1; i >= 0; --i) m += "--B" + QByteArray::number(i) + "--\r\n";
        return m;
    };
    const struct
    {
        // The limit lies above 30 and at or below 40; the rows do not pin it down further.
        int depth;
        mail::GiveUp givenUp;
    } cases[] = {{3, mail::GiveUpNone}, {30, mail::GiveUpNone}, {40, mail::GiveUpTooDeep}, {500, mail::GiveUpTooDeep}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        TempDir dir;
        mail::ReceivedMail mail;
        // Giving up is no failure of the store: the code is still Success, and givenUp alone tells
        // the two apart.
        ASSERT_EQ(storeText(nested(c.depth), dir.path(), &mail), mail::Success);
        EXPECT_EQ(mail.givenUp, c.givenUp);
        EXPECT_EQ(mail.files.size(), c.givenUp == mail::GiveUpNone ? 1 : 0);
        // Compares the disk with the list, so a file written before giving up and left behind
        // would show.
        EXPECT_EQ(allFilesUnder(dir.path()).size(), mail.files.size());
    }
}

// Base64 that is cut or no base64 is not decoded into a file that looks whole.
TEST(MailImportStoreTest, AnAttachmentNotWholeBase64GivesNothingOfItsMail)
{
    const QByteArray good = QByteArray("dictation bytes!").toBase64(); // 24 characters, no padding
    const struct
    {
        const char* what;
        // Cutting 6 or 1 of 24 characters leaves 18 or 23, neither a multiple of four. "YWI=YWI="
        // has 8, so its length looks right and the data after the padding has to be noticed.
        QByteArray body;
        bool whole;
    } cases[] = {
        {"whole", good, true},
        {"padded", QByteArray("ab").toBase64(), true},
        {"empty", "", true},
        {"cut by six", good.left(good.size() - 6), false},
        {"cut by one", good.left(good.size() - 1), false},
        {"padding cut", QByteArray("ab").toBase64().left(3), false},
        {"not base64", "This is not base64 at all!", false},
        {"text after the padding", "YWI=YWI=", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        mail::ReceivedMail mail;
        // A good attachment comes before the doubtful one, so a broken second part must also take
        // back ok.txt: 0 files, not 1.
        const QByteArray text = mailText(
            "Dictation", "Mon, 7 Dec 2026 10:00:00 +0000", {{"ok.txt", "fine"}, {"part.txt", {}, false, true, c.body}});
        ASSERT_EQ(storeText(text, dir.path(), &mail), mail::Success);
        EXPECT_EQ(mail.givenUp, c.whole ? mail::GiveUpNone : mail::GiveUpBrokenEncoding);
        EXPECT_EQ(allFilesUnder(dir.path()).size(), c.whole ? 2 : 0);
    }
}
