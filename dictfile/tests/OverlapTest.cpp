// Dictations when programs overlap, are killed or meet hostile files: the writers' lock against
// replacements, copies that never replace a file, backups and leftovers of rebuilds, flushes around
// renames, read-only questions, partial last blocks in the cipher, WAV headers and failed conversions.
#include "base/PartialFiles.h"
#include "dictfile/dialogs/CDssExport.h"
#include "dictfile/frames/CDssFile.h"
#include "dictfile/frames/CDssFileWave.h"
#include "dictfile/crypt/CFileEncryptor.h"
#include "dictfile/frames/DssAmr.h"
#include "dictfile/frames/DssAudioErrors.h"
#include "dictfile/container/DssErrors.h"
#include "dictfile/container/DssHeaderFile.h"
#include "dictfile/tests/DictationFixture.h"
#include "dictfile/tests/DssTestFixtures.h"
#include "dictfile/tests/SavedDictation.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using dssfix::makeDictation;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

QStringList allEntries(const TempDir& dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A partial file beside target whose writer has ended, as a killed run leaves it: one of ours, renamed to
// carry the id of a process that has finished.
QString deadPartial(const QString& target)
{
    QProcess done;
    done.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo $$")});
    if (!done.waitForFinished()) return QString();
    const qint64 deadPid = QString::fromLatin1(done.readAllStandardOutput()).trimmed().toLongLong();
    QString partial;
    const int fd = Utils::CreatePartialFile(target, partial);
    if (fd < 0) return QString();
    ::close(fd);
    if (deadPid == 0) return partial;
    const QString ours = QStringLiteral(".%1.").arg(::getpid());
    const int at = partial.lastIndexOf(ours);
    QString dead = partial;
    dead.replace(at, ours.size(), QStringLiteral(".%1.").arg(deadPid));
    return QFile::rename(partial, dead) ? dead : QString();
}

// The save-as step on its own.
struct ExportAccess : CDssExport
{
    using CDssExport::WaveFileSaveAs;
};

} // namespace

TEST(DictationOverlap, AWriterKeepsReplacementsAway)
{
    TempDir dir;
    const QString path = makeDictation(dir, "A.dss", dssfix::audio(4 * 512, 3));
    ASSERT_FALSE(path.isEmpty());
    const QByteArray before = readFile(path);

    CDssFileHeader writer;
    ASSERT_EQ(writer.Open(path, true), 0);
    // A second writer, and an encryption in place, are refused while the first holds the dictation.
    CDssFileHeader second;
    EXPECT_EQ(second.Open(path, true), Dss::DSS_IN_USE);
    CBlockFile raw;
    EXPECT_EQ(raw.Open(path, true), Dss::DSS_IN_USE);
    QString name = path;
    EXPECT_EQ(CFileEncryptor::EncryptFileInPlace(name, QStringLiteral("secret"), 2).error, CFileEncryptor::FileInUse);
    EXPECT_EQ(name, path);
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(allEntries(dir), QStringList {QStringLiteral("A.dss")});

    // The writer's change lands in the dictation; then the encryption may go ahead.
    writer.GetHeader().SetAuthor(QStringLiteral("WRITER"));
    ASSERT_EQ(writer.Close(true), 0);
    EXPECT_EQ(DssHeader::LoadFromFile(path).GetAuthor(), QStringLiteral("WRITER"));
    EXPECT_TRUE(CFileEncryptor::EncryptFileInPlace(name, QStringLiteral("secret"), 2));
    EXPECT_TRUE(CFileEncryptor::IsEncryptedFile(name));

    // A save-as onto a file that a program writes waits for it as well.
    ASSERT_TRUE(writeFile(dir.file("in.wav"), "new"));
    ASSERT_TRUE(writeFile(dir.file("out.wav"), "held"));
    CBlockFile holder;
    ASSERT_EQ(holder.Open(dir.file("out.wav"), true), 0);
    EXPECT_FALSE(ExportAccess::WaveFileSaveAs(dir.file("in.wav"), dir.file("out.wav"), false));
    EXPECT_EQ(readFile(dir.file("out.wav")), QByteArray("held"));
    holder.Close();
    EXPECT_TRUE(ExportAccess::WaveFileSaveAs(dir.file("in.wav"), dir.file("out.wav"), false));
    EXPECT_EQ(readFile(dir.file("out.wav")), QByteArray("new"));
}

