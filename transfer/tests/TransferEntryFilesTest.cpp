// What an entry makes beside its moves: backup copies, conversion and description, its private temporary
// folders and the protocol file.
#include "TransferJobFixture.h"

#include "cards/tests/CardFixture.h"
#include "base/CopyEngine.h"
#include "base/FileOpResult.h"
#include "base/FileOpResultText.h"
#include "base/UtilsFileTypes.h"
#include "base/UtilsStrings.h"
#include "cards/CMMCContainer.h"
#include "controls/CFileOpProgressDlg.h"
#include "controls/CProgressDlg.h"
#include "dictfile/container/DssHeaderFile.h"
#include "history/CDssFileRecord.h"
#include "platform/GuiBridge.h"
#include "platform/IniFile.h"
#include "platform/MessageCodes.h"
#include "platform/MessageFormat.h"
#include "platform/ResourceModule.h"
#include "transfer/job/CTransferJob.h"
#include "transfer/job/CTransferScanner.h"
#include "users/MachineDefaults.h"
#include <QApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <future>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace transferfix;
using Kind = TransferProtocolKind;

TEST_F(TransferJobTest, BackupCopiesGoToTheAuthorsInboxOrTheFixedFolder)
{
    struct Case
    {
        int target; // SAVECOPY >> 1
        const char* expect; // where the copy of a.dss lies
    } cases[] = {{0, "boxes/anna/a#0.dss"}, {2, "backup/a.dss"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        QDir(dir.file("boxes/anna")).removeRecursively();
        QDir().mkpath(dir.file("boxes/anna"));
        QDir().mkpath(dir.file("backup"));
        data.SetSaveCopy(1);
        data.m_nSaveCopyTarget = c.target;
        data.SetSaveCopyPath(c.target == 2 ? dir.file("backup") : QString());
        data.SetOtherFilesWav(0, 1);
        data.SetOtherFilesDestPath(0, dir.file("wavs"));
        QDir().mkpath(dir.file("wavs"));
        ASSERT_TRUE(writeDictation(source + "/a.dss", "anna"));
        testsupport::writeFile(source + "/w.wav", "RIFF");
        run();
        EXPECT_TRUE(QFileInfo::exists(dir.file("boxes/anna/a.dss")));
        EXPECT_TRUE(QFileInfo::exists(dir.file(c.expect))) << filesBelow(dir.path()).join(" ").toStdString();
        // WAV files get a copy only in the fixed folder.
        EXPECT_EQ(QFileInfo::exists(dir.file("backup/w.wav")), c.target == 2);
        if (c.target == 0) {
            EXPECT_EQ(QDir(data.GetSaveCopyPath(0)), QDir(inbox("anna")));
        }
        EXPECT_TRUE(data.GetNetworkCopies().size() >= 1u);
    }
}

TEST_F(TransferJobTest, DecliningToChooseABackupFolderTurnsBackupsOffAndStillMoves)
{
    data.SetSaveCopy(1);
    data.m_nSaveCopyTarget = 2;
    data.SetSaveCopyPath(dir.file("missing"));
    answer = [](const platform::Prompt& p) { return p.kind == "question" ? platform::IDNO : p.defaultButton; };
    ASSERT_TRUE(writeDictation(source + "/d.dss", "anna"));
    run();
    EXPECT_EQ(promptsOf("question").size(), 1);
    EXPECT_EQ(data.GetSaveCopy(), 0);
    EXPECT_TRUE(data.GetSaveCopyPath(0).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(inbox("anna") + "/d.dss"));
    EXPECT_FALSE(QFileInfo::exists(dir.file("missing")));
}

TEST_F(TransferJobTest, AnUnusableBackupFolderStopsTheEntryBeforeAnythingMoves)
{
    data.SetSaveCopy(1);
    data.m_nSaveCopyTarget = 1; // the author's out box, missing for "carl"
    QDir(dir.file("out/carl")).removeRecursively();
    ASSERT_TRUE(writeDictation(source + "/d.dss", "carl"));
    run();
    EXPECT_TRUE(QFileInfo::exists(source + "/d.dss"));
    EXPECT_FALSE(QFileInfo::exists(inbox("carl") + "/d.dss"));
    ASSERT_EQ(promptsOf("warning").size(), 1);
    EXPECT_TRUE(tempLeft().isEmpty());
}

namespace {
// The entry converts each dictation that arrives through the suite's converter (and describes it).
void convertWithTheSuitesConverter(CVessikonData& data, bool describe)
{
    qputenv("ZURUZI_LIB_DIR", QFile::encodeName(testsupport::binaryDir() + "/../lib"));
    data.SetExportToWave(0, 1);
    data.SetXmlExport(0, describe ? 1 : 0);
    data.SetWaveConverter(0, "convwav.so");
}
} // namespace

TEST_F(TransferJobTest, ConversionAndDescriptionOfMovedDictations)
{
    convertWithTheSuitesConverter(data, true);
    ASSERT_TRUE(writeDictation(source + "/plain.dss", "anna", {}, 100, 3, 12000));
    QString enc = source + "/locked.dss";
    ASSERT_TRUE(writeDictation(enc, "anna", {}, 100, 4, 12000));
    ASSERT_TRUE(Dss::Encrypt(enc, "secret12"));
    const QString encName = QFileInfo(enc).completeBaseName();
    // The password dialog is cancelled.
    answer = [](const platform::Prompt& p) { return p.kind == "question" ? platform::IDNO : platform::IDCANCEL; };
    // As the wave file's name reaches the disk, the dictation it replaces is gone already (no kill between
    // slow steps leaves the dictation there twice), and its description is there before it.
    QStringList stillThere, undescribed;
    FileFncTesting::SetStepHook([&](const char* step, const QString& path) {
        if (strcmp(step, "replaced") != 0 || !path.endsWith(".wav")) return;
        if (QFileInfo::exists(Utils::ChangeExt(path, ".dss"))) stillThere << path;
        if (!QFileInfo::exists(Utils::ChangeExt(path, ".xml"))) undescribed << path;
    });
    const int flags = run();
    FileFncTesting::SetStepHook(nullptr);
    qunsetenv("ZURUZI_LIB_DIR");
    EXPECT_EQ(stillThere, QStringList());
    EXPECT_EQ(undescribed, QStringList());
    // The converted dictation is replaced by its WAV, described in XML.
    EXPECT_TRUE(QFileInfo::exists(inbox("anna") + "/plain.wav"));
    EXPECT_FALSE(QFileInfo::exists(inbox("anna") + "/plain.dss"));
    EXPECT_TRUE(QFileInfo::exists(inbox("anna") + "/plain.xml"));
    // The locked one is described, not converted, and stays.
    EXPECT_TRUE(QFileInfo::exists(inbox("anna") + '/' + encName + ".xml"));
    EXPECT_FALSE(QFileInfo::exists(inbox("anna") + '/' + encName + ".wav"));
    EXPECT_TRUE(QFileInfo::exists(inbox("anna") + '/' + QFileInfo(enc).fileName()));
    EXPECT_EQ(flags & 14, 14);
}

// A converter the settings name that cannot be loaded (removed, or a name mistyped): the dictation arrives as
// it is, and the user is told which converter failed, not left to find no wave file.
TEST_F(TransferJobTest, AConverterThatCannotBeLoadedIsNamedInAWarning)
{
    convertWithTheSuitesConverter(data, false);
    data.SetWaveConverter(0, "convnosuch.so");
    ASSERT_TRUE(writeDictation(source + "/plain.dss", "anna", {}, 100, 3, 12000));
    run();
    qunsetenv("ZURUZI_LIB_DIR");
    EXPECT_EQ(filesBelow(inbox("anna")), QStringList {"plain.dss"});
    const auto warnings = promptsOf("warning");
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].text.contains("convnosuch.so")) << warnings[0].text.toStdString();
}

