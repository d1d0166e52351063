// A registry file with a 10 MB value in one key against the same file without it: a program that starts,
// reads (or writes) one small value and ends, timed from its start to its end, alternating the two files in
// one run, with the peak memory of each program. The large value is binary (hex lines, a 32 MB file) or a
// text (one quoted line of 10 MB), each its own benchmark ("/binary", "/text"). Python reading the same file
// into a dictionary is the yardstick; a write races also the floor of any write of the large file (the same
// program copying it in the kernel and replacing it durably, "floor_ratio" against the small write). The
// files go to tmpfs (/dev/shm) where there is one, or to REGISTRY_BENCH_DIR.
//
// REGISTRY_BENCH_ROUNDS sets the rounds of each (default 15): more on a busy machine.
//
// The program timed is this binary itself (REGISTRY_BENCH_CHILD="read|write|floor:<file>" makes it do its
// one step and end before the benchmarks start).
#include "bench/BenchTools.h"
#include "platform/RegistryStore.h"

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
Run spawnTimed(const std::vector<std::string>& args, const std::string& env)
{
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (!env.empty()) envp.push_back(const_cast<char*>(env.c_str()));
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

// One step ("read" or "write") of a program on the store with and without the large value, alternating,
// and Python reading each file.
void programSteps(benchmark::State& state, const char* step, Big kind)
{
    QTemporaryDir dir(benchFolder() + "/registry-bench-XXXXXX");
    const QString small = dir.filePath("small.reg"), big = dir.filePath("big.reg"), py = dir.filePath("read.py");
    for (const auto& [path, text] : {std::pair {small, storeText(Big::None)}, std::pair {big, storeText(kind)}}) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
    }
    {
        QFile f(py);
        f.open(QIODevice::WriteOnly);
        f.write(kPythonReader);
    }
    const double bigMb = double(QFileInfo(big).size()) / (1024.0 * 1024.0);
    const std::string self = selfPath();
    std::vector<double> smallMs, bigMs, ratio, smallCpu, bigCpu, cpuRatio, smallPeak, bigPeak, extraPerFile, pySmall,
        pyBig, pyBigPeak, floorMs, floorRatio;
    // A write races also the same program doing only the durable rewrite of the large file.
    const bool withFloor = std::string(step) == "write";
    for (auto _ : state) {
        Run r[3];
        const int programs = withFloor ? 3 : 2;
        for (int i = 0; i < programs; ++i) {
            const int which = (i + int(smallMs.size())) % programs; // 0 small, 1 big, 2 the floor on the big file
            const std::string file = (which == 0 ? small : big).toStdString();
            r[which]
                = spawnTimed({self}, std::string("REGISTRY_BENCH_CHILD=") + (which == 2 ? "floor" : step) + ':' + file);
        }
        if (withFloor && r[2].ms < 0) {
            state.SkipWithError("the floor program failed");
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
        if (withFloor) {
            floorMs.push_back(r[2].ms);
            floorRatio.push_back(r[2].ms / r[0].ms);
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
    if (withFloor) {
        report(state, "floor_ms", floorMs);
        report(state, "floor_ratio", floorRatio);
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

// In one process: a small read from a fresh store (load and index) and a small durable write, with and
// without the large value, alternating.
void BM_StoreLoadAndWrite(benchmark::State& state, Big kind)
{
    QTemporaryDir dir(benchFolder() + "/registry-bench-XXXXXX");
    const QString small = dir.filePath("small.reg"), big = dir.filePath("big.reg");
    for (const auto& [path, text] : {std::pair {small, storeText(Big::None)}, std::pair {big, storeText(kind)}}) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
    }
    auto load = [](const QString& path) {
        QElapsedTimer t;
        t.start();
        RegistryStore store(path, RegistryStore::Root::CurrentUser);
        if (!store.value("Software\\Halvorn Systems GmbH\\Vessikon\\Key17", "Value3")) return -1.0;
        return double(t.nsecsElapsed()) / 1e6;
    };
    RegistryStore smallStore(small, RegistryStore::Root::CurrentUser), bigStore(big, RegistryStore::Root::CurrentUser);
    unsigned round = 0;
    auto write = [&round](RegistryStore& store) {
        QElapsedTimer t;
        t.start();
        if (!store.setValue(
                "Software\\Halvorn Systems GmbH\\Vessikon\\Key17", "Counter", RegistryValue::fromDword(++round)))
            return -1.0;
        return double(t.nsecsElapsed()) / 1e6;
    };
    std::vector<double> loadS, loadB, writeS, writeB;
    for (auto _ : state) {
        const bool bigFirst = loadS.size() % 2 == 1;
        const double a = bigFirst ? load(big) : load(small), b = bigFirst ? load(small) : load(big);
        const double c = bigFirst ? write(bigStore) : write(smallStore),
                     d = bigFirst ? write(smallStore) : write(bigStore);
        if (a < 0 || b < 0 || c < 0 || d < 0) {
            state.SkipWithError("read or write failed");
            return;
        }
        loadS.push_back(bigFirst ? b : a);
        loadB.push_back(bigFirst ? a : b);
        writeS.push_back(bigFirst ? d : c);
        writeB.push_back(bigFirst ? c : d);
    }
    state.counters["load"] = load1();
    report(state, "load_small_ms", loadS);
    report(state, "load_big_ms", loadB);
    report(state, "write_small_ms", writeS);
    report(state, "write_big_ms", writeB);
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