// Another program holds a dictation for writing: a save-as over it is refused before anything of the
// dictation changes, and the holder's own write-back keeps its audio. Once free, the save-as replaces it
// and the file keeps its owner, group and rights.
TEST(DictationOverlap, ASaveAsOverAHeldDictationNeverTruncatesIt)
{
    TempDir dir;
    const QString path = makeDictation(dir, "held.dss", dssfix::audio(40 * 512, 5));
    ASSERT_FALSE(path.isEmpty());
    const QByteArray before = readFile(path);
    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        CDssFileHeader holder;
        const int opened = holder.Open(path, true);
        char c = opened == 0 ? 'o' : 'x';
        (void)!::write(toParent[1], &c, 1);
        (void)!::read(toChild[0], &c, 1);
        holder.GetHeader().SetAuthor(QStringLiteral("HOLDER"));
        ::_exit(opened == 0 && holder.Close(true) == 0 ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(::read(toParent[0], &c, 1), 1);
    ASSERT_EQ(c, 'o');
    {
        CDssFile other;
        EXPECT_EQ(other.SaveAs(path, true), Dss::DSS_IN_USE);
    }
    EXPECT_EQ(readFile(path), before);
    ASSERT_EQ(::write(toChild[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readFile(path).size(), before.size());
    EXPECT_EQ(readFile(path).mid(7 * 512), before.mid(7 * 512));
    EXPECT_EQ(DssHeader::LoadFromFile(path).GetAuthor(), QStringLiteral("HOLDER"));
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);

    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    struct stat was
    { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &was), 0);
    {
        // A reader of the old file keeps its bytes: it is replaced, never cut.
        QFile reader(path);
        ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
        CDssFile file;
        ASSERT_EQ(file.SaveAs(path, true), 0);
        EXPECT_EQ(reader.readAll().size(), before.size());
    }
    EXPECT_LT(readFile(path).size(), before.size());
    struct stat now
    { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &now), 0);
    EXPECT_EQ(now.st_uid, was.st_uid);
    EXPECT_EQ(now.st_gid, was.st_gid);
    EXPECT_EQ(now.st_mode & 07777, 0640u);
    EXPECT_EQ(allEntries(dir), QStringList {QStringLiteral("held.dss")});
}

