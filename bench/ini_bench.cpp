// A large user definition file: 5,000 sections of 30 keys; the memory of a file of many small sections.
// BM_LookupsVsConfigparser and BM_DurableChangeVsFloor alternate with their yardsticks in one run and
// report min/median/max per round; they put the file on tmpfs (/dev/shm) where there is one.
#include "platform/IniFile.h"
#include "platform/SharedTextFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fcntl.h>
#include <malloc.h>
#include <random>
#include <vector>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kSections = 5000;
constexpr int kKeys = 30;

QByteArray usersFileText()
{
    QByteArray text;
    for (int s = 0; s < kSections; ++s) {
        text += "[user" + QByteArray::number(s) + "]\r\n";
        for (int k = 0; k < kKeys; ++k)
            text += "KEY_" + QByteArray::number(k) + "=value " + QByteArray::number(s * kKeys + k) + "\r\n";
    }
    return text;
}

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

// 100 values written one by one (100 locks and replaces of the file) against one transaction.
void BM_100SingleWrites(benchmark::State& state)
{
    platform::IniFile ini(fixture().path);
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (int k = 0; k < 100; ++k)
            if (!ini.setValue(QStringLiteral("user%1").arg(k * 50), "KEY_15", QString::number((round + k) % 10)))
                state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_100SingleWrites)->Unit(benchmark::kMillisecond);

void BM_100WritesInOneTransaction(benchmark::State& state)
{
    platform::IniFile ini(fixture().path);
    int round = 0;
    for (auto _ : state) {
        ++round;
        platform::IniFile::Transaction t(ini);
        for (int k = 0; k < 100; ++k)
            t->setValue(QStringLiteral("user%1").arg(k * 50), "KEY_15", QString::number((round + k) % 10));
        if (!t.commit()) state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_100WritesInOneTransaction)->Unit(benchmark::kMillisecond);

// A list that grows key by key in one transaction per batch of 1,000 (the list of backup copies a run
// keeps): time per key at 1,000 to 50,000 keys, which should stay flat.
void BM_ListGrownKeyByKey(benchmark::State& state)
{
    const int total = int(state.range(0));
    qint64 nanoseconds = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        platform::IniFile ini(dir.filePath("List.ini"));
        QElapsedTimer timer;
        timer.start();
        for (int done = 0; done < total;) {
            platform::IniFile::Transaction t(ini);
            for (int end = std::min(total, done + 1000); done < end; ++done)
                t->setValue("Copies", QStringLiteral("Path%1").arg(done),
                    QStringLiteral("/home/office/Backup/Dictation %1.dss").arg(done));
            t->setValue("Copies", "Entries", QString::number(done));
            if (!t.commit()) state.SkipWithError("write failed");
        }
        nanoseconds += timer.nsecsElapsed();
    }
    state.counters["us_per_key"] = double(nanoseconds) / 1000.0 / (double(total) * double(state.iterations()));
}
BENCHMARK(BM_ListGrownKeyByKey)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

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

// ---- against yardsticks, alternating ----

QString tmpfsFolder()
{
    return QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
}

void report(benchmark::State& state, const char* name, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    state.counters[std::string(name) + "_min"] = values.front();
    state.counters[std::string(name) + "_median"] = values[values.size() / 2];
    state.counters[std::string(name) + "_max"] = values.back();
}

std::vector<QPair<QString, QString>> lookupNames()
{
    std::mt19937 rng(1);
    std::vector<QPair<QString, QString>> names;
    for (int i = 0; i < 1000; ++i)
        names.push_back({QStringLiteral("USER%1").arg(rng() % kSections), QStringLiteral("key_%1").arg(rng() % kKeys)});
    return names;
}

// configparser's most favourable form: no interpolation, the sections as the file spells them (its
// sections are case-sensitive), keys as asked (it folds them itself). Timed by Python's own clock after
// its parse, so neither the interpreter's start nor the parse counts.
constexpr char kConfigparserScript[] = R"(
import configparser, sys, time
cp = configparser.ConfigParser(interpolation=None)
cp.read(sys.argv[1])
names = [tuple(l.split()) for l in open(sys.argv[2])]
names = [(s.lower(), k) for s, k in names]
n = int(sys.argv[3])
get = cp.get
t = time.perf_counter()
for i in range(n):
    s, k = names[i % len(names)]
    get(s, k)
print((time.perf_counter() - t) * 1e6 / n)
)";

