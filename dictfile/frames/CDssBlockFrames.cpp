/*
 * Parses a stored audio block into frames and builds new blocks frame by frame, both in one
 * buffer. The frames point into m_buf, so the buffer, the frame list and the header's count and
 * first offset have to change together. Loading takes the block, then reads its successor into
 * m_lookAhead and copies the start of that one's data into the spill area when the last frame
 * crosses the end. In building, AppendFrame may run into the spill area; GetData gives the
 * finished image, and StartNextWithSpill carries the rest into the next block.
 */
#include "dictfile/frames/CDssBlockFrames.h"
#include "dictfile/frames/DssAudioErrors.h"
#include "dictfile/container/DssErrors.h"
#include "dictfile/container/IFileEncryptor.h"

#include <algorithm>
#include <cstring>

namespace {
// An odd last byte stays in place: 12 34 56 becomes 34 12 56.
void swapWords(uint8_t* p, int bytes)
{
    for (int i = 0; i + 1 < bytes; i += 2) std::swap(p[i], p[i + 1]);
}
// An unknown type gets 1, which means that its data is not exchanged.
int byteOrderFlag(int type)
{
    const DssAudioTypeRow* row = DssAudio::Row(type);
    return row ? row->byteOrderFlag : 1;
}
} // namespace

CDssBlockFrames::CDssBlockFrames()
{
    Reset();
}

CDssBlockFrames::~CDssBlockFrames()
{
    m_frames.clear();
}

// m_lookAhead is left alone, so LoadWith can reset the block and still go on using the look-ahead.
void CDssBlockFrames::Reset()
{
    std::memset(m_buf, 0xFF, sizeof m_buf);
    SetBlockNo(-1);
    SetPresent(false);
    Header().Reset(nullptr, 0);
    m_frames.clear();
}

void CDssBlockFrames::Clear(int blockNo)
{
    Reset();
    SetBlockNo(blockNo);
    SetPresent(blockNo >= 0);
}

void CDssBlockFrames::SwapData(uint8_t* data) const
{
    swapWords(data + DssAudioBlockHeader::SIZE, BLOCK_SIZE - DssAudioBlockHeader::SIZE);
}

bool CDssBlockFrames::SetData(const uint8_t* src, int blockNo, bool)
{
    m_frames.clear();
    if (src && src != m_buf) std::memmove(m_buf, src, BLOCK_SIZE);
    std::memset(m_buf + BLOCK_SIZE, 0xFF, SPILL_SIZE);
    SetPresent(true);
    SetBlockNo(blockNo);
    // The header has to be exchanged before its fields can be read; the data waits until the type
    // and count are known.
    swapWords(m_buf, DssAudioBlockHeader::SIZE);
    const DssAudioBlockHeader h = Header();
    const int type = h.GetType();
    if (type == DssAudio::NO_TYPE) return true;
    const int count = h.GetFrameCount();
    if (count == 0) return true;
    if (byteOrderFlag(type) == 0) SwapData(m_buf);
    const int offset = h.GetFirstFrameOffset();
    if (!DssAudioBlockHeader::IsValidFrameOffset(offset)) return true;
    // The walk is bounded by the block: every frame begins inside the data area, and a frame is at most
    // as long as the spill area, so the last one ends inside it.
    const uint8_t* p = m_buf + offset;
    for (int i = 0; i < count; ++i) {
        if (p >= m_buf + BLOCK_SIZE) {
            m_frames.clear();
            return false;
        }
        CDssFrame frame;
        const uint8_t* next = frame.SetData(p, type);
        if (next == p) {
            m_frames.clear();
            return false;
        }
        m_frames.push_back(frame);
        p = next;
    }
    return true;
}

void CDssBlockFrames::GetData(uint8_t* dst)
{
    std::memcpy(dst, m_buf, BLOCK_SIZE);
    const DssAudioBlockHeader h = Header();
    // The same condition as in SetData, so that data exchanged on loading is exchanged back; m_buf
    // itself keeps its order.
    if (h.GetFrameCount() != 0 && byteOrderFlag(h.GetType()) == 0) SwapData(dst);
    swapWords(dst, DssAudioBlockHeader::SIZE);
}

int CDssBlockFrames::LoadWith(CBlockFile& file, int& blockNo, const IFileEncryptor* encryptor)
{
    int loaded = blockNo;
    if (m_lookAhead.IsPresent() && m_lookAhead.GetBlockNo() == blockNo) {
        uint8_t raw[BLOCK_SIZE];
        std::memcpy(raw, m_lookAhead.Data(), BLOCK_SIZE);
        Reset();
        if (!SetData(raw, blockNo, true)) return Dss::DSS_BLOCK_REJECTED;
        ++blockNo;
    } else {
        // The base versions are named outright, since the virtual ones lead back into this method.
        const int err = encryptor ? CDssBlockBase::ReadDecryptAudio(file, blockNo, *encryptor)
                                  : CDssBlockBase::ReadBlock(file, blockNo);
        if (err != 0) return err;
    }
    // A separate number, so that reading the successor does not move the caller's blockNo.
    int next = loaded + 1;
    const int err
        = encryptor ? m_lookAhead.ReadDecryptAudio(file, next, *encryptor) : m_lookAhead.ReadBlock(file, next);
    // A successor that cannot be read is no error: the last block has none, and the spill area
    // then keeps its 0xFF bytes.
    if (err != 0) m_lookAhead.Clear(-1);
    if (m_lookAhead.IsPresent()) FillSpill();
    return Dss::DSS_OK;
}

