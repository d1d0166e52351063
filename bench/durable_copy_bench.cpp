// A durable copy of 1,000 dictations of 60 KB by the file job, as the transfer program copies (checked:
// each copy read back from the disk and compared before it gets its name; flushed, named, its folder
// flushed), against `cp -r src dst && sync` of the same tree, and against the same job unchecked. The
// sides take turns in starting first, each into a fresh folder, with nothing dirty at its start and the
// sources in the page cache for all. Reports min/median/max of each side (ms), the ratio of the medians
// and the machine's load. The working folder must be on a disk (the current folder by default, or
// DURABLE_COPY_DIR): on tmpfs a flush costs nothing.
//
//   build/default/bin/durable_copy_bench [--benchmark_filter=...]
//   taskset -c 0,1 build/default/bin/durable_copy_bench     (two cores)
#include "base/CFileFnc.h"

#include "BenchTools.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstring>

#include <benchmark/benchmark.h>

namespace {

using namespace bench;

constexpr int kFiles = 1000;
constexpr int kSize = 60 * 1024;

QString workFolder()
{
    const QByteArray dir = qgetenv("DURABLE_COPY_DIR");
    return dir.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(dir);
}

// The transfer program's copy of a batch: unique names, cleared attributes, a copy an interrupted run
// left taken as it is, and (checked) each copy read back and compared.
double jobCopy(const QStringList& files, const QString& to, bool checked)
{
    const double t0 = now();
    FileJob job;
    job.operation = FileJob::Copy;
    job.options = FileJobOption::UniqueNames | FileJobOption::ClearAttributes | FileJobOption::SkipProtectionTest
        | FileJobOption::TakeArrivedCopies | FileJobOption::KeepSourceMarks;
    if (checked) job.options |= FileJobOption::Verify;
    QDir().mkpath(to);
    for (const QString& f : files) {
        job.sources.push_back(f);
        job.targets.push_back(to);
    }
    const FileJobResult r = CFileFnc::RunJob(job);
    if (!r.ok()) std::abort();
    for (const PairOutcome& o : r.pairs) {
        if (!o.written || !o.flushed || o.verified != checked) std::abort();
    }
    return now() - t0;
}

double cpSync(const QString& src, const QString& to)
{
    const double t0 = now();
    run({"cp", "-r", src.toStdString(), to.toStdString()});
    run({"sync"});
    return now() - t0;
}

void BM_DurableCopyVsCpSync(benchmark::State& state)
{
    QTemporaryDir dir(workFolder() + "/durable-copy-bench-XXXXXX");
    if (!dir.isValid()) {
        state.SkipWithError("no working folder");
        return;
    }
    const QString src = dir.path() + "/src";
    const QStringList files = makeDictations(src, kFiles, kSize);
    run({"sync"});
    Samples checked, unchecked, tool, ratios, uncheckedRatios;
    double load = 0;
    int round = 0;
    for (auto _ : state) {
        const QString target[3] = {dir.path() + "/job", dir.path() + "/plain", dir.path() + "/cp"};
        for (int k = 0; k < 3; ++k) {
            const int side = (round + k) % 3;
            if (side == 0) checked.add(jobCopy(files, target[0], true));
            if (side == 1) unchecked.add(jobCopy(files, target[1], false));
            if (side == 2) tool.add(cpSync(src, target[2]));
            // The next side starts with nothing dirty, into a fresh folder.
            state.PauseTiming();
            QDir(target[side]).removeRecursively();
            run({"sync"});
            state.ResumeTiming();
        }
        state.SetIterationTime(checked.values.back());
        // The sides of one round ran next to each other, under the same load.
        ratios.add(checked.values.back() / tool.values.back());
        uncheckedRatios.add(unchecked.values.back() / tool.values.back());
        load += load1();
        ++round;
    }
    reportSamples(state, "job_ms", checked, 1000);
    reportSamples(state, "unchecked_ms", unchecked, 1000);
    reportSamples(state, "cp_sync_ms", tool, 1000);
    reportSamples(state, "ratio", ratios, 1);
    state.counters["ratio_of_medians"] = checked.median() / tool.median();
    reportSamples(state, "unchecked_ratio", uncheckedRatios, 1);
    state.counters["load1"] = round > 0 ? load / round : 0;
}

// The job alone, checked (argument 1) or not, for a profiler or strace (--benchmark_filter=Alone): nothing
// else runs in the process meanwhile. Its steps split each run: decide, copy and mark up to the flush of
// the data (copy_ms), the flush (flush_ms), reading back and comparing up to the first name given
// (compare_ms), the names given with the comparisons still running (name_ms: flushed to the last name),
// flushing the folder and the rest (publish_ms: the last name to the end).
void BM_JobAlone(benchmark::State& state)
{
    const bool checked = state.range(0) != 0;
    QTemporaryDir dir(workFolder() + "/durable-copy-bench-XXXXXX");
    const QStringList files = makeDictations(dir.path() + "/src", kFiles, kSize);
    run({"sync"});
    Samples copy, flush, compare, names, publish;
    double start = 0, flushing = 0, flushed = 0, named = 0, lastNamed = 0;
    FileFncTesting::SetStepHook([&](const char* step, const QString&) {
        if (std::strcmp(step, "data flushed") == 0) flushed = now();
        if (std::strcmp(step, "published") == 0) {
            lastNamed = now();
            if (named == 0) named = lastNamed;
        }
    });
    FileFncTesting::SetCopyFaultHook([&](const QString&, const QString&) {
        flushing = now(); // the last copy written
        return 0;
    });
    for (auto _ : state) {
        named = 0;
        ProfileWindow::on(true);
        start = now();
        const double took = jobCopy(files, dir.path() + "/job", checked);
        ProfileWindow::on(false);
        state.SetIterationTime(took);
        copy.add(flushing - start);
        flush.add(flushed - flushing);
        compare.add(named - flushed);
        names.add(lastNamed - flushed);
        publish.add(start + took - lastNamed);
        state.PauseTiming();
        QDir(dir.path() + "/job").removeRecursively();
        run({"sync"});
        state.ResumeTiming();
    }
    FileFncTesting::SetStepHook(nullptr);
    FileFncTesting::SetCopyFaultHook(nullptr);
    reportSamples(state, "copy_ms", copy, 1000);
    reportSamples(state, "flush_ms", flush, 1000);
    reportSamples(state, "compare_ms", compare, 1000);
    reportSamples(state, "name_ms", names, 1000);
    reportSamples(state, "publish_ms", publish, 1000);
    state.counters["load1"] = load1();
}

} // namespace

BENCHMARK(BM_DurableCopyVsCpSync)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JobAlone)->Arg(1)->Arg(0)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
