#pragma once
// An open dictation file with its audio: the frame index, the current audio block and the instruction
// marks. Frames are addressed by number over the whole audio; appending builds blocks at the end of the
// file, and an edited dictation is written back through a temporary copy that replaces it only when it
// is complete.
#include "CDssBlockFrames.h"
#include "../container/CDssFileHeader.h"
#include "../container/CDssInfos.h"
#include "DssFrameIndex.h"

class CDssFile : public CDssFileHeader
{
public:
    explicit CDssFile(const QString& path = QString(), bool writable = false, const QString& typist = QString(),
        const QString& password = QString());
    // Closes here, while this class's own write-back operations are still in place.
    ~CDssFile() override;

    int FlushAudio() override;
    void Reset() override;
    // New files start with empty audio.
    int SaveAsWithHeader(const QString& path, const CDssHeader* sourceHeader, int copyMode, bool overwrite,
        const IFileEncryptor* encryptor) override;
    int SaveAs(const QString& path, bool overwrite) override;
    int SaveAsEncrypted(const QString& path, const QString& password, uint16_t version, bool overwrite) override;

    // Opens the dictation and indexes its audio (not with headerOnly). A ".wav" name opens as a plain file.
    virtual int OpenAudio(const QString& path, bool writable, bool headerOnly = false);
    virtual bool AcceptBlockType(int type, int framesInBlock);
    virtual bool IsCompatible(const CDssFile& other) const;
    virtual int TakeOver(CDssFile& other);

    void SetPassword(const QString& password) { m_password = password; }
    uint32_t GetTotalFrames() const { return IsOpen() ? m_index.GetTotal() : 0; }
    // Position of a frame with the block as file block number, or as audio block index.
    DssFramePosition GetFramePosition(uint32_t frame, bool asIndex);
    uint32_t GetFrameNumber(const DssFramePosition& position, bool asIndex, bool carry);
    DssFramePosition GetRangeSpan(uint32_t first, uint32_t count) { return m_index.LocateRange(first, count); }
    // The frame, or nullptr (beyond the audio, or its block cannot be read: GetLastFrameError tells).
    // Valid until the next block is loaded.
    const CDssFrame* GetFrame(uint32_t n);
    int GetLastFrameError() const { return m_frameError; }

    int AppendFrame(const CDssFrame& frame);
    int FinishAppend();
    int AppendRange(CDssFile& source, uint32_t first, int64_t count);
    int SaveAudio(bool force);
    void ResetInfos(bool whole);
    void SetBlockNumber(int n) { m_block.SetBlockNo(n); }
    int CheckTypeChange();
    // Clips [first, first + count) to the audio (count -1: to the end); answers the range's last frame.
    uint32_t ClipRange(uint32_t first, int64_t& count) const;

    CDssInfos& GetInfos() { return m_infos; }
    const CDssInfos& GetInfos() const { return m_infos; }
    const DssFrameIndex& GetFrameIndex() const { return m_index; }
    bool IsModified() const { return m_modified; }
    int GetStoreAudioType() const { return m_storeType; }
    void SetStoreAudioType(int type) { m_storeType = type; }
    bool IsAudioLoaded() const { return m_audioLoaded; }

protected:
    int FlushBlock(bool startNext);
    int PrepareAppend();
    int CopyFrames(CDssFile& source, uint32_t first, uint32_t last);
    int CopyBlocks(CDssFile& source, uint32_t first, uint32_t last);
    // After a new file was created: audio present and empty.
    int StartEmptyAudio(int err);
    bool ReadsEncrypted() const;
    bool WritesEncrypted() const;
    int ReadAudioBlock(CDssBlockFrames& block, int blockNo);
    int WriteAudioBlock(CDssBlockBase& block, int blockNo);

    DssFrameIndex m_index;
    CDssBlockFrames m_block;
    CDssInfos m_infos;
    bool m_modified = false;
    bool m_typeChanged = false;
    int m_prevType = DssAudio::NO_TYPE;
    int m_storeType = DssAudio::NO_TYPE;
    // Whether the frame index describes the file's audio: a header-only open writes no frame count or
    // marks back.
    bool m_audioLoaded = false;
    // The current block is the last audio block, being filled.
    bool m_appending = false;
    // Frames appended or copied through this object, and the marks as loaded: the header's frame count
    // and mark slots are rewritten when either changed, and otherwise left as they are stored.
    bool m_audioChanged = false;
    CDssInfos m_loadedInfos;
    int m_frameError = 0;
    // Highest audio block index written so far and whether a recording changed its frame type; kept per
    // dictation.
    int m_highestFlushed = -1;
    bool m_anyTypeChange = false;
};
