// The transfer of one source entry on real folders: scan, routing to the users' inboxes, rejections,
// per-file outcomes, backup copies, conversion and description, and what stays on the source.
#include "TransferFixture.h"
#include "cards/tests/CardFixture.h"

#include "base/CopyEngine.h"
#include "base/FileOpResult.h"
#include "base/FileOpResultText.h"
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

namespace {

class TransferJobTest : public ::testing::Test
{
protected:
    testsupport::TempDir dir;
    QString source = dir.file("card/DSS");
    std::unique_ptr<platform::ServiceRoot> services;
    std::unique_ptr<platform::ResourceModule> module;
    std::unique_ptr<Client> client;
    CVessikonData data;
    testsupport::EnvGuard env;
    QMutex mutex;
    QList<platform::Prompt> prompts;
    std::function<int(const platform::Prompt&)> answer;
    platform::FunctionSink sink {[this](const platform::Prompt& p) {
        QMutexLocker lock(&mutex);
        prompts << p;
        return answer ? answer(p) : p.defaultButton;
    }};

    void SetUp() override
    {
        ASSERT_TRUE(users::LoadMachineDefaults(users::DefaultMachineSettingsFile()));
        env.set("XDG_CONFIG_HOME", QFile::encodeName(dir.file("config")));
        env.set("XDG_DATA_HOME", QFile::encodeName(dir.file("data")));
        QDir().mkpath(dir.file("tmp"));
        env.set("TMPDIR", QFile::encodeName(dir.file("tmp")));
        services = std::make_unique<platform::ServiceRoot>();
        dictfile::installDefaults(*services);
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        ASSERT_TRUE(module);
        platform::ResourceModule::setCurrent(module.get());
        platform::GuiBridge::setSink(&sink);
        QDir().mkpath(source);
        QDir().mkpath(dir.file("server"));
        client = std::make_unique<Client>(dir.file("server"), Client::writeUsers(dir.path()));
        moveIntoInboxes(data, source);
    }
    void TearDown() override
    {
        FileFncTesting::SetCopyFaultHook(nullptr);
        client.reset();
        platform::GuiBridge::setSink(nullptr);
        platform::ResourceModule::setCurrent(nullptr);
        services.reset();
        env.restore();
    }

    QString inbox(const QString& ident) const { return dir.file("boxes/" + ident); }
    // The first entry's scan of the card alone, with its protocol list.
    struct Scan
    {
        bool ok = false;
        QString error;
        CFiles idents, sources, targets, copies;
    };
    Scan scanFirstEntry()
    {
        CGObjList protocolList;
        client->SetProtocolList(&protocolList);
        CTransferScanner scanner(data, client.get());
        Scan s;
        const int index = 0;
        s.ok = scanner.ScanSource(source, s.error, s.idents, s.sources, s.targets, s.copies, false, &index);
        client->SetProtocolList(nullptr);
        return s;
    }
    int run(int index = 0, TransferJobHost host = {})
    {
        CTransferJob job(data, client.get(), std::move(host));
        job.SetSourcesPresent(true);
        job.TransferSource(index);
        return job.ResultFlags();
    }
    QList<CGObjList::CProtocolInfo> protocol() const
    {
        return CGObjList::ReadEntries(CTransferScanner::GetProtocolFilePath());
    }
    // The protocol lines of a file (by its name) as "action/kind".
    QStringList linesOf(const QString& name) const
    {
        QStringList out;
        for (const auto& e : protocol())
            if (QFileInfo(e.m_strSource).fileName() == name)
                out << e.m_strAction + '/' + (e.m_strResult == u"ok" ? QStringLiteral("0") : e.m_strResult.mid(1));
        return out;
    }
    QList<platform::Prompt> promptsOf(const QString& kind)
    {
        QMutexLocker lock(&mutex);
        QList<platform::Prompt> out;
        for (const auto& p : prompts)
            if (p.kind == kind) out << p;
        return out;
    }
    // Puts a slice long enough for its records to be written beside its copies on the card: anna's
    // dictations prefix0.dss ...; answers their histories.
    QStringList putLongSlice(const QString& prefix)
    {
        QStringList logs;
        for (int i = 0; i < 40; ++i) {
            const QString path = source + QString("/%1%2.dss").arg(prefix).arg(i);
            EXPECT_TRUE(writeDictation(path, "anna", {}, 100, 30 + i));
            logs << client->LogFileNameOfUUID(DssHeader::GetUuidOfFile(path));
        }
        return logs;
    }
    // The operations a history records, in order.
    static QStringList operationsOf(const QString& log)
    {
        platform::IniFile ini(log);
        QStringList ops;
        for (int r = 0; r < ini.integer("INFO", "NUM_RECORDS", 0); ++r)
            ops << ini.value(QString::asprintf("RECORD%08d", r), "OPERATION").value_or("<none>");
        return ops;
    }
    // How many of these histories hold a copy's whole road (four records).
    static int wholeRoads(const QStringList& logs)
    {
        return int(std::count_if(logs.begin(), logs.end(), [](const QString& log) {
            return platform::IniFile(log).value("INFO", "NUM_RECORDS").value_or("<none>") == "4";
        }));
    }
    // Private copies in the session's runtime folder (no $TMPDIR) until restoreTempDir.
    QString useRuntimeFolder()
    {
        const QString runtime = dir.file("run");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("TMPDIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        return runtime;
    }
    void restoreTempDir()
    {
        qputenv("TMPDIR", QFile::encodeName(dir.file("tmp")));
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
    }
    QByteArray savedRuntime;
    // The run's private temporary folders: none may stay after an entry.
    QStringList tempLeft() const { return transferfix::tempLeft(dir.file("tmp")); }
};

TEST_F(TransferJobTest, EveryFinishedDictationReachesItsInboxAndRejectedOnesAreReportedOnce)
{
    struct Dictation
    {
        QString name, author;
        int status;
        QString ident; // whose inbox receives it; empty: stays
    };
    const std::vector<Dictation> dictations = {
        {"a1.dss", "anna", 200, "anna"},
        {"b1.DSS", "bert", 100, "bert"},
        {"c1.ds2", "carl", 100, "carl"},
        {"s50.dss", "anna", 50, ""},
        {"zed.dss", "zed", 100, ""},
    };
    std::map<QString, QByteArray> audio;
    int seed = 1;
    for (const auto& d : dictations) {
        ASSERT_TRUE(writeDictation(source + '/' + d.name, d.author, QString(), d.status, seed++));
        audio[d.name] = audioOf(source + '/' + d.name);
    }
    testsupport::writeFile(source + "/broken.dss", QByteArray(2048, 'x'));
    // An encrypted dictation travels like any other.
    QString enc = source + "/enc.dss";
    ASSERT_TRUE(writeDictation(enc, "anna", QString(), 100, 9));
    ASSERT_TRUE(Dss::Encrypt(enc, "secret12"));
    const QByteArray encBytes = testsupport::readFile(enc);
    // A WAV goes to the folder for other files.
    data.SetOtherFilesWav(0, 1);
    data.SetOtherFilesDestPath(0, dir.file("wavs"));
    QDir().mkpath(dir.file("wavs"));
    testsupport::writeFile(source + "/memo.WAV", "RIFF-memo");

    const int flags = run();

    for (const auto& d : dictations) {
        SCOPED_TRACE(d.name.toStdString());
        if (d.ident.isEmpty()) {
            EXPECT_TRUE(QFileInfo::exists(source + '/' + d.name));
            EXPECT_FALSE(hasArchiveMark(source + '/' + d.name)); // looked at again by every run
            continue;
        }
        const QString target = inbox(d.ident) + '/' + d.name;
        ASSERT_TRUE(QFileInfo::exists(target));
        EXPECT_EQ(audioOf(target), audio[d.name]);
        EXPECT_EQ(DssHeader::GetStatusOfFile(target), 200);
        EXPECT_FALSE(QFileInfo::exists(source + '/' + d.name));
        EXPECT_TRUE(hasRecord(*client, target, 10, d.ident));
        EXPECT_EQ(linesOf(d.name), (QStringList {CGObjList::ActionText(2) + "/0", CGObjList::ActionText(3) + "/0"}));
    }
    const QString encTarget = inbox("anna") + '/' + QFileInfo(enc).fileName();
    EXPECT_TRUE(QFileInfo::exists(encTarget));
    EXPECT_TRUE(Dss::IsEncrypted(encTarget));
    EXPECT_FALSE(QFileInfo::exists(enc));
    EXPECT_EQ(testsupport::readFile(dir.file("wavs/memo.WAV")), "RIFF-memo");
    EXPECT_FALSE(QFileInfo::exists(source + "/memo.WAV"));

    // Rejections: the status-50 dictation is a note, the others an error line each.
    EXPECT_FALSE(hasArchiveMark(source + "/broken.dss"));
    EXPECT_EQ(linesOf("s50.dss"), QStringList {CGObjList::ActionText(1) + "/0"});
    EXPECT_EQ(linesOf("broken.dss"), QStringList {CGObjList::ActionText(1) + "/" + QString::number(TPK_BAD_HEADER)});
    EXPECT_EQ(linesOf("zed.dss"), QStringList {CGObjList::ActionText(1) + "/" + QString::number(TPK_NO_USER_FOLDER)});
    const auto warnings = promptsOf("warning");
    ASSERT_EQ(warnings.size(), 1);
    const QStringList lines = warnings[0].details.split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << warnings[0].details.toStdString();
    EXPECT_TRUE(lines[0].contains("broken.dss") || lines[1].contains("broken.dss"));
    EXPECT_TRUE(lines[0].contains("zed") || lines[1].contains("zed"));
    EXPECT_EQ(flags & 2, 0); // the warning clears the result flags
    EXPECT_TRUE(tempLeft().isEmpty()) << tempLeft().join(' ').toStdString();

    // A second run finds nothing more to take and says nothing.
    prompts.clear();
    run();
    EXPECT_TRUE(promptsOf("warning").isEmpty());
    EXPECT_EQ(filesBelow(inbox("anna")).size(), 2);
}

TEST_F(TransferJobTest, CopyModeKeepsAndMarksTheSourcesSoASecondRunCopiesNothing)
{
    data.SetCopyMode(0, 0);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(writeDictation(source + QString("/k%1.dss").arg(i), "bert", {}, 100, i));
    EXPECT_EQ(run() & 2, 2);
    for (int i = 0; i < 3; ++i) {
        const QString s = source + QString("/k%1.dss").arg(i);
        EXPECT_TRUE(QFileInfo::exists(s));
        EXPECT_TRUE(hasArchiveMark(s));
        EXPECT_EQ(audioOf(inbox("bert") + QString("/k%1.dss").arg(i)), audioOf(s));
    }
    run();
    run();
    EXPECT_EQ(filesBelow(inbox("bert")), (QStringList {"k0.dss", "k1.dss", "k2.dss"}));
    EXPECT_EQ(linesOf("k0.dss"), QStringList {CGObjList::ActionText(2) + "/0"});
}

TEST_F(TransferJobTest, AFileWhoseCopyFailsStaysWithItsOwnProtocolLineWhileTheOthersMove)
{
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(writeDictation(source + QString("/f%1.dss").arg(i), "carl", {}, 100, i));
    // The second copy (into the inbox) of f2 fails; the first copy of f3 fails.
    FileFncTesting::SetCopyFaultHook([this](const QString& from, const QString&) {
        if (from.endsWith("f2.dss") && !from.startsWith(source)) return EIO;
        if (from == source + "/f3.dss") return ENOSPC;
        return 0;
    });
    run();
    FileFncTesting::SetCopyFaultHook(nullptr);
    for (int i = 0; i < 4; ++i) {
        const QString name = QString("f%1.dss").arg(i);
        const bool moved = i < 2;
        EXPECT_EQ(QFileInfo::exists(source + '/' + name), !moved) << i;
        EXPECT_EQ(QFileInfo::exists(inbox("carl") + '/' + name), moved) << i;
        const QStringList lines = linesOf(name);
        if (moved) {
            EXPECT_EQ(lines, (QStringList {CGObjList::ActionText(2) + "/0", CGObjList::ActionText(3) + "/0"})) << i;
        } else {
            ASSERT_EQ(lines.size(), 1) << i;
            EXPECT_TRUE(lines[0].startsWith(CGObjList::ActionText(2) + "/")) << i;
            EXPECT_FALSE(lines[0].endsWith("/0")) << i;
        }
    }
    // Both failures are told once, in the entry's message.
    const auto warnings = promptsOf("warning");
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].details.contains("f2.dss"));
    EXPECT_TRUE(warnings[0].details.contains("f3.dss"));
    EXPECT_TRUE(tempLeft().isEmpty());
    // The next run takes them.
    prompts.clear();
    run();
    EXPECT_EQ(filesBelow(inbox("carl")).size(), 4);
    EXPECT_TRUE(filesBelow(source).isEmpty());
}

