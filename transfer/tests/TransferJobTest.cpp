// The road of one source entry on real folders: routing to the users' inboxes, per-file outcomes, slices,
// the destinations checked, quits and what stays on the source.
#include "TransferJobFixture.h"
#include "MailTestSupport.h"

#include "cards/tests/CardFixture.h"
#include "base/CopyEngine.h"
#include "base/CopyPlan.h"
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
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/xattr.h>
#include <future>
#include <map>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>

using namespace transferfix;
using Kind = TransferProtocolKind;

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

// An entry that copies marks a card file only as its copy compared it: one written since stays unmarked,
// and the next run carries it as it is then.
TEST_F(TransferJobTest, CopyModeLeavesACardFileWrittenSinceItsCopyUnmarkedForTheNextRun)
{
    data.SetCopyMode(0, 0);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(writeDictation(source + QString("/k%1.dss").arg(i), "bert", {}, 100, i));
    const QString written = source + "/k1.dss";
    const QByteArray before = audioOf(written);
    bool once = false;
    TransferJobTesting::SetStepHook([&](const char* step, const QString&) {
        if (once || strcmp(step, "protocol written") != 0) return;
        once = true;
        QFile f(written);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(f.size() - 64);
        f.write(QByteArray(64, 'x'));
    });
    run();
    TransferJobTesting::SetStepHook(nullptr);
    EXPECT_FALSE(hasArchiveMark(written));
    EXPECT_TRUE(hasArchiveMark(source + "/k0.dss"));
    EXPECT_EQ(audioOf(inbox("bert") + "/k1.dss"), before);
    run();
    EXPECT_TRUE(hasArchiveMark(written));
    EXPECT_EQ(filesBelow(inbox("bert")).size(), 4);
    bool carried = false;
    for (const QString& name : filesBelow(inbox("bert")))
        carried = carried || (name.startsWith("k1") && audioOf(inbox("bert") + '/' + name) == audioOf(written));
    EXPECT_TRUE(carried);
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

namespace {
// A dictation without a UUID, as older recorders write them: its copies get one on the way.
bool eraseUuid(const QString& path)
{
    QByteArray bytes = testsupport::readFile(path);
    const QByteArray old = DssHeader::GetUuidOfFile(path).toLatin1();
    if (old.isEmpty()) return false;
    bytes.replace(bytes.indexOf(old), old.size(), QByteArray(old.size(), '\0'));
    return testsupport::writeFile(path, bytes);
}

// The descriptors this process holds open on files in folder, by number: the names there.
std::map<int, QString> descriptorsBelow(const QString& folder)
{
    std::map<int, QString> open;
    const QString below = QDir(folder).canonicalPath() + '/';
    for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::Files | QDir::System)) {
        const QString target = fd.symLinkTarget();
        if (!target.startsWith(below)) continue;
        QString name = target.mid(below.size());
        // A file made without a name keeps showing as "#inode (deleted)" after it is named: its name is
        // the one in its folder that leads to its inode.
        struct stat st
        { };
        if (name.endsWith(" (deleted)") && ::stat(QFile::encodeName(fd.filePath()).constData(), &st) == 0) {
            const QFileInfo at(target);
            const QString sub = at.path().mid(below.size());
            for (const QFileInfo& entry : QDir(at.path()).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
                struct stat e
                { };
                if (::lstat(QFile::encodeName(entry.filePath()).constData(), &e) == 0 && e.st_ino == st.st_ino
                    && e.st_dev == st.st_dev)
                    name = (sub.isEmpty() ? QString() : sub + '/') + entry.fileName();
            }
        }
        open[fd.fileName().toInt()] = name;
    }
    return open;
}
} // namespace

