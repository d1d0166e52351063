// Two workstations writing one settings file on a shared folder (sshfs, or SMB through smbnetfs, on
// loopback; one mount per workstation).
#include "platform/IniFile.h"
#include "platform/RegistryStore.h"
#include "platform/SharedTextFile.h"

#include "testsupport/ShareFixture.h"
#include "testsupport/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>

namespace {

class ShareWrite : public testsupport::ShareFixture
{
protected:
    // 4 writers per workstation, each writing its own keys through its own mount; for "ini" and "reg" a
    // reader on the first workstation reads the file all the while and never sees a key go or half a line.
    void runWriters(const QString& mode, const QString& name, int perWriter)
    {
        QProcess reader;
        const bool watched = mode != QLatin1String("log");
        if (watched) {
            const QStringList cmd
                = share->command(0, testsupport::binaryDir() + "/settings_writer", {"watch", mode, share->on(0, name)});
            reader.start(cmd.first(), cmd.mid(1));
            ASSERT_TRUE(reader.waitForStarted());
        }
        std::vector<std::unique_ptr<QProcess>> writers;
        for (int w = 0; w < 8; ++w) {
            const int ws = w % 2;
            const QStringList cmd = share->command(ws, testsupport::binaryDir() + "/settings_writer",
                {mode, share->on(ws, name), QStringLiteral("w%1k").arg(w), QString::number(perWriter)});
            auto p = std::make_unique<QProcess>();
            p->start(cmd.first(), cmd.mid(1));
            writers.push_back(std::move(p));
        }
        for (auto& p : writers) {
            ASSERT_TRUE(p->waitForFinished(600000));
            EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().constData();
        }
        EXPECT_EQ(lockFiles(), QStringList());
        if (!watched) return;
        EXPECT_EQ(reader.state(), QProcess::Running) << reader.readAllStandardError().constData();
        reader.kill();
        reader.waitForFinished();
    }

    // How many keys each of the eight writers writes. smbnetfs sends a client's requests to the server one
    // after the other, each through FUSE and its helper process: there a fifth of them, still hundreds of
    // handovers of the lock between the two workstations.
    int perWriter(int keys) const { return GetParam() == testsupport::WorkstationShare::Kind::Smb ? keys / 5 : keys; }