// An entry longer than a slice: each slice goes the whole road, every file moves once with its records
// and protocol lines, and the failures of all slices are told in the entry's one message.
TEST_F(TransferJobTest, ALongEntryGoesInSlicesEachFileOnceWithOneMessage)
{
    TransferJobTesting::SetSliceSize(3);
    std::map<QString, QByteArray> audio;
    for (int i = 0; i < 8; ++i) {
        const QString path = source + QString("/s%1.dss").arg(i);
        ASSERT_TRUE(writeDictation(path, i % 2 ? "bert" : "anna", {}, 100, 20 + i));
        audio[QFileInfo(path).fileName()] = audioOf(path);
    }
    // s1 fails in the first slice, s7 in the last.
    FileFncTesting::SetCopyFaultHook([this](const QString& from, const QString&) {
        return from == source + "/s1.dss" || from == source + "/s7.dss" ? EIO : 0;
    });
    std::map<std::string, int> steps;
    TransferJobTesting::SetStepHook([&](const char* step, const QString&) { ++steps[step]; });
    run();
    FileFncTesting::SetCopyFaultHook(nullptr);
    TransferJobTesting::SetStepHook(nullptr);
    TransferJobTesting::SetSliceSize(0);
    EXPECT_EQ(steps["scanned"], 1);
    EXPECT_EQ(steps["temporary copies"], 3);
    EXPECT_EQ(steps["history written"], 3);
    EXPECT_EQ(steps["sources deleted"], 3);
    for (const auto& [name, bytes] : audio) {
        SCOPED_TRACE(name.toStdString());
        const bool failed = name == "s1.dss" || name == "s7.dss";
        const QString target = inbox(name.mid(1, 1).toInt() % 2 ? "bert" : "anna") + '/' + name;
        EXPECT_EQ(QFileInfo::exists(source + '/' + name), failed);
        ASSERT_EQ(QFileInfo::exists(target), !failed);
        if (failed) continue;
        EXPECT_EQ(audioOf(target), bytes);
        EXPECT_TRUE(hasRecord(*client, target, 10, name.mid(1, 1).toInt() % 2 ? "bert" : "anna"));
        EXPECT_EQ(linesOf(name), (QStringList {CGObjList::ActionText(2) + "/0", CGObjList::ActionText(3) + "/0"}));
    }
    const auto warnings = promptsOf("warning");
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].details.contains("s1.dss"));
    EXPECT_TRUE(warnings[0].details.contains("s7.dss"));
    EXPECT_TRUE(tempLeft().isEmpty());
    // The next run takes the two, and nothing is there twice.
    run();
    EXPECT_TRUE(filesBelow(source).isEmpty());
    EXPECT_EQ(filesBelow(inbox("anna")), (QStringList {"s0.dss", "s2.dss", "s4.dss", "s6.dss"}));
    EXPECT_EQ(filesBelow(inbox("bert")), (QStringList {"s1.dss", "s3.dss", "s5.dss", "s7.dss"}));
}

// The run reads the inbox once for all its slices: a file someone puts there under a later slice's name
// meanwhile is missing from what the run knows, and stays as it is; the dictation of that name arrives
// beside it, once and whole.
TEST_F(TransferJobTest, AFileThatAppearsInTheInboxWhileALongEntryMovesIsNeverOverwritten)
{
    TransferJobTesting::SetSliceSize(3);
    std::map<QString, QByteArray> audio;
    for (int i = 0; i < 12; ++i) {
        const QString path = source + QString("/s%1.dss").arg(i, 2, 10, QChar('0'));
        ASSERT_TRUE(writeDictation(path, "anna", {}, 100, 20 + i));
        audio[QFileInfo(path).fileName()] = audioOf(path);
    }
    // Under the name of a dictation still on the card once two slices have gone.
    QString intruder;
    int slices = 0;
    TransferJobTesting::SetStepHook([&](const char* step, const QString&) {
        if (std::string(step) != "sources deleted" || ++slices != 2) return;
        const QStringList left = filesBelow(source);
        ASSERT_FALSE(left.isEmpty());
        intruder = inbox("anna") + '/' + left.front();
        ASSERT_FALSE(QFileInfo::exists(intruder));
        ASSERT_TRUE(testsupport::writeFile(intruder, "not ours"));
    });
    run();
    TransferJobTesting::SetStepHook(nullptr);
    TransferJobTesting::SetSliceSize(0);
    EXPECT_EQ(slices, 4);
    ASSERT_FALSE(intruder.isEmpty());
    EXPECT_EQ(testsupport::readFile(intruder), "not ours");
    EXPECT_TRUE(filesBelow(source).isEmpty());
    std::map<QString, int> arrived;
    for (const QString& name : filesBelow(inbox("anna"))) {
        const QString path = inbox("anna") + '/' + name;
        if (path == intruder) continue;
        for (const auto& [own, bytes] : audio)
            if (audioOf(path) == bytes) ++arrived[own];
    }
    for (const auto& [name, bytes] : audio) EXPECT_EQ(arrived[name], 1) << name.toStdString();
    EXPECT_EQ(filesBelow(inbox("anna")).size(), 13u);
}

// The records take each header as the scan read it only while its file is unchanged: a dictation whose
// header is rewritten after the scan (its times put back or not) is recorded as it is then.
TEST_F(TransferJobTest, ADictationChangedAfterTheScanIsRecordedAsItIsThen)
{
    const std::vector<std::pair<QString, int>> cases = {{"same", 100}, {"status", 200}, {"times-back", 300}};
    for (const auto& [name, status] : cases)
        ASSERT_TRUE(writeDictation(source + '/' + name + ".dss", "anna", {}, 100, 5));
    // Files changed within the file clock's last ticks are never taken from the scan: these become older.
    const auto settled = [&] {
        struct stat st;
        if (::stat(QFile::encodeName(source + "/times-back.dss").constData(), &st) != 0) return false;
        return QDateTime::currentMSecsSinceEpoch() - (st.st_ctim.tv_sec * 1000LL + st.st_ctim.tv_nsec / 1000000) > 40;
    };
    QDeadlineTimer bound(10000);
    while (!settled() && !bound.hasExpired()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(settled());
    TransferJobTesting::SetStepHook([&](const char* step, const QString&) {
        if (strcmp(step, "scanned")) return;
        DssHeader::SetStatusOfFile(source + "/status.dss", 200, true);
        const QByteArray back = QFile::encodeName(source + "/times-back.dss");
        struct stat st;
        ASSERT_EQ(::stat(back.constData(), &st), 0);
        DssHeader::SetStatusOfFile(source + "/times-back.dss", 300, true);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, back.constData(), times, 0), 0);
    });
    run();
    TransferJobTesting::SetStepHook(nullptr);
    for (const auto& [name, status] : cases) {
        SCOPED_TRACE(name.toStdString());
        const QString target = inbox("anna") + '/' + name + ".dss";
        ASSERT_TRUE(QFileInfo::exists(target));
        const QString log = client->LogFileNameOfDssFileName(target);
        ASSERT_FALSE(log.isEmpty());
        platform::IniFile ini(log);
        EXPECT_EQ(ini.value("RECORD00000000", "PRE_PATH").value_or(QString()), source + '/' + name + ".dss");
        EXPECT_EQ(ini.value("RECORD00000000", "PRE_STATUS").value_or(QString()), QString::number(status));
    }
}

// The tray's tip names the last file an entry reached, also when that was in the last of several slices
// (the slices' written paths are not kept) and when the last file's copy failed (its destination folder).
TEST_F(TransferJobTest, ALongEntrysTipNamesTheLastFileReached)
{
    for (const bool lastFails : {false, true}) {
        SCOPED_TRACE(lastFails ? "the last copy fails" : "all copied");
        for (int i = 0; i < 7; ++i)
            ASSERT_TRUE(writeDictation(source + QString("/t%1.dss").arg(i), "anna", {}, 100, 20 + i));
        FileFncTesting::SetCopyFaultHook(
            [&](const QString& from, const QString&) { return lastFails && from.endsWith("/t6.dss") ? EIO : 0; });
        TransferJobTesting::SetSliceSize(3);
        QString tip;
        TransferJobHost host;
        host.setTip = [&](const QString& t) { tip = t; };
        run(0, host);
        TransferJobTesting::SetSliceSize(0);
        FileFncTesting::SetCopyFaultHook(nullptr);
        const QRegularExpressionMatch m = QRegularExpression(R"(\((.*):\d+\)$)").match(tip);
        ASSERT_TRUE(m.hasMatch()) << tip.toStdString();
        EXPECT_EQ(QDir::cleanPath(m.captured(1)).toStdString(),
            QDir::cleanPath(inbox("anna") + (lastFails ? "" : "/t6.dss")).toStdString());
        // The next case starts from an empty card and inbox.
        QDir(source).removeRecursively();
        QDir(inbox("anna")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(source) && QDir().mkpath(inbox("anna")));
        prompts.clear();
    }
}