// A transformation in place killed after its other form was published and before the original went
// leaves both: the next one finishes it instead of making a numbered copy. Another file under that
// name is never taken for it.
TEST(DictationOverlap, AnInterruptedEncryptionInPlaceIsFinishedByTheNextOne)
{
    TempDir dir;
    struct Case
    {
        const char* what;
        bool encrypt; // encrypt x.dss, else decrypt x.ds2
        const char* otherPassword; // of the other form already there
        bool finished;
    } cases[] = {
        {"encryption, same password", true, "secret", true},
        {"encryption, another password", true, "other1", false},
        {"decryption", false, "secret", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString sub = dir.file(QString("c%1").arg(n++));
        QDir().mkpath(sub);
        const QString plain = makeDictation(dir, QString("c%1/x.dss").arg(n - 1), dssfix::audio(6 * 512, n));
        ASSERT_FALSE(plain.isEmpty());
        QString original = plain;
        if (!c.encrypt) {
            ASSERT_TRUE(CFileEncryptor::EncryptFileInPlace(original, QStringLiteral("secret"), 2));
            ASSERT_EQ(original, sub + "/x.ds2");
        }
        // What the killed run published: the other form of the original, beside it.
        QString other = c.encrypt ? sub + "/x.ds2" : sub + "/x.dss";
        ASSERT_TRUE(c.encrypt ? CFileEncryptor::EncryptCopy(original, other, QString::fromLatin1(c.otherPassword), 2)
                              : CFileEncryptor::DecryptCopy(original, other, QStringLiteral("secret")));
        ASSERT_EQ(other, c.encrypt ? sub + "/x.ds2" : sub + "/x.dss");
        const QByteArray published = readFile(other);
        QString name = original;
        ASSERT_TRUE(c.encrypt ? CFileEncryptor::EncryptFileInPlace(name, QStringLiteral("secret"), 2)
                              : CFileEncryptor::DecryptFileInPlace(name, QStringLiteral("secret")));
        EXPECT_FALSE(QFileInfo::exists(original));
        EXPECT_EQ(readFile(other), published);
        const QStringList left = QDir(sub).entryList(QDir::Files | QDir::Hidden);
        if (c.finished) {
            EXPECT_EQ(name, other);
            EXPECT_EQ(left, QStringList {QFileInfo(other).fileName()});
        } else {
            EXPECT_EQ(name, sub + "/x#0.ds2");
            EXPECT_EQ(left, (QStringList {"x#0.ds2", "x.ds2"}));
        }
    }
}

TEST(DictationOverlap, AWriterWhoseFileWasReplacedReportsIt)
{
    TempDir dir;
    const QString path = makeDictation(dir, "A.dss", dssfix::audio(2 * 512, 4));
    ASSERT_FALSE(path.isEmpty());
    const QByteArray original = readFile(path);

    // Another program that takes no lock puts a new file under the name, or removes it.
    for (const bool removeIt : {false, true}) {
        ASSERT_TRUE(writeFile(path, original));
        CDssFileHeader writer;
        ASSERT_EQ(writer.Open(path, true), 0);
        if (removeIt) {
            ASSERT_TRUE(QFile::remove(path));
        } else {
            ASSERT_TRUE(writeFile(dir.file("other.tmp"), original));
            ASSERT_EQ(
                ::rename(QFile::encodeName(dir.file("other.tmp")).constData(), QFile::encodeName(path).constData()), 0);
        }
        writer.GetHeader().SetAuthor(QStringLiteral("LOST"));
        EXPECT_EQ(writer.Commit(false), Dss::DSS_FILE_REPLACED) << removeIt;
        EXPECT_EQ(writer.Close(true), Dss::DSS_FILE_REPLACED) << removeIt;
    }
}

// A shared inbox where another user put a link at a dictation's name, to a dictation of the writer's own
// elsewhere: neither a header written in place nor a save over the name reaches that file. The writer's own
// link in a folder of his still leads to his file.
TEST(DictationOverlap, NoWriteGoesThroughAnotherUsersLinkInASharedFolder)
{
    if (!testsupport::canRunAsOthers()) GTEST_SKIP() << "another user's link needs root to plant";
    struct Case
    {
        const char* what;
        std::function<int(const QString&)> write;
    };
    const Case cases[] = {
        {"header in place",
            [](const QString& path) {
                CDssFileHeader file;
                if (const int err = file.Open(path, true); err != 0) return err;
                file.GetHeader().SetAuthor(QStringLiteral("CHANGED"));
                return file.Close(true);
            }},
        {"saved over",
            [](const QString& path) {
                CDssFile file;
                if (const int err = file.SaveAs(path, true); err != 0) return err;
                return file.Close(true);
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString share = dir.file("share"), own = dir.file("own");
        ASSERT_TRUE(QDir().mkdir(share) && QDir().mkdir(own));
        ASSERT_TRUE(::chown(QFile::encodeName(share).constData(), 0, testsupport::kOfficeGroup) == 0
            && ::chmod(QFile::encodeName(share).constData(), 02770) == 0);
        const QString mine = makeDictation(dir, "mine.dss", dssfix::audio(4 * 512, 3));
        ASSERT_FALSE(mine.isEmpty());
        const QByteArray before = readFile(mine);

        const QString planted = share + "/A.dss";
        ASSERT_TRUE(QFile::link(mine, planted) && testsupport::giveTo(planted, testsupport::kAlice));
        EXPECT_NE(c.write(planted), 0);
        EXPECT_EQ(readFile(mine), before);
        EXPECT_TRUE(QFileInfo(planted).isSymLink());

        const QString ownLink = own + "/A.dss";
        ASSERT_TRUE(QFile::link(mine, ownLink));
        EXPECT_EQ(c.write(ownLink), 0);
        EXPECT_NE(readFile(mine), before);
        EXPECT_TRUE(QFileInfo(ownLink).isSymLink());
    }
}

TEST(DictationOverlap, CipherCopiesNeverReplaceAFile)
{
    TempDir dir;
    const QByteArray plain = fixture::build({false, 1, 4, false, 5});
    ASSERT_TRUE(writeFile(dir.file("src.dss"), plain));
    ASSERT_TRUE(writeFile(dir.file("t.ds2"), "keep"));
    QString target = dir.file("t.ds2");
    ASSERT_TRUE(CFileEncryptor::EncryptCopy(dir.file("src.dss"), target, QStringLiteral("secret"), 1));
    EXPECT_EQ(target, dir.file("t#0.ds2"));
    EXPECT_EQ(readFile(dir.file("t.ds2")), QByteArray("keep"));
    EXPECT_TRUE(CFileEncryptor::IsEncryptedFile(target));

    // Decrypted into the plain form's own extension, onto a name that is taken.
    ASSERT_TRUE(writeFile(dir.file("p.dss"), "mine"));
    QString back = dir.file("p.dss");
    ASSERT_TRUE(CFileEncryptor::DecryptCopy(target, back, QStringLiteral("secret")));
    EXPECT_EQ(back, dir.file("p#0.dss"));
    EXPECT_EQ(readFile(dir.file("p.dss")), QByteArray("mine"));
    EXPECT_EQ(readFile(back), plain);
}

TEST(DictationOverlap, RebuildKeepsOthersBackupsAndRemovesDeadLeftovers)
{
    TempDir dir;
    const QByteArray sound = dssfix::audio(3 * 512, 9);
    const QString path = makeDictation(dir, "grow.dss", sound);
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(writeFile(path + ".bak", "the user's own backup"));
    const QString leftover = deadPartial(path);
    ASSERT_FALSE(leftover.isEmpty());
    ASSERT_TRUE(QFileInfo::exists(leftover));
    ASSERT_TRUE(Utils::IsDeadPartial(leftover));

    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    CDssFile file;
    ASSERT_EQ(file.Open(path, true), 0);
    file.GetHeader().SetMsgAuthor(QString(2000, QLatin1Char('a'))); // the header grows in front of audio
    ASSERT_EQ(file.Close(true), 0);
    struct stat st
    { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u); // the rebuilt dictation keeps its access rights
    EXPECT_EQ(readFile(path).mid(10 * 512), sound);
    EXPECT_EQ(readFile(path + ".bak"), QByteArray("the user's own backup"));
    EXPECT_EQ(allEntries(dir), (QStringList {QStringLiteral("grow.dss"), QStringLiteral("grow.dss.bak")}));

    // The cipher's copies clear a killed run's leftovers too, and leave none of their own.
    const QString another = deadPartial(path);
    ASSERT_TRUE(QFileInfo::exists(another));
    QString name = path;
    ASSERT_TRUE(CFileEncryptor::EncryptFileInPlace(name, QStringLiteral("secret"), 1));
    EXPECT_EQ(allEntries(dir), (QStringList {QStringLiteral("grow.ds2"), QStringLiteral("grow.dss.bak")}));
}

TEST(DictationOverlap, ARebuildKilledAtItsCopyLeavesTheDictationAndALeftoverTheNextOneClears)
{
    TempDir dir;
    const QString path = makeDictation(dir, "K.dss", dssfix::audio(3 * 512, 5));
    ASSERT_FALSE(path.isEmpty());
    const QByteArray before = readFile(path);
    const QString probe = testsupport::binaryDir() + "/dictfile_rebuild_probe";
    QProcess killed;
    killed.start(probe, {path, "kill"});
    ASSERT_TRUE(killed.waitForFinished(300000));
    ASSERT_EQ(killed.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(readFile(path), before);
    const QStringList left = allEntries(dir);
    ASSERT_EQ(left.size(), 2) << left.join(' ').toStdString();
    EXPECT_TRUE(Utils::IsPartialName(left[0])) << left[0].toStdString();

    // The next rebuild removes it and leaves nothing of its own.
    ASSERT_EQ(testsupport::runProgram(probe, {path}), 0);
    EXPECT_EQ(allEntries(dir), QStringList {QStringLiteral("K.dss")});
    EXPECT_EQ(readFile(path).mid(10 * 512), before.mid(7 * 512));
}

TEST(DictationOverlap, RebuildFlushesTheCopyBeforeTheRenameAndTheFolderAfter)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty()) GTEST_SKIP() << "strace is needed";
    TempDir dir;
    const QString path = makeDictation(dir, "A.dss", dssfix::audio(2 * 512, 2));
    ASSERT_FALSE(path.isEmpty());
    const QString log = dir.file("trace.txt");
    const QString probe = testsupport::binaryDir() + "/dictfile_rebuild_probe";
    // A sanitized build's leak check cannot run under a tracer.
    const QByteArray asan = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", asan + (asan.isEmpty() ? "" : ":") + "detect_leaks=0");
    const int rc = testsupport::runProgram(
        strace, {"-f", "-qq", "-e", "trace=openat,fsync,fdatasync,rename,renameat,renameat2", "-o", log, probe, path});
    if (asan.isNull())
        qunsetenv("ASAN_OPTIONS");
    else
        qputenv("ASAN_OPTIONS", asan);
    if (rc != 0 && readFile(path).size() < 10 * 512) GTEST_SKIP() << "strace cannot trace here";
    ASSERT_EQ(rc, 0);
    const QStringList lines = QString::fromUtf8(readFile(log)).split('\n');
    int renameAt = -1, lastSyncBefore = -1, partialOpenedAt = -1, syncAfter = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& l = lines[i];
        if (l.contains("openat(") && l.contains(".part\"") && partialOpenedAt < 0) partialOpenedAt = i;
        if (l.contains("rename") && l.contains(".part\"") && l.contains("/A.dss\"")) renameAt = i;
        if (l.contains("fsync(") && l.contains("= 0")) {
            if (renameAt < 0)
                lastSyncBefore = i;
            else if (syncAfter < 0)
                syncAfter = i;
        }
    }
    ASSERT_GE(renameAt, 0) << readFile(log).toStdString();
    EXPECT_GT(lastSyncBefore, partialOpenedAt) << "the copy is flushed before it takes the name";
    EXPECT_GT(syncAfter, renameAt) << "the folder is flushed after the rename";
}

TEST(DictationOverlap, ReadOnlyQuestionsNeverWrite)
{
    TempDir dir;
    const QString path = makeDictation(dir, "q.dss", dssfix::audio(512, 1));
    ASSERT_FALSE(path.isEmpty());
    {
        CDssFileHeader file;
        ASSERT_EQ(file.Open(path, true), 0);
        file.GetHeader().SetDocFileName(QStringLiteral("letter.doc"));
        ASSERT_EQ(file.Close(true), 0);
    }
    // A licensee of another workstation and an old time stamp, as another program left them.
    QByteArray bytes = readFile(path);
    dssfix::putU32(bytes, 8, 7);
    ASSERT_TRUE(writeFile(path, bytes));
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old, 0), 0);

    EXPECT_EQ(DssHeader::GetDocFileNameOfFile(path), QStringLiteral("letter.doc"));
    DssHeader::GetStatusOfFile(path);
    DssHeader::GetEmailAddressOfFile(path);
    DssHeader::GetEmailFromOfFile(path);
    DssHeader::LoadFromFile(path);
    EXPECT_EQ(readFile(path), bytes);
    EXPECT_EQ(QFileInfo(path).lastModified().toSecsSinceEpoch(), 1000000000);
}

