// The lists of the group definition file under several editors: only an editor's own additions and
// removals reach the file, over what the file holds when it writes, and nothing else in the file moves.
#include "platform/IniFile.h"
#include "platform/SharedTextFile.h"
#include "testsupport/TestSupport.h"
#include "users/SelectLists.h"
#include "users/UserContainer.h"

#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

using platform::IniFile;
using users::ListChanges;

namespace {

// Identifies the file on disk behind a path: a file replaced by a new one under the same name
// normally shows another number, even if the content is equal.
ino_t inodeOf(const QString& path)
{
    struct stat st
    { };
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_ino;
}

} // namespace

TEST(SelectLists, ChangesBetweenAndApplied)
{
    struct Case
    {
        const char* name;
        // The list as the editor first read it, as the editor left it, what the file holds by the
        // time of writing, and what must be written.
        QStringList before, after, held, expected;
    };
    // Entries are compared without regard to case. That is why "memo" is not added beside "Memo",
    // and why changing "Letter" to "LETTER" counts as no change at all.
    const Case cases[] = {
        {"nothing changed", {"Letter", "Memo"}, {"Letter", "Memo"}, {"Letter", "Memo", "Theirs"},
            {"Letter", "Memo", "Theirs"}},
        {"one added while another workstation added one", {"Letter"}, {"Letter", "Mine"}, {"Letter", "Theirs"},
            {"Letter", "Theirs", "Mine"}},
        {"removed ignoring case", {"Letter", "Memo"}, {"Letter"}, {"letter", "MEMO"}, {"letter"}},
        {"added in another spelling than the file's", {"Letter"}, {"Letter", "memo"}, {"Letter", "Memo"},
            {"Letter", "Memo"}},
        {"removed by the other workstation already", {"Letter", "Memo"}, {"Letter"}, {"Letter"}, {"Letter"}},
        {"only the case changed", {"Letter"}, {"LETTER"}, {"Letter"}, {"Letter"}},
    };
    for (const Case& c : cases) {
        // Only the difference between before and after is applied to held. From {Letter} to
        // {Letter, Mine} the change is one addition, so {Letter, Theirs} becomes {Letter, Theirs,
        // Mine}: the other editor's entry stays and the new one goes last.
        const ListChanges changes = ListChanges::between(c.before, c.after);
        EXPECT_EQ(users::applyListChanges(c.held, changes), c.expected) << c.name;
    }
    // An entry held longer than the list shows it is removed by the text shown.
    const QString longer = QString(40, u'x');
    // The changes are given as additions, then removals. The held entry has 40 characters and the
    // removal 32, so they match only because the limit of 32 is applied to the held text before
    // comparing.
    EXPECT_TRUE(users::applyListChanges({longer}, {{}, {QString(32, u'x')}}, 32).isEmpty());
}

