// The road of another maker's USB recorder over a folder standing in for its drive, with a mount table
// that names it: the walk, the move with and without backup copies, the mail modes.
#include "MailTestSupport.h"

#include "base/CopyEngine.h"
#include "cards/CMountTable.h"
#include "platform/IniFile.h"
#include "transfer/job/CTransferScanner.h"
#include "transfer/job/OwedList.h"

#include <QFile>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace {
QStringList relative(const CFiles& files, const QString& root)
{
    QStringList out;
    for (const QString& f : files) out << QDir(root).relativeFilePath(f);
    return out;
}
} // namespace

class RecorderRoadTest : public MailTest
{
protected:
    QString usb, dest, outside;

    void SetUp() override
    {
        MailTest::SetUp();
        usb = dir.file("usb");
        dest = dir.file("dest");
        outside = dir.file("outside");
        QDir().mkpath(dest);
        writeMailDictation(usb + "/a.dss");
        writeMailDictation(usb + "/DSS/b.dss");
        writeMailDictation(usb + "/DSS/sub/c.DSS");
        writeMailDictation(usb + "/Z/d.ds2");
        // Not the recorder's: a file system mounted below it, a linked folder and a linked file.
        writeMailDictation(usb + "/inner/f.dss");
        writeMailDictation(outside + "/e.dss");
        writeMailDictation(outside + "/x.dss");
        ASSERT_TRUE(QFile::link(outside, usb + "/link"));
        ASSERT_TRUE(QFile::link(outside + "/x.dss", usb + "/DSS/x.dss"));
        platform::ChangeFileAttributes(usb + "/a.dss", platform::FA_ARCHIVE, 0);
        testsupport::writeFile(dir.file("mountinfo"),
            "30 1 8:1 / / rw - ext4 /dev/sda1 rw\n41 30 8:17 / " + QFile::encodeName(usb)
                + " rw - vfat /dev/sdb1 rw\n42 41 8:33 / " + QFile::encodeName(usb + "/inner")
                + " rw - vfat /dev/sdc1 rw\n");
        CMountTable::SetPath(dir.file("mountinfo"));
        data.NonHVS().m_bSrcActive = 1;
        data.NonHVS().m_strDestPath = dest;
        data.NonHVS().m_strEmailAddress = "office@example.org";
    }
    void TearDown() override
    {
        FileFncTesting::SetCopyFaultHook(nullptr);
        CMountTable::SetPath(QString());
        MailTest::TearDown();
    }
    // Backup copies on, into a folder of their own, which it answers.
    QString useBackupFolder()
    {
        const QString backup = dir.file("backup");
        QDir().mkpath(backup);
        data.SetSaveCopy(1);
        data.m_nSaveCopyTarget = 2;
        data.SetSaveCopyPath(backup);
        return backup;
    }
    // The recorder mailed, with mail copies kept in a folder of their own, which it answers.
    QString mailWithCopies()
    {
        const QString copies = dir.file("mailcopies");
        QDir().mkpath(copies);
        data.SetSaveEmailCopy(1);
        data.SetEmailSavePath(copies);
        data.NonHVS().m_bMoveMode = 1;
        return copies;
    }
    void expectOthersUntouched()
    {
        EXPECT_TRUE(QFileInfo::exists(usb + "/inner/f.dss"));
        EXPECT_TRUE(QFileInfo::exists(outside + "/e.dss"));
        EXPECT_TRUE(QFileInfo::exists(outside + "/x.dss"));
        EXPECT_FALSE(QFileInfo::exists(dest + "/f.dss"));
        EXPECT_FALSE(QFileInfo::exists(dest + "/e.dss"));
        EXPECT_FALSE(QFileInfo::exists(dest + "/x.dss"));
    }
};

TEST_F(RecorderRoadTest, TheWalkTakesEveryFileOfTheDriveInPreOrderAndNothingElse)
{
    CTransferScanner scanner(data, &client);
    QString error;
    CFiles idents, sources, targets, copies;
    ASSERT_TRUE(scanner.ScanTree(usb, error, idents, sources, targets, copies));
    EXPECT_EQ(relative(sources, usb), QStringList({"a.dss", "DSS/b.dss", "DSS/sub/c.DSS", "Z/d.ds2"}));
    CFiles files, mailCopies;
    ASSERT_TRUE(scanner.ScanMailTree(usb, files, mailCopies));
    EXPECT_EQ(relative(files, usb), relative(sources, usb));
}

