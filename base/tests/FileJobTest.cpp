// The job as its observers and callers see it: one outcome per pair with the name the job used, one start
// and one end per run, and a stop asked by an observer.
#include "base/CFileFnc.h"
#include "base/FileJob.h"
#include "FileOpFakes.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

class Recorder : public IFileJobObserver
{
public:
    int started = 0;
    int finished = 0;
    int stopAt = -1; // answers no before this pair
    std::vector<PairOutcome> pairs;
    FileJobResult last;
    void jobStarted(const FileJob&) override { ++started; }
    bool pairStarting(const FileJob&, size_t index, size_t) override { return int(index) != stopAt; }
    void pairDone(const FileJob&, const PairOutcome& o) override { pairs.push_back(o); }
    void jobFinished(const FileJob&, const FileJobResult& r) override
    {
        ++finished;
        last = r;
    }
};

struct Folders
{
    TempDir dir;
    QString src = dir.file("src");
    QString dst = dir.file("dst");
    Folders()
    {
        QDir().mkpath(src);
        QDir().mkpath(dst);
    }
};

} // namespace

TEST(FileJob, ObserversSeeEachPairWithTheNameUsedAndOneEnd)
{
    Folders f;
    writeFile(f.src + "/a.dss", "aaaa");
    writeFile(f.src + "/b.dss", "bbbb");
    writeFile(f.dst + "/b.dss", "someone else's"); // b must take the next free name
    CFileFnc job(CFileFnc::OP_COPY, nullptr, QString());
    job.AddFile(f.src + "/a.dss", f.dst, false, false, false);
    job.AddFile(f.src + "/b.dss", f.dst + "/b.dss", false, false, false);
    job.AddFile(f.src + "/missing.dss", f.dst, false, false, false);
    Recorder rec;
    const FileJobResult r
        = job.Run(FileJobOption::Verify | FileJobOption::RenameOnCollision, std::vector<IFileJobObserver*> {&rec});

    EXPECT_EQ(rec.started, 1);
    EXPECT_EQ(rec.finished, 1);
    ASSERT_EQ(rec.pairs.size(), 3u);
    ASSERT_EQ(r.pairs.size(), 3u);
    EXPECT_EQ(r.result, FOR_FILE_NOT_FOUND);
    const PairOutcome& a = r.pairs[0];
    EXPECT_EQ(a.result, FOR_OK);
    EXPECT_TRUE(a.written && a.verified && a.flushed);
    EXPECT_FALSE(a.deleted);
    EXPECT_EQ(a.finalTarget, f.dst + "/a.dss");
    const PairOutcome& b = r.pairs[1];
    EXPECT_EQ(b.plannedTarget, f.dst + "/b.dss");
    EXPECT_EQ(b.finalTarget, f.dst + "/b#0.dss");
    EXPECT_EQ(testsupport::readFile(b.finalTarget), "bbbb");
    EXPECT_EQ(testsupport::readFile(f.dst + "/b.dss"), "someone else's");
    const PairOutcome& missing = r.pairs[2];
    EXPECT_EQ(missing.result, FOR_FILE_NOT_FOUND);
    EXPECT_FALSE(missing.written || missing.verified || missing.flushed);
    // The observers and the caller are told the same.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(rec.pairs[i].finalTarget, r.pairs[i].finalTarget);
    EXPECT_EQ(rec.last.result, r.result);
}

TEST(FileJob, MovesTellWhichSourcesWentAndAnObserverMayStopTheJob)
{
    Folders f;
    for (const char* n : {"a.dss", "b.dss", "c.dss"}) writeFile(f.src + "/" + n, n);
    CFileFnc job(CFileFnc::OP_MOVE, nullptr, QString());
    for (const char* n : {"a.dss", "b.dss", "c.dss"}) job.AddFile(f.src + "/" + n, f.dst, false, false, false);
    Recorder rec;
    rec.stopAt = 1;
    const FileJobResult r = job.Run({}, {&rec});

    EXPECT_TRUE(r.cancelled);
    EXPECT_NE(r.result, FOR_OK);
    ASSERT_EQ(r.pairs.size(), 3u);
    EXPECT_TRUE(r.pairs[0].deleted);
    EXPECT_FALSE(QFileInfo::exists(f.src + "/a.dss"));
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(r.pairs[i].result, FOR_CANCELLED);
        EXPECT_FALSE(r.pairs[i].deleted);
        EXPECT_TRUE(QFileInfo::exists(r.pairs[i].source));
    }
    EXPECT_EQ(rec.finished, 1);
}

