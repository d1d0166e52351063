#pragma once
// The whole header of one dictation file in memory: block 1 (the base), the tagged blocks 2, 3, 5 and 6,
// the data rows, the two message texts and kept copies of blocks it does not interpret. Reads the
// header blocks in any order and writes them back in the fixed order. What it holds beyond block 1 is
// behind a d-pointer (CDssHeaderPrivate.h), so that its callers need only block 1's classes; those of
// the blocks its accessors hand out come from DictationBlocks.h above the door.
#include "CDssHeader1.h"

#include <QDateTime>
#include <memory>

class CDssHeader2;
class CDssHeader3;
class CDssHeader4;
class CDssHeader5;
class CDssHeader6;
class IFileEncryptor;
struct DssFramePosition;

// Length of a mark: blocks between first and last frame, frame-index difference + 1 (-57..57), last
// frame number.
struct DssMarkLength
{
    uint32_t blocks = 0;
    int frames = 0;
    uint32_t lastFrameNumber = 0;
};

class CDssHeader : public CDssHeader1
{
public:
    enum tagStatus : int {
        STATUS_RECORDING = 0,
        STATUS_50 = 50,
        STATUS_100 = 100,
        STATUS_200 = 200,
        STATUS_250 = 250,
        STATUS_300 = 300,
        STATUS_350 = 350,
        STATUS_400 = 400,
        STATUS_500 = 500,
        STATUS_NONE = 0xFFFF
    };
    enum WHAT_TO_COPY {
        COPY_ALL = 0,
        COPY_ALL_NO_MARKS = 1,
        COPY_ROUTING = 2,
        COPY_BASIC = 3,
        COPY_ALL_NEW_UUID = 4,
        COPY_ALL_NO_MARKS_NEW_UUID = 5
    };
    static constexpr int MAX_MESSAGE_TEXT = 16383;
    static constexpr int MARK_SLOTS = 32;

    CDssHeader();
    CDssHeader(const CDssHeader& other);
    CDssHeader& operator=(const CDssHeader& other);
    ~CDssHeader() override;

    void CopyFrom(const CDssHeader& source, int mode);
    void Reset() override;
    virtual void ResetHeader() { Reset(); }
    // Block 1's data for writing: the header block count is brought up to date first, and the
    // instruction marks move with it.
    void GetData(uint8_t* dst) override;

    virtual int Read(CBlockFile& file, int& blockNo, bool writable, const QString& password);
    virtual int ReadEncrypted(CBlockFile& file, int& blockNo, bool writable, const IFileEncryptor& encryptor);
    virtual int Write(CBlockFile& file, int& blockNo, bool dataRowFlag);
    virtual int WriteEncrypted(CBlockFile& file, int& blockNo, const IFileEncryptor& encryptor, bool dataRowFlag);

    int GetHeaderBlockCount() const;
    int GetMessageBlockCount() const;
    void SetHeaderExtent(int extent);
    int GetHeaderExtent() const;
    // Header blocks written: 0 all with the message blocks, 1 the first only, 2 the first two.
    void SetBlockLimit(int limit);

    // Blocks.
    // The messaging id of the dictation's origin: "DSS-Lib", or the recorder's 18-digit serial number built
    // from block 2's serial field with its GS1 check digit; empty when the header holds none.
    QString GetMessagingSystem() const;
    CDssHeader2& Block2();
    const CDssHeader2& Block2() const;
    CDssHeader3& Block3();
    const CDssHeader3& Block3() const;
    CDssHeader4& DataRows();
    const CDssHeader4& DataRows() const;
    CDssHeader5& Block5();
    const CDssHeader5& Block5() const;
    CDssHeader6& Block6();
    const CDssHeader6& Block6() const;
    bool HasBlock3() const;
    int GetExtraBlockCount() const;

    // Status.
    int GetStatus() const;
    int SetStatus(int status, bool force);
    static bool CheckStatusValue(int value);

