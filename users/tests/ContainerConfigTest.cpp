// The configuration search of a program's user container, run as a user would: a program copied into a
// folder of its own (its program folder), with real files, the machine registry store and the messages
// it shows answered by a sink.
#include "UsersTestSupport.h"

#include "base/SpecialFolders.h"
#include "platform/RegistryStore.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

struct ProbeRun
{
    // Stays -1 when the probe did not exit normally, so a crash cannot pass for an exit code that
    // a test expects.
    int exitCode = -1;
    QMap<QString, QString> values;
    QStringList prompts; // "kind|text|details"
};

// Each test gets a new fixture and with it a fresh temporary folder, so files and the login flag
// do not carry over between tests. Blocks inside one test do share them.
class ContainerConfig : public ::testing::Test
{
protected:
    testsupport::TempDir dir;
    // Members are initialised in the order of declaration: prog needs dir, and probe needs prog,
    // so the three must keep this order.
    QString prog = dir.file(QStringLiteral("prog"));
    QString probe = prog + QStringLiteral("/vessik");

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(prog));
        // The copy's name matters: the probe runs as "vessik" and therefore looks for vessik.ini
        // in prog.
        ASSERT_TRUE(QFile::copy(testsupport::binaryDir() + "/users_config_probe", probe));
        ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("server"))));
        ASSERT_TRUE(testsupport::writeFile(dir.file(QStringLiteral("Users.ini")), userstest::userSection("anna")));
        ASSERT_TRUE(testsupport::writeFile(dir.file(QStringLiteral("Select.ini")), "[WORK_TYPE]\r\nLetter\r\n"));
    }

    // A flag set to false leaves the whole line out, which is a different case from a line naming
    // a missing file. Because [Settings] is the only section, extra lands in it too.
    QByteArray config(const QByteArray& extra = {}, bool users = true, bool select = true) const
    {
        QByteArray text = "[Settings]\r\nGlobalUserDir=" + dir.file(QStringLiteral("server")).toUtf8()
            + "\r\nLocalUserDir=" + dir.file(QStringLiteral("local")).toUtf8() + "\r\n";
        if (users) text += "UserIniFile=" + dir.file(QStringLiteral("Users.ini")).toUtf8() + "\r\n";
        if (select) text += "SelectIniFile=" + dir.file(QStringLiteral("Select.ini")).toUtf8() + "\r\n";
        return text + extra;
    }

    // Read by start() and handed over in the environment, so it must be set before the run.
    bool login = false;

    // Returns while the probe is still running, which lets a test change files under it. The
    // caller must pass the process to finish(), which deletes it. The arguments are positional;
    // the registry key is last and is left off when empty.
    QProcess* start(const QString& c, int retry = 0, bool withoutUserFile = true, bool fallback = false,
        const QString& registryKey = QString())
    {
        auto* p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("USERS_PROBE_LOGIN"), login ? QStringLiteral("1") : QStringLiteral("0"));
        env.insert(QStringLiteral("USERS_PROBE_MODULE"), testsupport::binaryDir() + "/Resource.rcc");
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p->setProcessEnvironment(env);
        QStringList args {c, QString::number(retry), withoutUserFile ? QStringLiteral("1") : QStringLiteral("0"),
            fallback ? QStringLiteral("1") : QStringLiteral("0")};
        if (!registryKey.isEmpty()) args << registryKey;
        p->start(probe, args);
        return p;
    }

    static ProbeRun finish(QProcess* p)
    {
        ProbeRun r;
        p->waitForFinished(300000);
        r.exitCode = p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
        // The probe reports in lines. "prompt|warning|text|details" is kept as
        // "warning|text|details", in the order shown. Other lines are split at the first '=', so
        // "ini=/a=b" gives ini the value "/a=b"; a line without '=' or starting with one is
        // dropped.
        for (const QByteArray& line : p->readAllStandardOutput().split('\n')) {
            const QString l = QString::fromUtf8(line);
            if (l.startsWith(QLatin1String("prompt|")))
                r.prompts << l.mid(7);
            else if (const qsizetype eq = l.indexOf(u'='); eq > 0)
                r.values.insert(l.left(eq), l.mid(eq + 1));
        }
        delete p;
        return r;
    }

    ProbeRun run(const QString& c, int retry = 0, bool withoutUserFile = true, bool fallback = false,
        const QString& registryKey = QString())
    {
        return finish(start(c, retry, withoutUserFile, fallback, registryKey));
    }
};

} // namespace

