// The histories of an entry's dictations: the road written ahead, flushed before the copies are named,
// taken back where it did not happen, and read as one chain across quits, full disks and files changed on
// the card.
#include "TransferJobFixture.h"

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
                if (!strcmp(step, "protocol written") && QFileInfo::exists(source)) QDir().rename(source, away);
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

// A dictation carried once can come back to its card under its name, unchanged (sent back to its author,
// who sends it again): the run that carries it again records that road as well, not only the first one.
TEST_F(TransferJobTest, ADictationBackOnItsCardIsRecordedEachTimeItIsCarried)
{
    client->SetLogging(true);
    const QString path = source + "/again.dss", arrived = inbox("anna") + "/again.dss";
    ASSERT_TRUE(writeDictation(path, "anna", {}, 100, 77));
    const QByteArray bytes = testsupport::readFile(path);
    const QDateTime made = QFileInfo(path).lastModified();
    const QString log = client->LogFileNameOfUUID(DssHeader::GetUuidOfFile(path));
    const QStringList road {"5", "5", "10", "8"};
    run();
    ASSERT_FALSE(QFileInfo::exists(path));
    ASSERT_EQ(operationsOf(log), road);
    // The typist took it from the inbox; a minute later it is on the card again.
    ASSERT_TRUE(QFile::rename(arrived, dir.file("taken.dss")));
    {
        QFile back(path);
        ASSERT_TRUE(back.open(QIODevice::WriteOnly) && back.write(bytes) == bytes.size());
        ASSERT_TRUE(back.setFileTime(made.addSecs(60), QFileDevice::FileModificationTime));
    }
    run();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(testsupport::readFile(arrived).size(), bytes.size());
    EXPECT_EQ(operationsOf(log), road + road);
    EXPECT_EQ(chainBreak(log, path), "");
}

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
                    FileFncTesting::SetBlockHook([&](const QString&, const QString& written, qint64) {
                        if (testsupport::folderOfWritten(written).startsWith(temp)) write();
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
            FileFncTesting::SetBlockHook([&](const QString&, const QString& written, qint64) {
                if (testsupport::folderOfWritten(written).startsWith(box)) CopyEngine::RequestStop();
            });
        else
            FileFncTesting::SetCopyFaultHook([&](const QString&, const QString& written) {
                return testsupport::folderOfWritten(written).startsWith(box) ? ENOSPC : 0;
            });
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
