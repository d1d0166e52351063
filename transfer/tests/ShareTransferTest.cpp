// Two workstations, each running the real program that moves its card's dictations into the same inboxes
// on a shared folder (sshfs, or SMB through smbnetfs, on loopback; one mount per workstation): every
// dictation arrives exactly once, whole, with its whole description (and converted, where the entry
// converts), none stays behind, no lock is left and each history reads as one chain; also where one of them
// was killed on its way.
#include "ProgramFixture.h"
#include "ShareWorkstations.h"

#include "platform/IniFile.h"
#include "testsupport/ShareFixture.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QThread>
#include <QtEndian>

#include <memory>

#include <sys/inotify.h>

#include <gtest/gtest.h>

using namespace transferfix;
using testsupport::WorkstationShare;

// Two workstations whose cards are moved into the shared inboxes, until each card is empty or its program
// said what stays on it and why.
struct ShareTransfer : testsupport::ShareFixture
{
    void moveCards(int perWorkstation, bool convert = false)
    {
        prepare(perWorkstation, convert);
        settle();
    }
    // A fresh office for a round of a test: inboxes, histories (in the shared folder, as in a network),
    // workstations and cards of its own, each card holding perWorkstation dictations.
    void freshOffice(int round, int perWorkstation)
    {
        expected.clear();
        boxes = QStringLiteral("boxes%1").arg(round);
        histories = QStringLiteral("office%1").arg(round);
        for (int w = 0; w < 2; ++w) {
            rounds[w] = std::make_unique<Workstation>(dir.file(QStringLiteral("r%1-%2").arg(round).arg(w)));
            ws[w] = rounds[w].get();
        }
        prepare(perWorkstation);
    }
    // The inboxes as the server holds them.
    QStringList inboxes() const
    {
        return {share->serverFolder() + '/' + boxes + "/anna", share->serverFolder() + '/' + boxes + "/bert"};
    }
    void prepare(int perWorkstation, bool convert = false)
    {
        const QString prepared
            = prepareOffice(*share, ws, dir.file("model.dss"), perWorkstation, &expected, convert, boxes, histories);
        ASSERT_TRUE(prepared.isEmpty()) << qPrintable(prepared);
        ASSERT_EQ(expected.size(), size_t(2 * perWorkstation));
    }
    // Both programs run until each card is empty or its program said what stays on it. A dictation the
    // share's client refused for a moment (smbnetfs: "Input/output error", on a busy machine) stays on its
    // card with that reason, and the next run carries it: as an office's next run would, once more.
    void settle()
    {
        for (int run = 0; run < 2 && !(run > 0 && cardEmpty(*ws[0]) && cardEmpty(*ws[1])); ++run)
            EXPECT_TRUE(runBoth(*share, ws, [&](int w) { return cardSettled(*ws[w]); }))
                << ws[0]->errors.constData() << ws[1]->errors.constData();
        for (int w = 0; w < 2; ++w) EXPECT_TRUE(cardEmpty(*ws[w])) << ws[w]->errors.constData();
    }
    // Each dictation is in the inboxes once, whole, with its description and its history; no partial file and
    // no lock stays.
    void expectDeliveredOnce()
    {
        int delivered = 0, xmls = 0;
        std::map<QByteArray, QStringList> names;
        for (const QString& id : {QStringLiteral("anna"), QStringLiteral("bert")}) {
            const QString box = share->serverFolder() + '/' + boxes + '/' + id;
            for (const QString& name : QDir(box).entryList(QDir::Files | QDir::Hidden)) {
                ASSERT_FALSE(name.startsWith('.')) << "a partial file stayed: " << qPrintable(name);
                if (name.endsWith(QLatin1String(".lck"))) continue; // counted below
                if (name.endsWith(QLatin1String(".xml"))) {
                    ++xmls;
                    EXPECT_TRUE(testsupport::readFile(box + '/' + name).endsWith("</Dictation>\r\n"))
                        << qPrintable(name);
                    continue;
                }
                const auto it = expected.find(audioOf(box + '/' + name));
                ASSERT_NE(it, expected.end()) << "not a whole dictation: " << qPrintable(name);
                ++it->second;
                ++delivered;
                EXPECT_TRUE(QFileInfo::exists(box + '/' + QFileInfo(name).completeBaseName() + ".xml"))
                    << "no description: " << qPrintable(id + '/' + name);
                names[it->first] << id + '/' + name;
            }
        }
        EXPECT_EQ(delivered, int(expected.size()));
        EXPECT_EQ(xmls, int(expected.size()));
        for (const auto& [audio, times] : expected) EXPECT_EQ(times, 1) << qPrintable(names[audio].join(' '));
        EXPECT_EQ(locksBelow(share->serverFolder()), QStringList());
        // Each dictation has a history, that reads as one chain: copies to the private copy (a quit's own too),
        // the copy into the inbox, its take-over and one delete, last.
        const QStringList places = histories.isEmpty() ? QStringList {ws[0]->home, ws[1]->home}
                                                       : QStringList {share->serverFolder() + '/' + histories};
        for (const QString& place : places) {
            QStringList wrong;
            int found = 0;
            for (QDirIterator it(place, {"SysLog.ini"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
                const QString log = it.next();
                platform::IniFile ini(log);
                QString ops;
                for (int r = 0; r < ini.integer("INFO", "NUM_RECORDS", 0); ++r)
                    ops += ini.value(QString::asprintf("RECORD%08d", r), "OPERATION").value_or("?") + ' ';
                ++found;
                if (!QRegularExpression("^(5 ){2,3}10 8 $").match(ops).hasMatch()) wrong << log + ": " + ops;
            }
            EXPECT_EQ(found, int(expected.size() / places.size()));
            EXPECT_EQ(wrong, QStringList());
        }
    }

    platform::ServiceRoot services;
    bool installed = (dictfile::installDefaults(services), true); // before the workstations are made
    testsupport::TempDir dir;
    Workstation one {dir.file("ws0")}, two {dir.file("ws1")};
    Workstation* ws[2] = {&one, &two};
    std::unique_ptr<Workstation> rounds[2]; // the office of a test's round
    std::map<QByteArray, int> expected; // audio -> times delivered
    QString boxes = QStringLiteral("boxes"); // the inboxes' folder in the shared folder
    QString histories; // the histories' folder in the shared folder; empty: each workstation's own
};
ZURUZI_SHARE_KINDS(ShareTransfer);

TEST_P(ShareTransfer, TwoProgramsIntoOneSharedInboxDeliverEachDictationOnce)
{
    // Offices share their inboxes over SMB far more often: there a full card on each workstation.
    const int perWorkstation = GetParam() == WorkstationShare::Kind::Smb ? 500 : 200;
    moveCards(perWorkstation);
    expectDeliveredOnce();
}

// The second card holds the first one's names in capitals: an SMB server takes "d0001.dss" and "D0001.DSS" for
// one name, so each pair arrives under two names that differ by more than case, none replacing the other.
TEST_P(ShareTransfer, NamesDifferingOnlyInCaseReplaceNothing)
{
    prepare(100);
    const QString card = ws[1]->card + "/DSS/";
    for (const QString& name : QDir(card).entryList({"*.dss"}, QDir::Files))
        ASSERT_TRUE(QFile::rename(card + name, card + name.toUpper()));
    settle();
    expectDeliveredOnce();
}

// A card's dictation whose name holds a character the share's client takes for something else (smbnetfs asks
// the server for "q?.dss" as "q", and so for every "q?#n.dss" the job tries next): the run ends all the same,
// with that dictation on its card and its reason, and the others carried. Renamed there, it is carried by the
// next run; each dictation is then in the inboxes once, with its history.
TEST_P(ShareTransfer, ANameTheSharesClientCannotKeepStaysOnItsCardAndTheRunEnds)
{
    histories = QStringLiteral("office");
    prepare(4);
    const QString card = ws[0]->card + "/DSS/";
    ASSERT_TRUE(QFile::rename(card + "d0000.dss", card + "q?.dss"));
    for (int w = 0; w < 2; ++w) ws[w]->start(*share, w);
    QDeadlineTimer bound(120000);
    bool settled = false;
    while (!settled && !bound.hasExpired()) {
        settled = true;
        for (int w = 0; w < 2; ++w) {
            ws[w]->program.waitForReadyRead(20);
            settled = ws[w]->ready() && cardSettled(*ws[w]) && settled;
        }
    }
    if (!settled)
        for (int w = 0; w < 2; ++w) ws[w]->program.kill();
    ASSERT_TRUE(settled) << "the run did not end " << ws[0]->errors.constData();
    for (int w = 0; w < 2; ++w) EXPECT_TRUE(ws[w]->end()) << ws[w]->errors.constData();
    EXPECT_TRUE(cardEmpty(*ws[1])) << ws[1]->errors.constData();
    if (!cardEmpty(*ws[0])) {
        EXPECT_EQ(QDir(card).entryList({"*.dss"}, QDir::Files), QStringList {"q?.dss"});
        EXPECT_TRUE(ws[0]->errors.contains("q?.dss ")) << ws[0]->errors.constData();
        ASSERT_TRUE(QFile::rename(card + "q?.dss", card + "q.dss"));
        settle();
    }
    expectDeliveredOnce();
}

// The same with each dictation converted to a wave file as it arrives: every one lands once as a whole wave
// file with its description, no dictation and no partial file stays, and no lock is left.
TEST_P(ShareTransfer, TwoProgramsConvertIntoOneSharedInboxAndDescribeEachDictationOnce)
{
    const int perWorkstation = 100;
    moveCards(perWorkstation, true);
    int waves = 0, xmls = 0;
    for (const QString& id : {QStringLiteral("anna"), QStringLiteral("bert")}) {
        const QString box = share->serverFolder() + "/boxes/" + id;
        for (const QString& name : QDir(box).entryList(QDir::Files | QDir::Hidden)) {
            ASSERT_FALSE(name.startsWith('.')) << "a partial file stayed: " << qPrintable(name);
            const QByteArray bytes = testsupport::readFile(box + '/' + name);
            if (name.endsWith(QLatin1String(".xml"))) {
                ++xmls;
                EXPECT_TRUE(bytes.endsWith("</Dictation>\r\n")) << qPrintable(name);
            } else {
                ASSERT_TRUE(name.endsWith(QLatin1String(".wav"))) << "not converted: " << qPrintable(name);
                ++waves;
                ASSERT_GT(bytes.size(), 44) << qPrintable(name);
                EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 4) + 8u, quint32(bytes.size()))
                    << qPrintable(name);
                EXPECT_TRUE(QFileInfo::exists(box + '/' + QFileInfo(name).completeBaseName() + ".xml"))
                    << "no description: " << qPrintable(name);
            }
        }
    }
    EXPECT_EQ(waves, 2 * perWorkstation);
    EXPECT_EQ(xmls, 2 * perWorkstation);
    EXPECT_EQ(locksBelow(share->serverFolder()), QStringList());
}

