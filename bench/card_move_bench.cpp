// 300 real dictations of 200 KB moved off a card by DssAction (the card a folder on tmpfs, listed in a
// mount table of its own; verification on, pauses 0) against cp, sync and rm of the same files, in one
// run. Counters: both times and their ratio (DssAction / tools). The working folder must be a disk.
#include "cards/CMMCContainerEx.h"
#include "cards/CMountTable.h"

#include "BenchTools.h"
#include "DictationTools.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace bench;

constexpr int kFiles = 300;
constexpr int kSize = 200 * 1024;

void BM_CardMoveVsCpSyncRm(benchmark::State& state)
{
    QTemporaryDir dir(QDir::currentPath() + "/cardmove-bench-XXXXXX");
    QTemporaryDir card(QStringLiteral("/dev/shm/cardmove-bench-XXXXXX"));
    if (!card.isValid() || deviceOf(card.path()) == deviceOf(dir.path())) {
        state.SkipWithError("no tmpfs beside the disk");
        return;
    }
    const QString root = card.path();
    QDir(root).mkpath("SYSTEM");
    QFile conf(root + "/SYSTEM/HVConf.ini");
    conf.open(QIODevice::WriteOnly);
    conf.write("[DEVICE]\r\nVERSION=0611;12;1.5;1.2\r\n");
    conf.close();
    // The card as a block device of its own in the mount table.
    const QString table = dir.path() + "/mountinfo";
    QFile t(table);
    t.open(QIODevice::WriteOnly);
    t.write("30 1 240:1 / / rw - ext4 /dev/vda1 rw\n40 30 241:7 / " + QFile::encodeName(root)
        + " rw,nosuid - vfat /dev/sdx7 rw\n");
    t.close();
    CMountTable::SetPath(table);
    CMMCContainerEx::SetPauseFunction([](unsigned) {});
    CMMCContainerEx ops(false);
    CMMCContainer::SetPathMMC(root);

    const QByteArray model = modelDictation(dir.path(), kSize);
    double job = 0, tool = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QStringList sources = makeCard(root + "/DSS", model, kFiles);
        run({"sync"});
        state.ResumeTiming();
        const double t0 = now();
        CFiles s, targets;
        for (const QString& p : sources) {
            s.push_back(p);
            targets.push_back(dir.path() + "/job");
        }
        QDir().mkpath(dir.path() + "/job");
        if (!ops.DssAction(s, CFileFnc::OP_MOVE, targets, CDssHeader::STATUS_NONE, 0x12, 0)) std::abort();
        const double dj = now() - t0;
        state.PauseTiming();
        makeCard(root + "/DSS", model, kFiles);
        run({"sync"});
        QDir().mkpath(dir.path() + "/cp");
        state.ResumeTiming();
        const double dt = copyWithTools(sources, dir.path() + "/cp", true);
        state.SetIterationTime(dj);
        job += dj;
        tool += dt;
        ++n;
        state.PauseTiming();
        QDir(dir.path() + "/job").removeRecursively();
        QDir(dir.path() + "/cp").removeRecursively();
        state.ResumeTiming();
    }
    state.counters["dssaction_ms"] = job * 1000 / n;
    state.counters["tools_ms"] = tool * 1000 / n;
    state.counters["ratio"] = job / tool;
    CMMCContainer::SetPathMMC(QString());
    CMountTable::SetPath(QString());
    CMMCContainerEx::SetPauseFunction(nullptr);
}

} // namespace

BENCHMARK(BM_CardMoveVsCpSyncRm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