// Rounds of our side against a yardstick, the one going first turning each round; a negative time is a
// failure. Reports both sides and their ratio as min/median/max.
template<class Ours, class Theirs>
void race(
    benchmark::State& state, Ours ours, Theirs theirs, const char* ourName, const char* theirName, const char* failure)
{
    std::vector<double> mine, yard, ratio;
    for (auto _ : state) {
        const bool theirsFirst = mine.size() % 2 == 1;
        const double a = theirsFirst ? theirs() : ours();
        const double b = theirsFirst ? ours() : theirs();
        const double us = theirsFirst ? b : a, them = theirsFirst ? a : b;
        if (us < 0 || them <= 0) {
            state.SkipWithError(failure);
            return;
        }
        mine.push_back(us);
        yard.push_back(them);
        ratio.push_back(us / them);
    }
    report(state, ourName, mine);
    report(state, theirName, yard);
    report(state, "ratio", ratio);
}

// Lookups of a reader that keeps its engine and sees every change of another program at once, against
// configparser: seconds per lookup of each, per round, and their ratio per round.
void BM_LookupsVsConfigparser(benchmark::State& state)
{
    constexpr int kLookups = 100000;
    QTemporaryDir dir(tmpfsFolder() + "/ini-bench-XXXXXX");
    const QString path = dir.filePath("Users.ini"), namesPath = dir.filePath("names.txt"),
                  script = dir.filePath("lookups.py");
    const auto names = lookupNames();
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(usersFileText());
        QFile n(namesPath);
        n.open(QIODevice::WriteOnly);
        for (const auto& [section, key] : names) n.write((section + ' ' + key + '\n').toUtf8());
        QFile py(script);
        py.open(QIODevice::WriteOnly);
        py.write(kConfigparserScript);
    }
    platform::IniFile ini(path);
    for (int i = 0; i < 10; ++i) ini.value("user0", "KEY_0"); // a reader that keeps looking
    auto ours = [&] {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kLookups; ++i) {
            const auto& n = names[size_t(i) % names.size()];
            benchmark::DoNotOptimize(ini.value(n.first, n.second));
        }
        return double(t.nsecsElapsed()) / 1000.0 / kLookups;
    };
    auto python = [&] {
        QProcess p;
        p.start(QStringLiteral("python3"), {script, path, namesPath, QString::number(kLookups)});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) return -1.0;
        return p.readAllStandardOutput().trimmed().toDouble();
    };
    race(state, ours, python, "us_per_lookup", "configparser_us", "python3 with configparser did not run");
}
BENCHMARK(BM_LookupsVsConfigparser)->Iterations(9)->Unit(benchmark::kMillisecond);

// One durable change of one key (lock, read-modify-write, flushed replace) against the least a durable
// replace of the same bytes needs: a new file written, fdatasync, rename, fsync of the folder. Milliseconds
// per change, rounds of 50 alternating.
void BM_DurableChangeVsFloor(benchmark::State& state)
{
    constexpr int kChanges = 50;
    QTemporaryDir dir(tmpfsFolder() + "/ini-bench-XXXXXX");
    const QString path = dir.filePath("Users.ini");
    const QByteArray text = usersFileText();
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
    }
    const QByteArray floorPath = QFile::encodeName(dir.filePath("Floor.ini"));
    const QByteArray floorTemp = floorPath + ".tmp", folder = QFile::encodeName(dir.path());
    platform::IniFile ini(path);
    ini.hasSection("user0");
    int round = 0;
    auto ours = [&] {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kChanges; ++i)
            if (!ini.setValue("user2500", "KEY_15", QString::number((round + i) % 10))) return -1.0;
        const double ms = double(t.nsecsElapsed()) / 1e6 / kChanges;
        platform::SharedTextFile::settleReleases();
        return ms;
    };
    auto floor = [&] {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kChanges; ++i) {
            const int fd = ::open(floorTemp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || ::write(fd, text.constData(), size_t(text.size())) != text.size() || ::fdatasync(fd) != 0)
                return -1.0;
            ::close(fd);
            if (::rename(floorTemp.constData(), floorPath.constData()) != 0) return -1.0;
            const int dfd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::fsync(dfd);
            ::close(dfd);
        }
        return double(t.nsecsElapsed()) / 1e6 / kChanges;
    };
    auto nextRound = [&] {
        ++round;
        return ours();
    };
    race(state, nextRound, floor, "ms_per_change", "floor_ms", "write failed");
}
BENCHMARK(BM_DurableChangeVsFloor)->Iterations(9)->Unit(benchmark::kMillisecond);

} // namespace
