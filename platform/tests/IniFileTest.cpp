#include "platform/IniFile.h"

#include "testsupport/TestSupport.h"

#include "platform/FlushBatch.h"
#include "platform/SharedTextFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <random>
#include <set>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using platform::IniFile;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

const QByteArray kSample = "; users of the workstation\r\n"
                           "[Alice]\r\n"
                           "NAME = Alice Smith \r\n"
                           "Quoted=\"  padded  \"\r\n"
                           "Single='x'\r\n"
                           "Half=\"open\r\n"
                           "Empty=\r\n"
                           "; Comment=not a key\r\n"
                           "Dup=first\r\n"
                           "dup=second\r\n"
                           "Number=  42abc\r\n"
                           "Neg=-7\r\n"
                           "Big=4294967295\r\n"
                           "Word=abc\r\n"
                           "NoEquals\r\n"
                           "\r\n"
                           "[ bob ]\r\n"
                           "Key=bob1\r\n"
                           "[ALICE]\r\n"
                           "NAME=shadowed\r\n"
                           "Extra=only in the second\r\n";

} // namespace

TEST(IniFile, ReadsWithWindowsSemantics)
{
    auto ini = IniFile::fromBytes(kSample);
    struct Case
    {
        const char* section;
        const char* key;
        std::optional<QString> value;
    } cases[] = {
        {"alice", "name", QStringLiteral("Alice Smith")}, // case, blanks around "=" and value
        {"  ALICE  ", "  NAME ", QStringLiteral("Alice Smith")}, // names are trimmed
        {"Alice", "Quoted", QStringLiteral("  padded  ")}, // one pair of quotes, inside kept
        {"Alice", "Single", QStringLiteral("x")},
        {"Alice", "Half", QStringLiteral("\"open")}, // unmatched quote stays
        {"Alice", "Empty", QString()},
        {"Alice", "; Comment", std::nullopt},
        {"Alice", "Comment", std::nullopt},
        {"Alice", "DUP", QStringLiteral("first")}, // first key wins
        {"Alice", "Extra", std::nullopt}, // first section wins
        {"Alice", "NoEquals", QString()},
        {"Bob", "key", QStringLiteral("bob1")},
        {"Carol", "Key", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ini->value(c.section, c.key), c.value) << c.section << "/" << c.key;

    EXPECT_EQ(ini->integer("Alice", "Number", 5), 42);
    EXPECT_EQ(ini->integer("Alice", "Neg", 5), -7);
    EXPECT_EQ(ini->integer("Alice", "Big", 5), -1); // wraps like the 32-bit original
    EXPECT_EQ(ini->integer("Alice", "Word", 5), 0);
    EXPECT_EQ(ini->integer("Alice", "Empty", 5), 5);
    EXPECT_EQ(ini->integer("Alice", "Missing", 0x7FFFFFFF), 0x7FFFFFFF);

    EXPECT_EQ(ini->sectionNames(), (QStringList {"Alice", "bob", "ALICE"}));
    // Listing keys leaves out a line without "=", as Windows does; the section's lines keep it.
    EXPECT_EQ(ini->keys("ALICE"),
        (QStringList {"NAME", "Quoted", "Single", "Half", "Empty", "Dup", "dup", "Number", "Neg", "Big", "Word"}));
    EXPECT_EQ(ini->sectionLines("alice").last(), "NoEquals");
    EXPECT_EQ(ini->sectionLines("bob"), QStringList {"Key=bob1"});
    EXPECT_TRUE(ini->hasSection("BOB"));
    EXPECT_FALSE(ini->hasSection("carol"));
}

TEST(IniFile, ReadsWindows1252AndByteOrderMark)
{
    auto latin = IniFile::fromBytes("[M\xfcller]\nStra\xdf"
                                    "e=K\xf6ln \x80\n");
    EXPECT_EQ(latin->value(QString::fromUtf8("MÜLLER"), QString::fromUtf8("straße")), QString::fromUtf8("Köln €"));
    auto bom = IniFile::fromBytes("\xEF\xBB\xBF[S]\nk=v\n");
    EXPECT_EQ(bom->value("s", "K"), QStringLiteral("v"));
    auto card = IniFile::fromBytes("[DEVICE]\nNAME=Gr\xfc\xdf\n", IniFile::Encoding::Windows1252);
    EXPECT_EQ(card->value("device", "name"), QString::fromUtf8("Grüß"));
}

TEST(IniFile, WritesKeepTheFileLayout)
{
    TempDir dir;
    const QString path = dir.file("Users.ini");
    ASSERT_TRUE(writeFile(path, "; head\r\n[A]\r\nx = 1\r\n; note\r\n\r\n[B]\r\ny=2"));
    IniFile ini(path);
    ASSERT_TRUE(ini.setValue("a", "X", "10")); // existing key keeps its line and name
    ASSERT_TRUE(ini.setValue("A", "z", "3")); // new key after the last line of the section
    ASSERT_TRUE(ini.setValue("B", "w", "4")); // last line without line end
    ASSERT_TRUE(ini.setValue("C", "v", "\"q\"")); // new section at the end
    EXPECT_EQ(readFile(path), "; head\r\n[A]\r\nx =10\r\n; note\r\nz=3\r\n\r\n[B]\r\ny=2\r\nw=4\r\n[C]\r\nv=\"q\"\r\n");
    EXPECT_EQ(ini.value("C", "v"), QStringLiteral("q"));

    ASSERT_TRUE(ini.removeKey("A", "X"));
    ASSERT_TRUE(ini.removeKey("A", "missing"));
    ASSERT_TRUE(ini.removeSection("b"));
    ASSERT_TRUE(ini.removeSection("nothing"));
    EXPECT_EQ(readFile(path), "; head\r\n[A]\r\n; note\r\nz=3\r\n\r\n[C]\r\nv=\"q\"\r\n");

    ASSERT_TRUE(ini.writeSection("A", {"p=1", "q=2"}));
    EXPECT_EQ(readFile(path), "; head\r\n[A]\r\np=1\r\nq=2\r\n\r\n[C]\r\nv=\"q\"\r\n");

    // A fresh reader of the file sees the same.
    IniFile other(path);
    EXPECT_EQ(other.sectionNames(), (QStringList {"A", "C"}));
    EXPECT_EQ(other.value("a", "Q"), QStringLiteral("2"));
}

TEST(IniFile, NewFilesUseCrLfAndLfFilesStayLf)
{
    TempDir dir;
    IniFile fresh(dir.file("new.ini"));
    ASSERT_TRUE(fresh.setValue("S", "k", "v"));
    EXPECT_EQ(readFile(dir.file("new.ini")), "[S]\r\nk=v\r\n");

    ASSERT_TRUE(writeFile(dir.file("lf.ini"), "[S]\nk=v\n"));
    IniFile lf(dir.file("lf.ini"));
    ASSERT_TRUE(lf.setValue("S", "n", "w"));
    EXPECT_EQ(readFile(dir.file("lf.ini")), "[S]\nk=v\nn=w\n");
}

// Files shared with Windows programs keep the encoding they have and every byte nobody edited; a line
// another program wrote in its code page into a UTF-8 file reads right, and so do the lines around it.
TEST(IniFile, AFileKeepsItsEncodingAndItsUneditedBytes)
{
    struct Case
    {
        const char* name;
        QByteArray before;
        QString key, value;
        QByteArray after;
    } cases[] = {
        {"Windows-1252 file", "; Gr\xfc\xdf\r\n[S]\r\nName=M\xfcller\r\n[T]\r\nx=M\xe9mo\r\n", "City",
            QString::fromUtf8("Köln €"),
            "; Gr\xfc\xdf\r\n[S]\r\nName=M\xfcller\r\nCity=K\xf6ln \x80\r\n[T]\r\nx=M\xe9mo\r\n"},
        {"Windows-1252 file, a text the code page lacks", "[S]\r\nName=M\xfcller\r\n", "City",
            QString::fromUtf8("Łódź"),
            "[S]\r\nName=M\xfcller\r\nCity=\xc5\x81\xc3\xb3"
            "d\xc5\xba\r\n"},
        {"Windows-1252 file, a text that would read as UTF-8", "[S]\r\nName=M\xfcller\r\n", "City",
            QString::fromUtf8("Ã©"), "[S]\r\nName=M\xfcller\r\nCity=\xc3\x83\xc2\xa9\r\n"},
        {"UTF-8 file with a line of another writer in Windows-1252",
            "[S]\r\nA=M\xc3\xa9mo\r\nB=M\xc3\xbcller\r\nC=Gr\xfc\xdf\r\n", "D", QString::fromUtf8("Köln"),
            "[S]\r\nA=M\xc3\xa9mo\r\nB=M\xc3\xbcller\r\nC=Gr\xfc\xdf\r\nD=K\xc3\xb6ln\r\n"},
        {"UTF-8 file", "[S]\r\nA=M\xc3\xa9mo\r\n", "B", QString::fromUtf8("Köln"),
            "[S]\r\nA=M\xc3\xa9mo\r\nB=K\xc3\xb6ln\r\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ASSERT_TRUE(writeFile(dir.file("f.ini"), c.before));
        IniFile ini(dir.file("f.ini"));
        ASSERT_TRUE(ini.setValue("S", c.key, c.value)) << c.name;
        EXPECT_EQ(readFile(dir.file("f.ini")), c.after) << c.name;
        IniFile fresh(dir.file("f.ini"));
        EXPECT_EQ(fresh.value("S", c.key), c.value) << c.name;
        for (const QString& key : fresh.keys("S")) {
            if (key == c.key) continue;
            const QString v = fresh.value("S", key).value_or("");
            EXPECT_FALSE(v.contains(u'\u00c3')) << c.name << " " << qPrintable(key) << "=" << qPrintable(v);
        }
    }
    auto mixed = IniFile::fromBytes("[M\xfcller]\nA=M\xc3\xa9mo\nB=M\xe9mo\n");
    EXPECT_EQ(mixed->value(QString::fromUtf8("müller"), "A"), QString::fromUtf8("Mémo"));
    EXPECT_EQ(mixed->value(QString::fromUtf8("MÜLLER"), "B"), QString::fromUtf8("Mémo"));
}

TEST(IniFile, RefusesWhatWouldInjectLines)
{
    TempDir dir;
    const QString path = dir.file("x.ini");
    ASSERT_TRUE(writeFile(path, "[S]\r\nk=v\r\n"));
    IniFile ini(path);
    struct Case
    {
        QString section, key, value;
    } refused[] = {
        {"S", "k", "a\r\n[Admin]\r\nrights=all"},
        {"S", "k", "a\nb"},
        {"S", "k", "a\rb"},
        {"S", "k", QString("a") + QChar(0) + "b"},
        {"S]x", "k", "v"},
        {"S\n", "k", "v"},
        {"S", "a=b", "v"},
        {"S", "[T]", "v"},
        {"S", ";c", "v"},
        {"S", " ", "v"},
        {"S", "k\r\nj", "v"},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(ini.setValue(c.section, c.key, c.value)) << qPrintable(c.section + "/" + c.key);
        EXPECT_FALSE(ini.errorString().isEmpty());
    }
    EXPECT_FALSE(ini.writeSection("S", {"a=1", "b=x\ny"}));
    EXPECT_EQ(readFile(path), "[S]\r\nk=v\r\n");
}

// A recorder's file holds Windows-1252 only: text beyond it is refused rather than written with "?".
TEST(IniFile, ARecordersFileRefusesTextItsCodePageLacks)
{
    TempDir dir;
    const QString path = dir.file("HVConf.ini");
    const QByteArray before = "[S]\r\nk=K\xf6ln\r\n";
    ASSERT_TRUE(writeFile(path, before));
    IniFile ini(path, IniFile::Encoding::Windows1252);
    struct Case
    {
        QString key, value;
    } refused[] = {
        {"k", QString::fromUtf8("Zg\u0142oszenia")},
        {"new", QString::fromUtf8("\u65e5\u672c")},
        {QString::fromUtf8("\u0142"), "v"},
        {"k", QString::fromUtf8("\U0001F600")},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(ini.setValue("S", c.key, c.value)) << qPrintable(c.key + "=" + c.value);
        EXPECT_FALSE(ini.errorString().isEmpty());
    }
    EXPECT_FALSE(ini.writeSection("S", {"k=K\u00f6ln", QString::fromUtf8("b=\u0142")}));
    EXPECT_EQ(readFile(path), before);

    // What the code page holds goes in in it; "?" typed as such is no loss.
    ASSERT_TRUE(ini.setValue("S", "k", QString::fromUtf8("M\u00fcller \u20ac?")));
    EXPECT_EQ(readFile(path), "[S]\r\nk=M\xfcller \x80?\r\n");
}

TEST(IniFile, NoticesAnotherWriter)
{
    TempDir dir;
    const QString path = dir.file("x.ini");
    IniFile reader(path);
    EXPECT_EQ(reader.value("S", "k"), std::nullopt);
    IniFile writer(path);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(writer.setValue("S", "k", QString::number(i))); // same size each time
        EXPECT_EQ(reader.value("S", "k"), QString::number(i));
    }
    // The reader's own write does not lose the writer's keys.
    ASSERT_TRUE(writer.setValue("S", "other", "1"));
    ASSERT_TRUE(reader.setValue("S", "mine", "2"));
    EXPECT_EQ(writer.keys("S"), (QStringList {"k", "other", "mine"}));
    {
        IniFile::Pin pin(reader); // one version for a loop over many keys
        ASSERT_TRUE(writer.setValue("S", "k", "pinned"));
        EXPECT_EQ(reader.value("S", "k"), QStringLiteral("2"));
    }
    EXPECT_EQ(reader.value("S", "k"), QStringLiteral("pinned"));
    // A pin taken right after another one ended still looks: no version outlives a change.
    ASSERT_TRUE(writer.setValue("S", "k", "newer"));
    {
        IniFile::Pin again(reader);
        EXPECT_EQ(reader.value("S", "k"), QStringLiteral("newer"));
    }
    QFile::remove(path);
    EXPECT_FALSE(reader.hasSection("S"));
}

// A read-only file in a folder its writer may change: the write fails, the file stays. The writer is a
// second program, run as an unprivileged user where the test runs as root (whose rights ignore permissions).
TEST(IniFile, WriteFailsCleanlyOnReadOnlyFile)
{
    TempDir dir;
    const QString path = dir.file("ro.ini");
    ASSERT_TRUE(writeFile(path, "[Shared]\nk=v\n"));
    QFile::setPermissions(path, QFileDevice::ReadOwner);
    QStringList writer {testsupport::binaryDir() + "/settings_writer", "once", path, "k", "5000"};
    if (::geteuid() == 0) {
        for (const QString& p : {dir.path(), path}) {
            ASSERT_EQ(::chown(QFile::encodeName(p).constData(), 65534, 65534), 0);
        }
        writer = QStringList {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"} + writer;
    }
    QByteArray out;
    EXPECT_EQ(testsupport::runProgram(writer.first(), writer.mid(1), &out), 3) << out.constData();
    EXPECT_EQ(out.trimmed(), "the file is read-only");
    EXPECT_EQ(readFile(path), "[Shared]\nk=v\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"ro.ini"});
    IniFile ini(path);
    EXPECT_EQ(ini.value("Shared", "k"), QStringLiteral("v"));
}

// Files that Windows programs wrote or will read: bare CR line ends and NUL bytes at the end.
TEST(IniFile, ReadsAndWritesLineEndsAndNulTailAsWindowsDoes)
{
    struct Case
    {
        const char* name;
        QByteArray before;
        QStringList sections;
        QStringList keysOfB;
        QByteArray after; // after setValue("B", "y", "3")
    } cases[] = {
        {"bare CR", "[A]\rk=1\r[B]\rx=2\r", {"A", "B"}, {"x"}, "[A]\rk=1\r[B]\rx=2\ry=3\r"},
        {"bare CR, no end", "[A]\rk=1\r[B]\rx=2", {"A", "B"}, {"x"}, "[A]\rk=1\r[B]\rx=2\ry=3\r"},
        {"mixed", "[A]\r\nk=1\r[B]\nx=2\r\n", {"A", "B"}, {"x"}, "[A]\r\nk=1\r[B]\nx=2\r\ny=3\r\n"},
        {"NUL tail", QByteArray("[A]\r\nk=1\r\n[B]\r\nx=2\r\n\0\0\0", 23), {"A", "B"}, {"x"},
            QByteArray("[A]\r\nk=1\r\n[B]\r\nx=2\r\ny=3\r\n\0\0\0", 28)},
        {"NUL tail after the last line", QByteArray("[A]\r\nk=1\r\n[B]\r\nx=2\0\0", 20), {"A", "B"}, {"x"},
            QByteArray("[A]\r\nk=1\r\n[B]\r\nx=2\r\ny=3\r\n\0\0", 27)},
        {"NUL tail, new section", QByteArray("[A]\nk=1\n\0", 9), {"A"}, {}, QByteArray("[A]\nk=1\n[B]\ny=3\n\0", 17)},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const QString path = dir.file(QString::fromLatin1(c.name) + ".ini");
        ASSERT_TRUE(writeFile(path, c.before));
        IniFile ini(path);
        EXPECT_EQ(ini.sectionNames(), c.sections) << c.name;
        EXPECT_EQ(ini.keys("B"), c.keysOfB) << c.name;
        EXPECT_EQ(ini.value("A", "k"), QStringLiteral("1")) << c.name;
        EXPECT_EQ(ini.sectionLines("B").size(), c.keysOfB.size()) << c.name; // the NUL bytes are no line
        ASSERT_TRUE(ini.setValue("B", "y", "3")) << c.name;
        EXPECT_EQ(readFile(path), c.after) << c.name;
        EXPECT_EQ(IniFile(path).value("b", "Y"), QStringLiteral("3")) << c.name;
    }
}

TEST(IniFile, WriteWithoutSectionNameFails)
{
    TempDir dir;
    const QString path = dir.file("x.ini");
    ASSERT_TRUE(writeFile(path, "[S]\r\nk=v\r\n"));
    IniFile ini(path);
    for (const QString& section : {QString(), QString(""), QString("  ")}) {
        EXPECT_FALSE(ini.setValue(section, "k", "v"));
        EXPECT_FALSE(ini.errorString().isEmpty());
        EXPECT_FALSE(ini.writeSection(section, {"a=1"}));
        EXPECT_FALSE(ini.removeKey(section, "k"));
        EXPECT_FALSE(ini.removeSection(section));
        EXPECT_FALSE(ini.errorString().isEmpty());
    }
    EXPECT_EQ(readFile(path), "[S]\r\nk=v\r\n");
}

TEST(IniFileTransaction, ReadsItsOwnWritesAndReplacesTheFileOnce)
{
    TempDir dir;
    const QString path = dir.file("Users.ini");
    ASSERT_TRUE(writeFile(path, "; users\r\n[Counter]\r\nNext=7\r\n[Old]\r\na=1\r\n"));
    IniFile ini(path);
    IniFile other(path); // another reader of the file
    const quint64 before = platform::SharedTextFile::replacements();
    {
        IniFile::Transaction t(ini);
        ASSERT_TRUE(t.isActive()) << qPrintable(t.errorString());
        const int next = t->integer("Counter", "Next", 1);
        ASSERT_TRUE(t->setValue("Counter", "Next", QString::number(next + 1)));
        EXPECT_EQ(t->integer("counter", "NEXT", 1), 8);
        ASSERT_TRUE(t->writeSection("User1", {"Name=Ann", "Rights=3"}));
        EXPECT_EQ(ini.keys("user1"), (QStringList {"Name", "Rights"})); // the engine itself sees it too
        ASSERT_TRUE(t->removeSection("Old"));
        EXPECT_FALSE(t->hasSection("old"));
        ASSERT_TRUE(ini.setValue("User1", "Group", "Typists")); // joins the transaction
        EXPECT_EQ(readFile(path), "; users\r\n[Counter]\r\nNext=7\r\n[Old]\r\na=1\r\n"); // nothing written yet
        EXPECT_EQ(platform::SharedTextFile::replacements(), before);
        EXPECT_TRUE(t.commit()) << qPrintable(t.errorString());
    }
    EXPECT_EQ(platform::SharedTextFile::replacements(), before + 1);
    EXPECT_EQ(readFile(path), "; users\r\n[Counter]\r\nNext=8\r\n[User1]\r\nName=Ann\r\nRights=3\r\nGroup=Typists\r\n");
    EXPECT_EQ(other.value("user1", "group"), QStringLiteral("Typists"));
}

// A write given a batch leaves its file system's flush to the batch's commit; once it is let go, the
// writes are flushed on their own again. The same for a log appended to in place.
TEST(IniFileTransaction, AWriteGivenAFlushBatchLeavesItsFlushToTheBatch)
{
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "appended in place" : "replaced");
        TempDir dir;
        const QString path = dir.file("SysLog.ini");
        ASSERT_TRUE(writeFile(path, "[INFO]\r\nNUM_RECORDS=0\r\n"));
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(dir.path()).constData(), &st), 0);
        IniFile ini(path);
        ini.setAppendInPlace(inPlace);
        platform::FlushBatch batch;
        {
            IniFile::Transaction t(ini);
            ASSERT_TRUE(t.isActive()) << qPrintable(t.errorString());
            ini.flushInto(&batch);
            ASSERT_TRUE(t->writeSection("RECORD00000000", {"OPERATION=5"}));
            ASSERT_TRUE(t->setValue("INFO", "NUM_RECORDS", "1"));
            EXPECT_TRUE(t.commit()) << qPrintable(t.errorString());
            ini.flushInto(nullptr);
        }
        const platform::FlushBatch::Owed owed = batch.owed();
        ASSERT_EQ(owed.size(), 1u);
        EXPECT_EQ(owed.begin()->first, st.st_dev);
        EXPECT_TRUE(batch.commit());
        EXPECT_TRUE(batch.empty());
        ASSERT_TRUE(ini.setValue("INFO", "NOTE", "again"));
        EXPECT_TRUE(batch.empty());
        EXPECT_FALSE(batch.commit());
    }
}

