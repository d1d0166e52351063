// Speed of the dictation file cipher: one 512-byte block re-keys the cipher after every 16-byte unit.
#include "dictfile/crypt/CFileEncryptor.h"

#include <benchmark/benchmark.h>

#include <vector>

static void BM_CryptAudioBlock(benchmark::State& state)
{
    const unsigned version = unsigned(state.range(0));
    std::vector<unsigned char> block(512, 0x5A), out(512);
    unsigned char key[32] = {7};
    for (auto _ : state) {
        CFileEncryptor::CryptBlock(out.data(), block.data(), 512, key, CFileEncryptor::Encrypt, version, 6);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 512);
}
BENCHMARK(BM_CryptAudioBlock)->Arg(1)->Arg(2);
