// The program as a user starts it: offscreen, with private folders.
#include "ProgramFixture.h"

#include "testsupport/TestSupport.h"
#include "transfer/CJobRunner.h"
#include "transfer/CVessikonData.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <csignal>
#include <thread>
#include <vector>

namespace {

// Each test runs the built program as a process of its own, waits for its ready line, ends it by a
// signal and then judges it by its exit code and the files it left.
class ProgramTest : public ProgramFixture
{
protected:
    // The environment must be set before the start, or the program would use the real user's
    // folders. A failed ASSERT leaves only this helper and not the calling test, which then
    // notices it by its own next check.
    void start(
        QProcess& p, const QString& program = testsupport::binaryDir() + "/vessikon", const QStringList& args = {})
    {
        p.setProcessEnvironment(environment());
        p.start(program, args);
        ASSERT_TRUE(p.waitForStarted());
    }

    // Waits for the "ready" line.
    static bool ready(QProcess& p)
    {
        // Output can arrive in pieces, so it is gathered until the whole line is there. It is
        // false when the program ends first or is silent for five minutes; that bound holds for
        // each read, not for the sum. The output read here is used up.
        QByteArray out;
        while (!out.contains("ready\n")) {
            if (!p.waitForReadyRead(300000)) return false;
            out += p.readAllStandardOutput();
        }
        return true;
    }