TEST_F(RecorderRoadTest, MoveTakesTheRecorderFilesIntoTheDestination)
{
    job->TransferDevice(usb);
    for (const char* name : {"a.dss", "b.dss", "c.DSS", "d.ds2"})
        EXPECT_TRUE(QFileInfo::exists(dest + "/" + name)) << name;
    EXPECT_FALSE(QFileInfo::exists(usb + "/a.dss"));
    EXPECT_FALSE(QFileInfo::exists(usb + "/DSS/b.dss"));
    EXPECT_FALSE(QFileInfo::exists(usb + "/DSS/sub/c.DSS"));
    EXPECT_FALSE(QFileInfo::exists(usb + "/Z/d.ds2"));
    expectOthersUntouched();
    EXPECT_TRUE(job->ResultFlags() & CTransferJob::FilesMoved);
    EXPECT_TRUE(modules.mails.empty());
}

TEST_F(RecorderRoadTest, WithBackupCopiesTheFilesGoByWayOfTheBackupAndAFailedBackupKeepsItsFile)
{
    const QString backup = useBackupFolder();
    std::mutex m;
    QStringList intoDest;
    FileFncTesting::SetCopyFaultHook([&](const QString& source, const QString& written) {
        std::lock_guard lock(m);
        if (testsupport::folderOfWritten(written).startsWith(dest)) intoDest << source;
        return testsupport::folderOfWritten(written).startsWith(backup) && source.endsWith(u"/b.dss") ? EIO : 0;
    });
    job->TransferDevice(usb);
    FileFncTesting::SetCopyFaultHook(nullptr);
    // Each file came from its own backup copy; b.dss, whose backup failed, was not moved.
    intoDest.sort();
    EXPECT_EQ(intoDest, QStringList({backup + "/a.dss", backup + "/c.DSS", backup + "/d.ds2"}));
    for (const char* name : {"a.dss", "c.DSS", "d.ds2"}) {
        EXPECT_TRUE(QFileInfo::exists(dest + "/" + name)) << name;
        EXPECT_TRUE(QFileInfo::exists(backup + "/" + name)) << name;
    }
    EXPECT_TRUE(QFileInfo::exists(usb + "/DSS/b.dss"));
    EXPECT_FALSE(QFileInfo::exists(dest + "/b.dss"));
    EXPECT_FALSE(QFileInfo::exists(usb + "/a.dss"));
    expectOthersUntouched();
    bool logged = false;
    for (const auto& e : CGObjList::ReadEntries(CTransferScanner::GetProtocolFilePath()))
        logged = logged || (e.m_strSource == usb + "/DSS/b.dss" && e.m_strResult != u"ok");
    EXPECT_TRUE(logged);
}

// The protocol names the recorder's file in each line, whether the copy came from it or from its backup.
TEST_F(RecorderRoadTest, EachProtocolLineNamesTheRecorderFile)
{
    const QString backup = useBackupFolder();
    FileFncTesting::SetCopyFaultHook([&](const QString& source, const QString& written) {
        return testsupport::folderOfWritten(written).startsWith(backup) && source.endsWith(u"/b.dss") ? EIO : 0;
    });
    job->TransferDevice(usb);
    FileFncTesting::SetCopyFaultHook(nullptr);
    const auto lines = CGObjList::ReadEntries(CTransferScanner::GetProtocolFilePath());
    auto linesOf = [&](const QString& file) {
        QStringList out;
        for (const auto& e : lines)
            if (e.m_strSource == file)
                out << e.m_strAction + ' ' + (e.m_strAction == "DELETE" ? "" : e.m_strTarget) + ' ' + e.m_strResult;
        return out;
    };
    EXPECT_EQ(linesOf(usb + "/a.dss"),
        (QStringList {"COPY " + backup + "/a.dss ok", "COPY " + dest + "/a.dss ok", "DELETE  ok"}));
    const QStringList failed = linesOf(usb + "/DSS/b.dss");
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed[0].startsWith("COPY " + backup + "/b.dss E")) << failed[0].toStdString();
    for (const auto& e : lines) {
        if (e.m_strSource == usb + "/DSS/b.dss") {
            EXPECT_TRUE(e.m_strText.contains("b.dss"));
        }
    }
}