TEST(IniFileTransaction, NothingIsWrittenOnAbortOrFailure)
{
    TempDir dir;
    const QString path = dir.file("sub/x.ini");
    QDir(dir.path()).mkpath("sub");
    const QByteArray original = "[S]\r\nk=v\r\n";
    ASSERT_TRUE(writeFile(path, original));
    IniFile ini(path);
    {
        IniFile::Transaction t(ini);
        ASSERT_TRUE(t->setValue("S", "k", "changed"));
        ASSERT_TRUE(t->setValue("T", "n", "1"));
    } // ends without commit
    EXPECT_EQ(readFile(path), original);
    EXPECT_EQ(ini.value("S", "k"), QStringLiteral("v"));
    EXPECT_FALSE(ini.hasSection("T"));
    {
        IniFile::Transaction t(ini);
        ASSERT_TRUE(t->setValue("S", "k", "changed"));
        t.abort();
        EXPECT_FALSE(t.commit());
    }
    EXPECT_EQ(ini.value("S", "k"), QStringLiteral("v"));
    {
        // An inner transaction that is abandoned spoils the outer one.
        IniFile::Transaction outer(ini);
        ASSERT_TRUE(outer->setValue("S", "a", "1"));
        {
            IniFile::Transaction inner(ini);
            ASSERT_TRUE(inner.isActive());
            ASSERT_TRUE(inner->setValue("S", "b", "2"));
        }
        EXPECT_FALSE(outer.commit());
        EXPECT_FALSE(outer.errorString().isEmpty());
    }
    EXPECT_EQ(readFile(path), original);
    EXPECT_FALSE(ini.value("S", "a").has_value());
    {
        // The file cannot be replaced: the commit says so and the engine reads the file as it was.
        IniFile::Transaction t(ini);
        ASSERT_TRUE(t->setValue("S", "k", "lost"));
        ASSERT_TRUE(QDir(dir.file("sub")).removeRecursively());
        EXPECT_FALSE(t.commit());
        EXPECT_FALSE(t.errorString().isEmpty());
    }
    EXPECT_NE(ini.value("S", "k"), QStringLiteral("lost"));
}

