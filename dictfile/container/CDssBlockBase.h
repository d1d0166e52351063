#pragma once
// One 512-byte block of a dictation file in memory, with its block number, and the reads and writes of
// it. Block kinds parse and build their contents in SetData, Reset/Clear and GetData; every kind is
// read and written by the same code below.
#include "CBlockFile.h"
#include "DssHeaderText.h"

#include <QString>
#include <cstdint>

class IFileEncryptor;

class CDssBlockBase
{
public:
    static constexpr int BLOCK_SIZE = 512;

    CDssBlockBase();
    CDssBlockBase(const CDssBlockBase& other);
    virtual ~CDssBlockBase() = default;
    // Copies data and block number through SetData.
    CDssBlockBase& operator=(const CDssBlockBase& other);
    void AssignFrom(const CDssBlockBase& other);

    // Read through the cluster cache; on success blockNo advances by one.
    virtual int ReadBlock(CBlockFile& file, int& blockNo, bool strict = false, int unused = 0);
    // Direct reads, decrypted as a header block or as an audio block (an unkeyed encryptor copies).
    virtual int ReadDecrypt(
        CBlockFile& file, int& blockNo, const IFileEncryptor& encryptor, bool strict = false, int* bytesRead = nullptr);
    virtual int ReadDecryptAudio(
        CBlockFile& file, int& blockNo, const IFileEncryptor& encryptor, bool strict = false, int* bytesRead = nullptr);
    // blockNo < 0 appends at the end (padding a partial last block with 0xFF).
    virtual int WriteBlock(CBlockFile& file, int& blockNo);
    virtual int WriteEncryptAudio(CBlockFile& file, int& blockNo, const IFileEncryptor& encryptor);
    virtual int WriteEncrypt(CBlockFile& file, int& blockNo, const IFileEncryptor& encryptor);
    virtual bool SetData(const uint8_t* src, int blockNo, bool check);
    virtual void Reset() { Clear(-1); }
    virtual void Clear(int blockNo);
    virtual void GetData(uint8_t* dst);

    // Reset, then present at blockNo with all bytes 0xFF.
    void ResetPresent(int blockNo);
    // Reset, then SetData.
    bool ResetSetData(const uint8_t* src, int blockNo, bool check);

    bool IsPresent() const { return m_present; }
    void SetPresent(bool present) { m_present = present; }
    int GetBlockNo() const { return m_blockNo; }
    void SetBlockNo(int blockNo) { m_blockNo = blockNo; }
    const uint8_t* Data() const { return m_data; }
    uint8_t* Data() { return m_data; }

    // Field access at byte offsets; getters of an absent block see all bytes 0xFF, setters mark present.
    QString GetText(int offset, int width) const;
    // Stores only a different text; answers the text as stored.
    QString SetText(int offset, int width, const QString& text);
    uint8_t GetU8(int offset) const { return m_present ? m_data[offset] : 0xFF; }
    uint16_t GetU16(int offset) const { return m_present ? DssHeader::GetU16(m_data + offset) : 0xFFFF; }
    uint32_t GetU32(int offset) const { return m_present ? DssHeader::GetU32(m_data + offset) : 0xFFFFFFFFu; }
    void SetU8(int offset, uint8_t v)
    {
        MarkPresent();
        m_data[offset] = v;
    }
    void SetU16(int offset, uint16_t v)
    {
        MarkPresent();
        DssHeader::PutU16(m_data + offset, v);
    }
    void SetU32(int offset, uint32_t v)
    {
        MarkPresent();
        DssHeader::PutU32(m_data + offset, v);
    }
    // Raw bytes as ASCII digits or text without the text rule's trimming (date and time stamps).
    bool FieldEquals(int offset, const char* bytes, int width) const;
    // Whether the field reads as an empty text (without building it).
    bool FieldIsEmpty(int offset, int width) const;
    void SetRaw(int offset, const void* bytes, int width);

protected:
    enum class Crypt { None, Header, Audio };
    int ReadDirect(
        CBlockFile& file, int& blockNo, const IFileEncryptor& encryptor, Crypt mode, bool strict, int* bytesRead);
    int WriteWith(CBlockFile& file, int& blockNo, const IFileEncryptor* encryptor, Crypt mode);
    // Absent blocks read as all 0xFF: a field becomes visible with that content when a setter marks it.
    void MarkPresent();

    bool m_present = false;
    int m_blockNo = -1;
    uint8_t m_data[BLOCK_SIZE];
};
