/*
 * Keeps running totals, so that block b holds the frames from totals[b] up to, but not including,
 * totals[b + 1]. Lookups walk from a cursor on the block found last, which makes sequential access
 * cheap. Each change of the totals resets the cursor, since its cached range could be stale.
 */
#include "dictfile/frames/DssFrameIndex.h"

void DssFrameIndex::Clear()
{
    // The single 0 means no blocks yet; a vector without entries gives a block count of -1
    // instead.
    m_totals.assign(1, 0);
    m_cursor = DssBlockRange();
}

void DssFrameIndex::Append(uint32_t total)
{
    m_totals.push_back(total);
    m_cursor = DssBlockRange();
}

void DssFrameIndex::AddToLast(uint32_t n)
{
    if (m_totals.empty()) m_totals.push_back(0);
    m_totals.back() += n;
    m_cursor = DssBlockRange();
}

bool DssFrameIndex::GetBlock(DssBlockRange& range, uint32_t block) const
{
    const int count = GetBlockCount();
    if (count < 0 || block >= uint32_t(count)) return false;
    range = {block, m_totals[block], m_totals[block + 1]};
    return true;
}

DssFramePosition DssFrameIndex::Locate(uint32_t n)
{
    const int count = GetBlockCount();
    if (count <= 0) return {};
    auto holds = [](const DssBlockRange& r, uint32_t x) { return r.first <= x && x < r.end; };
    DssBlockRange r;
    if (holds(m_cursor, n)) {
        r = m_cursor;
    } else if (n < m_cursor.first) {
        uint32_t b = m_cursor.block;
        bool found = false;
        while (b > 0) {
            --b;
            GetBlock(r, b);
            if (holds(r, n)) {
                found = true;
                break;
            }
        }
        if (!found) return {};
        m_cursor = r;
    } else {
        // An end of 0 marks a fresh cursor, so the walk starts at block 0. With totals 0, 5, 5,
        // 12, frame 7 is found in block 2 as frame 2; the empty block 1 holds nothing.
        uint32_t b = m_cursor.end == 0 ? 0 : m_cursor.block + 1;
        bool found = false;
        for (; b < uint32_t(count); ++b) {
            GetBlock(r, b);
            m_cursor = r;
            if (holds(r, n)) {
                found = true;
                break;
            }
        }
        if (!found) return {};
    }
    return {r.block, uint8_t(n - m_totals[r.block]), n};
}

DssFramePosition DssFrameIndex::LocateRange(uint32_t first, uint32_t count)
{
    if (count == 0) return {};
    const DssFramePosition a = Locate(first);
    const DssFramePosition z = Locate(first + count - 1);
    // A difference, not a place: the frame part can wrap below zero. With those totals, first 3
    // and count 4 give block 2 and frame 255, meaning -1.
    return {z.block - a.block, uint8_t(z.frame - a.frame + 1), first + count - 1};
}

uint32_t DssFrameIndex::GetFrameNumber(const DssFramePosition& p, bool allowOverflow) const
{
    const int count = GetBlockCount();
    if (count < 0) return 0;
    if (p.block > uint32_t(count)) return GetTotal();
    uint32_t block = p.block;
    auto rangeOf = [&](uint32_t b, uint32_t& first, uint32_t& end) {
        // The entry after the last block is the total, with no frames of its own.
        first = m_totals[b];
        end = b < uint32_t(count) ? m_totals[b + 1] : first;
    };
    uint32_t first, end;
    rangeOf(block, first, end);
    // Sign extension turns 0xFF into the largest unsigned value, which fails the range test below.
    uint32_t k = uint32_t(int32_t(int8_t(p.frame)));
    uint32_t m = end - first;
    if (k < m) return first + k;
    if (!allowOverflow) return m == 0 ? first : first + (m - 1);
    // Carry into the following blocks; a negative frame offset never fits and runs to the total.
    for (;;) {
        // With totals 0, 5, 5, 12, block 0 frame 7 carries 2 past the empty block 1 and gives
        // frame 7.
        k -= m;
        ++block;
        if (block >= uint32_t(count)) return GetTotal();
        rangeOf(block, first, end);
        m = end - first;
        if (k < m) return first + k;
    }
}
