// Counting a folder of 20,000 files for the folder properties page against a plain readdir and stat
// loop over the same folder. The ratio (page / loop) is reported as a counter; the goal is below 1.5.
#include "dictfile/dialogs/CDlgDVEigenschaften.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// Fills a temporary folder once, then times CountFolder() and plainLoop() over it in turn, each as
// the mean of five calls through seconds(). The path is encoded beforehand, so the plain loop is
// not charged for that.
constexpr int kFiles = 20000;

struct Folder
{
    QTemporaryDir dir;
    Folder()
    {
        for (int i = 0; i < kFiles; ++i) {
            QFile f(dir.filePath(QStringLiteral("D%1.dss").arg(i, 6, 10, QChar('0'))));
            f.open(QIODevice::WriteOnly);
            // Sizes run from 0 to 511 bytes and start over, so empty files occur too. The whole
            // set adds up to 5,102,320 bytes.
            f.write(QByteArray(i % 512, 'x'));
        }
        QDir(dir.path()).mkdir(QStringLiteral("sub"));
    }
};

Folder& folder()
{
    static Folder f;
    return f;
}

std::uint64_t plainLoop(const QByteArray& path)
{
    std::uint64_t total = 0;
    DIR* d = opendir(path.constData());
    while (const dirent* e = readdir(d)) {
        struct stat st
        { };
        const QByteArray full = path + '/' + e->d_name;
        // Leaves out sub and the entries . and .., which readdir also returns; an entry whose stat
        // fails adds nothing.
        if (stat(full.constData(), &st) == 0 && !S_ISDIR(st.st_mode)) total += std::uint64_t(st.st_size);
    }
    closedir(d);
    return total;
}

double seconds(auto&& fn, int rounds)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void BM_FolderProperties(benchmark::State& state)
{
    const QString path = folder().dir.path();
    const QByteArray encoded = QFile::encodeName(path);
    double page = 0, loop = 0;
    for (auto _ : state) {
        // Assigned, not summed: the counters show the last iteration, with both sides measured
        // right after each other.
        page = seconds([&] { benchmark::DoNotOptimize(CDlgDVEigenschaften::CountFolder(path)); }, 5);
        loop = seconds([&] { benchmark::DoNotOptimize(plainLoop(encoded)); }, 5);
    }
    state.counters["page_ms"] = page * 1000;
    state.counters["readdir_stat_ms"] = loop * 1000;
    state.counters["ratio"] = page / loop;
}
BENCHMARK(BM_FolderProperties)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