// The card folder goes away (or becomes unreadable) after the copies reached the inboxes: the run says
// so, and once the folder is back the next run finishes the moves without a second copy.
TEST_F(TransferJobTest, ASourceFolderLostMidRunIsReportedAndTheNextRunDoublesNothing)
{
    if (testsupport::rerunUnprivileged()) return; // root reads any folder
    const QString away = dir.file("card/away");
    for (const char* how : {"moved away", "unreadable"}) {
        SCOPED_TRACE(how);
        const bool moved = !strcmp(how, "moved away");
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(writeDictation(source + QString("/lost%1.dss").arg(i), "anna", {}, 100, 10 + i));
        TransferJobTesting::SetStepHook([&](const char* step, const QString&) {
            if (strcmp(step, "post-processed")) return;
            if (moved) {
                if (QFileInfo::exists(source)) QDir().rename(source, away);
            } else {
                ::chmod(QFile::encodeName(source).constData(), 0);
            }
        });
        prompts.clear();
        run();
        TransferJobTesting::SetStepHook(nullptr);
        if (moved) {
            ASSERT_TRUE(QDir().rename(away, source));
        }
        ::chmod(QFile::encodeName(source).constData(), 0755);
        const auto warnings = promptsOf("warning");
        ASSERT_EQ(warnings.size(), 1);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(warnings[0].details.contains(QString("lost%1.dss").arg(i)));
        EXPECT_EQ(filesBelow(source).size(), 3);
        prompts.clear();
        run();
        EXPECT_TRUE(promptsOf("warning").isEmpty());
        EXPECT_TRUE(filesBelow(source).isEmpty());
        EXPECT_EQ(filesBelow(inbox("anna")), (QStringList {"lost0.dss", "lost1.dss", "lost2.dss"}));
        // The next case starts from an empty inbox.
        QDir(inbox("anna")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(inbox("anna")));
    }
}

TEST_F(TransferJobTest, OnlyRegularFilesAreTakenNeverPipesOrLinks)
{
    ASSERT_TRUE(writeDictation(source + "/real.dss", "anna"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(source + "/pipe.dss").constData(), 0600), 0);
    ASSERT_TRUE(writeDictation(dir.file("elsewhere/secret.dss"), "anna"));
    ASSERT_TRUE(QFile::link(dir.file("elsewhere/secret.dss"), source + "/link.dss"));
    data.SetOtherFilesWav(0, 1);
    data.SetOtherFilesDestPath(0, dir.file("wavs"));
    QDir().mkpath(dir.file("wavs"));
    testsupport::writeFile(dir.file("elsewhere/passwd.wav"), "private");
    ASSERT_TRUE(QFile::link(dir.file("elsewhere/passwd.wav"), source + "/x.wav"));
    run();
    EXPECT_EQ(filesBelow(inbox("anna")), QStringList {"real.dss"});
    EXPECT_TRUE(filesBelow(dir.file("wavs")).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(dir.file("elsewhere/secret.dss")));
    // Each link is named once, however many runs pass it by; a pipe is nothing a user made to transfer.
    run();
    const QString skipped = "/" + QString::number(TPK_SKIPPED_LINK);
    EXPECT_EQ(linesOf("link.dss"), QStringList {"MOVE" + skipped});
    EXPECT_EQ(linesOf("x.wav"), QStringList {"MOVE" + skipped});
    EXPECT_TRUE(linesOf("pipe.dss").isEmpty());
}

// Edge cases of the scan, each on a fresh set of folders.
TEST_F(TransferJobTest, ScanEdgeCases)
{
    if (testsupport::rerunUnprivileged()) return; // the administrator reads every folder
    // No destination and no default destination: one line per pattern, however many files.
    {
        SCOPED_TRACE("no destination");
        data.SetDefDest(0, -1);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(writeDictation(source + QString("/n%1.dss").arg(i), "anna"));
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(writeDictation(source + QString("/n%1.ds2").arg(i), "anna"));
        run();
        const auto warnings = promptsOf("warning");
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_EQ(warnings[0].details.split("\r\n", Qt::SkipEmptyParts).size(), 2);
        int folderLines = 0;
        for (const auto& e : protocol()) folderLines += e.m_strResult == "E" + QString::number(TPK_BAD_FOLDER);
        EXPECT_EQ(folderLines, 2);
        EXPECT_EQ(filesBelow(source).size(), 5);
        for (const QString& f : filesBelow(source)) EXPECT_FALSE(hasArchiveMark(source + '/' + f));
        QDir(source).removeRecursively();
        QDir().mkpath(source);
        data.SetDefDest(0, 0);
        prompts.clear();
    }
    // A destination that is no folder: left unmarked, one line.
    {
        SCOPED_TRACE("destination missing");
        data.SetDestPath(0, dir.file("gone"));
        ASSERT_TRUE(writeDictation(source + "/g.dss", "anna"));
        run();
        EXPECT_FALSE(hasArchiveMark(source + "/g.dss"));
        ASSERT_EQ(promptsOf("warning").size(), 1);
        EXPECT_TRUE(promptsOf("warning")[0].details.contains(dir.file("gone")));
        data.SetDestPath(0, QString());
        QFile::remove(source + "/g.dss");
        prompts.clear();
    }
    // A source that cannot be read is said once, with the system's cause (the folder replaced by a file
    // gives one anybody meets; a folder closed to its user another).
    {
        SCOPED_TRACE("unreadable source");
        struct Closed
        {
            const char* how;
            int err;
        } closes[] = {{"a file", ENOTDIR}, {"closed", EACCES}};
        for (const Closed& c : closes) {
            QDir(source).removeRecursively();
            if (c.err == ENOTDIR)
                ASSERT_TRUE(testsupport::writeFile(source, "not a folder"));
            else
                ASSERT_TRUE(QDir().mkpath(source) && QFile::setPermissions(source, QFile::WriteOwner));
            run();
            const auto warnings = promptsOf("warning");
            ASSERT_EQ(warnings.size(), 1) << c.how;
            EXPECT_TRUE(warnings[0].details.contains(QString::fromLocal8Bit(strerror(c.err))))
                << qPrintable(warnings[0].details);
            EXPECT_FALSE(warnings[0].details.contains(QString::fromLocal8Bit(strerror(ENOENT))));
            EXPECT_EQ(linesOf("DSS"), QStringList {"MOVE/" + QString::number(TPK_BAD_FOLDER)}) << c.how;
            QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QFile::remove(source);
            QFile::remove(CTransferScanner::GetProtocolFilePath());
            QDir().mkpath(source);
            prompts.clear();
        }
    }
    // Typist routing: the typist's own supervised inbox, else the typist's inbox.
    {
        SCOPED_TRACE("typist");
        data.SetDefDest(0, 1);
        ASSERT_TRUE(writeDictation(source + "/t.dss", "anna", "tina"));
        run();
        EXPECT_TRUE(QFileInfo::exists(inbox("tina") + "/t.dss"));
        data.SetDefDest(0, 0);
    }
    // A dictation that names no typist stays, and the message says so instead of quoting an empty name.
    {
        SCOPED_TRACE("no typist named");
        prompts.clear();
        data.SetDefDest(0, 1);
        ASSERT_TRUE(writeDictation(source + "/u.dss", "anna"));
        run();
        EXPECT_TRUE(QFileInfo::exists(source + "/u.dss"));
        const auto warnings = promptsOf("warning");
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings[0].details.contains("u.dss names no typist")) << warnings[0].details.toStdString();
        EXPECT_FALSE(warnings[0].details.contains("typist  of"));
        data.SetDefDest(0, 0);
    }
}

// A card of more dictations than a scan reads ahead at once: each file is judged by its own header, in the
// listing's order, whatever lies between them (broken headers, recordings, marked files, a folder, a pipe).
TEST_F(TransferJobTest, ALongScanJudgesEachFileByItsOwnHeaderInOrder)
{
    const QStringList authors {"anna", "bert", "carl", "tina"};
    QStringList names;
    ASSERT_TRUE(writeDictations(
        dir.file("model.dss"), source, 300, 200, [&](int i) { return authors[i % 4]; },
        [&](int, const QString& name, const QString&) { names << name; }));
    ASSERT_TRUE(QDir().mkpath(source + "/d0100a.dss"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(source + "/d0200a.dss").constData(), 0600), 0);
    CFiles expected, expectedTargets;
    QStringList broken, recording;
    for (int i = 0; i < 300; ++i) {
        const QString path = source + '/' + names[i];
        if (i % 37 == 5) {
            ASSERT_TRUE(testsupport::writeFile(path, QByteArray(2048, 'x')));
            broken << names[i];
        } else if (i % 41 == 7) {
            ASSERT_TRUE(setFields(path, authors[i % 4], {}, 0));
            recording << path;
        } else if (i % 50 == 9) {
            CTransferFileEntry marked(nullptr);
            marked.m_strPath = path;
            marked.SetArchive(true);
        } else {
            expected.push_back(path);
            expectedTargets.push_back(inbox(authors[i % 4]));
        }
    }
    const Scan scan = scanFirstEntry();
    EXPECT_TRUE(scan.ok);
    EXPECT_EQ(scan.sources, expected);
    EXPECT_EQ(scan.targets, expectedTargets);
    for (const QString& name : broken) EXPECT_EQ(scan.error.count(name), 1) << name.toStdString();
    for (const QString& path : recording) EXPECT_FALSE(hasArchiveMark(path)) << path.toStdString();
}

TEST_F(TransferJobTest, BeforeTheMailHalfTheScanMarksOnlyWhatNoRoadCanTake)
{
    // Move, then mail the rest: a file without a user folder stays unmarked for the mail half; a
    // recording in progress stays unmarked too, looked at again until it is finished.
    data.SetEmailFallback(1, 0);
    ASSERT_TRUE(writeDictation(source + "/zed.dss", "zed"));
    ASSERT_TRUE(writeDictation(source + "/rec.dss", "anna", {}, 0));
    const Scan scan = scanFirstEntry();
    EXPECT_TRUE(scan.ok);
    EXPECT_TRUE(scan.sources.empty());
    EXPECT_FALSE(hasArchiveMark(source + "/zed.dss"));
    EXPECT_FALSE(hasArchiveMark(source + "/rec.dss"));
    EXPECT_TRUE(scan.error.contains("zed"));
}

TEST_F(TransferJobTest, WithASingleUserATypistWithoutOwnInboxLeavesThatUsersInbox)
{
    client.reset();
    client = std::make_unique<Client>(dir.file("server"), Client::writeUsers(dir.path(), {"anna"}));
    data.SetDefDest(0, 1);
    ASSERT_TRUE(writeDictation(source + "/one.dss", "bert", "nobody"));
    run();
    EXPECT_TRUE(QFileInfo::exists(inbox("anna") + "/one.dss"));
}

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

