/*
 * Opens wave decoders through a replaceable, mutex-guarded factory, or through the sndfile decoder
 * when none is set. The factory's result is final: a null from it does not lead to the sndfile
 * decoder.
 */
#include "dictfile/audio/AcmConversionStream.h"
#include "dictfile/audio/SndfileWaveDecoder.h"

#include <mutex>

namespace {
std::mutex g_mutex;
AcmWaveDecoder::Factory g_factory;
} // namespace

void AcmWaveDecoder::SetFactory(Factory factory)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_factory = std::move(factory);
}

std::unique_ptr<AcmConversionStream> AcmWaveDecoder::Open(const QByteArray& format, int64_t dataOffset)
{
    Factory f;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        f = g_factory;
    }
    if (f) return f(format, dataOffset);
    return SndfileWaveDecoder::Open(format, dataOffset);
}
