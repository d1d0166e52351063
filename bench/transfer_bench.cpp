// Dictations of 60 KB carried from a card folder (on tmpfs when there is one) into their author's inbox
// by TransferSource, with history and protocol, raced in one run against two yardsticks on the same
// number of like files, each side in fresh folders of its own and the order of the sides turning each
// round: the tools (cp into a folder, sync, rm of the sources), the floor (each file copied in the
// kernel, one syncfs, unlink) and the checked floor (the copies, flush, read-back and comparisons a
// verified move through a private folder cannot do without, in a plain loop). With history two more
// sides: the job without history, and the history's layout (the floor, and beside it what a history per
// dictation needs at the least: its folder and file, its records appended under the file's lock, one
// flush with the copies' before the sources go). Arguments: the number of dictations; 1 with history, 0
// without.
// Counters: min/median/max of each side's time, the ratios of the medians, CPU time per side, the bytes
// each side had written to the disk, the job's phases (with history also those of the job without), the
// peak memory and the load at the start. The working folder must be a disk.
#include "base/CopyEngine.h"
#include "base/ParallelWork.h"
#include "dictfile/DictfileServices.h"
#include "platform/ServiceRoot.h"
#include "platform/SharedTextFile.h"
#include "transfer/job/CTransferJob.h"
#include "transfer/tests/TransferFixture.h"

#include "BenchTools.h"
#include "DictationTools.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>

#include <sys/file.h>