// The cases together fix the search order: the c option, the program's INI file, then Config.ini.
// Each named place that fails adds one warning, so a missing c option with only Config.ini present
// gives two, while an empty c option adds none of its own.
TEST_F(ContainerConfig, WhereTheConfigurationIsFound)
{
    const QString own = prog + "/vessik.ini", appConfig = prog + "/Config.ini",
                  given = dir.file(QStringLiteral("my.ini"));
    // The relative case passes "sub/rel.ini" and expects it below the program folder, although
    // start() sets no working directory.
    const QString relative = prog + "/sub/rel.ini";
    ASSERT_TRUE(QDir().mkpath(prog + "/sub"));
    struct Case
    {
        const char* name;
        QStringList files; // configuration files present
        QString c;
        QString expectIni;
        QStringList warnings; // texts that the warnings hold, in order
    } const cases[] = {
        {"the c option", {given}, given, given, {}},
        {"a relative c option", {relative}, QStringLiteral("sub/rel.ini"), relative, {}},
        {"the program's INI file", {own}, QString(), own, {}},
        {"Config.ini beside the program", {appConfig}, QString(), appConfig, {QStringLiteral("vessik.ini")}},
        {"a c option that does not exist", {appConfig}, dir.file(QStringLiteral("nope.ini")), appConfig,
            {QStringLiteral("nope.ini"), QStringLiteral("vessik.ini")}},
    };
    for (const Case& c : cases) {
        // The cases share one folder, so all four candidates are removed first; a leftover
        // vessik.ini would be found before Config.ini and hide the case under test.
        for (const QString& f : {own, appConfig, given, relative}) QFile::remove(f);
        for (const QString& f : c.files) ASSERT_TRUE(testsupport::writeFile(f, config()));
        const ProbeRun r = run(c.c);
        EXPECT_EQ(r.exitCode, 0) << c.name << qPrintable(r.prompts.join("\n"));
        EXPECT_EQ(r.values.value("result"), QStringLiteral("1")) << c.name;
        EXPECT_EQ(r.values.value("ini"), c.expectIni) << c.name;
        EXPECT_EQ(r.values.value("users"), dir.file(QStringLiteral("Users.ini"))) << c.name;
        // The configuration names the folder without a final slash, and the container answers it
        // with one.
        EXPECT_EQ(r.values.value("server"), dir.file(QStringLiteral("server")) + "/") << c.name;
        // Must be an ASSERT: the loop below indexes prompts by the number of warnings and would
        // run past a shorter list.
        ASSERT_EQ(r.prompts.size(), c.warnings.size()) << c.name << qPrintable(r.prompts.join("\n"));
        for (int i = 0; i < c.warnings.size(); ++i) {
            EXPECT_TRUE(r.prompts[i].startsWith(QLatin1String("warning|"))) << qPrintable(r.prompts[i]);
            EXPECT_TRUE(r.prompts[i].contains(c.warnings[i] + QStringLiteral(" was not found")))
                << qPrintable(r.prompts[i]);
            EXPECT_TRUE(r.prompts[i].contains(QLatin1String("11057"))) << qPrintable(r.prompts[i]);
        }
    }
}

TEST_F(ContainerConfig, MachineRegistryValue)
{
    const QString reg = dir.file(QStringLiteral("NetConfig.ini"));
    ASSERT_TRUE(testsupport::writeFile(reg, config()));
    auto store = platform::RegistryStore::instance(platform::RegistryStore::Root::LocalMachine);
    // The part after "Software" must equal the key name passed to run(), and the next part the
    // probe's program name, or the probe looks elsewhere.
    const QString key = QStringLiteral("Software\\Halvorn Systems GmbH\\vessik\\Settings");
    ASSERT_TRUE(store->setValue(key, QStringLiteral("Configuration"), platform::RegistryValue::fromString(reg)));
    ASSERT_TRUE(store->setValue(key, QStringLiteral("ConfigurationFlags"), platform::RegistryValue::fromDword(0)));
    const ProbeRun r = run(QString(), 0, true, false, QStringLiteral("Halvorn Systems GmbH"));
    // The machine store outlives the temporary folder, so the key is deleted straight after the
    // run, before any check.
    store->deleteKey(QStringLiteral("Software\\Halvorn Systems GmbH\\vessik"));
    EXPECT_EQ(r.values.value("result"), QStringLiteral("1"));
    EXPECT_EQ(r.values.value("ini"), reg);
    // No vessik.ini exists here either, yet nothing is reported: the registry value is accepted
    // before its absence would be worth a warning.
    EXPECT_TRUE(r.prompts.isEmpty()) << qPrintable(r.prompts.join("\n"));
}

