/*
 * Moves one block between a file and memory and gives access to the fields inside it. Each read
 * empties the object first and hands the new bytes to SetData, and each write takes its bytes from
 * GetData, so a derived kind joins in by overriding those two and Clear. The presence flag, block
 * number and raw bytes belong together: an absent block may hold stale bytes, and the field
 * functions go by the flag. A successful read or write moves the caller's block number on by one,
 * so repeated calls walk through the file.
 */
#include "dictfile/container/CDssBlockBase.h"
#include "dictfile/container/DssErrors.h"
#include "dictfile/container/IFileEncryptor.h"

#include <cstring>

CDssBlockBase::CDssBlockBase()
{
    std::memset(m_data, 0xFF, BLOCK_SIZE);
}

// Copies the members directly, because a virtual SetData called from a base constructor would not
// reach the derived kind.
CDssBlockBase::CDssBlockBase(const CDssBlockBase& other)
    : m_present(other.m_present)
    , m_blockNo(other.m_blockNo)
{
    std::memcpy(m_data, other.m_data, BLOCK_SIZE);
}

CDssBlockBase& CDssBlockBase::operator=(const CDssBlockBase& other)
{
    if (this != &other) AssignFrom(other);
    return *this;
}

void CDssBlockBase::AssignFrom(const CDssBlockBase& other)
{
    if (this == &other) return;
    // Bytes and number are saved before Reset, so SetData gets them unchanged whatever a derived
    // Reset clears.
    uint8_t copy[BLOCK_SIZE];
    std::memcpy(copy, other.m_data, BLOCK_SIZE);
    const int no = other.m_blockNo;
    Reset();
    SetData(copy, no, true);
}

// A negative number gives an absent block, zero or more a present one filled with 0xFF.
void CDssBlockBase::Clear(int blockNo)
{
    std::memset(m_data, 0xFF, BLOCK_SIZE);
    m_blockNo = blockNo;
    m_present = blockNo >= 0;
}

bool CDssBlockBase::SetData(const uint8_t* src, int blockNo, bool)
{
    m_present = true;
    m_blockNo = blockNo;
    // A null source changes only flag and number. A source that is this block's own buffer is
    // skipped, since memcpy must not work on overlapping memory.
    if (src && src != m_data) std::memcpy(m_data, src, BLOCK_SIZE);
    return true;
}

void CDssBlockBase::GetData(uint8_t* dst)
{
    std::memcpy(dst, m_data, BLOCK_SIZE);
}

void CDssBlockBase::ResetPresent(int blockNo)
{
    Reset();
    m_present = true;
    m_blockNo = blockNo;
}

bool CDssBlockBase::ResetSetData(const uint8_t* src, int blockNo, bool check)
{
    Reset();
    return SetData(src, blockNo, check);
}

void CDssBlockBase::MarkPresent()
{
    if (!m_present) {
        // SetPresent (false) clears only the flag, so old bytes may still be here. The fill makes
        // the content match what the getters answered while the block was absent.
        std::memset(m_data, 0xFF, BLOCK_SIZE);
        m_present = true;
    }
}

QString CDssBlockBase::GetText(int offset, int width) const
{
    if (!m_present) return QString();
    return DssHeader::FieldToString(m_data + offset, width);
}

QString CDssBlockBase::SetText(int offset, int width, const QString& text)
{
    MarkPresent();
    const QByteArray b = DssHeader::FieldBytes(text, width);
    // Compare with the field's current reading; store only a different text.
    if (DssHeader::FieldToString(m_data + offset, width)
        != DssHeader::FieldToString(reinterpret_cast<const uint8_t*>(b.constData()), int(b.size()))) {
        // A shorter text clears the whole field first, so no tail of the old one remains: 5 bytes
        // in a field of 16 leave bytes 5 to 15 at zero.
        if (b.size() < width) std::memset(m_data + offset, 0, size_t(width));
        std::memcpy(m_data + offset, b.constData(), size_t(b.size()));
    }
    return DssHeader::FieldToString(m_data + offset, width);
}

bool CDssBlockBase::FieldEquals(int offset, const char* bytes, int width) const
{
    // An absent block equals nothing, not even a pattern of 0xFF bytes.
    return m_present && std::memcmp(m_data + offset, bytes, size_t(width)) == 0;
}

bool CDssBlockBase::FieldIsEmpty(int offset, int width) const
{
    if (!m_present) return true;
    // The first deciding byte ends the scan: 0x00 or 0xFF ends the text, anything above a space is
    // content. So 20 20 00 41 is empty, while 20 41 is not.
    for (int i = 0; i < width; ++i) {
        const uint8_t b = m_data[offset + i];
        if (b == 0x00 || b == 0xFF) return true;
        if (b > ' ') return false;
    }
    return true;
}

void CDssBlockBase::SetRaw(int offset, const void* bytes, int width)
{
    // Must come before the copy, as it fills the whole of an absent block with 0xFF.
    MarkPresent();
    std::memcpy(m_data + offset, bytes, size_t(width));
}

