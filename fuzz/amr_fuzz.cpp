// AMR frames from arbitrary bytes, decoded: every frame type, truncated payloads at the end.
#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>

#include "dictfile/frames/DssAmr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A few frames reach every state of the decoder and keep a run fast.
    QByteArray bytes(reinterpret_cast<const char*>(data), int(std::min<size_t>(size, 1024)));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    int64_t samples = 0;
    int frames = 0;
    DssAudio::DecodeAmrFrames(buffer, [&](const int16_t* pcm, int n) {
        for (int i = 0; i < n; ++i) samples += pcm[i] != 0;
        return ++frames < 8;
    });
    return 0;
}