// A file that stays on the recorder is told with why: in its protocol line and in the run's warning.
TEST_F(RecorderRoadTest, AFileWhoseCopyFailsStaysOnTheRecorderAndSaysWhy)
{
    FileFncTesting::SetCopyFaultHook(
        [&](const QString& source, const QString&) { return source.endsWith(u"/c.DSS") ? EIO : 0; });
    job->TransferDevice(usb);
    FileFncTesting::SetCopyFaultHook(nullptr);
    EXPECT_TRUE(QFileInfo::exists(usb + "/DSS/sub/c.DSS"));
    EXPECT_FALSE(QFileInfo::exists(dest + "/c.DSS"));
    EXPECT_FALSE(QFileInfo::exists(usb + "/DSS/b.dss"));
    QStringList lines;
    for (const auto& e : CGObjList::ReadEntries(CTransferScanner::GetProtocolFilePath()))
        if (e.m_strSource == usb + "/DSS/sub/c.DSS") lines << e.m_strAction + ' ' + e.m_strResult + ' ' + e.m_strText;
    EXPECT_EQ(lines, QStringList {"COPY E29 c.DSS could not be copied (Input/output error) and stays in its source."});
    ASSERT_EQ(sink.prompts().size(), 1);
    EXPECT_TRUE(sink.prompts()[0].details.contains("c.DSS could not be copied (Input/output error)"))
        << sink.prompts()[0].details.toStdString();
}

TEST_F(RecorderRoadTest, MailOnlySendsEverythingKeepsMailCopiesAndTakesOnlyWhatWasSent)
{
    const QString copies = mailWithCopies();
    job->TransferDevice(usb);
    ASSERT_EQ(modules.mails.size(), 1u);
    EXPECT_EQ(modules.mails[0].to, "office@example.org");
    EXPECT_EQ(modules.mails[0].attachments.size(), 4);
    EXPECT_FALSE(QFileInfo::exists(usb + "/a.dss"));
    EXPECT_FALSE(QFileInfo::exists(usb + "/Z/d.ds2"));
    for (const char* name : {"a.dss", "b.dss", "c.DSS", "d.ds2"})
        EXPECT_TRUE(QFileInfo::exists(copies + "/" + name)) << name;
    EXPECT_EQ(data.GetEmailCopies().size(), 4u);
    expectOthersUntouched();

    // A refused mail takes nothing from the recorder.
    writeMailDictation(usb + "/again.dss");
    modules.answer = [](const QString&) { return 3; };
    job->TransferDevice(usb);
    EXPECT_TRUE(QFileInfo::exists(usb + "/again.dss"));
}

// A temporary folder that cannot be made keeps the recorder's dictations there with that said; the run
// after its rights are back mails them.
TEST_F(RecorderRoadTest, ATemporaryFolderThatCannotBeMadeIsSaidAndTheNextRunMails)
{
    if (testsupport::rerunUnprivileged()) return; // permissions do not bind the superuser
    mailWithCopies();
    const QString locked = dir.file("locked-tmp");
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const bool had = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray was = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(locked));
    auto back = qScopeGuard([&] { had ? qputenv("TMPDIR", was) : qunsetenv("TMPDIR"); });
    job->TransferDevice(usb);
    EXPECT_TRUE(modules.mails.empty());
    EXPECT_TRUE(QFileInfo::exists(usb + "/a.dss"));
    ASSERT_EQ(sink.prompts().size(), 1u);
    EXPECT_EQ(sink.prompts()[0].kind, "warning");
    EXPECT_TRUE(sink.prompts()[0].text.contains(locked)) << qPrintable(sink.prompts()[0].text);
    EXPECT_TRUE(sink.prompts()[0].text.contains(QString::fromLocal8Bit(std::strerror(EACCES))))
        << qPrintable(sink.prompts()[0].text);

    ASSERT_TRUE(
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    job->TransferDevice(usb);
    ASSERT_EQ(modules.mails.size(), 1u);
    EXPECT_EQ(modules.mails[0].attachments.size(), 4);
    EXPECT_FALSE(QFileInfo::exists(usb + "/a.dss"));
}