    // Properties.
    int GetPriority() const;
    void SetPriority(int priority);
    int GetMaxPriority() const;
    void SetMaxPriority(int priority);
    uint16_t GetAccessLevel() const;
    void SetAccessLevel(uint16_t level);
    bool IsWriteProtected() const { return GetWriteProtectionByte() == 0; }
    bool GetCreationTime(QDateTime* out) const;
    bool GetRecordFinishedTime(QDateTime* out) const;
    bool GetTerminTime(QDateTime* out) const;
    bool GetTranscriptionFinishedTime(QDateTime* out) const;
    bool GetReceivedTime(QDateTime* out) const;
    void SetTerminTime(const QDateTime& time);
    QString GetLength(bool withHours) const;
    QString GetLicensee(int number = 0) const;
    QString GetDocFileName() const;
    void SetDocFileName(const QString& name);
    const QString& GetMsgAuthor() const;
    const QString& GetMsgTypist() const;
    void SetMsgAuthor(const QString& text);
    void SetMsgTypist(const QString& text);
    // The dictation password field of block 2. A password longer than the field's 16 characters is
    // refused (false) rather than stored in a form no reader accepts.
    QString GetNibbleField() const;
    bool SetNibbleField(const QString& text);
    QString GetDeviceCode() const;

    // Numeric fields of blocks 3 and 5.
    int32_t GetLastPosition() const;
    int32_t GetSelectionStart() const;
    int32_t GetSelectionEnd() const;
    void SetLastPosition(int32_t ms);
    void SetSelection(int32_t startMs, int32_t endMs);
    uint32_t GetFrameCount() const;
    void SetFrameCount(uint32_t n);
    int GetAudioType() const;
    void SetAudioType(int type);
    int32_t GetSourceLicensee() const;
    void SetSourceLicensee(int32_t n);
    int32_t GetMessagingFlags() const;
    void SetMessagingFlags(int32_t f);
    int32_t GetMessagingConfirmationFlags() const;
    void SetMessagingConfirmationFlags(int32_t f);

    // Encryption support.
    bool IsEncrypted() const;
    void SetEncryptedMark(uint16_t version);
    bool CheckPassword(const QString& password) const;

    // Card-access hand-over of blocks 1, 2 and 3; false when no card-access module is in force.
    bool ExportBlocksToCardDll(const QString& cardPath);
    bool ImportBlocksFromCardDll(const QString& cardPath);

    // Instruction marks.
    void ClearMarkSlots();
    void ClearMarks() { ClearMarkSlots(); }
    // Empties slot i in every copy of it; a block that is not present already reads as empty and is not
    // added for it.
    void ClearMarkSlot(int i);
    // The slot's first frame with its block as a file block number.
    bool GetMarkPosition(int i, DssFramePosition& out) const;
    // The frame numbers stored with the slot, as stored (last may be unset); false when first is unset.
    bool GetMarkFrameNumbers(int i, uint32_t& first, uint32_t& last) const;
    bool GetMarkLength(int i, DssMarkLength& out) const;
    void SetMarkPosition(int i, const DssFramePosition& position);
    void SetMarkLength(int i, const DssMarkLength& length);
    void ShiftMarkSlots(int32_t delta);
    // Whether slot 16 holds a position: such a dictation is written as DS2. Kept per header.
    bool UpdateExtendedMarksFlag();
    bool GetExtendedMarksFlag() const;

private:
    // The short form of a slot (block 1 position, block 2 length) holds block numbers below 0xFFFF only.
    void ClearShortMarkSlot(int i);
    // The part of a reset beyond the blocks' own: status words, creation stamp, block count.
    void ResetStatus();
    void CopyAll(const CDssHeader& source);
    void StampDateTime(CDssBlockBase& block, int dateOffset, int timeOffset, const char* date, const char* time);
    bool ReadMessageTexts(const char* bytes, qsizetype size);
    QByteArray MessageBuffer(int blocks) const;
    int WriteBody(CBlockFile& file, int& blockNo, const IFileEncryptor* encryptor, bool dataRowFlag);
    int ReadBody(CBlockFile& file, int& blockNo, const IFileEncryptor* encryptor, const QString& password);

    // The blocks beyond block 1, the message texts and the kept copies (CDssHeaderPrivate.h): callers of the
    // header do not need their definitions.
    struct Private;
    std::unique_ptr<Private> m_d;
};