TEST_F(TransferJobTest, ConversionAndDescriptionOfMovedDictations)
{
    qputenv("ZURUZI_LIB_DIR", QFile::encodeName(testsupport::binaryDir() + "/../lib"));
    data.SetExportToWave(0, 1);
    data.SetXmlExport(0, 1);
    data.SetWaveConverter(0, "convwav.so");
    ASSERT_TRUE(writeDictation(source + "/plain.dss", "anna", {}, 100, 3, 12000));
    QString enc = source + "/locked.dss";
    ASSERT_TRUE(writeDictation(enc, "anna", {}, 100, 4, 12000));
    ASSERT_TRUE(Dss::Encrypt(enc, "secret12"));
    const QString encName = QFileInfo(enc).completeBaseName();
    // The password dialog is cancelled.
    answer = [](const platform::Prompt& p) { return p.kind == "question" ? platform::IDNO : platform::IDCANCEL; };
    const int flags = run();
    qunsetenv("ZURUZI_LIB_DIR");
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

TEST_F(TransferJobTest, AUserFolderIsTakenOnlyWhenTheCardNamesItsSubfolder)
{
    const QString card = dir.file("card");
    CMMCContainer::SetPathMMC(card);
    QDir().mkpath(card + "/SYSTEM");
    const int index = CVessikonData::kFirstUserFolder;
    data.SetFolderName(index, "Letters");
    data.SetSrcActive(index, 1);
    data.SetCopyMode(index, 1);
    data.SetDefDest(index, 0);
    ASSERT_TRUE(writeDictation(source + "/Letters/u.dss", "bert"));
    struct Case
    {
        const char* conf; // the card's configuration; null: none
        bool taken;
    } cases[] = {
        {nullptr, false}, {"[DEVICE]\r\nSUBFOLDER_A=Other\r\n", false}, {"[DEVICE]\r\nSUBFOLDER_C=letters\r\n", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conf ? c.conf : "none");
        QFile::remove(card + "/SYSTEM/HVConf.ini");
        if (c.conf) testsupport::writeFile(card + "/SYSTEM/HVConf.ini", c.conf);
        CTransferJob job(data, client.get());
        job.SetSourcesPresent(true);
        job.ReadDeviceSubfolders();
        job.TransferSource(index);
        EXPECT_EQ(QFileInfo::exists(inbox("bert") + "/u.dss"), c.taken);
    }
    CMMCContainer::SetPathMMC(QString());
}

TEST_F(TransferJobTest, SkippedEntriesRunNothing)
{
    ASSERT_TRUE(writeDictation(source + "/x.dss", "anna"));
    data.SetSrcActive(0, 0);
    run();
    data.SetSrcActive(0, 1);
    CTransferJob absent(data, client.get()); // no sources present
    absent.TransferSource(0);
    EXPECT_TRUE(QFileInfo::exists(source + "/x.dss"));
    EXPECT_TRUE(protocol().isEmpty());
}

// A run that shows progress goes its whole way while the GUI thread is busy elsewhere: the window is built
// when the GUI thread gets there, and closed as the run asked.
TEST_F(TransferJobTest, ARunWithProgressDoesNotWaitForItsWindow)
{
    struct ShownDialogs : QObject
    {
        int shown = 0;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Show && qobject_cast<CProgressDlg*>(watched)) ++shown;
            return false;
        }
    } counter;
    qApp->installEventFilter(&counter);
    auto spinUntil = [](const std::function<bool()>& done) {
        QDeadlineTimer deadline(120000);
        while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    };
    ASSERT_TRUE(writeDictation(source + "/a1.dss", "anna"));
    data.SetShowProgress(1);
    std::promise<void> ran;
    std::future<void> running = ran.get_future();
    std::thread worker([&] {
        CTransferJob job(data, client.get());
        job.SetSourcesPresent(true);
        job.TransferSource(0);
        job.EndProgress();
        ran.set_value();
    });
    const bool done = running.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
    EXPECT_TRUE(done) << "the run waited for the GUI thread";
    if (!done) spinUntil([&] { return running.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    worker.join();
    EXPECT_TRUE(QFileInfo::exists(inbox("anna") + "/a1.dss"));
    EXPECT_FALSE(QFileInfo::exists(source + "/a1.dss"));
    EXPECT_EQ(counter.shown, 0);
    // The run ended before its window was due: it never shows. A window asked for after it, with the same
    // wait and not ended, is due later: once it is up, the run's time is over.
    std::unique_ptr<CProgressDlgRequest> later
        = CProgressDlg::StartProgressDlg(true, true, CFileOpProgressDlg::kShowAfterMs);
    ASSERT_TRUE(later);
    ASSERT_TRUE(spinUntil([&] {
        const QWidgetList all = QApplication::topLevelWidgets();
        return std::any_of(all.begin(), all.end(), [](QWidget* w) {
            auto* d = qobject_cast<CProgressDlg*>(w);
            return d && d->isVisible();
        });
    }));
    EXPECT_EQ(counter.shown, 1) << "the short run showed its progress";
    later->EndProgress(0);
    ASSERT_TRUE(spinUntil([&] {
        const QWidgetList all = QApplication::topLevelWidgets();
        return std::none_of(all.begin(), all.end(), [](QWidget* w) { return qobject_cast<CProgressDlg*>(w); });
    }));
    qApp->removeEventFilter(&counter);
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
        return from.endsWith("r1.dss") && written.startsWith(runtime) ? ENOSPC : 0;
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

TEST(TransferScanner, PatternsAndModes)
{
    EXPECT_EQ(CTransferScanner::PatternOfPass(0), "*.dss");
    EXPECT_EQ(CTransferScanner::PatternOfPass(3), "*.mp3");
    EXPECT_EQ(CTransferScanner::PatternOfPass(4), "");
    CVessikonData data;
    CTransferScanner scanner(data, nullptr);
    const int i = 5;
    data.SetEmailFallback(1, i);
    EXPECT_EQ(scanner.GetMode(&i), 2);
    data.SetMoveMode(1, i);
    EXPECT_EQ(scanner.GetMode(&i), 0);
    data.SetMoveMode(0, i);
    data.SetEmailFallback(0, i);
    EXPECT_EQ(scanner.GetMode(&i), 1);
    data.NonHVS().m_bEmailFallback = 1;
    EXPECT_EQ(scanner.GetMode(nullptr), 2);
}

} // namespace

// The records of a dictation's whole road (the private copy, the copy into the inbox, the take-over and
// the delete) reach its history together, before the copy leaves the private folder.
TEST_F(TransferJobTest, TheCopyStepsRecordsReachTheHistoryTogetherBeforeTheSourceGoes)
{
    client->SetLogging(true);
    ASSERT_TRUE(writeDictation(source + "/h.dss", "anna"));
    const QString log = client->LogFileNameOfUUID(DssHeader::GetUuidOfFile(source + "/h.dss"));
    auto count = [&] { return platform::IniFile(log).value("INFO", "NUM_RECORDS").value_or("<none>"); };
    std::map<std::string, QString> seen;
    TransferJobTesting::SetStepHook([&](const char* step, const QString&) { seen[step] = count(); });
    run();
    TransferJobTesting::SetStepHook(nullptr);
    EXPECT_EQ(seen["temporary copies"], "<none>");
    EXPECT_EQ(seen["history written"], "4");
    EXPECT_EQ(seen["targets copied"], "4");
    EXPECT_EQ(seen["sources deleted"], "4");
    platform::IniFile ini(log);
    auto field = [&](int record, const char* key) {
        return ini.value(QString::asprintf("RECORD%08d", record), key).value_or("<none>");
    };
    EXPECT_EQ(field(0, "OPERATION"), "5");
    EXPECT_EQ(field(0, "PRE_PATH"), source + "/h.dss");
    EXPECT_EQ(field(1, "OPERATION"), "5");
    EXPECT_EQ(field(1, "PRE_PATH"), field(0, "POST_PATH"));
    EXPECT_EQ(field(1, "POST_PATH"), inbox("anna") + "/h.dss");
    EXPECT_EQ(field(2, "OPERATION"), "10");
    EXPECT_EQ(field(3, "OPERATION"), "8");
    EXPECT_EQ(field(3, "PRE_PATH"), source + "/h.dss");
    EXPECT_TRUE(promptsOf("warning").isEmpty());
}

// A long slice writes its records while its copies into the inboxes are written: every dictation's four
// records are in its history before the copies' flush, and before the first of them gets its name.
TEST_F(TransferJobTest, ALongSlicesRecordsAreInTheHistoriesBeforeItsCopiesAreFlushedOrNamed)
{
    client->SetLogging(true);
    const QStringList logs = putLongSlice("l");
    auto complete = [&] { return wholeRoads(logs); };
    std::map<std::string, int> seen;
    std::vector<std::string> order; // the history's step and the inbox copies' first durability steps
    FileFncTesting::SetStepHook([&](const char* step, const QString& path) {
        const std::string name = step;
        if ((name == "data flushed" || name == "published") && path.startsWith(inbox("anna")) && !seen.count(name)) {
            seen[name] = complete();
            order.push_back(name);
        }
    });
    TransferJobTesting::SetStepHook([&](const char* step, const QString&) {
        if (std::string(step) == "history written") order.push_back(step);
    });
    run();
    FileFncTesting::SetStepHook(nullptr);
    TransferJobTesting::SetStepHook(nullptr);
    EXPECT_EQ(order, (std::vector<std::string> {"history written", "data flushed", "published"}));
    EXPECT_EQ(seen["data flushed"], 40);
    EXPECT_EQ(seen["published"], 40);
    EXPECT_EQ(complete(), 40);
    EXPECT_EQ(QDir(inbox("anna")).entryList({"*.dss"}, QDir::Files).size(), 40);
    EXPECT_TRUE(promptsOf("warning").isEmpty());
}

// Histories on another file system than the inboxes share no flush with the copies: they get one of their
// own before the copies' flush, so no copy has its name before its records are on their disk.
TEST_F(TransferJobTest, RecordsOnAnotherFileSystemAreFlushedBeforeTheCopiesAreNamed)
{
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/transfer-histories-XXXXXX"));
    struct stat there, here;
    if (!elsewhere.isValid() || ::stat(QFile::encodeName(elsewhere.path()).constData(), &there) != 0
        || ::stat(QFile::encodeName(dir.path()).constData(), &here) != 0 || there.st_dev == here.st_dev)
        GTEST_SKIP() << "needs /dev/shm on another file system than the test's folder";
    client = std::make_unique<Client>(elsewhere.path(), Client::writeUsers(dir.path()));
    client->SetLogging(true);
    const QStringList logs = putLongSlice("e");
    auto complete = [&] { return wholeRoads(logs); };
    std::vector<std::string> order;
    int completeWhenFlushed = -1;
    FileFncTesting::SetStepHook([&](const char* step, const QString& path) {
        const std::string name = step;
        if ((name == "data flushed" || name == "published") && path.startsWith(inbox("anna"))
            && std::find(order.begin(), order.end(), name) == order.end())
            order.push_back(name);
    });
    TransferJobTesting::SetStepHook([&](const char* step, const QString&) {
        if (std::string(step) != "histories flushed") return;
        order.push_back(step);
        completeWhenFlushed = complete();
    });
    run();
    FileFncTesting::SetStepHook(nullptr);
    TransferJobTesting::SetStepHook(nullptr);
    EXPECT_EQ(order, (std::vector<std::string> {"histories flushed", "data flushed", "published"}));
    EXPECT_EQ(completeWhenFlushed, 40);
    EXPECT_EQ(QDir(inbox("anna")).entryList({"*.dss"}, QDir::Files).size(), 40);
    EXPECT_TRUE(promptsOf("warning").isEmpty());
}

// What a run wrote ahead into a history and then did not do is taken back; the run that does it records
// it once.
TEST_F(TransferJobTest, AHistoryKeepsOnlyWhatHappenedWhenACopyOrTheDeleteFails)
{
    client->SetLogging(true);
    const QString away = dir.file("card/away");
    const struct Case
    {
        const char* name;
        bool copyFails; // else the source folder is gone at the delete
        QStringList first; // the operations recorded by the run that failed
        // and after the next run: its own private copy, where the failed run's went no further
        QStringList then;
    } cases[] = {
        {"copy into the inbox fails", true, {"5"}, {"5", "5", "5", "10", "8"}},
        {"source folder gone at the delete", false, {"5", "5", "10"}, {"5", "5", "10", "8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = source + "/t.dss";
        ASSERT_TRUE(writeDictation(path, "anna"));
        const QString log = client->LogFileNameOfUUID(DssHeader::GetUuidOfFile(path));
        if (c.copyFails)
            FileFncTesting::SetCopyFaultHook([&](const QString& from, const QString&) {
                return from.endsWith("t.dss") && !from.startsWith(source) ? EIO : 0;
            });
        else
            TransferJobTesting::SetStepHook([&](const char* step, const QString&) {
                if (!strcmp(step, "post-processed") && QFileInfo::exists(source)) QDir().rename(source, away);
            });
        run();
        FileFncTesting::SetCopyFaultHook(nullptr);
        TransferJobTesting::SetStepHook(nullptr);
        if (!c.copyFails) {
            ASSERT_TRUE(QDir().rename(away, source));
        }
        EXPECT_EQ(operationsOf(log), c.first);
        run();
        EXPECT_EQ(operationsOf(log), c.then);
        EXPECT_FALSE(QFileInfo::exists(path));
        QFile::remove(inbox("anna") + "/t.dss");
        prompts.clear();
    }
}

// The private copies are not compared where they are made: the copy into the inbox is compared with the
// card's file itself. A private copy that changes in between leaves the dictation on the card as it is,
// with a reason and only the private copy in its history; a dictation whose private copy is given a UUID
// on the way arrives whole.
TEST_F(TransferJobTest, ADictationArrivesOnlyAsItIsOnTheCardWhenItsCopyOnIsCompared)
{
    client->SetLogging(true);
    const struct Case
    {
        const char* name;
        bool noUuid; // its header has no usable UUID: its private copy gets one
        bool changed; // its private copy changes after the private copies are made
    } cases[] = {
        {"as-is", false, false},
        {"private", false, true},
        {"nouuid", true, false},
        {"nouuid-private", true, true},
    };
    std::map<QString, QByteArray> before;
    for (const Case& c : cases) {
        const QString path = source + '/' + c.name + ".dss";
        ASSERT_TRUE(writeDictation(path, "anna", {}, 100, 40 + int(before.size())));
        if (c.noUuid) {
            QByteArray bytes = testsupport::readFile(path);
            const QByteArray old = DssHeader::GetUuidOfFile(path).toLatin1();
            ASSERT_FALSE(old.isEmpty());
            bytes.replace(bytes.indexOf(old), old.size(), QByteArray(old.size(), '\0'));
            ASSERT_TRUE(testsupport::writeFile(path, bytes));
        }
        before[c.name] = testsupport::readFile(path);
    }
    // A description beside a dictation travels with it and is compared with the card's own.
    const QByteArray description = "<dictation><note>beside as-is</note></dictation>";
    ASSERT_TRUE(testsupport::writeFile(source + "/as-is.xml", description));
    // One byte of the audio flipped in place.
    auto flip = [](const QString& file) {
        QFile f(file);
        if (!f.open(QIODevice::ReadWrite) || !f.seek(f.size() - 7)) return false;
        char b = 0;
        if (!f.getChar(&b) || !f.seek(f.size() - 7)) return false;
        return f.putChar(char(b ^ 0x5a));
    };
    TransferJobTesting::SetStepHook([&](const char* step, const QString& temp) {
        if (strcmp(step, "temporary copies")) return;
        for (const Case& c : cases) {
            if (c.changed) {
                EXPECT_TRUE(flip(temp + '/' + c.name + ".dss")) << c.name;
            }
        }
    });
    run();
    TransferJobTesting::SetStepHook(nullptr);
    const auto warnings = promptsOf("warning");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString(c.name) + ".dss";
        const QString card = source + '/' + name, target = inbox("anna") + '/' + name;
        if (!c.changed) {
            ASSERT_TRUE(QFileInfo::exists(target));
            EXPECT_FALSE(QFileInfo::exists(card));
            EXPECT_EQ(audioOf(target), before[c.name].mid(qsizetype(uint8_t(before[c.name][0])) * 512));
            const QString uuid = DssHeader::GetUuidOfFile(target);
            EXPECT_TRUE(HistoryFiles::IsValidUuid(uuid));
            EXPECT_EQ(
                platform::IniFile(client->LogFileNameOfUUID(uuid)).value("INFO", "NUM_RECORDS").value_or(""), "4");
            continue;
        }
        EXPECT_FALSE(QFileInfo::exists(target));
        ASSERT_TRUE(QFileInfo::exists(card));
        EXPECT_EQ(testsupport::readFile(card), before[c.name]);
        const QStringList lines = linesOf(name);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_FALSE(lines[0].endsWith("/0"));
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings[0].details.contains(name));
        if (!c.noUuid) {
            platform::IniFile ini(client->LogFileNameOfUUID(DssHeader::GetUuidOfFile(card)));
            EXPECT_EQ(ini.value("INFO", "NUM_RECORDS").value_or(""), "1");
            EXPECT_EQ(ini.value("RECORD00000000", "OPERATION").value_or(""), "5");
        }
    }
    EXPECT_EQ(testsupport::readFile(inbox("anna") + "/as-is.xml"), description);
    EXPECT_FALSE(QFileInfo::exists(source + "/as-is.xml"));
    EXPECT_TRUE(tempLeft().isEmpty());
}

// Each line of a run's copies names the card's file, whichever private copy the job worked on: the copy
// that arrived names its destination, one that failed the destination it was given and why it failed.
// A file that the memory folder had no room for and went through the disk has its one line all the same.
TEST_F(TransferJobTest, EachCopysProtocolLineNamesTheFileTakenAndAFailureSaysWhy)
{
    const QString runtime = useRuntimeFolder();
    data.SetSaveCopy(1);
    data.m_nSaveCopyTarget = 2;
    data.SetSaveCopyPath(dir.file("backup"));
    QDir().mkpath(dir.file("backup"));
    const QStringList names {"ok.dss", "full.dss", "early.dss", "late.dss"};
    for (int i = 0; i < names.size(); ++i) ASSERT_TRUE(writeDictation(source + '/' + names[i], "anna", {}, 100, i));
    FileFncTesting::SetCopyFaultHook([&](const QString& from, const QString& written) {
        if (from.endsWith("full.dss") && written.startsWith(runtime)) return ENOSPC;
        if (from == source + "/early.dss") return EACCES;
        if (from.endsWith("late.dss") && !from.startsWith(source)) return EIO;
        return 0;
    });
    run();
    FileFncTesting::SetCopyFaultHook(nullptr);
    restoreTempDir();

    const auto lines = protocol();
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QList<CGObjList::CProtocolInfo> of;
        for (const auto& e : lines)
            if (e.m_strSource == source + '/' + name) of << e;
        for (const auto& e : of) EXPECT_EQ(e.m_strIdent, "VESSIK");
        if (name == "early.dss" || name == "late.dss") {
            ASSERT_EQ(of.size(), 1);
            EXPECT_EQ(of[0].m_strAction, CGObjList::ActionText(FileJob::Copy));
            EXPECT_NE(of[0].m_strResult, "ok");
            EXPECT_TRUE(of[0].m_strTarget.startsWith(inbox("anna"))) << of[0].m_strTarget.toStdString();
            EXPECT_TRUE(of[0].m_strText.contains(name)) << of[0].m_strText.toStdString();
            continue;
        }
        ASSERT_EQ(of.size(), 3);
        // Into the inbox, the backup copy, then the source's delete.
        const QStringList targets {inbox("anna") + '/' + name, dir.file("backup/") + name};
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(of[k].m_strAction, CGObjList::ActionText(k < 2 ? FileJob::Copy : FileJob::Delete)) << k;
            if (k < 2) {
                EXPECT_EQ(of[k].m_strTarget, targets[k]) << k;
            }
            EXPECT_EQ(of[k].m_strResult, "ok") << k;
            EXPECT_TRUE(of[k].m_strText.isEmpty()) << k;
        }
    }
}

