// The real vessikon killed with SIGKILL while it carries 1,000 dictations from a card folder into the
// inbox, then started again until it is done: 30 rounds, killed at random moments and at steps of the
// files' road that can be seen from outside (the first copy in the inbox, half of them, all of them
// before any source went, half of the sources gone). After each kill and after each following run every
// dictation is counted: whole in the card folder or the inbox, and how many "#n" copies there are.
// Every ninth round quits the program with SIGTERM instead (half in the inbox, or at a random moment), and
// every ninth writes a card file once all copies are in the inbox (it must stay, and the next run carry
// it as it is then). The last three of every twelve rounds keep a backup copy of each dictation in a
// backup folder (killed once the first backup is there, half of them, at a random moment): every
// dictation must then have one whole backup, no "#n" one, and one record naming it. Counters: rounds,
// losses (a dictation nowhere whole), duplicates after the kills and after the following runs (backups
// among them), partial or stray files left after the following runs, histories that do not read as one
// chain (card, private copy, inbox, backup, one delete and nothing after it) after the following runs,
// backups missing after the following runs, written card files deleted, and the times of the whole run
// and of the following runs. KILLSWEEP_PROGRAM names another
// build's program. KILLSWEEP_FILES and KILLSWEEP_ROUNDS make it smaller. Run by hand: a
// measurement, not a test.
// BM_HistoryKillSweep: the dictations' histories after kills (24 rounds at random moments, 10 killed
// twice while the card's files are deleted: KILLSWEEP_RANDOM, KILLSWEEP_DELETES), run through the
// transfer helper; KILLSWEEP_HELPER names another build's helper. Counters: rounds, histories checked,
// wrong ones.
#include "dictfile/DictationHeader.h"
#include "dictfile/DictfileServices.h"
#include "history/CGObjList.h"
#include "platform/IniFile.h"
#include "platform/ServiceRoot.h"
#include "transfer/tests/TransferFixture.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <unistd.h>
#include <vector>

namespace {

int setting(const char* name, int fallback)
{
    return std::max(1, qEnvironmentVariableIsSet(name) ? qEnvironmentVariableIntValue(name) : fallback);
}

const int kFiles = setting("KILLSWEEP_FILES", 1000);
const int kRounds = setting("KILLSWEEP_ROUNDS", 30);

QString binaryDir()
{
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

// Waits for a started program: killWhen, when set, is asked every few milliseconds and kills it with
// signal (SIGKILL; SIGTERM quits it as the tray's exit does) once it holds; poll, when set, is asked as
// often and ends the wait once it holds. Answers whether the program was killed.
bool watch(QProcess& p, qint64 limitMs, const std::function<bool(qint64 ms)>& killWhen,
    const std::function<bool()>& poll = {}, int signal = SIGKILL)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < limitMs && p.state() != QProcess::NotRunning) {
        if (killWhen && killWhen(t.elapsed())) {
            ::kill(pid_t(p.processId()), signal);
            p.waitForFinished(60000);
            return true;
        }
        p.waitForReadyRead(2);
        if (poll && poll()) break;
    }
    return false;
}

struct Sweep
{
    QTemporaryDir dir;
    QString work = dir.filePath("w");
    QString card = work + "/data/Vessikon/Card";
    QString inbox = work + "/home/Documents/Dictations/Inbox";
    QString backup = work + "/home/Backup";
    bool backups = false; // the runs keep a backup copy of each dictation in the backup folder
    std::map<QString, QByteArray> audio; // name -> audio bytes
    QString originals = dir.filePath("originals");