TEST_F(RecorderRoadTest, MoveThenMailSendsWhatTheMoveLeft)
{
    data.NonHVS().m_bEmailFallback = 1;
    FileFncTesting::SetCopyFaultHook([&](const QString& source, const QString& written) {
        return testsupport::folderOfWritten(written).startsWith(dest) && source.endsWith(u"/c.DSS") ? EIO : 0;
    });
    job->TransferDevice(usb);
    FileFncTesting::SetCopyFaultHook(nullptr);
    ASSERT_EQ(modules.mails.size(), 1u);
    ASSERT_EQ(modules.mails[0].attachments.size(), 1);
    EXPECT_TRUE(modules.mails[0].attachments[0].endsWith(u"c.DSS"));
    EXPECT_FALSE(QFileInfo::exists(usb + "/DSS/sub/c.DSS"));
    for (const char* name : {"a.dss", "b.dss", "d.ds2"}) EXPECT_TRUE(QFileInfo::exists(dest + "/" + name)) << name;
    expectOthersUntouched();
}

// Moving, then mailing the rest: what the move delivered but could not take from the recorder (a folder
// not writable for the user) is no rest to mail. It stays, told why; the rest of that folder is mailed.
TEST_F(RecorderRoadTest, MoveThenMailLeavesWhatTheMoveDeliveredButCouldNotTake)
{
    if (testsupport::rerunUnprivileged()) return; // permissions do not bind the superuser
    data.NonHVS().m_bEmailFallback = 1;
    FileFncTesting::SetCopyFaultHook([&](const QString& source, const QString& written) {
        return testsupport::folderOfWritten(written).startsWith(dest) && source.endsWith(u"/c.DSS") ? EIO : 0;
    });
    const QByteArray shut = QFile::encodeName(usb + "/DSS/sub");
    writeMailDictation(usb + "/DSS/sub/g.dss");
    ASSERT_EQ(::chmod(shut.constData(), 0555), 0);
    job->TransferDevice(usb);
    FileFncTesting::SetCopyFaultHook(nullptr);
    ASSERT_EQ(::chmod(shut.constData(), 0755), 0);
    QStringList mailed;
    for (const RecordedMail& m : modules.mails)
        for (const QString& a : m.attachments) mailed << QFileInfo(a).fileName();
    EXPECT_EQ(mailed, QStringList {"c.DSS"});
    EXPECT_TRUE(QFileInfo::exists(usb + "/DSS/sub/g.dss"));
    EXPECT_TRUE(QFileInfo::exists(dest + "/g.dss"));
    ASSERT_FALSE(sink.prompts().empty());
    EXPECT_TRUE(sink.last().details.contains("g.dss reached its destination but could not be removed"))
        << sink.last().details.toStdString();
}

TEST_F(RecorderRoadTest, AnInactiveOrMissingRecorderIsSkipped)
{
    data.NonHVS().m_bSrcActive = 0;
    job->TransferDevice(usb);
    data.NonHVS().m_bSrcActive = 1;
    job->TransferDevice(QString());
    EXPECT_TRUE(QFileInfo::exists(usb + "/a.dss"));
    EXPECT_TRUE(QDir(dest).isEmpty());
}

namespace {
// The recorder road's client with the dictations' histories in a folder.
class HistoryJobClient : public JobClient
{
public:
    explicit HistoryJobClient(const QString& folder)
    {
        m_GlobalData.m_Logging = 1;
        SetBasePath(folder);
    }
};

// Each record of a history: operation | from | to.
QStringList recordsOf(const QString& log)
{
    QStringList found;
    platform::IniFile ini(log);
    const int n = ini.integer("INFO", "NUM_RECORDS", 0);
    for (int r = 0; r < n; ++r) {
        const QString sec = QString::asprintf("RECORD%08d", r);
        found << QStringList {ini.string(sec, "OPERATION", "<none>"), ini.string(sec, "PRE_PATH", "<none>"),
            ini.string(sec, "POST_PATH", "<none>")}
                     .join(" | ");
    }
    return found;
}
} // namespace