int CDssBlockFrames::ReadBlock(CBlockFile& file, int& blockNo, bool, int)
{
    return LoadWith(file, blockNo, nullptr);
}

int CDssBlockFrames::ReadDecryptAudio(CBlockFile& file, int& blockNo, const IFileEncryptor& encryptor, bool, int*)
{
    return LoadWith(file, blockNo, &encryptor);
}

void CDssBlockFrames::FillSpill()
{
    if (GetFreeBytes() >= 0 || !m_lookAhead.IsPresent()) return;
    std::memcpy(m_buf + BLOCK_SIZE, m_lookAhead.Data() + DssAudioBlockHeader::SIZE, SPILL_SIZE);
    // The continuation bytes lie in the byte order in which their own block was stored: exchanged only
    // when that block carries frames of a word-swapped type (a block of continuation bytes alone is
    // stored as it is held).
    uint8_t head[DssAudioBlockHeader::SIZE];
    std::memcpy(head, m_lookAhead.Data(), sizeof head);
    swapWords(head, sizeof head);
    const DssAudioBlockHeader next(head);
    if (next.GetFrameCount() != 0 && byteOrderFlag(next.GetType()) == 0) swapWords(m_buf + BLOCK_SIZE, SPILL_SIZE);
}

const uint8_t* CDssBlockFrames::GetFramesEnd() const
{
    if (!m_frames.empty()) {
        const CDssFrame& last = m_frames.back();
        return last.GetData() + last.GetSize();
    }
    // Without frames the offset marks where the first new frame goes, behind the continuation
    // bytes; an invalid offset makes the block count as full.
    const int offset = Header().GetRawFirstFrameOffset();
    return DssAudioBlockHeader::IsValidFrameOffset(offset) ? m_buf + offset : m_buf + BLOCK_SIZE;
}

int CDssBlockFrames::GetFreeBytes() const
{
    return int(m_buf + BLOCK_SIZE - GetFramesEnd());
}

int CDssBlockFrames::AppendFrame(const CDssFrame& frame, int& overflow)
{
    overflow = 0;
    const int free = GetFreeBytes();
    if (free <= 0 || GetFrameCount() >= MAX_FRAMES) return Dss::DSS_BLOCK_FULL;
    const int size = frame.GetSize();
    if (size <= 0) return Dss::DSS_BAD_AUDIO;
    DssAudioBlockHeader h = Header();
    if (h.GetFrameCount() != 0 && frame.GetType() != h.GetType()) return Dss::DSS_FRAME_TYPE_MISMATCH;
    if (m_frames.empty()) h.SetType(frame.GetType());
    // 10 free bytes and a frame of 24 give 14, the bytes in the spill area; with 40 free the
    // result is -16, so a frame that fits gives zero or less.
    overflow = size - free;
    uint8_t* end = const_cast<uint8_t*>(GetFramesEnd());
    std::memmove(end, frame.GetData(), size_t(size));
    CDssFrame copy;
    copy.SetData(end, frame.GetType());
    m_frames.push_back(copy);
    if (m_frames.size() == 1) h.SetFirstFrameOffset(int(end - m_buf));
    h.SetFrameCount(int(m_frames.size()));
    SetPresent(true);
    return Dss::DSS_OK;
}

void CDssBlockFrames::SetTypeIfEmpty(int type)
{
    if (m_frames.empty() && Header().GetType() != type) Header().SetType(type);
}

void CDssBlockFrames::RemoveAllFrames()
{
    if (m_frames.empty()) return;
    DssAudioBlockHeader h = Header();
    // Read before the list is cleared: the offset keeps the continuation bytes ahead of it, and
    // new frames go where the removed ones began.
    h.SetFirstFrameOffset(int(m_frames.front().GetData() - m_buf));
    m_frames.clear();
    h.SetFrameCount(0);
    h.SetType(DssAudio::NO_TYPE);
}

void CDssBlockFrames::RemoveFront(int n)
{
    if (m_frames.empty() || n <= 0) return;
    if (size_t(n) >= m_frames.size()) {
        RemoveAllFrames();
        return;
    }
    // No bytes move; taking 2 of 5 frames off sets the offset to the old third frame and the count
    // to 3.
    m_frames.erase(m_frames.begin(), m_frames.begin() + n);
    DssAudioBlockHeader h = Header();
    h.SetFirstFrameOffset(int(m_frames.front().GetData() - m_buf));
    h.SetFrameCount(int(m_frames.size()));
}

// index is the number of frames kept; a value at or past the count changes nothing.
void CDssBlockFrames::TruncateAt(int index)
{
    if (m_frames.empty() || index < 0) return;
    if (index == 0) {
        RemoveAllFrames();
        return;
    }
    if (size_t(index) >= m_frames.size()) return;
    m_frames.erase(m_frames.begin() + index, m_frames.end());
    Header().SetFrameCount(index);
}

CDssBlockFrames& CDssBlockFrames::StartNextWithSpill()
{
    // Taken before the list is cleared, because the size comes from the last frame. The buffer is
    // reused, so the finished block has to be fetched with GetData first.
    const int spill = std::max(0, -GetFreeBytes());
    Header().Reset(m_buf + BLOCK_SIZE, spill);
    m_frames.clear();
    SetBlockNo(GetBlockNo() + 1);
    return *this;
}

CDssBlockFrames& CDssBlockFrames::StartNextEmpty()
{
    Header().Reset(nullptr, 0);
    m_frames.clear();
    SetBlockNo(GetBlockNo() + 1);
    return *this;
}
