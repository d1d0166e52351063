// Two workstations, each running the real program (offscreen, its own configuration and card) that moves
// its card's dictations into the same inboxes on a shared folder (sshfs on loopback, mounted once per
// workstation): every dictation arrives exactly once, whole, and none stays behind. Both cards hold
// dictations of the same names, so the runs meet on every name.
#include "TransferFixture.h"

#include "testsupport/SshfsShare.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <memory>

using namespace transferfix;
using testsupport::SshfsShare;

namespace {

// One workstation's program: private home, configuration, data, runtime and temporary folders, and a card
// that is a volume of its own in the mount table.
struct Workstation
{
    QString root, home, config, data, card, folder;
    QProcess program;
    QByteArray out, errors;

    explicit Workstation(const QString& at)
        : root(at)
        , home(at + "/home")
        , config(at + "/config")
        , data(at + "/data")
        , card(data + "/Vessikon/Card")
        , folder(config + "/Halvorn Systems/Vessikon")
    {
        for (const QString& f : {home, at + "/run", at + "/tmp", card + "/DSS", card + "/SYSTEM"}) QDir().mkpath(f);
        QFile::setPermissions(at + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        testsupport::writeFile(card + "/SYSTEM/HVConf.ini", "[DEVICE]\r\nVERSION=0611;12;1.5;1.2\r\n");
        testsupport::writeFile(at + "/mountinfo",
            "22 1 0:21 / /proc rw - proc proc rw\n30 1 240:1 / / rw - ext4 /dev/vda1 rw\n40 30 241:7 / "
                + QFile::encodeName(card) + " rw,nosuid - vfat /dev/sdx7 rw\n");
    }

    void start(const SshfsShare& share, int ws)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        env.insert("XDG_CONFIG_HOME", config);
        env.insert("XDG_DATA_HOME", data);
        env.insert("XDG_RUNTIME_DIR", root + "/run");
        env.insert("XDG_DOCUMENTS_DIR", home + "/Documents");
        env.insert("ZURUZI_REGISTRY_USER", root + "/user.reg");
        env.insert("ZURUZI_REGISTRY_MACHINE", root + "/machine.reg");
        env.insert("ZURUZI_MOUNTINFO", root + "/mountinfo");
        env.insert("TMPDIR", root + "/tmp");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        out.clear();
        program.setProcessEnvironment(env);
        const QStringList cmd = share.command(ws, testsupport::binaryDir() + "/vessikon", {});
        program.start(cmd.first(), cmd.mid(1));
    }
    bool ready()
    {
        out += program.readAllStandardOutput();
        return out.contains("ready\n");
    }
    // Ends it as the tray's exit does; the job it runs is waited for.
    bool end()
    {
        if (program.state() != QProcess::NotRunning && program.processId() > 0)
            ::kill(pid_t(program.processId()), SIGTERM);
        const bool ended = program.waitForFinished(300000);
        errors = program.readAllStandardError();
        return ended && program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
    }
};

// Runs both programs until each is up and done(ws) holds (or ten minutes passed), then ends them.
bool runBoth(const SshfsShare& share, Workstation* ws[2], const std::function<bool(int)>& done)
{
    for (int w = 0; w < 2; ++w) ws[w]->start(share, w);
    QElapsedTimer t;
    t.start();
    for (bool finished = false; !finished && t.elapsed() < 600000;) {
        finished = true;
        for (int w = 0; w < 2; ++w) {
            ws[w]->program.waitForReadyRead(50);
            if (!ws[w]->ready() || !done(w)) finished = false;
        }
    }
    bool ok = true;
    for (int w = 0; w < 2; ++w) ok = ws[w]->end() && ok;
    return ok;
}

} // namespace

