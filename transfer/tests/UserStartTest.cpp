// The first minutes of a new user: the program started as the README says (a fresh home, nothing set),
// dictations copied into the card folder the README names, the language of the user's locale, a broken
// configuration, a signal while a box is open, the command line's help and an install into a prefix.
#include "ProgramFixture.h"
#include "TransferFixture.h"

#include "base/CSingleInstance.h"
#include "transfer/CVessikonData.h"
#include "testsupport/XvfbServer.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/stat.h>

using namespace transferfix;

namespace {

// A generous bound on waiting for the program; a run normally ends long before it.
constexpr int kPatienceMs = 300000;

class UserStartTest : public DictationProgramFixture
{
protected:
    // Where the README says things are, below the fresh home.
    QString card = home + "/.local/share/Vessikon/Card";
    QString configFolder = home + "/.config/Halvorn Systems/Vessikon";
    QString inbox = home + "/Documents/Dictations/Inbox";
    QByteArray said; // what the running program wrote to stderr so far

    void SetUp() override
    {
        DictationProgramFixture::SetUp();
        QDir().mkpath(dir.file("tmp"));
    }

    // Nothing but a home, as on a fresh machine; the machine's own store is kept out of it.
    QProcessEnvironment freshEnvironment(const QString& lang) const
    {
        QProcessEnvironment env = environment();
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR", "ZURUZI_REGISTRY_USER",
                 "LANGUAGE", "LC_ALL", "LC_MESSAGES"})
            env.remove(v);
        env.insert("LANG", lang);
        env.insert("TMPDIR", dir.file("tmp"));
        return env;
    }

    struct Run
    {
        QByteArray out, err;
        int exitCode = -1;
        bool ended = false;
    };

    // Starts program, waits for "ready" and for done (checked while it runs), then sends SIGTERM.
    Run run(const QProcessEnvironment& env, const std::function<bool()>& done, const QStringList& args = {},
        const QString& program = {})
    {
        Run r;
        said.clear();
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program.isEmpty() ? testsupport::binaryDir() + "/vessikon" : program, args);
        if (!p.waitForStarted(300000)) return r;
        QElapsedTimer t;
        t.start();
        while ((!r.out.contains("ready\n") || !done()) && t.elapsed() < kPatienceMs && p.state() == QProcess::Running) {
            p.waitForReadyRead(100);
            r.out += p.readAllStandardOutput();
            said += p.readAllStandardError();
        }
        // A program that ended has no id: kill(0) would hit this whole process group.
        if (p.state() != QProcess::NotRunning && p.processId() > 0) ::kill(pid_t(p.processId()), SIGTERM);
        r.ended = p.waitForFinished(kPatienceMs);
        r.out += p.readAllStandardOutput();
        r.err = said + p.readAllStandardError();
        r.exitCode = p.exitCode();
        return r;
    }

    // The first bytes of a dictation: its header cut short.
    QByteArray cutDictation()
    {
        const QString whole = dir.file("whole.dss");
        EXPECT_TRUE(writeDictation(whole, "someone", {}, 100, 7));
        return testsupport::readFile(whole).left(600);
    }
};

TEST_F(UserStartTest, DictationsCopiedIntoTheCardFolderReachTheInboxWithoutABox)
{
    QProcessEnvironment env = freshEnvironment("en_US.UTF-8");
    // Nor a runtime folder: the program settles on one without a warning on every look-up.
    env.remove("XDG_RUNTIME_DIR");
    QStringList names;
    bool copied = false;
    QElapsedTimer sinceReady;
    const Run r = run(env, [&] {
        if (!copied) {
            // The card folder is ready once the program runs: dictations go into its "DSS" folder, after the
            // run at the start, so that a timed run takes them.
            if (!sinceReady.isValid()) sinceReady.start();
            if (sinceReady.elapsed() < 3000 || !QFileInfo(card + "/DSS").isDir()) return false;
            for (int i = 0; i < 3; ++i) {
                const QString name = QString("new%1.dss").arg(i);
                EXPECT_TRUE(writeDictation(dir.file("made/") + name, "someone", {}, 100, i + 1));
                EXPECT_TRUE(QFile::copy(dir.file("made/") + name, card + "/DSS/" + name));
                names << name;
            }
            copied = true;
        }
        for (const QString& n : names)
            if (!QFileInfo::exists(inbox + '/' + n)) return false;
        return true;
    });
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    ASSERT_TRUE(copied) << r.err.constData();
    for (const QString& n : names) {
        SCOPED_TRACE(n.toStdString());
        EXPECT_TRUE(QFileInfo::exists(inbox + '/' + n)) << r.err.constData();
        EXPECT_FALSE(QFileInfo::exists(card + "/DSS/" + n));
        EXPECT_EQ(audioOf(inbox + '/' + n), audioOf(dir.file("made/") + n));
    }
    // Headless, a box would be written to stderr: none was shown.
    EXPECT_FALSE(r.err.contains("(R-")) << r.err.constData();
    EXPECT_FALSE(r.err.contains("XDG_RUNTIME_DIR")) << r.err.constData();
    EXPECT_TRUE(QFileInfo::exists(configFolder + "/Config.ini"));
}