// A run's jobs check the card quietly: what the check reports would only ask for the run that makes it.
TEST_F(TransferJobTest, ARunsJobOnTheCardDoesNotReportTheCardsStatus)
{
    struct CardClient : Client
    {
        using Client::Client;
        QList<bool> statuses;
        void OnSetMMCStatus(bool ready, const QString&) override { statuses << ready; }
    };
    CardFixture cards;
    const QString card = cards.volume("card", true);
    cards.setMounts({{card, 7}});
    client.reset();
    CardClient onCard(dir.file("server"), Client::writeUsers(dir.path()));
    onCard.InitInstance(card);
    const QString dictation = card + "/DSS/a.dss";
    ASSERT_TRUE(writeDictation(dictation, "anna"));
    ASSERT_TRUE(onCard.IsOnMMC(dictation));
    onCard.statuses.clear();

    CTransferJob job(data, &onCard);
    CFiles to {inbox("anna")};
    EXPECT_EQ(job.CopyEach({dictation}, to), std::vector<int> {FOR_OK});
    EXPECT_TRUE(QFileInfo::exists(inbox("anna") + "/a.dss"));
    EXPECT_TRUE(onCard.statuses.isEmpty());
    // The same copy outside a run checks the card and says so.
    EXPECT_TRUE(onCard.DssAction(dictation, CFileFnc::OP_COPY, inbox("anna"), CDssHeader::STATUS_NONE,
        CMMCContainerEx::DSSACT_UNIQUE | CMMCContainerEx::DSSACT_PROGRESS_WINDOW, 0));
    EXPECT_EQ(onCard.statuses, QList<bool> {true});
}

