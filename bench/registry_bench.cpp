// A registry file with a 10 MB value in one key against the same file without it: a program that starts,
// reads (or writes) one small value and ends, timed from its start to its end, alternating the two files in
// one run, with the peak memory of each program. The large value is binary (hex lines, a 32 MB file) or a
// text (one quoted line of 10 MB), each its own benchmark ("/binary", "/text"). Python reading the same file
// into a dictionary is the yardstick; a write races also the floor of any write of the large file (the same
// program copying a copy of it in the kernel and replacing it durably, "floor_ratio" against the small write),
// and the same write with the index cache empty ("big_cold": the first program after another one changed the
// file). Each file lies in a folder of its own, made for the benchmark, and the programs keep their index
// cache in another (XDG_CACHE_HOME). The files go to tmpfs (/dev/shm) where there is one, or to
// REGISTRY_BENCH_DIR.
//
// REGISTRY_BENCH_ROUNDS sets the rounds of each (default 15): more on a busy machine.
//
// The program timed is this binary itself (REGISTRY_BENCH_CHILD="read|write|floor:<file>" makes it do its
// one step and end before the benchmarks start).
#include "bench/BenchTools.h"
#include "platform/RegistryStore.h"
#include "platform/SharedTextFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <random>
#include <spawn.h>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using bench::load1;
using bench::reportSamples;
using bench::Samples;
using platform::RegistryStore;
using platform::RegistryValue;

// The least any write of one value must do to the file: the file copied in the kernel into a new one beside
// it, flushed, renamed over it, the folder flushed, the old version freed; no reading, no lock.
bool rewriteDurably(const std::string& path)
{
    const std::string temp = path + ".floor";
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    struct stat st
    { };
    bool ok = in >= 0 && out >= 0 && ::fstat(in, &st) == 0 && bench::copyInKernel(in, out, st.st_size)
        && ::fdatasync(out) == 0 && ::rename(temp.c_str(), path.c_str()) == 0;
    const int dir = ::open(path.substr(0, path.rfind('/') + 1).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = ok && dir >= 0 && ::fsync(dir) == 0;
    for (const int fd : {dir, out, in})
        if (fd >= 0) ::close(fd);
    return ok;
}

// The program's one step, first in main (not at static initialisation: the libraries' own statics are not
// made yet there); ends the process.
void runChild()
{
    const char* step = std::getenv("REGISTRY_BENCH_CHILD");
    if (!step) return;
    const std::string s(step);
    const auto colon = s.find(':');
    const std::string path = s.substr(colon + 1);
    RegistryStore store(QString::fromStdString(path), RegistryStore::Root::CurrentUser);
    bool ok = false;
    if (s.compare(0, colon, "floor") == 0) {
        ok = rewriteDurably(path);
    } else if (s.compare(0, colon, "read") == 0) {
        const auto v = store.value("Software\\Halvorn Systems GmbH\\Vessikon\\Key17", "Value3");
        ok = v && v->toString() == QStringLiteral("text 17/3");
    } else {
        static unsigned round = 0;
        ok = store.setValue("Software\\Halvorn Systems GmbH\\Vessikon\\Key17", "Counter",
            RegistryValue::fromDword(unsigned(::getpid()) + round++));
    }
    // The peak of this program's own memory (VmHWM): the resource usage a parent sees also holds what the
    // parent had when it spawned this one.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:")) std::printf("%s\n", line.mid(6).trimmed().split(' ').front().constData());
    std::fflush(stdout);
    ::_exit(ok ? 0 : 1);
}

enum class Big { None, Binary, Text };

QByteArray storeText(Big bigValue)
{
    QByteArray text = "REGEDIT4\r\n";
    for (int k = 0; k < 200; ++k) {
        text += "\r\n[HKEY_CURRENT_USER\\Software\\Halvorn Systems GmbH\\Vessikon\\Key" + QByteArray::number(k)
            + "]\r\n";
        for (int v = 0; v < 10; ++v)
            text += "\"Value" + QByteArray::number(v) + "\"=\"text " + QByteArray::number(k) + '/'
                + QByteArray::number(v) + "\"\r\n";
        text += "\"Count\"=dword:0000002a\r\n";
    }
    if (bigValue != Big::None) {
        // As an export writes them: hex bytes, lines continued with "\"; a text on one line, quoted, with
        // "\" before its quotes and backslashes.
        std::mt19937 rng(7);
        QByteArray data(10 * 1024 * 1024, Qt::Uninitialized);
        if (bigValue == Big::Binary)
            for (char& c : data) c = char(rng());
        else
            for (char& c : data) c = char(' ' + rng() % 95); // printable ASCII, with '"' and '\\'
        RegistryStore memory(QString(), RegistryStore::Root::CurrentUser);
        memory.parseText("REGEDIT4\r\n");
        memory.setValue("Software\\Halvorn Systems GmbH\\Recorder\\Calibration", "Table",
            bigValue == Big::Binary ? RegistryValue::fromBinary(data)
                                    : RegistryValue::fromString(QString::fromLatin1(data)));
        text += memory.toText().mid(int(sizeof "REGEDIT4\r\n") - 1);
    }
    return text;
}

QString benchFolder()
{
    const QString chosen = qEnvironmentVariable("REGISTRY_BENCH_DIR");
    if (!chosen.isEmpty()) return chosen;
    return QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
}

struct Run
{
    double ms = -1;
    double peakMb = 0;
    double cpuMs = 0; // user and system time of the program: less of the machine's load in it than in ms
};

// Runs argv with extra environment; wall time from spawn to exit, its processor time and the peak resident
// size the program printed last (kB).
Run spawnTimed(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return {};
    }
    QByteArray printed;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) printed.append(buf, n);
    ::close(out[0]);
    int status = 0;
    struct rusage usage
    { };
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    const double ms = double(t.nsecsElapsed()) / 1e6;
    auto msOf = [](const timeval& tv) { return double(tv.tv_sec) * 1e3 + double(tv.tv_usec) / 1e3; };
    return {ms, printed.trimmed().split('\n').last().toDouble() / 1024.0, msOf(usage.ru_utime) + msOf(usage.ru_stime)};
}