// The scan keeps each taken dictation's file open from the read of its header, and its private copy is made
// from that descriptor, not from a second open: only while the name still leads to that file, so a
// dictation replaced under its name after the scan goes as it is then. No descriptor of the card's outlives
// the run, whatever became of its file: refused by the scan, failed, or moved.
TEST_F(TransferJobTest, TheScansDescriptorCarriesADictationToItsCopyOnlyWhileItsNameLeadsThereAndNoneOutlivesTheRun)
{
    const auto cardFiles = [&] { return descriptorsBelow(source); };
    const auto descriptors = [] { return QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size(); };
    run(); // an empty card: what a run opens once for good is open from here on
    const qsizetype before = descriptors();
    const std::vector<std::tuple<QString, QString, int>> dictations
        = {{"alpha.dss", "anna", 100}, {"recording.dss", "anna", 50}, {"zed.dss", "zed", 100},
            {"failing.dss", "anna", 100}, {"swapped.dss", "anna", 100}};
    int seed = 1;
    for (const auto& [name, author, status] : dictations)
        ASSERT_TRUE(writeDictation(source + '/' + name, author, {}, status, seed++));
    ASSERT_TRUE(testsupport::writeFile(source + "/broken.dss", QByteArray(2048, 'x')));
    const QByteArray alpha = audioOf(source + "/alpha.dss");
    const QString replacement = dir.file("replacement.dss");
    ASSERT_TRUE(writeDictation(replacement, "anna", {}, 100, 42));
    const QByteArray replaced = audioOf(replacement);
    FileFncTesting::SetCopyFaultHook(
        [&](const QString& from, const QString&) { return from.endsWith("/failing.dss") ? EIO : 0; });
    std::map<int, QString> held;
    TransferJobTesting::SetStepHook([&](const char* step, const QString&) {
        if (strcmp(step, "scanned")) return;
        held = cardFiles();
        ASSERT_EQ(::rename(QFile::encodeName(replacement).constData(),
                      QFile::encodeName(source + "/swapped.dss").constData()),
            0);
    });
    // The private copy of alpha reads from the descriptor its scan held.
    std::set<int> copiedFrom;
    FileFncTesting::SetBlockHook([&](const QString& from, const QString&, qint64) {
        if (!from.contains("alpha")) return;
        for (const auto& [fd, name] : cardFiles())
            if (name == "alpha.dss") copiedFrom.insert(fd);
    });
    run();
    FileFncTesting::SetBlockHook(nullptr);
    TransferJobTesting::SetStepHook(nullptr);
    FileFncTesting::SetCopyFaultHook(nullptr);
    // Held: the three taken, none of those the scan refused.
    QStringList heldNames;
    int alphaFd = -1;
    for (const auto& [fd, name] : held) {
        heldNames << name;
        if (name == "alpha.dss") alphaFd = fd;
    }
    heldNames.sort();
    EXPECT_EQ(heldNames, (QStringList {"alpha.dss", "failing.dss", "swapped.dss"}));
    EXPECT_EQ(copiedFrom, (std::set<int> {alphaFd}));
    EXPECT_EQ(audioOf(inbox("anna") + "/alpha.dss"), alpha);
    EXPECT_EQ(audioOf(inbox("anna") + "/swapped.dss"), replaced);
    EXPECT_FALSE(QFileInfo::exists(source + "/swapped.dss"));
    EXPECT_TRUE(QFileInfo::exists(source + "/failing.dss"));
    EXPECT_FALSE(QFileInfo::exists(inbox("anna") + "/failing.dss"));
    EXPECT_TRUE(cardFiles().empty());
    EXPECT_EQ(descriptors(), before);
}

