// The job as its observers and callers see it: one outcome per pair with the name the job used, one start
// and one end per run, and a stop asked by an observer.
#include "base/CFileFnc.h"
#include "base/FileJob.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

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

TEST(FileJob, TheShellWordDecodesIntoNamedOptions)
{
    const struct
    {
        int word;
        FileJobOptions options;
    } cases[] = {
        {0x0, {}},
        {CFileFnc::FOF_ALLOWUNDO, FileJobOption::AllowUndo},
        {CFileFnc::FOF_RENAMEONCOLLISION | CFileFnc::FOF_SILENT, FileJobOption::RenameOnCollision},
        {0x94, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(CFileFnc::ShellOptions(c.word), c.options) << c.word;
    const FileJobOptions o = CFileFnc::OperateOptions(true, 0, true, false, false, true);
    EXPECT_EQ(o, FileJobOptions(FileJobOption::AllowUndo | FileJobOption::TargetsOnCard));
}