// An inbox that goes away while the entry moves (renamed between two slices, or another folder in its place
// as a mount point is when its share went): the later dictations are not written at its path, stay on the
// card and say that the folder does not exist; the next run carries them.
TEST_F(TransferJobTest, AnInboxThatGoesAwayMidRunGetsNothingInItsPlaceAndItsDictationsStay)
{
    client->SetLogging(true);
    for (const char* how : {"renamed", "another folder in its place"}) {
        SCOPED_TRACE(how);
        const bool renamed = !strcmp(how, "renamed");
        TransferJobTesting::SetSliceSize(2);
        QStringList logs;
        for (int i = 0; i < 4; ++i) {
            const QString path = source + QString("/g%1.dss").arg(i);
            ASSERT_TRUE(writeDictation(path, "anna", {}, 100, i));
            logs << client->LogFileNameOfUUID(DssHeader::GetUuidOfFile(path));
        }
        const QString box = inbox("anna"), moved = inbox("anna-moved");
        TransferJobTesting::SetStepHook([&](const char* step, const QString&) {
            if (strcmp(step, "sources deleted") || QFileInfo::exists(moved)) return;
            QDir().rename(box, moved);
            if (!renamed) QDir().mkpath(box);
        });
        prompts.clear();
        run();
        TransferJobTesting::SetStepHook(nullptr);
        TransferJobTesting::SetSliceSize(0);
        EXPECT_EQ(filesBelow(moved), (QStringList {"g0.dss", "g1.dss"}));
        EXPECT_EQ(QFileInfo::exists(box), !renamed);
        EXPECT_TRUE(filesBelow(box).isEmpty());
        const QStringList beside = QDir(dir.file("boxes")).entryList({"anna*"}, QDir::AllEntries | QDir::Hidden);
        const QStringList expected = renamed ? QStringList {"anna-moved"} : QStringList {"anna", "anna-moved"};
        EXPECT_EQ(beside, expected);
        EXPECT_EQ(filesBelow(source), (QStringList {"g2.dss", "g3.dss"}));
        const QString gone = platform::formatMessage(Utils::LoadStringA(TransferStrings::IDS_NO_TARGET_FOLDER), {box});
        for (const QString name : {"g2.dss", "g3.dss"}) {
            SCOPED_TRACE(name.toStdString());
            QList<CGObjList::CProtocolInfo> of;
            for (const auto& e : protocol())
                if (e.m_strSource == source + '/' + name) of << e;
            ASSERT_FALSE(of.isEmpty());
            EXPECT_EQ(of.last().m_strResult, QString("E%1").arg(FOR_PATH_NOT_FOUND));
            EXPECT_EQ(of.last().m_strText, gone);
        }
        const auto warnings = promptsOf("warning");
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_EQ(warnings[0].details.count(gone), 2) << warnings[0].details.toStdString();
        EXPECT_TRUE(tempLeft().isEmpty());
        // Their histories tell the private copy only, as for a copy on that failed.
        for (int i : {2, 3}) EXPECT_EQ(operationsOf(logs[i]), QStringList {"5"}) << i;
        // The next run takes them into the folder that is there now.
        QDir().mkpath(box);
        run();
        EXPECT_TRUE(filesBelow(source).isEmpty());
        EXPECT_EQ(filesBelow(box), (QStringList {"g2.dss", "g3.dss"}));
        QDir(box).removeRecursively();
        QDir(moved).removeRecursively();
        QDir().mkpath(box);
    }
}

// An inbox that goes after the slice found it there, just before its copies go on: the copy into it is
// neither written at its path nor into a folder made anew there; the dictation stays on the card, whole,
// and its history keeps only the private copy.
TEST_F(TransferJobTest, AnInboxGoneJustBeforeTheCopyOnGetsNothingAtItsPath)
{
    client->SetLogging(true);
    const QString path = source + "/late.dss";
    ASSERT_TRUE(writeDictation(path, "anna"));
    const QByteArray before = testsupport::readFile(path);
    const QString log = client->LogFileNameOfUUID(DssHeader::GetUuidOfFile(path));
    const QString box = inbox("anna"), moved = inbox("anna-moved");
    TransferJobTesting::SetStepHook([&](const char* step, const QString&) {
        if (!strcmp(step, "destinations checked")) QDir().rename(box, moved);
    });
    run();
    TransferJobTesting::SetStepHook(nullptr);
    EXPECT_FALSE(QFileInfo::exists(box)) << "made at the inbox's path";
    EXPECT_TRUE(filesBelow(moved).isEmpty());
    EXPECT_EQ(testsupport::readFile(path), before);
    QStringList results;
    for (const auto& e : protocol())
        if (e.m_strSource == path) results << e.m_strResult;
    EXPECT_EQ(results, QStringList {QString("E%1").arg(FOR_PATH_NOT_FOUND)});
    EXPECT_EQ(operationsOf(log), QStringList {"5"});
    EXPECT_TRUE(tempLeft().isEmpty());
}

// A dictation with holes (a long silence a recorder never wrote) takes no more room in the inbox than on
// the card: its copies keep the holes, and are still read back and compared whole.
TEST_F(TransferJobTest, ASparseDictationKeepsItsHolesInTheInbox)
{
    const QString path = source + "/sparse.dss";
    ASSERT_TRUE(writeDictation(path, "anna"));
    constexpr off_t kLength = off_t(32) << 20;
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const QByteArray middle(64 * 1024, 'm');
        ASSERT_EQ(::pwrite(fd, middle.constData(), size_t(middle.size()), kLength / 2), middle.size());
        ASSERT_EQ(::ftruncate(fd, kLength), 0); // a hole at the end too
        ::close(fd);
    }
    struct stat st
    { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    if (off_t(st.st_blocks) * 512 >= kLength / 4) GTEST_SKIP() << "this file system keeps no holes";
    const QByteArray bytes = testsupport::readFile(path);
    run();
    const QString arrived = inbox("anna") + "/sparse.dss";
    ASSERT_TRUE(QFileInfo::exists(arrived));
    EXPECT_FALSE(QFileInfo::exists(path));
    QByteArray copy = testsupport::readFile(arrived);
    ASSERT_EQ(copy.size(), bytes.size());
    // The header took status 200 on the way; all after it is the source's.
    const qsizetype head = qsizetype(uint8_t(bytes[0])) * 512;
    EXPECT_TRUE(copy.mid(head) == bytes.mid(head));
    ASSERT_EQ(::stat(QFile::encodeName(arrived).constData(), &st), 0);
    EXPECT_LT(off_t(st.st_blocks) * 512, kLength / 4) << st.st_blocks;
}

// Quitting during one long copy: the copy stops at its next block, no other file starts, the card keeps
// every dictation whole and no partial file is left.
TEST_F(TransferJobTest, QuittingStopsALongCopyAtItsNextBlockAndLeavesTheCardWhole)
{
    const QString big = source + "/big.dss", small = source + "/small.dss";
    ASSERT_TRUE(writeDictation(big, "anna"));
    ASSERT_TRUE(writeDictation(small, "anna", {}, 100, 7));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::Append));
        QByteArray block(1 << 20, '\0');
        for (int i = 0; i < block.size(); ++i) block[i] = char(i * 31 + 7);
        for (int i = 0; i < 40; ++i) ASSERT_EQ(f.write(block), block.size());
    }
    const QByteArray bigBytes = testsupport::readFile(big), smallBytes = testsupport::readFile(small);
    std::map<QString, int> blocks; // blocks written per partial file
    FileFncTesting::SetBlockHook([&](const QString& written, qint64) {
        ++blocks[written];
        // Quitting, as the program's end asks it, while the first block of the long copy is done.
        if (QFileInfo(written).fileName().startsWith(".big.dss")) CopyEngine::RequestStop();
    });
    run();
    FileFncTesting::SetBlockHook(nullptr);
    CopyEngine::RequestStop(false);
    int bigCopies = 0;
    for (const auto& [written, count] : blocks)
        if (QFileInfo(written).fileName().startsWith(".big.dss")) {
            ++bigCopies;
            EXPECT_EQ(count, 1) << written.toStdString(); // no block after the one that saw the quit
        }
    EXPECT_EQ(bigCopies, 1);
    EXPECT_EQ(testsupport::readFile(big), bigBytes);
    EXPECT_EQ(testsupport::readFile(small), smallBytes);
    EXPECT_TRUE(filesBelow(inbox("anna")).isEmpty()) << filesBelow(inbox("anna")).join(' ').toStdString();
    QStringList partials;
    for (const QString& f : filesBelow(dir.path()))
        if (f.endsWith(".part")) partials << f;
    EXPECT_TRUE(partials.isEmpty()) << partials.join(' ').toStdString();
    EXPECT_TRUE(tempLeft().isEmpty());
    // A later run (the next start) carries both.
    run();
    EXPECT_EQ(filesBelow(inbox("anna")), (QStringList {"big.dss", "small.dss"}));
    EXPECT_TRUE(filesBelow(source).isEmpty());
}

// Quitting once a slice's copies have arrived: they still leave the card (and get their records), so no
// dictation is in two places; the next slice is not started, and the next run carries it.
TEST_F(TransferJobTest, QuittingAfterASlicesCopiesArrivedStillRemovesTheirSources)
{
    client->SetLogging(true);
    TransferJobTesting::SetSliceSize(2);
    QStringList logs;
    for (int i = 0; i < 4; ++i) {
        const QString path = source + QString("/q%1.dss").arg(i);
        ASSERT_TRUE(writeDictation(path, "anna", {}, 100, i));
        logs << client->LogFileNameOfUUID(DssHeader::GetUuidOfFile(path));
    }
    TransferJobTesting::SetStepHook([](const char* step, const QString&) {
        if (!strcmp(step, "targets copied")) CopyEngine::RequestStop();
    });
    run();
    TransferJobTesting::SetStepHook(nullptr);
    CopyEngine::RequestStop(false);
    EXPECT_EQ(filesBelow(inbox("anna")), (QStringList {"q0.dss", "q1.dss"}));
    EXPECT_EQ(filesBelow(source), (QStringList {"q2.dss", "q3.dss"}));
    const QStringList road {"5", "5", "10", "8"};
    for (int i : {0, 1}) EXPECT_EQ(operationsOf(logs[i]), road) << i;
    for (int i : {2, 3}) EXPECT_TRUE(operationsOf(logs[i]).isEmpty()) << i;
    EXPECT_TRUE(tempLeft().isEmpty());
    run();
    TransferJobTesting::SetSliceSize(0);
    EXPECT_EQ(filesBelow(inbox("anna")), (QStringList {"q0.dss", "q1.dss", "q2.dss", "q3.dss"}));
    EXPECT_TRUE(filesBelow(source).isEmpty());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(operationsOf(logs[i]), road) << i;
}