TEST(IniFileTransaction, LockedFileAndOtherThreads)
{
    TempDir dir;
    const QString path = dir.file("x.ini");
    IniFile first(path), second(path);
    {
        IniFile::Transaction holder(first);
        ASSERT_TRUE(holder.isActive());
        platform::SharedTextFile::setLockTimeout(100);
        IniFile::Transaction t(second); // another engine, as another program would be
        EXPECT_FALSE(t.isActive());
        EXPECT_FALSE(t.errorString().isEmpty());
        EXPECT_FALSE(t.commit());
        EXPECT_FALSE(second.setValue("S", "k", "v"));
        platform::SharedTextFile::setLockTimeout(60000);
        ASSERT_TRUE(holder->setValue("S", "mine", "1"));
        // A thread writing through the same engine waits for the transaction and loses nothing.
        std::thread other([&] { EXPECT_TRUE(first.setValue("S", "theirs", "2")); });
        ASSERT_TRUE(holder->setValue("S", "mine2", "3"));
        EXPECT_TRUE(holder.commit());
        other.join();
    }
    EXPECT_EQ(IniFile(path).keys("S"), (QStringList {"mine", "mine2", "theirs"}));
}

// The index after a series of changes is the one a fresh parse of the written bytes gives.
TEST(IniFile, ChangedIndexMatchesAFreshParse)
{
    auto ini = IniFile::fromBytes("; c\n[A]\nk=1\n\n[B]\nx=2\n; after the last key\n\n[a]\nk=shadow\n");
    // Each new key is looked up at once, so the large section's key table grows with it.
    for (int i = 0; i < 140; ++i) {
        const QString key = QStringLiteral("key%1").arg(i);
        ASSERT_TRUE(ini->setValue("B", key, QString::number(i)));
        ASSERT_EQ(ini->value("B", key), QString::number(i)) << i;
    }
    ASSERT_TRUE(ini->setValue("b", "KEY7", "seven")); // a large section: found through its key table
    for (const char* key : {"key8", "key139"}) // the lines after a longer value moved
        EXPECT_EQ(ini->value("B", key), QString(key).mid(3)) << key;
    ASSERT_TRUE(ini->removeKey("B", "key3"));
    // Keys taken out one by one, each lookup after through the table: the rest still found, the removed not.
    for (int i = 100; i < 140; i += 2) ASSERT_TRUE(ini->removeKey("B", QStringLiteral("key%1").arg(i)));
    for (int i = 99; i < 140; ++i)
        EXPECT_EQ(ini->value("B", QStringLiteral("KEY%1").arg(i)).has_value(), i < 100 || i % 2) << i;
    ASSERT_TRUE(ini->setValue("C", "n", "1"));
    ASSERT_TRUE(ini->removeSection("A")); // the shadowed [a] comes forward
    ASSERT_TRUE(ini->writeSection("C", {"p=1", "NoEquals"}));
    auto fresh = IniFile::fromBytes(ini->bytes());
    EXPECT_EQ(ini->sectionNames(), fresh->sectionNames());
    EXPECT_EQ(ini->sectionNames(), (QStringList {"B", "a", "C"}));
    for (const QString& s : fresh->sectionNames()) {
        EXPECT_EQ(ini->keys(s), fresh->keys(s));
        EXPECT_EQ(ini->sectionLines(s), fresh->sectionLines(s));
        for (const QString& k : fresh->keys(s)) EXPECT_EQ(ini->value(s, k), fresh->value(s, k));
    }
    EXPECT_EQ(ini->value("A", "k"), QStringLiteral("shadow"));
    EXPECT_EQ(ini->value("B", "key7"), QStringLiteral("seven"));
    EXPECT_FALSE(ini->value("B", "key3").has_value());
    EXPECT_EQ(ini->keys("B").size(), 120);
    EXPECT_TRUE(ini->bytes().contains("x=2\n; after the last key\nkey0=0\n"));
    EXPECT_TRUE(ini->bytes().contains("key139=139\n\n[a]"));
}

