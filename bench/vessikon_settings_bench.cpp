// Saving and loading the transfer settings with 242 user folders (every entry index in use): one
// transaction of the INI engine each save.
#include "transfer/CVessikonData.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Fills the indexes from kFirstUserFolder to kEntries - 2; the last index, kEntries - 1, keeps
// what the constructor gave it.
CVessikonData fullSettings()
{
    CVessikonData d;
    for (int i = CVessikonData::kFirstUserFolder; i < CVessikonData::kEntries - 1; ++i) {
        d.SetFolderName(i, QStringLiteral("Folder%1").arg(i));
        d.SetDestPath(i, QStringLiteral("/srv/dictations/users/Folder%1").arg(i));
        d.SetEmailAddress(i, QStringLiteral("folder%1@example.org").arg(i));
    }
    return d;
}

void BM_Save242UserFolders(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Vessik.ini"));
    CVessikonData d = fullSettings();
    // The same object is saved to the same path each round, so from the second round on the file
    // is already there.
    for (auto _ : state) benchmark::DoNotOptimize(d.Save(&path));
}
BENCHMARK(BM_Save242UserFolders)->Unit(benchmark::kMillisecond);

void BM_Load242UserFolders(benchmark::State& state)
{
    QTemporaryDir dir;
    // Set before the settings object is made, so that a lookup in the user's configuration folder
    // lands in the temporary one.
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    const QString path = dir.filePath(QStringLiteral("Vessik.ini"));
    CVessikonData d = fullSettings();
    d.Save(&path);
    for (auto _ : state) {
        // A new object each round means that Load does not start from the values of the round
        // before; its construction is timed too.
        CVessikonData loaded;
        loaded.Load(&path);
        benchmark::DoNotOptimize(loaded.GetDirCount());
    }
}
BENCHMARK(BM_Load242UserFolders)->Unit(benchmark::kMillisecond);

} // namespace
