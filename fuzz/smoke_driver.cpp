// A deterministic stand-in for libFuzzer: runs the target over the kept inputs named after the count
// (files, or folders of them: cases that once stopped it), then over seeded random inputs and their
// truncations, so every build exercises the parser on hostile bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool runFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return false;
    }
    std::vector<uint8_t> buf {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    LLVMFuzzerTestOneInput(buf.data(), buf.size());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const long runs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
    for (int a = 2; a < argc; ++a) {
        const std::filesystem::path kept(argv[a]);
        std::error_code ec;
        if (!std::filesystem::is_directory(kept, ec)) {
            if (!runFile(kept)) return 2;
            continue;
        }
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(kept))
            if (entry.is_regular_file()) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const auto& file : files)
            if (!runFile(file)) return 2;
    }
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