TEST(DictationOverlap, PartialLastBlockSurvivesTheCipherByteForByte)
{
    TempDir dir;
    // Tails shorter than the audio block's plain prefix, than one unit, and one byte short of a block.
    for (const int tail : {1, 7, 511}) {
        const QByteArray plain = fixture::build({false, 1, 3, false, uint32_t(tail)}) + dssfix::audio(tail, tail);
        const QString path = dir.file(QStringLiteral("p%1.dss").arg(tail));
        ASSERT_TRUE(writeFile(path, plain));
        QString name = path;
        ASSERT_TRUE(CFileEncryptor::EncryptFileInPlace(name, QStringLiteral("secret"), 2)) << tail;
        EXPECT_EQ(readFile(name).size(), plain.size()) << tail;
        EXPECT_NE(readFile(name).right(tail + 200), plain.right(tail + 200)) << tail;
        ASSERT_TRUE(CFileEncryptor::DecryptFileInPlace(name, QStringLiteral("secret"))) << tail;
        EXPECT_EQ(readFile(name), plain) << tail;
    }
    // Shorter than block 1: no dictation, refused and left alone.
    QByteArray stub = dssfix::block1(1).left(300);
    ASSERT_TRUE(writeFile(dir.file("stub.dss"), stub));
    QString name = dir.file("stub.dss");
    EXPECT_EQ(
        CFileEncryptor::EncryptFileInPlace(name, QStringLiteral("secret"), 1).error, CFileEncryptor::FileNotDictation);
    EXPECT_EQ(readFile(dir.file("stub.dss")), stub);
}