// A workstation's program killed (or quit) while it moves its card into the shared inboxes, at a point of
// the move each: after its next run, beside the other workstation's, every dictation is there once, whole,
// with its description and its history (in the shared folder, as a network keeps them), and nothing of the
// killed run stays.
TEST_P(ShareTransfer, AProgramKilledWhileMovingLeavesEachDictationOnceAfterItsNextRun)
{
    struct Moment
    {
        const char* name;
        bool inInboxes; // else in its card's folder
        bool smbOnly; // a lock folder: sshfs publishes without one
        uint32_t mask;
        std::function<bool(const char* name)> fits;
        bool quit = false; // ended as the tray's exit ends it (SIGTERM), not killed
    };
    const Moment moments[] = {
        {"writing into the share, quit", true, false, IN_CREATE,
            [](const char* n) { return n[0] == '.' && strstr(n, ".part"); }, true},
        {"writing into the share", true, false, IN_CREATE,
            [](const char* n) { return n[0] == '.' && strstr(n, ".part"); }},
        {"holding a lock in the share", true, true, IN_CREATE,
            [](const char* n) { return QByteArray(n).endsWith(".lck"); }},
        {"first copies named", true, false, IN_CREATE | IN_MOVED_TO,
            [](const char* n) { return n[0] != '.' && QByteArray(n).endsWith(".dss"); }},
        {"first descriptions", true, false, IN_CREATE | IN_MOVED_TO,
            [](const char* n) { return n[0] != '.' && QByteArray(n).endsWith(".xml"); }},
        {"removing from its card", false, false, IN_DELETE, [](const char*) { return true; }},
    };
    int round = 0;
    for (const Moment& moment : moments) {
        if (moment.smbOnly && GetParam() != testsupport::WorkstationShare::Kind::Smb) continue;
        SCOPED_TRACE(moment.name);
        freshOffice(++round, 100);
        Workstation& killed = *ws[0];
        // Alone at first, so that what is seen is its own doing.
        killed.start(*share, 0);
        const QStringList watched = moment.inInboxes ? inboxes() : QStringList {killed.card + "/DSS"};
        if (!signalAt(
                killed.program, watched, moment.mask, moment.fits, [&] { return cardEmpty(killed); },
                moment.quit ? SIGTERM : SIGKILL)) {
            ADD_FAILURE() << "the move ended before the moment " << killed.errors.constData();
            killed.end();
            continue;
        }
        if (moment.quit) {
            // It finishes what arrived and ends well.
            EXPECT_TRUE(killed.end()) << killed.errors.constData();
        } else {
            killed.program.waitForFinished();
            EXPECT_FALSE(cardEmpty(killed)) << "killed after the move";
        }
        // Time passes: what the killed program held is older than any live holder's lock ever gets.
        ageLocksBelow(share->serverFolder());
        settle();
        expectDeliveredOnce();
    }
}