// The shell's words and Operate's arguments on real files: undo sends a delete to the trash, a target that
// appears meanwhile takes the next free name only with FOF_RENAMEONCOLLISION (else the pair fails and the
// file found there stays), the other bits change nothing, and noRecords keeps the job out of the protocol.
// (The card arguments: CFileFncTest's card route.)
TEST(FileJob, TheShellWordAndOperateArgumentsChangeWhatTheJobDoes)
{
    const struct
    {
        int word;
        bool allowUndo;
        bool noRecords;
        bool trashed;
        bool renamed;
    } cases[] = {
        {0x0, false, false, false, false},
        {CFileFnc::FOF_ALLOWUNDO, false, false, true, false},
        {0x0, true, true, true, false},
        {CFileFnc::FOF_RENAMEONCOLLISION | CFileFnc::FOF_SILENT, false, false, false, true},
        {0x94, false, false, false, false},
    };
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.word) + (c.allowUndo ? " undo" : "") + (c.noRecords ? " quiet" : "");
        Folders f;
        ASSERT_TRUE(QDir().mkpath(f.dir.file("data")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(f.dir.file("data")));
        FakeLog log;
        ASSERT_TRUE(writeFile(f.src + "/a.dss", "new"));
        CFileFnc copy(CFileFnc::OP_COPY, &log, "T");
        copy.AddFile(f.src + "/a.dss", f.dst + "/a.dss", false, false, false);
        ASSERT_TRUE(writeFile(f.dst + "/a.dss", "someone else's")); // after the job was built
        const int copied = copy.Operate(c.allowUndo, c.word, nullptr, false, false, false, c.noRecords);
        EXPECT_EQ(readFile(f.dst + "/a.dss"), "someone else's") << what;
        EXPECT_EQ(copied == FOR_OK, c.renamed) << what;
        const QString used = copy.Outcomes().at(0).finalTarget;
        EXPECT_EQ(used != f.dst + "/a.dss", c.renamed) << what;
        if (c.renamed) {
            EXPECT_EQ(readFile(used), "new") << what;
        }

        CFileFnc remove(CFileFnc::OP_DELETE, &log, "T");
        remove.AddFile(f.src + "/a.dss", QString(), false, false, false);
        EXPECT_EQ(remove.Operate(c.allowUndo, c.word, nullptr, false, false, false, c.noRecords), FOR_OK) << what;
        EXPECT_FALSE(QFileInfo::exists(f.src + "/a.dss")) << what;
        EXPECT_EQ(QFileInfo::exists(f.dir.file("data/Trash/files/a.dss")), c.trashed) << what;
        EXPECT_EQ(log.entries.empty(), c.noRecords) << what;
    }
    qputenv("XDG_DATA_HOME", savedData);
}

// An observer is told once, before anything the job does can be seen: every source is still there and no
// target has its name, also for copies whose data is written on helper threads, and for moves by rename
// and deletes, which act as each pair is decided on.
TEST(FileJob, ObserversHearBeforeTheFirstChangeAnyoneCanSee)
{
    const struct Case
    {
        const char* name;
        CFileFnc::TAG_OPERATIONS op;
        int files;
    } cases[] = {
        {"a few copies", CFileFnc::OP_COPY, 2},
        {"copies written on helper threads", CFileFnc::OP_COPY, 40},
        {"moves by rename", CFileFnc::OP_MOVE, 3},
        {"deletes", CFileFnc::OP_DELETE, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folders f;
        QStringList sources;
        for (int i = 0; i < c.files; ++i) {
            sources << f.src + QString("/d%1.dss").arg(i);
            writeFile(sources.back(), QByteArray(1000 + i, 'x'));
        }
        struct Watch : IFileJobObserver
        {
            Folders* f = nullptr;
            QStringList sources;
            int told = 0, sourcesThen = 0, targetsThen = -1;
            void beforeVisible(const FileJob&) override
            {
                ++told;
                sourcesThen = int(std::count_if(
                    sources.begin(), sources.end(), [](const QString& s) { return QFileInfo::exists(s); }));
                targetsThen = int(QDir(f->dst).entryList({"*.dss"}, QDir::Files).size());
            }
        } watch;
        watch.f = &f;
        watch.sources = sources;
        CFileFnc job(c.op, nullptr, QString());
        for (const QString& s : sources)
            job.AddFile(s, c.op == CFileFnc::OP_DELETE ? QString() : f.dst, false, false, false);
        const FileJobResult r = job.Run({}, {&watch});
        EXPECT_EQ(r.result, FOR_OK);
        EXPECT_EQ(watch.told, 1);
        EXPECT_EQ(watch.sourcesThen, c.files);
        EXPECT_EQ(watch.targetsThen, 0);
        const int left
            = int(std::count_if(sources.begin(), sources.end(), [](const QString& s) { return QFileInfo::exists(s); }));
        EXPECT_EQ(left, c.op == CFileFnc::OP_COPY ? c.files : 0);
        EXPECT_EQ(QDir(f.dst).entryList({"*.dss"}, QDir::Files).size(), c.op == CFileFnc::OP_DELETE ? 0 : c.files);
    }
}