TEST(DictationOverlap, WaveHeadersNoReaderSupportsAreRefused)
{
    auto wave = [](uint16_t tag, uint16_t channels, uint32_t rate, uint16_t align, uint16_t bits) {
        QByteArray fmt(16, '\0');
        dssfix::putU16(fmt, 0, tag);
        dssfix::putU16(fmt, 2, channels);
        dssfix::putU32(fmt, 4, rate);
        dssfix::putU32(fmt, 8, uint32_t(uint64_t(rate) * align));
        dssfix::putU16(fmt, 12, align);
        dssfix::putU16(fmt, 14, bits);
        QByteArray data(64, '\x10');
        QByteArray body = "WAVEfmt " + QByteArray(4, '\0') + fmt + "data" + QByteArray(4, '\0') + data;
        dssfix::putU32(body, 8, 16);
        dssfix::putU32(body, 32, uint32_t(data.size()));
        QByteArray file = "RIFF" + QByteArray(4, '\0') + body;
        dssfix::putU32(file, 4, uint32_t(body.size()));
        return file;
    };
    struct Case
    {
        const char* what;
        QByteArray bytes;
        int expected;
    };
    const Case cases[] = {
        {"mono 16-bit 8000 Hz", wave(1, 1, 8000, 2, 16), 0},
        {"stereo 16-bit 44100 Hz", wave(1, 2, 44100, 4, 16), 0},
        {"rate 0", wave(1, 1, 0, 2, 16), Dss::DSS_BAD_AUDIO},
        {"rate 0xFFFFFFFF", wave(1, 1, 0xFFFFFFFFu, 2, 16), Dss::DSS_BAD_AUDIO},
        {"65535 channels", wave(1, 65535, 8000, 2, 16), Dss::DSS_BAD_AUDIO},
        {"block align 0", wave(1, 1, 8000, 0, 16), Dss::DSS_BAD_AUDIO},
        {"block align beside the samples", wave(1, 1, 8000, 3, 16), Dss::DSS_BAD_AUDIO},
        {"0 bits", wave(1, 1, 8000, 2, 0), Dss::DSS_BAD_AUDIO},
        {"compressed, 65535 channels", wave(6, 65535, 8000, 1, 8), Dss::DSS_BAD_AUDIO},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const QString path = dir.file("w.wav");
        ASSERT_TRUE(writeFile(path, c.bytes));
        CDssFileWave file;
        EXPECT_EQ(file.OpenAudio(path, false), c.expected) << c.what;
        if (c.expected == 0) {
            EXPECT_GT(file.GetSamplesPerSecond(), 0) << c.what;
        }
    }
}

