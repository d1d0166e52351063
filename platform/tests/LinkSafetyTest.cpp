// Two users of one shared folder: what one of them plants there never aims the other's writes at her files.
#include "platform/LinkSafety.h"

#include "platform/IniFile.h"

#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using testsupport::kAlice;
using testsupport::kBob;

namespace officelinks {

QString writerProgram()
{
    return testsupport::binaryDir() + QStringLiteral("/settings_writer");
}

// A shared folder of the office (root's, the office's group, 2770) and Bob's own folder (0700) with a file
// only he may read.
struct Office
{
    testsupport::TempDir dir;
    QString share = dir.file("share"), bob = dir.file("bob"), secret = dir.file("bob/secret.txt");
    const QByteArray secretText = "Bob's alone\n";

    bool make()
    {
        return ::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0 && QDir().mkdir(share)
            && ::chown(QFile::encodeName(share).constData(), 0, testsupport::kOfficeGroup) == 0
            && ::chmod(QFile::encodeName(share).constData(), 02770) == 0 && QDir().mkpath(bob + "/folder")
            && testsupport::writeFile(secret, secretText) && ::chmod(QFile::encodeName(secret).constData(), 0600) == 0
            && testsupport::giveTo(bob, kBob) && testsupport::giveTo(bob + "/folder", kBob)
            && testsupport::giveTo(secret, kBob) && ::chmod(QFile::encodeName(bob).constData(), 0700) == 0;
    }
    // Alice's link at name in the share (its folders hers too), to target.
    bool plant(const QString& name, const QString& target)
    {
        const QString link = share + '/' + name;
        QString folder = share;
        for (const QString& part : name.split(u'/').mid(0, name.count(u'/'))) {
            folder += '/' + part;
            if (!QDir().mkdir(folder) || !testsupport::giveTo(folder, kAlice)
                || ::chmod(QFile::encodeName(folder).constData(), 02770) != 0)
                return false;
        }
        return QFile::link(target, link) && testsupport::giveTo(link, kAlice);
    }
    // settings_writer run by Bob: its exit code, and what it said in out.
    int bobWrites(const QStringList& args, QByteArray* out)
    {
        return testsupport::runProgram(
            QStringLiteral("setpriv"), testsupport::asAccount(kBob).mid(1) + QStringList {writerProgram()} + args, out);
    }
};

} // namespace officelinks

using officelinks::Office;

TEST(SharedFolderLinks, APlantedLinkIsRefusedAndItsTargetKept)
{
    if (!testsupport::canRunAsOthers()) GTEST_SKIP() << "only root runs programs as the office's two users";
    struct Case
    {
        const char* what;
        const char* link; // Alice's link in the share
        const char* target; // in Bob's folder
        const char* write; // the file Bob's program writes
        bool log; // written as a history (appended in place)
        const char* said; // in the refusal, besides nothing being written
    };
    const Case cases[] = {
        {"history file", "_SysLogs/U1/SysLog.ini", "secret.txt", "_SysLogs/U1/SysLog.ini", true, "SysLog.ini"},
        {"history folder", "_SysLogs/U2", "folder", "_SysLogs/U2/SysLog.ini", true, "_SysLogs/U2"},
        {"user list", "Users.ini", "secret.txt", "Users.ini", false, "Users.ini"},
        {"settings", "Config.ini", "secret.txt", "Config.ini", false, "Config.ini"},
        {"settings folder", "Settings", "folder", "Settings/Config.ini", false, "Settings"},
        {"lock file", "Select.ini.lck", "secret.txt", "Select.ini", false, "locked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Office office;
        ASSERT_TRUE(office.make());
        ASSERT_TRUE(office.plant(QString::fromLatin1(c.link), office.bob + '/' + QString::fromLatin1(c.target)));
        const QString file = office.share + '/' + QString::fromLatin1(c.write);
        QByteArray out;
        const int code = office.bobWrites(
            c.log ? QStringList {"log", file, "rec", "1"} : QStringList {"once", file, "Key", "2000"}, &out);
        EXPECT_NE(code, 0) << out.constData();
        EXPECT_TRUE(out.contains(c.said)) << out.constData();
        EXPECT_EQ(testsupport::readFile(office.secret), office.secretText);
        EXPECT_EQ(QDir(office.bob + "/folder").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
            QStringList());
    }
}

TEST(SharedFolderLinks, AUsersOwnLinkedSettingsFileStillWorks)
{
    if (!testsupport::canRunAsOthers()) GTEST_SKIP() << "only root runs programs as the office's two users";
    Office office;
    ASSERT_TRUE(office.make());
    const QString real = office.bob + "/folder/Config.ini", link = office.bob + "/Config.ini";
    ASSERT_TRUE(QFile::link(real, link) && testsupport::giveTo(link, kBob));
    QByteArray out;
    EXPECT_EQ(office.bobWrites({"once", link, "Key", "2000"}, &out), 0) << out.constData();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(testsupport::readFile(real).contains("Key=1"));
}

TEST(SharedFolderLinks, ANewFileOnAShareTakesTheGroupsRights)
{
    if (!testsupport::canRunAsOthers()) GTEST_SKIP() << "only root runs programs as the office's two users";
    Office office;
    ASSERT_TRUE(office.make());
    // As a share's client gives the folder (FUSE): the new version is written beside the file.
    const QString file = office.share + "/DocLog.ini";
    QByteArray out;
    const int code = testsupport::runProgram(QStringLiteral("env"),
        QStringList {"LD_PRELOAD=" + testsupport::binaryDir() + "/share_shim.so", "SHARE_SHIM_FUSE=1"}
            + testsupport::asAccount(kBob) + QStringList {officelinks::writerProgram(), "once", file, "Key", "2000"},
        &out);
    ASSERT_EQ(code, 0) << out.constData();
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0664u); // umask 002
}

