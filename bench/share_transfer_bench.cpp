// Two real vessikon programs, one per workstation, move their cards' dictations into the same inboxes on
// an SMB share (Samba on loopback, one smbnetfs mount per workstation, in namespaces of their own; needs
// root): 500 + 500 dictations by default (SHARE_BENCH_FILES per card). Counters: when each said "ready"
// and when both had (ms from their start), how long until both cards were empty, the dictations that did
// not arrive exactly once, and the locks left on the share. SHARE_BENCH_PROGRAM names another build's
// program; SHARE_BENCH_HISTORIES=1 keeps both workstations' histories in one folder of the share. Run by
// hand: a measurement, not a test.
#include "dictfile/DictfileServices.h"
#include "platform/ServiceRoot.h"
#include "testsupport/WorkstationShare.h"
#include "transfer/tests/ShareWorkstations.h"

#include <QDir>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

using namespace transferfix;
using testsupport::WorkstationShare;

namespace {

void BM_TwoProgramsOnOneSmbInbox(benchmark::State& state)
{
    const int files
        = qEnvironmentVariableIsSet("SHARE_BENCH_FILES") ? qEnvironmentVariableIntValue("SHARE_BENCH_FILES") : 500;
    const QString program = qEnvironmentVariable("SHARE_BENCH_PROGRAM");
    for (auto _ : state) {
        const QString why = WorkstationShare::unavailableReason(WorkstationShare::Kind::Smb);
        if (!why.isEmpty()) {
            state.SkipWithError(qPrintable(why));
            return;
        }
        QString error;
        const auto share = WorkstationShare::started(WorkstationShare::Kind::Smb, &error);
        if (!share) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        platform::ServiceRoot services;
        dictfile::installDefaults(services);
        testsupport::TempDir dir;
        Workstation one(dir.file("ws0")), two(dir.file("ws1"));
        Workstation* ws[2] = {&one, &two};
        if (!program.isEmpty()) one.programPath = two.programPath = program;
        std::map<QByteArray, int> expected;
        const QString histories
            = qEnvironmentVariableIntValue("SHARE_BENCH_HISTORIES") ? QStringLiteral("histories") : QString();
        const QString prepared = prepareOffice(
            *share, ws, dir.file("model.dss"), files, &expected, false, QStringLiteral("boxes"), histories);
        if (!prepared.isEmpty()) {
            state.SkipWithError(qPrintable(prepared));
            return;
        }
        QElapsedTimer t;
        t.start();
        runBoth(*share, ws, [&](int w) { return cardEmpty(*ws[w]); });
        const qint64 allMs = t.elapsed();
        for (const QString& id : {QStringLiteral("anna"), QStringLiteral("bert")}) {
            const QString box = share->serverFolder() + "/boxes/" + id;
            for (const QString& name : QDir(box).entryList(QDir::Files))
                if (const auto it = expected.find(audioOf(box + '/' + name)); it != expected.end()) ++it->second;
        }
        const auto wrong = std::count_if(expected.begin(), expected.end(), [](const auto& e) { return e.second != 1; });
        const QStringList locks = locksBelow(share->serverFolder());
        for (const QString& l : locks) std::printf("lock left: %s\n", qPrintable(l));
        state.counters["ready0_ms"] = double(one.readyMs);
        state.counters["ready1_ms"] = double(two.readyMs);
        state.counters["both_ready_ms"]
            = one.readyMs < 0 || two.readyMs < 0 ? -1.0 : double(std::max(one.readyMs, two.readyMs));
        state.counters["cards_empty_ms"] = double(allMs);
        state.counters["not_once"] = double(wrong);
        state.counters["locks_left"] = double(locks.size());
        state.counters["left_on_cards"] = double(QDir(one.card + "/DSS").entryList({"*.dss"}, QDir::Files).size()
            + QDir(two.card + "/DSS").entryList({"*.dss"}, QDir::Files).size());
    }
}

} // namespace

BENCHMARK(BM_TwoProgramsOnOneSmbInbox)->Iterations(1)->Unit(benchmark::kSecond);
