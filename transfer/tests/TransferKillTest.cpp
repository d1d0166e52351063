// A transfer killed at any moment loses no dictation: it is whole in its source or in its inbox, no
// half-written file bears a dictation's name, and the next run completes. The transfer runs in a
// helper program that kills itself at each step of one file's road, or is killed at random moments.
#include "TransferFixture.h"
#include "dictfile/DictationHeader.h"
#include "history/CGObjList.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace transferfix;

namespace {

constexpr int kDictations = 300;
const QStringList kAuthors = {"anna", "bert", "carl"};

class TransferKillTest : public ::testing::Test
{
protected:
    testsupport::TempDir dir;
    QString originals = dir.file("originals");
    QString work = dir.file("work");
    QStringList cards = {"card/DSS"}; // the source folders below work
    bool history = false; // the runs record the dictations' histories
    bool device = false; // the card is another maker's recorder, moved into anna's inbox
    bool convert = false; // each dictation that left the card becomes a wave file with its description
    bool copies = false; // the entry copies and marks instead of moving
    std::map<QString, QByteArray> audio; // name -> audio bytes
    std::map<QString, QString> owner; // name -> ident
    std::unique_ptr<platform::ServiceRoot> services;

    void SetUp() override
    {
        services = std::make_unique<platform::ServiceRoot>();
        dictfile::installDefaults(*services);
        // One dictation by the writer; the others are copies with their own identity and audio bytes.
        ASSERT_TRUE(writeDictations(
            dir.file("model.dss"), originals, kDictations, 2000, [](int i) { return kAuthors[i % 3]; },
            [&](int i, const QString& name, const QString& path) {
                audio[name] = audioOf(path);
                owner[name] = kAuthors[i % 3];
            }));
    }
    void TearDown() override { services.reset(); }

    // Fresh cards with every dictation (spread over them in turn), empty inboxes, no history.
    void reset()
    {
        QDir(work).removeRecursively();
        for (const QString& card : cards) QDir().mkpath(work + '/' + card);
        QDir().mkpath(work + "/server");
        QDir().mkpath(work + "/tmp");
        Client::writeUsers(work, kAuthors);
        // Links: a run only reads and deletes its sources. An entry that copies marks them: copies then.
        int k = 0;
        for (const auto& [name, bytes] : audio) {
            const QString from = originals + '/' + name, to = work + '/' + cards[k++ % cards.size()] + '/' + name;
            if (copies || ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
                QFile::copy(from, to);
        }
    }
    // The runs take another maker's recorder "usb", moved into anna's inbox, with the histories.
    void asRecorder()
    {
        history = true;
        device = true;
        cards = {"usb"};
    }
    QProcessEnvironment environment(const QString& card = QString()) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HELPER_CARD", card.isEmpty() ? cards.front() : card);
        env.insert("HELPER_HISTORY", history ? "1" : "0");
        env.insert("HELPER_DEVICE", device ? "1" : "0");
        env.insert("HELPER_CONVERT", convert ? "1" : "0");
        env.insert("HELPER_COPYMODE", copies ? "0" : "1");
        env.insert("XDG_CONFIG_HOME", work + "/config");
        env.insert("XDG_DATA_HOME", work + "/data");
        env.insert("TMPDIR", work + "/tmp");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }
    // Runs the helper; with killAfterMs >= 0 it is killed that long after it started.
    QByteArray helper(const QStringList& args, int killAfterMs = -1, bool* finished = nullptr)
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(testsupport::binaryDir() + "/vessikon_transfer_helper", QStringList {work} + args);
        EXPECT_TRUE(p.waitForStarted(300000));
        bool done = killAfterMs < 0 ? p.waitForFinished(300000) : p.waitForFinished(killAfterMs);
        if (!done) {
            p.kill();
            p.waitForFinished(300000);
        }
        const QByteArray out = p.readAllStandardOutput();
        if (finished) *finished = done && out.contains("done");
        return out;
    }

    // The steps of one file's road in a trace, each with its number among the steps the helper counts:
    // the file's own, those of the folders it passes and the entry's steps.
    static std::vector<std::pair<int, QByteArray>> roadSteps(const QByteArray& trace, const QString& watched)
    {
        QList<QByteArray> steps;
        for (const QByteArray& line : trace.split('\n'))
            if (line.contains('|')) steps << line;
        auto pathOf = [](const QByteArray& line) { return QString::fromUtf8(line.mid(line.indexOf('|') + 1)); };
        QSet<QString> road;
        for (const QByteArray& line : steps)
            if (pathOf(line).contains(watched)) road << QFileInfo(pathOf(line)).absolutePath() + '/';
        std::vector<std::pair<int, QByteArray>> out;
        for (int n = 1; n <= steps.size(); ++n)
            if (!pathOf(steps[n - 1]).endsWith('/') || road.contains(pathOf(steps[n - 1])))
                out.emplace_back(n, steps[n - 1]);
        return out;
    }