// A card's names come again: the wave file of a dictation under a name an earlier one had takes "#n", and
// so does its description; the earlier dictation's description stays its own.
TEST_F(TransferJobTest, ADictationUnderAnEarlierOnesNameIsConvertedAndDescribedBesideIt)
{
    convertWithTheSuitesConverter(data, true);
    ASSERT_TRUE(writeDictation(source + "/memo.dss", "anna", {}, 100, 3, 12000));
    run();
    const QByteArray first = testsupport::readFile(inbox("anna") + "/memo.xml");
    ASSERT_FALSE(first.isEmpty());
    ASSERT_TRUE(writeDictation(source + "/memo.dss", "anna", {}, 100, 4, 12000));
    run();
    qunsetenv("ZURUZI_LIB_DIR");
    EXPECT_EQ(filesBelow(inbox("anna")), (QStringList {"memo#0.wav", "memo#0.xml", "memo.wav", "memo.xml"}));
    EXPECT_EQ(testsupport::readFile(inbox("anna") + "/memo.xml"), first);
    const QByteArray second = testsupport::readFile(inbox("anna") + "/memo#0.xml");
    EXPECT_TRUE(second.contains("<Dictation>")) << second.constData();
    EXPECT_NE(second, first);
}

// A converting entry whose sources could not leave the card (its folder gone at the delete): their copies
// stay as they arrived, the next run finishes the moves with them and converts them then. A copy converted
// at once would not be found again, and the next run would copy its dictation a second time.
TEST_F(TransferJobTest, ACopyWhoseSourceStaysIsConvertedByTheRunThatFinishesItsMove)
{
    convertWithTheSuitesConverter(data, true);
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(writeDictation(source + QString("/conv%1.dss").arg(i), "anna", {}, 100, 3 + i, 12000));
    const QString away = dir.file("card/away");
    TransferJobTesting::SetStepHook([&](const char* step, const QString&) {
        if (!strcmp(step, "protocol written") && QFileInfo::exists(source)) QDir().rename(source, away);
    });
    run();
    TransferJobTesting::SetStepHook(nullptr);
    ASSERT_TRUE(QDir().rename(away, source));
    EXPECT_EQ(filesBelow(inbox("anna")), (QStringList {"conv0.dss", "conv1.dss"}));
    run();
    qunsetenv("ZURUZI_LIB_DIR");
    EXPECT_TRUE(filesBelow(source).isEmpty());
    EXPECT_EQ(filesBelow(inbox("anna")), (QStringList {"conv0.wav", "conv0.xml", "conv1.wav", "conv1.xml"}));
}