TEST_F(ContainerConfig, UserFileAndPlaceholders)
{
    // The blocks below depend on their order: the second runs on the Config.ini that the first
    // wrote, and the third replaces it with a complete one.
    const QString appConfig = prog + "/Config.ini";
    {
        // Without a user definition file the program runs on with the flag; the group file may be missing too.
        ASSERT_TRUE(testsupport::writeFile(appConfig, config({}, false, false)));
        const ProbeRun r = run(QString());
        EXPECT_EQ(r.values.value("result"), QStringLiteral("1"));
        EXPECT_TRUE(r.values.value("users").isEmpty());
        EXPECT_EQ(r.prompts.size(), 1); // the program's INI file
    }
    {
        // Without the flag the last attempt reports in the fatal style: the program ends with exit code 2.
        const ProbeRun r = run(QString(), 0, false);
        EXPECT_EQ(r.exitCode, 2);
        // The first prompt is again the warning about the program's INI file; the fatal one
        // follows it.
        ASSERT_EQ(r.prompts.size(), 2);
        EXPECT_TRUE(r.prompts[1].startsWith(QLatin1String("fatal|"))) << qPrintable(r.prompts[1]);
        EXPECT_TRUE(r.prompts[1].contains(QLatin1String("UserIniFile"))) << qPrintable(r.prompts[1]);
        EXPECT_TRUE(r.prompts[1].contains(QLatin1String("11060"))) << qPrintable(r.prompts[1]);
        // The program ends inside the initialisation, so the probe never gets to print its result.
        EXPECT_FALSE(r.values.contains("result"));
    }
    {
        // A placeholder folder is expanded; an unknown placeholder is an empty value.
        const QString expanded = Utils::ExpandFolderPlaceholder(QStringLiteral("<AppData>/dict"));
        ASSERT_FALSE(expanded.isEmpty());
        ASSERT_TRUE(QDir().mkpath(expanded));
        QByteArray text = config();
        text.replace(dir.file(QStringLiteral("server")).toUtf8(), "<AppData>/dict");
        ASSERT_TRUE(testsupport::writeFile(dir.file(QStringLiteral("ph.ini")), text));
        // Works on the text already changed above, so the placeholder is what gets replaced, not
        // the server path.
        text.replace("<AppData>/dict", "<Bogus>/dict");
        ASSERT_TRUE(testsupport::writeFile(dir.file(QStringLiteral("bogus.ini")), text));
        // Gives the bogus run something to fall back on: its empty GlobalUserDir makes the whole
        // file unusable, and the search goes on to Config.ini.
        ASSERT_TRUE(testsupport::writeFile(appConfig, config()));
        ProbeRun r = run(dir.file(QStringLiteral("ph.ini")));
        EXPECT_EQ(r.values.value("server"), expanded + "/");
        r = run(dir.file(QStringLiteral("bogus.ini")));
        EXPECT_EQ(r.values.value("ini"), appConfig);
        // Only the first prompt matters here; the search that follows may add a warning for the
        // absent vessik.ini.
        ASSERT_GE(r.prompts.size(), 1);
        EXPECT_TRUE(r.prompts[0].startsWith(QLatin1String("warning|"))) << qPrintable(r.prompts[0]);
        EXPECT_TRUE(r.prompts[0].contains(QLatin1String("GlobalUserDir"))) << qPrintable(r.prompts[0]);
    }
}

TEST_F(ContainerConfig, LocalFallbackIsReported)
{
    QByteArray text = config();
    // The configured user file is now one that does not exist. The Users.ini written beside the
    // program takes its place, since the run passes fallback as true and withoutUserFile as false.
    text.replace(dir.file(QStringLiteral("Users.ini")).toUtf8(), dir.file(QStringLiteral("gone.ini")).toUtf8());
    ASSERT_TRUE(testsupport::writeFile(prog + "/Config.ini", text));
    ASSERT_TRUE(testsupport::writeFile(prog + "/Users.ini", userstest::userSection("local")));
    const ProbeRun r = run(QString(), 0, false, true);
    EXPECT_EQ(r.values.value("result"), QStringLiteral("1"));
    EXPECT_EQ(r.values.value("users"), prog + "/Users.ini");
    // Prompt 0 concerns the absent vessik.ini; prompt 1 tells the user which configured file was
    // replaced.
    ASSERT_EQ(r.prompts.size(), 2);
    EXPECT_TRUE(r.prompts[1].startsWith(QLatin1String("information|"))) << qPrintable(r.prompts[1]);
    EXPECT_TRUE(r.prompts[1].contains(QLatin1String("gone.ini"))) << qPrintable(r.prompts[1]);
}

