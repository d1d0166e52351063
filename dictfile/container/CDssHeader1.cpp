/*
 * Fills, loads, checks and stores header block 1. Construction and Reset give a block that already
 * passes the type mark check, so it can be written at once. Loading goes through SetData for bytes
 * in memory or ReadHeader1 for a file, and both end in IsTypeMarkValid.
 */
#include "dictfile/container/CDssHeader1.h"
#include "dictfile/container/DssErrors.h"

#include <cstring>

CDssHeader1::CDssHeader1()
{
    CDssHeader1::Reset();
}

CDssHeader1& CDssHeader1::operator=(const CDssHeader1& other)
{
    if (this != &other) {
        m_defaultTypist = other.m_defaultTypist;
        AssignFrom(other);
    }
    return *this;
}

void CDssHeader1::Reset()
{
    // The default typist lies outside the block bytes, so it survives this clear and is put back
    // at the end.
    Clear(0);
    std::memcpy(m_data + OFS_TYPE_MARK, "dss", 3);
    SetLicenseeNumber(1);
    m_data[OFS_BLOCK_COUNT] = 7;
    m_data[OFS_PRIORITY] = 7;
    SetVersionWords(1, 1);
    SetRaw(OFS_LENGTH, "000000", 6);
    SetJobNumber(1);
    SetDictationTypeWord(0xFFFE);
    if (!m_defaultTypist.isEmpty()) SetTypist(m_defaultTypist);
}

bool CDssHeader1::SetData(const uint8_t* src, int blockNo, bool check)
{
    CDssBlockBase::SetData(src, blockNo, check);
    return IsTypeMarkValid();
}

int CDssHeader1::WriteBlock(CBlockFile& file, int& blockNo)
{
    int no = 0;
    const int err = CDssBlockBase::WriteBlock(file, no);
    // The counter becomes 1 even when the write failed, so callers must look at the returned code.
    blockNo = 1;
    return err;
}

int CDssHeader1::ReadHeader1(CBlockFile& file, int& blockNo)
{
    const int err = ReadBlock(file, blockNo, false);
    if (err != 0) return err;
    if (!IsTypeMarkValid()) return Dss::DSS_BLOCK_REJECTED;
    const int64_t needed = int64_t(m_data[OFS_BLOCK_COUNT]) * BLOCK_SIZE;
    // GetLength is asked only when the claimed size exceeds the known length. With 7 blocks
    // claimed and five whole ones in the file, the byte becomes 5; a negative length leaves it
    // alone.
    const int64_t len = needed <= file.GetKnownLength() ? needed : file.GetLength();
    if (len >= 0) {
        const int64_t whole = len / BLOCK_SIZE;
        if (whole < m_data[OFS_BLOCK_COUNT]) m_data[OFS_BLOCK_COUNT] = uint8_t(whole);
    }
    return Dss::DSS_OK;
}

bool CDssHeader1::IsTypeMarkValid() const
{
    const uint8_t* m = m_data + OFS_TYPE_MARK;
    return std::memcmp(m, "dss", 3) == 0 || std::memcmp(m, "enc", 3) == 0 || m[2] == '2';
}

QString CDssHeader1::GetTypeMark() const
{
    if (!m_present) return QString();
    return QString::fromLatin1(reinterpret_cast<const char*>(m_data + OFS_TYPE_MARK), 3);
}

void CDssHeader1::SetTypeMark(const QString& mark)
{
    MarkPresent();
    QByteArray b = mark.toLatin1().left(3);
    // Short marks are padded with zero bytes, so no character of an older mark remains.
    b.append(QByteArray(3 - b.size(), '\0'));
    if (std::memcmp(m_data + OFS_TYPE_MARK, b.constData(), 3) != 0)
        std::memcpy(m_data + OFS_TYPE_MARK, b.constData(), 3);
}

void CDssHeader1::SetVersionWords(uint16_t v1, uint16_t v2)
{
    SetU16(OFS_VERSION1, v1);
    SetU16(OFS_VERSION2, v2);
}