// The program is quit while the conversion asks for an encrypted dictation's password: the question is
// closed by the quit, not answered by the user, so the dictation stays owed as it arrived (neither
// converted nor described) and the next run asks again. Before, it stayed unconverted for good.
TEST_F(TransferJobTest, ADictationWhosePasswordQuestionAQuitClosedIsAskedForByTheNextRun)
{
    convertWithTheSuitesConverter(data, true);
    ASSERT_TRUE(writeDictation(source + "/plain.dss", "anna", {}, 100, 3, 12000));
    QString enc = source + "/locked.dss";
    ASSERT_TRUE(writeDictation(enc, "anna", {}, 100, 4, 12000));
    ASSERT_TRUE(Dss::Encrypt(enc, "secret12"));
    const QString locked = QFileInfo(enc).fileName();
    struct Open
    {
        ~Open() { platform::GuiBridge::setClosing(false); }
    } reopen;
    auto asked = [&] {
        QMutexLocker lock(&mutex);
        return std::count_if(
            prompts.cbegin(), prompts.cend(), [](const platform::Prompt& p) { return p.source == u"CDssPassword"; });
    };
    // SIGTERM arrives while the question is up: the bridge closes it unanswered.
    answer = [](const platform::Prompt& p) {
        if (p.source == u"CDssPassword") platform::GuiBridge::setClosing(true);
        return p.source == u"CDssPassword" ? platform::NoAnswer : platform::IDCANCEL;
    };
    run();
    platform::GuiBridge::setClosing(false);
    ASSERT_EQ(asked(), 1);
    EXPECT_TRUE(filesBelow(source).isEmpty());
    EXPECT_EQ(filesBelow(inbox("anna")), (QStringList {locked, "plain.wav", "plain.xml"}));
    const QByteArray owed = testsupport::readFile(CTransferScanner::GetOwedConversionsFilePath());
    EXPECT_TRUE(owed.contains(QFile::encodeName(locked).toPercentEncoding())) << owed.constData();
    EXPECT_FALSE(owed.contains("plain")) << owed.constData();

    // This time the user cancels the question: described, not converted, owed no more.
    answer = [](const platform::Prompt& p) { return p.kind == "question" ? platform::IDNO : platform::IDCANCEL; };
    run();
    qunsetenv("ZURUZI_LIB_DIR");
    EXPECT_EQ(asked(), 2);
    const QString base = QFileInfo(enc).completeBaseName();
    EXPECT_EQ(filesBelow(inbox("anna")), (QStringList {locked, base + ".xml", "plain.wav", "plain.xml"}));
    EXPECT_FALSE(QFileInfo::exists(CTransferScanner::GetOwedConversionsFilePath()));
}

