// 500 dictations of 60 KB copied through DssAction with the history hook against the same copy with
// bit 31 (no history), in one run, the passes alternating on fresh dictations (eight rounds, each side
// first in four); and 1,000 records appended to one history. Counters: the times, the ratio (with history /
// without) and the time the replaced history versions took to be freed in the background after each pass
// (waited for outside the timed passes).
#include "dictfile/DictfileServices.h"
#include "dictfile/container/CDssFileHeader.h"
#include "history/CCollaborationClient.h"
#include "history/tests/PlainClient.h"
#include "platform/GuiBridge.h"
#include "platform/ServiceRoot.h"
#include "platform/FlushBatch.h"
#include "platform/SharedTextFile.h"

#include "BenchTools.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int kFiles = 500;
constexpr int kSize = 60 * 1024;

using bench::now;
using bench::Samples;

class Client : public PlainCollaborationClient
{
public:
    explicit Client(const QString& folder)
    {
        m_GlobalData.m_Logging = 1;
        SetBasePath(folder);
    }
};

CFiles makeDictations(const QString& folder)
{
    QDir().mkpath(folder);
    const QString templ = folder + QStringLiteral("/template.tmp.dss");
    {
        CDssFileHeader h;
        h.SaveAs(templ, true);
    }
    QFile t(templ);
    t.open(QIODevice::ReadOnly);
    QByteArray bytes = t.readAll();
    t.close();
    QFile::remove(templ);
    CDssFileHeader probe;
    const qsizetype at = bytes.indexOf(QByteArray("-4")); // the UUID's version group
    const qsizetype start = at - 13;
    bytes.append(QByteArray(kSize - bytes.size(), '\x55'));
    CFiles files;
    for (int i = 0; i < kFiles; ++i) {
        QByteArray data = bytes;
        if (start >= 0) data.replace(start, 36, QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1());
        const QString path = folder + QString::asprintf("/D%04d.dss", i);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(data);
        files.push_back(path);
    }
    return files;
}

void BM_CopyWithAndWithoutHistory(benchmark::State& state)
{
    platform::RecordingSink sink;
    platform::GuiBridge::setSink(&sink);
    platform::ServiceRoot root;
    dictfile::installDefaults(root);
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/history-bench-XXXXXX"));
    QDir().mkpath(dir.path() + QStringLiteral("/server"));
    Client client(dir.path() + QStringLiteral("/server"));
    Samples with, without;
    double released = 0;
    int round = 0;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            // The passes take turns in going first, each on dictations of its own that no history knows.
            const bool history = (round + k) % 2 == 0;
            const QString base = dir.path() + QStringLiteral("/r%1-%2").arg(round).arg(k);
            const CFiles sources = makeDictations(base + QStringLiteral("/src"));
            const QString to = base + QStringLiteral("/out");
            QDir().mkpath(to);
            CFiles targets;
            for (size_t i = 0; i < sources.size(); ++i) targets.push_back(to);
            bench::run({"sync"});
            const double t0 = now();
            client.DssAction(
                sources, CFileFnc::OP_COPY, targets, CDssHeader::STATUS_NONE, history ? 0x20u : 0x80000020u, 0);
            (history ? with : without).add(now() - t0);
            // Replaced history versions are freed in the background; not into the next timed pass.
            const double t1 = now();
            platform::SharedTextFile::settleReleases();
            released += now() - t1;
            QDir(base).removeRecursively();
        }
        ++round;
    }
    bench::reportSamples(state, "with_history_ms", with, 1000);
    bench::reportSamples(state, "without_ms", without, 1000);
    state.counters["ratio"] = with.median() / without.median();
    state.counters["background_release_ms"] = 1000 * released / round;
    state.counters["load1"] = bench::load1();
    platform::GuiBridge::setSink(nullptr);
}
BENCHMARK(BM_CopyWithAndWithoutHistory)->Iterations(8)->Unit(benchmark::kMillisecond);

void BM_Append1000(benchmark::State& state)
{
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/history-bench-XXXXXX"));
    int round = 0;
    for (auto _ : state) {
        const QString log = dir.path() + QStringLiteral("/%1/SysLog.ini").arg(round++);
        for (int i = 0; i < 1000; ++i) {
            CCollaborationClient::CDescrRecord r;
            r.m_Operation = CCollaborationClient::OP_COPY;
            r.m_PrePath = QStringLiteral("/src/%1.dss").arg(i);
            r.m_PostPath = QStringLiteral("/dst/%1.dss").arg(i);
            r.Write(log, false);
        }
    }
}
BENCHMARK(BM_Append1000)->Iterations(2)->Unit(benchmark::kMillisecond);

// One record into each of 1,000 histories that hold one, on one thread, flushed once at the end: what
// each operation of a transfer costs its history apart from reading headers.
void BM_OneRecordInto1000Histories(benchmark::State& state)
{
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/history-bench-XXXXXX"));
    QStringList logs;
    for (int i = 0; i < 1000; ++i) {
        logs << dir.path() + QStringLiteral("/%1/SysLog.ini").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
        CCollaborationClient::CDescrRecord r;
        r.m_Operation = CCollaborationClient::OP_COPY;
        r.m_PrePath = QStringLiteral("/card/D%1.dss").arg(i);
        r.m_PostPath = QStringLiteral("/tmp/D%1.dss").arg(i);
        r.Write(logs.last(), false);
    }
    int round = 0;
    for (auto _ : state) {
        platform::FlushBatch durable;
        for (int i = 0; i < 1000; ++i) {
            CCollaborationClient::CDescrRecord r;
            r.m_Operation = CCollaborationClient::OP_COPY;
            r.m_PrePath = QStringLiteral("/tmp/D%1.dss").arg(i);
            r.m_PostPath = QStringLiteral("/inbox/D%1.dss").arg(round);
            r.Write(logs[i], false, &durable);
        }
        durable.commit();
        ++round;
    }
    state.counters["in_place"] = double(platform::SharedTextFile::appendsInPlace());
}
BENCHMARK(BM_OneRecordInto1000Histories)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
