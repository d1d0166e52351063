// Whole dictation files encrypted and decrypted into copies and in place.
#include "dictfile/crypt/CFileEncryptor.h"
#include "dictfile/tests/DictationFixture.h"

#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// Hidden files are listed too, so a forgotten temporary file with a leading dot also shows.
// Sorting by name lets tests compare the whole list.
QStringList folderEntries(const TempDir& dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Block 1 outside the encryption fields, the plain tags and the plain parts of audio blocks.
void expectReadableParts(const QByteArray& plain, const QByteArray& enc)
{
    // A failed ASSERT leaves only this helper, not the test that called it; it keeps the block
    // loop from running over files of different size.
    ASSERT_EQ(enc.size() % 512, 0);
    ASSERT_EQ(enc.size(), plain.size());
    EXPECT_EQ(enc.mid(1, 3), "enc");
    EXPECT_EQ(enc[0], plain[0]);
    // Together with the next check this covers bytes 8 to 325 and 348 to 511. The gap of 22 bytes
    // from 326 on belongs to the encryption and starts with the version.
    EXPECT_EQ(enc.mid(8, 318), plain.mid(8, 318));
    EXPECT_EQ(enc.mid(348, 164), plain.mid(348, 164));
    // Read as unsigned, since a plain char could turn a count above 127 negative and make every
    // block look like audio.
    const int headerBlocks = uchar(plain[0]);
    for (int n = 1; n < enc.size() / 512; ++n) {
        const QByteArray p = plain.mid(n * 512, 512), e = enc.mid(n * 512, 512);
        // Tags count in either case, so the lookup uses upper case while the comparisons below use
        // the bytes as written.
        const QByteArray tag = p.left(16).toUpper();
        if (n >= headerBlocks) {
            // In an audio block the first 6 and the last 10 bytes stay plain; the 496 between them
            // are encrypted.
            EXPECT_EQ(e.left(6), p.left(6)) << n;
            EXPECT_EQ(e.mid(502), p.mid(502)) << n;
            EXPECT_NE(e.mid(6, 496), p.mid(6, 496)) << n;
        } else if (tag == "HL/PH9607_000000" || tag == "HL___9607_000000" || tag == "HL___0607_000000") {
            // Blocks with these tags are not encrypted at all.
            EXPECT_EQ(e, p) << n;
        } else if (tag == "HL___0504_000000" || tag == "HL___1008_000000") {
            EXPECT_EQ(e.left(16), p.left(16)) << n;
            // Here only the 16-byte tag stays readable, so the kind of block can be told without
            // the password.
            EXPECT_NE(e.mid(16), p.mid(16)) << n;
        } else {
            // A header block without a known tag has nothing to keep plain, so its first 16 bytes
            // must differ already.
            EXPECT_NE(e.left(16), p.left(16)) << n;
        }
    }
}

// One combination of encryption version, kind of dictation and way of calling.
struct RoundTrip
{
    int version;
    bool ds2;
    int audioType;
    bool inPlace;
    // Writes the block tags in lower case, which must not change how the blocks are treated.
    bool lowerCaseTags;
};

class FileRoundTrip : public ::testing::TestWithParam<RoundTrip>
{ };

TEST_P(FileRoundTrip, PlainEncryptedPlainIsByteIdentical)
{
    const RoundTrip c = GetParam();
    TempDir dir;
    const QByteArray plain = fixture::build({c.ds2, c.audioType, 9, c.lowerCaseTags, 3u + c.audioType});
    // Audio types from 6 on take the ds2 extension even when the flag is false, as in the row with
    // type 6.
    const QString ext = c.ds2 || c.audioType >= 6 ? "ds2" : "dss";
    const QString original = dir.file("Dict." + ext);
    ASSERT_TRUE(writeFile(original, plain));

    // The calls take the name by reference and put the name really used into it: "Copy.dss" comes
    // back as "Copy.ds2", as encrypted files carry that extension.
    QString encName = c.inPlace ? original : dir.file("Copy.dss");
    const bool encrypted = c.inPlace ? CFileEncryptor::EncryptFileInPlace(encName, "pass word", c.version).ok()
                                     : CFileEncryptor::EncryptCopy(original, encName, "pass word", c.version).ok();
    ASSERT_TRUE(encrypted);
    EXPECT_EQ(QFileInfo(encName).fileName(), c.inPlace ? "Dict.ds2" : "Copy.ds2");
    EXPECT_TRUE(CFileEncryptor::IsEncryptedFile(encName));
    // In place, a .dss original is gone because the result has a new name. A .ds2 original keeps
    // its name, and a copy leaves its source alone.
    EXPECT_EQ(QFileInfo::exists(original), !c.inPlace || ext == "ds2");
    const QByteArray enc = readFile(encName);
    expectReadableParts(plain, enc);
    EXPECT_EQ(uchar(enc[326]), c.version);

    EXPECT_TRUE(CFileEncryptor::DecryptHeaderCheck(encName, "pass word"));
    // The wrong password differs only in the case of its last letter.
    EXPECT_FALSE(CFileEncryptor::DecryptHeaderCheck(encName, "pass worD"));

    QString plainName = c.inPlace ? encName : dir.file("Back.ds2");
    const bool decrypted = c.inPlace ? CFileEncryptor::DecryptFileInPlace(plainName, "pass word").ok()
                                     : CFileEncryptor::DecryptCopy(encName, plainName, "pass word").ok();
    ASSERT_TRUE(decrypted);
    // The extension follows the decrypted dictation and not the requested name, so "Back.ds2"
    // becomes "Back.dss" for the older kinds.
    EXPECT_EQ(QFileInfo(plainName).fileName(), (c.inPlace ? "Dict." : "Back.") + ext);
    EXPECT_EQ(readFile(plainName), plain);
    // Nothing else is left in the folder: no temporary files.
    const int expected = c.inPlace ? 1 : 3;
    EXPECT_EQ(folderEntries(dir).size(), expected) << folderEntries(dir).join(' ').toStdString();
}

// Both versions run in place as well as into copies, and lower-case tags are tried once each way.
INSTANTIATE_TEST_SUITE_P(Families, FileRoundTrip,
    ::testing::Values(RoundTrip {1, false, 0, false, false}, RoundTrip {1, false, 1, true, false},
        RoundTrip {2, false, 2, false, false}, RoundTrip {2, false, 3, true, false},
        RoundTrip {1, false, 6, true, false}, RoundTrip {2, true, 7, false, false}, RoundTrip {2, true, 1, true, false},
        RoundTrip {1, false, 1, false, true}, RoundTrip {2, true, 7, true, true}));

TEST(FileCrypt, WrongPasswordLeavesNothingBehind)
{
    TempDir dir;
    const QByteArray plain = fixture::build({});
    ASSERT_TRUE(writeFile(dir.file("A.dss"), plain));
    QString name = dir.file("A.dss");
    // On success name is changed to A.ds2, and the rest of the test works with that.
    ASSERT_TRUE(CFileEncryptor::EncryptFileInPlace(name, "right one", 1));
    const QByteArray enc = readFile(name);

    QString target = dir.file("Out.dss");
    EXPECT_FALSE(CFileEncryptor::DecryptCopy(name, target, "wrong one"));
    QString inPlace = name;
    EXPECT_FALSE(CFileEncryptor::DecryptFileInPlace(inPlace, "wrong one"));
    // A refused call must leave the caller's name as it was, along with the file's bytes.
    EXPECT_EQ(inPlace, name);
    EXPECT_EQ(readFile(name), enc);
    // Neither the target of the copy nor a temporary file may remain.
    EXPECT_EQ(folderEntries(dir), QStringList {"A.ds2"});

    // A version other than 1 and 2 counts as a wrong password.
    QByteArray bad = enc;
    // Byte 326 is the version. Everything else is intact and the password is right, so the refusal
    // can come only from this byte.
    bad[326] = 3;
    ASSERT_TRUE(writeFile(dir.file("Bad.ds2"), bad));
    EXPECT_FALSE(CFileEncryptor::DecryptHeaderCheck(dir.file("Bad.ds2"), "right one"));
    EXPECT_FALSE(CFileEncryptor::DecryptHeaderCheck(dir.file("A.dss-missing"), "right one"));
}

TEST(FileCrypt, RefusalsAndNames)
{
    TempDir dir;
    const QByteArray plain = fixture::build({});
    ASSERT_TRUE(writeFile(dir.file("A.dss"), plain));
    QString name = dir.file("A.dss");
    QString target = dir.file("T.dss");
    // Passwords of 3 and 17 characters are refused, while 4 are enough in the calls further down.
    // The third call has a good password but an unknown version.
    EXPECT_FALSE(CFileEncryptor::EncryptCopy(name, target, "abc", 1));
    EXPECT_FALSE(CFileEncryptor::EncryptCopy(name, target, "abcdefghijklmnopq", 1));
    EXPECT_FALSE(CFileEncryptor::EncryptCopy(name, target, "abcd", 3));
    EXPECT_FALSE(CFileEncryptor::DecryptCopy(name, target, "abcd")); // plain source
    EXPECT_FALSE(CFileEncryptor::DecryptFileInPlace(name, "abcd"));
    EXPECT_FALSE(CFileEncryptor::EncryptCopy(dir.file("missing.dss"), target, "abcd", 1));
    // None of the refused calls may have created its target.
    EXPECT_EQ(folderEntries(dir), QStringList {"A.dss"});

    // A taken name is numbered; an encrypted source is refused.
    ASSERT_TRUE(writeFile(dir.file("A.ds2"), "other"));
    // The encrypted name would be A.ds2, which is taken, so the result gets a number and the other
    // file stays untouched.
    ASSERT_TRUE(CFileEncryptor::EncryptFileInPlace(name, "abcd", 2));
    EXPECT_EQ(QFileInfo(name).fileName(), "A#0.ds2");
    EXPECT_EQ(readFile(dir.file("A.ds2")), "other");
    EXPECT_FALSE(QFileInfo::exists(dir.file("A.dss")));
    // Encrypting twice is refused in place and, below, for a copy.
    EXPECT_FALSE(CFileEncryptor::EncryptFileInPlace(name, "abcd", 2));
    QString copy = dir.file("C.ds2");
    EXPECT_FALSE(CFileEncryptor::EncryptCopy(name, copy, "abcd", 2));
    ASSERT_TRUE(CFileEncryptor::DecryptFileInPlace(name, "abcd"));
    // The number stays part of the name after decrypting, although A.dss is free again.
    EXPECT_EQ(QFileInfo(name).fileName(), "A#0.dss");
    EXPECT_EQ(readFile(name), plain);
}

TEST(FileCrypt, PartialLastBlockAndShortFiles)
{
    TempDir dir;
    QByteArray plain = fixture::build({false, 1, 3});
    // This leaves 412 bytes in the last block, too few for the usual layout of an audio block.
    plain.chop(100);
    ASSERT_TRUE(writeFile(dir.file("A.dss"), plain));
    QString name = dir.file("A.dss");
    ASSERT_TRUE(CFileEncryptor::EncryptFileInPlace(name, "abcd", 1));
    EXPECT_EQ(readFile(name).size(), plain.size()); // the partial last block keeps its length
    ASSERT_TRUE(CFileEncryptor::DecryptFileInPlace(name, "abcd"));
    EXPECT_EQ(readFile(name), plain);

    // A header block count of 1: everything after block 1 is audio. Too short a file is no encrypted one.
    QByteArray one = fixture::build({false, 2, 2});
    // The first block now claims to be the whole header, so the tagged block at offset 512 counts
    // as audio.
    one[0] = 1;
    ASSERT_TRUE(writeFile(dir.file("One.dss"), one));
    QString oneName = dir.file("One.dss");
    ASSERT_TRUE(CFileEncryptor::EncryptFileInPlace(oneName, "abcd", 2));
    const QByteArray oneEnc = readFile(oneName);
    EXPECT_EQ(oneEnc.mid(512, 6), one.mid(512, 6)); // a tagged block treated as audio keeps 6 bytes only
    // With its tag respected, bytes 6 to 15 of that block would have stayed plain.
    EXPECT_NE(oneEnc.mid(512 + 6, 16), one.mid(512 + 6, 16));
    // The mark takes bytes 1 to 3, so a file needs four bytes to hold it. The next file has just
    // these and shows that the case of the mark doesn't matter.
    ASSERT_TRUE(writeFile(dir.file("Short.ds2"), "xen"));
    EXPECT_FALSE(CFileEncryptor::IsEncryptedFile(dir.file("Short.ds2")));
    ASSERT_TRUE(writeFile(dir.file("Upper.ds2"), "xENC"));
    EXPECT_TRUE(CFileEncryptor::IsEncryptedFile(dir.file("Upper.ds2")));
    // A pipe under a dictation's name is no file to read (and does not block).
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file("Pipe.ds2")).constData(), 0600), 0);
    // Opening a pipe for reading normally waits for a writer, and there is none here. Code that
    // did so would hang the test instead of failing it.
    EXPECT_FALSE(CFileEncryptor::IsEncryptedFile(dir.file("Pipe.ds2")));
    EXPECT_FALSE(CFileEncryptor::DecryptHeaderCheck(dir.file("Pipe.ds2"), "abcd"));
    QString pipe = dir.file("Pipe.ds2");
    EXPECT_FALSE(CFileEncryptor::EncryptFileInPlace(pipe, "abcd", 1));
}

} // namespace

