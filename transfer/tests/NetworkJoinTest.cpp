// A dictation network set up by the network wizard's own code (a second program, as a new administrator
// goes it: a new configuration file, every proposal taken) and joined by two workstations, each running
// the real program on that configuration with its own home, card and host name: the dictations of both
// cards reach the authors' inboxes on the shared folder and none is refused. In English and in German.
#include "ProgramFixture.h"
#include "TransferFixture.h"

#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>

using namespace transferfix;

namespace {

constexpr int kJoinPatienceMs = 120000;

// Runs as root in a UTS namespace of its own, where a host name can be given.
bool canNameJoiningHosts()
{
    QProcess p;
    p.start("unshare", {"--uts", "true"});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct JoiningWorkstation
{
    QString root, home, card;
    QProcess program;
    QByteArray out, err;

    JoiningWorkstation(const QString& at, const QString& config, const QString& lang, bool hosts, int number)
        : root(at)
        , home(at + "/home")
        , card(home + "/.local/share/Vessikon/Card") // the card folder a first start names
    {
        for (const QString& f : {home, at + "/run", at + "/tmp"}) QDir().mkpath(f);
        QFile::setPermissions(at + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* v :
            {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR", "LANGUAGE", "LC_ALL", "LC_MESSAGES"})
            env.remove(v);
        env.insert("HOME", home);
        env.insert("LANG", lang);
        env.insert("XDG_RUNTIME_DIR", at + "/run");
        env.insert("ZURUZI_REGISTRY_USER", at + "/user.reg");
        env.insert("ZURUZI_REGISTRY_MACHINE", at + "/machine.reg");
        env.insert("TMPDIR", at + "/tmp");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        program.setProcessEnvironment(env);
        const QString vessikon = testsupport::binaryDir() + "/vessikon";
        if (hosts)
            program.start("unshare",
                {"--uts", "--", "/bin/sh", "-c", "hostname \"$0\" && exec \"$@\"", QString("ws%1").arg(number),
                    vessikon, "-c", config});
        else
            program.start(vessikon, {"-c", config});
    }
    bool ready()
    {
        out += program.readAllStandardOutput();
        err += program.readAllStandardError();
        return out.contains("ready\n");
    }
    bool end()
    {
        if (program.state() != QProcess::NotRunning && program.processId() > 0)
            ::kill(pid_t(program.processId()), SIGTERM);
        const bool ended = program.waitForFinished(kJoinPatienceMs);
        err += program.readAllStandardError();
        return ended && program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
    }
};

} // namespace

using NetworkJoinTest = DictationProgramFixture;

TEST_F(NetworkJoinTest, TwoWorkstationsJoinTheWizardsNetworkAndCarryEveryDictation)
{
    const bool hosts = canNameJoiningHosts();
    for (const QString lang : {"en_US.UTF-8", "de_DE.UTF-8"}) {
        SCOPED_TRACE(lang.toStdString());
        const QString root = dir.file(lang.left(2));
        const QString share = root + "/share", config = share + "/NetConfig.ini";
        QDir().mkpath(share);
        // The administrator's wizard: nothing but the new file named.
        {
            QProcess wizard;
            QProcessEnvironment env = environment();
            env.insert("LANG", lang);
            env.remove("LANGUAGE");
            env.remove("LC_ALL");
            env.insert("HOME", root + "/admin");
            env.insert("XDG_CONFIG_HOME", root + "/admin/config");
            env.insert("XDG_DATA_HOME", root + "/admin/data");
            env.insert("ZURUZI_REGISTRY_USER", root + "/admin/user.reg");
            env.insert("ZURUZI_REGISTRY_MACHINE", root + "/admin/machine.reg");
            wizard.setProcessEnvironment(env);
            wizard.start(testsupport::binaryDir() + "/netwizard_test_helper", {"network", config});
            ASSERT_TRUE(wizard.waitForFinished(kJoinPatienceMs));
            const QByteArray said = wizard.readAllStandardOutput() + wizard.readAllStandardError();
            ASSERT_EQ(wizard.exitCode(), 1) << said.constData();
            // The finished page names what was written and where.
            EXPECT_TRUE(said.contains("1140=" + QFile::encodeName(config))) << said.constData();
            EXPECT_TRUE(said.contains("1142=" + QFile::encodeName(share))) << said.constData();
            EXPECT_FALSE(said.contains("1143=\n")) << said.constData();
        }
        ASSERT_TRUE(QFileInfo::exists(share + "/Users.ini"));
        const QByteArray groups = testsupport::readFile(share + "/Select.ini");
        EXPECT_TRUE(groups.contains(lang.startsWith("de") ? "Entwicklung" : "Development")) << groups.constData();
        const QByteArray usersBefore = testsupport::readFile(share + "/Users.ini");

        JoiningWorkstation one(root + "/ws0", config, lang, hosts, 0), two(root + "/ws1", config, lang, hosts, 1);
        JoiningWorkstation* ws[2] = {&one, &two};
        QElapsedTimer t;
        t.start();
        bool bothReady = false;
        while (!bothReady && t.elapsed() < kJoinPatienceMs) {
            for (JoiningWorkstation* w : ws) w->program.waitForReadyRead(50);
            bothReady = one.ready() && two.ready();
        }
        ASSERT_TRUE(bothReady) << one.err.constData() << two.err.constData();

        // The login user is an author of the network now, added once beside the network's own users.
        platform::IniFile users(share + "/Users.ini");
        const QStringList sections = users.sectionNames();
        QString author;
        for (const QString& s : sections)
            if (s != "USER" && s != "DICT") author = s;
        ASSERT_FALSE(author.isEmpty()) << sections.join(' ').toStdString();
        EXPECT_EQ(sections.size(), 3) << sections.join(' ').toStdString();
        EXPECT_TRUE(testsupport::readFile(share + "/Users.ini").startsWith(usersBefore.left(usersBefore.size() - 2)));
        const QString inbox = share + "/" + users.value(author, "MAIL_PATH").value_or(QString());

        // Recorder dictations of the login user copied into both card folders while the programs run: their
        // timers carry them.
        std::map<QByteArray, QString> expected; // audio -> name
        for (int w = 0; w < 2; ++w)
            for (int i = 0; i < 3; ++i) {
                const QString name = QString("W%1_%2.dss").arg(w).arg(i);
                const QString made = root + "/made/" + name;
                ASSERT_TRUE(writeDictation(made, author, {}, 100, 10 * w + i + 1));
                expected[audioOf(made)] = name;
                ASSERT_TRUE(QFileInfo(ws[w]->card + "/DSS").isDir());
                ASSERT_TRUE(QFile::copy(made, ws[w]->card + "/DSS/" + name));
            }
        auto delivered = [&] {
            for (const auto& [audio, name] : expected)
                if (!QFileInfo::exists(inbox + "/" + name)) return false;
            return true;
        };
        while (!delivered() && t.elapsed() < 4 * kJoinPatienceMs) {
            for (JoiningWorkstation* w : ws) {
                w->program.waitForReadyRead(100);
                w->ready();
            }
        }
        for (JoiningWorkstation* w : ws) EXPECT_TRUE(w->end()) << w->err.constData();
        for (const auto& [audio, name] : expected) {
            SCOPED_TRACE(name.toStdString());
            ASSERT_TRUE(QFileInfo::exists(inbox + "/" + name)) << one.err.constData() << two.err.constData();
            EXPECT_EQ(audioOf(inbox + "/" + name), audio);
        }
        for (JoiningWorkstation* w : ws) {
            EXPECT_TRUE(QDir(w->card + "/DSS").entryList({"*.dss"}, QDir::Files).isEmpty());
            // Nothing refused: no box, no inbox missing.
            EXPECT_FALSE(w->err.contains("(R-")) << w->err.constData();
        }
        // The network's configuration stays as the wizard wrote it: each workstation's part is its own.
        EXPECT_FALSE(platform::IniFile(config).value("SETTINGS", "MMPath").has_value());
    }
}