// A list grown and emptied key by key in one large section (the lists of copies a run keeps): every key
// there is found, every key taken out is not, and the index stays the one a fresh parse gives. A name
// written twice in the file is found at its second line once the first is gone.
TEST(IniFile, AListGrownAndEmptiedKeyByKeyMatchesAFreshParse)
{
    auto ini = IniFile::fromBytes("[List]\nEntries=0\ndup=first\n[After]\nx=1\n");
    std::mt19937 rng(7);
    std::set<int> there;
    for (int i = 0; i < 3000; ++i) {
        ASSERT_TRUE(ini->setValue("List", QStringLiteral("Path%1").arg(i), QStringLiteral("/copies/%1.dss").arg(i)));
        there.insert(i);
        if (i == 1500) {
            ASSERT_TRUE(ini->writeSection("Other", {"dup=x"}));
        }
        if (i % 3 == 0) {
            const int gone = int(rng() % unsigned(i + 1));
            ASSERT_TRUE(ini->removeKey("List", QStringLiteral("path%1").arg(gone)));
            there.erase(gone);
        }
        const int asked = int(rng() % unsigned(i + 1));
        ASSERT_EQ(ini->value("List", QStringLiteral("PATH%1").arg(asked)).has_value(), there.count(asked) == 1) << i;
    }
    ASSERT_TRUE(ini->setValue("List", "Entries", QString::number(there.size())));
    QByteArray twice = ini->bytes();
    twice.replace("[After]", "DUP=second\n[After]");
    ini = IniFile::fromBytes(twice);
    (void)ini->value("List", "Path1"); // builds the key table
    ASSERT_TRUE(ini->removeKey("List", "dup"));
    EXPECT_EQ(ini->value("List", "dup"), QStringLiteral("second"));
    for (int i = 0; i < 3000; i += 2) ASSERT_TRUE(ini->removeKey("List", QStringLiteral("Path%1").arg(i)));
    auto fresh = IniFile::fromBytes(ini->bytes());
    EXPECT_EQ(ini->keys("List"), fresh->keys("List"));
    for (int i = 0; i < 3000; ++i) {
        const QString key = QStringLiteral("Path%1").arg(i);
        EXPECT_EQ(ini->value("List", key), fresh->value("List", key)) << i;
        EXPECT_EQ(ini->value("List", key).has_value(), i % 2 == 1 && there.count(i) == 1) << i;
    }
    EXPECT_EQ(ini->value("After", "x"), QStringLiteral("1"));
    EXPECT_EQ(ini->value("Other", "dup"), QStringLiteral("x"));
}

