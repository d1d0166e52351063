/*
 * Implements the tag test, the position rules and the defaults of the tagged header blocks. Reads
 * and writes first check the block number against the minimum given to the constructor, where 1
 * stands for a fixed place, and then go through the base class. Each constructor except the
 * copying one of block 5 and the one that builds block 2's defaults ends in its class's Reset,
 * which leaves a present block with its tag in place.
 */
#include "dictfile/container/CDssHeader2.h"
#include "dictfile/container/CDssHeader3.h"
#include "dictfile/container/CDssHeader5.h"
#include "dictfile/container/CDssHeader6.h"
#include "dictfile/container/DssErrors.h"

#include <QUuid>
#include <array>
#include <cstring>

// Reads 16 bytes from both arguments, so a tag constant must have at least that length.
bool CDssTaggedBlock::MatchesTag(const uint8_t* bytes, const char* tag)
{
    if (!bytes || !tag) return false;
    for (int i = 0; i < TAG_SIZE; ++i) {
        uint8_t a = bytes[i], b = uint8_t(tag[i]);
        if (a == b) continue;
        if (a >= 'a' && a <= 'z') a = uint8_t(a - 32);
        if (b >= 'a' && b <= 'z') b = uint8_t(b - 32);
        if (a != b) return false;
    }
    return true;
}

void CDssTaggedBlock::PutTag()
{
    SetRaw(0, m_tag, TAG_SIZE);
}

// The 0xFF fill is also the empty value of the mark slots, so a reset block 3 or 5 holds no marks.
// The block counts as present even with the number -1 that the resets pass.
void CDssTaggedBlock::ClearTagged(int blockNo)
{
    std::memset(m_data, 0xFF, BLOCK_SIZE);
    std::memcpy(m_data, m_tag, TAG_SIZE);
    m_blockNo = blockNo;
    m_present = true;
}

// The answer is the tag test alone, and the data is handed to the base before it.
bool CDssTaggedBlock::SetData(const uint8_t* src, int blockNo, bool check)
{
    CDssBlockBase::SetData(src, blockNo, check);
    return CheckTag();
}

// A block with minimum 1 ignores the caller's number and leaves 2 in it on success, 1 on failure.
// Others are refused below their minimum before BeforeWrite can change the data.
int CDssTaggedBlock::WriteBlock(CBlockFile& file, int& blockNo)
{
    if (m_minBlockNo == 1) {
        int no = 1;
        const int err = CDssBlockBase::WriteBlock(file, no);
        blockNo = err == 0 ? 2 : 1;
        return err;
    }
    if (blockNo < m_minBlockNo) return Dss::DSS_SEEK_FAILED;
    BeforeWrite();
    return CDssBlockBase::WriteBlock(file, blockNo);
}

int CDssTaggedBlock::WriteEncryptChecked(CBlockFile& file, int& blockNo, const IFileEncryptor& encryptor)
{
    if (m_minBlockNo == 1) {
        int no = 1;
        const int err = CDssBlockBase::WriteEncrypt(file, no, encryptor);
        blockNo = err == 0 ? 2 : 1;
        return err;
    }
    if (blockNo < m_minBlockNo) return Dss::DSS_SEEK_FAILED;
    BeforeWrite();
    return CDssBlockBase::WriteEncrypt(file, blockNo, encryptor);
}

// For the fixed block, blockNo changes only on success. The flag has no effect here; CDssHeader3
// uses it in its override.
int CDssTaggedBlock::ReadAndCheck(CBlockFile& file, int& blockNo, bool)
{
    if (m_minBlockNo == 1) {
        int no = 1;
        const int err = ReadBlock(file, no, false);
        if (err == Dss::DSS_BLOCK_REJECTED) return err;
        if (err != 0) return err;
        if (!CheckTag()) return Dss::DSS_BLOCK_REJECTED;
        blockNo = 2;
        return 0;
    }
    if (blockNo < m_minBlockNo) return Dss::DSS_SEEK_FAILED;
    const int err = ReadBlock(file, blockNo, false);
    // SetData answers the tag test; ReadBlock turns a mismatch into 5 and keeps the data read.
    return err;
}

