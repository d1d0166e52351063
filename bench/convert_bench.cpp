// Converting one hour of dictation to a 44100 Hz WAV file: decoding, resampling by 11/3 and writing.
// The "realtime" counter is seconds of dictation converted per second of wall time: a multiple of real time.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <vector>

#include "dictfile/frames/CConvWav.h"
#include "dictfile/frames/CDssFileWave.h"

namespace {

// One hour of HALVORN audio (type 0): one minute recorded through the encoder, then appended to itself.
QString hourOfDictation(const QTemporaryDir& dir, int type)
{
    const int rate = DssAudio::DssAudioTypeTable[type].sampleRate;
    std::vector<int16_t> minute(size_t(rate) * 60);
    // Speech-like: a gliding harmonic tone with a syllable envelope and some noise.
    uint32_t noise = 1;
    for (size_t i = 0; i < minute.size(); ++i) {
        const double t = double(i) / rate;
        const double f0 = 120 + 30 * std::sin(2 * M_PI * 0.7 * t);
        const double env = 0.5 + 0.5 * std::sin(2 * M_PI * 4 * t);
        noise = noise * 1103515245u + 12345u;
        double v = 0;
        for (int h = 1; h <= 8; ++h) v += std::sin(2 * M_PI * f0 * h * t) / h;
        minute[i] = int16_t(env * 5000 * v + double(int(noise >> 16) % 400 - 200));
    }
    const QString part = dir.filePath("minute.dss");
    {
        CDssFileWave file;
        if (file.SaveAs(part, true) != 0) return {};
        file.WriteSamples(type, false, minute.data(), int(minute.size()), 0);
        file.WriteSamples(type, false, nullptr, 0, 0);
        if (file.Close(true) != 0) return {};
    }
    const QString hour = dir.filePath("hour.dss");
    CDssFile source;
    if (source.OpenAudio(part, false) != 0) return {};
    CDssFile target;
    if (target.SaveAs(hour, true) != 0) return {};
    for (int i = 0; i < 60; ++i)
        if (target.AppendRange(source, 0, -1) != 0) return {};
    return target.Close(true) == 0 ? hour : QString();
}

void BM_ConvertHourTo44100(benchmark::State& state)
{
    const int type = int(state.range(0));
    QTemporaryDir dir;
    const QString source = hourOfDictation(dir, type);
    if (source.isEmpty()) {
        state.SkipWithError("cannot build the dictation");
        return;
    }
    CDssFileWave probe;
    probe.OpenAudio(source, false);
    const double seconds = double(probe.GetLengthMs()) / 1000.0;
    probe.Close(false);
    const QString target = dir.filePath("hour.wav");
    CConvWav conv;
    for (auto _ : state) {
        if (conv.ConvertToWave(source, target, 5, QString(), false, 0, QString()) != 0) {
            state.SkipWithError("conversion failed");
            return;
        }
    }
    state.counters["audio_s"] = seconds;
    state.counters["realtime"] = benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["wav_MB"] = double(QFile(target).size()) / 1e6;
}

} // namespace

BENCHMARK(BM_ConvertHourTo44100)->Arg(0)->Arg(6)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