// A runtime folder of the user's that the user cannot write into (0500) is passed over as another's is:
// without $TMPDIR the private copies would go there, and the card's dictations would never move.
TEST_F(UserStartTest, ARuntimeFolderTheUserCannotWriteIntoIsPassedOver)
{
    if (testsupport::rerunUnprivileged()) return; // permissions do not bind the superuser
    QProcessEnvironment env = freshEnvironment("en_US.UTF-8");
    env.remove("TMPDIR");
    const QString locked = dir.file("locked-run");
    QDir().mkpath(locked);
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    env.insert("XDG_RUNTIME_DIR", locked);
    ASSERT_TRUE(writeDictation(card + "/DSS/first.dss", "someone", {}, 100, 3));
    const QByteArray audio = audioOf(card + "/DSS/first.dss");
    const Run r = run(env, [&] { return QFileInfo::exists(inbox + "/first.dss"); });
    ASSERT_TRUE(r.ended);
    EXPECT_TRUE(r.out.contains("ready\n")) << r.err.constData();
    ASSERT_TRUE(QFileInfo::exists(inbox + "/first.dss")) << r.err.constData();
    EXPECT_EQ(audioOf(inbox + "/first.dss"), audio);
    EXPECT_FALSE(QFileInfo::exists(card + "/DSS/first.dss"));
    EXPECT_TRUE(QDir(locked).isEmpty());
}

TEST_F(UserStartTest, ADictationWithItsHeaderCutShortStaysOnTheCard)
{
    const QByteArray cut = cutDictation();
    ASSERT_TRUE(writeDictation(card + "/DSS/whole.dss", "someone", {}, 100, 3));
    ASSERT_TRUE(testsupport::writeFile(card + "/DSS/cut.dss", cut));
    const Run r = run(freshEnvironment("en_US.UTF-8"), [&] { return QFileInfo::exists(inbox + "/whole.dss"); });
    ASSERT_TRUE(r.ended);
    ASSERT_TRUE(QFileInfo::exists(inbox + "/whole.dss")) << r.err.constData();
    EXPECT_FALSE(QFileInfo::exists(inbox + "/cut.dss"))
        << testsupport::readFile(configFolder + "/Protocol.txt").constData();
    EXPECT_EQ(testsupport::readFile(card + "/DSS/cut.dss"), cut);
    EXPECT_TRUE(r.err.contains("cut.dss")) << r.err.constData();
}

