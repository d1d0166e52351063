/*
 * Serves decoded PCM by byte position from one buffer of whole decoded blocks. A read copies from
 * the buffer while the position lies in it; otherwise a refill works out the compressed block,
 * restarts libsndfile there if the stream is not already at that block, and decodes the next
 * batch. libsndfile sees an in-memory header followed by blocks fetched through callbacks, which
 * need the file of the running read. A seek only moves the position, and the next read does the
 * work.
 */
#include "dictfile/frames/SndfileWaveDecoder.h"
#include "dictfile/container/CBlockFile.h"

#include <algorithm>
#include <cstring>

namespace {
uint16_t readU16(const QByteArray& b, int off)
{
    // A field beyond the end of the format reads as 0, which the checks in Open then reject where
    // the field is required.
    return b.size() >= off + 2 ? uint16_t(uint8_t(b[off]) | uint8_t(b[off + 1]) << 8) : 0;
}
void put32(QByteArray& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
}
// Formats whose blocks decode on their own; every other one gets a warm-up after a jump.
bool blocksIndependent(uint16_t tag)
{
    switch (tag) {
    case 0x0002: // MS ADPCM
    case 0x0006: // A-law
    case 0x0007: // u-law
    case 0x0011: // IMA ADPCM
        return true;
    default: return false;
    }
}
} // namespace

int AcmWaveDecoder::SamplesPerBlock(const QByteArray& format)
{
    const uint16_t channels = readU16(format, 2);
    const uint16_t align = readU16(format, 12);
    const uint16_t bits = readU16(format, 14);
    if (channels == 0 || align == 0) return 0;
    // The word after the extra-size field, when the format has one.
    if (format.size() >= 20 && readU16(format, 16) >= 2) return readU16(format, 18);
    // Otherwise a block holds whole samples of every channel: A-law and u-law, one byte a sample.
    if (bits == 0) return 0;
    // Stereo with 8 bits and a block of 2 bytes gives 2 * 8 / (8 * 2) = 1 sample per channel.
    return int(align) * 8 / (int(bits) * channels);
}

std::unique_ptr<SndfileWaveDecoder> SndfileWaveDecoder::Open(const QByteArray& format, int64_t dataOffset)
{
    std::unique_ptr<SndfileWaveDecoder> d(new SndfileWaveDecoder);
    d->m_format = format;
    d->m_dataOffset = dataOffset;
    d->m_channels = readU16(format, 2);
    d->m_blockAlign = readU16(format, 12);
    d->m_samplesPerBlock = AcmWaveDecoder::SamplesPerBlock(format);
    const uint32_t rate = uint32_t(readU16(format, 4)) | uint32_t(readU16(format, 6)) << 16;
    // A block size of 0 would divide every position by zero.
    if (format.size() < 16 || d->m_channels == 0 || d->m_blockAlign == 0 || d->m_samplesPerBlock <= 0 || rate == 0
        || dataOffset < 0)
        return nullptr;
    // Buffers are sized from the format: a hostile one must not ask for gigabytes.
    if (d->m_channels > MAX_CHANNELS || int64_t(d->m_samplesPerBlock) * d->m_channels > MAX_BLOCK_SAMPLES)
        return nullptr;
    d->m_stateful = !blocksIndependent(readU16(format, 0));
    // Whether libsndfile knows the format: an image without data blocks must open.
    d->m_blocks = 0;
    const bool known = d->StartAt(nullptr, 0);
    d->CloseSnd();
    // Back to unknown, so that the first refill counts the blocks; left at 0, each refill would
    // report the end of the data.
    d->m_blocks = -1;
    if (!known) return nullptr;
    // At least 2 whole blocks, about 8000 samples per channel: 505 samples a block give 15 + 2 =
    // 17 blocks. Whole blocks let a full read end on a block boundary.
    const int blocksPerBuffer = 8000 / d->m_samplesPerBlock + 2;
    d->m_destination.resize(size_t(blocksPerBuffer) * size_t(d->m_samplesPerBlock) * size_t(d->m_channels));
    return d;
}

SndfileWaveDecoder::~SndfileWaveDecoder()
{
    CloseSnd();
}

void SndfileWaveDecoder::CloseSnd()
{
    if (m_snd) sf_close(m_snd);
    m_snd = nullptr;
    // Without a stream no block is next, so the next refill has to go through StartAt.
    m_nextBlock = -1;
}