// A key added to a section whose header ended the file without a line end goes under that header, also
// once a new section went in behind it.
TEST(IniFile, AKeyOfAHeaderThatEndedTheFileGoesUnderIt)
{
    struct Case
    {
        const char* name;
        QByteArray before, after;
    } cases[] = {
        {"alone", "[INFO]", "[INFO]\r\nN=1\r\n[R]\r\nx=1\r\n"},
        {"after another", "[A]\nk=1\n[INFO]", "[A]\nk=1\n[INFO]\nN=1\n[R]\nx=1\n"},
        {"NUL tail", QByteArray("[INFO]\0\0", 8), QByteArray("[INFO]\r\nN=1\r\n[R]\r\nx=1\r\n\0\0", 25)},
        {"with a line end", "[INFO]\n", "[INFO]\nN=1\n[R]\nx=1\n"},
    };
    for (const auto& c : cases) {
        auto ini = IniFile::fromBytes(c.before);
        ASSERT_TRUE(ini->writeSection("R", {"x=1"})) << c.name;
        ASSERT_TRUE(ini->setValue("INFO", "N", "1")) << c.name;
        EXPECT_EQ(ini->bytes(), c.after) << c.name;
        auto fresh = IniFile::fromBytes(ini->bytes());
        EXPECT_EQ(fresh->value("INFO", "N"), QStringLiteral("1")) << c.name;
        EXPECT_EQ(fresh->value("R", "x"), QStringLiteral("1")) << c.name;
        EXPECT_EQ(ini->keys("INFO"), fresh->keys("INFO")) << c.name;
    }
}

