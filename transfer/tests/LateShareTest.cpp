// A configuration on a share that is mounted after the session started: the program, started as autostart
// starts it, waits for it with its icon saying so, asks nothing meanwhile, goes on once the share is there
// and ends cleanly when it is told to end while it waits. The program is the real one, built to look for
// the file every 20 ms instead of every two seconds, so that two minutes of its waiting pass in about a
// second; the share is a real folder that appears.
#include "ProgramFixture.h"

#include "platform/RegistryStore.h"
#include "transfer/ConfigurationWait.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

constexpr int kPatienceMs = 120000;
// The program's poll interval of two seconds, as the test build shortens it.
constexpr double kMsPerProgramSecond = 20.0 / 2.0;

class LateShareTest : public ProgramFixture
{
protected:
    QString share = dir.file("mnt/dictation"), netConfig = share + "/NetConfig.ini";

    // The user joined the network before: the user's "Configuration" names the file on the share.
    void registerConfiguration()
    {
        platform::RegistryStore store(dir.file("user.reg"), platform::RegistryStore::Root::CurrentUser);
        ASSERT_TRUE(store.setValue("Software\\Halvorn Systems GmbH\\Vessikon\\Settings", "Configuration",
            platform::RegistryValue::fromString(netConfig)));
    }
    // The share's contents, made aside and moved into place at once, as a mount makes them appear.
    void mountShare(bool usable = true)
    {
        const QString staged = dir.file("server");
        QDir().mkpath(staged + "/alice/Inbox");
        ASSERT_TRUE(testsupport::writeFile(staged + "/NetConfig.ini",
            "[Settings]\r\nNet=1\r\nGlobalUserDir=" + QFile::encodeName(share)
                + (usable ? "\r\nUserIniFile=" : "\r\nUsersFile=") + QFile::encodeName(share + "/Users.ini")
                + "\r\nSelectIniFile=" + QFile::encodeName(share + "/Select.ini") + "\r\n"));
        ASSERT_TRUE(testsupport::writeFile(
            staged + "/Users.ini", "[alice]\r\nNAME=alice\r\nIDENT=alice\r\nAUTHOR=1\r\nMAIL_PATH=alice/Inbox\r\n"));
        ASSERT_TRUE(testsupport::writeFile(staged + "/Select.ini", "[WORK_TYPE]\r\nLetter\r\n"));
        ASSERT_TRUE(QDir().rename(staged, share));
    }
};

struct Running
{
    QProcess process;
    QByteArray out, err;
    void poll(int ms)
    {
        process.waitForReadyRead(ms);
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
    }
    bool until(const std::function<bool()>& done)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < kPatienceMs && process.state() == QProcess::Running) poll(20);
        return done();
    }
    // A box shows on stderr with its class line.
    bool boxShown() const { return err.contains("(R-") || err.contains("(U-"); }
};