// Another card in the slot while a long entry moves (the same recorder names its files alike): a file the
// scan routed by one user's header is now another user's dictation. It goes into no folder by the first
// one's header: it stays, told why, and the next run takes it into its own user's folder.
TEST_F(TransferJobTest, ADictationReplacedAfterTheScanByAnotherUsersGoesOnlyToItsOwnFolder)
{
    struct Case
    {
        const char* by;
        int defDest;
        QString author, typist, replacedAuthor, replacedTypist, firstFolder, ownFolder;
    };
    const std::vector<Case> cases = {{"author", 0, "anna", {}, "bert", {}, inbox("anna"), inbox("bert")},
        {"typist", 1, "anna", "tina", "anna", "carl", inbox("tina"), inbox("carl")}};
    TransferJobTesting::SetSliceSize(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.by);
        data.SetDefDest(0, c.defDest);
        ASSERT_TRUE(writeDictation(source + "/first.dss", c.author, c.typist, 100, 1));
        ASSERT_TRUE(writeDictation(source + "/second.dss", c.author, c.typist, 100, 2));
        const QString other = dir.file("other/second.dss");
        ASSERT_TRUE(writeDictation(other, c.replacedAuthor, c.replacedTypist, 100, 3));
        const QByteArray audio = audioOf(other);
        bool swapped = false;
        TransferJobTesting::SetStepHook([&](const char* step, const QString&) {
            if (swapped || strcmp(step, "sources deleted")) return;
            swapped = true;
            ASSERT_EQ(
                ::rename(QFile::encodeName(other).constData(), QFile::encodeName(source + "/second.dss").constData()),
                0);
        });
        run();
        TransferJobTesting::SetStepHook(nullptr);
        ASSERT_TRUE(swapped);
        EXPECT_EQ(filesBelow(c.firstFolder), QStringList {"first.dss"});
        EXPECT_EQ(audioOf(source + "/second.dss"), audio);
        EXPECT_EQ(
            linesOf("second.dss"), QStringList {CGObjList::ActionText(2) + QString("/%1").arg(FOR_SOURCE_CHANGED)});

        run();
        EXPECT_TRUE(filesBelow(source).isEmpty());
        EXPECT_EQ(filesBelow(c.firstFolder), QStringList {"first.dss"});
        const QString arrived = c.ownFolder + "/second.dss";
        ASSERT_TRUE(QFileInfo::exists(arrived));
        EXPECT_EQ(audioOf(arrived), audio);
        EXPECT_EQ(historyValue(*client, arrived, "RECORD00000001", "POST_PATH"), arrived);
        for (const QString& folder : {c.firstFolder, c.ownFolder}) QDir(folder).removeRecursively();
        for (const QString& folder : {c.firstFolder, c.ownFolder}) QDir().mkpath(folder);
        QFile::remove(CTransferScanner::GetProtocolFilePath());
    }
    TransferJobTesting::SetSliceSize(0);
}

