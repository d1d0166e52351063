// A dictation on a shared folder held for writing on one workstation: the other one's replacing,
// moving, deleting and encrypting operations are refused "in use", and the holder's change stays.
#include "base/CFileFnc.h"
#include "base/FileFnc.h"
#include "base/FileOpResult.h"
#include "dictfile/frames/CDssFile.h"
#include "dictfile/container/DssErrors.h"
#include "dictfile/container/DssHeaderFile.h"
#include "dictfile/crypt/CFileEncryptor.h"
#include "dictfile/tests/DssTestFixtures.h"
#include "dictfile/tests/SavedDictation.h"
#include "testsupport/SshfsShare.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using testsupport::readFile;
using testsupport::SshfsShare;
using testsupport::TempDir;

TEST(ShareHold, ADictationHeldOnOneWorkstationIsInUseOnTheOther)
{
    const QString why = SshfsShare::unavailableReason();
    if (!why.isEmpty()) GTEST_SKIP() << qPrintable(why);
    SshfsShare share;
    ASSERT_TRUE(share.start()) << qPrintable(share.error());
    TempDir made, local;
    const QString original = dssfix::makeDictation(made, "A.dss", dssfix::audio(8 * 512, 3));
    ASSERT_FALSE(original.isEmpty());
    ASSERT_TRUE(QFile::copy(original, share.serverFolder() + "/A.dss"));
    const QByteArray before = readFile(original);

    QProcess holder;
    const QStringList cmd
        = share.command(0, testsupport::binaryDir() + "/dictfile_hold_probe", {share.on(0, "A.dss"), "HOLDER"});
    holder.start(cmd.first(), cmd.mid(1));
    ASSERT_TRUE(holder.waitForReadyRead(300000));
    ASSERT_EQ(holder.readLine().trimmed(), "held");

    // This test process is the other workstation (another host name), through the other mount.
    const QString there = share.on(1, "A.dss");
    QString name = there;
    EXPECT_EQ(CFileEncryptor::EncryptFileInPlace(name, "secret", 2).error, CFileEncryptor::FileInUse);
    {
        CFileFnc move(CFileFnc::OP_MOVE, nullptr, "T");
        move.AddFile(there, local.path(), false, true, false);
        move.Operate(false, 0, nullptr, false, false, false, false);
        EXPECT_EQ(move.FileResult(0), FOR_IN_USE) << "move to another file system";
    }
    EXPECT_EQ(FileFnc::CopyAllFiles(share.mount(1), local.path(), "*", false), 0);
    {
        CFileFnc remove(CFileFnc::OP_DELETE, nullptr, "T");
        remove.AddFile(there, QString(), false, false, true);
        remove.Operate(false, 0, nullptr, false, false, false, false);
        EXPECT_EQ(remove.FileResult(0), FOR_IN_USE) << "delete";
    }
    {
        CDssFile other;
        EXPECT_EQ(other.SaveAs(there, true), Dss::DSS_IN_USE);
    }
    EXPECT_TRUE(QDir(local.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(readFile(share.serverFolder() + "/A.dss"), before);

    // The holder's change lands; then the dictation is free for the other workstation.
    holder.write("go\n");
    ASSERT_TRUE(holder.waitForFinished(300000));
    EXPECT_EQ(holder.exitCode(), 0) << holder.readAllStandardError().constData();
    EXPECT_EQ(DssHeader::LoadFromFile(share.serverFolder() + "/A.dss").GetAuthor(), "HOLDER");
    EXPECT_FALSE(QFile::exists(share.serverFolder() + "/A.dss.lck"));
    name = there;
    EXPECT_TRUE(CFileEncryptor::EncryptFileInPlace(name, "secret", 2));
    EXPECT_EQ(FileFnc::CopyAllFiles(share.mount(1), local.path(), "*", false), 1);
}

namespace {

// A probe run on a folder that looks like a share refusing to rename or remove an open file (SMB through
// FUSE, see platform's share shim); keep: a file there that nothing may remove.
QProcessEnvironment refusingShare(const QString& keep = QString())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", testsupport::binaryDir() + "/share_shim.so");
    env.insert("SHARE_SHIM_FUSE", "1");
    env.insert("SHARE_SHIM_BUSY", "1");
    env.insert("SHARE_SHIM_KEEP", keep);
    return env;
}

} // namespace

// A dictation held for writing there: its lock file goes when the hold ends.
TEST(ShareHold, AHoldOnAShareRefusingToRemoveOpenFilesLeavesNoLockFile)
{
    TempDir dir;
    const QString path = dssfix::makeDictation(dir, "A.dss", dssfix::audio(8 * 512, 3));
    ASSERT_FALSE(path.isEmpty());
    QProcess holder;
    holder.setProcessEnvironment(refusingShare());
    holder.start(testsupport::binaryDir() + "/dictfile_hold_probe", {path, "HOLDER"});
    ASSERT_TRUE(holder.waitForReadyRead(300000)) << holder.readAllStandardError().constData();
    ASSERT_EQ(holder.readLine().trimmed(), "held");
    EXPECT_TRUE(QFile::exists(path + ".lck")); // the share's lock, held meanwhile
    holder.write("go\n");
    ASSERT_TRUE(holder.waitForFinished(300000));
    EXPECT_EQ(holder.exitCode(), 0) << holder.readAllStandardError().constData();
    EXPECT_EQ(DssHeader::LoadFromFile(path).GetAuthor(), "HOLDER");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"A.dss"});
}

// Encrypting a dictation in place there: the plain form goes once the encrypted one stands; where it
// cannot go, the encrypted one does. Either way one dictation stays, whole.
TEST(ShareHold, EncryptingInPlaceOnAShareRefusingToRemoveOpenFilesLeavesOneDictation)
{
    struct Case
    {
        const char* name;
        QString keep; // a file nothing may remove
        bool encrypted;
    } cases[] = {
        {"the plain form goes", QString(), true},
        {"the plain form cannot go", "A.dss", false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const QString path = dssfix::makeDictation(dir, "A.dss", dssfix::audio(8 * 512, 3));
        ASSERT_FALSE(path.isEmpty()) << c.name;
        const QByteArray before = readFile(path);
        QProcess crypt;
        crypt.setProcessEnvironment(refusingShare(c.keep));
        crypt.start(testsupport::binaryDir() + "/dictfile_crypt_probe", {dir.path(), "A", "secret", "2", "once"});
        ASSERT_TRUE(crypt.waitForFinished(300000)) << c.name;
        EXPECT_EQ(crypt.exitCode(), c.encrypted ? 0 : 1) << c.name << crypt.readAllStandardError().constData();
        const QString left = c.encrypted ? "A.ds2" : "A.dss";
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {left}) << c.name;
        QString name = dir.file(left);
        if (c.encrypted) {
            ASSERT_TRUE(CFileEncryptor::DecryptFileInPlace(name, "secret")) << c.name;
        }
        // Decrypted, its header is the plain form's as restored, its audio the same.
        if (c.encrypted) {
            EXPECT_EQ(DssHeader::LoadFromFile(name).GetAuthor(), "AUTHOR") << c.name;
            EXPECT_EQ(readFile(name).right(8 * 512), before.right(8 * 512)) << c.name;
        } else {
            EXPECT_EQ(readFile(name), before) << c.name;
        }
    }
}
