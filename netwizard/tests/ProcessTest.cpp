// The configuration file and registry values with real second processes: a program changing another
// section at the same time, a wizard killed while it writes, a user without the right to write the
// machine's store.
#include "NetwizardFixture.h"

#include "netwizard/DictNetConfiguration.h"
#include "netwizard/WizardResources.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <csignal>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace netwizard;

namespace {

// The second program is expected in the same folder as the test binaries; the tests with real
// processes start it with a mode word as the first argument.
QString helper()
{
    return testsupport::binaryDir() + "/netwizard_test_helper";
}

// The round a file written by the helper holds (-1: none yet), after checking that its keys agree.
int roundOf(const QByteArray& bytes, bool* whole)
{
    // Works on bytes read beforehand, so the checks all see one state of the file. Round 7, for
    // example, is whole when both folders are "<Documents>/round7", Net is 1 (7 % 2) and the key
    // in OTHER is still there.
    auto ini = platform::IniFile::fromBytes(bytes);
    *whole = ini->value("OTHER", "keep") == QString("1");
    const QString global = ini->string("SETTINGS", "GlobalUserDir", QString());
    // Without a round the file is whole only if SETTINGS is missing altogether; a section without
    // its folder would be half a write.
    if (global.isEmpty()) {
        *whole = *whole && !ini->hasSection("SETTINGS");
        return -1;
    }
    bool number = false;
    // toInt takes the complete rest of the text, so a number that is cut off to nothing or
    // followed by other characters clears the flag.
    const int round = global.mid(QString("<Documents>/round").size()).toInt(&number);
    *whole = *whole && number && ini->string("SETTINGS", "LocalUserDir", QString()) == global
        && ini->integer("SETTINGS", "Net", -1) == round % 2;
    return round;
}

} // namespace

using ProcessTest = NetwizardTest;