// A list entry is stored as a bare line, so it must not read as something else: a section header,
// a comment, a line without a key name or a blank line. Only the first character after leading
// blanks decides this, which is why "Memo ]" and "A=B" pass and " [x" does not.
TEST(SelectLists, EntriesThatCannotBeLines)
{
    const struct
    {
        const char* entry;
        bool valid;
    } cases[] = {
        {"Letter", true},
        {"A=B", true},
        {"Memo ]", true},
        {"[ADMIN]", false},
        {" [x", false},
        {"; note", false},
        {"=x", false},
        {"   ", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(users::validListEntry(QString::fromUtf8(c.entry)), c.valid) << c.entry;
    // A line break inside an entry would turn it into two lines of the file.
    EXPECT_FALSE(users::validListEntry(QStringLiteral("a\nb")));
}

class SelectFile : public ::testing::Test
{
protected:
    // Must stay declared before path, whose initialiser calls it; members are initialised in order
    // of declaration.
    testsupport::TempDir dir;
    QString path = dir.file(QStringLiteral("Select.ini"));
    // Mixes bare list lines, key lines, comments and sections the lists do not own, so a
    // comparison of the whole text notices a change to any of them.
    const QByteArray original
        = "; the office's lists\r\n[WORK_TYPE]\r\nLetter\r\nMemo\r\n[GROUP]\r\nSales\r\n"
          "[CLIENT]\r\n; a client program's own section\r\nmode=2\r\n[KORVO7]\r\nCATEGORY=Case\r\n";
    void SetUp() override { ASSERT_TRUE(testsupport::writeFile(path, original)); }
};

TEST_F(SelectFile, OnlyTheSectionChangesAndNothingUnchangedIsWritten)
{
    IniFile ini(path);
    // Taken before three calls that have nothing to write: an empty change, an addition already
    // held as "Memo", and a full list equal to the one in the file. Comparing content alone would
    // miss a rewrite with the same bytes.
    const ino_t inode = inodeOf(path);
    EXPECT_TRUE(users::applySelectListChanges(ini, QStringLiteral("WORK_TYPE"), {}, 32));
    EXPECT_TRUE(users::applySelectListChanges(ini, QStringLiteral("WORK_TYPE"), {{"memo"}, {}}, 32));
    EXPECT_TRUE(users::writeSelectList(ini, QStringLiteral("GROUP"), {QStringLiteral("Sales")}, 32));
    EXPECT_EQ(inodeOf(path), inode);
    EXPECT_EQ(testsupport::readFile(path), original);

    QString error;
    // The blanks around "Report" are trimmed, the 40 z's are cut to the limit of 32, and "MEMO"
    // removes "Memo". Both additions land at the end of the section, just where "Memo" stood.
    ASSERT_TRUE(users::applySelectListChanges(
        ini, QStringLiteral("WORK_TYPE"), {{"  Report  ", QString(40, u'z')}, {"MEMO"}}, 32, &error))
        << qPrintable(error);
    EXPECT_EQ(testsupport::readFile(path),
        QByteArray(original).replace("Memo\r\n", "Report\r\n" + QByteArray(32, 'z') + "\r\n"));
}

TEST_F(SelectFile, RefusedEntriesLeaveTheFileWhole)
{
    IniFile ini(path);
    QString error;
    // Written as lines, the first two would pass for section headers and the third for a comment,
    // changing what the rest of the file means.
    for (const QString& entry : {QStringLiteral("[ADMIN]"), QStringLiteral("[GROUP"), QStringLiteral(";x")}) {
        EXPECT_FALSE(users::applySelectListChanges(ini, QStringLiteral("WORK_TYPE"), {{entry}, {}}, 32, &error))
            << qPrintable(entry);
        EXPECT_FALSE(error.isEmpty());
        // One bad entry refuses the whole list; the good "ok" is not written either.
        EXPECT_FALSE(users::writeSelectList(ini, QStringLiteral("GROUP"), {QStringLiteral("ok"), entry}, 32));
    }
    // IniFile itself refuses such a line too, so a caller that skips the list functions cannot add
    // a section this way.
    EXPECT_FALSE(ini.writeSection(QStringLiteral("GROUP"), {QStringLiteral("[ADMIN]")}));
    EXPECT_EQ(testsupport::readFile(path), original);
}

TEST_F(SelectFile, LockHeldByAnotherProcessFailsAndChangesNothing)
{
    QProcess holder;
    // The flock command creates the lock file if needed and holds the lock for as long as its
    // child sleeps. The loop below waits for that file, since a started process need not have got
    // that far.
    holder.start(
        QStringLiteral("flock"), {path + QStringLiteral(".lck"), QStringLiteral("sleep"), QStringLiteral("30")});
    ASSERT_TRUE(holder.waitForStarted());
    while (!QFileInfo::exists(path + QStringLiteral(".lck"))) QThread::msleep(10);
    // The timeout is shared by the whole process, so it is shortened only for this one attempt and
    // set to 60000 again for later tests.
    platform::SharedTextFile::setLockTimeout(200);
    IniFile ini(path);
    QString error;
    EXPECT_FALSE(users::applySelectListChanges(ini, QStringLiteral("WORK_TYPE"), {{"Report"}, {}}, 32, &error));
    EXPECT_FALSE(error.isEmpty());
    platform::SharedTextFile::setLockTimeout(60000);
    holder.kill();
    holder.waitForFinished();
    EXPECT_EQ(testsupport::readFile(path), original);
}

TEST_F(SelectFile, ReadOnlyFileIsNotReplaced)
{
    // Replacing a file by renaming another over it needs write permission on the directory only.
    // The read-only mode therefore has to be honoured by an explicit check, or the edit would go
    // through.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    IniFile ini(path);
    QString error;
    EXPECT_FALSE(users::selectFileWritable(path));
    EXPECT_FALSE(users::applySelectListChanges(ini, QStringLiteral("WORK_TYPE"), {{"Report"}, {}}, 32, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(testsupport::readFile(path), original);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

// Group definition files come from other workstations' programs in Windows-1252: an edit keeps that code
// page and every byte it does not change, and a line in the code page added to a UTF-8 file spoils none of
// the others.
TEST(SelectFileEncoding, AnEditKeepsTheCodePageAndEveryOtherByte)
{
    struct Case
    {
        const char* name;
        QByteArray before;
        QString added;
        QByteArray after;
    } cases[] = {
        {"Windows-1252", "; B\xfcro\r\n[WORK_TYPE]\r\nM\xe9mo\r\n[GROUP]\r\nM\xfcller\r\n", QString::fromUtf8("Größe"),
            "; B\xfcro\r\n[WORK_TYPE]\r\nM\xe9mo\r\nGr\xf6\xdf"
            "e\r\n[GROUP]\r\nM\xfcller\r\n"},
        {"UTF-8 with a line of another writer",
            "[WORK_TYPE]\r\nM\xc3\xa9mo\r\nBrief\xe9\r\n[GROUP]\r\nM\xc3\xbcller\r\n", QString::fromUtf8("Größe"),
            "[WORK_TYPE]\r\nM\xc3\xa9mo\r\nBrief\xe9\r\nGr\xc3\xb6\xc3\x9f"
            "e\r\n[GROUP]\r\nM\xc3\xbcller\r\n"},
    };
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        const QString path = dir.file("Select.ini");
        ASSERT_TRUE(testsupport::writeFile(path, c.before)) << c.name;
        IniFile ini(path);
        QString error;
        ASSERT_TRUE(users::applySelectListChanges(ini, QStringLiteral("WORK_TYPE"), {{c.added}, {}}, 32, &error))
            << c.name << qPrintable(error);
        EXPECT_EQ(testsupport::readFile(path), c.after) << c.name;
        for (const char* section : {"WORK_TYPE", "GROUP"}) {
            CFiles read;
            UserContainer::GetSelectSection(path, QString::fromLatin1(section), read, 32);
            // U+00C3 is what the UTF-8 lead byte 0xC3 becomes when read as Windows-1252, so its
            // presence would mean that a UTF-8 line was decoded in the wrong code page.
            for (const QString& entry : read) EXPECT_FALSE(entry.contains(u'\u00c3')) << c.name << qPrintable(entry);
        }
        CFiles types;
        UserContainer::GetSelectSection(path, QStringLiteral("WORK_TYPE"), types, 32);
        EXPECT_EQ(types.at(0), QString::fromUtf8("Mémo")) << c.name;
        EXPECT_EQ(types.back(), c.added) << c.name;
    }
}

// The group definition template is ASCII (the German one: no umlaut so far); the Windows programs that read
// it take Windows-1252, so a first name with an umlaut goes in in that code page, not in UTF-8.
TEST(SelectFileEncoding, AnAsciiTemplateTakesANewNameInTheCodePage)
{
    // Pure ASCII has the same bytes in both encodings, so the content gives no hint and the
    // writer's default decides.
    const QByteArray before = "[WORK_TYPE]\r\nBrief\r\nFax\r\nMemo\r\n\r\n[GROUP]\r\nEinkauf\r\nEntwicklung\r\n";
    testsupport::TempDir dir;
    const QString path = dir.file("Select.ini");
    ASSERT_TRUE(testsupport::writeFile(path, before));
    const QString mueller = QString::fromUtf8("Müller");
    ASSERT_TRUE(CUserContainer::PutSelectSection(
        path, CUserContainer::SELECT_GROUP, {QStringLiteral("Einkauf"), QStringLiteral("Entwicklung"), mueller}));
    // The umlaut is the single byte 0xFC, not the pair 0xC3 0xBC. The blank line between the
    // sections also stays where it was.
    EXPECT_EQ(testsupport::readFile(path),
        "[WORK_TYPE]\r\nBrief\r\nFax\r\nMemo\r\n\r\n[GROUP]\r\nEinkauf\r\nEntwicklung\r\nM\xfcller\r\n");
    CFiles groups;
    UserContainer::GetSelectSection(path, QStringLiteral("GROUP"), groups, 32);
    EXPECT_EQ(groups.back(), mueller);
}
