// A transfer killed at any moment loses no dictation: it is whole in its source or in its inbox, no
// half-written file bears a dictation's name, and the next run completes. The transfer runs in a
// helper program that kills itself at each step of one file's road, or is killed at random moments.
#include "TransferFixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <map>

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
    std::map<QString, QByteArray> audio; // name -> audio bytes
    std::map<QString, QString> owner; // name -> ident
    std::unique_ptr<platform::ServiceRoot> services;

    void SetUp() override
    {
        services = std::make_unique<platform::ServiceRoot>();
        dictfile::installDefaults(*services);
        // One dictation by the writer; the others are copies with their own identity and audio bytes.
        const QString model = dir.file("model.dss");
        ASSERT_TRUE(writeDictation(model, "anna", {}, 100, 1, 2000));
        const QByteArray bytes = testsupport::readFile(model);
        QDir().mkpath(originals);
        for (int i = 0; i < kDictations; ++i) {
            const QString name = QString::asprintf("d%04d.dss", i);
            QByteArray b = bytes;
            b.replace(b.size() - 8, 8, QByteArray::number(100000000 + i).right(8));
            const QString path = originals + '/' + name;
            ASSERT_TRUE(testsupport::writeFile(path, b));
            ASSERT_TRUE(setFields(path, kAuthors[i % 3], {}, 100));
            audio[name] = audioOf(path);
            owner[name] = kAuthors[i % 3];
        }
    }
    void TearDown() override { services.reset(); }

    // A fresh card with every dictation, empty inboxes, no history.
    void reset()
    {
        QDir(work).removeRecursively();
        QDir().mkpath(work + "/card/DSS");
        QDir().mkpath(work + "/server");
        QDir().mkpath(work + "/tmp");
        Client::writeUsers(work, kAuthors);
        // Links: a run only reads and deletes its sources (and none of these gets a mark).
        for (const auto& [name, bytes] : audio) {
            const QString from = originals + '/' + name, to = work + "/card/DSS/" + name;
            if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
                QFile::copy(from, to);
        }
    }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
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
        for (const QString& f : QDir(work + "/card/DSS").entryList(QDir::Files | QDir::Hidden))
            check(work + "/card/DSS", f);
        for (const QString& id : kAuthors)
            for (const QString& f : QDir(work + "/boxes/" + id).entryList(QDir::Files | QDir::Hidden)) {
                check(work + "/boxes/" + id, f);
                const QString base = f.startsWith('.') ? QString() : f.left(5) + ".dss";
                if (!base.isEmpty()) EXPECT_EQ(owner[base], id) << f.toStdString();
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
        EXPECT_TRUE(QDir(work + "/card/DSS").entryList({"*.dss"}, QDir::Files).isEmpty()) << when;
        // The temporary folders of the killed run and of this one are gone.
        EXPECT_TRUE(QDir(work + "/tmp").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() <= 1) << when;
        EXPECT_TRUE(filesBelow(work + "/tmp").isEmpty()) << when;
        EXPECT_EQ(duplicates, 0) << when; // a copy that arrived before the kill is taken, not made again
    }
};

TEST_F(TransferKillTest, NoDictationIsLostWhereverTheRunIsKilled)
{
    const QString watched = "d0150";
    reset();
    const QByteArray trace = helper({"trace", watched});
    QList<QByteArray> steps;
    for (const QByteArray& line : trace.split('\n'))
        if (line.contains('|')) steps << line;
    // The file's road: its own steps, those of the folders it passes and the entry's steps.
    QSet<QString> road;
    for (const QByteArray& line : steps) {
        const QString path = QString::fromUtf8(line.mid(line.indexOf('|') + 1));
        if (path.contains(watched)) road << QFileInfo(path).absolutePath() + '/';
    }
    int killed = 0;
    for (int n = 1; n <= steps.size(); ++n) {
        const QString path = QString::fromUtf8(steps[n - 1].mid(steps[n - 1].indexOf('|') + 1));
        if (path.endsWith('/') && !road.contains(path)) continue;
        ++killed;
        const std::string when = "killed at " + steps[n - 1].toStdString();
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

} // namespace