TEST(ShareTransfer, TwoProgramsIntoOneSharedInboxDeliverEachDictationOnce)
{
    const QString why = SshfsShare::unavailableReason();
    if (!why.isEmpty()) GTEST_SKIP() << qPrintable(why);
    SshfsShare share;
    ASSERT_TRUE(share.start()) << qPrintable(share.error());
    platform::ServiceRoot services;
    dictfile::installDefaults(services);
    testsupport::TempDir dir;
    const QStringList authors = {"anna", "bert"};
    for (const QString& id : authors) QDir().mkpath(share.serverFolder() + "/boxes/" + id);
    Workstation one(dir.file("ws0")), two(dir.file("ws1"));
    Workstation* ws[2] = {&one, &two};

    // A first start writes each program's configuration; the office then adds its users, whose inboxes
    // are on the share, and moves the card's dictations into them.
    ASSERT_TRUE(runBoth(share, ws, [&](int w) { return QFileInfo::exists(ws[w]->folder + "/Vessik.ini"); }))
        << one.errors.constData() << two.errors.constData();
    for (int w = 0; w < 2; ++w) {
        QByteArray users = testsupport::readFile(ws[w]->folder + "/Users.ini");
        for (const QString& id : authors)
            users += "[" + id.toUtf8() + "]\r\nNAME=" + id.toUtf8() + "\r\nIDENT=" + id.toUtf8()
                + "\r\nAUTHOR=1\r\nMAIL_PATH=" + share.on(w, "boxes/" + id).toUtf8() + "\r\n";
        ASSERT_TRUE(testsupport::writeFile(ws[w]->folder + "/Users.ini", users));
        CVessikonData d;
        const QString ini = ws[w]->folder + "/Vessik.ini";
        d.Load(&ini);
        d.SetTimedRun(0);
        d.SetShowProgress(0);
        d.SetDefaultDest(0, 0); // each author's inbox
        d.SetCopyMode(0, 1);
        ASSERT_TRUE(d.Save(&ini));
    }

    constexpr int kPerWorkstation = 200;
    const QString model = dir.file("model.dss");
    ASSERT_TRUE(writeDictation(model, "anna", {}, 100, 1, 2000));
    const QByteArray bytes = testsupport::readFile(model);
    std::map<QByteArray, int> expected; // audio -> times delivered
    for (int w = 0; w < 2; ++w) {
        for (int i = 0; i < kPerWorkstation; ++i) {
            const QString path = ws[w]->card + QString::asprintf("/DSS/d%04d.dss", i);
            QByteArray b = bytes;
            b.replace(b.size() - 8, 8, QByteArray::number(10000000 + w * 1000 + i).right(8));
            ASSERT_TRUE(testsupport::writeFile(path, b));
            ASSERT_TRUE(setFields(path, authors[i % 2], {}, 100));
            expected[audioOf(path)] = 0;
        }
    }
    ASSERT_EQ(expected.size(), size_t(2 * kPerWorkstation));

    auto cardEmpty = [&](int w) { return QDir(ws[w]->card + "/DSS").entryList({"*.dss"}, QDir::Files).isEmpty(); };
    ASSERT_TRUE(runBoth(share, ws, cardEmpty)) << one.errors.constData() << two.errors.constData();
    for (int w = 0; w < 2; ++w) EXPECT_TRUE(cardEmpty(w)) << ws[w]->errors.constData();
    int delivered = 0;
    for (const QString& id : authors) {
        const QString box = share.serverFolder() + "/boxes/" + id;
        for (const QString& name : QDir(box).entryList(QDir::Files | QDir::Hidden)) {
            ASSERT_FALSE(name.startsWith('.')) << "a partial file stayed: " << qPrintable(name);
            const auto it = expected.find(audioOf(box + '/' + name));
            ASSERT_NE(it, expected.end()) << "not a whole dictation: " << qPrintable(name);
            ++it->second;
            ++delivered;
        }
    }
    EXPECT_EQ(delivered, 2 * kPerWorkstation);
    for (const auto& [audio, times] : expected) EXPECT_EQ(times, 1);
}