TEST(SharedFolderLinks, ARuntimeFolderAnotherUserMadeFirstIsNeverUsed)
{
    if (!testsupport::canRunAsOthers()) GTEST_SKIP() << "only root runs programs as the office's two users";
    // Alice made Bob's usual runtime folder first; Bob has no XDG_RUNTIME_DIR.
    Office office;
    ASSERT_TRUE(office.make());
    const QString tmp = office.dir.file("tmp"), taken = tmp + QStringLiteral("/runtime-%1").arg(kBob.uid);
    ASSERT_TRUE(QDir().mkpath(taken) && ::chmod(QFile::encodeName(tmp).constData(), 01777) == 0
        && testsupport::giveTo(taken, kAlice) && ::chmod(QFile::encodeName(taken).constData(), 0700) == 0);
    struct Case
    {
        const char* what;
        QString home;
        int code;
        QString said;
    } const cases[] = {
        {"a home to fall back on", office.bob, 0, office.bob + "/.cache/zuruzi-runtime-"},
        {"none", office.dir.file("nowhere"), 1, taken + " is not this user's own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray out;
        const int code = testsupport::runProgram(QStringLiteral("env"),
            QStringList {"-u", "XDG_RUNTIME_DIR", "TMPDIR=" + tmp, "HOME=" + c.home} + testsupport::asAccount(kBob)
                + QStringList {officelinks::writerProgram(), "runtime", "-", "-"},
            &out);
        EXPECT_EQ(code, c.code) << out.constData();
        EXPECT_TRUE(out.contains(c.said.toUtf8())) << out.constData();
    }
    EXPECT_TRUE(QDir(taken).isEmpty());
}

// A settings file only its owner reads (passwords): another user who opened its lock file while the owner
// wrote reads nothing of the new version, whatever mode the umask gave the lock file.
TEST(SharedFolderLinks, AnOwnersOnlyFileIsNeverWrittenWhereAnotherUserReads)
{
    if (!testsupport::canRunAsOthers()) GTEST_SKIP() << "only root runs programs as the office's two users";
    for (const mode_t mask : {mode_t(000), mode_t(022)}) {
        SCOPED_TRACE(mask);
        testsupport::TempDir dir;
        const QString file = dir.file("Passwords.ini");
        ASSERT_TRUE(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0
            && testsupport::writeFile(file, "[me]\r\nNAME=me\r\n")
            && ::chmod(QFile::encodeName(file).constData(), 0600) == 0);
        const mode_t was = ::umask(mask);
        platform::IniFile ini(file);
        QProcess alice;
        {
            platform::IniFile::Transaction t(ini);
            ASSERT_TRUE(t.isActive()) << qPrintable(t.errorString());
            // Alice holds whatever she could open of the lock while it is held, and reads it afterwards.
            const QStringList as = testsupport::asAccount(kAlice);
            alice.setProcessChannelMode(QProcess::MergedChannels);
            alice.start(as.first(),
                as.mid(1)
                    + QStringList {"sh", "-c", "exec 3<\"$1\" && echo held; read go; cat <&3", "sh", file + ".lck"});
            ASSERT_TRUE(alice.waitForStarted());
            EXPECT_TRUE(alice.waitForReadyRead(30000));
            ASSERT_TRUE(t->setValue("me", "SMTP_PWD1", "cafe0123secret"));
            ASSERT_TRUE(t.commit()) << qPrintable(t.errorString());
        }
        ::umask(was);
        alice.write("go\n");
        alice.closeWriteChannel();
        ASSERT_TRUE(alice.waitForFinished(30000));
        const QByteArray seen = alice.readAll();
        EXPECT_FALSE(seen.contains("secret")) << seen.constData();
        EXPECT_TRUE(testsupport::readFile(file).contains("cafe0123secret"));
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}
