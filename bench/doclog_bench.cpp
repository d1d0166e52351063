// The document log on a 1,000-record log, one run each:
// - BM_ReadAllRecords: every record through CDocLogRecord::Read against one IniFile reading the same keys
//   of every record under a Pin;
// - BM_ReceiverList: the release dialog's receiver list, HasSend for 200 names, against the same pinned
//   scan of the "NAME" keys 200 times.
// Counters: both times (the best of five passes) and their ratio.
#include "bench/BenchTools.h"
#include "documents/CDocLogRecord.h"
#include "platform/GuiBridge.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

// Each benchmark writes its own temporary ini log and times two ways of going through its records.
// best() runs each way as a lambda and returns its time, and report() publishes both times and
// their ratio as counters. Both sides build their reader objects inside the lambda, so nothing
// held in those objects carries over from one pass to the next.
constexpr uint32_t kRecords = 1000;
constexpr int kNames = 200;
const char* const kKeys[] = {"OPERATION", "OPERATION_NAME", "NAME", "NAME_NEXT", "TIME", "NOTES"};

struct Log
{
    QTemporaryDir dir;
    QString path;
    Log()
    {
        path = dir.path() + QStringLiteral("/0a1b2c3d-0000-4000-8000-00000000000c/DocLog.ini");
        // QFile does not create missing folders, so the nested folder must exist before the open
        // below.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QByteArray bytes = "[INFO]\r\nWORKFLOW_DOC=/docs/a.doc\r\nNUM_RECORDS=" + QByteArray::number(kRecords) + "\r\n";
        // Names repeat after 300 records: record 299 gets OPERATION 9, User 299 and next User 0,
        // and record 300 starts again at User 0. The note holds a backslash and an n, not a line
        // break, so it stays on one line of the file.
        for (uint32_t i = 0; i < kRecords; ++i)
            bytes += "[" + HistoryFiles::RecordSection(i).toUtf8() + "]\r\nOPERATION=" + QByteArray::number(i % 10)
                + "\r\nOPERATION_NAME=\r\nNAME=User " + QByteArray::number(i % 300) + "\r\nNAME_NEXT=User "
                + QByteArray::number((i + 1) % 300) + "\r\nNOTES=note " + QByteArray::number(i)
                + "\\nsecond line\r\nTIME=20240101120000\r\n";
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
};

// Keeps the shortest pass, since outside load can only lengthen one. The start value merely has to
// exceed a real pass.
template<class F> double best(F&& f)
{
    double t = 1e9;
    for (int pass = 0; pass < 5; ++pass) {
        const double start = bench::now();
        f();
        t = std::min(t, bench::now() - start);
    }
    return t * 1000.0;
}

void report(benchmark::State& state, double ours, double plain)
{
    state.counters["doclog_ms"] = ours;
    state.counters["plain_ms"] = plain;
    state.counters["ratio"] = ours / plain;
}

void BM_ReadAllRecords(benchmark::State& state)
{
    Log log;
    uint64_t sink = 0;
    for (auto _ : state) {
        const double ours = best([&] {
            CDocLogRecord r;
            const uint32_t n = r.ReadNumRecords(log.path);
            for (uint32_t i = 0; i < n; ++i) {
                r.Read(i, log.path);
                sink += uint64_t(r.getNotes().size());
            }
        });
        const double plain = best([&] {
            platform::IniFile ini(log.path);
            // Declared after ini, so it is destroyed before the file object it was built on.
            platform::IniFile::Pin pin(ini);
            const int n = ini.integer(QStringLiteral("INFO"), QStringLiteral("NUM_RECORDS"), 0);
            for (int i = 0; i < n; ++i) {
                const QString sec = HistoryFiles::RecordSection(uint32_t(i));
                for (const char* key : kKeys) sink += uint64_t(ini.string(sec, QLatin1String(key), QString()).size());
            }
        });
        report(state, ours, plain);
    }
    benchmark::DoNotOptimize(sink);
}
// best() already repeats the work, so one iteration is enough. The framework's own time covers
// both sides together; the counters hold the result.
BENCHMARK(BM_ReadAllRecords)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ReceiverList(benchmark::State& state)
{
    Log log;
    uint64_t sink = 0;
    for (auto _ : state) {
        const double ours = best([&] {
            CDocLogRecord r;
            // The log's names all have the form User n, so each of these searches is a miss.
            for (int k = 0; k < kNames; ++k) sink += uint64_t(r.HasSend(QStringLiteral("Nobody %1").arg(k), log.path));
        });
        const double plain = best([&] {
            platform::IniFile ini(log.path);
            platform::IniFile::Pin pin(ini);
            const int n = ini.integer(QStringLiteral("INFO"), QStringLiteral("NUM_RECORDS"), 0);
            for (int k = 0; k < kNames; ++k) {
                const QString name = QStringLiteral("Nobody %1").arg(k);
                // With no match the break is not reached: 200 names times 1,000 records make
                // 200,000 lookups in each pass.
                for (int i = 0; i < n; ++i)
                    if (ini.string(HistoryFiles::RecordSection(uint32_t(i)), QStringLiteral("NAME"), QString())
                        == name) {
                        ++sink;
                        break;
                    }
            }
        });
        report(state, ours, plain);
    }
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_ReceiverList)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
