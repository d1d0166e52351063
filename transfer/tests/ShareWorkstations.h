#pragma once
// Two workstations, each running the real program (offscreen, its own configuration and card) that moves
// its card's dictations into the same inboxes on a shared folder (one client mount per workstation): for
// the share tests and the benchmark. Both cards hold dictations of the same names, so the runs meet on
// every name.
#include "TransferFixture.h"

#include "testsupport/WorkstationShare.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <functional>
#include <map>

namespace transferfix {

// One workstation's program: private home, configuration, data, runtime and temporary folders, and a card
// that is a volume of its own in the mount table.
struct Workstation
{
    QString root, home, config, data, card, folder;
    QProcess program;
    QByteArray out, errors;
    qint64 readyMs = -1; // from its start to its "ready"
    QString programPath = testsupport::binaryDir() + "/vessikon";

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

    void start(const testsupport::WorkstationShare& share, int ws)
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
        errors.clear();
        readyMs = -1;
        program.setProcessEnvironment(env);
        const QStringList cmd = share.command(ws, programPath, {});
        program.start(cmd.first(), cmd.mid(1));
    }
    // Whether it warned that some dictations stay on the card (on its error output).
    bool saidSomeStay()
    {
        errors += program.readAllStandardError();
        return errors.contains("(R-26643)"); // its warning "some dictations ... stay on the card"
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
        errors += program.readAllStandardError();
        return ended && program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
    }
};

// Runs both programs until each is up and done(ws) holds, then ends them; each one's readyMs says when it said
// "ready". false when a program ended by itself or did not end well, or seven minutes passed (well within the
// test's own time, so that what the programs wrote is still shown).
inline bool runBoth(
    const testsupport::WorkstationShare& share, Workstation* ws[2], const std::function<bool(int)>& done)
{
    QElapsedTimer t;
    t.start();
    for (int w = 0; w < 2; ++w) ws[w]->start(share, w);
    bool finished = false, gone = false;
    while (!finished && !gone && t.elapsed() < 420000) {
        finished = true;
        for (int w = 0; w < 2; ++w) {
            ws[w]->program.waitForReadyRead(20);
            if (ws[w]->readyMs < 0 && ws[w]->ready()) ws[w]->readyMs = t.elapsed();
            if (ws[w]->readyMs < 0 || !done(w)) finished = false;
            gone = gone || ws[w]->program.state() == QProcess::NotRunning;
        }
    }
    bool ok = finished && !gone;
    for (int w = 0; w < 2; ++w) ok = ws[w]->end() && ok;
    return ok;
}

// The office: a first start writes each program's configuration, then its users (whose inboxes are on the
// share) are added and the card's dictations set to move into them; each card then holds perWorkstation
// dictations. expected receives each one's audio. The inboxes are in the shared folder's folder boxes. With
// histories, both keep the dictations' histories in that folder of the shared folder (their global folder, as
// a network's configuration sets it), else each its own. An empty answer: done; else what went wrong.
inline QString prepareOffice(const testsupport::WorkstationShare& share, Workstation* ws[2], const QString& model,
    int perWorkstation, std::map<QByteArray, int>* expected, bool convert = false,
    const QString& boxes = QStringLiteral("boxes"), const QString& histories = {})
{
    const QStringList authors = {"anna", "bert"};
    for (const QString& id : authors) QDir().mkpath(share.serverFolder() + '/' + boxes + '/' + id);
    if (!runBoth(share, ws, [&](int w) { return QFileInfo::exists(ws[w]->folder + "/Vessik.ini"); }))
        return QString::fromUtf8(ws[0]->errors + ws[1]->errors);
    for (int w = 0; w < 2; ++w) {
        QByteArray users = testsupport::readFile(ws[w]->folder + "/Users.ini");
        for (const QString& id : authors)
            users += "[" + id.toUtf8() + "]\r\nNAME=" + id.toUtf8() + "\r\nIDENT=" + id.toUtf8()
                + "\r\nAUTHOR=1\r\nMAIL_PATH=" + share.on(w, boxes + '/' + id).toUtf8() + "\r\n";
        if (!testsupport::writeFile(ws[w]->folder + "/Users.ini", users)) return QStringLiteral("Users.ini");
        if (!histories.isEmpty()) {
            QDir().mkpath(share.serverFolder() + '/' + histories);
            QByteArray config = testsupport::readFile(ws[w]->folder + "/Config.ini");
            const qsizetype at = config.indexOf("GlobalUserDir="), end = config.indexOf("\r\n", at);
            if (at < 0 || end < 0) return QStringLiteral("Config.ini");
            config.replace(at, end - at, "GlobalUserDir=" + share.on(w, histories).toUtf8());
            if (!testsupport::writeFile(ws[w]->folder + "/Config.ini", config)) return QStringLiteral("Config.ini");
        }
        CVessikonData d;
        const QString ini = ws[w]->folder + "/Vessik.ini";
        d.Load(&ini);
        d.SetTimedRun(0);
        d.SetShowProgress(0);
        d.SetDefaultDest(0, 0); // each author's inbox
        d.SetCopyMode(0, 1);
        d.SetXmlExport(0, 1); // the descriptions land in a batch of their own
        if (convert) {
            d.SetExportToWave(0, 1); // by the suite's converter, the wave files in a batch of their own
            d.SetWaveConverter(0, "convwav.so");
        }
        if (!d.Save(&ini)) return QStringLiteral("Vessik.ini");
    }
    if (!writeDictation(model, "anna", {}, 100, 1, 2000)) return QStringLiteral("the model dictation");
    const QByteArray bytes = testsupport::readFile(model);
    for (int w = 0; w < 2; ++w) {
        for (int i = 0; i < perWorkstation; ++i) {
            const QString path = ws[w]->card + QString::asprintf("/DSS/d%04d.dss", i);
            QByteArray b = bytes;
            b.replace(b.size() - 8, 8, QByteArray::number(10000000 + w * 1000 + i).right(8));
            if (!testsupport::writeFile(path, b) || !setFields(path, authors[i % 2], {}, 100)) return path;
            (*expected)[audioOf(path)] = 0;
        }
    }
    return {};
}

inline bool cardEmpty(const Workstation& ws)
{
    return QDir(ws.card + "/DSS").entryList({"*.dss"}, QDir::Files).isEmpty();
}

// The card's move is over: the card is empty, or the program said that some of its dictations stay there (with
// the reason for each).
inline bool cardSettled(Workstation& ws)
{
    return cardEmpty(ws) || ws.saidSomeStay();
}

// The locks (files or folders "<name>.lck") anywhere below the shared folder.
inline QStringList locksBelow(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, {"*.lck"}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
        QDirIterator::Subdirectories);
    while (it.hasNext()) found << it.next().mid(folder.size() + 1);
    return found;
}

// Sets every lock below the shared folder (and each holder's file in a lock folder) a minute back, on the
// server: as if they had stayed untouched for longer than a live holder lets its locks get.
inline void ageLocksBelow(const QString& folder)
{
    const struct timespec back[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
    for (const QString& lock : locksBelow(folder)) {
        const QString path = folder + '/' + lock;
        QStringList all {path};
        for (const QString& name : QDir(path).entryList(QDir::Files | QDir::Hidden)) all << path + '/' + name;
        for (auto it = all.crbegin(); it != all.crend(); ++it)
            ::utimensat(AT_FDCWD, QFile::encodeName(*it).constData(), back, AT_SYMLINK_NOFOLLOW);
    }
}

} // namespace transferfix
