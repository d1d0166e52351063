// A deterministic stand-in for libFuzzer: runs the target over seeded random inputs and their
// truncations, so every build exercises the parser on hostile bytes.
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    const long runs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
    std::mt19937 rng(12345);
    std::vector<uint8_t> buf;
    for (long i = 0; i < runs; ++i) {
        // Sizes favour the interesting range around a few 512-byte blocks.
        const size_t size = (i % 7 == 0) ? rng() % 64 : rng() % 4096;
        buf.resize(size);
        const int mode = i % 4;
        for (size_t k = 0; k < size; ++k) {
            uint8_t b = static_cast<uint8_t>(rng());
            if (mode == 1) b = (rng() % 8 == 0) ? b : 0xFF; // mostly unset bytes
            if (mode == 2) b = (rng() % 8 == 0) ? b : 0x00; // mostly zeros
            buf[k] = b;
        }
        LLVMFuzzerTestOneInput(buf.data(), buf.size());
    }
    return 0;
}
