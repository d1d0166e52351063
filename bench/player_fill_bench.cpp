// The player's buffer path over one hour of dictation (decode, time stretch at 1.5, tone filter, into
// ALSA's null device) against decoding alone (ReadSamples at normal speed), in one run. Reports the ratio
// and the real-time factor of the player's path.
#include "audio/CWavePlayer.h"
#include "dictfile/DictationAudio.h"
#include "dictfile/frames/CDssFileWave.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <alsa/asoundlib.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

// Encodes one minute of sound, joins it into an hour-long dictation, and times that file first
// through the decoder alone and then through the whole player. The constructor also points ALSA at
// a null device by means of a configuration file in a temporary home folder; the cached
// configuration is dropped after HOME is set, so that the next open reads the new one. Both
// benchmarks share one fixture, built on first use. The decoding run leaves its time in a global,
// which the player run needs for its ratio.
struct Fixture
{
    QTemporaryDir dir;
    QString path;
    double seconds = 0.0;

    Fixture()
    {
        static int argc = 1;
        static char name[] = "player_fill_bench";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        QFile rc(dir.filePath(".asoundrc"));
        rc.open(QIODevice::WriteOnly);
        rc.write("pcm.!default { type null }\n");
        rc.close();
        qputenv("HOME", QFile::encodeName(dir.path()));
        snd_config_update_free_global();

        // One minute of speech-like sound through the encoder, its frames appended sixty times.
        const QString minute = dir.filePath("minute.dss");
        {
            CDssFileWave f;
            f.SaveAs(minute, true);
            // 12,000 samples a second for 60 seconds make 720,000 samples.
            std::vector<int16_t> pcm(12000 * 60);
            for (size_t i = 0; i < pcm.size(); ++i) {
                const double t = double(i) / 12000.0;
                // The envelope swings between 0 and 1, so the sum of both tones stays within 8,500
                // and fits 16 bits.
                const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 0.7 * t);
                pcm[i]
                    = int16_t(envelope * (6000 * std::sin(2 * M_PI * 180 * t) + 2500 * std::sin(2 * M_PI * 1130 * t)));
            }
            // 720,000 samples are exactly 240 blocks of 3,000. Each call passes a full block, so a
            // length that 3,000 does not divide would read past the end of the vector.
            for (size_t at = 0; at < pcm.size(); at += 3000) f.WriteSamples(0, false, pcm.data() + at, 3000, 0);
            f.WriteSamples(0, false, nullptr, 0, 0);
            f.Close(true);
        }
        path = dir.filePath("hour.dss");
        CDssFileWave source;
        source.OpenAudio(minute, false);
        CDssFileWave hour;
        hour.SaveAs(path, true);
        for (int m = 0; m < 60; ++m) hour.AppendRange(source, 0, -1);
        hour.Close(true);
        CDssFileWave check;
        check.OpenAudio(path, false);
        // The length is taken from the finished file, not assumed to be 3,600 s, so the real-time
        // factors rest on what was really written.
        seconds = double(check.GetScaledLength(true)) / check.GetSamplesPerSecond();
    }
};

Fixture& fixture()
{
    // Called before the measured loops, so the encoding does not count in either time.
    static Fixture f;
    return f;
}

// Stays 0 when the decoding benchmark has not run, for instance when a filter left it out.
double g_decodeSeconds = 0.0;

void BM_DecodeOnly(benchmark::State& state)
{
    Fixture& fx = fixture();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CDssFileWave f;
        f.OpenAudio(fx.path, false);
        std::vector<uint8_t> buffer(3000);
        int64_t pos = 0;
        int64_t total = 0;
        for (;;) {
            // Nothing here changes pos, so the loop relies on ReadSamples to move it on. A result
            // of 0 or less ends the loop, at the end of the file as well as on an error.
            const int n = f.ReadSamples(pos, buffer.data(), int(buffer.size()), false);
            if (n <= 0) break;
            total += n;
        }
        benchmark::DoNotOptimize(total);
        g_decodeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["audio_s"] = fx.seconds;
    state.counters["realtime_x"] = fx.seconds / g_decodeSeconds;
}

void BM_PlayerPath(benchmark::State& state)
{
    Fixture& fx = fixture();
    double elapsed = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CDssFileWave f;
        f.OpenAudio(fx.path, false);
        CWavePlayer player;
        player.SetSpeed(1500);
        player.SetTone(1.0);
        if (player.Open(&f, true, nullptr, nullptr) != 0) {
            state.SkipWithError("the null device cannot be opened");
            return;
        }
        // Playback goes on through the event loop, so the wait below must keep processing events
        // until the player reports that it has stopped.
        player.Play(-2);
        while (player.GetState() != CWavePlayer::Stopped) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        player.Close();
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["audio_s"] = fx.seconds;
    // Counts dictation at its normal length, not the shorter stretched one: an hour played through
    // in 6 s gives 600.
    state.counters["realtime_x"] = fx.seconds / elapsed;
    if (g_decodeSeconds > 0) state.counters["ratio_to_decode"] = elapsed / g_decodeSeconds;
}

} // namespace

// Benchmarks run in the order they are registered, so decoding has to come first; the other way
// round the player would find 0 and report no ratio.
BENCHMARK(BM_DecodeOnly)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PlayerPath)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
