// Headers of 10,000 dictation files in one folder against a plain read of their first 1,536 bytes.
#include "dictfile/frames/CDssFile.h"
#include "dictfile/container/DssHeaderFile.h"
#include "dictfile/DictationBlocks.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// Writes one seed dictation with a filled header, copies it to numbered files in a temporary
// folder, and times two passes over them: readHeaders() loads each header, readPlain() only opens,
// reads and closes. folder() builds the set on its first call and all three benchmarks share it.
// Each pass returns a sum so that its work has a result the compiler must keep.
constexpr int kFiles = 10000;

struct Folder
{
    QTemporaryDir dir;
    std::vector<QString> paths;
    std::vector<QByteArray> native;
    Folder()
    {
        const QString seed = dir.path() + QStringLiteral("/seed.dss");
        {
            // The inner block ends the file object's life before the seed is read back below.
            CDssFile file;
            file.SaveAs(seed, true);
            CDssHeader& h = file.GetHeader();
            h.SetAuthor(QStringLiteral("AUTHOR"));
            h.SetTypist(QStringLiteral("TYPIST"));
            h.Block2().SetTheme(QStringLiteral("Subject of the dictation"));
            h.DataRows().AddRow(QStringLiteral("ID"), QStringLiteral("4711"));
            h.SetMsgAuthor(QStringLiteral("Please call back"));
        }
        QFile seedFile(seed);
        seedFile.open(QIODevice::ReadOnly);
        QByteArray bytes = seedFile.readAll();
        // Adds 32,768 bytes, so each file is longer than the 1,536 bytes the plain pass asks for.
        bytes.append(QByteArray(64 * 512, char(0x11))); // some audio
        for (int i = 0; i < kFiles; ++i) {
            const QString p = dir.path() + QStringLiteral("/D%1.dss").arg(i, 5, 10, QLatin1Char('0'));
            QFile f(p);
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
            paths.push_back(p);
            // Converted once here, so the plain pass does not pay for turning a QString into a
            // path.
            native.push_back(p.toLocal8Bit());
        }
    }
};

Folder& folder()
{
    static Folder f;
    return f;
}

int64_t readHeaders()
{
    int64_t sum = 0;
    for (const QString& p : folder().paths) sum += DssHeader::LoadFromFile(p).GetStatus();
    return sum;
}

int64_t readPlain()
{
    int64_t sum = 0;
    char buf[1536];
    for (const QByteArray& p : folder().native) {
        const int fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC);
        // A file that cannot be opened adds nothing. With all files read in full the sum is 10,000
        // times 1,536, or 15,360,000.
        if (fd < 0) continue;
        sum += ::read(fd, buf, sizeof buf);
        ::close(fd);
    }
    return sum;
}

void BM_HeaderScan(benchmark::State& state)
{
    // Builds the files before timing starts; otherwise the first iteration could include writing
    // them.
    folder();
    for (auto _ : state) benchmark::DoNotOptimize(readHeaders());
    state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_PlainRead1536(benchmark::State& state)
{
    folder();
    for (auto _ : state) benchmark::DoNotOptimize(readPlain());
    state.SetItemsProcessed(state.iterations() * kFiles);
}

double threadCpuSeconds()
{
    // This clock counts the calling thread only, so work done on another thread would not show in
    // cpu_ratio.
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Both in one run, alternating, so the ratio sees the same cache and machine state. The CPU time of the
// thread gives the steadier ratio on a shared machine, where wall time also counts waiting for a core.
void BM_HeaderToPlainRatio(benchmark::State& state)
{
    folder();
    using clock = std::chrono::steady_clock;
    double header = 0, plain = 0, headerCpu = 0, plainCpu = 0;
    for (auto _ : state) {
        const double c0 = threadCpuSeconds();
        auto t0 = clock::now();
        // The plain pass goes first in each round, so the header pass follows a fresh read of the
        // start of the same files.
        benchmark::DoNotOptimize(readPlain());
        auto t1 = clock::now();
        const double c1 = threadCpuSeconds();
        benchmark::DoNotOptimize(readHeaders());
        auto t2 = clock::now();
        const double c2 = threadCpuSeconds();
        plain += std::chrono::duration<double>(t1 - t0).count();
        header += std::chrono::duration<double>(t2 - t1).count();
        plainCpu += c1 - c0;
        headerCpu += c2 - c1;
    }
    // Seconds over all rounds become microseconds per file: 4 s over 20 rounds is 0.2 s a round,
    // or 20 us for each of 10,000 files.
    state.counters["header_us_per_file"] = header / double(state.iterations()) / kFiles * 1e6;
    state.counters["plain_us_per_file"] = plain / double(state.iterations()) / kFiles * 1e6;
    state.counters["ratio"] = header / plain;
    state.counters["cpu_ratio"] = headerCpu / plainCpu;
}

} // namespace

BENCHMARK(BM_HeaderScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead1536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeaderToPlainRatio)->Unit(benchmark::kMillisecond)->Iterations(20);
