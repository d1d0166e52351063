#pragma once
// Compressed WAV audio (IMA and MS ADPCM, GSM 6.10, A-law, u-law ...) decoded to 16-bit PCM by libsndfile,
// with random access by decoded byte position. libsndfile reads a small RIFF image made of the file's own
// format chunk and whole compressed blocks of its data chunk; the blocks are fetched through the caller's
// open file, so the decoder never opens the file itself.
#include "AcmConversionStream.h"

#include <sndfile.h>

#include <QByteArray>
#include <cstdint>
#include <memory>
#include <vector>

class SndfileWaveDecoder : public AcmConversionStream
{
public:
    // Blocks decoded and dropped in front of the wanted one after a jump, for formats whose decoder
    // carries state from block to block (GSM 6.10): the state has settled long before.
    static constexpr int WARM_UP_BLOCKS = 40;
    static constexpr int MAX_CHANNELS = 8;
    static constexpr int64_t MAX_BLOCK_SAMPLES = 1 << 18;

    // nullptr for a format without block alignment, channels or rate, or one libsndfile cannot decode.
    static std::unique_ptr<SndfileWaveDecoder> Open(const QByteArray& format, int64_t dataOffset);
    ~SndfileWaveDecoder() override;

    int ReadDecoded(CBlockFile& file, uint8_t* buffer, int count) override;
    void SeekDecoded(int64_t filePosition) override;

    // Size estimates between compressed and decoded bytes (whole blocks).
    int64_t GetSourceSize(int64_t destinationBytes) const;
    int64_t GetDestinationSize(int64_t sourceBytes) const;
    int64_t GetDecodedPosition() const { return m_position; }
    int SamplesPerBlock() const { return m_samplesPerBlock; }

private:
    SndfileWaveDecoder() = default;
    bool Refill(CBlockFile& file);
    bool StartAt(CBlockFile* file, int64_t block);
    void CloseSnd();
    int64_t DecodedBytesPerBlock() const { return int64_t(m_channels) * 2 * m_samplesPerBlock; }

    static sf_count_t VioLength(void* self);
    static sf_count_t VioSeek(sf_count_t offset, int whence, void* self);
    static sf_count_t VioRead(void* ptr, sf_count_t count, void* self);
    static sf_count_t VioWrite(const void* ptr, sf_count_t count, void* self);
    static sf_count_t VioTell(void* self);

    QByteArray m_format;
    int64_t m_dataOffset = 0;
    int m_channels = 0;
    int m_blockAlign = 0;
    int m_samplesPerBlock = 0;
    bool m_stateful = false;
    int64_t m_blocks = -1; // whole blocks in the data chunk; known after the first look at the file

    // The RIFF image libsndfile reads: m_image (headers), then blocks m_imageFirst.. of the data chunk.
    CBlockFile* m_file = nullptr;
    QByteArray m_image;
    int64_t m_imageFirst = 0;
    int64_t m_imagePos = 0;
    SNDFILE* m_snd = nullptr;
    int64_t m_nextBlock = -1; // the block the next libsndfile read starts with

    std::vector<int16_t> m_destination;
    int64_t m_bufferStart = 0;
    int64_t m_held = 0;
    int64_t m_position = 0;
};
