#pragma once
// One audio block in memory, parsed into its frames, or being built frame by frame. The block's data
// area is held in stream order and followed directly by a spill area, into which the frame that crosses
// into the next block is completed from the look-ahead block, so every frame lies contiguous in memory.
#include "../container/CDssBlockBase.h"
#include "CDssFrame.h"
#include "DssAudioBlockHeader.h"

#include <deque>

class CDssBlockFrames : public CDssBlockBase
{
public:
    static constexpr int SPILL_SIZE = DssAudio::MAX_FRAME_BYTES;
    // A mark's length stores the difference of two frame indices within their blocks plus one, and the
    // header keeps only -57..57: a block built here takes at most 57 frames (short frames of type 1 fill
    // a block with 56; untransmitted frames of type 3 would otherwise go far beyond).
    static constexpr int MAX_FRAMES = 57;

    CDssBlockFrames();
    CDssBlockFrames(const CDssBlockFrames&) = delete;
    CDssBlockFrames& operator=(const CDssBlockFrames&) = delete;
    ~CDssBlockFrames() override;

    // Loads the block with its successor as look-ahead; on success blockNo advances by one.
    int ReadBlock(CBlockFile& file, int& blockNo, bool strict = false, int unused = 0) override;
    int ReadDecryptAudio(CBlockFile& file, int& blockNo, const IFileEncryptor& encryptor, bool strict = false,
        int* bytesRead = nullptr) override;
    // Parses a block image from the file. False (the block rejected) when its frames do not fit the block
    // or a frame has no size.
    bool SetData(const uint8_t* src, int blockNo, bool check) override;
    void Reset() override;
    void Clear(int blockNo) override;
    // The block image for writing: header words little-endian, data in the type's byte order.
    void GetData(uint8_t* dst) override;

    DssAudioBlockHeader Header() { return DssAudioBlockHeader(m_buf); }
    const DssAudioBlockHeader Header() const { return DssAudioBlockHeader(const_cast<uint8_t*>(m_buf)); }
    int GetType() const { return Header().GetType(); }

    int GetFrameCount() const { return int(m_frames.size()); }
    const CDssFrame& GetFrame(int i) const { return m_frames[size_t(i)]; }
    const uint8_t* GetFramesEnd() const;
    // Negative when the last frame reaches into the spill area.
    int GetFreeBytes() const;
    // No free byte, or as many frames as a block takes.
    bool IsFull() const { return GetFreeBytes() <= 0 || GetFrameCount() >= MAX_FRAMES; }

    // 0, DSS_BLOCK_FULL, DSS_FRAME_TYPE_MISMATCH or DSS_BAD_AUDIO (a frame without size); overflow
    // receives how far the frame reaches into the spill area.
    int AppendFrame(const CDssFrame& frame, int& overflow);
    void SetTypeIfEmpty(int type);
    void RemoveFront(int n);
    void TruncateAt(int index);
    void RemoveAllFrames();
    CDssBlockFrames& StartNextWithSpill();
    CDssBlockFrames& StartNextEmpty();
    void FillSpill();

    const uint8_t* Buffer() const { return m_buf; }
    const CDssBlockBase& LookAhead() const { return m_lookAhead; }

private:
    int LoadWith(CBlockFile& file, int& blockNo, const IFileEncryptor* encryptor);
    void SwapData(uint8_t* data) const;

    // Data area and spill area in one piece: frames that cross the block's end stay contiguous.
    uint8_t m_buf[BLOCK_SIZE + SPILL_SIZE];
    CDssBlockBase m_lookAhead;
    std::deque<CDssFrame> m_frames;
};