TEST_F(ContainerConfig, MessagesCarryTheirDetails)
{
    // A configured file that is missing: the warning names it, the details show where it is configured.
    QByteArray text = config();
    // A group file that is configured but missing rejects the whole configuration, whereas a
    // configuration without the SelectIniFile line is accepted in UserFileAndPlaceholders.
    text.replace(dir.file(QStringLiteral("Select.ini")).toUtf8(), dir.file(QStringLiteral("gone.ini")).toUtf8());
    const QString given = dir.file(QStringLiteral("my.ini"));
    ASSERT_TRUE(testsupport::writeFile(given, text));
    ASSERT_TRUE(testsupport::writeFile(prog + "/vessik.ini", config()));
    const ProbeRun r = run(given);
    EXPECT_EQ(r.values.value("ini"), prog + "/vessik.ini");
    // Just one prompt, because vessik.ini exists and is accepted as the next candidate.
    ASSERT_EQ(r.prompts.size(), 1);
    const QStringList parts = r.prompts[0].split(u'|');
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0], QStringLiteral("warning"));
    EXPECT_TRUE(parts[1].contains(dir.file(QStringLiteral("gone.ini")) + " was not found")) << qPrintable(parts[1]);
    EXPECT_TRUE(parts[2].contains(given)) << qPrintable(parts[2]);
    EXPECT_TRUE(parts[2].contains("SelectIniFile=" + dir.file(QStringLiteral("gone.ini")))) << qPrintable(parts[2]);
}

TEST_F(ContainerConfig, NothingFoundEndsTheProgram)
{
    const ProbeRun r = run(QString());
    EXPECT_EQ(r.exitCode, 2);
    // Warnings for the places searched may come first, so the checks look at the last prompt and
    // leave the number open.
    ASSERT_FALSE(r.prompts.isEmpty());
    EXPECT_TRUE(r.prompts.last().startsWith(QLatin1String("fatal|"))) << qPrintable(r.prompts.last());
    EXPECT_TRUE(r.prompts.last().contains(QLatin1String("11080"))) << qPrintable(r.prompts.last());
    EXPECT_TRUE(r.prompts.last().contains(QLatin1String("No configuration file was found")))
        << qPrintable(r.prompts.last());
}

TEST_F(ContainerConfig, AFileThatAppearsWhileWaiting)
{
    const QString late = dir.file(QStringLiteral("late.ini"));
    QProcess* p = start(late, 120);
    // Asked twice while the file is not there: it has looked once and waits.
    const auto looked = [p] { return p->peek(p->bytesAvailable()).count("config absent\n") >= 2; };
    // Ends on the second report, after five minutes, or when the probe exits, whichever comes
    // first; the ASSERT below tells the first from the other two.
    for (QDeadlineTimer bound(300000); !looked() && !bound.hasExpired() && p->state() != QProcess::NotRunning;)
        p->waitForReadyRead(1000);
    ASSERT_TRUE(looked());
    ASSERT_TRUE(testsupport::writeFile(late, config()));
    const ProbeRun r = finish(p);
    EXPECT_EQ(r.values.value("result"), QStringLiteral("1"));
    EXPECT_EQ(r.values.value("ini"), late);
    // Attempts that failed during the wait stay silent once a later one succeeds.
    EXPECT_TRUE(r.prompts.isEmpty()) << qPrintable(r.prompts.join("\n"));
}

TEST_F(ContainerConfig, LoginAtStart)
{
    const QString given = dir.file(QStringLiteral("my.ini"));
    ASSERT_TRUE(testsupport::writeFile(given, config()));
    // Switches on the login for both runs below; the other tests leave it off.
    login = true;
    {
        // The one user who may log in is logged in; its boxes are made.
        const ProbeRun r = run(given);
        EXPECT_EQ(r.values.value("login"), QStringLiteral("anna"));
        EXPECT_EQ(r.values.value("result"), QStringLiteral("1"));
    }
    {
        // Nobody may log in: a fatal message names the file and the program ends.
        ASSERT_TRUE(testsupport::writeFile(dir.file(QStringLiteral("Users.ini")), "[nowork]\r\nIDENT=nw\r\n"));
        const ProbeRun r = run(given);
        EXPECT_EQ(r.exitCode, 2);
        // The c option is found this time, so no search warning comes before the fatal message.
        ASSERT_EQ(r.prompts.size(), 1);
        EXPECT_TRUE(r.prompts[0].startsWith(QLatin1String("fatal|"))) << qPrintable(r.prompts[0]);
        EXPECT_TRUE(r.prompts[0].contains(QLatin1String("11132"))) << qPrintable(r.prompts[0]);
        EXPECT_TRUE(r.prompts[0].contains(dir.file(QStringLiteral("Users.ini")))) << qPrintable(r.prompts[0]);
    }
}