TEST(DictationOverlap, FailedAmrConversionsLeaveNoNewFile)
{
    TempDir dir;
    const QString amr = dir.file("bad.amr");
    ASSERT_TRUE(writeFile(amr, "#!AMR-WB\n"));
    const QString out = dir.file("out.pcm");
    EXPECT_EQ(DssAudio::AppendAmrAsPcm(out, amr), DssAudio::AMR_NOT_AMR);
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_EQ(DssAudio::AppendAmrAsPcm(out, dir.file("missing.amr")), DssAudio::AMR_NO_INPUT);
    EXPECT_FALSE(QFileInfo::exists(out));

    // A converter that gives up half-way: the file it began goes, one that was there stays.
    CDssExport::SetAmrConverter([](const QString&, const QString& wav) {
        writeFile(wav, "RIFF");
        return 3;
    });
    QString amrFile = amr, wavFile = dir.file("new.wav");
    EXPECT_EQ(CDssExport::ConvertAmr2Wav(amrFile, wavFile), 3);
    EXPECT_FALSE(QFileInfo::exists(dir.file("new.wav")));
    ASSERT_TRUE(writeFile(dir.file("old.wav"), "old"));
    wavFile = dir.file("old.wav");
    EXPECT_EQ(CDssExport::ConvertAmr2Wav(amrFile, wavFile), 3);
    EXPECT_TRUE(QFileInfo::exists(dir.file("old.wav")));
    CDssExport::SetAmrConverter({});
}
