/*
 * Maps header block 1 onto fixed byte offsets and gives typed access to them. Most accessors hold
 * no state of their own: they read and write the block bytes through the base class's number and
 * text helpers, so a change is in the block as soon as the setter returns. The default typist is
 * the exception, being a member beside the bytes. Reset, SetData, WriteBlock and ReadHeader1 are
 * virtual, so a larger header can extend them.
 */
#pragma once
// Header block 1 (block number 0): block count, type mark, version words, licensee, author, typist,
// status words, dates, length, priority and the first copies of the instruction marks.
#include "CDssBlockBase.h"

class CDssHeader1 : public CDssBlockBase
{
public:
    // Byte offsets within block 1.
    enum Offset {
        OFS_BLOCK_COUNT = 0,
        OFS_TYPE_MARK = 1,
        OFS_VERSION1 = 4,
        OFS_VERSION2 = 6,
        OFS_LICENSEE = 8,
        OFS_AUTHOR = 12,
        OFS_JOB_NUMBER = 28,
        OFS_DICTATION_TYPE = 32,
        OFS_STATUS_FLAGS = 34,
        OFS_STATUS_COUNTER = 36,
        // Dates and times are six characters each and lie end to end: 38 + 6 = 44, 44 + 6 = 50. A
        // wider text would run into its neighbour.
        OFS_CREATION_DATE = 38,
        OFS_CREATION_TIME = 44,
        OFS_FINISHED_DATE = 50,
        OFS_FINISHED_TIME = 56,
        OFS_LENGTH = 62,
        OFS_WRITE_PROTECTION = 68,
        OFS_PRIORITY = 69,
        OFS_TYPIST = 70,
        OFS_MARKS_SHORT = 86,
        // The short marks before this end exactly here, taking 134 - 86 = 48 bytes; the wide ones
        // run up to 326, which is 192 bytes.
        OFS_MARKS_WIDE = 134,
        OFS_ENCRYPTION_VERSION = 326,
        OFS_SALT = 328,
        OFS_CHECK = 344,
        OFS_AREA = 348
    };
    // 348 + 164 = 512, so the area reaches from its offset to byte 511.
    static constexpr int AREA_SIZE = 164;

    CDssHeader1();
    CDssHeader1(const CDssHeader1&) = default;
    CDssHeader1& operator=(const CDssHeader1& other);

    void Reset() override;
    bool SetData(const uint8_t* src, int blockNo, bool check) override;
    // Always at block number 0; the counter is left at 1.
    int WriteBlock(CBlockFile& file, int& blockNo) override;
    // Cluster read of block 1: 5 without a valid type mark; the block count is clamped to the file.
    virtual int ReadHeader1(CBlockFile& file, int& blockNo);

    bool IsTypeMarkValid() const;
    QString GetTypeMark() const;
    void SetTypeMark(const QString& mark);

    // Changes no block bytes; the name is put into the typist field by the next Reset.
    void SetDefaultTypist(const QString& typist) { m_defaultTypist = typist; }
    const QString& GetDefaultTypist() const { return m_defaultTypist; }

    int GetBlockCountByte() const { return GetU8(OFS_BLOCK_COUNT); }
    uint16_t GetVersionWord1() const { return GetU16(OFS_VERSION1); }
    uint16_t GetVersionWord2() const { return GetU16(OFS_VERSION2); }
    void SetVersionWords(uint16_t v1, uint16_t v2);
    // Stored unsigned and cast back, so a negative number such as -1 returns unchanged.
    int32_t GetLicenseeNumber() const { return int32_t(GetU32(OFS_LICENSEE)); }
    void SetLicenseeNumber(int32_t n) { SetU32(OFS_LICENSEE, uint32_t(n)); }

    QString GetAuthor() const { return GetText(OFS_AUTHOR, 16); }
    QString SetAuthor(const QString& s) { return SetText(OFS_AUTHOR, 16, s); }
    QString GetTypist() const { return GetText(OFS_TYPIST, 16); }
    QString SetTypist(const QString& s) { return SetText(OFS_TYPIST, 16, s); }
    uint32_t GetJobNumber() const { return GetU32(OFS_JOB_NUMBER); }
    void SetJobNumber(uint32_t n) { SetU32(OFS_JOB_NUMBER, n); }
    uint16_t GetDictationTypeWord() const { return GetU16(OFS_DICTATION_TYPE); }
    void SetDictationTypeWord(uint16_t w) { SetU16(OFS_DICTATION_TYPE, w); }
    // Reset stores 0xFFFE as the type word, so a fresh header is not a voice message.
    bool IsVoiceMessage() const { return GetDictationTypeWord() == 1; }

    QString GetCreationDateText() const { return GetText(OFS_CREATION_DATE, 6); }
    QString GetCreationTimeText() const { return GetText(OFS_CREATION_TIME, 6); }
    QString GetRecordFinishedDateText() const { return GetText(OFS_FINISHED_DATE, 6); }
    QString GetRecordFinishedTimeText() const { return GetText(OFS_FINISHED_TIME, 6); }
    void SetCreationDateText(const QString& s) { SetText(OFS_CREATION_DATE, 6, s); }
    void SetCreationTimeText(const QString& s) { SetText(OFS_CREATION_TIME, 6, s); }
    void SetRecordFinishedDateText(const QString& s) { SetText(OFS_FINISHED_DATE, 6, s); }
    void SetRecordFinishedTimeText(const QString& s) { SetText(OFS_FINISHED_TIME, 6, s); }
    QString GetLengthText() const { return GetText(OFS_LENGTH, 6); }
    void SetLengthText(const QString& s) { SetText(OFS_LENGTH, 6, s); }

    uint8_t GetWriteProtectionByte() const { return GetU8(OFS_WRITE_PROTECTION); }
    // The byte is inverted: 0 means protected and 1 means writable. A zeroed field therefore reads
    // as protected.
    void SetWriteProtected(bool on) { SetU8(OFS_WRITE_PROTECTION, on ? 0 : 1); }
    uint8_t GetPriorityRaw() const { return GetU8(OFS_PRIORITY); }
    void SetPriorityRaw(uint8_t raw) { SetU8(OFS_PRIORITY, raw); }

    uint16_t GetEncryptionVersion() const { return GetU16(OFS_ENCRYPTION_VERSION); }

protected:
    QString m_defaultTypist;
};