    QString ini() const { return config + "/Halvorn Systems/Vessikon/Vessik.ini"; }
};

TEST_F(ProgramTest, AFreshStartWritesTheDefaultsAndASecondStartEndsQuietly)
{
    QProcess first;
    start(first);
    ASSERT_TRUE(ready(first)) << first.readAllStandardError().constData();

    // Loaded while the program is still running, so the file was written at the start and not only
    // at the end.
    CVessikonData d;
    const QString file = ini();
    d.Load(&file);
    EXPECT_EQ(d.m_nShowCopy, 50);
    EXPECT_TRUE(d.IsTimedRun());
    EXPECT_EQ(d.GetDestPath(0), home + "/Documents/Dictations/Inbox");
    EXPECT_TRUE(QFileInfo(home + "/Documents/Dictations/Inbox").isDir());
    EXPECT_TRUE(QFileInfo(data + "/Vessikon/Card").isDir());

    // The one-workstation configuration, named in the user's "Configuration".
    const QString folder = config + "/Halvorn Systems/Vessikon";
    const QString cfg = QString::fromUtf8(testsupport::readFile(folder + "/Config.ini"));
    EXPECT_TRUE(cfg.contains("MMPath=" + data + "/Vessikon/Card")) << cfg.toStdString();
    EXPECT_TRUE(cfg.contains("GlobalUserDir=" + home + "/Documents/Dictations"));
    const QString users = QString::fromUtf8(testsupport::readFile(folder + "/Users.ini"));
    EXPECT_TRUE(users.contains("AUTHOR=1"));
    EXPECT_TRUE(users.contains("MAIL_PATH=Inbox"));
    EXPECT_TRUE(QString::fromUtf8(testsupport::readFile(dir.file("user.reg"))).contains(folder + "/Config.ini"));

    // The program idles in the notification area.
    const QString status = QString::fromUtf8(testsupport::readFile(QString("/proc/%1/status").arg(first.processId())));
    // Printed for information only; no limit is checked.
    for (const QString& line : status.split('\n'))
        if (line.startsWith("VmRSS")) std::printf("idle %s\n", qPrintable(line.simplified()));

    // Same environment, so it meets the place held by the first. It has to end by itself with code
    // 0 and must not report ready.
    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(300000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_FALSE(second.readAllStandardOutput().contains("ready"));

    // The file from the start is removed, so that finding it again later proves the save at the
    // end.
    ASSERT_TRUE(QFile::remove(ini()));
    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(300000));
    // A program that died of the signal would count as crashed; a normal exit with code 0 means
    // that it handled SIGTERM and closed down in order.
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(QFileInfo::exists(ini())); // saved at the end

    QProcess again; // the ended program released its place
    start(again);
    ASSERT_TRUE(ready(again));
    ::kill(pid_t(again.processId()), SIGINT);
    ASSERT_TRUE(again.waitForFinished(300000));
    // An interrupt ends it in the same orderly way as SIGTERM.
    EXPECT_EQ(again.exitCode(), 0);
}

TEST_F(ProgramTest, WithoutALanguageModuleTheProgramSaysSoAndEnds)
{
    const QString lone = dir.file("lone");
    QDir().mkpath(lone);
    // Only the program is copied, so its new folder has no Resource.rcc beside it.
    ASSERT_TRUE(QFile::copy(testsupport::binaryDir() + "/vessikon", lone + "/vessikon"));
    QProcess p;
    start(p, lone + "/vessikon");
    ASSERT_TRUE(p.waitForFinished(300000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(p.readAllStandardError().contains("No Resource-Dll found"));
}

TEST_F(ProgramTest, TheSettingsFileIsNamedByOptionSOrFoundInTheLocalDataFolder)
{
    const QString program = testsupport::binaryDir() + "/vessikon";
    // One complete life of the program. The settings are saved at its end, so the files may be
    // looked at only after this returns.
    auto runOnce = [&](const QStringList& args) {
        QProcess p;
        start(p, program, args);
        ASSERT_TRUE(ready(p));
        ::kill(pid_t(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(300000));
    };
    runOnce({"-s", dir.file("own.ini")});
    EXPECT_TRUE(QFileInfo::exists(dir.file("own.ini")));
    // With -s the normal file is neither used nor made, which also leaves it absent for the last
    // part of this test.
    EXPECT_FALSE(QFileInfo::exists(ini()));
    // A bare name is placed in the program's configuration folder, whereas the full path above was
    // taken as it is.
    runOnce({"-s", "other.ini"});
    EXPECT_TRUE(QFileInfo::exists(config + "/Halvorn Systems/Vessikon/other.ini"));

    // Only the older local copy exists: it is read, and the save at the end writes the normal path.
    CVessikonData older;
    // Differs from the default of 15, so finding 77 in the normal file shows that the local copy
    // was read.
    older.SetRefreshTime(77);
    const QString local = data + "/Vessikon/Vessik.ini";
    QDir().mkpath(data + "/Vessikon");
    ASSERT_TRUE(older.Save(&local));
    runOnce({});
    CVessikonData d;
    const QString file = ini();
    d.Load(&file);
    EXPECT_EQ(d.GetRefreshTime(), 77);
}

TEST_F(ProgramTest, WithoutSettingsFilesTheConfigurationPresetsThemAndTheSaveWritesTheNormalPath)
{
    const QString server = dir.file("server"), cfg = dir.file("net/Config.ini");
    QDir().mkpath(server);
    QDir().mkpath(dir.file("net"));
    // The section named after the program carries its presets; the refresh time of 55 is the one
    // followed to the end of the test.
    ASSERT_TRUE(testsupport::writeFile(cfg,
        "[Settings]\r\nGlobalUserDir=" + server.toUtf8() + "\r\nMMPath=" + dir.file("card").toUtf8()
            + "\r\n[VESSIKON]\r\nREFRESHTIME=55\r\nSHOWCOPY=0\r\n"));
    QProcess p;
    start(p, testsupport::binaryDir() + "/vessikon", {"-c", cfg});
    ASSERT_TRUE(ready(p)) << p.readAllStandardError().constData();
    EXPECT_FALSE(QFileInfo::exists(config + "/Halvorn Systems/Vessikon/Config.ini")); // nothing written
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(300000));
    CVessikonData d;
    const QString file = ini();
    d.Load(&file);
    // The value went from the configuration into the running settings and from there, by the save
    // at the end, into the user's own file.
    EXPECT_EQ(d.GetRefreshTime(), 55);
}

TEST_F(ProgramTest, AKilledProgramDoesNotBlockTheNextStart)
{
    QProcess first;
    start(first);
    ASSERT_TRUE(ready(first));
    ::kill(pid_t(first.processId()), SIGKILL);
    // SIGKILL cannot be handled, so the first program had no chance to give its place back. It is
    // waited for, so that the next start meets a dead process and not a dying one.
    first.waitForFinished();

    QProcess next;
    start(next);
    ASSERT_TRUE(ready(next));
    ::kill(pid_t(next.processId()), SIGTERM);
    ASSERT_TRUE(next.waitForFinished(300000));
}

TEST(JobRunner, TriggersFromEverySourceGiveOneJobAtATimeAndKeepOnePendingRun)
{
    std::atomic<int> inside {0}, most {0};
    std::atomic<bool> release {false};
    // The function runs on a thread other than the test's, or the wait for inside below would
    // hang. It is held until release, so every request that follows meets a busy runner.
    CJobRunner runner([&] {
        const int now = ++inside;
        most = std::max(most.load(), now);
        while (!release) std::this_thread::yield();
        --inside;
    });
    runner.Request();
    while (inside.load() == 0) // the first run has started: every trigger below comes during it
        std::this_thread::yield();
    std::vector<std::thread> sources;
    for (int k = 0; k < 8; ++k)
        sources.emplace_back([&] {
            // Eight threads with 100 requests each make 800, all during the first run.
            for (int n = 0; n < 100; ++n) runner.Request();
        });
    for (auto& t : sources) t.join();
    EXPECT_TRUE(runner.IsBusy());
    // The job is still held, so a wait of 1 ms has to report that it ran out.
    EXPECT_FALSE(runner.WaitIdle(std::chrono::milliseconds(1)));
    // Stays true, so the pending run passes straight through after the first.
    release = true;
    // The wait ends with the runs, not with its bound (which only guards against a hang).
    ASSERT_TRUE(runner.WaitIdle(std::chrono::minutes(5)));
    EXPECT_FALSE(runner.IsBusy());
    EXPECT_EQ(most.load(), 1);
    // The first run and one pending run after it; never one per trigger.
    EXPECT_EQ(runner.RunsDone(), 2);

    // Called on an idle runner; a later request must neither start a run nor leave one pending.
    runner.Stop();
    runner.Request(); // refused after stop
    EXPECT_FALSE(runner.IsBusy());
}

} // namespace