int64_t SndfileWaveDecoder::GetSourceSize(int64_t destinationBytes) const
{
    const int64_t d = DecodedBytesPerBlock();
    // Rounds up to whole blocks, the opposite of GetDestinationSize. With 1010 decoded and 256
    // compressed bytes a block, 1011 bytes need 2 blocks, or 512 bytes.
    return d > 0 && destinationBytes > 0 ? (destinationBytes + d - 1) / d * m_blockAlign : 0;
}

int64_t SndfileWaveDecoder::GetDestinationSize(int64_t sourceBytes) const
{
    return sourceBytes > 0 ? sourceBytes / m_blockAlign * DecodedBytesPerBlock() : 0;
}

void SndfileWaveDecoder::SeekDecoded(int64_t filePosition)
{
    // The caller counts as if the decoded PCM lay in the file from the data offset on; positions
    // in front of it become 0.
    m_position = std::max<int64_t>(0, filePosition - m_dataOffset);
}

sf_count_t SndfileWaveDecoder::VioLength(void* self)
{
    auto* d = static_cast<SndfileWaveDecoder*>(self);
    return sf_count_t(d->m_image.size()) + (d->m_blocks - d->m_imageFirst) * d->m_blockAlign;
}

sf_count_t SndfileWaveDecoder::VioSeek(sf_count_t offset, int whence, void* self)
{
    auto* d = static_cast<SndfileWaveDecoder*>(self);
    int64_t base = 0;
    if (whence == SEEK_CUR)
        base = d->m_imagePos;
    else if (whence == SEEK_END)
        base = VioLength(self);
    const int64_t to = base + offset;
    if (to < 0) return -1;
    // A position past the end is accepted; VioRead then limits its count to 0.
    d->m_imagePos = to;
    return to;
}

sf_count_t SndfileWaveDecoder::VioRead(void* ptr, sf_count_t count, void* self)
{
    auto* d = static_cast<SndfileWaveDecoder*>(self);
    auto* out = static_cast<uint8_t*>(ptr);
    const int64_t length = VioLength(self);
    count = std::max<sf_count_t>(0, std::min<sf_count_t>(count, length - d->m_imagePos));
    sf_count_t done = 0;
    const int64_t headerSize = d->m_image.size();
    if (d->m_imagePos < headerSize && count > 0) {
        const int64_t n = std::min<int64_t>(count, headerSize - d->m_imagePos);
        std::memcpy(out, d->m_image.constData() + d->m_imagePos, size_t(n));
        done += n;
        d->m_imagePos += n;
    }
    // While Open probes the format there is no file, and only the headers are served.
    if (done < count && d->m_file) {
        // Image bytes after the headers map to the data chunk from block m_imageFirst on: with
        // data offset 60, first block 10 and 256 bytes a block, the first one lies at 60 + 2560 =
        // 2620.
        const int64_t at = d->m_dataOffset + d->m_imageFirst * d->m_blockAlign + (d->m_imagePos - headerSize);
        const int64_t got = d->m_file->ReadAt(at, out + done, count - done);
        if (got > 0) {
            done += got;
            d->m_imagePos += got;
        }
    }
    return done;
}

sf_count_t SndfileWaveDecoder::VioWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t SndfileWaveDecoder::VioTell(void* self)
{
    return static_cast<SndfileWaveDecoder*>(self)->m_imagePos;
}

bool SndfileWaveDecoder::StartAt(CBlockFile* file, int64_t block)
{
    CloseSnd();
    const uint32_t dataBytes = uint32_t((m_blocks - block) * m_blockAlign);
    QByteArray fmt = m_format;
    // RIFF chunks are padded to an even length. The chunk's own size field below keeps the
    // unpadded size, while the RIFF size counts the padding.
    if (fmt.size() & 1) fmt.append('\0');
    m_image.clear();
    m_image.append("RIFF", 4);
    put32(m_image, uint32_t(4 + 8 + fmt.size() + 8) + dataBytes);
    m_image.append("WAVEfmt ", 8);
    put32(m_image, uint32_t(m_format.size()));
    m_image.append(fmt);
    m_image.append("data", 4);
    put32(m_image, dataBytes);
    // These must be set before the open call, which already reads the headers through the
    // callbacks.
    m_imageFirst = block;
    m_imagePos = 0;
    m_file = file;
    SF_VIRTUAL_IO vio {VioLength, VioSeek, VioRead, VioWrite, VioTell};
    SF_INFO info {};
    m_snd = sf_open_virtual(&vio, SFM_READ, &info, this);
    if (!m_snd) return false;
    // Reads deliver frames of the stream's channel count, so a different count would not match the
    // size of m_destination.
    if (info.channels != m_channels) {
        CloseSnd();
        return false;
    }
    m_nextBlock = block;
    return true;
}

