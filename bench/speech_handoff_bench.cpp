// Server hand-offs against the tools: 1,000 dictations of about 60 KB handed to 4deror into an input folder
// already holding 10,000 job pairs, against cp of the same files into a folder of the same content; and
// IsPostRecognitionPossible over 10,000 dictations against a plain listing of their folder. The sides
// alternate within one run (the side that goes first changing per round, each round into the same folders);
// min/median/max over the rounds, with the machine's load.
//
// A hand-off answers only once its files are on the medium: the audio copy, job file and the changed
// header flushed (all at once) before their names appear, the names flushed before it answers. The tools get two
// rounds of durability: cp and one sync for all ("ratio"), and cp with each copy flushed on its own by
// sync -d ("ratio_flushed"), the per-dictation flush a hand-off cannot batch away.
#include "BenchTools.h"

#include "dictfile/Dictation.h"
#include "base/UtilsFileTypes.h"
#include "dictfile/DictationAudio.h"
#include "dictfile/frames/CDssFileWave.h"
#include "platform/GuiBridge.h"
#include "speech/CSpeechRecognitionContainer.h"
#include "speech/tests/SpeechContainer.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

struct Dispatcher : CSpeechRecognitionContainer
{
    bool IsFourVoiceEnabled() const override { return true; }
    bool IsFourVoiceManagerEnabled() const override { return true; }
};

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

void fillPairs(const QString& folder, int count)
{
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        const QString base = folder + QStringLiteral("/J%1").arg(i, 5, 10, QLatin1Char('0'));
        write(base + QStringLiteral(".dss"), QByteArray(512, 'x'));
        write(base + QStringLiteral(".info"), "[Request]\r\nCommand=TRANSCRIBE\r\n");
    }
}