// Each recorder dictation's history tells its road once, each record written before the operation it
// tells: the backup copy, the copy on from the backup, the delete on the recorder. A file whose backup
// failed stays and has nothing recorded; a second run, which finds nothing more to do, records nothing.
TEST_F(RecorderRoadTest, EachHistoryTellsTheRecorderRoadOnce)
{
    QDir().mkpath(dir.file("server"));
    HistoryJobClient historyClient(dir.file("server"));
    ASSERT_FALSE(historyClient.GetLogPath().isEmpty());
    historyClient.SetProtocolList(&protocol);
    CTransferJob recorder(data, &historyClient);
    const QString backup = useBackupFolder();
    // What each history holds at the moment a copy into the destination is made.
    std::mutex m;
    std::map<QString, QStringList> atCopy;
    FileFncTesting::SetCopyFaultHook([&](const QString& source, const QString& written) {
        if (testsupport::folderOfWritten(written).startsWith(backup) && source.endsWith(u"/b.dss")) return EIO;
        if (testsupport::folderOfWritten(written).startsWith(dest)) {
            std::lock_guard lock(m);
            atCopy[QFileInfo(source).fileName()] = recordsOf(historyClient.LogFileNameOfDssFileName(source));
        }
        return 0;
    });
    recorder.TransferDevice(usb);
    FileFncTesting::SetCopyFaultHook(nullptr);
    historyClient.SetProtocolList(nullptr);
    const std::map<QString, QString> onRecorder
        = {{"a.dss", usb + "/a.dss"}, {"c.DSS", usb + "/DSS/sub/c.DSS"}, {"d.ds2", usb + "/Z/d.ds2"}};
    for (const auto& [name, source] : onRecorder) {
        SCOPED_TRACE(name.toStdString());
        const QStringList wanted = {"5 | " + source + " | " + backup + '/' + name,
            "5 | " + backup + '/' + name + " | " + dest + '/' + name, "8 | " + source + " | "};
        const QString log = historyClient.LogFileNameOfDssFileName(dest + '/' + name);
        ASSERT_FALSE(log.isEmpty());
        EXPECT_EQ(recordsOf(log), wanted);
        EXPECT_EQ(atCopy[name], wanted); // all there before the copy
    }
    EXPECT_TRUE(QFileInfo::exists(usb + "/DSS/b.dss"));
    EXPECT_TRUE(recordsOf(historyClient.LogFileNameOfDssFileName(usb + "/DSS/b.dss")).isEmpty());

    // The next run moves b.dss and records its road; the others' histories stay as they are.
    CTransferJob again(data, &historyClient);
    again.TransferDevice(usb);
    EXPECT_EQ(recordsOf(historyClient.LogFileNameOfDssFileName(dest + "/b.dss")),
        QStringList({"5 | " + usb + "/DSS/b.dss | " + backup + "/b.dss",
            "5 | " + backup + "/b.dss | " + dest + "/b.dss", "8 | " + usb + "/DSS/b.dss | "}));
    EXPECT_EQ(recordsOf(historyClient.LogFileNameOfDssFileName(dest + "/a.dss")).size(), 3);
}

// A dictation carried once can come back to the recorder unchanged (sent back to its author, who sends it
// again): the run that carries it again records that road too.
TEST_F(RecorderRoadTest, ADictationBackOnTheRecorderIsRecordedEachTimeItIsCarried)
{
    QDir().mkpath(dir.file("server"));
    HistoryJobClient historyClient(dir.file("server"));
    const QString source = usb + "/a.dss", arrived = dest + "/a.dss";
    const QByteArray bytes = testsupport::readFile(source);
    const QDateTime made = QFileInfo(source).lastModified();
    const QStringList road = {"5 | " + source + " | " + arrived, "8 | " + source + " | "};
    CTransferJob(data, &historyClient).TransferDevice(usb);
    const QString log = historyClient.LogFileNameOfDssFileName(arrived);
    ASSERT_FALSE(log.isEmpty());
    ASSERT_EQ(recordsOf(log), road);
    ASSERT_TRUE(QFile::rename(arrived, dir.file("taken.dss")));
    {
        QFile back(source);
        ASSERT_TRUE(back.open(QIODevice::WriteOnly) && back.write(bytes) == bytes.size());
        ASSERT_TRUE(back.setFileTime(made.addSecs(60), QFileDevice::FileModificationTime));
    }
    CTransferJob(data, &historyClient).TransferDevice(usb);
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_TRUE(QFileInfo::exists(arrived));
    EXPECT_EQ(recordsOf(log), road + road);
}

