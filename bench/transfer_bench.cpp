// 1,000 dictations of 60 KB carried from a card folder (on tmpfs when there is one) into their author's
// inbox by TransferSource, with history and protocol, against cp and sync of the same files, in one run.
// Counters: both times, their ratio (job / tools) and the job's phases: scan, copy into the temporary
// folder, copy into the inbox, protocol, history, deleting the sources. A second run without history shows
// the file operations' own share. The working folder must be a disk.
#include "base/CopyEngine.h"
#include "dictfile/Dictation.h"
#include "dictfile/DictfileServices.h"
#include "dictfile/audio/CDssFile.h"
#include "platform/ServiceRoot.h"
#include "platform/SharedTextFile.h"
#include "transfer/job/CTransferJob.h"
#include "transfer/tests/TransferFixture.h"

#include "BenchTools.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>

namespace {

using namespace bench;

constexpr int kFiles = 1000;
constexpr int kSize = 60 * 1024;

// A dictation by the library's writer, padded with audio bytes to kSize.
QByteArray modelDictation(const QString& folder)
{
    const QString path = folder + "/model.dss";
    {
        CDssFile file;
        if (file.SaveAs(path, true) != 0) return {};
        file.GetHeader().SetAuthor(QStringLiteral("anna"));
        file.Close(true);
    }
    QFile f(path);
    f.open(QIODevice::Append);
    f.write(QByteArray(int(kSize - f.size()), '\x5A'));
    f.close();
    QFile r(path);
    r.open(QIODevice::ReadOnly);
    return r.readAll();
}

QStringList makeCard(const QString& folder, const QByteArray& model)
{
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 0; i < kFiles; ++i) {
        QByteArray b = model;
        b.replace(b.size() - 8, 8, QByteArray::number(100000000 + i).right(8));
        const QString path = folder + QString::asprintf("/D%04d.dss", i);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(b);
        f.close();
        Dss::Dictation d;
        if (d.Open(path, Dss::Dictation::Access::Write, QString(), Dss::Dictation::Audio::Skip) == 0) {
            d.RenewUuid();
            d.SetStatus(100, true);
            d.Close(true);
        }
        paths << path;
    }
    return paths;
}

// Argument 1: with history (the goal); 0: without, to show the file operations' own share.
void BM_TransferSourceVsCpSync(benchmark::State& state)
{
    QTemporaryDir dir(QDir::currentPath() + "/transfer-bench-XXXXXX");
    QTemporaryDir shm(QStringLiteral("/dev/shm/transfer-bench-XXXXXX"));
    const QString card = (shm.isValid() ? shm.path() : dir.path()) + "/card/DSS";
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
    client.SetLogging(state.range(0) != 0);
    const QByteArray model = modelDictation(dir.path());

    CVessikonData data;
    transferfix::moveIntoInboxes(data, card);

    std::map<std::string, double> phases;
    double last = 0;
    TransferJobTesting::SetStepHook([&](const char* step, const QString&) {
        const double t = now();
        phases[step] += t - last;
        last = t;
    });

    double job = 0, tool = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QStringList sources = makeCard(card, model);
        run({"sync"});
        state.ResumeTiming();
        const double t0 = now();
        last = t0;
        {
            CTransferJob transfer(data, &client);
            transfer.SetSourcesPresent(true);
            transfer.TransferSource(0);
        }
        const double dj = now() - t0;
        state.PauseTiming();
        // The replaced history versions are freed in the background; not while cp runs.
        platform::SharedTextFile::settleReleases();
        if (QDir(inbox).entryList(QDir::Files).size() != kFiles) std::abort();
        makeCard(card, model);
        run({"sync"});
        QDir().mkpath(dir.path() + "/cp");
        state.ResumeTiming();
        const double dt = copyWithTools(sources, dir.path() + "/cp");
        state.SetIterationTime(dj);
        job += dj;
        tool += dt;
        ++n;
        state.PauseTiming();
        QDir(inbox).removeRecursively();
        QDir().mkpath(inbox);
        QDir(dir.path() + "/cp").removeRecursively();
        QDir(card).removeRecursively();
        QDir(dir.path() + "/server/_SysLogs").removeRecursively();
        run({"sync"});
        state.ResumeTiming();
    }
    TransferJobTesting::SetStepHook(nullptr);
    if (ownRuntime) qunsetenv("XDG_RUNTIME_DIR");
    state.counters["job_ms"] = job * 1000 / n;
    state.counters["tools_ms"] = tool * 1000 / n;
    state.counters["ratio"] = job / tool;
    // The phases, each the time since the step before (the scan is in the first).
    state.counters["scan_ms"] = phases["scanned"] * 1000 / n;
    state.counters["temp_copy_ms"] = phases["temporary copies"] * 1000 / n;
    state.counters["inbox_copy_ms"] = phases["targets copied"] * 1000 / n;
    state.counters["protocol_ms"] = phases["protocol written"] * 1000 / n;
    state.counters["history_ms"] = (phases["post-processed"] + phases["history written"]) * 1000 / n;
    state.counters["delete_ms"] = phases["sources deleted"] * 1000 / n;
}

} // namespace

BENCHMARK(BM_TransferSourceVsCpSync)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
