// Decoding and encoding one minute of speech with the Halvorn codec, one core.
// The "realtime" counter is seconds of audio handled per second of CPU: multiples of real time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "dictfile/codecs/CDssHalvornCodec.h"

namespace {

// One minute of espeak-ng speech at the rate, or a voiced-like synthetic signal without the tools.
std::vector<std::int16_t> minuteOfSpeech(int rate)
{
    // 720,000 samples at 12,000 Hz, 960,000 at 16,000 Hz.
    const size_t want = static_cast<size_t>(rate) * 60;
    std::vector<std::int16_t> pcm;
    char dirTemplate[] = "/tmp/halvorn_bench_XXXXXX";
    // mkdtemp fills in the X characters of dirTemplate itself and returns a pointer to that
    // buffer, so dir lives as long as the array. On failure it returns null and the synthetic
    // signal below is used.
    if (const char* dir = mkdtemp(dirTemplate)) {
        const std::string wav = std::string(dir) + "/s.wav", raw = std::string(dir) + "/s.raw";
        const std::string text = "The quarterly report is due on Friday. Please send the signed contract to the legal "
                                 "department, and ask Doctor Miller to call me back about the patient in room twelve. "
                                 "Dictation continues with the findings of the examination and the plan of treatment.";
        // The && makes the exit status cover both tools: if either is missing or fails, nothing is
        // read and pcm stays empty. sox resamples to the wanted rate and writes headerless 16-bit
        // little-endian mono.
        const std::string cmd = "espeak-ng -w " + wav + " '" + text + "' >/dev/null 2>&1 && sox -D -R " + wav
            + " -t raw -e signed-integer -b 16 -c 1 -L " + raw + " rate " + std::to_string(rate) + " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0) {
            std::ifstream in(raw, std::ios::binary);
            std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Each pair is low byte first: 0x34, 0x12 gives 0x1234. The casts to uint8_t stop a
            // negative char from sign-extending over the high byte. An odd last byte is dropped.
            for (size_t i = 0; i + 1 < bytes.size(); i += 2)
                pcm.push_back(static_cast<std::int16_t>(
                    static_cast<std::uint8_t>(bytes[i]) | (static_cast<std::uint8_t>(bytes[i + 1]) << 8)));
        }
        // The files go first, since a directory can only be removed once it is empty.
        std::remove(wav.c_str());
        std::remove(raw.c_str());
        std::remove(dir);
    }
    // One second of signal. All four frequencies are whole numbers of Hz, so the copies made below
    // join without a jump, and the peak stays under 6,800, well inside 16 bits.
    if (pcm.empty()) {
        for (size_t i = 0; i < static_cast<size_t>(rate); ++i) {
            const double t = static_cast<double>(i) / rate;
            const double env = 0.5 + 0.5 * std::sin(2 * M_PI * 3 * t);
            pcm.push_back(static_cast<std::int16_t>(env
                * (4000 * std::sin(2 * M_PI * 140 * t) + 2000 * std::sin(2 * M_PI * 700 * t)
                    + 800 * std::sin(2 * M_PI * 2300 * t))));
        }
    }
    // Whole copies are appended until the minute is reached, then the excess is cut. The loop ends
    // only because pcm cannot be empty here.
    std::vector<std::int16_t> minute;
    while (minute.size() < want) minute.insert(minute.end(), pcm.begin(), pcm.end());
    minute.resize(want);
    return minute;
}

// Both signals are built on the first call, whichever rate is asked for, and then shared by the
// later benchmarks. Any rate other than 12000 gets the 16000 signal.
const std::vector<std::int16_t>& speech(int rate)
{
    static const std::vector<std::int16_t> s12 = minuteOfSpeech(12000);
    static const std::vector<std::int16_t> s16 = minuteOfSpeech(16000);
    return rate == 12000 ? s12 : s16;
}

// Encodes with a fresh codec, advancing N samples a frame while offering up to W. The W zeros of
// padding keep W samples readable even from the last position, while the count passed covers real
// samples only.
std::vector<std::vector<std::uint8_t>> encodeAll(int type, const std::vector<std::int16_t>& pcm)
{
    const halvorn::Config& cfg = halvorn::configFor(type);
    std::vector<std::int16_t> padded(pcm);
    padded.resize(pcm.size() + cfg.W, 0);
    CDssHalvornCodec codec;
    std::vector<std::vector<std::uint8_t>> frames;
    for (size_t pos = 0; pos < pcm.size(); pos += cfg.N) {
        std::vector<std::uint8_t> f(CDssHalvornCodec::kMaxFrameBytes);
        codec.Encode(
            type, f.data(), padded.data() + pos, static_cast<int>(std::min<size_t>(cfg.W, pcm.size() - pos)), false);
        frames.push_back(std::move(f));
    }
    return frames;
}

// The timed part includes the padded copy and the frame allocations inside encodeAll, not just the
// codec.
void BM_Encode(benchmark::State& state)
{
    const int type = static_cast<int>(state.range(0));
    const std::vector<std::int16_t>& pcm = speech(halvorn::configFor(type).sampleRate);
    for (auto _ : state) benchmark::DoNotOptimize(encodeAll(type, pcm));
    state.counters["realtime"] = benchmark::Counter(60.0 * state.iterations(), benchmark::Counter::kIsRate);
}

// The frames are encoded before timing starts. Each iteration decodes the whole minute with a new
// codec, so no state carries over from the previous pass.
void BM_Decode(benchmark::State& state)
{
    const int type = static_cast<int>(state.range(0));
    const halvorn::Config& cfg = halvorn::configFor(type);
    const std::vector<std::vector<std::uint8_t>> frames = encodeAll(type, speech(cfg.sampleRate));
    std::vector<std::int16_t> out(cfg.N);
    for (auto _ : state) {
        CDssHalvornCodec codec;
        for (const auto& f : frames) {
            codec.Decode(out.data(), type, f.data());
            benchmark::DoNotOptimize(out.data());
        }
    }
    // Ten iterations in two CPU seconds give 60 * 10 / 2 = 300 times real time.
    state.counters["realtime"] = benchmark::Counter(60.0 * state.iterations(), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_Decode)->Arg(0)->Arg(1)->Arg(6)->Arg(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode)->Arg(0)->Arg(1)->Arg(6)->Arg(7)->Unit(benchmark::kMillisecond);