TEST_F(LateShareTest, TheProgramWaitsForALateShareAsLongAsItTakesAndEndsCleanlyWhenToldTo)
{
    const struct
    {
        const char* when;
        int seconds; // after the start, in the program's time; 0: never
        bool usable = true;
    } cases[] = {{"10 s", 10}, {"40 s", 40}, {"120 s", 120}, {"never", 0}, {"40 s, not usable", 40, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        // A fresh session each time.
        for (const QString& f : {dir.file("mnt"), config, data, home, runtime}) QDir(f).removeRecursively();
        QFile::remove(dir.file("user.reg"));
        SetUp();
        QDir().mkpath(dir.file("mnt"));
        registerConfiguration();

        Running r;
        QProcessEnvironment env = environment();
        env.insert("LANG", "en_US.UTF-8");
        r.process.setProcessEnvironment(env);
        QElapsedTimer since;
        since.start();
        r.process.start(testsupport::binaryDir() + "/vessikon_quickpoll", QStringList {});
        ASSERT_TRUE(r.process.waitForStarted(kPatienceMs));
        // The icon says what the program waits for, and nothing is asked.
        ASSERT_TRUE(r.until([&] {
            return r.err.contains("waiting for the configuration at " + QFile::encodeName(netConfig));
        })) << r.err.constData();
        // Never: two and a half minutes of its waiting.
        const qint64 at = qint64((c.seconds ? c.seconds : 150) * kMsPerProgramSecond);
        while (since.elapsed() < at && r.process.state() == QProcess::Running) r.poll(20);
        ASSERT_EQ(r.process.state(), QProcess::Running) << r.err.constData();
        EXPECT_FALSE(r.out.contains("ready")) << r.out.constData();
        EXPECT_FALSE(r.boxShown()) << r.err.constData();
        if (!c.usable) {
            // Said once why, in one box, and the program ends.
            mountShare(false);
            ASSERT_TRUE(r.process.waitForFinished(kPatienceMs));
            r.poll(0);
            EXPECT_EQ(r.process.exitCode(), 2);
            EXPECT_EQ(r.err.count("(R-"), 1) << r.err.constData();
            EXPECT_TRUE(r.err.contains("(R-11080)") && r.err.contains("UserIniFile")) << r.err.constData();
            continue;
        }
        if (c.seconds) {
            mountShare();
            // It goes on within a few of its looks: the icon of the running program is shown.
            EXPECT_TRUE(r.until([&] { return r.out.contains("ready\n"); })) << r.err.constData();
            EXPECT_FALSE(r.boxShown()) << r.err.constData();
            EXPECT_TRUE(testsupport::readFile(share + "/Users.ini").contains("[alice]"));
        }
        ::kill(pid_t(r.process.processId()), SIGTERM);
        ASSERT_TRUE(r.process.waitForFinished(kPatienceMs));
        r.poll(0);
        EXPECT_EQ(r.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(r.process.exitCode(), 0) << r.err.constData();
        EXPECT_FALSE(r.boxShown()) << r.err.constData();
    }
}

TEST(ConfigurationWaitTest, TheIconSaysWhatItWaitsForInTipAndMenuAndExitEndsTheWait)
{
    testsupport::TempDir dir;
    const QString path = dir.file("share/NetConfig.ini");
    const struct
    {
        const char* module;
        const char* says;
        const char* exit;
    } languages[] = {{"Resource.rcc", "Vessikon is waiting for the configuration at ", "E&xit"},
        {"Resource_DE.rcc", "Vessikon wartet auf die Konfiguration unter ", "&Beenden"}};
    auto poll = platform::ServiceGuard<ConfigurationWait::Poll>::value([] { return 5; });
    for (const auto& l : languages) {
        SCOPED_TRACE(l.module);
        auto module = platform::ResourceModule::open(testsupport::binaryDir() + "/" + l.module);
        ASSERT_TRUE(module);
        platform::ResourceModule::setCurrent(module.get());
        {
            ConfigurationWait wait(path, "Vessikon");
            EXPECT_EQ(wait.Text(), QString(l.says) + path);
            const QList<QAction*> items = wait.Menu().actions();
            ASSERT_EQ(items.size(), 3);
            EXPECT_EQ(items[0]->text(), wait.Text());
            EXPECT_FALSE(items[0]->isEnabled());
            EXPECT_EQ(items[2]->text(), QString(l.exit));
            // Exit from the menu while it waits.
            QString shownTip;
            QTimer::singleShot(0, [&] {
                shownTip = wait.TrayIcon().GetTip();
                items[2]->trigger();
            });
            EXPECT_FALSE(wait.Wait());
            EXPECT_EQ(shownTip, wait.Text().left(CTrayIcon2::kTipLength));
        }
        {
            // The file that appears ends the wait.
            ConfigurationWait wait(path, "Vessikon");
            QTimer::singleShot(0, [&] {
                QDir().mkpath(dir.file("share"));
                testsupport::writeFile(path, "[Settings]\r\n");
            });
            EXPECT_TRUE(wait.Wait());
            QFile::remove(path);
        }
        platform::ResourceModule::setCurrent(nullptr);
    }
}

} // namespace