// Quitting once the first copy arrived in the destination: what arrived still leaves the recorder, so no
// dictation is in two places, and the next run carries the rest; each history tells one road.
TEST_F(RecorderRoadTest, QuittingAfterACopyArrivedStillRemovesItsSource)
{
    QDir().mkpath(dir.file("server"));
    HistoryJobClient historyClient(dir.file("server"));
    FileFncTesting::SetStepHook([&](const char* step, const QString& path) {
        if (!strcmp(step, "published") && path.startsWith(dest)) CopyEngine::RequestStop();
    });
    CTransferJob(data, &historyClient).TransferDevice(usb);
    FileFncTesting::SetStepHook(nullptr);
    CopyEngine::RequestStop(false);
    const std::map<QString, QString> onRecorder = {{"a.dss", usb + "/a.dss"}, {"b.dss", usb + "/DSS/b.dss"},
        {"c.DSS", usb + "/DSS/sub/c.DSS"}, {"d.ds2", usb + "/Z/d.ds2"}};
    int arrived = 0;
    for (const auto& [name, source] : onRecorder) {
        const bool there = QFileInfo::exists(dest + '/' + name);
        arrived += there ? 1 : 0;
        EXPECT_NE(there, QFileInfo::exists(source)) << name.toStdString();
    }
    EXPECT_GE(arrived, 1);
    EXPECT_LT(arrived, 4);

    CTransferJob(data, &historyClient).TransferDevice(usb);
    EXPECT_EQ(QDir(dest).entryList(QDir::Files | QDir::Hidden), QStringList({"a.dss", "b.dss", "c.DSS", "d.ds2"}));
    for (const auto& [name, source] : onRecorder) {
        EXPECT_FALSE(QFileInfo::exists(source)) << name.toStdString();
        EXPECT_EQ(recordsOf(historyClient.LogFileNameOfDssFileName(dest + '/' + name)),
            QStringList({"5 | " + source + " | " + dest + '/' + name, "8 | " + source + " | "}))
            << name.toStdString();
    }
    expectOthersUntouched();
}

// Quitting while the mail goes out: the mail the server accepted is finished (its copy kept, its files gone
// from the recorder), so the next run does not mail it again.
TEST_F(RecorderRoadTest, QuittingWhileTheMailIsSentFinishesWhatWasSent)
{
    const QString copies = mailWithCopies();
    modules.atSend = [](const QStringList&) { CopyEngine::RequestStop(); };
    job->TransferDevice(usb);
    modules.atSend = nullptr;
    CopyEngine::RequestStop(false);
    ASSERT_EQ(modules.mails.size(), 1u);
    for (const QString& name : {usb + "/a.dss", usb + "/DSS/b.dss", usb + "/DSS/sub/c.DSS", usb + "/Z/d.ds2"})
        EXPECT_FALSE(QFileInfo::exists(name)) << name.toStdString();
    EXPECT_EQ(QDir(copies).entryList(QDir::Files), QStringList({"a.dss", "b.dss", "c.DSS", "d.ds2"}));
    job->TransferDevice(usb);
    EXPECT_EQ(modules.mails.size(), 1u);
    expectOthersUntouched();
}

