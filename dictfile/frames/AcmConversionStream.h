#pragma once
// Decoding of compressed WAV audio into 16-bit PCM with random access by decoded byte position. Without
// an installed factory the libsndfile decoder is used; a format it cannot decode does not open
// (Dss::DSS_NO_DECODER).
#include "platform/ServiceRoot.h"

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <memory>

class CBlockFile;

class AcmConversionStream
{
public:
    virtual ~AcmConversionStream() = default;
    // Decoded bytes from the current position into buffer; answers the bytes delivered, 0 on failure.
    virtual int ReadDecoded(CBlockFile& file, uint8_t* buffer, int count) = 0;
    // Sets the decoded position to filePosition minus the data offset.
    virtual void SeekDecoded(int64_t filePosition) = 0;
};

namespace AcmWaveDecoder {
// format: the bytes of the "fmt " chunk as stored; dataOffset: file offset of the data chunk's contents.
using Factory = platform::ServiceFunction<struct FactoryTag,
    std::unique_ptr<AcmConversionStream>(const QByteArray& format, int64_t dataOffset)>;
void SetFactory(Factory factory);
// A decoder for the format, or nullptr (the format is not supported).
std::unique_ptr<AcmConversionStream> Open(const QByteArray& format, int64_t dataOffset);
// Decoded samples (per channel) of one compressed block: the word after the extra-size field, or for a
// format without one (A-law, u-law) the whole samples the block holds; 0 when the format gives none.
int SamplesPerBlock(const QByteArray& format);
} // namespace AcmWaveDecoder
