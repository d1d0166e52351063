// Server hand-offs against the tools: 1,000 dictations of about 60 KB handed to 4deror into an input folder
// already holding 10,000 job pairs, against cp (and sync) of the same files into a folder of the same
// content; and IsPostRecognitionPossible over 10,000 dictations against a plain listing of their folder.
// Both ratios come from one run. A hand-off flushes each file it writes before naming it (audio copy and
// job file, then their folder once), so "ratio_flushed" also races cp followed by sync -d of every copy,
// the tools' way of making each file durable.
#include "BenchTools.h"

#include "dictfile/Dictation.h"
#include "dictfile/DictationAudio.h"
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
    const QString work = dir.filePath(QStringLiteral("work")), in = dir.filePath(QStringLiteral("in"));
    const QString cpTarget = dir.filePath(QStringLiteral("cp")), out = dir.filePath(QStringLiteral("out"));
    for (const QString& d : {work, out}) QDir().mkpath(d);
    write(dir.filePath(QStringLiteral("Users.ini")),
        "[anna]\r\nNAME=Anna\r\nIDENT=anna\r\nDESKTOP=" + work.toUtf8() + "\r\n");
    platform::RecordingSink sink(true);
    platform::SinkGuard guard(&sink);
    SpeechContainer container(dir.filePath(QStringLiteral("Users.ini")), QStringLiteral("anna"));
    Dispatcher dispatcher;
    CSpeechRecognitionFourVoice::SetFourVoicePath(in);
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
    fillPairs(in, 10000);
    fillPairs(cpTarget, 10000);

    double suite = 0, tools = 0, toolsFlushed = 0;
    for (auto _ : state) {
        const double t0 = bench::now();
        for (const QString& d : dictations) {
            bool goOn = true;
            if (!dispatcher.DoRecognition(d, QString(), 3, QString(), out, goOn)) {
                state.SkipWithError("a hand-off failed");
                return;
            }
        }
        suite += bench::now() - t0;
        tools += bench::copyWithTools(dictations, cpTarget);
        const QString flushed = dir.filePath(QStringLiteral("cpflushed"));
        fillPairs(flushed, 10000);
        std::vector<std::string> cp {"cp", "-t", flushed.toStdString()}, sync {"sync", "-d"};
        const double f0 = bench::now();
        for (const QString& d : dictations) {
            cp.push_back(d.toStdString());
            sync.push_back(QDir(flushed).filePath(QFileInfo(d).fileName()).toStdString());
        }
        bench::run(cp);
        bench::run(sync);
        toolsFlushed += bench::now() - f0;
    }
    state.counters["dictation_bytes"] = double(QFileInfo(first).size());
    state.counters["handoff_s"] = suite;
    state.counters["cp_s"] = tools;
    state.counters["ratio"] = tools > 0 ? suite / tools : 0;
    state.counters["cp_sync_each_s"] = toolsFlushed;
    state.counters["ratio_flushed"] = toolsFlushed > 0 ? suite / toolsFlushed : 0;

    // 10,000 dictations: the answer test on each against listing their folder.
    const QString many = dir.filePath(QStringLiteral("many"));
    fillPairs(many, 10000);
    const double p0 = bench::now();
    int possible = 0;
    for (int i = 0; i < 10000; ++i)
        possible
            += dispatcher.IsPostRecognitionPossible(many + QStringLiteral("/J%1.dss").arg(i, 5, 10, QLatin1Char('0')));
    const double post = bench::now() - p0;
    const double l0 = bench::now();
    const int listed = int(QDir(many).entryList(QDir::Files).size());
    const double listing = bench::now() - l0;
    benchmark::DoNotOptimize(possible + listed);
    state.counters["post_s"] = post;
    state.counters["listing_s"] = listing;
    state.counters["post_ratio"] = listing > 0 ? post / listing : 0;
}

} // namespace

BENCHMARK(BM_ServerHandoff)->Iterations(1)->Unit(benchmark::kMillisecond);