// The system's interpreter where there is one (a version manager's shim costs more than the parse).
std::string python()
{
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? "/usr/bin/python3" : "python3";
}

std::string selfPath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().toStdString();
}

void report(benchmark::State& state, const std::string& name, const std::vector<double>& values)
{
    Samples samples;
    for (double v : values) samples.add(v);
    reportSamples(state, name, samples, 1.0);
}

// Python reads the file into a dictionary of keys and their value lines (continued lines joined).
constexpr char kPythonReader[] = R"(
import sys
def main():
    keys, key, parts = {}, None, []
    with open(sys.argv[1], encoding='utf-8', errors='replace', newline='') as f:
        text = f.read()
    for raw in text.splitlines():
        raw = raw.strip()
        if raw.endswith('\\') and not (parts[0] if parts else raw).startswith(';'):
            parts.append(raw[:-1])
            continue
        parts.append(raw)
        line = ''.join(parts) if len(parts) > 1 else raw
        parts = []
        if line.startswith('['):
            key = keys.setdefault(line.strip('[]').lower(), {})
        elif key is not None and '=' in line and not line.startswith(';'):
            name, value = line.split('=', 1)
            key[name.strip('"').lower()] = value
    print(keys['hkey_current_user\\software\\halvorn systems gmbh\\vessikon\\key17']['value3'])
    print([l.split()[1] for l in open('/proc/self/status') if l.startswith('VmHWM:')][0])
main()
)";

// The store files of a benchmark, each in a folder of its own (a folder's flush then covers its file alone):
// the small store, the large one and two copies of the large one, for the floor and for the writes with an
// empty index cache, whose rewrites leave the large one's cache alone.
struct Stores
{
    explicit Stores(Big kind)
        : dir(benchFolder() + "/registry-bench-XXXXXX")
    {
        const QByteArray bigText = storeText(kind);
        for (const auto& [name, text] : {std::pair {"small", storeText(Big::None)}, std::pair {"big", bigText},
                 std::pair {"floor", bigText}, std::pair {"cold", bigText}}) {
            QDir().mkpath(dir.filePath(name));
            QFile f(dir.filePath(QString(name) + "/registry.reg"));
            f.open(QIODevice::WriteOnly);
            f.write(text);
        }
        QDir().mkpath(dir.filePath("cache"));
    }
    QString file(const char* name) const { return dir.filePath(QString(name) + "/registry.reg"); }
    // An index cache folder, fresh for each call when fresh.
    std::string cacheEnv(bool fresh)
    {
        QString folder = dir.filePath("cache");
        if (fresh) {
            folder = dir.filePath("cold-" + QString::number(++colds));
            QDir().mkpath(folder);
        }
        return "XDG_CACHE_HOME=" + folder.toStdString();
    }
    QTemporaryDir dir;
    int colds = 0;
};

