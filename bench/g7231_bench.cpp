// Decoding speed of frame types 2 and 3. The "realtime" counter is seconds of audio decoded per second
// of CPU time, i.e. the multiple of real time on one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "dictfile/codecs/CDssTrueSpeechCodec.h"

namespace {

// Valid speech frames: random fields within their ranges (so none is concealed as lost).
std::vector<std::uint8_t> speechFrame(std::mt19937& rng)
{
    std::vector<std::uint8_t> b(24, 0);
    int pos = 0;
    auto put = [&](std::uint32_t v, int n) {
        for (int k = 0; k < n; ++k, ++pos)
            if ((v >> k) & 1u) b[pos >> 3] |= std::uint8_t(1u << (pos & 7));
    };
    put(0, 2);
    put(rng() & 0xffffff, 24);
    const std::uint32_t lag0 = rng() % 124, lag1 = rng() % 124;
    put(lag0, 7);
    put(rng() & 3, 2);
    put(lag1, 7);
    put(rng() & 3, 2);
    for (int i = 0; i < 4; ++i) {
        const bool shortLag = ((i < 2 ? lag0 : lag1) + 18) < 58;
        put((rng() % (shortLag ? 85 : 170)) * 24 + rng() % 24, 12);
    }
    put(rng() & 0xf, 4);
    put(0, 1);
    put(rng() % 8100, 13);
    put(rng() & 0xffff, 16);
    put(rng() & 0x3fff, 14);
    put(rng() & 0xffff, 16);
    put(rng() & 0x3fff, 14);
    put(rng() & 0x3fffff, 22);
    return b;
}

void run(benchmark::State& state, const std::vector<std::vector<std::uint8_t>>& frames)
{
    CDssTrueSpeechCodec codec;
    std::int16_t pcm[CDssTrueSpeechCodec::kSamplesPerFrame];
    std::size_t decoded = 0;
    for (auto _ : state) {
        for (const auto& f : frames) codec.Decode(pcm, 2, f.data(), f.size());
        benchmark::DoNotOptimize(pcm);
        decoded += frames.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(decoded));
    // 30 ms of audio a frame.
    state.counters["realtime"] = benchmark::Counter(double(decoded) * 0.030, benchmark::Counter::kIsRate);
}

void BM_SpeechFrames(benchmark::State& state)
{
    std::mt19937 rng(1);
    std::vector<std::vector<std::uint8_t>> frames;
    for (int i = 0; i < 1000; ++i) frames.push_back(speechFrame(rng));
    run(state, frames);
}
BENCHMARK(BM_SpeechFrames);

// Dictation-like mix: speech, then a silence description and untransmitted frames.
void BM_SpeechWithSilence(benchmark::State& state)
{
    std::mt19937 rng(2);
    std::vector<std::vector<std::uint8_t>> frames;
    for (int i = 0; i < 1000; ++i) {
        const int phase = i % 50;
        if (phase < 35)
            frames.push_back(speechFrame(rng));
        else if (phase == 35)
            frames.push_back({0x02, 0x34, 0x56, 0x58});
        else
            frames.push_back({0x03});
    }
    run(state, frames);
}
BENCHMARK(BM_SpeechWithSilence);

} // namespace