CDssHeader2::CDssHeader2()
    : CDssTaggedBlock(TAG, 1)
{
    CDssHeader2::Reset();
}

void CDssHeader2::Reset()
{
    // The defaults of a new block 2 are the same every time: built once, copied after.
    static const std::array<uint8_t, BLOCK_SIZE> defaults = [] {
        CDssHeader2 block(0);
        std::array<uint8_t, BLOCK_SIZE> bytes;
        std::memcpy(bytes.data(), block.Data(), BLOCK_SIZE);
        return bytes;
    }();
    std::memcpy(m_data, defaults.data(), BLOCK_SIZE);
    m_blockNo = 1;
    m_present = true;
}

// Builds the defaults that Reset copies. It must not call Reset itself, which would re-enter the
// initialisation of the static array.
CDssHeader2::CDssHeader2(int)
    : CDssTaggedBlock(TAG, 1)
{
    Clear(1);
    PutTag();
    SetU32(16, 0);
    SetDeviceSerialNumber(QStringLiteral("1"));
    SetDeviceId(QStringLiteral("DSS-Lib"));
    SetU16(OFS_MAX_PRIORITY, 7);
    SetU16(OFS_ACCESS_LEVEL, 0);
    const QString version = QString::fromLatin1(LIBRARY_VERSION);
    // Cuts after one or two digits of the minor number: a version like 3.1.205 gives 3.1, and
    // 3.12.205 gives 3.12.
    SetVersionId(version.size() > 3 && version.at(3) == QLatin1Char('.') ? version.left(3) : version.left(4));
    QString build = version.right(4);
    // The last four characters of 3.1.205 are .205, so the dot is removed.
    if (build.startsWith(QLatin1Char('.'))) build.remove(0, 1);
    SetBuildId(build);
}

CDssHeader3::CDssHeader3()
    : CDssTaggedBlock(TAG, 3)
{
    CDssHeader3::Reset();
}

void CDssHeader3::Reset()
{
    ClearTagged(-1);
}

int CDssHeader3::ReadAndCheck(CBlockFile& file, int& blockNo, bool flag)
{
    const int err = CDssTaggedBlock::ReadAndCheck(file, blockNo, flag);
    // A tag mismatch counts too, because the data read is kept in that case.
    if ((err == 0 || err == Dss::DSS_BLOCK_REJECTED) && flag && m_present) EnsureUuid();
    return err;
}

// Keeps an existing UUID unless force is set. If no new one can be made, the old value stays.
void CDssHeader3::MakeUuid(bool force)
{
    if (!force && !GetUuid().isEmpty()) return;
    const QUuid id = QUuid::createUuid();
    if (id.isNull()) return;
    const QString text = id.toString(QUuid::WithoutBraces);
    if (!text.isEmpty()) SetUuid(text);
}

CDssHeader5::CDssHeader5()
    : CDssTaggedBlock(TAG, 5)
{
    CDssHeader5::Reset();
}

// No tag test is made here, so a caller that needs one uses CheckTag.
CDssHeader5::CDssHeader5(const CDssBlockBase& other)
    : CDssTaggedBlock(TAG, 5)
{
    AssignFrom(other);
}

void CDssHeader5::Reset()
{
    ClearTagged(-1);
    // Must follow ClearTagged, which overwrites the whole block.
    SetU8(17, 1);
    // Audio type, marks, licensee (-1), e-mail, document name and flags (-1) stay 0xFF.
}

CDssHeader6::CDssHeader6()
    : CDssTaggedBlock(TAG, 6)
{
    CDssHeader6::Reset();
}

void CDssHeader6::Reset()
{
    // The block has no number until it is read or written; the constructor's minimum of 6 limits
    // where that may be.
    ClearTagged(-1);
}