// The server goes away (killed, as by a power cut) while a workstation moves its card into the shared
// inboxes, at a point of the move each. The run ends soon all the same, not after a wait for each file: what
// did not arrive whole and described stays on the card with its reason. Once the server is back the next
// run brings each dictation once, whole, with its description and its history.
struct ShareServerGone : ShareTransfer
{ };
ZURUZI_SHARE_KINDS(ShareServerGone);

TEST_P(ShareServerGone, EachDictationStaysOnItsCardWithItsReasonUntilTheServerIsBack)
{
    struct Moment
    {
        const char* name;
        const char* ending; // the first file of this kind named in an inbox
    };
    int round = 0;
    for (const Moment& moment : {Moment {"first copies named", ".dss"}, Moment {"first descriptions", ".xml"}}) {
        SCOPED_TRACE(moment.name);
        freshOffice(++round, 150);
        Workstation& cut = *ws[0];
        cut.start(*share, 0);
        const QByteArray ending = moment.ending;
        ASSERT_TRUE(signalAt(
            cut.program, inboxes(), IN_CREATE | IN_MOVED_TO,
            [&](const char* n) { return n[0] != '.' && QByteArray(n).endsWith(ending); },
            [&] { return cardEmpty(cut); }, SIGSTOP))
            << "the move ended before the moment " << cut.errors.constData();
        // The program goes on only once the server is gone: on a busy machine it could finish first.
        share->killServer();
        ::kill(pid_t(cut.program.processId()), SIGCONT);
        // Told within the time a loaded machine gets, where a wait of a few seconds for each of its files
        // would take many minutes.
        QDeadlineTimer told(120000);
        while (!cut.saidSomeStay() && cut.program.state() != QProcess::NotRunning && !told.hasExpired())
            cut.program.waitForReadyRead(100);
        EXPECT_TRUE(cut.saidSomeStay()) << cut.errors.constData();
        EXPECT_TRUE(cut.end()) << cut.errors.constData();
        EXPECT_FALSE(cardEmpty(cut));
        // Each that stays is named with its reason; those that reached their inbox while their descriptions
        // were written stay too, as their descriptions did not arrive.
        for (const QString& name : QDir(cut.card + "/DSS").entryList({"*.dss"}, QDir::Files)) {
            EXPECT_TRUE(cut.errors.contains(name.toUtf8() + ' ')) << qPrintable(name) << cut.errors.constData();
        }
        if (ending == ".xml") {
            EXPECT_TRUE(cut.errors.contains("its XML description could not be written")) << cut.errors.constData();
        }
        ASSERT_TRUE(share->startServer()) << qPrintable(share->error());
        // The next run is made once each workstation reaches the share again.
        for (int w = 0; w < 2; ++w) {
            const QStringList look = share->command(w, "stat", {share->on(w, boxes)});
            QDeadlineTimer back(120000);
            while (testsupport::runProgram(look.first(), look.mid(1)) != 0 && !back.hasExpired()) QThread::msleep(50);
        }
        ageLocksBelow(share->serverFolder());
        settle();
        expectDeliveredOnce();
    }
}