    bool prepare()
    {
        return transferfix::writeDictations(
            dir.filePath("model.dss"), originals, kFiles, 4000, [](int) { return QStringLiteral("someone"); },
            [&](int, const QString& name, const QString& path) { audio[name] = transferfix::audioOf(path); });
    }
    // A fresh card with every dictation and an empty inbox; the settings of the first start stay. The
    // inbox folder itself stays too: those settings name it, and the program rejects every dictation
    // for a target folder that is gone rather than make it again.
    void reset()
    {
        // The histories go too: every round carries the same dictations.
        for (const QString& log : histories()) QDir(QFileInfo(log).absolutePath()).removeRecursively();
        QDir(card).removeRecursively();
        QDir(inbox).removeRecursively();
        QDir().mkpath(inbox);
        QDir(backup).removeRecursively();
        QDir().mkpath(backup);
        QDir(work + "/tmp").removeRecursively();
        // The protocol of each round is its own: the same names come again.
        if (const QString protocol = protocolFile(); !protocol.isEmpty()) QFile::remove(protocol);
        for (const char* d : {"/tmp", "/home", "/run"}) QDir().mkpath(work + d);
        QFile::setPermissions(work + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir().mkpath(card + "/DSS");
        QDir().mkpath(card + "/SYSTEM");
        testsupport::writeFile(card + "/SYSTEM/HVConf.ini", "[DEVICE]\r\nVERSION=0611;12;1.5;1.2\r\n");
        testsupport::writeFile(work + "/mountinfo",
            "22 1 0:21 / /proc rw - proc proc rw\n30 1 240:1 / / rw - ext4 /dev/vda1 rw\n40 30 241:7 / "
                + QFile::encodeName(card) + " rw,nosuid - vfat /dev/sdx7 rw\n");
        for (const auto& [name, bytes] : audio) QFile::copy(originals + '/' + name, card + "/DSS/" + name);
    }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", work + "/home");
        env.insert("XDG_CONFIG_HOME", work + "/config");
        env.insert("XDG_DATA_HOME", work + "/data");
        env.insert("XDG_RUNTIME_DIR", work + "/run");
        env.insert("XDG_DOCUMENTS_DIR", work + "/home/Documents");
        env.insert("ZURUZI_REGISTRY_USER", work + "/user.reg");
        env.insert("ZURUZI_REGISTRY_MACHINE", work + "/machine.reg");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TMPDIR", work + "/tmp");
        env.insert("ZURUZI_MOUNTINFO", work + "/mountinfo");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        return env;
    }
    QString protocolFile() const
    {
        QDirIterator it(work + "/config", {"Protocol.txt"}, QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext() ? it.next() : QString();
    }
    // The last line of the program's protocol: why a run moved nothing.
    QByteArray lastProtocolLine() const
    {
        const QString protocol = protocolFile();
        const QList<QByteArray> lines
            = protocol.isEmpty() ? QList<QByteArray>() : testsupport::readFile(protocol).trimmed().split('\n');
        return lines.isEmpty() ? QByteArray("(no protocol)") : lines.last().simplified();
    }
    // The dictations whose protocol lines do not tell one copy into the inbox and, once gone from the card,
    // one delete (all but except, a card file written on the way).
    int wrongInProtocol(const QString& except) const
    {
        std::map<QString, std::pair<int, int>> told; // name -> copies into the inbox, deletes
        for (const auto& e : CGObjList::ReadEntries(protocolFile())) {
            if (e.m_strResult != u"ok") continue;
            auto& [copies, deletes] = told[QFileInfo(e.m_strSource).fileName()];
            if (e.m_strAction == u"COPY" && QFileInfo(e.m_strTarget).absolutePath() == inbox) ++copies;
            if (e.m_strAction == u"DELETE") ++deletes;
        }
        int wrong = 0;
        for (const auto& [name, bytes] : audio) {
            if (name == except) continue;
            const auto [copies, deletes] = told[name];
            if (copies != 1 || deletes != (QFileInfo::exists(card + "/DSS/" + name) ? 0 : 1)) ++wrong;
        }
        return wrong;
    }
    int count(const QString& folder) const { return int(QDir(folder).entryList({"*.dss"}, QDir::Files).size()); }
    // Turns the backups on or off in the settings the first start wrote.
    bool setBackups(bool on)
    {
        backups = on;
        QDirIterator it(work + "/config", {"Vessik.ini"}, QDir::Files, QDirIterator::Subdirectories);
        if (!it.hasNext()) return false;
        platform::IniFile ini(it.next());
        return ini.setValue("VESSIKON", "SAVECOPY", on ? "5" : "0") && ini.setValue("VESSIKON", "SAVECOPYPATH", backup);
    }
    QStringList histories() const
    {
        QStringList logs;
        for (QDirIterator it(work + "/home", {"SysLog.ini"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            logs << it.next();
        return logs;
    }
    // The histories that do not read as one chain (a copy whose source is neither a card file nor what an
    // earlier record made, a record after the delete) or whose dictation left the card without one delete
    // record, or, with backups, without one backup record naming a file that is there.
    int brokenHistories() const
    {
        int broken = 0;
        for (const QString& log : histories()) {
            platform::IniFile ini(log);
            QStringList made;
            int deletes = 0, backupRecords = 0;
            bool chain = true, backupThere = true;
            QString onCard;
            for (int r = 0; r < ini.integer("INFO", "NUM_RECORDS", 0); ++r) {
                const QString section = QString::asprintf("RECORD%08d", r);
                const QString op = ini.value(section, "OPERATION").value_or("");
                const QString pre = ini.value(section, "PRE_PATH").value_or("");
                const QString post = ini.value(section, "POST_PATH").value_or("");
                if (pre.startsWith(card + '/')) onCard = pre;
                if (op == "5" && !pre.startsWith(card + '/') && !made.contains(pre)) chain = false;
                if (deletes > 0) chain = false;
                if (op == "8") ++deletes;
                if (op == "5" && post.startsWith(backup + '/')) {
                    ++backupRecords;
                    backupThere = backupThere && QFileInfo::exists(post);
                }
                made << post;
            }
            const bool gone = !onCard.isEmpty() && !QFileInfo::exists(onCard);
            const bool backupWrong = backups && gone && (backupRecords != 1 || !backupThere);
            if (!chain || deletes > 1 || (gone && deletes != 1) || backupWrong) ++broken;
        }
        return broken;
    }
    // Done once every dictation is in and what a killed run announced is told (its delete lines, which a
    // kill after the card's removals leaves owed to the next run's start).
    bool finished() const
    {
        const QString protocol = protocolFile();
        const bool owed = !protocol.isEmpty()
            && !QDir(QFileInfo(protocol).absolutePath()).entryList({"Protocol.txt.*.ahead"}, QDir::Files).isEmpty();
        return count(card + "/DSS") <= mayStay && count(inbox) >= kFiles && !owed;
    }
    int mayStay = 0; // card files that may stay (one written on the card mid-run)
    // Runs the program; killWhen, when set, is asked every few milliseconds and kills it with SIGKILL
    // once it holds. Without it the program is ended as the tray's exit does once every dictation is in.
    // Answers whether the program was killed.
    bool run(const std::function<bool(qint64 ms)>& killWhen, int signal = SIGKILL)
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        // KILLSWEEP_PROGRAM names another build's program (the one before a change, say).
        const QString program = qEnvironmentVariable("KILLSWEEP_PROGRAM", binaryDir() + "/vessikon");
        p.start(program);
        if (!p.waitForStarted(30000)) return false;
        QByteArray out;
        if (watch(
                p, 120000, killWhen,
                [&] {
                    out += p.readAllStandardOutput();
                    return (!killWhen || mayStay > 0) && out.contains("ready\n") && finished();
                },
                signal))
            return true;
        if (p.state() != QProcess::NotRunning && p.processId() > 0) ::kill(pid_t(p.processId()), SIGTERM);
        p.waitForFinished(60000);
        return false;
    }
    // Every dictation whole somewhere: answers the losses and adds the "#n" copies to duplicates, the
    // ".dss" files that are no whole dictation to partial and any other file (an unnamed copy) to stray.
    // With backups, a dictation without a whole backup counts in backupsMissing (after the card let it go).
    struct Found
    {
        int duplicates = 0, partial = 0, stray = 0, backupsMissing = 0;
    };
    int check(Found& n) const
    {
        std::map<QString, int> found, backedUp;
        for (const QString& folder : {card + "/DSS", inbox, backup}) {
            for (const QString& f : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
                if (!f.endsWith(".dss")) {
                    ++n.stray;
                    continue;
                }
                QString base = f;
                const int hash = base.indexOf('#');
                if (hash >= 0) {
                    base = base.left(hash) + ".dss";
                    ++n.duplicates;
                }
                const auto it = audio.find(base);
                if (it != audio.end() && transferfix::audioOf(folder + '/' + f) == it->second)
                    ++(folder == backup ? backedUp : found)[base];
                else
                    ++n.partial;
            }
        }
        int lost = 0;
        for (const auto& [name, bytes] : audio) {
            if (found[name] == 0) ++lost;
            if (backups && backedUp[name] == 0 && !QFileInfo::exists(card + "/DSS/" + name)) ++n.backupsMissing;
        }
        return lost;
    }
};

// The dictation services installed and the sweep's dictations made; without them the benchmark is skipped.
bool prepared(benchmark::State& state, platform::ServiceRoot& services, auto& sweep)
{
    dictfile::installDefaults(services);
    if (sweep.prepare()) return true;
    state.SkipWithError("no dictations");
    return false;
}

void BM_VessikonKillSweep(benchmark::State& state)
{
    platform::ServiceRoot services;
    Sweep sweep;
    if (!prepared(state, services, sweep)) return;
    for (auto _ : state) {
        // A whole run first: its time bounds the random moments.
        sweep.reset();
        QElapsedTimer whole;
        whole.start();
        sweep.run(nullptr);
        const qint64 full = std::max<qint64>(200, whole.elapsed());
        if (!sweep.finished()) {
            // Every round would wait out its two minutes for nothing.
            std::printf("the whole run moved %d of %d: %s\n", sweep.count(sweep.inbox), kFiles,
                sweep.lastProtocolLine().constData());
            state.SkipWithError("the program moves nothing here");
            return;
        }
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        std::printf("%d dictations, %d rounds; a whole run takes %lld ms; moments seeded with %u\n", kFiles, kRounds,
            (long long)full, seed);
        std::fflush(stdout);
        int rounds = 0, killedRuns = 0, lost = 0, dupAfterKill = 0, dupAfterNext = 0, lostAfterNext = 0;
        int leftAfterNext = 0, unfinished = 0, brokenAfterNext = 0, changesLost = 0, backupsMissing = 0;
        int protocolWrong = 0;
        std::vector<qint64> nextTimes;
        for (int round = 0; round < kRounds; ++round) {
            sweep.reset();
            const QString inbox = sweep.inbox, cardDss = sweep.card + "/DSS";
            std::function<bool(qint64)> when;
            QString what;
            int signal = SIGKILL;
            // A dictation another program writes on the card once its copy arrived: it must stay.
            const QString changed = cardDss + QString::asprintf("/d%04d.dss", kFiles / 2);
            QByteArray changedTo;
            const bool backupRound = round % 12 >= 9;
            if (!sweep.setBackups(backupRound)) {
                state.SkipWithError("no settings file to turn the backups on");
                return;
            }
            const QString backup = sweep.backup;
            switch (backupRound ? round % 12 : round % 9) {
            case 9:
                what = "backups on: the first backup made";
                when = [&](qint64) { return sweep.count(backup) >= 1; };
                break;
            case 10:
                what = "backups on: half the backups made";
                when = [&](qint64) { return sweep.count(backup) >= kFiles / 2; };
                break;
            case 11: {
                const qint64 at = random.bounded(full);
                what = QString("backups on: after %1 ms").arg(at);
                when = [at](qint64 ms) { return ms >= at; };
                break;
            }
            case 6:
                what = "SIGTERM while the copies into the inbox are written";
                signal = SIGTERM;
                when = [&](qint64) {
                    return QDir(inbox).entryList(QDir::Files | QDir::Hidden).size() > sweep.count(inbox);
                };
                break;
            case 7: {
                const qint64 at = random.bounded(full);
                what = QString("SIGTERM after %1 ms").arg(at);
                signal = SIGTERM;
                when = [at](qint64 ms) { return ms >= at; };
                break;
            }
            case 8:
                what = "a card file written once all are in the inbox";
                when = [&](qint64) {
                    if (changedTo.isEmpty() && sweep.count(inbox) >= kFiles && sweep.count(cardDss) == kFiles) {
                        QFile f(changed);
                        if (f.open(QIODevice::Append) && f.write(QByteArray(700, '\x5a')) == 700) {
                            f.close();
                            changedTo = testsupport::readFile(changed);
                        }
                    }
                    return false;
                };
                break;
            case 0:
                what = "first copy in the inbox";
                when = [&](qint64) { return sweep.count(inbox) >= 1; };
                break;
            case 1:
                what = "half in the inbox";
                when = [&](qint64) { return sweep.count(inbox) >= kFiles / 2; };
                break;
            case 2:
                what = "all in the inbox, no source gone";
                when = [&](qint64) { return sweep.count(inbox) >= kFiles && sweep.count(cardDss) == kFiles; };
                break;
            case 3:
                what = "half of the sources gone";
                when = [&](qint64) { return sweep.count(cardDss) <= kFiles / 2; };
                break;
            default: {
                const qint64 at = random.bounded(full);
                what = QString("after %1 ms").arg(at);
                when = [at](qint64 ms) { return ms >= at; };
            }
            }
            const QByteArray originalAudio = sweep.audio[QFileInfo(changed).fileName()];
            const bool writesCard = !backupRound && round % 9 == 8;
            sweep.mayStay = writesCard ? 1 : 0;
            const bool killed = writesCard ? (sweep.run(when, signal), false) : sweep.run(when, signal);
            killedRuns += killed ? 1 : 0;
            sweep.mayStay = 0;
            const bool changeKept = changedTo.isEmpty() || testsupport::readFile(changed) == changedTo;
            changesLost += changeKept ? 0 : 1;
            // The written dictation is carried as it is now by the next run: it counts in its new form.
            if (!changedTo.isEmpty() && changeKept)
                sweep.audio[QFileInfo(changed).fileName()] = transferfix::audioOf(changed);
            Sweep::Found afterKill, afterNext;
            const int l1 = sweep.check(afterKill);
            QElapsedTimer next;
            next.start();
            sweep.run(nullptr);
            nextTimes.push_back(next.elapsed());
            const int l2 = sweep.check(afterNext);
            const bool done = sweep.finished();
            const int broken = sweep.brokenHistories();
            brokenAfterNext += broken;
            const int untold = sweep.wrongInProtocol(writesCard ? QFileInfo(changed).fileName() : QString());
            protocolWrong += untold;
            std::printf(
                "round %2d killed %s (%s): lost %d, \"#n\" %d, partial %d, stray %d%s; next run %lld ms: lost %d, "
                "\"#n\" %d, partial %d, stray %d, backups missing %d, histories broken %d of %d, protocol wrong %d%s\n",
                round + 1, qPrintable(what), killed ? "killed" : "ended first", l1, afterKill.duplicates,
                afterKill.partial, afterKill.stray,
                changedTo.isEmpty() ? ""
                    : changeKept    ? ", the written card file stayed"
                                    : ", the written card file was deleted",
                (long long)nextTimes.back(), l2, afterNext.duplicates, afterNext.partial, afterNext.stray,
                afterNext.backupsMissing, broken, int(sweep.histories().size()), untold,
                done ? "" : qPrintable(", not finished: " + QString::fromUtf8(sweep.lastProtocolLine())));
            std::fflush(stdout);
            ++rounds;
            unfinished += done ? 0 : 1;
            sweep.audio[QFileInfo(changed).fileName()] = originalAudio;
            lost += l1;
            lostAfterNext += l2;
            dupAfterKill += afterKill.duplicates;
            dupAfterNext += afterNext.duplicates;
            leftAfterNext += afterNext.partial + afterNext.stray;
            backupsMissing += afterNext.backupsMissing;
        }
        std::sort(nextTimes.begin(), nextTimes.end());
        if (!nextTimes.empty())
            std::printf("following runs: min %lld ms, median %lld ms, max %lld ms\n", (long long)nextTimes.front(),
                (long long)nextTimes[nextTimes.size() / 2], (long long)nextTimes.back());
        state.counters["rounds"] = rounds;
        state.counters["unfinished"] = unfinished;
        state.counters["partial_or_stray_after_next_run"] = leftAfterNext;
        state.counters["killed"] = killedRuns;
        state.counters["lost"] = lost + lostAfterNext;
        state.counters["dup_after_kill"] = dupAfterKill;
        state.counters["dup_after_next_run"] = dupAfterNext;
        state.counters["histories_broken"] = brokenAfterNext;
        state.counters["protocol_wrong"] = protocolWrong;
        state.counters["backups_missing_after_next_run"] = backupsMissing;
        state.counters["written_card_files_deleted"] = changesLost;
    }
}

// The histories after kills: the transfer helper (KILLSWEEP_HELPER names another build's) carries the
// dictations of a card folder into their authors' inboxes with histories, killed with SIGKILL at random
// moments, or twice while it deletes the card's files, then run again until the card is empty. Each
// dictation's history must then hold the records of its road once each: its copy into the private folder,
// the copy on into its inbox, the take-over by its author, the delete on the card.
struct HistorySweep
{
    QTemporaryDir dir;
    QString work = dir.filePath("w");
    QString card = work + "/card/DSS";
    QString originals = dir.filePath("originals");
    QStringList authors = {"anna", "bert", "carl"};
    std::map<QString, QString> owner; // name -> author
    QString helper = qEnvironmentVariable("KILLSWEEP_HELPER", binaryDir() + "/vessikon_transfer_helper");

    bool prepare()
    {
        return transferfix::writeDictations(
            dir.filePath("model.dss"), originals, kFiles, 2000, [&](int i) { return authors[i % 3]; },
            [&](int i, const QString& name, const QString&) { owner[name] = authors[i % 3]; });
    }
    void reset()
    {
        QDir(work).removeRecursively();
        QDir().mkpath(card);
        QDir().mkpath(work + "/server");
        QDir().mkpath(work + "/tmp");
        transferfix::Client::writeUsers(work, authors);
        for (const auto& [name, author] : owner) QFile::copy(originals + '/' + name, card + '/' + name);
    }
    int onCard() const { return int(QDir(card).entryList({"*.dss"}, QDir::Files).size()); }
    // Runs the helper; killWhen, when set, is asked every few milliseconds and kills it once it holds.
    bool run(const std::function<bool(qint64 ms)>& killWhen)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HELPER_HISTORY", "1");
        env.insert("XDG_CONFIG_HOME", work + "/config");
        env.insert("XDG_DATA_HOME", work + "/data");
        env.insert("TMPDIR", work + "/tmp");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(helper, {work});
        if (!p.waitForStarted(30000)) return false;
        if (watch(p, 300000, killWhen)) return true;
        p.waitForFinished(60000);
        return false;
    }
    // The histories that do not hold exactly their dictation's road, each record once.
    int wrongHistories(std::map<int, int>& byCount) const
    {
        const std::map<QString, QString> logs = transferfix::historiesBelow(work + "/server"); // UUID -> history
        int wrong = 0;
        for (const auto& [name, author] : owner) {
            const QString from = card + '/' + name;
            const QString inbox = work + "/boxes/" + author + '/' + name;
            const auto log = logs.find(DssHeader::GetUuidOfFile(inbox));
            if (log == logs.end()) {
                ++wrong;
                ++byCount[-1];
                continue;
            }
            platform::IniFile ini(log->second);
            auto field = [&](int record, const char* key) {
                return ini.value(QString::asprintf("RECORD%08d", record), key).value_or("<none>");
            };
            const int n = ini.integer("INFO", "NUM_RECORDS", 0);
            const QString privateCopy = field(0, "POST_PATH"), program = field(0, "IDENT");
            const QStringList wanted
                = {"5|" + from + '|' + privateCopy + '|' + program, "5|" + privateCopy + '|' + inbox + '|' + program,
                    "10|" + inbox + '|' + inbox + '|' + author, "8|" + from + "||" + program};
            QStringList found;
            for (int r = 0; r < n; ++r)
                found << field(r, "OPERATION") + '|' + field(r, "PRE_PATH") + '|' + field(r, "POST_PATH") + '|'
                        + field(r, "IDENT");
            if (found == wanted && privateCopy.startsWith(work + "/tmp/") && privateCopy.endsWith('/' + name)) continue;
            ++wrong;
            ++byCount[n];
        }
        return wrong;
    }
};

void BM_HistoryKillSweep(benchmark::State& state)
{
    platform::ServiceRoot services;
    HistorySweep sweep;
    if (!prepared(state, services, sweep)) return;
    const int randomRounds = setting("KILLSWEEP_RANDOM", 24), deleteRounds = setting("KILLSWEEP_DELETES", 10);
    for (auto _ : state) {
        sweep.reset();
        QElapsedTimer whole;
        whole.start();
        sweep.run(nullptr);
        const qint64 full = std::max<qint64>(200, whole.elapsed());
        std::map<int, int> uninterrupted;
        const int wrongWhole = sweep.wrongHistories(uninterrupted);
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        std::printf("%d dictations with histories; a whole run takes %lld ms (%d wrong); moments seeded with %u\n",
            kFiles, (long long)full, wrongWhole, seed);
        std::fflush(stdout);
        int rounds = 0, wrong = 0, checked = 0, killed = 0;
        std::map<int, int> byCount; // records held (-1: no history) -> wrong histories
        for (int round = 0; round < randomRounds + deleteRounds; ++round) {
            sweep.reset();
            QString what;
            int kills = 0;
            if (round < randomRounds) {
                const qint64 at = random.bounded(full);
                what = QString("after %1 ms").arg(at);
                kills += sweep.run([at](qint64 ms) { return ms >= at; }) ? 1 : 0;
            } else {
                // Twice inside the deletions: when a third, then when two thirds of the card are gone.
                what = "while the card's files are deleted";
                kills += sweep.run([&](qint64) { return sweep.onCard() <= kFiles * 2 / 3; }) ? 1 : 0;
                kills += sweep.run([&](qint64) { return sweep.onCard() <= kFiles / 3; }) ? 1 : 0;
            }
            killed += kills;
            for (int again = 0; again < 5 && sweep.onCard() > 0; ++again) sweep.run(nullptr);
            const int w = sweep.wrongHistories(byCount);
            std::printf("round %2d, %d kill(s) %s: %d of %d histories wrong%s\n", round + 1, kills, qPrintable(what), w,
                kFiles, sweep.onCard() > 0 ? " (card not empty)" : "");
            std::fflush(stdout);
            ++rounds;
            wrong += w;
            checked += kFiles;
        }
        for (const auto& [records, n] : byCount) std::printf("wrong with %d records: %d\n", records, n);
        state.counters["rounds"] = rounds;
        state.counters["histories"] = checked;
        state.counters["wrong"] = wrong;
        state.counters["killed"] = killed;
        state.counters["wrong_uninterrupted"] = wrongWhole;
    }
}

} // namespace

BENCHMARK(BM_VessikonKillSweep)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_HistoryKillSweep)->Iterations(1)->Unit(benchmark::kSecond);