// A reader in a burst of lookups (which may reuse a check of the file made a moment before) still sees
// a write of this process at its next lookup, and another program's write as soon as it keeps looking.
TEST(IniFile, ReaderThatKeepsLookingSeesEveryChange)
{
    TempDir dir;
    const QString path = dir.file("busy.ini");
    ASSERT_TRUE(writeFile(path, "[Shared]\r\nk=0\r\n"));
    IniFile reader(path), writer(path);
    for (int round = 1; round <= 3; ++round) {
        for (int i = 0; i < 100; ++i) ASSERT_EQ(reader.value("Shared", "k"), QString::number(round - 1));
        ASSERT_TRUE(writer.setValue("Shared", "k", QString::number(round)));
        EXPECT_EQ(reader.value("Shared", "k"), QString::number(round));
    }

    QProcess other;
    other.start(testsupport::binaryDir() + "/settings_writer", {"once", path, "fresh", "10000"});
    ASSERT_TRUE(other.waitForStarted());
    // Looking all the while: the new key turns up once the other program wrote it.
    QElapsedTimer waited;
    waited.start();
    bool seen = false;
    while (!seen && waited.elapsed() < 60000) seen = reader.value("Shared", "fresh") == QStringLiteral("1");
    ASSERT_TRUE(other.waitForFinished(60000));
    EXPECT_EQ(other.exitCode(), 0);
    EXPECT_TRUE(seen);
    EXPECT_EQ(reader.value("Shared", "k"), QStringLiteral("3"));
}