bool SndfileWaveDecoder::Refill(CBlockFile& file)
{
    if (m_blocks < 0) {
        // The data chunk's size stands in the 8 bytes before its contents; the file may end earlier.
        int64_t size = file.GetLength() - m_dataOffset;
        uint8_t head[8];
        if (m_dataOffset >= 8 && file.ReadAt(m_dataOffset - 8, head, 8) == 8 && std::memcmp(head, "data", 4) == 0) {
            const uint32_t stated
                = uint32_t(head[4]) | uint32_t(head[5]) << 8 | uint32_t(head[6]) << 16 | uint32_t(head[7]) << 24;
            size = std::min<int64_t>(size, stated);
        }
        // Counted once and kept. A partial block at the end is dropped: 1000 bytes at 256 a block
        // make 3 blocks.
        m_blocks = std::max<int64_t>(0, size) / m_blockAlign;
    }
    const int64_t perBlock = DecodedBytesPerBlock();
    const int64_t block = m_position / perBlock;
    if (block >= m_blocks) return false;
    // Sequential reading continues on the open stream; only a jump or a closed stream pays for a
    // restart.
    if (!m_snd || block != m_nextBlock) {
        const int64_t start = m_stateful ? std::max<int64_t>(0, block - WARM_UP_BLOCKS) : block;
        if (!StartAt(&file, start)) return false;
        // Warm-up: decode and drop the blocks in front of the wanted one.
        while (m_nextBlock < block) {
            // Limited to what the buffer holds: with 320 samples a block it has room for 27
            // blocks, so a warm-up of 40 runs as 27 and 13.
            const int64_t blocks = std::min<int64_t>(
                block - m_nextBlock, int64_t(m_destination.size()) / (m_samplesPerBlock * m_channels));
            const sf_count_t want = sf_count_t(blocks * m_samplesPerBlock);
            if (sf_readf_short(m_snd, m_destination.data(), want) != want) {
                CloseSnd();
                return false;
            }
            m_nextBlock += blocks;
        }
    }
    // Set again because ReadDecoded clears it after each call and a continued stream does not pass
    // through StartAt.
    m_file = &file;
    const sf_count_t frames = sf_count_t(m_destination.size()) / m_channels;
    const sf_count_t got = sf_readf_short(m_snd, m_destination.data(), frames);
    if (got <= 0) {
        // The end of the compressed data: the caller gets what was delivered, never a loop.
        CloseSnd();
        return false;
    }
    // The buffer starts at the block, not at the position: position 2500 with 1010 bytes a block
    // is block 2, buffered from 2020.
    m_bufferStart = block * perBlock;
    m_held = int64_t(got) * m_channels * 2;
    // After a batch that ends inside a block the stream is no longer on a block boundary, so it is
    // closed and the next refill restarts.
    if (got % m_samplesPerBlock == 0)
        m_nextBlock = block + got / m_samplesPerBlock;
    else
        CloseSnd();
    return true;
}

int SndfileWaveDecoder::ReadDecoded(CBlockFile& file, uint8_t* buffer, int count)
{
    if (!buffer || count <= 0) return 0;
    int done = 0;
    while (done < count) {
        if (m_position >= m_bufferStart && m_position < m_bufferStart + m_held) {
            const int64_t n = std::min<int64_t>(count - done, m_bufferStart + m_held - m_position);
            std::memcpy(buffer + done,
                reinterpret_cast<const uint8_t*>(m_destination.data()) + (m_position - m_bufferStart), size_t(n));
            done += int(n);
            m_position += n;
            continue;
        }
        // A refill that does not reach the position (the decoder gave less than the block it was asked
        // for) ends the read like the end of the data does.
        if (!Refill(file) || m_position < m_bufferStart || m_position >= m_bufferStart + m_held) break;
    }
    // The file belongs to the caller and is used only during this call. The answer can be less
    // than count when the data ends or decoding fails.
    m_file = nullptr;
    return done;
}