    // Every dictation whole in its source or its author's inbox; every file with a dictation's name
    // holds that dictation. Answers the number of "#n" copies.
    int verify(const char* when)
    {
        SCOPED_TRACE(when);
        int duplicates = 0;
        std::map<QString, int> found;
        auto check = [&](const QString& folder, const QString& name) {
            if (name.startsWith('.')) return; // partial files of a killed writer
            QString base = name;
            const int hash = base.indexOf('#');
            if (hash >= 0) {
                base = base.left(hash) + ".dss";
                ++duplicates;
            }
            ASSERT_TRUE(audio.count(base)) << name.toStdString();
            EXPECT_EQ(audioOf(folder + '/' + name), audio[base]) << (folder + '/' + name).toStdString();
            ++found[base];
        };
        for (const QString& card : cards)
            for (const QString& f : QDir(work + '/' + card).entryList(QDir::Files | QDir::Hidden))
                check(work + '/' + card, f);
        for (const QString& id : kAuthors)
            for (const QString& f : QDir(work + "/boxes/" + id).entryList(QDir::Files | QDir::Hidden)) {
                check(work + "/boxes/" + id, f);
                const QString base = f.startsWith('.') ? QString() : f.left(5) + ".dss";
                if (!base.isEmpty()) {
                    EXPECT_EQ(owner[base], id) << f.toStdString();
                }
            }
        for (const auto& [name, bytes] : audio) EXPECT_GE(found[name], 1) << name.toStdString();
        return duplicates;
    }
    void completeAndVerify(const char* when)
    {
        bool finished = false;
        helper({}, -1, &finished);
        EXPECT_TRUE(finished) << when;
        const int duplicates = verify(when);
        for (const QString& card : cards)
            EXPECT_TRUE(QDir(work + '/' + card).entryList({"*.dss"}, QDir::Files).isEmpty()) << when;
        // The temporary folders of the killed run and of this one are gone.
        EXPECT_TRUE(QDir(work + "/tmp").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() <= 1) << when;
        EXPECT_TRUE(filesBelow(work + "/tmp").isEmpty()) << when;
        EXPECT_EQ(duplicates, 0) << when; // a copy that arrived before the kill is taken, not made again
        expectProtocolTellsEachOnce(when);
    }
    // The protocol names each dictation's copy and its delete once, whatever of it the killed run wrote.
    void expectProtocolTellsEachOnce(const char* when)
    {
        std::map<QString, QStringList> lines;
        for (const auto& e : CGObjList::ReadEntries(work + "/config/Halvorn Systems/Vessikon/Protocol.txt"))
            if (!e.m_strResult.isEmpty()) // else a line the kill cut short
                lines[QFileInfo(e.m_strSource).fileName()] << e.m_strAction + '/' + e.m_strResult;
        int wrong = 0;
        for (const auto& [name, bytes] : audio)
            if (lines[name] != QStringList {"COPY/ok", "DELETE/ok"} && wrong++ < 3)
                ADD_FAILURE() << when << ": " << qPrintable(name + ": " + lines[name].join(' '));
        EXPECT_EQ(wrong, 0) << when;
    }

    static QString fieldOf(platform::IniFile& ini, int record, const char* key)
    {
        return ini.value(QString::asprintf("RECORD%08d", record), key).value_or("<none>");
    }
    // A history's records, each as "operation | from | to | by".
    static QStringList recordsOf(platform::IniFile& ini)
    {
        QStringList found;
        const int n = ini.integer("INFO", "NUM_RECORDS", 0);
        for (int r = 0; r < n; ++r)
            found << QStringList {fieldOf(ini, r, "OPERATION"), fieldOf(ini, r, "PRE_PATH"),
                fieldOf(ini, r, "POST_PATH"), fieldOf(ini, r, "IDENT")}
                         .join(" | ");
        return found;
    }