namespace {

QByteArray utf16(const QString& text, bool mark = true)
{
    QByteArray out(mark ? "\xFF\xFE" : "");
    for (const QChar c : text) out += char(c.unicode() & 0xFF) + QByteArray(1, char(c.unicode() >> 8));
    return out;
}

} // namespace

// Windows programs write INI files in UTF-16 (little-endian, with a byte-order mark or, some of them, without
// one): such a file is read, and written back in UTF-16 as it was; one that would not read back as it was
// (an odd length) is left as it is, with the reason. A file in 8 bits padded with NUL bytes stays in 8 bits.
TEST(IniFileEncoding, Utf16FilesAreReadAndWrittenInUtf16)
{
    const QString text = QString::fromUtf8("; Büro\r\n[Sec]\r\nName=Müller\r\nOrt=Köln\r\n");
    struct Case
    {
        const char* name;
        QByteArray before;
        QString key, value;
        QByteArray after; // empty: refused
    } cases[] = {
        {"a value changed", utf16(text), "Name", QString::fromUtf8("Groß"),
            utf16(QString::fromUtf8("; Büro\r\n[Sec]\r\nName=Groß\r\nOrt=Köln\r\n"))},
        {"a key added", utf16(text), "Neu", QString::fromUtf8("Ärger"),
            utf16(text + QString::fromUtf8("Neu=Ärger\r\n"))},
        {"an odd length", utf16(text) + 'x', "Name", "x", {}},
        {"no byte-order mark, a value changed", utf16(text, false), "Name", QString::fromUtf8("Groß"),
            utf16(QString::fromUtf8("; Büro\r\n[Sec]\r\nName=Groß\r\nOrt=Köln\r\n"), false)},
        {"no byte-order mark, a key added", utf16(text, false), "Neu", QString::fromUtf8("Ärger"),
            utf16(text + QString::fromUtf8("Neu=Ärger\r\n"), false)},
        {"no byte-order mark, an odd length", utf16(text, false) + 'x', "Name", "x", {}},
        {"8 bits padded with NUL bytes", text.toUtf8() + QByteArray(6, '\0'), "Neu", "1",
            text.toUtf8() + "Neu=1\r\n" + QByteArray(6, '\0')},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const QString path = dir.file("w.ini");
        ASSERT_TRUE(writeFile(path, c.before)) << c.name;
        IniFile ini(path);
        EXPECT_EQ(ini.value("Sec", "Name"), QString::fromUtf8("Müller")) << c.name;
        EXPECT_EQ(ini.keys("Sec"), (QStringList {"Name", "Ort"})) << c.name;
        EXPECT_EQ(ini.setValue("Sec", c.key, c.value), !c.after.isEmpty()) << c.name;
        EXPECT_EQ(readFile(path), c.after.isEmpty() ? c.before : c.after) << c.name;
        if (c.after.isEmpty()) {
            EXPECT_TRUE(ini.errorString().contains("UTF-16")) << c.name << qPrintable(ini.errorString());
        } else {
            EXPECT_EQ(IniFile(path).value("Sec", c.key), c.value) << c.name;
        }
    }
}

