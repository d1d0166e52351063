// Smoke inputs: 5000
// Hostile frame bytes through the Halvorn decoder and hostile samples through its encoder.
#include <cstdint>
#include <cstring>
#include <vector>

#include "dictfile/codecs/CDssFrameCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    static const int kTypes[4] = {0, 1, 6, 7};
    const int type = kTypes[data[0] & 3];
    const bool encode = (data[0] & 0x1C) == 0; // encoding is slow: an eighth of the inputs
    const bool replay = (data[0] & 0xE0) == 0xE0;
    ++data;
    --size;
    // Another eighth replays its frames as a stream of 400 frames: the decoder's history runs away only over
    // hundreds of frames.
    const size_t frames = size == 0 ? 0 : size < 8 * 56 ? (size + 55) / 56 : 8;
    const size_t rounds = replay && frames > 0 ? (400 + frames - 1) / frames : 1;

    CDssFrameCodec codec;
    std::int16_t pcm[288];
    for (size_t round = 0; round < rounds; ++round) {
        for (size_t off = 0, n = 0; off < size && n < 8; off += 56, ++n) {
            std::uint8_t frame[56] = {};
            std::memcpy(frame, data + off, size - off < 56 ? size - off : 56);
            codec.Decode(pcm, type, frame);
        }
    }

    if (!encode) return 0;
    // the same bytes as samples, two frames, the last one may be short
    std::vector<std::int16_t> samples(size / 2 + 324, 0);
    for (size_t i = 0; i + 1 < size; i += 2) samples[i / 2] = static_cast<std::int16_t>(data[i] | (data[i + 1] << 8));
    const int total = static_cast<int>(size / 2);
    const int N = CDssFrameCodec::SamplesPerFrame(type);
    std::uint8_t out[56];
    for (int pos = 0, n = 0; pos < total && n < 2; pos += N, ++n)
        codec.Encode(type, out, samples.data() + pos, total - pos, n % 2 == 0);
    return 0;
}