    // The history of each dictation holds the records of its road, each once: the copy into the private
    // folder, the copy on into its author's inbox, the take-over by its author and the delete on the card.
    // Answers the number of histories that do not.
    int verifyHistories(const char* when)
    {
        SCOPED_TRACE(when);
        const std::map<QString, QString> logs = historiesBelow(work + "/server"); // UUID -> history
        int wrong = 0;
        int k = 0;
        for (const auto& [name, bytes] : audio) {
            const QString card = work + '/' + cards[k++ % cards.size()] + '/' + name;
            const QString inbox = work + "/boxes/" + owner[name] + '/' + name;
            const QString uuid = DssHeader::GetUuidOfFile(inbox);
            const auto log = logs.find(uuid);
            if (log == logs.end()) {
                ADD_FAILURE() << name.toStdString() << ": no history";
                ++wrong;
                continue;
            }
            platform::IniFile ini(log->second);
            auto field = [&](int record, const char* key) { return fieldOf(ini, record, key); };
            const QString privateCopy = field(0, "POST_PATH"), program = field(0, "IDENT");
            const std::vector<std::array<QString, 4>> expected = {
                // operation, from, to, by
                {"5", card, privateCopy, program},
                {"5", privateCopy, inbox, program},
                {"10", inbox, inbox, owner[name]},
                {"8", card, "", program},
            };
            const QStringList found = recordsOf(ini);
            QStringList wanted;
            for (const auto& e : expected) wanted << QStringList {e[0], e[1], e[2], e[3]}.join(" | ");
            const bool privateOk = privateCopy.startsWith(work + "/tmp/") && privateCopy.endsWith('/' + name);
            if (found == wanted && privateOk) continue;
            ++wrong;
            ADD_FAILURE() << name.toStdString() << " has\n  " << found.join("\n  ").toStdString() << "\nwanted\n  "
                          << wanted.join("\n  ").toStdString();
        }
        return wrong;
    }

    // A typist's program changes each copy that arrived in an inbox: the next run must keep the change.
    QStringList editArrivedCopies()
    {
        QStringList edited;
        for (const QString& id : kAuthors)
            for (const QString& f : QDir(work + "/boxes/" + id).entryList({"*.dss"}, QDir::Files)) {
                const QString path = work + "/boxes/" + id + '/' + f;
                Dss::Dictation d;
                if (d.Open(path, Dss::Dictation::Access::Write, QString(), Dss::Dictation::Audio::Skip) != 0) continue;
                d.SetTypist("tina");
                if (d.Close(true) == 0) edited << path;
            }
        return edited;
    }
    // A program appends to each file of the inboxes (or of the destination) named like a dictation's
    // copy number copy (-1: the dictation's own name): its size changes, so it is no longer the copy a
    // run made. Answers what each one's audio bytes are now.
    std::map<QString, QByteArray> growCopies(const QStringList& folders, int copy)
    {
        std::map<QString, QByteArray> grown;
        for (const auto& [name, bytes] : audio) {
            const QString named = copy < 0 ? name : name.left(5) + '#' + QString::number(copy) + ".dss";
            for (const QString& folder : folders) {
                const QString path = folder + '/' + named;
                if (!QFileInfo(path).isFile()) continue;
                QFile f(path);
                EXPECT_TRUE(f.open(QIODevice::Append) && f.write("+", 1) == 1) << path.toStdString();
                f.close();
                grown[path] = audioOf(path);
                EXPECT_EQ(grown[path], bytes + "+") << path.toStdString();
            }
        }
        return grown;
    }
    // The records of a history with each private copy's path as "<private n>", n counted in the order
    // they first appear; false when one of them is not a private copy of name.
    bool withPrivateCopiesNumbered(QStringList& records, const QString& name) const
    {
        const QString tmp = work + "/tmp/";
        QStringList seen;
        bool ok = true;
        for (QString& record : records) {
            QStringList parts = record.split(" | ");
            for (QString& part : parts) {
                if (!part.startsWith(tmp)) continue;
                ok = ok && part.endsWith('/' + name);
                if (!seen.contains(part)) seen << part;
                part = QString("<private %1>").arg(seen.indexOf(part) + 1);
            }
            record = parts.join(" | ");
        }
        return ok;
    }

    // Each dictation's history against wanted(name, the program's ident), its private copies numbered
    // (withPrivateCopiesNumbered); answers how many differ and tells the first few.
    int historiesDiffering(const std::function<QStringList(const QString& name, const QString& program)>& wanted)
    {
        const std::map<QString, QString> logs = historiesBelow(work + "/server");
        int wrong = 0;
        for (const auto& [name, bytes] : audio) {
            const auto log = logs.find(DssHeader::GetUuidOfFile(originals + '/' + name));
            QStringList found, want;
            if (log != logs.end()) {
                platform::IniFile ini(log->second);
                found = recordsOf(ini);
                want = wanted(name, fieldOf(ini, 0, "IDENT"));
                if (withPrivateCopiesNumbered(found, name) && found == want) continue;
            }
            if (++wrong > 3) continue;
            ADD_FAILURE() << name.toStdString() << " has\n  " << found.join("\n  ").toStdString() << "\nwanted\n  "
                          << want.join("\n  ").toStdString();
        }
        return wrong;
    }
    // The records of a copy from the card into the private copy numbered n, of one from the private copy
    // numbered from (n when not given) into target, and of its take-over.
    QStringList copiedRoad(const QString& name, int n, const QString& target, const QString& program, int from = 0)
    {
        const QString card = work + "/card/DSS/" + name, copy = QString("<private %1>").arg(n);
        const QString source = QString("<private %1>").arg(from > 0 ? from : n);
        return {QStringList {"5", card, copy, program}.join(" | "),
            QStringList {"5", source, target, program}.join(" | "),
            QStringList {"10", target, target, owner[name]}.join(" | ")};
    }
    QString deleted(const QString& name, const QString& program) const
    {
        return QStringList {"8", work + "/card/DSS/" + name, "", program}.join(" | ");
    }

