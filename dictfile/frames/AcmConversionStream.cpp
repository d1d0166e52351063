/*
 * Keeps the factory for WAV decoders in the process's service root and opens a decoder through it,
 * or through libsndfile when none is set.
 */
#include "dictfile/frames/AcmConversionStream.h"
#include "dictfile/frames/SndfileWaveDecoder.h"

#include "platform/ServiceRoot.h"

void AcmWaveDecoder::SetFactory(Factory factory)
{
    // An empty factory clears the slot, so Open goes back to the libsndfile decoder.
    if (factory)
        platform::ServiceRoot::process().installValue(std::move(factory));
    else
        platform::ServiceRoot::process().clear<Factory>();
}

std::unique_ptr<AcmConversionStream> AcmWaveDecoder::Open(const QByteArray& format, int64_t dataOffset)
{
    const Factory* f = platform::ServiceRoot::get<Factory>();
    if (f && *f) return (*f)(format, dataOffset);
    return SndfileWaveDecoder::Open(format, dataOffset);
}