    // The locks left in the folder: files, or on SMB folders that name their holder in a file "owner-...".
    QStringList lockFiles() const
    {
        return QDir(share->serverFolder())
            .entryList({QStringLiteral("*.lck")}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // The file in which the lock of the file name names its holder, as the server holds it.
    QString holderOf(const QString& name) const
    {
        const QString lock = name + QStringLiteral(".lck"), folder = share->serverFolder() + '/' + lock;
        if (!QFileInfo(folder).isDir()) return lock; // a lock file (sshfs)
        return lock + '/' + QDir(folder).entryList({QStringLiteral("owner-*")}, QDir::Files).value(0);
    }

    // Makes the lock of the file name, whose holder ended, as old as the stale time, through a workstation's
    // client (as a client that looked at it before would otherwise still take its own time for it).
    void ageLock(const QString& name)
    {
        // Not before its holder's client told the server of the close: the server would set the close's time.
        ASSERT_TRUE(share->waitUntilClosedOnServer(holderOf(name)));
        const QStringList cmd = share->command(0, QStringLiteral("touch"),
            {QStringLiteral("-d"), QStringLiteral("@%1").arg(::time(nullptr) - 40), share->on(0, holderOf(name))});
        ASSERT_EQ(testsupport::runProgram(cmd.first(), cmd.mid(1)), 0);
    }
};

} // namespace

ZURUZI_SHARE_KINDS(ShareWrite);

TEST_P(ShareWrite, EightWritersOnTwoWorkstationsLoseNoIniKey)
{
    const int keys = perWriter(200);
    runWriters("ini", "Shared.ini", keys);
    platform::IniFile ini(share->serverFolder() + "/Shared.ini");
    EXPECT_EQ(ini.keys("Shared").size(), 8 * keys);
    for (int w = 0; w < 8; ++w)
        for (int i = 0; i < keys; i += 7)
            EXPECT_EQ(ini.value("Shared", QStringLiteral("w%1k%2").arg(w).arg(i)), QString::number(i));
}

TEST_P(ShareWrite, EightWritersOnTwoWorkstationsLoseNoRegistryValue)
{
    const int keys = perWriter(200);
    runWriters("reg", "registry.reg", keys);
    platform::RegistryStore reg(share->serverFolder() + "/registry.reg", platform::RegistryStore::Root::CurrentUser);
    EXPECT_EQ(reg.valueNames("Software\\Test").size(), 8 * keys);
}

// A writer alone writes each of its files again and again: every write goes through and none leaves its
// lock file (a client that will not remove an open file, and tells the server of a close late, keeps no
// lock).
TEST_P(ShareWrite, AWriterAloneWritesEachFileFiftyTimes)
{
    for (int f = 0; f < 4; ++f) {
        const QString mode = f % 2 ? QStringLiteral("reg") : QStringLiteral("ini");
        const QString name = QStringLiteral("alone%1.%2").arg(f).arg(mode);
        const int ws = f / 2;
        const QStringList cmd
            = share->command(ws, testsupport::binaryDir() + "/settings_writer", {mode, share->on(ws, name), "k", "50"});
        QByteArray out;
        EXPECT_EQ(testsupport::runProgram(cmd.first(), cmd.mid(1), &out, 600000), 0)
            << qPrintable(name) << out.constData();
        EXPECT_EQ(lockFiles(), QStringList()) << qPrintable(name);
        const QString file = share->serverFolder() + '/' + name;
        if (mode == QLatin1String("ini")) {
            EXPECT_EQ(platform::IniFile(file).keys("Shared").size(), 50) << qPrintable(name);
        } else {
            platform::RegistryStore reg(file, platform::RegistryStore::Root::CurrentUser);
            EXPECT_EQ(reg.valueNames("Software\\Test").size(), 50) << qPrintable(name);
        }
    }
}

// A file the server lets nobody write (its client may show it writable all the same) is not replaced: the
// write is refused with a reason, and the file stays as it was.
TEST_P(ShareWrite, AFileTheServerWillNotLetBeWrittenIsRefusedAndKept)
{
    const QString server = share->serverFolder() + "/ro.ini";
    const QByteArray before = "[Shared]\r\nk=0\r\n";
    ASSERT_TRUE(testsupport::writeFile(server, before));
    ASSERT_TRUE(QFile::setPermissions(server, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QStringList cmd = share->command(
        0, testsupport::binaryDir() + "/settings_writer", {"once", share->on(0, "ro.ini"), "k", "60000"});
    QByteArray out;
    EXPECT_EQ(testsupport::runProgram(cmd.first(), cmd.mid(1), &out), 3) << out.constData();
    EXPECT_TRUE(out.contains("read-only")) << out.constData();
    EXPECT_EQ(testsupport::readFile(server), before);
    EXPECT_EQ(lockFiles(), QStringList());
}

// A writer killed while it holds the lock leaves a lock that names it: its own workstation takes it over
// at once, the other one only once it is older than the stale time.
TEST_P(ShareWrite, AKilledWritersLockNamesItAndIsTakenOver)
{
    const QString writer = testsupport::binaryDir() + "/settings_writer";
    const QString server = share->serverFolder() + "/s.ini";
    ASSERT_TRUE(testsupport::writeFile(server, "[Shared]\r\nk=0\r\n"));
    struct Case
    {
        const char* name;
        int taker;
        int expectBeforeStale; // exit code of a short write before the lock is stale
    };
    const Case cases[] = {{"own workstation", 0, 0}, {"other workstation", 1, 3}};
    for (const Case& c : cases) {
        const QByteArray before = testsupport::readFile(server);
        QProcess hold;
        QStringList cmd = share->command(0, writer, {"hold", share->on(0, "s.ini"), "held"});
        hold.start(cmd.first(), cmd.mid(1));
        ASSERT_TRUE(hold.waitForReadyRead(300000)) << c.name;
        ASSERT_EQ(hold.readLine().trimmed(), "locked");
        const qint64 pid = hold.processId();
        hold.kill();
        hold.waitForFinished();

        const QList<QByteArray> owner
            = testsupport::readFile(share->serverFolder() + '/' + holderOf(QStringLiteral("s.ini"))).split('\n');
        ASSERT_GE(owner.size(), 3) << c.name;
        EXPECT_EQ(owner.at(0), QByteArray::number(pid)) << c.name;
        EXPECT_EQ(owner.at(2), share->hostName(0).toUtf8()) << c.name;
        EXPECT_EQ(testsupport::readFile(server), before) << c.name;

        const QString key = QStringLiteral("by%1").arg(c.taker);
        cmd = share->command(c.taker, writer, {"once", share->on(c.taker, "s.ini"), key, "1500"});
        EXPECT_EQ(testsupport::runProgram(cmd.first(), cmd.mid(1)), c.expectBeforeStale) << c.name;
        if (c.expectBeforeStale != 0) {
            // As old as the stale time: now anybody takes it over.
            ageLock(QStringLiteral("s.ini"));
            EXPECT_EQ(testsupport::runProgram(cmd.first(), cmd.mid(1)), 0) << c.name;
        }
        EXPECT_FALSE(QFile::exists(server + ".lck")) << c.name;
        EXPECT_EQ(platform::IniFile(server).value("Shared", key), QStringLiteral("1")) << c.name;
    }
}

// A log whose writers append in place elsewhere: on a share a byte-range lock reaches one client only, so
// there it is written under the lock file. Every record keeps the count it found.
TEST_P(ShareWrite, EightLogWritersOnTwoWorkstationsLoseNoRecord)
{
    const int records = perWriter(100);
    runWriters("log", "Log.ini", records);
    platform::IniFile ini(share->serverFolder() + "/Log.ini");
    EXPECT_EQ(ini.integer("INFO", "N", 0), 8 * records);
    QSet<QString> counts;
    for (int w = 0; w < 8; ++w)
        for (int i = 0; i < records; ++i)
            counts.insert(ini.value(QStringLiteral("w%1k%2").arg(w).arg(i), "n").value_or("?"));
    EXPECT_EQ(counts.size(), 8 * records);
    EXPECT_FALSE(counts.contains("?"));
}

// A reader outside a write sees what the other workstation did as soon as the server has it, although
// the reader's client still remembers the old size, time and inode.
TEST_P(ShareWrite, AReaderSeesTheOtherWorkstationsChangeAtOnce)
{
    struct Case
    {
        const char* name;
        std::function<void(const QString&)> change; // on the other workstation's path
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"value of the same length", [](const QString& f) { platform::IniFile(f).setValue("S", "k", "2"); }, "2"},
        {"file removed",
            [](const QString& f) {
                // The reader's client closes its last read on the server a moment later: until it has, an SMB
                // server refuses the removal (EBUSY). The other workstation tries until the file is gone.
                QDeadlineTimer deadline(60000);
                while (!QFile::remove(f) && QFile::exists(f) && !deadline.hasExpired()) {
                    const timespec pause {0, 5000000};
                    nanosleep(&pause, nullptr);
                }
                ASSERT_FALSE(QFile::exists(f));
            },
            std::nullopt},
        {"file replaced by a program", [](const QString& f) { testsupport::writeFile(f, "[S]\r\nk=3\r\n"); }, "3"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(testsupport::writeFile(share->serverFolder() + "/r.ini", "[S]\r\nk=1\r\n"));
        platform::IniFile reader(share->reached(0, "r.ini"));
        ASSERT_EQ(reader.value("S", "k"), QStringLiteral("1")) << c.name;
        c.change(share->reached(1, "r.ini"));
        EXPECT_EQ(reader.value("S", "k"), c.expected) << c.name;
    }
}

// While the other workstation replaces a file again and again, a reader never takes half a version.
TEST_P(ShareWrite, AReaderNeverTakesHalfOfAVersionBeingReplaced)
{
    constexpr int kLines = 300;
    ASSERT_TRUE(testsupport::writeFile(share->serverFolder() + "/c.ini", "[Data]\r\n"));
    QProcess churn;
    const QStringList cmd = share->command(
        1, testsupport::binaryDir() + "/settings_writer", {"churn", share->on(1, "c.ini"), QString::number(kLines)});
    churn.start(cmd.first(), cmd.mid(1));
    ASSERT_TRUE(churn.waitForStarted());
    platform::IniFile reader(share->reached(0, "c.ini"));
    int seenGenerations = 0;
    QString last;
    QElapsedTimer waited;
    waited.start();
    for (int i = 0; i < 300 && churn.state() == QProcess::Running && waited.elapsed() < 120000;) {
        platform::IniFile::Pin pin(reader);
        const QStringList keys = reader.keys("Data");
        if (keys.isEmpty()) continue; // before the first generation
        ++i;
        ASSERT_EQ(keys.size(), kLines) << "read " << i;
        const QString gen = reader.value("Data", "k0").value_or("");
        EXPECT_EQ(reader.value("Data", QStringLiteral("k%1").arg(kLines - 1)), gen) << "read " << i;
        if (gen != last) ++seenGenerations;
        last = gen;
    }
    EXPECT_EQ(churn.state(), QProcess::Running) << churn.readAllStandardError().constData();
    churn.kill();
    churn.waitForFinished();
    EXPECT_GT(seenGenerations, 1);
}

// Two workstations publish files under the same names at once, each taking another name where one is taken:
// no file replaces another (SMB through smbnetfs has no hard links, no no-replace rename and no exclusive
// create between its clients), and no lock stays. Also where the second one's names are the first one's in
// capitals: an SMB server takes them for one name, yet lets two clients make both at once; there no two names
// it holds may differ only in case, as its clients would see only one of them.
TEST_P(ShareWrite, TwoWorkstationsPublishingUnderOneNameReplaceNothing)
{
    const int files = 400;
    for (const bool capitals : {false, true}) {
        SCOPED_TRACE(capitals ? "in capitals" : "same names");
        const QString pub = capitals ? QStringLiteral("pubcase") : QStringLiteral("pub");
        ASSERT_TRUE(QDir().mkpath(share->serverFolder() + '/' + pub));
        testsupport::TempDir meet;
        std::vector<std::unique_ptr<QProcess>> publishers;
        for (int ws = 0; ws < 2; ++ws) {
            QStringList args
                = {"publishmany", share->on(ws, pub), QStringLiteral("w%1").arg(ws), QString::number(files)};
            // Each name at the same moment: the server's check is two clients' race only then.
            if (capitals) args << (ws == 1 ? "capitals" : "small") << meet.path();
            const QStringList cmd = share->command(ws, testsupport::binaryDir() + "/settings_writer", args);
            publishers.push_back(std::make_unique<QProcess>());
            publishers.back()->start(cmd.first(), cmd.mid(1));
        }
        for (auto& p : publishers) {
            ASSERT_TRUE(p->waitForFinished(300000));
            EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().constData();
        }
        std::map<QByteArray, int> published;
        std::map<QString, QStringList> folded;
        const QString folder = share->serverFolder() + '/' + pub + '/';
        for (const QString& name :
            QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
            const bool file = name.endsWith(QLatin1String(".dss"), Qt::CaseInsensitive);
            ++published[file ? testsupport::readFile(folder + name) : name.toUtf8()];
            folded[name.toLower()] << name;
        }
        // Each file once, nothing else: what differs.
        QStringList wrong;
        for (int ws = 0; ws < 2; ++ws)
            for (int i = 0; i < files; ++i)
                if (const int n = published[QStringLiteral("w%1 %2").arg(ws).arg(i).toUtf8()]; n != 1)
                    wrong << QStringLiteral("w%1 %2: %3 times").arg(ws).arg(i).arg(n);
        for (const auto& [what, times] : published)
            if (!what.startsWith('w') || !what.contains(' ')) wrong << QString::fromUtf8(what);
        for (const auto& [name, names] : folded)
            if (names.size() > 1 && GetParam() == testsupport::WorkstationShare::Kind::Smb)
                wrong << names.join(" and ");
        EXPECT_EQ(wrong, QStringList());
    }
}

// An empty log is removed only while no writer of any workstation holds it.
TEST_P(ShareWrite, AnEmptyLogIsRemovedOnlyWhileNoWorkstationWritesIt)
{
    const QString server = share->serverFolder() + "/e.ini";
    ASSERT_TRUE(testsupport::writeFile(server, ""));
    QProcess hold;
    const QStringList cmd
        = share->command(1, testsupport::binaryDir() + "/settings_writer", {"hold", share->on(1, "e.ini"), "k"});
    hold.start(cmd.first(), cmd.mid(1));
    ASSERT_TRUE(hold.waitForReadyRead(300000));
    ASSERT_EQ(hold.readLine().trimmed(), "locked");
    EXPECT_FALSE(platform::SharedTextFile::removeIfEmpty(share->reached(0, "e.ini")));
    EXPECT_TRUE(QFile::exists(server));
    hold.kill();
    hold.waitForFinished();
    // The killed holder's lock, once stale, no longer keeps it.
    ageLock(QStringLiteral("e.ini"));
    EXPECT_TRUE(platform::SharedTextFile::removeIfEmpty(share->reached(0, "e.ini")));
    EXPECT_FALSE(QFile::exists(server));
    EXPECT_FALSE(QFile::exists(server + ".lck"));
}