// Two processes write the same file, each its own section. A writer that put back an old copy of
// the whole file would lose the other's last change, which the final values would show.
TEST_F(ProcessTest, AnotherProgramsSectionSurvivesTheWrites)
{
    const QString config = dir->file("NetConfig.ini");
    const QString server = folder("server");
    ASSERT_TRUE(testsupport::writeFile(config, "[SETTINGS]\r\nNet=0\r\n[OTHER]\r\nCount=0\r\n"));
    QProcess other;
    other.start(helper(), {"other", config, "500"});
    ASSERT_TRUE(other.waitForStarted());
    int round = 0;
    // The body runs at least once, so there is a round to compare with even if the other process
    // ends early. Each pass builds a new configuration object and writes a new number, which makes
    // the last write recognisable.
    do {
        CAdminDictNetConfiguration c(config, true, true);
        c.SetGlobalUserDir(server);
        c.SetLocalUserDir("<AppData>/round" + QString::number(++round));
        ASSERT_TRUE(c.Write(false)) << round;
    } while (!other.waitForFinished(0)); // also lets QProcess see the end
    // Checked before the file is read: a helper that crashed or reported an error would make a
    // wrong Count say nothing about the writes.
    ASSERT_EQ(other.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(other.exitCode(), 0);
    platform::IniFile ini(config);
    EXPECT_EQ(ini.value("OTHER", "Count"), "500");
    // The round counter still holds the number of the last successful write.
    EXPECT_EQ(ini.value("SETTINGS", "LocalUserDir"), "<AppData>/round" + QString::number(round));
    EXPECT_EQ(ini.value("SETTINGS", "GlobalUserDir"), server);
}

// Eight runs each kill a writing helper after a random delay. Whatever the moment, the
// configuration and its backup must both read as complete versions.
TEST_F(ProcessTest, AKilledWriteLeavesTheOldFileOrTheNew)
{
    const QString config = dir->file("NetConfig.ini");
    ASSERT_TRUE(testsupport::writeFile(config, "[OTHER]\r\nkeep=1\r\n"));
    // A fixed seed gives the same row of delays on each run of the test, though not the same
    // moment within a write.
    std::mt19937 rng(85);
    int start = 0;
    for (int run = 0; run < 8; ++run) {
        QProcess p;
        p.start(helper(), {"write", config, QString::number(start)});
        ASSERT_TRUE(p.waitForStarted());
        // Output from the helper marks its first finished write. Killing it sooner could leave the
        // file of the run before, and the check against start would fail.
        ASSERT_TRUE(p.waitForReadyRead(300000)) << "the first write did not finish";
        // Between 0 and 59 milliseconds, to hit different points of a write.
        QThread::msleep(rng() % 60);
        ::kill(pid_t(p.processId()), SIGKILL);
        // The process has to be gone before the files are read, so that they no longer change
        // between the two reads.
        p.waitForFinished();

        bool whole = false, backupWhole = false;
        const int round = roundOf(testsupport::readFile(config), &whole);
        ASSERT_TRUE(whole) << run;
        ASSERT_GE(round, start) << run; // the first write of the run finished
        // The backup is a whole earlier version: the one this file replaced, or this file itself when
        // the kill came between the backup and the replace.
        const int backup = roundOf(testsupport::readFile(config + ".bak"), &backupWhole);
        ASSERT_TRUE(backupWhole) << run;
        EXPECT_TRUE(backup == round || backup == round - 1) << run << ": " << backup << " " << round;
        // The numbers go on rising over the runs. If this one stopped at round 12, the next starts
        // at 13, and a file still holding 12 would show that its first write was lost.
        start = round + 1;
    }
}

// A user who may not write the machine's registry can still store a choice of his own: the user
// part is written, while the machine's registry and the shared configuration keep their bytes.
TEST_F(ProcessTest, AUserWithoutTheRightKeepsTheMachinePart)
{
    // Permission bits do not hold root back, so the two cases need different means: under root the
    // files stay root's and the helper works as another user, otherwise the write rights are taken
    // away.
    const bool root = ::geteuid() == 0;
    // Another user must be able to pass through the temporary folder to reach the ones below it.
    ASSERT_EQ(::chmod(QFile::encodeName(dir->path()).constData(), 0755), 0);
    const QString machineDir = folder("machine"), userDir = folder("user");
    const QString oldMachineCfg = file("machine/old.ini"), newMachineCfg = file("machine/new.ini");
    const QString userCfg = file("user/mine.ini");
    const QString config = file("shared/NetConfig.ini", "[SETTINGS]\nNet=1\n");
    const QString key = "Software\\Halvorn Systems GmbH\\Dict\\Settings";
    {
        platform::RegistryStore store(machineDir + "/machine.reg", platform::RegistryStore::Root::LocalMachine);
        ASSERT_TRUE(store.setValue(key, "Configuration", platform::RegistryValue::fromString(oldMachineCfg)));
        ASSERT_TRUE(store.setValue(key, "ConfigurationFlags", platform::RegistryValue::fromDword(0)));
    }
    if (root) {
        // The helper runs as "nobody": its own folder, everything else root's.
        for (const QString& path : {userDir, userCfg})
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    } else {
        // The file and its folder both lose the write right. A read-only file alone could still be
        // replaced by renaming a new one over it, which needs the right on the folder.
        ASSERT_EQ(::chmod(QFile::encodeName(machineDir + "/machine.reg").constData(), 0444), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(machineDir).constData(), 0555), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(config).constData(), 0444), 0);
    }
    // Taken after the setup and before the helper starts, for a comparison byte by byte at the
    // end.
    const QByteArray machineBefore = testsupport::readFile(machineDir + "/machine.reg");
    const QByteArray configBefore = testsupport::readFile(config);

    QProcess p;
    // This local env hides the fixture's member of the same name. It changes the child's
    // environment only, and the child's registry files are not the ones behind user() and
    // machine().
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZURUZI_REGISTRY_MACHINE", machineDir + "/machine.reg");
    env.insert("ZURUZI_REGISTRY_USER", userDir + "/user.reg");
    // The home, configuration and runtime folders all lead to the one folder handed to the child's
    // user, so that it has somewhere to write.
    env.insert("XDG_CONFIG_HOME", userDir);
    env.insert("XDG_RUNTIME_DIR", userDir);
    env.insert("HOME", userDir);
    p.setProcessEnvironment(env);
    p.start(helper(), {"user", config, kCompany, "Dict", newMachineCfg, userCfg});
    ASSERT_TRUE(p.waitForFinished(300000));
    ::chmod(QFile::encodeName(machineDir).constData(), 0755);
    // The machine folder is writable again by now, so a check that fails from here on does not
    // keep TearDown from emptying it.
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // The report names the old machine path although the new one was among the arguments.
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
        "admin=0 machine=" + oldMachineCfg + " stored=1 net=1 written=1");

    EXPECT_EQ(testsupport::readFile(machineDir + "/machine.reg"), machineBefore);
    EXPECT_EQ(testsupport::readFile(config), configBefore);
    // A store opened here on the child's file, to see what reached the disk and not what the
    // helper said.
    platform::RegistryStore userStore(userDir + "/user.reg", platform::RegistryStore::Root::CurrentUser);
    EXPECT_EQ(userStore.value(key, "Configuration")->toString(), userCfg);
}

