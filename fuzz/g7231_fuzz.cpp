// Decodes arbitrary bytes as a run of frames of types 2 and 3. The first byte chooses how the run is
// cut: whole 24-byte frames, frames cut to the size their kind needs, and lost frames in between, so
// short and truncated frames meet the decoder at the very end of the buffer. A run is kept to a few
// frames: enough for every change of state (three lost frames, silence after speech), and fast.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dictfile/codecs/CDssTrueSpeechCodec.h"
#include "dictfile/codecs/G7231Frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    static CDssTrueSpeechCodec codec;
    codec.Reset(false, true);
    const uint8_t mode = data[0];
    ++data;
    --size;

    int16_t pcm[CDssTrueSpeechCodec::kSamplesPerFrame];
    size_t pos = 0;
    int n = 0;
    while (pos < size && n < 10) {
        size_t len = CDssTrueSpeechCodec::kFrameBytes;
        if (mode & 1) len = G7231::frameBytesRead(data[pos]);
        if (len > size - pos) len = size - pos;
        // A copy of exactly the frame's bytes, so any read past them is caught.
        std::vector<uint8_t> frame(data + pos, data + pos + len);
        codec.Decode(pcm, 2 + (n & 1), frame.data(), frame.size());
        if ((mode & 2) && (n % 5 == 4)) codec.DecodeLost(pcm);
        pos += len;
        ++n;
    }
    return 0;
}