// Under the usual limit of 1,024 descriptors the scan of a card longer than a quarter of it keeps no more
// open than that quarter; the dictations past it are copied by their names, and every one moves.
TEST_F(TransferJobTest, TheScanKeepsNoMoreDescriptorsOpenThanItsShare)
{
    ASSERT_GT(testsupport::useUsualDescriptorLimit(), 0);
    const int share = CopyEngine::CopyPlan::DefaultBatchFiles();
    const int count = share + 20;
    ASSERT_TRUE(writeDictations(
        dir.file("model.dss"), source, count, 400, [](int) { return QString("anna"); }, [](int, auto&, auto&) {}));
    size_t held = 0;
    TransferJobTesting::SetStepHook([&](const char* step, const QString&) {
        if (!strcmp(step, "scanned")) held = descriptorsBelow(source).size();
    });
    run();
    TransferJobTesting::SetStepHook(nullptr);
    EXPECT_EQ(held, size_t(share));
    EXPECT_TRUE(filesBelow(source).isEmpty());
    EXPECT_EQ(filesBelow(inbox("anna")).size(), count);
    EXPECT_TRUE(descriptorsBelow(source).empty());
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
            if (strcmp(step, "protocol written")) return;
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
            ASSERT_TRUE(eraseUuid(path));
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

// A description beside a dictation leaves the card with it only as its copy found it: one written after
// its copy, or put there after the scan, stays on the card as it is, its delete line saying why; the
// dictation itself arrived and leaves. One whose dictation got a UUID on the way goes with it as well.
TEST_F(TransferJobTest, ADescriptionLeavesTheCardOnlyAsItArrived)
{
    const struct Case
    {
        const char* name;
        bool noUuid = false;
        bool atScan = true; // the description is on the card before the run
        bool rewritten = false; // the card's description is written again once its copy arrived
    } cases[] = {
        {"kept"},
        {"nouuid", true},
        {"rewritten", false, true, true},
        {"late", false, false},
    };
    std::map<QString, QByteArray> described;
    int seed = 60;
    for (const Case& c : cases) {
        const QString path = source + '/' + c.name + ".dss";
        ASSERT_TRUE(writeDictation(path, "anna", {}, 100, ++seed));
        if (c.noUuid) {
            ASSERT_TRUE(eraseUuid(path));
        }
        described[c.name] = "<dictation><note>" + QByteArray(c.name) + "</note></dictation>";
        if (c.atScan) {
            ASSERT_TRUE(testsupport::writeFile(source + '/' + c.name + ".xml", described[c.name]));
        }
    }
    TransferJobTesting::SetStepHook([&](const char* step, const QString&) {
        if (strcmp(step, "targets copied")) return;
        for (const Case& c : cases) {
            if (c.rewritten || !c.atScan) {
                EXPECT_TRUE(testsupport::writeFile(source + '/' + c.name + ".xml", "<dictation>new</dictation>"));
            }
        }
    });
    run();
    TransferJobTesting::SetStepHook(nullptr);
    EXPECT_EQ(filesBelow(source), (QStringList {"late.xml", "rewritten.xml"}));
    EXPECT_EQ(filesBelow(inbox("anna")),
        (QStringList {
            "kept.dss", "kept.xml", "late.dss", "nouuid.dss", "nouuid.xml", "rewritten.dss", "rewritten.xml"}));
    for (const char* name : {"kept", "nouuid", "rewritten"})
        EXPECT_EQ(testsupport::readFile(inbox("anna") + '/' + name + ".xml"), described[name]) << name;
    for (const char* name : {"late", "rewritten"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(testsupport::readFile(source + '/' + name + ".xml"), "<dictation>new</dictation>");
        const QStringList lines = linesOf(QString(name) + ".xml");
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.last(), CGObjList::ActionText(3) + QString("/%1").arg(FOR_SOURCE_CHANGED));
    }
    EXPECT_TRUE(tempLeft().isEmpty());
}

// Each card file stays open from its private copy to its copy on, which compares with it so, and no
// longer: once the copies on are done only those whose copy arrived are held, for their delete; one whose
// copy on failed or was refused (its inbox gone) is closed. A file replaced under its name after its private
// copy stays, and so does one replaced after its copy on arrived. After the run nothing of the card is open.
TEST_F(TransferJobTest, TheCardsFilesStayOpenForTheirCopiesOnOnly)
{
    const auto openBelow = [](const QString& folder) { return int(descriptorsBelow(folder).size()); };
    std::map<QString, QByteArray> before;
    int seed = 10;
    for (const char* name : {"ok1", "ok2", "changed", "replaced", "late", "refused"}) {
        const QString path = source + '/' + name + ".dss";
        ASSERT_TRUE(writeDictation(path, strcmp(name, "refused") ? "anna" : "bert", {}, 100, ++seed));
        before[name] = testsupport::readFile(path);
    }
    // Another dictation renamed over the card's file: its bytes.
    std::map<QString, QByteArray> replacedBy;
    auto replace = [&](const char* name) {
        const QString other = dir.file("replacement.dss");
        EXPECT_TRUE(writeDictation(other, "anna", {}, 100, ++seed));
        replacedBy[name] = testsupport::readFile(other);
        EXPECT_EQ(
            ::rename(QFile::encodeName(other).constData(), QFile::encodeName(source + '/' + name + ".dss").constData()),
            0);
    };
    int held = -1;
    TransferJobTesting::SetStepHook([&](const char* step, const QString& temp) {
        if (!strcmp(step, "temporary copies")) {
            QByteArray copy = testsupport::readFile(temp + "/changed.dss");
            copy[copy.size() - 7] = char(copy[copy.size() - 7] ^ 0x5a);
            EXPECT_TRUE(testsupport::writeFile(temp + "/changed.dss", copy));
            replace("replaced");
            EXPECT_TRUE(QDir().rename(inbox("bert"), inbox("bert-moved")));
        } else if (!strcmp(step, "targets copied")) {
            held = openBelow(source);
            replace("late");
        }
    });
    run();
    TransferJobTesting::SetStepHook(nullptr);
    EXPECT_EQ(held, 3) << "ok1, ok2 and late, for their deletes";
    EXPECT_EQ(openBelow(source), 0);
    EXPECT_EQ(filesBelow(source), (QStringList {"changed.dss", "late.dss", "refused.dss", "replaced.dss"}));
    EXPECT_EQ(filesBelow(inbox("anna")), (QStringList {"late.dss", "ok1.dss", "ok2.dss"}));
    EXPECT_EQ(audioOf(inbox("anna") + "/late.dss"), before["late"].mid(qsizetype(uint8_t(before["late"][0])) * 512));
    for (const char* name : {"replaced", "late"})
        EXPECT_EQ(testsupport::readFile(source + '/' + name + ".dss"), replacedBy[name]) << name;
    EXPECT_EQ(testsupport::readFile(source + "/changed.dss"), before["changed"]);
    EXPECT_EQ(testsupport::readFile(source + "/refused.dss"), before["refused"]);
    EXPECT_TRUE(tempLeft().isEmpty());
}

// Each private copy stays open from its making to its copy on, which reads it through that descriptor, and
// no longer: one refused before its copy on (its inbox gone) is closed with the others once the copies on are
// done. One replaced under its name is not read through the descriptor of the file that went: its copy on
// compares the new one with the card's file, and the card keeps it.
TEST_F(TransferJobTest, EachPrivateCopyIsCopiedOnThroughTheDescriptorItWasWrittenBy)
{
    std::map<QString, QByteArray> bytes;
    int seed = 30;
    for (const char* name : {"ok1", "ok2", "swapped", "refused"}) {
        const QString path = source + '/' + name + ".dss";
        ASSERT_TRUE(writeDictation(path, strcmp(name, "refused") ? "anna" : "bert", {}, 100, ++seed));
        bytes[name] = testsupport::readFile(path);
    }
    QString temp;
    std::map<int, QString> kept;
    std::map<QString, std::set<int>> readBy;
    qsizetype openAfter = -1;
    TransferJobTesting::SetStepHook([&](const char* step, const QString& folder) {
        if (!strcmp(step, "temporary copies")) {
            temp = folder;
            kept = descriptorsBelow(temp);
            const QString other = dir.file("other.dss");
            EXPECT_TRUE(writeDictation(other, "anna", {}, 100, ++seed));
            EXPECT_EQ(
                ::rename(QFile::encodeName(other).constData(), QFile::encodeName(temp + "/swapped.dss").constData()),
                0);
            EXPECT_TRUE(QDir().rename(inbox("bert"), inbox("bert-moved")));
        } else if (!strcmp(step, "targets copied")) {
            openAfter = qsizetype(descriptorsBelow(temp).size());
        }
    });
    FileFncTesting::SetBlockHook([&](const QString& from, const QString& written, qint64) {
        if (testsupport::folderOfWritten(written) != QDir(inbox("anna")).canonicalPath()) return;
        for (const auto& [fd, name] : descriptorsBelow(temp))
            if (QFileInfo(from).fileName() == name) readBy[name].insert(fd);
    });
    run();
    FileFncTesting::SetBlockHook(nullptr);
    TransferJobTesting::SetStepHook(nullptr);
    QStringList keptNames;
    for (const auto& [fd, name] : kept) keptNames << name;
    keptNames.sort();
    EXPECT_EQ(keptNames, (QStringList {"ok1.dss", "ok2.dss", "refused.dss", "swapped.dss"}));
    for (const auto& [fd, name] : kept) {
        if (name.startsWith("ok")) {
            EXPECT_EQ(readBy[name], std::set<int> {fd}) << name.toStdString();
        }
    }
    EXPECT_EQ(openAfter, 0);
    EXPECT_EQ(filesBelow(inbox("anna")), (QStringList {"ok1.dss", "ok2.dss"}));
    EXPECT_EQ(filesBelow(source), (QStringList {"refused.dss", "swapped.dss"}));
    for (const char* name : {"ok1", "ok2"})
        EXPECT_EQ(
            audioOf(inbox("anna") + '/' + name + ".dss"), bytes[name].mid(qsizetype(uint8_t(bytes[name][0])) * 512))
            << name;
    for (const char* name : {"swapped", "refused"})
        EXPECT_EQ(testsupport::readFile(source + '/' + name + ".dss"), bytes[name]) << name;
    EXPECT_TRUE(tempLeft().isEmpty());
    EXPECT_TRUE(descriptorsBelow(dir.file("tmp")).empty());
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
        if (from.endsWith("full.dss") && testsupport::folderOfWritten(written).startsWith(runtime)) return ENOSPC;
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

// A temporary folder that cannot be made keeps the entry's dictations on the card with that said; the run
// after its rights are back carries them.
TEST_F(TransferJobTest, ATemporaryFolderThatCannotBeMadeIsSaidAndTheNextRunCarriesTheDictations)
{
    if (testsupport::rerunUnprivileged()) return; // permissions do not bind the superuser
    const QString locked = dir.file("locked-tmp");
    QDir().mkpath(locked);
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    qputenv("TMPDIR", QFile::encodeName(locked));
    auto back = qScopeGuard([&] { qputenv("TMPDIR", QFile::encodeName(dir.file("tmp"))); });
    ASSERT_TRUE(writeDictation(source + "/a.dss", "anna", {}, 100, 1));
    run();
    const auto warnings = promptsOf("warning");
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].text.contains(locked)) << warnings[0].text.toStdString();
    EXPECT_TRUE(warnings[0].text.contains(QString::fromLocal8Bit(std::strerror(EACCES))))
        << warnings[0].text.toStdString();
    EXPECT_EQ(filesBelow(source), QStringList {"a.dss"});
    EXPECT_TRUE(filesBelow(inbox("anna")).isEmpty());

    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    prompts.clear();
    run();
    EXPECT_TRUE(promptsOf("warning").isEmpty());
    EXPECT_EQ(filesBelow(inbox("anna")), QStringList {"a.dss"});
    EXPECT_TRUE(filesBelow(source).isEmpty());
}