TEST_F(UserStartTest, ABrokenConfigurationIsSetAsideAndWrittenAnew)
{
    ASSERT_TRUE(
        run(freshEnvironment("en_US.UTF-8"), [&] { return QFileInfo::exists(configFolder + "/Vessik.ini"); }).ended);
    const QByteArray garbage("\x01\x02 not [a configuration\n\xff\xfe");
    ASSERT_TRUE(testsupport::writeFile(configFolder + "/Config.ini", garbage));
    ASSERT_TRUE(writeDictation(card + "/DSS/after.dss", "someone", {}, 100, 4));

    const Run r = run(freshEnvironment("en_US.UTF-8"), [&] { return QFileInfo::exists(inbox + "/after.dss"); });
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(r.out.contains("ready"));
    EXPECT_TRUE(QFileInfo::exists(inbox + "/after.dss")) << r.err.constData();
    // One message, naming the file and what is wrong.
    const QString said = QString::fromLocal8Bit(r.err);
    EXPECT_EQ(said.count("(R-11527)"), 1) << r.err.constData();
    EXPECT_TRUE(said.contains(configFolder + "/Config.ini") && said.contains("UserIniFile")) << r.err.constData();
    const QStringList aside = QDir(configFolder).entryList({"Config.ini.broken-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(testsupport::readFile(configFolder + '/' + aside[0]), garbage);
    EXPECT_TRUE(testsupport::readFile(configFolder + "/Config.ini").contains("UserIniFile="));
}

TEST_F(UserStartTest, AConfigurationNobodyRegisteredIsKeptBesideTheFirstStartsOwn)
{
    const QByteArray theirs("[Settings]\r\nMine=1\r\n");
    ASSERT_TRUE(QDir().mkpath(configFolder));
    ASSERT_TRUE(testsupport::writeFile(configFolder + "/Config.ini", theirs));

    const Run r = run(freshEnvironment("en_US.UTF-8"), [&] { return QFileInfo::exists(configFolder + "/Vessik.ini"); });
    ASSERT_TRUE(r.ended);
    const QStringList kept = QDir(configFolder).entryList({"Config.ini.old-*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1) << r.err.constData();
    EXPECT_EQ(testsupport::readFile(configFolder + '/' + kept[0]), theirs);
    EXPECT_TRUE(testsupport::readFile(configFolder + "/Config.ini").contains("UserIniFile="));
}

TEST_F(UserStartTest, HelpAndVersionPrintAndEndWithoutADisplay)
{
    QProcessEnvironment env = freshEnvironment("C.UTF-8");
    env.remove("QT_QPA_PLATFORM");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    const struct
    {
        const char* option;
        const char* says;
    } cases[] = {{"--help", "-c FILE"}, {"-h", "Usage: vessikon"}, {"--version", "vessikon 1."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(testsupport::binaryDir() + "/vessikon", {c.option});
        ASSERT_TRUE(p.waitForFinished(300000));
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_TRUE(p.readAllStandardOutput().contains(c.says));
        EXPECT_FALSE(QFileInfo::exists(home + "/.config"));
    }
}

// A dictation program of the user that lets the transfer run beside it: the program's first question.
class UserStartProgram : public CSingleInstance
{
public:
    void start() { IncAppRunCnt(false); }
    void end() { DecAppRunCnt(false); }

protected:
    bool IsOneVersion() const override { return true; }
};

// A private X server.
class Xvfb
{
public:
    Xvfb()
        : m_server(QStringLiteral("1024x768x24"))
    { }
    QString name() const { return m_server.name(); }
    // The names of the windows on the screen.
    QByteArray windows() const
    {
        QProcess p;
        p.start("xwininfo", {"-display", name(), "-root", "-tree"});
        p.waitForFinished(300000);
        return p.readAllStandardOutput();
    }

private:
    testsupport::XvfbServer m_server;
};

TEST_F(UserStartTest, ASignalEndsTheProgramWhileItsQuestionIsOpen)
{
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xwininfo").isEmpty())
        GTEST_SKIP() << "no Xvfb or xwininfo";
    // A user who wants to be asked before the program runs beside a dictation program.
    ASSERT_TRUE(
        run(freshEnvironment("en_US.UTF-8"), [&] { return QFileInfo::exists(configFolder + "/Vessik.ini"); }).ended);
    {
        CVessikonData d;
        const QString ini = configFolder + "/Vessik.ini";
        d.Load(&ini);
        d.SetAskParallelRun(1);
        ASSERT_TRUE(d.Save(&ini));
    }
    Xvfb x;
    ASSERT_FALSE(x.name().isEmpty());
    // The program shares this process's runtime folder, where the dictation program counts itself: the
    // test's own, so that no other test's programs running at the same time count in it.
    const QByteArray ownRuntime = qgetenv("XDG_RUNTIME_DIR");
    const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    const auto restoreRuntime = qScopeGuard([&] {
        if (hadRuntime)
            qputenv("XDG_RUNTIME_DIR", ownRuntime);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    });
    UserStartProgram dictation;
    dictation.start();
    QProcessEnvironment env = freshEnvironment("en_US.UTF-8");
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", x.name());

    QProcess p;
    p.setProcessEnvironment(env);
    p.start(testsupport::binaryDir() + "/vessikon");
    ASSERT_TRUE(p.waitForStarted(300000));
    QElapsedTimer t;
    t.start();
    // The question whether to run beside the dictation program comes up at the start.
    bool asked = false;
    while (!asked && t.elapsed() < kPatienceMs && p.state() == QProcess::Running) {
        QThread::msleep(200);
        asked = x.windows().contains("Vessikon:");
    }
    ASSERT_TRUE(asked) << p.readAllStandardError().constData() << x.windows().constData();
    ASSERT_GT(p.processId(), 0);
    ::kill(pid_t(p.processId()), SIGTERM);
    EXPECT_TRUE(p.waitForFinished(300000)) << "still running with its question open";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
    }
    dictation.end();
}

// Every file below folder, relative to it.
QStringList filesBelow(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

TEST_F(UserStartTest, AnInstallStaysInItsPrefixAndTheInstalledProgramSpeaksTheUsersLanguage)
{
    const QString cmake = QStandardPaths::findExecutable("cmake");
    ASSERT_FALSE(cmake.isEmpty());
    const QString prefix = dir.file("prefix");
    const QString machineStore = "/etc/xdg/Halvorn Systems GmbH/registry.reg";
    struct stat before = {};
    const bool storeBefore = ::stat(machineStore.toLocal8Bit().constData(), &before) == 0;

    QProcess install;
    install.setProcessEnvironment(freshEnvironment("C.UTF-8"));
    install.start(cmake, {"--install", ZURUZI_BINARY_DIR, "--prefix", prefix});
    ASSERT_TRUE(install.waitForFinished(300000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().constData();

    const QStringList files = filesBelow(prefix);
    for (const char* expected : {"bin/vessikon", "lib/zuruzi/Resource.rcc", "lib/zuruzi/Resource_DE.rcc",
             "lib/zuruzi/convwav.so", "share/applications/vessikon.desktop", "etc/xdg/autostart/vessikon.desktop",
             "share/icons/hicolor/scalable/apps/vessikon.svg", "etc/xdg/Halvorn Systems GmbH/registry.reg"})
        EXPECT_TRUE(files.contains(expected)) << expected << "\n" << files.join('\n').toStdString();
    EXPECT_FALSE(files.contains("share/applications/zuruzi-dictation.desktop"));
    const QByteArray entry = testsupport::readFile(prefix + "/share/applications/vessikon.desktop");
    EXPECT_TRUE(entry.contains("Exec=" + QFile::encodeName(prefix) + "/bin/vessikon\n")) << entry.constData();
    // Nothing outside the prefix: not the home, not the machine's store.
    EXPECT_TRUE(filesBelow(home).isEmpty()) << filesBelow(home).join(' ').toStdString();
    struct stat after = {};
    const bool storeAfter = ::stat(machineStore.toLocal8Bit().constData(), &after) == 0;
    EXPECT_EQ(storeAfter, storeBefore);
    if (storeBefore && storeAfter) {
        EXPECT_EQ(after.st_mtime, before.st_mtime);
    }

    // The installed modules are the base (English) and German: each locale gets its own or the base,
    // never another language's because it is there; the option names a language.
    const QByteArray cut = cutDictation();
    const struct
    {
        const char* lang;
        QStringList args;
        const char* says;
    } cases[] = {
        {"en_US.UTF-8", {}, "Some dictations could not be transferred"},
        {"C.UTF-8", {}, "Some dictations could not be transferred"},
        {"fr_FR.UTF-8", {}, "Some dictations could not be transferred"},
        {"de_DE.UTF-8", {}, "Einige Diktate"},
        {"de_DE.UTF-8", {"-l", "9"}, "Some dictations could not be transferred"},
        {"en_US.UTF-8", {"-l", "7"}, "Einige Diktate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " " + c.args.join(' ').toStdString());
        QDir(home).removeRecursively();
        QDir().mkpath(card + "/DSS");
        ASSERT_TRUE(testsupport::writeFile(card + "/DSS/cut.dss", cut));
        const Run r = run(
            freshEnvironment(c.lang), [&] { return said.contains("(R-26643)"); }, c.args, prefix + "/bin/vessikon");
        ASSERT_TRUE(r.ended);
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.constData();
        EXPECT_EQ(testsupport::readFile(card + "/DSS/cut.dss"), cut);
    }
}

} // namespace