// A road that ended at its backups (a quit once the first backup was made; a destination that refused the
// copies): the next run takes those backups as they are, and each history tells the backup once.
TEST_F(RecorderRoadTest, ARoadThatEndedAtItsBackupsTellsEachBackupOnceAfterTheNextRun)
{
    const std::vector<std::pair<const char*, bool>> interruptions = {{"quit", true}, {"destination refused", false}};
    for (const auto& [what, quit] : interruptions) {
        SCOPED_TRACE(what);
        QDir(dest).removeRecursively();
        QDir().mkpath(dest);
        QDir(dir.file("server")).removeRecursively();
        QDir().mkpath(dir.file("server"));
        HistoryJobClient historyClient(dir.file("server"));
        const QString backup = useBackupFolder();
        QDir(backup).removeRecursively();
        QDir().mkpath(backup);
        if (quit)
            FileFncTesting::SetStepHook([&](const char* step, const QString& path) {
                if (!strcmp(step, "published") && path.startsWith(backup)) CopyEngine::RequestStop();
            });
        else
            FileFncTesting::SetCopyFaultHook([&](const QString&, const QString& written) {
                return testsupport::folderOfWritten(written).startsWith(dest) ? EIO : 0;
            });
        CTransferJob(data, &historyClient).TransferDevice(usb);
        FileFncTesting::SetStepHook(nullptr);
        FileFncTesting::SetCopyFaultHook(nullptr);
        CopyEngine::RequestStop(false);
        ASSERT_FALSE(QDir(backup).isEmpty());
        ASSERT_TRUE(QDir(dest).isEmpty());

        CTransferJob(data, &historyClient).TransferDevice(usb);
        const std::map<QString, QString> onRecorder = {{"a.dss", usb + "/a.dss"}, {"b.dss", usb + "/DSS/b.dss"},
            {"c.DSS", usb + "/DSS/sub/c.DSS"}, {"d.ds2", usb + "/Z/d.ds2"}};
        EXPECT_EQ(
            QDir(backup).entryList(QDir::Files | QDir::Hidden), QStringList({"a.dss", "b.dss", "c.DSS", "d.ds2"}));
        for (const auto& [name, source] : onRecorder) {
            EXPECT_FALSE(QFileInfo::exists(source)) << name.toStdString();
            EXPECT_EQ(recordsOf(historyClient.LogFileNameOfDssFileName(dest + '/' + name)),
                QStringList({"5 | " + source + " | " + backup + '/' + name,
                    "5 | " + backup + '/' + name + " | " + dest + '/' + name, "8 | " + source + " | "}))
                << name.toStdString();
        }
        // The recorder again as it was.
        for (const auto& [name, source] : onRecorder) writeMailDictation(source);
    }
}

// A recorder file written again in place after it was copied (same size: a player saving it) stays on the
// recorder, on each road that takes it: its copy holds what it was before.
TEST_F(RecorderRoadTest, AFileWrittenAfterItsCopyStaysOnTheRecorder)
{
    struct Road
    {
        const char* name;
        bool backups, mail;
    };
    for (const Road& road :
        {Road {"move", false, false}, Road {"move by way of a backup", true, false}, Road {"mail", false, true}}) {
        SCOPED_TRACE(road.name);
        QDir(dest).removeRecursively();
        QDir().mkpath(dest);
        QFile::remove(usb + "/a.dss");
        writeMailDictation(usb + "/a.dss");
        const QByteArray before = testsupport::readFile(usb + "/a.dss");
        data.SetSaveCopy(0);
        if (road.backups) useBackupFolder();
        data.NonHVS().m_bMoveMode = road.mail ? 1 : 0;
        const QString taken = road.mail ? QString() : dest;
        bool written = false;
        auto writeAgain = [&] {
            written = true;
            QFile f(usb + "/a.dss");
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.seek(f.size() - 512);
            f.write(QByteArray(512, 'x'));
        };
        FileFncTesting::SetStepHook([&](const char* step, const QString& path) {
            if (!written && !road.mail && !strcmp(step, "published") && path.startsWith(dest)) writeAgain();
        });
        modules.atSend = [&](const QStringList&) {
            if (!written) writeAgain();
        };
        job->TransferDevice(usb);
        FileFncTesting::SetStepHook(nullptr);
        modules.atSend = nullptr;
        ASSERT_TRUE(written);
        EXPECT_TRUE(QFileInfo::exists(usb + "/a.dss"));
        EXPECT_NE(testsupport::readFile(usb + "/a.dss"), before);
        if (!road.mail) {
            EXPECT_EQ(testsupport::readFile(dest + "/a.dss"), before);
        }
        EXPECT_FALSE(QFileInfo::exists(usb + "/DSS/b.dss"));
        if (!road.mail) {
            // Its delete's line says why it stays.
            QStringList deletes;
            for (const auto& e : CGObjList::ReadEntries(CTransferScanner::GetProtocolFilePath()))
                if (e.m_strSource == usb + "/a.dss" && e.m_strAction == "DELETE") deletes << e.m_strText;
            ASSERT_FALSE(deletes.isEmpty());
            EXPECT_TRUE(deletes.last().contains("changed while it was being transferred"))
                << deletes.last().toStdString();
        }
        writeMailDictation(usb + "/DSS/b.dss");
    }
}