// Files that Windows programs read too take new text in Windows-1252 where it fits, as their templates are:
// also one that is ASCII so far. One in UTF-8 already stays so, and so does text the code page lacks. The
// system's own files stay UTF-8.
TEST(IniFileEncoding, FilesSharedWithWindowsTakeNewTextInTheirCodePage)
{
    const QString mueller = QString::fromUtf8("Müller");
    struct Case
    {
        const char* name;
        IniFile::Encoding encoding;
        QByteArray before;
        QString value;
        QByteArray after;
    } cases[] = {
        {"ASCII so far", IniFile::Encoding::SharedWithWindows, "[GROUP]\r\nEinkauf=1\r\n", mueller,
            "[GROUP]\r\nEinkauf=1\r\nName=M\xfcller\r\n"},
        {"new file", IniFile::Encoding::SharedWithWindows, "", mueller, "[GROUP]\r\nName=M\xfcller\r\n"},
        {"in the code page", IniFile::Encoding::SharedWithWindows, "[GROUP]\r\nOrt=K\xf6ln\r\n", mueller,
            "[GROUP]\r\nOrt=K\xf6ln\r\nName=M\xfcller\r\n"},
        {"in UTF-8 already", IniFile::Encoding::SharedWithWindows, "[GROUP]\r\nOrt=K\xc3\xb6ln\r\n", mueller,
            "[GROUP]\r\nOrt=K\xc3\xb6ln\r\nName=M\xc3\xbcller\r\n"},
        {"with a UTF-8 byte-order mark", IniFile::Encoding::SharedWithWindows, "\xEF\xBB\xBF[GROUP]\r\n", mueller,
            "\xEF\xBB\xBF[GROUP]\r\nName=M\xc3\xbcller\r\n"},
        {"beyond the code page", IniFile::Encoding::SharedWithWindows, "[GROUP]\r\n", QString::fromUtf8("Müller 中"),
            "[GROUP]\r\nName=M\xc3\xbcller \xe4\xb8\xad\r\n"},
        {"the system's own", IniFile::Encoding::Utf8, "[GROUP]\r\nEinkauf=1\r\n", mueller,
            "[GROUP]\r\nEinkauf=1\r\nName=M\xc3\xbcller\r\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const QString path = dir.file("Select.ini");
        if (!c.before.isEmpty()) {
            ASSERT_TRUE(writeFile(path, c.before)) << c.name;
        }
        IniFile ini(path, c.encoding);
        ASSERT_TRUE(ini.setValue("GROUP", "Name", c.value)) << c.name;
        EXPECT_EQ(readFile(path), c.after) << c.name;
        EXPECT_EQ(IniFile(path).value("GROUP", "Name"), c.value) << c.name;
    }
    // One engine of the process for a file that one caller knows to be shared with Windows programs.
    TempDir dir;
    const QString path = dir.file("Users.ini");
    ASSERT_TRUE(writeFile(path, "[a]\r\nNAME=x\r\n"));
    auto mine = IniFile::shared(path);
    ASSERT_EQ(IniFile::shared(path, IniFile::Encoding::SharedWithWindows), mine);
    ASSERT_TRUE(mine->setValue("a", "NAME", mueller));
    EXPECT_EQ(readFile(path), "[a]\r\nNAME=M\xfcller\r\n");
}

// Many sections removed at once leave the file as removing them one by one does, and an index that a fresh
// parse of the written bytes gives.
TEST(IniFile, SectionsRemovedTogetherAsOneByOne)
{
    struct Case
    {
        const char* name;
        QByteArray before;
        QStringList removed;
    } cases[] = {
        {"first, middle and last", "[A]\nk=1\n[B]\nk=2\n; c\n[C]\nk=3\n[D]\nk=4", {"A", "c", "D"}},
        {"text before the first and a NUL tail",
            QByteArray("\xEF\xBB\xBF; head\n[A]\nk=1\n[B]\nk=2\n") + QByteArray(2, '\0'), {"b", "missing", ""}},
        {"a shadowed section comes forward", "[A]\nk=1\n[B]\nk=2\n[a]\nk=shadow\n", {"A"}},
        {"every one", "[A]\r\nk=1\r\n[B]\r\n", {"B", "A"}},
        {"none there", "[A]\nk=1\n", {"X"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto together = IniFile::fromBytes(c.before), oneByOne = IniFile::fromBytes(c.before);
        ASSERT_TRUE(together->removeSections(c.removed));
        for (const QString& s : c.removed) {
            if (!s.isEmpty()) {
                ASSERT_TRUE(oneByOne->removeSection(s));
            }
        }
        EXPECT_EQ(together->bytes(), oneByOne->bytes());
        // The index follows: a key set after the removal lands in its own section.
        for (const QString& s : together->sectionNames()) ASSERT_TRUE(together->setValue(s, "added", s));
        auto fresh = IniFile::fromBytes(together->bytes());
        EXPECT_EQ(together->sectionNames(), fresh->sectionNames());
        for (const QString& s : fresh->sectionNames()) {
            EXPECT_EQ(together->keys(s), fresh->keys(s));
            EXPECT_EQ(fresh->value(s, "added"), s);
        }
    }
}