// Names of 200 to 255 bytes: each that the inbox's file system takes arrives under its own name (its
// partial file takes a shorter one), with a protocol line whose source and target keep their ends apart;
// one whose "#n" name would pass 255 bytes stays on the card and says why.
TEST_F(TransferJobTest, LongNamesArriveWhereTheyFitAndStayWithAReasonWhereTheyDoNot)
{
    // bytes long in UTF-8, made of fill (fillBytes each) and ending in its own tag
    auto nameOf = [](int bytes, QChar fill, int fillBytes, const QString& tag) {
        const int rest = bytes - 4 - int(tag.size());
        const int fills = rest / fillBytes;
        return QString(fills, fill) + QString(rest - fills * fillBytes, u'x') + tag + ".dss";
    };
    QStringList names;
    for (int bytes : {200, 223, 224, 231, 240, 254, 255}) names << nameOf(bytes, u'l', 1, QString("-%1").arg(bytes));
    names << nameOf(255, QChar(0xFC), 2, "-umlauts"); // "ü": two bytes each
    for (const QString& name : names) ASSERT_LE(QFile::encodeName(name).size(), 255);
    for (int i = 0; i < names.size(); ++i) ASSERT_TRUE(writeDictation(source + '/' + names[i], "anna", {}, 100, i));
    // Another dictation of the same 255-byte name waits in the inbox: its "#0" name cannot be.
    const QString taken = nameOf(255, u't', 1, "-taken");
    ASSERT_TRUE(writeDictation(inbox("anna") + '/' + taken, "anna", {}, 100, 40));
    ASSERT_TRUE(writeDictation(source + '/' + taken, "anna", {}, 100, 41));
    std::map<QString, QByteArray> audio;
    for (const QString& name : names) audio[name] = audioOf(source + '/' + name);
    run();
    const auto lines = protocol();
    for (const QString& name : names) {
        SCOPED_TRACE(QFile::encodeName(name).size());
        EXPECT_FALSE(QFileInfo::exists(source + '/' + name));
        ASSERT_TRUE(QFileInfo::exists(inbox("anna") + '/' + name));
        EXPECT_EQ(audioOf(inbox("anna") + '/' + name), audio[name]);
        int copies = 0;
        for (const auto& e : lines) {
            if (e.m_strAction != CGObjList::ActionText(FileJob::Copy) || !e.m_strSource.endsWith(name.right(60)))
                continue;
            ++copies;
            EXPECT_EQ(e.m_strResult, "ok");
            EXPECT_TRUE(e.m_strTarget.endsWith(name.right(60))) << e.m_strTarget.toStdString();
        }
        EXPECT_EQ(copies, 1);
    }
    EXPECT_TRUE(QFileInfo::exists(source + '/' + taken));
    QList<CGObjList::CProtocolInfo> refused;
    for (const auto& e : lines)
        if (e.m_strSource.endsWith(taken.right(60))) refused << e;
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused[0].m_strResult, QString("E%1").arg(FOR_FILENAME_TOO_LONG));
    EXPECT_TRUE(refused[0].m_strText.contains(QString::fromLocal8Bit(strerror(ENAMETOOLONG))))
        << refused[0].m_strText.toStdString();
    const auto warnings = promptsOf("warning");
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].details.contains(taken));
    QStringList partials;
    for (const QString& f : filesBelow(dir.path()))
        if (f.endsWith(".part")) partials << f;
    EXPECT_TRUE(partials.isEmpty()) << partials.join(' ').toStdString();
    EXPECT_TRUE(tempLeft().isEmpty());
}

// Names whose bytes are no UTF-8 text cannot be named in a path, a history or the protocol: each stays on
// the card and is told once, with its stray bytes shown, in one protocol line and the entry's message.
// A dictation refused for a cause stays unmarked on the card: each run looks at it again, says the cause
// once while it lasts, and the run after the cause is gone carries it (also after a restart).
TEST_F(TransferJobTest, ARefusedDictationIsCarriedByTheRunAfterItsCauseIsGone)
{
    const QByteArray card = QFile::encodeName(source);
    // The card's files by their bytes: a name that is no text is listed too.
    auto onTheCard = [&] {
        QList<QByteArray> names;
        if (DIR* d = ::opendir(card.constData())) {
            while (const dirent* e = ::readdir(d))
                if (e->d_type == DT_REG) names << QByteArray(e->d_name);
            ::closedir(d);
        }
        return names;
    };
    auto restart = [&](const QStringList& idents) {
        client = std::make_unique<Client>(dir.file("server"), Client::writeUsers(dir.path(), idents));
        client->SetUserIniPath(dir.file("Users.ini"));
    };
    const QStringList office {"anna", "bert", "carl", "tina"};
    const struct
    {
        const char* cause;
        QString name; // as it arrives on the card (the one the mend leaves)
        QString ident; // whose inbox it reaches
        std::function<bool()> make, mend;
        int defDest = 0;
    } cases[] = {
        {"unknown author", "zed.dss", "zed", [&] { return writeDictation(source + "/zed.dss", "zed"); },
            [&] {
                restart(office + QStringList {"zed"});
                return true;
            }},
        {"no typist named", "t.dss", "tina", [&] { return writeDictation(source + "/t.dss", "anna"); },
            [&] { return setFields(source + "/t.dss", "anna", "tina", 100); }, 1},
        {"inbox missing", "b.dss", "bert",
            [&] { return QDir(inbox("bert")).removeRecursively() && writeDictation(source + "/b.dss", "bert"); },
            [&] { return QDir().mkpath(inbox("bert")); }},
        {"still recording", "r.dss", "anna", [&] { return writeDictation(source + "/r.dss", "anna", {}, 0); },
            [&] { return setFields(source + "/r.dss", "anna", {}, 100); }},
        {"name no text", "renamed.dss", "anna",
            [&] {
                return writeDictation(source + "/made.dss", "anna")
                    && ::rename(QFile::encodeName(source + "/made.dss").constData(), (card + "/n\xff.dss").constData())
                    == 0;
            },
            [&] {
                return ::rename(
                           (card + "/n\xff.dss").constData(), QFile::encodeName(source + "/renamed.dss").constData())
                    == 0;
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        restart(office);
        data.SetDefDest(0, c.defDest);
        ASSERT_TRUE(c.make());
        const QList<QByteArray> onCard = onTheCard();
        ASSERT_EQ(onCard.size(), 1);
        int lines = 0;
        for (int round = 0; round < 2; ++round) {
            prompts.clear();
            run();
            EXPECT_EQ(onTheCard(), onCard) << "stays on the card";
            char mark = 0;
            EXPECT_FALSE(
                ::getxattr((card + '/' + onCard[0]).constData(), "user.zuruzi.archive", &mark, 1) == 1 && mark == '1');
            const int now = int(protocol().size());
            // Said in the first run; the second, while the cause lasts, says nothing more.
            if (round == 0) {
                EXPECT_GT(now, lines);
            } else {
                EXPECT_EQ(now, lines);
                EXPECT_TRUE(promptsOf("warning").isEmpty());
            }
            lines = now;
        }
        ASSERT_TRUE(c.mend());
        run();
        EXPECT_TRUE(onTheCard().isEmpty());
        EXPECT_TRUE(QFileInfo::exists(inbox(c.ident) + '/' + c.name)) << filesBelow(dir.path()).join(' ').toStdString();
        QFile::remove(inbox(c.ident) + '/' + c.name);
    }
    data.SetDefDest(0, 0);
}

// The inbox of a user the network lists is made when it is missing below the shared folder, while the
// user list can be reached; one elsewhere stays missing and the message says which folder to make.
TEST_F(TransferJobTest, AListedUsersMissingInboxIsMadeBelowTheSharedFolder)
{
    const QString users = dir.file("server/Users.ini");
    ASSERT_TRUE(testsupport::writeFile(users,
        "[nina]\r\nNAME=nina\r\nIDENT=nina\r\nAUTHOR=1\r\nMAIL_PATH=nina/Inbox\r\n"
        "[olaf]\r\nNAME=olaf\r\nIDENT=olaf\r\nAUTHOR=1\r\nMAIL_PATH="
            + QFile::encodeName(dir.file("elsewhere/olaf")) + "\r\n"));
    client = std::make_unique<Client>(dir.file("server"), users);
    client->SetUserIniPath(users);
    ASSERT_TRUE(writeDictation(source + "/n.dss", "nina"));
    ASSERT_TRUE(writeDictation(source + "/o.dss", "olaf"));
    run();
    EXPECT_TRUE(QFileInfo::exists(dir.file("server/nina/Inbox/n.dss")));
    EXPECT_FALSE(QFileInfo::exists(dir.file("elsewhere/olaf")));
    EXPECT_TRUE(QFileInfo::exists(source + "/o.dss"));
    const auto warnings = promptsOf("warning");
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].details.contains("o.dss stays on the card")) << warnings[0].details.toStdString();
    EXPECT_TRUE(warnings[0].details.contains(dir.file("elsewhere/olaf")));
    // Nothing is made through a link in the place of the user's folder.
    ASSERT_TRUE(QDir(dir.file("server/nina")).removeRecursively());
    QDir().mkpath(dir.file("trap"));
    ASSERT_TRUE(QFile::link(dir.file("trap"), dir.file("server/nina")));
    ASSERT_TRUE(writeDictation(source + "/n2.dss", "nina"));
    run();
    EXPECT_TRUE(QDir(dir.file("trap")).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(source + "/n2.dss"));
}

TEST_F(TransferJobTest, NamesThatAreNoTextStayOnTheCardAndAreToldOnce)
{
    const struct
    {
        QByteArray bytes;
        QString shown;
    } cases[] = {
        {"\xff\xfe.dss", "\\xff\\xfe.dss"}, {"M\xfcller.dss", "M\\xfcller.dss"}, // Latin-1
        {"Caf\xc3.dss", "Caf\\xc3.dss"}, // a two-byte sequence cut
        {"\xe2\x82 euro.dss", "\\xe2\\x82 euro.dss"}, // a three-byte sequence cut
        {"M\xc3\xbc\xfc.dss", QString::fromUtf8("M\xc3\xbc\\xfc.dss")}, // text and a stray byte
    };
    const QByteArray card = QFile::encodeName(source);
    auto bytesAt = [&](const QByteArray& name) {
        const int fd = ::open((card + '/' + name).constData(), O_RDONLY);
        if (fd < 0) return QByteArray();
        QByteArray all;
        char buf[4096];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) all.append(buf, n);
        ::close(fd);
        return all;
    };
    std::map<QByteArray, QByteArray> bytesOf;
    for (const auto& c : cases) {
        const QString made = source + "/made.dss";
        ASSERT_TRUE(writeDictation(made, "anna"));
        ASSERT_EQ(::rename(QFile::encodeName(made).constData(), (card + '/' + c.bytes).constData()), 0);
        bytesOf[c.bytes] = bytesAt(c.bytes);
        ASSERT_FALSE(bytesOf[c.bytes].isEmpty());
    }
    ASSERT_TRUE(writeDictation(source + "/plain.dss", "anna"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        prompts.clear();
        run();
        for (const auto& c : cases) EXPECT_EQ(bytesAt(c.bytes), bytesOf[c.bytes]) << c.shown.toStdString();
        const auto lines = protocol();
        const auto warnings = promptsOf("warning");
        if (round == 1) {
            // Told in the first run of the program only.
            EXPECT_TRUE(warnings.isEmpty());
            continue;
        }
        EXPECT_TRUE(QFileInfo::exists(inbox("anna") + "/plain.dss"));
        ASSERT_EQ(warnings.size(), 1);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.shown.toStdString());
            int told = 0;
            for (const auto& e : lines)
                if (e.m_strText.contains(c.shown)) {
                    ++told;
                    EXPECT_EQ(e.m_strResult, QString("E%1").arg(FOR_INVALID_FILES));
                }
            EXPECT_EQ(told, 1);
            EXPECT_EQ(warnings[0].details.count(c.shown), 1) << warnings[0].details.toStdString();
        }
    }
    int lines = 0;
    for (const auto& e : protocol())
        if (e.m_strResult == QString("E%1").arg(FOR_INVALID_FILES)) ++lines;
    EXPECT_EQ(lines, int(std::size(cases)));
    EXPECT_TRUE(tempLeft().isEmpty());
}