    void expectEditsKept(const QStringList& edited, const char* when)
    {
        for (const QString& path : edited) {
            Dss::Dictation d;
            ASSERT_EQ(d.Open(path, Dss::Dictation::Access::Read, QString(), Dss::Dictation::Audio::Skip), 0)
                << when << ' ' << path.toStdString();
            EXPECT_EQ(d.Typist(), "tina") << when << ' ' << path.toStdString();
        }
    }
};

TEST_F(TransferKillTest, NoDictationIsLostWhereverTheRunIsKilled)
{
    const QString watched = "d0150";
    reset();
    const QByteArray trace = helper({"trace", watched});
    int killed = 0;
    for (const auto& [n, step] : roadSteps(trace, watched)) {
        ++killed;
        const std::string when = "killed at " + step.toStdString();
        reset();
        bool finished = true;
        helper({"kill", QString::number(n), watched}, -1, &finished);
        EXPECT_FALSE(finished) << when;
        EXPECT_EQ(verify(when.c_str()), 0);
        completeAndVerify(when.c_str());
    }
    EXPECT_GE(killed, 8);
}

// 300 dictations in slices of 40: a run killed between or within slices leaves the slices before whole in
// their inboxes and gone from the card, and the next run moves the rest once.
TEST_F(TransferKillTest, ARunKilledBetweenSlicesLeavesTheFinishedSlicesDoneAndDoublesNothing)
{
    const struct Case
    {
        const char* step;
        int nth;
        int inInboxes, onCard; // after the kill
    } cases[] = {
        {"sources deleted", 1, 40, 260},
        {"temporary copies", 2, 40, 260},
        {"targets copied", 2, 80, 260}, // the second slice's copies arrived, its sources are still there
        {"sources deleted", 7, 280, 20},
    };
    for (const Case& c : cases) {
        const std::string when = "killed at " + std::string(c.step) + " " + std::to_string(c.nth);
        reset();
        bool finished = true;
        helper({"slices", "40", QString::number(c.nth), c.step}, -1, &finished);
        EXPECT_FALSE(finished) << when;
        EXPECT_EQ(verify(when.c_str()), 0);
        int inInboxes = 0;
        for (const QString& id : kAuthors)
            inInboxes += QDir(work + "/boxes/" + id).entryList({"*.dss"}, QDir::Files).size();
        EXPECT_EQ(inInboxes, c.inInboxes) << when;
        EXPECT_EQ(QDir(work + "/card/DSS").entryList({"*.dss"}, QDir::Files).size(), c.onCard) << when;
        completeAndVerify(when.c_str());
    }
}

// A converting entry converts a dictation once its source has left the card (or, copying, got its mark). A
// run killed after that, before its conversions landed, leaves them to the next run: in the end each
// dictation is in its author's inbox as its wave file and description, once, and no copy stays unconverted.
TEST_F(TransferKillTest, ConversionsAKilledRunOwedAreMadeByTheNextRun)
{
    convert = true;
    const struct Case
    {
        bool copies;
        const char* step;
        int nth;
        QString changed; // a copy of the killed slice that a typist's program changes before the next run
        bool inboxAway = false; // anna's inbox cannot be reached in the next run (its share not there yet)
    } cases[] = {{false, "sources deleted", 1, {}}, {false, "sources deleted", 4, "d0121.dss"},
        {true, "sources marked", 2, {}}, {false, "sources deleted", 1, {}, true}};
    for (const Case& c : cases) {
        copies = c.copies;
        const std::string when = "killed at " + std::string(c.step) + " " + std::to_string(c.nth)
            + (c.copies ? ", copying" : "") + (c.inboxAway ? ", an inbox away" : "");
        reset();
        bool finished = true;
        helper({"slices", "40", QString::number(c.nth), c.step}, -1, &finished);
        ASSERT_FALSE(finished) << when;
        int unconverted = 0;
        for (const QString& id : kAuthors)
            unconverted += QDir(work + "/boxes/" + id).entryList({"*.dss"}, QDir::Files).size();
        EXPECT_EQ(unconverted, 40) << when; // the killed slice's
        const QString owed = work + "/config/Halvorn Systems/Vessikon/OwedConversions";
        struct stat st
        { };
        EXPECT_EQ(::lstat(QFile::encodeName(owed).constData(), &st), 0) << when;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << when; // it names dictations and folders
        // A typist's program changed it meanwhile: it is hers now, and stays as it is.
        if (!c.changed.isEmpty()) {
            QFile f(work + "/boxes/" + owner[c.changed] + '/' + c.changed);
            EXPECT_TRUE(f.open(QIODevice::Append) && f.write("+", 1) == 1) << when;
        }
        const QString anna = work + "/boxes/anna", away = work + "/anna-away";
        if (c.inboxAway) {
            ASSERT_TRUE(QDir().rename(anna, away));
            helper({}, -1, &finished);
            ASSERT_TRUE(QDir(anna).removeRecursively() && QDir().rename(away, anna));
        }
        helper({}, -1, &finished);
        EXPECT_TRUE(finished) << when;
        helper({}, -1, &finished); // a run after it finds nothing more to do
        EXPECT_TRUE(finished) << when;
        QStringList wrong;
        for (const auto& [name, bytes] : audio) {
            const QString base = name.left(name.size() - 4);
            const QStringList wanted
                = name == c.changed ? QStringList {name} : QStringList {base + ".wav", base + ".xml"};
            if (QDir(work + "/boxes/" + owner[name]).entryList({base + "*"}, QDir::Files) != wanted) wrong << name;
        }
        EXPECT_TRUE(wrong.isEmpty()) << when << ": " << wrong.size() << ", first " << qPrintable(wrong.value(0));
        EXPECT_FALSE(QFileInfo::exists(owed)) << when;
        const QStringList left = QDir(work + "/card/DSS").entryList({"*.dss"}, QDir::Files);
        EXPECT_EQ(left.size(), copies ? kDictations : 0) << when;
    }
}