// The registry can be written but the chosen folder cannot. Finish must then fail as a whole: no
// file in the folder, and no registry value that leads to a configuration which was not written.
TEST_F(ProcessTest, FinishIntoAReadOnlyFolderFailsWithoutHalfFiles)
{
    const bool root = ::geteuid() == 0;
    ASSERT_EQ(::chmod(QFile::encodeName(dir->path()).constData(), 0755), 0);
    const QString reg = folder("reg"), ro = folder("ro"), old = file("old/NetConfig.ini", "[SETTINGS]\r\nNet=0\r\n");
    const QString key = "Software\\Halvorn Systems GmbH\\Dict\\Settings";
    {
        platform::RegistryStore store(reg + "/machine.reg", platform::RegistryStore::Root::LocalMachine);
        ASSERT_TRUE(store.setValue(key, "Configuration", platform::RegistryValue::fromString(old)));
        // Bit 31 is the flag that forces the machine's configuration, so the helper starts from a
        // complete and usable machine entry.
        ASSERT_TRUE(store.setValue(key, "ConfigurationFlags", platform::RegistryValue::fromDword(0x80000000u)));
    }
    // The wizard's user may write the registry (an administrator) but not the chosen folder.
    if (root)
        for (const QString& path : {reg, reg + "/machine.reg"})
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    else
        ASSERT_EQ(::chmod(QFile::encodeName(ro).constData(), 0555), 0);
    const QByteArray machineBefore = testsupport::readFile(reg + "/machine.reg");

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZURUZI_REGISTRY_MACHINE", reg + "/machine.reg");
    env.insert("ZURUZI_REGISTRY_USER", reg + "/user.reg");
    env.insert("XDG_CONFIG_HOME", reg);
    env.insert("XDG_RUNTIME_DIR", reg);
    env.insert("HOME", reg);
    p.setProcessEnvironment(env);
    p.start(helper(), {"wizard", "1", ro, "-a", "Dict", "-c", ro + "/NetConfig.ini"});
    ASSERT_TRUE(p.waitForFinished(300000));
    ::chmod(QFile::encodeName(ro).constData(), 0755);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    // Together with the line before, this asks for a reported failure and not for a crash.
    EXPECT_EQ(p.exitCode(), 255) << p.readAllStandardError().toStdString();
    // Hidden entries are listed too, so a temporary file whose name begins with a dot would also
    // be found.
    EXPECT_EQ(QDir(ro).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(testsupport::readFile(reg + "/machine.reg"), machineBefore);
}

// Here the whole wizard is killed, not just one write, so the order between its files counts as
// well: the configuration may name a template only once that template is complete.
TEST_F(ProcessTest, AWizardKilledDuringFinishLeavesTheOldConfigurationOrTheNew)
{
    const QString cfg = folder("cfg"), defs = folder("defs");
    const QString config = cfg + "/NetConfig.ini";
    const QByteArray old = "[SETTINGS]\r\nNet=0\r\n";
    const QByteArray users = netwizard::IniTemplate(netwizard::kUserTemplate, netwizard::WizardLanguage());
    std::mt19937 random(86);
    int sawOld = 0, sawNew = 0;
    // Runs at least ten rounds and at most forty, and stops between the two as soon as both
    // outcomes have been seen. If both came up by round 3, it still goes on to the tenth round.
    for (int round = 0; round < 40 && (sawOld == 0 || sawNew == 0 || round < 10); ++round) {
        // Each round begins with the same old configuration and without the templates, so what is
        // found afterwards comes from this round's process.
        ASSERT_TRUE(testsupport::writeFile(config, old));
        QFile::remove(defs + "/Users.ini");
        QFile::remove(defs + "/Select.ini");
        QProcess p;
        p.start(helper(), {"wizard", "0", defs, "-c", config});
        ASSERT_TRUE(p.waitForStarted());
        // From 0 to 400 milliseconds, both included, which reaches from the start of the process
        // to well after it.
        QThread::msleep(std::uniform_int_distribution<int>(0, 400)(random));
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished();
        const QByteArray now = testsupport::readFile(config);
        if (now == old) {
            ++sawOld;
        } else {
            ++sawNew;
            auto ini = platform::IniFile::fromBytes(now);
            EXPECT_EQ(ini->value("SETTINGS", "UserIniFile"), defs + "/Users.ini");
            EXPECT_EQ(ini->value("SETTINGS", "GlobalUserDir"), cfg);
            // A new configuration without the complete template would mean that the two were
            // written in the wrong order.
            EXPECT_EQ(testsupport::readFile(defs + "/Users.ini"), users); // written before the configuration
            EXPECT_EQ(testsupport::readFile(config + ".bak"), old);
        }
        // A template is there whole or not at all.
        if (QFileInfo::exists(defs + "/Users.ini")) {
            EXPECT_EQ(testsupport::readFile(defs + "/Users.ini"), users);
        }
    }
    EXPECT_GT(sawOld + sawNew, 0);
}