namespace {
// Where a history's road breaks: the first copy whose source is neither the card's file nor what an
// earlier record made (empty: it reads as one chain).
std::string chainBreak(const QString& log, const QString& card)
{
    platform::IniFile ini(log);
    QStringList made {card};
    for (int r = 0; r < ini.integer("INFO", "NUM_RECORDS", 0); ++r) {
        const QString section = QString::asprintf("RECORD%08d", r);
        const QString op = ini.value(section, "OPERATION").value_or("");
        const QString pre = ini.value(section, "PRE_PATH").value_or("");
        if (op == "5" && !made.contains(pre)) return (section + ": " + pre).toStdString();
        made << ini.value(section, "POST_PATH").value_or("");
    }
    return {};
}
} // namespace

// A dictation written on the card while it is on its way (a recorder docked while it still writes, a player
// saving it) is never deleted in the form it has then: wherever the write comes and whatever it does, it
// stays on the card as it is now with the reason, and the next run carries that form; its history reads as
// one chain throughout.
TEST_F(TransferJobTest, ADictationChangedOnTheCardOnItsWayStaysAsItIsNowAndTheNextRunCarriesIt)
{
    client->SetLogging(true);
    enum Moment { DuringPrivateCopy, AfterPrivateCopy, AfterComparison, BeforeDelete };
    enum Change { Append, RewriteHead, RewriteBeyond, Cut };
    const char* moments[] = {"during the private copy", "after it", "after the comparison", "before the delete"};
    const char* changes[] = {"append", "rewrite within 16 KiB", "rewrite beyond", "cut"};
    const QString path = source + "/c.dss";
    int seed = 0;
    // About 10 KB (all of it within the first 16 KiB) and about 100 KB.
    for (const int samples : {44000, 440000}) {
        for (const Moment moment : {DuringPrivateCopy, AfterPrivateCopy, AfterComparison, BeforeDelete}) {
            for (const Change change : {Append, RewriteHead, RewriteBeyond, Cut}) {
                SCOPED_TRACE(
                    QString("%1 bytes, %2, %3").arg(samples).arg(moments[moment], changes[change]).toStdString());
                ASSERT_TRUE(writeDictation(path, "anna", {}, 100, ++seed, samples));
                const QByteArray before = testsupport::readFile(path);
                const qsizetype header = qsizetype(uint8_t(before[0])) * 512;
                ASSERT_TRUE(samples > 100000 ? before.size() > 64 * 1024 : before.size() < 16 * 1024);
                const QString log = client->LogFileNameOfUUID(DssHeader::GetUuidOfFile(path));
                QByteArray after;
                auto write = [&] {
                    if (!after.isEmpty()) return;
                    QByteArray bytes = before;
                    if (change == Append) bytes += QByteArray(700, '\x5a');
                    if (change == RewriteHead) bytes[header + 300] = char(bytes[header + 300] ^ 0x5a);
                    if (change == RewriteBeyond) bytes[bytes.size() - 20] = char(bytes[bytes.size() - 20] ^ 0x5a);
                    if (change == Cut) bytes.chop(512);
                    // In place, as a program that has the file open writes it.
                    QFile f(path);
                    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                    ASSERT_EQ(f.write(bytes), bytes.size());
                    ASSERT_TRUE(f.resize(bytes.size()));
                    after = bytes;
                };
                const QString temp = dir.file("tmp"), box = inbox("anna");
                if (moment == DuringPrivateCopy)
                    FileFncTesting::SetBlockHook([&](const QString& written, qint64) {
                        if (written.startsWith(temp)) write();
                    });
                if (moment == AfterPrivateCopy)
                    TransferJobTesting::SetStepHook([&](const char* step, const QString&) {
                        if (!strcmp(step, "temporary copies")) write();
                    });
                if (moment == AfterComparison || moment == BeforeDelete)
                    FileFncTesting::SetStepHook([&](const char* step, const QString& at) {
                        if (moment == AfterComparison ? !strcmp(step, "published") && at.startsWith(box)
                                                      : !strcmp(step, "removing source"))
                            write();
                    });
                prompts.clear();
                run();
                FileFncTesting::SetBlockHook(nullptr);
                FileFncTesting::SetStepHook(nullptr);
                TransferJobTesting::SetStepHook(nullptr);
                ASSERT_FALSE(after.isEmpty());
                EXPECT_EQ(testsupport::readFile(path), after);
                const auto warnings = promptsOf("warning");
                ASSERT_EQ(warnings.size(), 1);
                EXPECT_TRUE(warnings[0].details.contains("changed while it was being transferred"))
                    << warnings[0].details.toStdString();
                EXPECT_EQ(chainBreak(log, path), "");
                run();
                EXPECT_FALSE(QFileInfo::exists(path));
                bool carried = false;
                for (const QString& name : filesBelow(box))
                    carried = carried || audioOf(box + '/' + name) == after.mid(header);
                EXPECT_TRUE(carried);
                EXPECT_EQ(chainBreak(log, path), "");
                EXPECT_EQ(operationsOf(log).count("8"), 1);
                for (const QString& name : filesBelow(box)) QFile::remove(box + '/' + name);
            }
        }
    }
    EXPECT_TRUE(tempLeft().isEmpty());
}

// A run that stops once its copies into the inbox have started (the program quits), or whose copies the
// inbox's full disk refuses, leaves its private copies' records; the run that then carries the dictations
// records its own private copies, so that each history reads as one chain: card, private copy, inbox.
TEST_F(TransferJobTest, AfterAQuitOrAFullDiskTheNextRunsHistoriesReadAsOneChain)
{
    client->SetLogging(true);
    for (const bool quit : {true, false}) {
        SCOPED_TRACE(quit ? "quit" : "full disk");
        QStringList paths, logs;
        for (int i = 0; i < 3; ++i) {
            paths << source + QString("/q%1.dss").arg(i);
            ASSERT_TRUE(writeDictation(paths.back(), "anna", {}, 100, 60 + i + (quit ? 0 : 10)));
            logs << client->LogFileNameOfUUID(DssHeader::GetUuidOfFile(paths.back()));
        }
        const QString box = inbox("anna");
        if (quit)
            FileFncTesting::SetBlockHook([&](const QString& written, qint64) {
                if (written.startsWith(box)) CopyEngine::RequestStop();
            });
        else
            FileFncTesting::SetCopyFaultHook(
                [&](const QString&, const QString& written) { return written.startsWith(box) ? ENOSPC : 0; });
        prompts.clear();
        run();
        FileFncTesting::SetBlockHook(nullptr);
        FileFncTesting::SetCopyFaultHook(nullptr);
        CopyEngine::RequestStop(false);
        // A quit is no failure: no message lists what it left for the next run.
        if (quit) {
            for (const auto& p : promptsOf("warning"))
                EXPECT_FALSE(p.details.contains(FileOpResultText(FOR_CANCELLED))) << p.details.toStdString();
        }
        int stayed = 0;
        for (const QString& p : paths) stayed += QFileInfo::exists(p) ? 1 : 0;
        EXPECT_GT(stayed, 0);
        // The next run is another process's, with private copies of its own.
        const QString other = dir.file(quit ? "tmp-quit" : "tmp-full");
        QDir().mkpath(other);
        qputenv("TMPDIR", QFile::encodeName(other));
        run();
        qputenv("TMPDIR", QFile::encodeName(dir.file("tmp")));
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(QFileInfo::exists(paths[i])) << i;
            EXPECT_EQ(chainBreak(logs[i], paths[i]), "") << i;
            EXPECT_EQ(operationsOf(logs[i]).count("8"), 1) << i;
        }
        EXPECT_EQ(filesBelow(box).size(), 3);
        for (const QString& name : filesBelow(box)) QFile::remove(box + '/' + name);
    }
    EXPECT_TRUE(tempLeft().isEmpty());
}

// A history folder the run cannot write (read-only, or mode 0555): no dictation moves without its history
// telling it ahead; each stays on its card with the reason, and once the folder is writable again the next
// run carries them, each history one chain.
TEST_F(TransferJobTest, ADictationWhoseHistoryCannotBeWrittenAheadStaysOnItsCard)
{
    if (testsupport::rerunUnprivileged()) return; // permissions do not bind the superuser
    client->SetLogging(true);
    QStringList paths, logs;
    for (int i = 0; i < 3; ++i) {
        paths << source + QString("/h%1.dss").arg(i);
        ASSERT_TRUE(writeDictation(paths.back(), "anna", {}, 100, 80 + i));
        logs << client->LogFileNameOfUUID(DssHeader::GetUuidOfFile(paths.back()));
    }
    const QString histories = dir.file("server");
    QStringList folders {histories};
    for (QDirIterator it(histories, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories); it.hasNext();)
        folders << it.next();
    for (const QString& f : folders) ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0555), 0);
    prompts.clear();
    run();
    for (const QString& f : folders) ::chmod(QFile::encodeName(f).constData(), 0755);
    for (const QString& p : paths) EXPECT_TRUE(QFileInfo::exists(p)) << p.toStdString();
    EXPECT_TRUE(filesBelow(inbox("anna")).isEmpty());
    const auto warnings = promptsOf("warning");
    ASSERT_FALSE(warnings.isEmpty());
    EXPECT_TRUE(warnings.back().details.contains("its history could not be written"))
        << warnings.back().details.toStdString();
    run();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(QFileInfo::exists(paths[i])) << i;
        EXPECT_EQ(operationsOf(logs[i]), (QStringList {"5", "5", "10", "8"})) << i;
        EXPECT_EQ(chainBreak(logs[i], paths[i]), "") << i;
    }
    EXPECT_EQ(filesBelow(inbox("anna")).size(), 3);
    EXPECT_TRUE(tempLeft().isEmpty());
}
