// A large user definition file: 5,000 sections of 30 keys; the memory of a file of many small sections.
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kSections = 5000;
constexpr int kKeys = 30;

struct Fixture
{
    QTemporaryDir dir;
    QString path;
    QString copyPath;
    Fixture()
    {
        path = dir.filePath("Users.ini");
        copyPath = dir.filePath("Copy.ini");
        QByteArray text;
        for (int s = 0; s < kSections; ++s) {
            text += "[user" + QByteArray::number(s) + "]\r\n";
            for (int k = 0; k < kKeys; ++k)
                text += "KEY_" + QByteArray::number(k) + "=value " + QByteArray::number(s * kKeys + k) + "\r\n";
        }
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_Load(benchmark::State& state)
{
    for (auto _ : state) {
        platform::IniFile ini(fixture().path);
        benchmark::DoNotOptimize(ini.hasSection("user1"));
    }
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

void BM_100000Lookups(benchmark::State& state)
{
    platform::IniFile ini(fixture().path);
    ini.hasSection("user0");
    std::mt19937 rng(1);
    QList<QPair<QString, QString>> names;
    for (int i = 0; i < 1000; ++i)
        names.append({QStringLiteral("USER%1").arg(rng() % kSections), QStringLiteral("key_%1").arg(rng() % kKeys)});
    for (auto _ : state) {
        for (int i = 0; i < 100000; ++i) {
            const auto& n = names.at(i % names.size());
            benchmark::DoNotOptimize(ini.value(n.first, n.second));
        }
    }
}
BENCHMARK(BM_100000Lookups)->Unit(benchmark::kMillisecond);

// The same inside one pinned version (no freshness check per key).
void BM_100000LookupsPinned(benchmark::State& state)
{
    platform::IniFile ini(fixture().path);
    std::mt19937 rng(1);
    QList<QPair<QString, QString>> names;
    for (int i = 0; i < 1000; ++i)
        names.append({QStringLiteral("USER%1").arg(rng() % kSections), QStringLiteral("key_%1").arg(rng() % kKeys)});
    platform::IniFile::Pin pin(ini);
    for (auto _ : state) {
        for (int i = 0; i < 100000; ++i) {
            const auto& n = names.at(i % names.size());
            benchmark::DoNotOptimize(ini.value(n.first, n.second));
        }
    }
}
BENCHMARK(BM_100000LookupsPinned)->Unit(benchmark::kMillisecond);

void BM_ChangeOneKey(benchmark::State& state)
{
    platform::IniFile ini(fixture().path);
    ini.hasSection("user0");
    int i = 0;
    for (auto _ : state) {
        if (!ini.setValue("user2500", "KEY_15", QString::number(i++ % 10))) state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_ChangeOneKey)->Unit(benchmark::kMillisecond);

// The yardstick: read the file and write a copy of it.
void BM_PlainCopy(benchmark::State& state)
{
    for (auto _ : state) {
        QFile::remove(fixture().copyPath);
        if (!QFile::copy(fixture().path, fixture().copyPath)) state.SkipWithError("copy failed");
    }
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);

// Memory of parsing a file of 50,000 sections with one key each: the heap it keeps after the parse
// (mallinfo2) and the peak resident size it adds (measured in a child process).
constexpr int kSmallSections = 50000;

QString manySectionsFile()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath("Sections.ini");
        QByteArray text;
        for (int s = 0; s < kSmallSections; ++s)
            text += "[S" + QByteArray::number(s) + "]\r\nK=" + QByteArray::number(s) + "\r\n";
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        return p;
    }();
    return path;
}

size_t heapInUse()
{
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

long peakRssKb()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

void BM_MemoryOf50000Sections(benchmark::State& state)
{
    const QString path = manySectionsFile();
    const double fileSize = double(QFileInfo(path).size());
    // The peak first, in a child whose heap holds nothing freed that the parse could reuse.
    malloc_trim(0);
    int pipeFd[2];
    long peakKb = -1;
    if (pipe(pipeFd) == 0) {
        const pid_t pid = fork();
        if (pid == 0) {
            const long before = peakRssKb();
            platform::IniFile ini(path);
            ini.hasSection("S1");
            const long delta = peakRssKb() - before;
            (void)!write(pipeFd[1], &delta, sizeof delta);
            _exit(0);
        }
        close(pipeFd[1]);
        if (read(pipeFd[0], &peakKb, sizeof peakKb) != sizeof peakKb) peakKb = -1;
        close(pipeFd[0]);
        waitpid(pid, nullptr, 0);
    }
    double kept = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        platform::IniFile ini(path);
        benchmark::DoNotOptimize(ini.hasSection("S49999"));
        kept = double(heapInUse() - before);
    }
    state.counters["file_bytes"] = fileSize;
    state.counters["heap_kept_bytes"] = kept;
    state.counters["heap_per_file_byte"] = kept / fileSize;
    state.counters["peak_rss_delta_bytes"] = double(peakKb) * 1024;
    state.counters["peak_per_file_byte"] = double(peakKb) * 1024 / fileSize;
}
BENCHMARK(BM_MemoryOf50000Sections)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