// The same for an entry that copies from a write-protected card: its sources cannot be marked, so each run
// takes them again; their copies stay unconverted until the run after the unlock marks them.
TEST_F(TransferJobTest, ACopyWhoseSourceCannotBeMarkedIsConvertedByTheRunThatMarksIt)
{
    if (testsupport::rerunInMountNamespace()) return; // the read-only mount is the test's own
    convertWithTheSuitesConverter(data, false);
    data.SetCopyMode(0, 0);
    ASSERT_TRUE(writeDictation(source + "/kept.dss", "anna", {}, 100, 3, 12000));
    const QByteArray card = QFile::encodeName(source);
    ASSERT_EQ(::mount(card.constData(), card.constData(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(::mount(nullptr, card.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    run();
    run();
    EXPECT_EQ(filesBelow(inbox("anna")), QStringList {"kept.dss"});
    ASSERT_EQ(::umount2(card.constData(), 0), 0) << std::strerror(errno);
    run();
    run();
    qunsetenv("ZURUZI_LIB_DIR");
    EXPECT_TRUE(hasArchiveMark(source + "/kept.dss"));
    EXPECT_EQ(filesBelow(inbox("anna")), QStringList {"kept.wav"});
}

TEST_F(TransferJobTest, ARunRemovesTheTemporaryFoldersOfKilledRuns)
{
    const QString root = dir.file(QString("tmp/vessikon-%1").arg(::getuid()));
    // A process id that cannot be running.
    const QString dead = root + "/999999999/HVS0000.tmp";
    QDir().mkpath(dead);
    testsupport::writeFile(dead + "/a.dss", "left");
    ::chmod(QFile::encodeName(root).constData(), 0700);
    const QString folder = CTransferJob::MakeEntryTempFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root + "/999999999"));
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    QDir(folder).removeRecursively();
}

TEST_F(TransferJobTest, PrivateCopiesGoToTheSessionsRuntimeFolderAndToTheDiskWhenItIsFull)
{
    const QString runtime = useRuntimeFolder();
    const QString folder = CTransferJob::MakeEntryTempFolder();
    EXPECT_TRUE(folder.startsWith(runtime + "/vessikon-")) << folder.toStdString();
    QDir(folder).removeRecursively();

    // The runtime folder fills up under one of the files: that one goes through the disk.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(writeDictation(source + QString("/r%1.dss").arg(i), "anna", {}, 100, i));
    FileFncTesting::SetCopyFaultHook([&](const QString& from, const QString& written) {
        return from.endsWith("r1.dss") && testsupport::folderOfWritten(written).startsWith(runtime) ? ENOSPC : 0;
    });
    run();
    FileFncTesting::SetCopyFaultHook(nullptr);
    restoreTempDir();
    EXPECT_EQ(filesBelow(inbox("anna")), (QStringList {"r0.dss", "r1.dss", "r2.dss"}));
    EXPECT_TRUE(filesBelow(source).isEmpty());
    EXPECT_TRUE(filesBelow(runtime).isEmpty());
    EXPECT_TRUE(promptsOf("warning").isEmpty());
}

TEST_F(TransferJobTest, TheProtocolFileLiesBesideTheSettingsAndAnOldOneIsCopiedOnce)
{
    const QString old = dir.file("data/Vessikon/Protocol.txt");
    QDir().mkpath(QFileInfo(old).absolutePath());
    testsupport::writeFile(old, "old");
    const QString path = CTransferScanner::GetProtocolFilePath();
    EXPECT_EQ(path, dir.file("config/Halvorn Systems/Vessikon/Protocol.txt"));
    EXPECT_EQ(testsupport::readFile(path), "old");
    testsupport::writeFile(path, "new");
    testsupport::writeFile(old, "older");
    CTransferScanner::GetProtocolFilePath();
    EXPECT_EQ(testsupport::readFile(path), "new");

    // Readable by the user only, like the settings files, whether new or written before.
    QFile::remove(old);
    for (bool existed : {false, true}) {
        QFile::remove(path);
        if (existed) {
            testsupport::writeFile(path, "line\n");
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        }
        CTransferScanner::GetProtocolFilePath();
        struct stat st = {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << existed;
        EXPECT_EQ(testsupport::readFile(path), existed ? "line\n" : "");
    }
}

// A backup copy that could not be made is told as such: the dictation itself arrived and leaves the card.
TEST_F(TransferJobTest, ABackupCopyThatCouldNotBeMadeIsToldAndItsDictationStillMoves)
{
    const QString backup = dir.file("backup");
    QDir().mkpath(backup);
    data.SetSaveCopy(1);
    data.m_nSaveCopyTarget = 2;
    data.SetSaveCopyPath(backup);
    ASSERT_TRUE(writeDictation(source + "/b.dss", "anna"));
    FileFncTesting::SetCopyFaultHook([&](const QString&, const QString& written) {
        return testsupport::folderOfWritten(written).startsWith(backup) ? ENOSPC : 0;
    });
    run();
    FileFncTesting::SetCopyFaultHook(nullptr);
    EXPECT_TRUE(QFileInfo::exists(inbox("anna") + "/b.dss"));
    EXPECT_FALSE(QFileInfo::exists(source + "/b.dss"));
    QStringList texts;
    for (const auto& e : CGObjList::ReadEntries(CTransferScanner::GetProtocolFilePath()))
        if (e.m_strTarget == backup + "/b.dss") texts << e.m_strResult + ' ' + e.m_strText;
    EXPECT_EQ(texts,
        QStringList {"E112 The backup copy of b.dss could not be made (No space left on device); the dictation "
                     "itself reached its destination."});
}