// An office share without the set-group bit, where each user's new files get his own private group: Bob
// encrypts and decrypts Alice's dictation in place, and she can still read and write it.
TEST(FileCrypt, InPlaceKeepsTheOfficesAccess)
{
    if (!testsupport::canRunAsOthers()) GTEST_SKIP() << "only root runs programs as the office's two users";
    TempDir dir;
    const QString share = dir.file("share"), path = share + "/A.dss";
    const QByteArray share8 = QFile::encodeName(share);
    // The outer folder must let other accounts pass through. The share itself is open to its owner
    // and the office's group only, and lacks the set-group bit.
    ASSERT_TRUE(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0 && QDir().mkdir(share)
        && ::chown(share8.constData(), 0, testsupport::kOfficeGroup) == 0 && ::chmod(share8.constData(), 0770) == 0);
    ASSERT_TRUE(writeFile(path, fixture::build({false, 1, 4, false, 5})));
    ASSERT_TRUE(testsupport::giveTo(path, testsupport::kAlice));
    // Owner and group may both read and write; this mode has to survive both runs.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0660), 0);

    const QString probe = testsupport::binaryDir() + "/dictfile_crypt_probe";
    // The main group is the private one with the same number as the user, and the office's group
    // is only supplementary. A new file would thus get the private group unless the program sets
    // the other one.
    const QStringList asBob {QStringLiteral("--reuid=%1").arg(testsupport::kBob.uid),
        QStringLiteral("--regid=%1").arg(testsupport::kBob.uid),
        QStringLiteral("--groups=%1").arg(testsupport::kOfficeGroup), QStringLiteral("--")};
    // The first entry is dropped because runProgram takes the program's name separately.
    const QStringList asAlice = testsupport::asAccount(testsupport::kAlice).mid(1);
    // The same command runs twice: the first run turns A.dss into A.ds2, the second turns it back,
    // and access is checked after each.
    for (const char* form : {"ds2", "dss"}) {
        SCOPED_TRACE(form);
        QByteArray out;
        ASSERT_EQ(
            testsupport::runProgram("setpriv", asBob + QStringList {probe, share, "A", "kill test", "1", "once"}, &out),
            0)
            << out.constData();
        const QString now = share + "/A." + form;
        struct stat st
        { };
        ASSERT_EQ(::stat(QFile::encodeName(now).constData(), &st), 0);
        // The group and the mode must be carried over to the result; with the private group, the
        // other members of the office would be locked out.
        EXPECT_EQ(st.st_gid, testsupport::kOfficeGroup);
        EXPECT_EQ(st.st_mode & 07777, 0660u);
        // Asks the system itself, as the first owner, whether reading and writing are allowed. The
        // second "sh" fills $0, so the path arrives as $1.
        EXPECT_EQ(testsupport::runProgram(
                      "setpriv", asAlice + QStringList {"sh", "-c", "test -r \"$1\" && test -w \"$1\"", "sh", now}),
            0);
    }
}
