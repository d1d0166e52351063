// A large user definition file: 5,000 sections of 30 keys.
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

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

} // namespace