void BM_ServerHandoff(benchmark::State& state)
{
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "speech_handoff_bench";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QTemporaryDir dir;
    const QString work = dir.filePath(QStringLiteral("work")), out = dir.filePath(QStringLiteral("out"));
    for (const QString& d : {work, out}) QDir().mkpath(d);
    write(dir.filePath(QStringLiteral("Users.ini")),
        "[anna]\r\nNAME=Anna\r\nIDENT=anna\r\nDESKTOP=" + work.toUtf8() + "\r\n");
    platform::RecordingSink sink(true);
    platform::SinkGuard guard(&sink);
    SpeechContainer container(dir.filePath(QStringLiteral("Users.ini")), QStringLiteral("anna"));
    Dispatcher dispatcher;
    CSpeechRecognitionFourVoice::SetFourVoiceUser(QStringLiteral("Anna"));
    CSpeechRecognitionFourVoice::SetFourVoiceWS(QStringLiteral("Medicine"));

    // One dictation of about 60 KB, copied 1,000 times.
    const QString first = work + QStringLiteral("/D0000.dss");
    {
        CDssFileWave file;
        file.SaveAs(first, true);
        std::vector<int16_t> pcm(1000);
        for (int block = 0; block < 420; ++block) {
            for (size_t i = 0; i < pcm.size(); ++i)
                pcm[i] = int16_t(5000.0 * std::sin(double(block * 1000 + int(i)) * 0.03));
            file.WriteSamples(0, false, pcm.data(), int(pcm.size()), 0);
        }
        file.WriteSamples(0, false, nullptr, 0, 0);
        file.Close(true);
    }
    QStringList dictations {first};
    for (int i = 1; i < 1000; ++i) {
        dictations << work + QStringLiteral("/D%1.dss").arg(i, 4, 10, QLatin1Char('0'));
        QFile::copy(first, dictations.back());
    }

    // Rounds: HANDOFF_ROUNDS, 5 when unset. Each folder keeps its 10,000 pairs; a round's own files go
    // after it, outside the timing.
    const int rounds
        = std::max(1, qEnvironmentVariableIsSet("HANDOFF_ROUNDS") ? qEnvironmentVariableIntValue("HANDOFF_ROUNDS") : 5);
    const QString in = dir.filePath(QStringLiteral("in")), cpTarget = dir.filePath(QStringLiteral("cp"));
    const QString flushed = dir.filePath(QStringLiteral("cpflushed"));
    for (const QString& f : {in, cpTarget, flushed}) fillPairs(f, 10000);
    CSpeechRecognitionFourVoice::SetFourVoicePath(in);
    const auto removeRound = [&] {
        for (const QString& d : dictations) {
            const QString name = QFileInfo(d).fileName();
            for (const QString& f : {cpTarget, flushed}) QFile::remove(f + u'/' + name);
            QFile::remove(in + u'/' + name);
            QFile::remove(in + u'/' + Utils::ChangeExt(name, QStringLiteral(".info")));
        }
    };
    bench::Samples handoff, cpSync, cpFlushed, ratio, ratioFlushed, post, listing, postRatio, handoffCpu;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            double suite = 0, tools = 0, toolsFlushed = 0;
            const auto handOff = [&] {
                const double c0 = bench::cpuSelf();
                const double t0 = bench::now();
                for (const QString& d : dictations) {
                    bool goOn = true;
                    if (!dispatcher.DoRecognition(d, QString(), 3, QString(), out, goOn)) return false;
                }
                suite = bench::now() - t0;
                handoffCpu.add(bench::cpuSelf() - c0);
                return true;
            };
            const auto withTools = [&] {
                tools = bench::copyWithTools(dictations, cpTarget);
                std::vector<std::string> cp {"cp", "-t", flushed.toStdString()}, sync {"sync", "-d"};
                for (const QString& d : dictations) {
                    cp.push_back(d.toStdString());
                    sync.push_back(QDir(flushed).filePath(QFileInfo(d).fileName()).toStdString());
                }
                const double f0 = bench::now();
                bench::run(cp);
                bench::run(sync);
                toolsFlushed = bench::now() - f0;
            };
            if (round % 2 == 0) {
                if (!handOff()) return state.SkipWithError("a hand-off failed");
                withTools();
            } else {
                withTools();
                if (!handOff()) return state.SkipWithError("a hand-off failed");
            }
            handoff.add(suite);
            cpSync.add(tools);
            cpFlushed.add(toolsFlushed);
            ratio.add(suite / tools);
            ratioFlushed.add(suite / toolsFlushed);

            // The answer test on each of 10,000 dictations against listing their folder, on the
            // folder the tools just filled.
            double p = 0, l = 0;
            const auto answers = [&] {
                const double p0 = bench::now();
                int possible = 0;
                for (int i = 0; i < 10000; ++i)
                    possible += dispatcher.IsPostRecognitionPossible(
                        cpTarget + QStringLiteral("/J%1.dss").arg(i, 5, 10, QLatin1Char('0')));
                p = bench::now() - p0;
                benchmark::DoNotOptimize(possible);
            };
            const auto list = [&] {
                const double l0 = bench::now();
                benchmark::DoNotOptimize(QDir(cpTarget).entryList(QDir::Files).size());
                l = bench::now() - l0;
            };
            if (round % 2 == 0) {
                answers();
                list();
            } else {
                list();
                answers();
            }
            post.add(p);
            listing.add(l);
            postRatio.add(p / l);
            removeRound();
        }
    }
    state.counters["dictation_bytes"] = double(QFileInfo(first).size());
    state.counters["rounds"] = rounds;
    bench::reportSamples(state, "handoff_ms_each", handoff, 1000.0 / double(dictations.size()));
    bench::reportSamples(state, "handoff_cpu_ms_each", handoffCpu, 1000.0 / double(dictations.size()));
    bench::reportSamples(state, "cp_sync_s", cpSync, 1);
    bench::reportSamples(state, "cp_flush_each_s", cpFlushed, 1);
    bench::reportSamples(state, "ratio", ratio, 1);
    bench::reportSamples(state, "ratio_flushed", ratioFlushed, 1);
    bench::reportSamples(state, "post_s", post, 1);
    bench::reportSamples(state, "listing_s", listing, 1);
    bench::reportSamples(state, "post_ratio", postRatio, 1);
    state.counters["load1"] = bench::load1();
}

} // namespace

BENCHMARK(BM_ServerHandoff)->Iterations(1)->Unit(benchmark::kMillisecond);