TEST_F(TransferKillTest, NoDictationIsLostWhenKilledAtRandomMoments)
{
    reset();
    QElapsedTimer t;
    t.start();
    helper({});
    const int full = std::max<int>(50, int(t.elapsed()));
    const quint32 seed = QRandomGenerator::global()->generate();
    std::printf("[   INFO   ] kill moments seeded with %u, a whole run takes %d ms\n", seed, full);
    QRandomGenerator random(seed);
    for (int k = 0; k < 20; ++k) {
        const int at = random.bounded(full);
        const std::string when = "killed after " + std::to_string(at) + " ms (seed " + std::to_string(seed) + ")";
        reset();
        helper({}, at);
        verify(when.c_str());
        completeAndVerify(when.c_str());
    }
}

// With the histories: after a kill at each step of one file's road, or at a random moment, and a typist's
// change of what arrived, the next run completes, and each history tells each operation once.
TEST_F(TransferKillTest, EveryHistoryTellsWhatHappenedOnceWhereverTheRunIsKilled)
{
    history = true;
    const QString watched = "d0150";
    reset();
    const QByteArray trace = helper({"trace", watched});
    EXPECT_EQ(verifyHistories("an uninterrupted run"), 0);
    struct Round
    {
        std::string when;
        int step = 0; // kill at the n-th step, or
        int atMs = -1; // that long after the start
    };
    std::vector<Round> rounds;
    for (const auto& [n, step] : roadSteps(trace, watched)) rounds.push_back({"killed at " + step.toStdString(), n});
    EXPECT_GE(rounds.size(), 8u);
    QElapsedTimer t;
    reset();
    t.start();
    helper({});
    const int full = std::max<int>(50, int(t.elapsed()));
    const quint32 seed = QRandomGenerator::global()->generate();
    std::printf("[   INFO   ] kill moments seeded with %u, a whole run takes %d ms\n", seed, full);
    QRandomGenerator random(seed);
    for (int k = 0; k < 6; ++k) {
        const int at = random.bounded(full);
        rounds.push_back({"killed after " + std::to_string(at) + " ms (seed " + std::to_string(seed) + ")", 0, at});
    }
    for (size_t r = 0; r < rounds.size(); ++r) {
        const Round& round = rounds[r];
        const bool edit = r % 2 == 1;
        const std::string when = round.when + (edit ? ", arrived copies changed" : "");
        reset();
        if (round.step > 0)
            helper({"kill", QString::number(round.step), watched});
        else
            helper({}, round.atMs);
        const QStringList edited = edit ? editArrivedCopies() : QStringList();
        completeAndVerify(when.c_str());
        expectEditsKept(edited, when.c_str());
        EXPECT_EQ(verifyHistories(when.c_str()), 0);
    }
}