// A memory folder that the run's own private copies filled leaves less room than chose it: the copies it
// could not hold still go through the disk in the same run.
TEST_F(TransferJobTest, CopiesTheFilledMemoryFolderCannotHoldGoThroughTheDiskInTheSameRun)
{
    if (testsupport::rerunInMountNamespace()) return; // the memory folder is the test's own
    const QString runtime = useRuntimeFolder();
    const QByteArray at = QFile::encodeName(runtime);
    // Just the room that sends the private copies there.
    ASSERT_EQ(::mount("none", at.constData(), "tmpfs", 0, "size=513m,mode=0700"), 0) << std::strerror(errno);
    const QStringList names {"a.dss", "b.dss", "c.dss"};
    for (int i = 0; i < names.size(); ++i) ASSERT_TRUE(writeDictation(source + '/' + names[i], "anna", {}, 100, i));
    // Once the entry chose the memory folder, its room drops below what chose it, and b.dss does not fit.
    TransferJobTesting::SetStepHook([&](const char* step, const QString&) {
        if (std::strcmp(step, "scanned") != 0) return;
        const int fd = ::open(QFile::encodeName(runtime + "/filler").constData(), O_CREAT | O_WRONLY, 0600);
        EXPECT_EQ(::posix_fallocate(fd, 0, 2 << 20), 0);
        ::close(fd);
    });
    FileFncTesting::SetCopyFaultHook([&](const QString& from, const QString& written) {
        return from.endsWith("/b.dss") && testsupport::folderOfWritten(written).startsWith(runtime) ? ENOSPC : 0;
    });
    run();
    FileFncTesting::SetCopyFaultHook(nullptr);
    TransferJobTesting::SetStepHook(nullptr);
    restoreTempDir();
    ::umount2(at.constData(), MNT_DETACH);

    const auto warnings = promptsOf("warning");
    EXPECT_TRUE(warnings.isEmpty()) << (warnings.isEmpty() ? std::string() : warnings[0].details.toStdString());
    EXPECT_EQ(filesBelow(inbox("anna")), names);
    EXPECT_TRUE(filesBelow(source).isEmpty());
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
// card and each says that its folder does not exist; the next run carries them.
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
        const auto warnings = promptsOf("warning");
        ASSERT_EQ(warnings.size(), 1);
        for (const QString name : {"g2.dss", "g3.dss"}) {
            SCOPED_TRACE(name.toStdString());
            const QString gone
                = platform::formatMessage(Utils::LoadStringA(TransferStrings::IDS_FILE_STAYS_NO_FOLDER), {name, box});
            QList<CGObjList::CProtocolInfo> of;
            for (const auto& e : protocol())
                if (e.m_strSource == source + '/' + name) of << e;
            ASSERT_FALSE(of.isEmpty());
            EXPECT_EQ(of.last().m_strResult, QString("E%1").arg(FOR_PATH_NOT_FOUND));
            // The line holds the text as far as its cell reaches.
            EXPECT_TRUE(of.last().m_strText.startsWith(name + " stays on the card"));
            EXPECT_TRUE(gone.startsWith(of.last().m_strText)) << of.last().m_strText.toStdString();
            EXPECT_EQ(warnings[0].details.count(gone), 1) << warnings[0].details.toStdString();
        }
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
    std::map<std::pair<QString, QString>, int> blocks; // blocks written per copy: what it is of, where it goes
    FileFncTesting::SetBlockHook([&](const QString& from, const QString& written, qint64) {
        ++blocks[{QFileInfo(from).fileName(), written}];
        // Quitting, as the program's end asks it, while the first block of the long copy is done.
        if (QFileInfo(from).fileName() == "big.dss") CopyEngine::RequestStop();
    });
    run();
    FileFncTesting::SetBlockHook(nullptr);
    CopyEngine::RequestStop(false);
    int bigCopies = 0;
    for (const auto& [copy, count] : blocks)
        if (copy.first == "big.dss") {
            ++bigCopies;
            EXPECT_EQ(count, 1) << copy.second.toStdString(); // no block after the one that saw the quit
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

// A card whose lock switch is on: its dictations arrive but stay on it, and the reason names the locked
// medium, so the user knows what to do. Runs while it stays locked copy nothing again; the run after the
// unlock only removes them.
TEST_F(TransferJobTest, AWriteProtectedCardKeepsItsDictationsWithThatReasonUntilItIsUnlocked)
{
    if (testsupport::rerunInMountNamespace()) return; // the read-only mount is the test's own
    QStringList paths, logs;
    std::map<QString, QByteArray> audio;
    for (int i = 0; i < 3; ++i) {
        paths << source + QString("/w%1.dss").arg(i);
        ASSERT_TRUE(writeDictation(paths.back(), "anna", {}, 100, i));
        logs << client->LogFileNameOfUUID(DssHeader::GetUuidOfFile(paths.back()));
        audio[paths.back()] = audioOf(paths.back());
    }
    const QByteArray card = QFile::encodeName(source);
    ASSERT_EQ(::mount(card.constData(), card.constData(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(::mount(nullptr, card.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    run();
    const auto warnings = promptsOf("warning");
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].details.contains(QString::fromLocal8Bit(std::strerror(EROFS))))
        << warnings[0].details.toStdString();
    EXPECT_EQ(warnings[0].details.count("Unlock the card"), 3) << warnings[0].details.toStdString();
    EXPECT_FALSE(warnings[0].details.contains(QString::fromLocal8Bit(std::strerror(EACCES))));
    QList<QStringList> recorded;
    for (const QString& log : logs) recorded << operationsOf(log);
    run();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(QFileInfo::exists(paths[i])) << i;
        EXPECT_EQ(operationsOf(logs[i]), recorded[i]) << i;
        EXPECT_FALSE(recorded[i].contains("8")) << i;
    }
    EXPECT_EQ(filesBelow(inbox("anna")).size(), 3);
    ASSERT_EQ(::umount2(card.constData(), 0), 0) << std::strerror(errno);
    prompts.clear();
    run();
    EXPECT_TRUE(promptsOf("warning").isEmpty());
    EXPECT_TRUE(filesBelow(source).isEmpty());
    const QStringList arrived = filesBelow(inbox("anna"));
    ASSERT_EQ(arrived.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(audioOf(inbox("anna") + '/' + QFileInfo(paths[i]).fileName()), audio[paths[i]]) << i;
        EXPECT_EQ(operationsOf(logs[i]), recorded[i] + QStringList {"8"}) << i;
    }
    EXPECT_TRUE(tempLeft().isEmpty());
}

// A dictation whose description cannot be written beside its copy (here a folder holds the name) stays on
// the card with that reason, and its history tells no delete; the others are described and leave. Once the
// name is free, the next run describes it and removes it, and copies nothing again.
TEST_F(TransferJobTest, ADictationWhoseDescriptionCannotBeWrittenStaysOnItsCardUntilItIs)
{
    data.SetXmlExport(0, 1);
    QStringList paths, logs;
    for (int i = 0; i < 3; ++i) {
        paths << source + QString("/x%1.dss").arg(i);
        ASSERT_TRUE(writeDictation(paths.back(), "anna", {}, 100, i));
        logs << client->LogFileNameOfUUID(DssHeader::GetUuidOfFile(paths.back()));
    }
    const QString blocked = inbox("anna") + "/x1.xml";
    ASSERT_TRUE(QDir().mkpath(blocked + "/inside"));
    run();
    const auto warnings = promptsOf("warning");
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0].details.count("its XML description could not be written"), 1)
        << warnings[0].details.toStdString();
    EXPECT_TRUE(warnings[0].details.contains("x1.dss")) << warnings[0].details.toStdString();
    EXPECT_EQ(filesBelow(source), QStringList {"x1.dss"});
    EXPECT_FALSE(operationsOf(logs[1]).contains("8"));
    EXPECT_EQ(operationsOf(logs[0]).count("8"), 1);
    ASSERT_TRUE(QDir(blocked).removeRecursively());
    prompts.clear();
    run();
    EXPECT_TRUE(promptsOf("warning").isEmpty());
    EXPECT_TRUE(filesBelow(source).isEmpty());
    EXPECT_EQ(filesBelow(inbox("anna")), (QStringList {"x0.dss", "x0.xml", "x1.dss", "x1.xml", "x2.dss", "x2.xml"}));
    EXPECT_TRUE(testsupport::readFile(blocked).endsWith("</Dictation>\r\n"));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(operationsOf(logs[i]).count("8"), 1) << i;
    EXPECT_TRUE(tempLeft().isEmpty());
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

// Moving, then mailing the rest: a dictation delivered to its inbox whose delete failed (its folder not
// writable for the user) is no rest to mail. It stays, told why, and the first run after its folder is
// writable takes it from the card: it reaches its typist once.
TEST_F(TransferJobTest, MovingThenMailingTheRestMailsNoDeliveredDictation)
{
    if (testsupport::rerunUnprivileged()) return; // permissions do not bind the superuser
    FakeMailModules modules;
    platform::ServiceGuard<IMailModules> factory(&modules);
    CMailContainerHolder holder;
    TransferJobHost host;
    host.mailContainer = [&] { return holder.GetMailContainer(); };
    data.SetEmailFallback(1, 0);
    data.SetEmailAddress(0, "office@example.org");
    ASSERT_TRUE(writeDictation(source + "/w0.dss", "anna", {}, 100, 0));
    ASSERT_TRUE(writeDictation(source + "/zed.dss", "zed", {}, 100, 1)); // no inbox: the rest
    const QByteArray card = QFile::encodeName(source);
    ASSERT_EQ(::chmod(card.constData(), 0555), 0);
    const auto mailed = [&] {
        QStringList names;
        for (const RecordedMail& m : modules.mails)
            for (const QString& a : m.attachments) names << QFileInfo(a).fileName();
        return names;
    };
    run(0, host);
    EXPECT_EQ(mailed(), QStringList {"zed.dss"});
    EXPECT_EQ(filesBelow(inbox("anna")), QStringList {"w0.dss"});
    const auto warnings = promptsOf("warning");
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].details.contains("w0.dss reached its destination but could not be removed"))
        << warnings[0].details.toStdString();
    ASSERT_EQ(::chmod(card.constData(), 0755), 0);
    run(0, host);
    EXPECT_FALSE(QFileInfo::exists(source + "/w0.dss"));
    EXPECT_EQ(filesBelow(inbox("anna")), QStringList {"w0.dss"});
    EXPECT_EQ(mailed(), QStringList {"zed.dss"});
    holder.Release();
}