// One step ("read" or "write") of a program on the store with and without the large value, alternating,
// and Python reading each file.
void programSteps(benchmark::State& state, const char* step, Big kind)
{
    Stores stores(kind);
    const QString small = stores.file("small"), big = stores.file("big"), py = stores.dir.filePath("read.py");
    {
        QFile f(py);
        f.open(QIODevice::WriteOnly);
        f.write(kPythonReader);
    }
    const double bigMb = double(QFileInfo(big).size()) / (1024.0 * 1024.0);
    const std::string self = selfPath();
    std::vector<double> smallMs, bigMs, ratio, smallCpu, bigCpu, cpuRatio, smallPeak, bigPeak, extraPerFile, pySmall,
        pyBig, pyBigPeak, floorMs, floorRatio, coldMs, coldRatio;
    // A write races also the same program doing only the durable rewrite of the large file, and the write
    // with no index cache.
    const bool isWrite = std::string(step) == "write";
    const std::string floorFile = stores.file("floor").toStdString(), coldFile = stores.file("cold").toStdString();
    // The cache as a program before this one left it.
    if (spawnTimed({self}, {std::string("REGISTRY_BENCH_CHILD=read:") + big.toStdString(), stores.cacheEnv(false)}).ms
        < 0) {
        state.SkipWithError("a program failed");
        return;
    }
    for (auto _ : state) {
        Run r[4];
        const int programs = isWrite ? 4 : 2;
        for (int i = 0; i < programs; ++i) {
            // 0 small, 1 big, 2 the floor on the copy of the big file, 3 big with an empty cache
            const int which = (i + int(smallMs.size())) % programs;
            const std::string file = which == 0 ? small.toStdString()
                : which == 2                    ? floorFile
                : which == 3                    ? coldFile
                                                : big.toStdString();
            r[which] = spawnTimed({self},
                {std::string("REGISTRY_BENCH_CHILD=") + (which == 2 ? "floor" : step) + ':' + file,
                    stores.cacheEnv(which == 3)});
        }
        if (isWrite && (r[2].ms < 0 || r[3].ms < 0)) {
            state.SkipWithError("the floor or cold program failed");
            return;
        }
        const Run pyS = spawnTimed({python(), py.toStdString(), small.toStdString()}, {});
        const Run pyB = spawnTimed({python(), py.toStdString(), big.toStdString()}, {});
        if (r[0].ms < 0 || r[1].ms < 0 || pyS.ms < 0 || pyB.ms < 0) {
            state.SkipWithError("a program failed");
            return;
        }
        smallMs.push_back(r[0].ms);
        bigMs.push_back(r[1].ms);
        ratio.push_back(r[1].ms / r[0].ms);
        smallCpu.push_back(r[0].cpuMs);
        bigCpu.push_back(r[1].cpuMs);
        cpuRatio.push_back(r[1].cpuMs / std::max(r[0].cpuMs, 0.001));
        smallPeak.push_back(r[0].peakMb);
        bigPeak.push_back(r[1].peakMb);
        extraPerFile.push_back((r[1].peakMb - r[0].peakMb) / bigMb);
        pySmall.push_back(pyS.ms);
        pyBig.push_back(pyB.ms);
        pyBigPeak.push_back(pyB.peakMb);
        if (isWrite) {
            floorMs.push_back(r[2].ms);
            floorRatio.push_back(r[2].ms / r[0].ms);
            coldMs.push_back(r[3].ms);
            coldRatio.push_back(r[3].ms / r[0].ms);
        }
    }
    state.counters["big_file_mb"] = bigMb;
    state.counters["load"] = load1();
    report(state, "small_ms", smallMs);
    report(state, "big_ms", bigMs);
    report(state, "ratio", ratio);
    report(state, "small_cpu_ms", smallCpu);
    report(state, "big_cpu_ms", bigCpu);
    report(state, "cpu_ratio", cpuRatio);
    report(state, "small_peak_mb", smallPeak);
    report(state, "big_peak_mb", bigPeak);
    report(state, "extra_peak_per_file_byte", extraPerFile);
    report(state, "python_small_ms", pySmall);
    report(state, "python_big_ms", pyBig);
    report(state, "python_big_peak_mb", pyBigPeak);
    if (isWrite) {
        report(state, "floor_ms", floorMs);
        report(state, "floor_ratio", floorRatio);
        report(state, "big_cold_ms", coldMs);
        report(state, "cold_ratio", coldRatio);
    }
}

int rounds()
{
    const int chosen = qEnvironmentVariableIntValue("REGISTRY_BENCH_ROUNDS");
    return chosen > 0 ? chosen : 15;
}

void BM_ProgramReadsSmallValue(benchmark::State& state, Big kind)
{
    programSteps(state, "read", kind);
}
BENCHMARK_CAPTURE(BM_ProgramReadsSmallValue, binary, Big::Binary)->Iterations(rounds())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProgramReadsSmallValue, text, Big::Text)->Iterations(rounds())->Unit(benchmark::kMillisecond);

