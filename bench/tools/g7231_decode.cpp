// Decodes a raw G.723.1 stream (frames back to back, each as long as the kind in its first byte's low
// bits says: 24, 20, 4 or 1 bytes) into 16-bit little-endian samples, with the decoder of frame types
// 2 and 3, for bench/g7231_vs_ffmpeg.py. Usage: g7231_decode IN OUT.
#include "dictfile/codecs/CDssTrueSpeechCodec.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: g7231_decode IN OUT\n", stderr);
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<std::uint8_t> data;
    std::uint8_t chunk[1 << 16];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof(chunk), in)) > 0;) data.insert(data.end(), chunk, chunk + n);
    std::fclose(in);

    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    static constexpr std::size_t kSizes[4] = {24, 20, 4, 1};
    CDssTrueSpeechCodec codec;
    std::int16_t pcm[CDssTrueSpeechCodec::kSamplesPerFrame];
    for (std::size_t pos = 0; pos < data.size();) {
        const std::size_t size = kSizes[data[pos] & 3];
        const std::size_t available = std::min(size, data.size() - pos);
        codec.Decode(pcm, 2, data.data() + pos, available);
        pos += size;
        // The samples in the machine's order, which the bench requires to be little-endian.
        if (std::fwrite(pcm, sizeof(pcm), 1, out) != 1) {
            std::perror(argv[2]);
            return 1;
        }
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
