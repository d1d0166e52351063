#pragma once
// Frame numbers of a dictation (counted from 0 over its whole audio) to positions (audio block, frame in
// block) and back. totals[i] is the number of frames before audio block i; the last entry is the total.
#include "../container/DssFramePosition.h"

#include <cstdint>
#include <vector>

struct DssBlockRange
{
    uint32_t block = 0;
    uint32_t first = 0;
    uint32_t end = 0;
};

class DssFrameIndex
{
public:
    void Clear();
    int GetBlockCount() const { return m_totals.empty() ? -1 : int(m_totals.size()) - 1; }
    bool GetBlock(DssBlockRange& range, uint32_t block) const;
    uint32_t GetTotal() const { return m_totals.empty() ? 0 : m_totals.back(); }
    DssFramePosition Locate(uint32_t n);
    DssFramePosition LocateRange(uint32_t first, uint32_t count);
    uint32_t GetFrameNumber(const DssFramePosition& p, bool allowOverflow) const;

    // Appends an entry (the running total after one more block) and clears the cursor.
    void Append(uint32_t total);
    // Adds to the last entry: frames appended to the last block.
    void AddToLast(uint32_t n);
    // Drops the last block's entry (a block that was started but never written).
    void RemoveLastBlock()
    {
        if (m_totals.size() >= 2) m_totals.pop_back();
        m_cursor = DssBlockRange();
    }
    void ResetCursor() { m_cursor = DssBlockRange(); }
    const std::vector<uint32_t>& Totals() const { return m_totals; }

private:
    std::vector<uint32_t> m_totals;
    DssBlockRange m_cursor;
};
