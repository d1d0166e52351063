// File-operation jobs against the tools a user would otherwise use, on the same files in one run. Each
// benchmark reports both times and their ratio (job / tool) as counters.
// - durable copy of 1,000 dictations of 60 KB against cp -r and sync of the same tree;
// - move of 1,000 dictations within one file system against one mv of the same files (file by file,
//   not a rename of their folder);
// - move of 1,000 dictations from tmpfs (/dev/shm, the card's place) onto the disk file system of the
//   working folder against mv of the same files followed by sync. The target must be a disk: on tmpfs a
//   flush costs nothing.
#include "base/CFileFnc.h"

#include "BenchTools.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace bench;

constexpr int kFiles = 1000;
constexpr int kSize = 60 * 1024;

// mv <every file of from> <to>/: one process that moves the files one by one.
void mvFiles(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    std::vector<std::string> args {"mv", "-t", to.toStdString()};
    for (const QString& n : QDir(from).entryList(QDir::Files, QDir::Name))
        args.push_back((from + '/' + n).toStdString());
    run(args);
}

double jobRun(CFileFnc::TAG_OPERATIONS op, const QString& from, const QString& to)
{
    const double t0 = now();
    CFileFnc job(op, nullptr, QStringLiteral("BENCH"));
    const QStringList names = QDir(from).entryList(QDir::Files, QDir::Name);
    QDir().mkpath(to);
    for (const QString& n : names) job.AddFile(from + '/' + n, to, false, true, false);
    if (job.Operate(false, 0x94, nullptr, false, false, false, true) != 0) std::abort();
    return now() - t0;
}

void report(benchmark::State& state, double job, double tool, int iterations)
{
    state.counters["job_ms"] = job * 1000 / iterations;
    state.counters["tool_ms"] = tool * 1000 / iterations;
    state.counters["ratio"] = job / tool;
}

// A durable copy (each copy flushed before it gets its name) against cp -r && sync, the sides taking
// turns in starting first.
void BM_CopyVsCpSync(benchmark::State& state)
{
    QTemporaryDir dir(QDir::currentPath() + "/fileops-bench-XXXXXX");
    const QString src = dir.path() + "/src";
    makeDictations(src, kFiles, kSize);
    run({"sync"});
    Samples job, tool;
    int round = 0;
    for (auto _ : state) {
        const QString a = dir.path() + "/job", b = dir.path() + "/cp";
        for (int k = 0; k < 2; ++k) {
            if ((round + k) % 2 == 0) {
                job.add(jobRun(CFileFnc::OP_COPY, src, a));
            } else {
                const double t0 = now();
                run({"cp", "-r", src.toStdString(), b.toStdString()});
                run({"sync"});
                tool.add(now() - t0);
            }
        }
        state.SetIterationTime(job.values.back());
        state.PauseTiming();
        QDir(a).removeRecursively();
        QDir(b).removeRecursively();
        run({"sync"});
        ++round;
        state.ResumeTiming();
    }
    reportSamples(state, "job_ms", job, 1000);
    reportSamples(state, "tool_ms", tool, 1000);
    state.counters["ratio"] = job.median() / tool.median();
    state.counters["load1"] = load1();
}

void BM_MoveVsMvFileByFile(benchmark::State& state)
{
    QTemporaryDir dir(QDir::currentPath() + "/fileops-bench-XXXXXX");
    const QString a = dir.path() + "/a", b = dir.path() + "/b";
    makeDictations(a, kFiles, kSize);
    double job = 0, tool = 0;
    int n = 0;
    for (auto _ : state) {
        const double dj = jobRun(CFileFnc::OP_MOVE, a, b); // a -> b
        const double t0 = now();
        mvFiles(b, a); // and back
        const double dt = now() - t0;
        state.SetIterationTime(dj);
        job += dj;
        tool += dt;
        ++n;
    }
    report(state, job, tool, n);
}

void BM_MoveTmpfsToDiskVsMvSync(benchmark::State& state)
{
    QTemporaryDir dir(QDir::currentPath() + "/fileops-bench-XXXXXX");
    QTemporaryDir card(QStringLiteral("/dev/shm/fileops-bench-XXXXXX"));
    if (!card.isValid() || deviceOf(card.path()) == deviceOf(dir.path())) {
        state.SkipWithError("no tmpfs beside the disk");
        return;
    }
    const QString src = card.path() + "/src";
    double job = 0, tool = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        makeDictations(src, kFiles, kSize);
        run({"sync"}); // both start with nothing dirty
        state.ResumeTiming();
        const double dj = jobRun(CFileFnc::OP_MOVE, src, dir.path() + "/job");
        state.PauseTiming();
        makeDictations(src, kFiles, kSize);
        run({"sync"});
        state.ResumeTiming();
        const double t0 = now();
        mvFiles(src, dir.path() + "/mv");
        run({"sync"});
        const double dt = now() - t0;
        state.SetIterationTime(dj);
        job += dj;
        tool += dt;
        ++n;
        state.PauseTiming();
        QDir(dir.path() + "/job").removeRecursively();
        QDir(dir.path() + "/mv").removeRecursively();
        state.ResumeTiming();
    }
    report(state, job, tool, n);
}

} // namespace

// Planning alone: 1,000 pairs entered into a copy job with unique names, as a transfer's job does, into a
// folder where every tenth name is taken (case differing), so that some pairs take "#n" names. Nothing is
// copied; reports min/median/max of the planning per round.
void BM_PlanPairs(benchmark::State& state)
{
    QTemporaryDir dir(QStringLiteral("/dev/shm/plan-bench-XXXXXX"));
    const QString src = dir.path() + "/src", to = dir.path() + "/to";
    QDir().mkpath(src);
    QDir().mkpath(to);
    QStringList sources;
    for (int i = 0; i < kFiles; ++i) {
        const QString name = QStringLiteral("D%1.dss").arg(i, 5, 10, QChar('0'));
        QFile(src + '/' + name).open(QIODevice::WriteOnly);
        sources << src + '/' + name;
        if (i % 10 == 0) QFile(to + '/' + name.toUpper()).open(QIODevice::WriteOnly);
    }
    Samples plan;
    for (auto _ : state) {
        const double t0 = now();
        CFileFnc job(CFileFnc::OP_COPY, nullptr, QStringLiteral("BENCH"));
        for (const QString& s : sources) job.AddFile(s, to, false, true, false);
        benchmark::DoNotOptimize(job.Sources().size());
        const double t = now() - t0;
        plan.add(t);
        state.SetIterationTime(t);
    }
    reportSamples(state, "plan_ms", plan, 1000);
}

BENCHMARK(BM_CopyVsCpSync)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MoveVsMvFileByFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MoveTmpfsToDiskVsMvSync)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlanPairs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(31);