// A run is killed once its copies arrived in the inboxes, before the card's deletes; then each arrived copy
// is changed so that its size changes. The next run keeps that copy and copies the dictation again beside
// it ("#0"). Each history tells the killed run's copy and take-over, the next run's own copy and take-over,
// and the one delete. That next run killed on its way and started again tells the same; when its copy is
// changed as well, a third copy ("#1") gets records of its own.
TEST_F(TransferKillTest, ACopyChangedInItsSizeAfterAKillKeepsItsRecordsAndTheCopyMadeAgainGetsItsOwn)
{
    history = true;
    const QStringList inboxes = {work + "/boxes/anna", work + "/boxes/bert", work + "/boxes/carl"};
    const struct Case
    {
        const char* name;
        const char* againKilledAt; // where the run after the change is killed (none: it is not)
        bool changedAgain; // its copy ("#0") is changed as well before the last run
        int copies;
    } cases[] = {
        {"the next run", nullptr, false, 2},
        {"the next run killed before it settled its records", "targets copied", false, 2},
        {"the next run killed before the deletes", "protocol written", false, 2},
        {"the next run killed before the deletes, its copy changed too", "protocol written", true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        bool finished = true;
        helper({"slices", "1000", "1", "targets copied"}, -1, &finished);
        ASSERT_FALSE(finished);
        std::map<QString, QByteArray> now = growCopies(inboxes, -1);
        ASSERT_EQ(now.size(), audio.size());
        if (c.againKilledAt) {
            helper({"slices", "1000", "1", c.againKilledAt}, -1, &finished);
            ASSERT_FALSE(finished);
        }
        if (c.changedAgain) now.merge(growCopies(inboxes, 0));
        helper({}, -1, &finished);
        ASSERT_TRUE(finished);

        EXPECT_TRUE(QDir(work + "/card/DSS").entryList(QDir::Files).isEmpty());
        auto targetsOf = [&](const QString& name) {
            const QString inbox = work + "/boxes/" + owner[name] + '/';
            QStringList targets = {inbox + name};
            for (int k = 0; k + 1 < c.copies; ++k) targets << inbox + name.left(5) + '#' + QString::number(k) + ".dss";
            return targets;
        };
        for (const auto& [name, bytes] : audio) {
            for (const QString& target : targetsOf(name)) {
                const auto changed = now.find(target);
                EXPECT_EQ(audioOf(target), changed != now.end() ? changed->second : bytes) << target.toStdString();
            }
            EXPECT_EQ(
                QDir(work + "/boxes/" + owner[name]).entryList({name.left(5) + "*"}, QDir::Files | QDir::Hidden).size(),
                c.copies)
                << name.toStdString();
        }
        EXPECT_EQ(historiesDiffering([&](const QString& name, const QString& program) {
            QStringList wanted;
            const QStringList targets = targetsOf(name);
            for (int k = 0; k < c.copies; ++k) wanted << copiedRoad(name, k + 1, targets[k], program);
            return wanted << deleted(name, program);
        }),
            0);
    }
}

// A run is killed once the histories tell its road, before its copies into the inboxes; then another
// dictation takes each one's name in its inbox. The next run copies each beside it ("#0"): the killed run's
// records of the copy into the inbox and the take-over are made to name that copy (the copy in names the
// private copy it was made from, this run's), each once, and nothing names the other dictation.
TEST_F(TransferKillTest, ACopyThatAnotherDictationPushedAsideAfterAKillCompletesTheKilledRunsRecords)
{
    history = true;
    reset();
    bool finished = true;
    helper({"slices", "1000", "1", "history written"}, -1, &finished);
    ASSERT_FALSE(finished);
    // Each inbox name taken by the dictation that follows in the list (another UUID).
    std::map<QString, QString> inTheWay;
    for (auto it = audio.begin(); it != audio.end(); ++it) {
        const auto next = std::next(it) != audio.end() ? std::next(it) : audio.begin();
        const QString path = work + "/boxes/" + owner[it->first] + '/' + it->first;
        ASSERT_FALSE(QFileInfo::exists(path));
        ASSERT_TRUE(QFile::copy(originals + '/' + next->first, path));
        inTheWay[path] = next->first;
    }
    helper({}, -1, &finished);
    ASSERT_TRUE(finished);

    EXPECT_TRUE(QDir(work + "/card/DSS").entryList(QDir::Files).isEmpty());
    for (const auto& [path, other] : inTheWay) EXPECT_EQ(audioOf(path), audio[other]) << path.toStdString();
    for (const auto& [name, bytes] : audio)
        EXPECT_EQ(audioOf(work + "/boxes/" + owner[name] + '/' + name.left(5) + "#0.dss"), bytes) << name.toStdString();
    EXPECT_EQ(historiesDiffering([&](const QString& name, const QString& program) {
        return copiedRoad(name, 1, work + "/boxes/" + owner[name] + '/' + name.left(5) + "#0.dss", program, 2)
            << deleted(name, program);
    }),
        0);
}

// A run is killed once the histories tell its road, before its copies into the inboxes; then the office
// gives anna another inbox. The next run carries her dictations there, and their histories name that
// inbox, not the one the killed run meant to copy into.
TEST_F(TransferKillTest, AnInboxChangedAfterAKillIsTheOneTheHistoriesName)
{
    history = true;
    reset();
    bool finished = true;
    helper({"slices", "1000", "1", "history written"}, -1, &finished);
    ASSERT_FALSE(finished);
    const QString moved = work + "/boxes/anna-new";
    ASSERT_TRUE(QDir().mkpath(moved));
    QByteArray users = testsupport::readFile(work + "/Users.ini");
    users.replace(QFile::encodeName(work + "/boxes/anna\r\n"), QFile::encodeName(moved + "\r\n"));
    testsupport::writeFile(work + "/Users.ini", users);
    helper({}, -1, &finished);
    ASSERT_TRUE(finished);

    EXPECT_TRUE(QDir(work + "/card/DSS").entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(work + "/boxes/anna").entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(historiesDiffering([&](const QString& name, const QString& program) {
        if (owner[name] != u"anna")
            return copiedRoad(name, 1, work + "/boxes/" + owner[name] + '/' + name, program) << deleted(name, program);
        return copiedRoad(name, 1, moved + '/' + name, program, 2) << deleted(name, program);
    }),
        0);
}

// A moving run is killed once the histories tell its road (its copies into the inboxes made or not); then
// the office switches the entry to copying. The next run leaves every dictation on the card, with
// one copy in its inbox, and no history tells a delete that did not happen.
TEST_F(TransferKillTest, AnEntrySwitchedToCopyingAfterAKillKeepsItsSourcesAndTellsNoDelete)
{
    history = true;
    for (const char* step : {"history written", "targets copied"}) {
        const std::string when = std::string("killed at ") + step;
        copies = true; // the card's files of their own: copying marks them
        reset();
        copies = false;
        bool finished = true;
        helper({"slices", "1000", "1", step}, -1, &finished);
        ASSERT_FALSE(finished) << when;
        copies = true;
        helper({}, -1, &finished);
        ASSERT_TRUE(finished) << when;

        EXPECT_EQ(QDir(work + "/card/DSS").entryList({"*.dss"}, QDir::Files).size(), kDictations) << when;
        EXPECT_EQ(verify(when.c_str()), 0);
        EXPECT_EQ(historiesDiffering([&](const QString& name, const QString& program) {
            return copiedRoad(name, 1, work + "/boxes/" + owner[name] + '/' + name, program);
        }),
            0)
            << when;
    }
}

// Another maker's recorder: after a kill at each step of one file's road and a run to the end, every
// dictation is whole in the destination, gone from the recorder, and its history tells its copy into the
// destination and its delete once each.
TEST_F(TransferKillTest, TheRecorderRoadsHistoriesTellWhatHappenedOnceWhereverTheRunIsKilled)
{
    asRecorder();
    const QString watched = "d0150";
    const QString usb = work + "/usb", dest = work + "/boxes/anna";
    auto expectDone = [&](const std::string& when) {
        SCOPED_TRACE(when);
        EXPECT_TRUE(QDir(usb).entryList({"*.dss"}, QDir::Files).isEmpty());
        EXPECT_EQ(QDir(dest).entryList(QDir::Files | QDir::Hidden).size(), qsizetype(audio.size()));
        int wrong = 0;
        Client reader(work + "/server", work + "/Users.ini");
        for (const auto& [name, bytes] : audio) {
            const QString copy = dest + '/' + name;
            EXPECT_EQ(audioOf(copy), bytes) << name.toStdString();
            const QString log = reader.LogFileNameOfDssFileName(copy);
            platform::IniFile ini(log);
            QStringList found;
            for (int r = 0; r < ini.integer("INFO", "NUM_RECORDS", 0); ++r) {
                const QString sec = QString::asprintf("RECORD%08d", r);
                found << ini.string(sec, "OPERATION", "") + '|' + ini.string(sec, "PRE_PATH", "") + '|'
                        + ini.string(sec, "POST_PATH", "");
            }
            const QStringList wanted = {"5|" + usb + '/' + name + '|' + copy, "8|" + usb + '/' + name + '|'};
            if (found == wanted) continue;
            ++wrong;
            ADD_FAILURE() << name.toStdString() << " has\n  " << found.join("\n  ").toStdString();
        }
        EXPECT_EQ(wrong, 0);
        expectProtocolTellsEachOnce(when.c_str());
    };
    reset();
    const QByteArray trace = helper({"trace", watched});
    expectDone("an uninterrupted run");
    const auto steps = roadSteps(trace, watched);
    EXPECT_GE(steps.size(), 3u);
    for (const auto& [n, step] : steps) {
        const std::string when = "killed at " + step.toStdString();
        reset();
        bool finished = true;
        helper({"kill", QString::number(n), watched}, -1, &finished);
        EXPECT_FALSE(finished) << when;
        helper({}, -1, &finished);
        EXPECT_TRUE(finished) << when;
        expectDone(when);
    }
}

// Another maker's recorder, killed once its copies are in the destination, before its deletes; every copy
// there is then changed in its size. The next run copies each dictation again ("#0"): its history tells
// the first copy, the copy made again and the delete, each once.
TEST_F(TransferKillTest, TheRecorderRoadRecordsACopyMadeAgainBesideAChangedOneAsItsOwn)
{
    asRecorder();
    const QString watched = "d0000";
    const QString usb = work + "/usb", dest = work + "/boxes/anna";
    reset();
    auto steps = roadSteps(helper({"trace", watched}), watched);
    // Killed once its copy's name is flushed (the delete's steps that follow are left out).
    while (!steps.empty() && steps.back().second.startsWith("removing source|")) steps.pop_back();
    ASSERT_FALSE(steps.empty());
    ASSERT_TRUE(steps.back().second.startsWith("folder flushed|")) << steps.back().second.toStdString();
    reset();
    bool finished = true;
    helper({"kill", QString::number(steps.back().first), watched}, -1, &finished);
    ASSERT_FALSE(finished);
    ASSERT_EQ(QDir(usb).entryList({"*.dss"}, QDir::Files).size(), qsizetype(audio.size()));
    ASSERT_EQ(growCopies({dest}, -1).size(), audio.size());
    helper({}, -1, &finished);
    ASSERT_TRUE(finished);

    EXPECT_TRUE(QDir(usb).entryList({"*.dss"}, QDir::Files).isEmpty());
    Client reader(work + "/server", work + "/Users.ini");
    int wrong = 0;
    for (const auto& [name, bytes] : audio) {
        const QString source = usb + '/' + name, copy = dest + '/' + name, again = dest + '/' + name.left(5) + "#0.dss";
        EXPECT_EQ(audioOf(copy), bytes + "+") << name.toStdString();
        EXPECT_EQ(audioOf(again), bytes) << name.toStdString();
        platform::IniFile ini(reader.LogFileNameOfDssFileName(copy));
        QStringList found;
        for (const QString& record : recordsOf(ini)) found << record.section(" | ", 0, 2);
        const QStringList wanted = {QStringList {"5", source, copy}.join(" | "),
            QStringList {"5", source, again}.join(" | "), QStringList {"8", source, ""}.join(" | ")};
        if (found == wanted) continue;
        if (++wrong > 3) continue;
        ADD_FAILURE() << name.toStdString() << " has\n  " << found.join("\n  ").toStdString() << "\nwanted\n  "
                      << wanted.join("\n  ").toStdString();
    }
    EXPECT_EQ(wrong, 0);
}

// Two programs move the dictations of their own cards into one set of inboxes and histories at once;
// both are killed at random moments, and both run again.
TEST_F(TransferKillTest, TwoProgramsOnOneInboxAndHistoryFolderRecordEachOperationOnce)
{
    history = true;
    cards = {"cardA/DSS", "cardB/DSS"};
    const quint32 seed = QRandomGenerator::global()->generate();
    std::printf("[   INFO   ] kill moments seeded with %u\n", seed);
    QRandomGenerator random(seed);
    auto both = [&](int killAfterMs) {
        std::vector<std::unique_ptr<QProcess>> runs;
        for (const QString& card : cards) {
            auto& p = runs.emplace_back(std::make_unique<QProcess>());
            p->setProcessEnvironment(environment(card));
            p->start(testsupport::binaryDir() + "/vessikon_transfer_helper", {work});
        }
        QElapsedTimer started;
        started.start();
        for (auto& p : runs) EXPECT_TRUE(p->waitForStarted(10000));
        for (auto& p : runs) {
            // Both are killed at the same moment of their runs.
            if (killAfterMs >= 0 && p->state() != QProcess::NotRunning
                && !p->waitForFinished(std::max<int>(1, killAfterMs - int(started.elapsed()))))
                p->kill();
            if (p->state() != QProcess::NotRunning) {
                EXPECT_TRUE(p->waitForFinished(120000));
            }
        }
    };
    reset();
    QElapsedTimer t;
    t.start();
    both(-1);
    const int full = std::max<int>(50, int(t.elapsed()));
    EXPECT_EQ(verifyHistories("two uninterrupted runs"), 0);
    for (int k = 0; k < 4; ++k) {
        const int at = random.bounded(full);
        const std::string when = "both killed after " + std::to_string(at) + " ms (seed " + std::to_string(seed) + ")";
        reset();
        both(at);
        verify(when.c_str());
        both(-1);
        EXPECT_EQ(verify(when.c_str()), 0);
        for (const QString& card : cards)
            EXPECT_TRUE(QDir(work + '/' + card).entryList({"*.dss"}, QDir::Files).isEmpty()) << when;
        EXPECT_EQ(verifyHistories(when.c_str()), 0);
    }
}

} // namespace