// A description beside a recorder's file leaves with it only as its copy found it: one written after its
// copy, or put there meanwhile, stays on the recorder as it is; the dictations arrived and leave.
TEST_F(RecorderRoadTest, ADescriptionLeavesTheRecorderOnlyAsItArrived)
{
    for (const bool backups : {false, true}) {
        SCOPED_TRACE(backups ? "by way of a backup" : "directly");
        QDir(dest).removeRecursively();
        QDir().mkpath(dest);
        data.SetSaveCopy(0);
        if (backups) useBackupFolder();
        for (const char* path : {"/a.dss", "/DSS/b.dss", "/DSS/sub/c.DSS"})
            if (!QFileInfo::exists(usb + path)) writeMailDictation(usb + path);
        ASSERT_TRUE(testsupport::writeFile(usb + "/a.xml", "<dictation>a</dictation>"));
        ASSERT_TRUE(testsupport::writeFile(usb + "/DSS/b.xml", "<dictation>b</dictation>"));
        QFile::remove(usb + "/DSS/sub/c.xml");
        // Once b's description arrived, the recorder's is written again and c gets one.
        FileFncTesting::SetStepHook([&](const char* step, const QString& path) {
            if (strcmp(step, "published") || path != dest + "/b.xml") return;
            EXPECT_TRUE(testsupport::writeFile(usb + "/DSS/b.xml", "<dictation>new</dictation>"));
            EXPECT_TRUE(testsupport::writeFile(usb + "/DSS/sub/c.xml", "<dictation>new</dictation>"));
        });
        job->TransferDevice(usb);
        FileFncTesting::SetStepHook(nullptr);
        for (const char* path : {"/a.dss", "/a.xml", "/DSS/b.dss", "/DSS/sub/c.DSS"})
            EXPECT_FALSE(QFileInfo::exists(usb + path)) << path;
        EXPECT_EQ(testsupport::readFile(dest + "/a.xml"), "<dictation>a</dictation>");
        EXPECT_EQ(testsupport::readFile(dest + "/b.xml"), "<dictation>b</dictation>");
        EXPECT_FALSE(QFileInfo::exists(dest + "/c.xml"));
        for (const char* path : {"/DSS/b.xml", "/DSS/sub/c.xml"})
            EXPECT_EQ(testsupport::readFile(usb + path), "<dictation>new</dictation>") << path;
    }
}

// A file a killed run mailed (the server took its mail, the run was killed before its delete) leaves the
// recorder with the next run and is not mailed again; the others are mailed.
TEST_F(RecorderRoadTest, AFileAKilledRunMailedLeavesWithTheNextRunWithoutASecondMail)
{
    mailWithCopies();
    const QString mailed = usb + "/DSS/b.dss";
    struct stat st
    { };
    ASSERT_EQ(::lstat(QFile::encodeName(mailed).constData(), &st), 0);
    OwedList owed(CTransferScanner::GetOwedMailDeletesFilePath(), CTransferScanner::kOwedMailDeletesKind);
    ASSERT_TRUE(owed.announce(
        {{-1, mailed, mailed, qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec}}));
    job->TransferDevice(usb);
    ASSERT_EQ(modules.mails.size(), 1u);
    EXPECT_EQ(modules.mails[0].attachments.size(), 3);
    for (const QString& a : modules.mails[0].attachments) EXPECT_FALSE(a.endsWith(u"/b.dss")) << a.toStdString();
    EXPECT_FALSE(QFileInfo::exists(mailed));
    EXPECT_FALSE(QFileInfo::exists(usb + "/a.dss"));
    EXPECT_FALSE(QFileInfo::exists(CTransferScanner::GetOwedMailDeletesFilePath()));
    // Its delete is told, and nothing else of it.
    QStringList told;
    for (const auto& e : CGObjList::ReadEntries(CTransferScanner::GetProtocolFilePath()))
        if (e.m_strSource == mailed) told << e.m_strAction + ' ' + e.m_strResult;
    EXPECT_EQ(told, QStringList {"DELETE ok"});
    EXPECT_TRUE(sink.prompts().empty()) << sink.last().details.toStdString();
}