int CDssBlockBase::ReadBlock(CBlockFile& file, int& blockNo, bool strict, int)
{
    // Emptied first, so a failed load leaves an absent block and not the previous one.
    Reset();
    const uint8_t* data = nullptr;
    const int err = file.LoadBlock(blockNo, strict, &data);
    if (err != 0) return err;
    // Straight from the cluster: SetData copies once.
    if (!SetData(data, blockNo, true)) return Dss::DSS_BLOCK_REJECTED;
    ++blockNo;
    return Dss::DSS_OK;
}

int CDssBlockBase::ReadDirect(
    CBlockFile& file, int& blockNo, const IFileEncryptor& encryptor, Crypt mode, bool strict, int* bytesRead)
{
    Reset();
    if (bytesRead) *bytesRead = 0;
    if (!file.IsOpen()) return Dss::DSS_NOT_OPEN;
    if (blockNo < 0) return Dss::DSS_SEEK_FAILED;
    uint8_t raw[BLOCK_SIZE];
    // A short read without strict keeps this filling behind the data: with 200 bytes read, bytes
    // 200 to 511 stay 0xFF.
    std::memset(raw, 0xFF, BLOCK_SIZE);
    const int64_t got = file.ReadAt(int64_t(blockNo) * BLOCK_SIZE, raw, BLOCK_SIZE);
    if (got < 0) return Dss::DSS_READ_FAILED;
    // Set before the strict check, so the caller learns the real count even when a short block is
    // refused.
    if (bytesRead) *bytesRead = int(got);
    if (got == 0) return Dss::DSS_END_OF_DATA;
    if (got < BLOCK_SIZE && strict) return Dss::DSS_READ_FAILED;
    uint8_t plain[BLOCK_SIZE];
    // Starts as a copy, so Crypt::None passes the bytes through unchanged.
    std::memcpy(plain, raw, BLOCK_SIZE);
    if (mode == Crypt::Header)
        encryptor.DecryptHeaderBlock(raw, plain);
    else if (mode == Crypt::Audio)
        encryptor.DecryptAudioBlock(raw, plain);
    if (!SetData(plain, blockNo, true)) return Dss::DSS_BLOCK_REJECTED;
    ++blockNo;
    return Dss::DSS_OK;
}

int CDssBlockBase::ReadDecrypt(
    CBlockFile& file, int& blockNo, const IFileEncryptor& encryptor, bool strict, int* bytesRead)
{
    return ReadDirect(file, blockNo, encryptor, Crypt::Header, strict, bytesRead);
}

int CDssBlockBase::ReadDecryptAudio(
    CBlockFile& file, int& blockNo, const IFileEncryptor& encryptor, bool strict, int* bytesRead)
{
    return ReadDirect(file, blockNo, encryptor, Crypt::Audio, strict, bytesRead);
}

int CDssBlockBase::WriteWith(CBlockFile& file, int& blockNo, const IFileEncryptor* encryptor, Crypt mode)
{
    if (!file.IsOpen()) return Dss::DSS_NOT_OPEN;
    if (blockNo < 0) {
        const int64_t len = file.SeekToEnd();
        if (len < 0) return Dss::DSS_SEEK_FAILED;
        // Example: a length of 1300 is 2 whole blocks and 276 bytes. 236 bytes of padding bring it
        // to 1536, and the new block gets number 3.
        int64_t no = len / BLOCK_SIZE;
        if (len % BLOCK_SIZE != 0) {
            ++no;
            uint8_t pad[BLOCK_SIZE];
            std::memset(pad, 0xFF, BLOCK_SIZE);
            if (!file.Write(pad, BLOCK_SIZE - len % BLOCK_SIZE)) return Dss::DSS_WRITE_FAILED;
        }
        if (no > INT32_MAX) return Dss::DSS_SEEK_FAILED;
        blockNo = int(no);
    }
    if (file.Seek(int64_t(blockNo) * BLOCK_SIZE) != int64_t(blockNo) * BLOCK_SIZE) return Dss::DSS_SEEK_FAILED;
    // Recorded before GetData, so a kind that builds its bytes there already sees its final
    // number.
    m_blockNo = blockNo;
    uint8_t buf[BLOCK_SIZE];
    GetData(buf);
    if (encryptor && mode != Crypt::None) {
        uint8_t out[BLOCK_SIZE];
        // Encryption works on local buffers only; the block in memory stays readable after the
        // write.
        std::memcpy(out, buf, BLOCK_SIZE);
        if (mode == Crypt::Header)
            encryptor->EncryptHeaderBlock(buf, out);
        else
            encryptor->EncryptAudioBlock(buf, out);
        std::memcpy(buf, out, BLOCK_SIZE);
    }
    if (!file.Write(buf, BLOCK_SIZE)) return Dss::DSS_WRITE_FAILED;
    ++blockNo;
    return Dss::DSS_OK;
}

int CDssBlockBase::WriteBlock(CBlockFile& file, int& blockNo)
{
    return WriteWith(file, blockNo, nullptr, Crypt::None);
}

int CDssBlockBase::WriteEncryptAudio(CBlockFile& file, int& blockNo, const IFileEncryptor& encryptor)
{
    return WriteWith(file, blockNo, &encryptor, Crypt::Audio);
}

int CDssBlockBase::WriteEncrypt(CBlockFile& file, int& blockNo, const IFileEncryptor& encryptor)
{
    return WriteWith(file, blockNo, &encryptor, Crypt::Header);
}