void BM_ProgramWritesSmallValue(benchmark::State& state, Big kind)
{
    programSteps(state, "write", kind);
}
BENCHMARK_CAPTURE(BM_ProgramWritesSmallValue, binary, Big::Binary)->Iterations(rounds())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProgramWritesSmallValue, text, Big::Text)->Iterations(rounds())->Unit(benchmark::kMillisecond);

// In one process: a small read from a fresh store (load and index), a fresh store's first small write (what
// a program that writes one value does beyond starting) and a small write of a store loaded before, with and
// without the large value, the bare durable rewrite of a copy of the large file, and the large file's read and
// first write with the index cache empty, alternating. Each write is timed until the version it replaced is
// freed, as the rewrite's is; the cache is otherwise the one the last writer left.
void BM_StoreLoadAndWrite(benchmark::State& state, Big kind)
{
    Stores stores(kind);
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(stores.cacheEnv(false).substr(15)));
    const QString small = stores.file("small"), big = stores.file("big"), coldFile = stores.file("cold");
    const std::string floorFile = stores.file("floor").toStdString();
    auto timed = [](const std::function<bool()>& step) {
        QElapsedTimer t;
        t.start();
        const bool ok = step();
        platform::SharedTextFile::settleReleases();
        return ok ? double(t.nsecsElapsed()) / 1e6 : -1.0;
    };
    auto load = [&](const QString& path) {
        return timed([&] {
            RegistryStore store(path, RegistryStore::Root::CurrentUser);
            return store.value("Software\\Halvorn Systems GmbH\\Vessikon\\Key17", "Value3").has_value();
        });
    };
    unsigned round = 0;
    auto write = [&](RegistryStore& store) {
        return timed([&] {
            return store.setValue(
                "Software\\Halvorn Systems GmbH\\Vessikon\\Key17", "Counter", RegistryValue::fromDword(++round));
        });
    };
    auto freshWrite = [&](const QString& path) {
        RegistryStore store(path, RegistryStore::Root::CurrentUser);
        return write(store);
    };
    // The same with the index cache empty, as for the first program after another one changed the file.
    const QByteArray warmCache = qgetenv("XDG_CACHE_HOME");
    auto cold = [&](const std::function<double()>& step) {
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(stores.cacheEnv(true).substr(15)));
        const double ms = step();
        qputenv("XDG_CACHE_HOME", warmCache);
        return ms;
    };
    RegistryStore smallStore(small, RegistryStore::Root::CurrentUser), bigStore(big, RegistryStore::Root::CurrentUser);
    std::vector<std::function<double()>> steps = {
        [&] { return load(small); },
        [&] { return load(big); },
        [&] { return freshWrite(small); },
        [&] { return freshWrite(big); },
        [&] { return write(smallStore); },
        [&] { return write(bigStore); },
        [&] { return timed([&] { return rewriteDurably(floorFile); }); },
        [&] { return cold([&] { return load(coldFile); }); },
        [&] { return cold([&] { return freshWrite(coldFile); }); },
    };
    if (freshWrite(big) < 0) { // the cache as a writer before left it
        state.SkipWithError("write failed");
        return;
    }
    std::vector<std::vector<double>> ms(steps.size());
    std::vector<double> freshRatio, floorRatio, coldRatio;
    for (auto _ : state) {
        std::vector<double> got(steps.size());
        for (size_t i = 0; i < steps.size(); ++i) {
            const size_t which = (i + ms[0].size()) % steps.size();
            got[which] = steps[which]();
            if (got[which] < 0) {
                state.SkipWithError("read or write failed");
                return;
            }
        }
        for (size_t i = 0; i < steps.size(); ++i) ms[i].push_back(got[i]);
        freshRatio.push_back(got[3] / got[2]);
        floorRatio.push_back(got[6] / got[3]);
        coldRatio.push_back(got[8] / got[2]);
    }
    state.counters["load"] = load1();
    const char* names[] = {"load_small_ms", "load_big_ms", "fresh_write_small_ms", "fresh_write_big_ms",
        "write_small_ms", "write_big_ms", "floor_ms", "load_big_cold_ms", "fresh_write_big_cold_ms"};
    for (size_t i = 0; i < steps.size(); ++i) report(state, names[i], ms[i]);
    report(state, "fresh_write_ratio", freshRatio);
    report(state, "floor_per_fresh_big_write", floorRatio);
    report(state, "fresh_write_cold_ratio", coldRatio);
}
BENCHMARK_CAPTURE(BM_StoreLoadAndWrite, binary, Big::Binary)->Iterations(rounds())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StoreLoadAndWrite, text, Big::Text)->Iterations(rounds())->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    runChild();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
