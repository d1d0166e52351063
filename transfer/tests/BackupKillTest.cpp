// With backups on, a transfer killed at any step of one file's road and run again leaves each dictation
// in its author's inbox once, one backup copy of it (in the backup folder, or beside it in the inbox), and
// a history telling each step once, in order, the backup's record naming the backup that is there.
#include "TransferFixture.h"
#include "dictfile/DictationHeader.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace transferfix;

namespace {

const QStringList kAuthors = {"anna", "bert", "carl"};

class BackupKillTest : public ::testing::Test
{
protected:
    testsupport::TempDir dir;
    QString originals = dir.file("originals");
    QString work = dir.file("work");
    QString backup; // "inbox" or a folder below work
    std::map<QString, QByteArray> audio; // name -> audio bytes
    std::map<QString, QString> owner; // name -> ident
    std::unique_ptr<platform::ServiceRoot> services;

    void SetUp() override
    {
        services = std::make_unique<platform::ServiceRoot>();
        dictfile::installDefaults(*services);
        ASSERT_TRUE(writeDictations(
            dir.file("model.dss"), originals, 9, 2000, [](int i) { return kAuthors[i % 3]; },
            [&](int i, const QString& name, const QString& path) {
                audio[name] = audioOf(path);
                owner[name] = kAuthors[i % 3];
            }));
    }
    void TearDown() override { services.reset(); }

    void reset()
    {
        QDir(work).removeRecursively();
        QDir().mkpath(work + "/card/DSS");
        QDir().mkpath(work + "/server");
        QDir().mkpath(work + "/tmp");
        if (backup != "inbox") QDir().mkpath(work + '/' + backup);
        Client::writeUsers(work, kAuthors);
        for (const auto& [name, bytes] : audio) QFile::copy(originals + '/' + name, work + "/card/DSS/" + name);
    }
    // Runs the helper with the histories and the backups; answers its trace.
    QByteArray helper(const QStringList& args, bool* finished = nullptr)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HELPER_HISTORY", "1");
        env.insert("HELPER_BACKUP", backup);
        env.insert("XDG_CONFIG_HOME", work + "/config");
        env.insert("XDG_DATA_HOME", work + "/data");
        env.insert("TMPDIR", work + "/tmp");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(testsupport::binaryDir() + "/vessikon_transfer_helper", QStringList {work} + args);
        EXPECT_TRUE(p.waitForStarted(300000));
        EXPECT_TRUE(p.waitForFinished(300000));
        const QByteArray out = p.readAllStandardOutput();
        if (finished) *finished = out.contains("done");
        return out;
    }
    QString inboxCopy(const QString& name) { return work + "/boxes/" + owner[name] + '/' + name; }
    QString backupOf(const QString& name)
    {
        return backup == "inbox" ? work + "/boxes/" + owner[name] + '/' + name.left(5) + "#0.dss"
                                 : work + '/' + backup + '/' + name;
    }
    // Every dictation once whole in its inbox and once whole as its backup, nothing else there, the card
    // empty, and its history: the private copy, the copy on, the take-over, the backup, the delete.
    void verify(const std::string& when)
    {
        SCOPED_TRACE(when);
        QStringList wanted, found;
        for (const auto& [name, bytes] : audio) {
            wanted << inboxCopy(name) << backupOf(name);
            EXPECT_EQ(audioOf(inboxCopy(name)), bytes) << name.toStdString();
            EXPECT_EQ(audioOf(backupOf(name)), bytes) << name.toStdString();
        }
        QStringList folders;
        for (const QString& id : kAuthors) folders << work + "/boxes/" + id;
        if (backup != "inbox") folders << work + '/' + backup;
        for (const QString& folder : folders)
            for (const QString& f : QDir(folder).entryList(QDir::Files | QDir::Hidden)) found << folder + '/' + f;
        wanted.sort();
        found.sort();
        EXPECT_EQ(found.join('\n').toStdString(), wanted.join('\n').toStdString());
        EXPECT_TRUE(QDir(work + "/card/DSS").entryList(QDir::Files).isEmpty());

        const std::map<QString, QString> logs = historiesBelow(work + "/server");
        for (const auto& [name, bytes] : audio) {
            const auto log = logs.find(DssHeader::GetUuidOfFile(originals + '/' + name));
            ASSERT_NE(log, logs.end()) << name.toStdString();
            platform::IniFile ini(log->second);
            auto field = [&](int r, const char* key) {
                return ini.value(QString::asprintf("RECORD%08d", r), key).value_or("<none>");
            };
            QStringList records;
            for (int r = 0; r < ini.integer("INFO", "NUM_RECORDS", 0); ++r)
                records << QStringList {field(r, "OPERATION"), field(r, "PRE_PATH"), field(r, "POST_PATH")}.join(" | ");
            const QString card = work + "/card/DSS/" + name, copy = field(0, "POST_PATH");
            const QStringList want = {
                QStringList {"5", card, copy}.join(" | "),
                QStringList {"5", copy, inboxCopy(name)}.join(" | "),
                QStringList {"10", inboxCopy(name), inboxCopy(name)}.join(" | "),
                QStringList {"5", copy, backupOf(name)}.join(" | "),
                QStringList {"8", card, ""}.join(" | "),
            };
            EXPECT_EQ(records.join('\n').toStdString(), want.join('\n').toStdString()) << name.toStdString();
            EXPECT_TRUE(copy.startsWith(work + "/tmp/")) << copy.toStdString();
        }
    }
};

// Killed at each step of one dictation's road, among them just after the records were written ahead and
// just after its backup got its name; with the backups in a folder of their own and beside the inbox copy.
TEST_F(BackupKillTest, AKillAnywhereLeavesOneBackupAndOneRecordOfIt)
{
    const QString watched = "d0004";
    for (const char* where : {"backup", "inbox"}) {
        backup = where;
        SCOPED_TRACE(where);
        reset();
        const QByteArray trace = helper({"trace", watched});
        verify("an uninterrupted run");
        QList<QByteArray> steps;
        for (const QByteArray& line : trace.split('\n'))
            if (line.contains('|')) steps << line;
        const QByteArray backupName = backupOf(watched + ".dss").toUtf8();
        EXPECT_TRUE(std::any_of(steps.begin(), steps.end(), [&](const QByteArray& s) {
            return s.endsWith(backupName);
        })) << trace.toStdString();
        for (int n = 1; n <= steps.size(); ++n) {
            const std::string when = "killed at " + steps[n - 1].toStdString();
            reset();
            bool finished = true;
            helper({"kill", QString::number(n), watched}, &finished);
            EXPECT_FALSE(finished) << when;
            helper({}, &finished);
            EXPECT_TRUE(finished) << when;
            verify(when);
        }
    }
}

} // namespace
