// Copying and moving 1,000 dictations of 60 KB with a file-operation job, against cp -r / mv of the same
// tree. Each benchmark reports both times and their ratio (job / tool) as counters.
#include "base/CFileFnc.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

namespace {

constexpr int kFiles = 1000;
constexpr int kSize = 60 * 1024;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void run(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

void makeTree(const QString& folder)
{
    QDir().mkpath(folder);
    QByteArray data(kSize, '\0');
    for (int i = 0; i < kFiles; ++i) {
        for (int k = 0; k < kSize; ++k) data[k] = char((k * 31 + i) & 0xFF);
        QFile f(folder + QString::asprintf("/D%04d.dss", i));
        f.open(QIODevice::WriteOnly);
        f.write(data);
    }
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

QString otherFileSystem(const QString& base)
{
    struct stat a
    {
    }, b {};
    if (stat("/dev/shm", &b) != 0 || stat(QFile::encodeName(base).constData(), &a) != 0 || a.st_dev == b.st_dev)
        return {};
    return QStringLiteral("/dev/shm");
}

void BM_CopyVsCp(benchmark::State& state)
{
    QTemporaryDir dir(QDir::currentPath() + "/fileops-bench-XXXXXX");
    const QString src = dir.path() + "/src";
    makeTree(src);
    double job = 0, tool = 0;
    int n = 0;
    for (auto _ : state) {
        const QString a = dir.path() + "/job", b = dir.path() + "/cp";
        const double dj = jobRun(CFileFnc::OP_COPY, src, a);
        const double t0 = now();
        run({"cp", "-r", src.toStdString(), b.toStdString()});
        const double dt = now() - t0;
        state.SetIterationTime(dj);
        job += dj;
        tool += dt;
        ++n;
        state.PauseTiming();
        QDir(a).removeRecursively();
        QDir(b).removeRecursively();
        state.ResumeTiming();
    }
    report(state, job, tool, n);
}

void BM_MoveVsMv(benchmark::State& state)
{
    QTemporaryDir dir(QDir::currentPath() + "/fileops-bench-XXXXXX");
    const QString a = dir.path() + "/a", b = dir.path() + "/b";
    makeTree(a);
    double job = 0, tool = 0;
    int n = 0;
    for (auto _ : state) {
        const double dj = jobRun(CFileFnc::OP_MOVE, a, b); // a -> b, file by file
        const double t0 = now();
        run({"mv", "-T", b.toStdString(), a.toStdString()}); // and back with one rename of the folder
        const double dt = now() - t0;
        state.SetIterationTime(dj);
        job += dj;
        tool += dt;
        ++n;
    }
    report(state, job, tool, n);
}

void BM_MoveAcrossFileSystemsVsCp(benchmark::State& state)
{
    QTemporaryDir dir(QDir::currentPath() + "/fileops-bench-XXXXXX");
    const QString other = otherFileSystem(dir.path());
    if (other.isEmpty()) {
        state.SkipWithError("no second file system");
        return;
    }
    QTemporaryDir far(other + "/fileops-bench-XXXXXX");
    const QString src = dir.path() + "/src";
    double job = 0, tool = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        makeTree(src);
        state.ResumeTiming();
        const double dj = jobRun(CFileFnc::OP_MOVE, src, far.path() + "/job");
        state.PauseTiming();
        makeTree(src);
        state.ResumeTiming();
        const double t0 = now();
        run({"cp", "-r", src.toStdString(), (far.path() + "/cp").toStdString()});
        run({"rm", "-r", src.toStdString()});
        const double dt = now() - t0;
        state.SetIterationTime(dj);
        job += dj;
        tool += dt;
        ++n;
        state.PauseTiming();
        QDir(far.path() + "/job").removeRecursively();
        QDir(far.path() + "/cp").removeRecursively();
        state.ResumeTiming();
    }
    report(state, job, tool, n);
}

} // namespace

BENCHMARK(BM_CopyVsCp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_MoveVsMv)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_MoveAcrossFileSystemsVsCp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