namespace {

using namespace bench;

constexpr int kSize = 60 * 1024;

// Four records as the job writes them for a dictation's road.
QByteArray roadRecords()
{
    QByteArray out;
    for (int k = 0; k < 4; ++k)
        out += "[RECORD0000000" + QByteArray::number(k)
            + "]\r\nTIME=20261214080000\r\nOPERATION=5\r\nOPERATION_NAME=Copied\r\nIDENT=VESSIK\r\n"
              "DICT_LENGTH=00:00:03\r\nPRE_STATUS=100\r\nPRE_STATUS_NAME=Recorded\r\n"
              "PRE_PATH=/media/card/DSS/DS400001.DSS\r\nPOST_STATUS=200\r\nPOST_STATUS_NAME=Transferred\r\n"
              "POST_PATH=/srv/boxes/anna/DS400001.DSS\r\nOPERATION_ID=0123456789abcdef0123."
            + QByteArray::number(k + 1) + "\r\n";
    return "[INFO]\r\nNUM_RECORDS=4\r\n" + out;
}

// The floor and the history's layout: each file copied in the kernel, a folder and a file in the history
// base per file with its records appended under the file's lock, one syncfs of each file system, the
// sources unlinked. Seconds; -1 on a failure.
double layoutMove(const QStringList& files, const QString& folder, const QString& base)
{
    static const QByteArray records = roadRecords();
    const double t0 = now();
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int logs = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool ok = dir >= 0 && logs >= 0;
    int k = 0;
    for (const QString& p : files) {
        const QByteArray from = QFile::encodeName(p);
        const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
        const QByteArray name = from.mid(from.lastIndexOf('/') + 1);
        const int out = ::openat(dir, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        struct stat st
        { };
        if (in < 0 || out < 0 || fstat(in, &st) != 0) ok = false;
        ok = ok && copyInKernel(in, out, st.st_size);
        if (in >= 0) ::close(in);
        if (out >= 0) ::close(out);
        const QByteArray uuid = QByteArray::number(++k).rightJustified(12, '0').prepend("0a1b2c3d-0000-4000-8000-");
        if (::mkdirat(logs, uuid.constData(), 0777) != 0) ok = false;
        const int log
            = ::openat(logs, (uuid + "/SysLog.ini").constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        ok = ok && log >= 0 && ::flock(log, LOCK_EX) == 0
            && ::write(log, records.constData(), size_t(records.size())) == records.size();
        if (log >= 0) ::close(log);
    }
    if (dir >= 0 && syncfs(dir) != 0) ok = false;
    struct stat a, b;
    if (dir >= 0 && logs >= 0 && fstat(dir, &a) == 0 && fstat(logs, &b) == 0 && a.st_dev != b.st_dev
        && syncfs(logs) != 0)
        ok = false;
    if (dir >= 0) ::close(dir);
    if (logs >= 0) ::close(logs);
    for (const QString& p : files) ::unlink(QFile::encodeName(p).constData());
    return ok ? now() - t0 : -1;
}

void setThreads(const QString& setting)
{
    if (setting.isEmpty()) return;
    using Utils::ParallelWork;
    static const std::map<QString, ParallelWork> kinds = {{"stage", ParallelWork::StageCopies},
        {"mark", ParallelWork::MarkStaged}, {"readback", ParallelWork::ReadBack}, {"check", ParallelWork::CheckFlushed},
        {"remove", ParallelWork::RemoveCopies}, {"headers", ParallelWork::ReadHeaders},
        {"settle", ParallelWork::SettleRecords}, {"history", ParallelWork::WriteHistories},
        {"protections", ParallelWork::ReadProtections}};
    std::map<ParallelWork, unsigned> threads;
    unsigned all = 0;
    for (const QString& part : setting.split(',', Qt::SkipEmptyParts)) {
        const QStringList kv = part.split('=');
        if (kv.size() == 1) {
            all = kv[0].toUInt();
        } else if (kinds.count(kv[0])) {
            threads[kinds.at(kv[0])] = kv[1].toUInt();
        } else {
            std::fprintf(stderr, "unknown kind of parallel work: %s\n", qPrintable(kv[0]));
            std::exit(2);
        }
    }
    Utils::ParallelTesting::SetThreads([threads, all](ParallelWork kind) {
        const auto it = threads.find(kind);
        return it != threads.end() ? it->second : all;
    });
}

void BM_TransferVsToolsAndFloor(benchmark::State& state)
{
    const int files = int(state.range(0));
    const double loadAtStart = load1();
    QTemporaryDir dir(QDir::currentPath() + "/transfer-bench-XXXXXX");
    QTemporaryDir shm(QStringLiteral("/dev/shm/transfer-bench-XXXXXX"));
    const QString cards = shm.isValid() ? shm.path() : dir.path() + "/cards";
    const QString card = cards + "/job/DSS";
    const QString inbox = dir.path() + "/boxes/anna";
    QDir().mkpath(inbox);
    QDir().mkpath(dir.path() + "/server");
    // As in a desktop session: the private copies go to the session's runtime folder in memory.
    QTemporaryDir runtime(QStringLiteral("/dev/shm/transfer-bench-run-XXXXXX"));
    // Only for this run: the folder goes with it, and a later run must not find it named.
    const bool ownRuntime = qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime.isValid();
    if (ownRuntime) qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + "/config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + "/data"));
    const QString users = dir.path() + "/Users.ini";
    {
        QFile f(users);
        f.open(QIODevice::WriteOnly);
        f.write("[anna]\r\nNAME=anna\r\nIDENT=anna\r\nAUTHOR=1\r\nMAIL_PATH=" + QFile::encodeName(inbox) + "\r\n");
    }
    platform::ServiceRoot services;
    dictfile::installDefaults(services);
    transferfix::Client client(dir.path() + "/server", users);
    client.SetLogging(state.range(1) != 0);
    const QByteArray model = modelDictation(dir.path(), kSize);

    CVessikonData data;
    transferfix::moveIntoInboxes(data, card);

    // TRANSFER_BENCH_SLICE: how many files of the entry go their road together (the program's own number
    // when unset), to weigh the peak memory against the flushes of more slices.
    TransferJobTesting::SetSliceSize(size_t(qEnvironmentVariableIntValue("TRANSFER_BENCH_SLICE")));
    // TRANSFER_BENCH_THREADS: the threads of every kind of parallel work ("2"), or of some kinds
    // ("stage=2,mark=1"; kinds: stage, mark, readback, check, remove, headers, settle, history).
    setThreads(qEnvironmentVariable("TRANSFER_BENCH_THREADS"));
    std::map<std::string, double> phases, phaseBytes, phaseCpu, barePhases, bareCpu;
    double last = 0, lastBytes = 0, lastCpu = 0;
    bool phased = false; // the phases are those of the job side, else of the job without history
    TransferJobTesting::SetStepHook([&](const char* step, const QString&) {
        const double t = now(), b = writtenBytes(), c = cpuSelf();
        if (phased) {
            phases[step] += t - last;
            phaseBytes[step] += b - lastBytes;
            phaseCpu[step] += c - lastCpu;
        } else {
            barePhases[step] += t - last;
            bareCpu[step] += c - lastCpu;
        }
        last = t;
        lastBytes = b;
        lastCpu = c;
    });

    const bool history = state.range(1) != 0;
    enum Side { Job, Tools, Floor, Checked, Bare, Layout, Sides };
    // TRANSFER_BENCH_SIDES ("job", "tools,floor" ...) leaves the others out, for a profiler's run.
    const QString only = qEnvironmentVariable("TRANSFER_BENCH_SIDES");
    auto runs = [&](Side side) {
        static const char* const names[] = {"job", "tools", "floor", "checked", "bare", "layout"};
        if ((side == Bare || side == Layout) && !history) return false;
        return only.isEmpty() || only.split(',').contains(QLatin1String(names[side]));
    };
    Samples time[Sides], cpu[Sides], written[Sides];
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int k = 0; k < Sides; ++k) {
            const Side side = Side((round + k) % Sides);
            if (!runs(side)) continue;
            // Fresh folders for each side and round, made and flushed before its clock starts.
            const bool job = side == Job || side == Bare;
            const QString from = job ? card : cards + QStringLiteral("/%1-%2").arg(side).arg(round);
            const QString to = job ? inbox : dir.path() + QStringLiteral("/to-%1-%2").arg(side).arg(round);
            QStringList sources = makeCard(from, model, files);
            // The job finds its files itself: the bench's list would count in its peak memory.
            if (job) sources = QStringList();
            client.SetLogging(side == Job && history);
            const QString logs = dir.path() + "/server/layout";
            if (side == Layout) QDir().mkpath(logs);
            QDir().mkpath(to);
            run({"sync"});
            const double cpu0 = side == Tools ? cpuChildren() : cpuSelf();
            const double bytes0 = writtenBytes();
            double took = 0;
            ProfileWindow::on(true);
            if (job) {
                phased = side == Job;
                const double t0 = now();
                last = t0;
                lastBytes = bytes0;
                lastCpu = cpu0;
                {
                    CTransferJob transfer(data, &client);
                    transfer.SetSourcesPresent(true);
                    transfer.TransferSource(0);
                }
                took = now() - t0;
                // Counted one by one: a sorted listing of the inbox would weigh more than the job.
                int arrived = 0;
                for (QDirIterator it(inbox, QDir::Files); it.hasNext(); it.next()) ++arrived;
                if (arrived != files || !QDir(card).isEmpty()) std::abort();
                if (side == Job) state.SetIterationTime(took);
            } else if (side == Tools) {
                took = copyWithTools(sources, to, true);
            } else if (side == Floor) {
                took = floorMove(sources, to);
                if (took < 0) std::abort();
            } else if (side == Layout) {
                took = layoutMove(sources, to, logs);
                if (took < 0) std::abort();
            } else {
                const QString mine = runtime.path() + QStringLiteral("/checked-%1").arg(round);
                QDir().mkpath(mine);
                took = checkedFloorMove(sources, mine, to);
                QDir(mine).removeRecursively();
                if (took < 0) std::abort();
            }
            cpu[side].add((side == Tools ? cpuChildren() : cpuSelf()) - cpu0);
            ProfileWindow::on(false);
            time[side].add(took);
            // The replaced history versions are freed in the background; not while another side runs.
            platform::SharedTextFile::settleReleases();
            written[side].add(writtenBytes() - bytes0);
            QDir(to).removeRecursively();
            QDir(from).removeRecursively();
            QDir().mkpath(inbox);
            QDir(dir.path() + "/server/_SysLogs").removeRecursively();
            QDir(logs).removeRecursively();
        }
        run({"sync"});
        ++round;
        state.ResumeTiming();
    }
    TransferJobTesting::SetStepHook(nullptr);
    TransferJobTesting::SetSliceSize(0);
    Utils::ParallelTesting::SetThreads(nullptr);
    if (ownRuntime) qunsetenv("XDG_RUNTIME_DIR");
    reportSamples(state, "job_ms", time[Job], 1000);
    reportSamples(state, "tools_ms", time[Tools], 1000);
    reportSamples(state, "floor_ms", time[Floor], 1000);
    reportSamples(state, "checked_ms", time[Checked], 1000);
    if (history) {
        // The job with history against without, and the history's layout against the floor beside it.
        reportSamples(state, "bare_ms", time[Bare], 1000);
        reportSamples(state, "layout_ms", time[Layout], 1000);
        state.counters["vs_bare"] = time[Job].median() / time[Bare].median();
        state.counters["history_ms"] = (time[Job].median() - time[Bare].median()) * 1000;
        state.counters["layout_over_floor_ms"] = (time[Layout].median() - time[Floor].median()) * 1000;
        state.counters["cpu_bare_ms"] = cpu[Bare].median() * 1000;
        state.counters["cpu_layout_ms"] = cpu[Layout].median() * 1000;
        state.counters["written_bare_mb"] = written[Bare].median() / 1e6;
        state.counters["written_layout_mb"] = written[Layout].median() / 1e6;
    }
    state.counters["vs_tools"] = time[Job].median() / time[Tools].median();
    state.counters["vs_floor"] = time[Job].median() / time[Floor].median();
    state.counters["vs_checked"] = time[Job].median() / time[Checked].median();
    state.counters["cpu_job_ms"] = cpu[Job].median() * 1000;
    state.counters["cpu_tools_ms"] = cpu[Tools].median() * 1000;
    state.counters["cpu_floor_ms"] = cpu[Floor].median() * 1000;
    state.counters["cpu_checked_ms"] = cpu[Checked].median() * 1000;
    state.counters["cpu_vs_floor"] = cpu[Job].median() / std::max(cpu[Floor].median(), 1e-6);
    state.counters["cpu_vs_checked"] = cpu[Job].median() / std::max(cpu[Checked].median(), 1e-6);
    state.counters["written_checked_mb"] = written[Checked].median() / 1e6;
    state.counters["written_job_mb"] = written[Job].median() / 1e6;
    state.counters["written_tools_mb"] = written[Tools].median() / 1e6;
    state.counters["written_vs_tools"] = written[Job].median() / std::max(written[Tools].median(), 1.0);
    // The job's phases, each the time since the step before (the scan is in the first): <name>_ms, and for
    // the longer ones the CPU time (<part>_cpu_ms) and where the disk writes come from (<part>_written_mb,
    // MB per run). With history the same of the job without, beside them (bare_...).
    struct Phase
    {
        const char* step;
        const char* name;
        const char* part; // nullptr: the time alone
    };
    static const Phase kPhases[] = {{"scanned", "scan", nullptr}, {"temporary copies", "temp_copy", "temp_copy"},
        {"targets copied", "inbox_copy", "inbox_copy"}, {"protocol written", "protocol", nullptr},
        {"history written", "history_phase", "history"}, {"sources deleted", "delete", "delete"}};
    const double n = std::max(1, round);
    for (const Phase& p : kPhases) {
        const bool beside = history && std::string(p.step) != "history written";
        state.counters[std::string(p.name) + "_ms"] = phases[p.step] * 1000 / n;
        if (beside) state.counters["bare_" + std::string(p.name) + "_ms"] = barePhases[p.step] * 1000 / n;
        if (!p.part) continue;
        state.counters[std::string(p.part) + "_cpu_ms"] = phaseCpu[p.step] * 1000 / n;
        state.counters[std::string(p.part) + "_written_mb"] = phaseBytes[p.step] / 1e6 / n;
        if (beside) state.counters["bare_" + std::string(p.part) + "_cpu_ms"] = bareCpu[p.step] * 1000 / n;
    }
    struct rusage ru
    { };
    getrusage(RUSAGE_SELF, &ru);
    state.counters["peak_rss_mb"] = double(ru.ru_maxrss) / 1024;
    state.counters["load1"] = loadAtStart;
}

} // namespace

BENCHMARK(BM_TransferVsToolsAndFloor)
    ->Args({1000, 1})
    ->Args({1000, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_TransferVsToolsAndFloor)
    ->Args({10000, 1})
    ->Args({10000, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
