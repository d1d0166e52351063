#pragma once
// Common part of the header blocks that identify themselves by a 16-character tag in bytes 0..15.
#include "CDssBlockBase.h"

class CDssTaggedBlock : public CDssBlockBase
{
public:
    static constexpr int TAG_SIZE = 16;

    // Tag compared without regard to ASCII letter case; null never matches.
    static bool MatchesTag(const uint8_t* bytes, const char* tag);
    bool CheckTag() const { return MatchesTag(m_data, m_tag); }
    const char* GetTag() const { return m_tag; }

    bool SetData(const uint8_t* src, int blockNo, bool check) override;
    int WriteBlock(CBlockFile& file, int& blockNo) override;
    // Reads at the position rule; 5 on a tag mismatch, 13 on a position not allowed.
    virtual int ReadAndCheck(CBlockFile& file, int& blockNo, bool flag = false);
    // As WriteBlock, through the header-block encryption.
    virtual int WriteEncryptChecked(CBlockFile& file, int& blockNo, const IFileEncryptor& encryptor);

protected:
    CDssTaggedBlock(const char* tag, int minBlockNo)
        : m_tag(tag)
        , m_minBlockNo(minBlockNo)
    { }
    CDssTaggedBlock(const CDssTaggedBlock&) = default;
    CDssTaggedBlock& operator=(const CDssTaggedBlock& o)
    {
        AssignFrom(o);
        return *this;
    }
    void PutTag();
    // All bytes 0xFF but the tag, present at blockNo: the reset of a tagged block.
    void ClearTagged(int blockNo);
    // Hook before a write (block 3 makes its UUID).
    virtual void BeforeWrite() { }

    const char* m_tag;
    int m_minBlockNo; // 1 means "always block 1"
};
