// A 20 MB data list (CSV file) put onto a card folder on another file system (tmpfs when there is one)
// with CopyDataList (staged copy, read back, flushed, renamed over the old list), against cp and sync of
// the same file, in one run; the counter "ratio" is the suite's time over the tools' time.
#include "bench/BenchTools.h"
#include "cards/CMMCContainerEx.h"
#include "devconfig/CDlgSetDataList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr int kSize = 20 * 1024 * 1024;

struct Fixture
{
    QTemporaryDir work;
    QString card, toolCard, source;

    Fixture()
    {
        QByteArray templ
            = QFileInfo("/dev/shm").isWritable() ? "/dev/shm/zuruzi-bench-XXXXXX" : "/var/tmp/zuruzi-bench-XXXXXX";
        if (mkdtemp(templ.data())) card = QString::fromLocal8Bit(templ);
        toolCard = card + QStringLiteral("/tools");
        QDir().mkpath(card + QStringLiteral("/SYSTEM"));
        QDir().mkpath(toolCard);
        source = work.filePath(QStringLiteral("clients.csv"));
        QByteArray data;
        data.reserve(kSize);
        for (int i = 0; data.size() < kSize; ++i)
            data += QByteArray::number(100000 + i) + ",Client " + QByteArray::number(i) + ",Street "
                + QByteArray::number(i % 977) + "\r\n";
        data.truncate(kSize);
        QFile f(source);
        f.open(QIODevice::WriteOnly);
        f.write(data);
        f.close();
        CMMCContainerEx::SetPauseFunction([](unsigned) {});
    }
    ~Fixture()
    {
        CMMCContainerEx::SetPauseFunction(nullptr);
        if (!card.isEmpty()) QDir(card).removeRecursively();
    }
};

void BM_DataListAgainstCpAndSync(benchmark::State& state)
{
    Fixture f;
    if (f.card.isEmpty() || bench::deviceOf(f.card) == bench::deviceOf(f.source)) {
        state.SkipWithError("no card folder on another file system");
        return;
    }
    double suite = 0, tools = 0;
    for (auto _ : state) {
        const double t0 = bench::now();
        const bool ok = CDlgSetDataList::CopyDataList(f.source, f.card, false);
        suite += bench::now() - t0;
        if (!ok) {
            state.SkipWithError("CopyDataList failed");
            return;
        }
        tools += bench::copyWithTools({f.source}, f.toolCard);
        QFile::remove(f.toolCard + QStringLiteral("/clients.csv"));
        state.SetIterationTime(bench::now() - t0);
    }
    state.counters["suite_s"] = suite / double(state.iterations());
    state.counters["tools_s"] = tools / double(state.iterations());
    state.counters["ratio"] = tools > 0 ? suite / tools : 0;
}

} // namespace

BENCHMARK(BM_DataListAgainstCpAndSync)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
