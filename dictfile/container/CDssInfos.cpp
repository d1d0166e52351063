/*
 * Keeps marks as a sorted list of inclusive frame ranges and derives the unmarked gaps from it on
 * demand. Adding, appending and inserting all end in Normalize, which restores the order that the
 * searches and the walk rely on. The walk keeps its place in members: GetFirstSection sets it,
 * GetNextSection advances it, and the list must not change in between. Loading and saving
 * translate between frame numbers and the block positions of the header slots with the help of the
 * file.
 */
#include "dictfile/container/CDssInfos.h"
#include "dictfile/frames/CDssFile.h"
#include "dictfile/container/CDssHeader.h"

#include <algorithm>

// A reversed pair gives an empty range instead of an error; GetGap relies on this.
void CDssInfos::CInfo::Set(uint32_t a, uint32_t b)
{
    if (b < a) {
        start = end = NONE;
    } else {
        start = a;
        end = b;
    }
}

void CDssInfos::CInfo::Shift(int64_t delta)
{
    if (IsEmpty() || delta == 0) return;
    auto move = [delta](uint32_t v) -> uint32_t {
        const int64_t r = int64_t(v) + delta;
        if (r < 0 || r > int64_t(NONE)) return NONE;
        return uint32_t(r);
    };
    const bool startValid = start != NONE;
    const bool endValid = end != NONE;
    const uint32_t s = move(start);
    const uint32_t e = move(end);
    start = s;
    end = e;
    if (delta < 0) {
        // The start fell below 0 while the end is still valid, so the range is cut at 0: 5..20
        // moved by -10 becomes 0..10.
        if (endValid && end != NONE && start == NONE) start = 0;
    } else {
        if (startValid && start != NONE && end == NONE) start = OPEN_END;
    }
}

CDssInfos::CInfo CDssInfos::GetAt(int i) const
{
    if (i < 0 || i >= GetCount()) return CInfo();
    return m_ranges[size_t(i)];
}

// After the sort each range needs comparing only with the last one kept. Overlap merges ranges
// that share a frame, Join also those that touch: 0..9 and 10..19 stay two marks under Overlap and
// become 0..19 under Join. Empty ranges are dropped.
void CDssInfos::Normalize(std::vector<CInfo>& ranges, Mode mode)
{
    std::stable_sort(ranges.begin(), ranges.end(), [](const CInfo& a, const CInfo& b) { return a.start < b.start; });
    std::vector<CInfo> out;
    for (const CInfo& r : ranges) {
        if (r.IsEmpty()) continue;
        if (!out.empty()) {
            CInfo& prev = out.back();
            const bool joins
                = mode == Mode::Overlap ? r.start <= prev.end : (prev.end == NONE || r.start <= prev.end + 1);
            if (joins) {
                // The later range may lie wholly inside the previous one, so the larger end wins.
                prev.end = std::max(prev.end, r.end);
                continue;
            }
        }
        out.push_back(r);
    }
    ranges.swap(out);
}

// Returns the number of marks after merging, not the index of the new one; the count can even fall
// when the range bridges several marks.
int CDssInfos::Add(const CInfo& range)
{
    m_ranges.push_back(range);
    Normalize(m_ranges, Mode::Overlap);
    return GetCount();
}

void CDssInfos::Append(const CDssInfos& other)
{
    m_ranges.insert(m_ranges.end(), other.m_ranges.begin(), other.m_ranges.end());
    Normalize(m_ranges, Mode::Join);
}

// Gives the index of the mark holding p, or -1. The optional outputs are the last mark wholly
// before p and the first after it, -1 where there is none.
int CDssInfos::FindRange(uint32_t p, int* before, int* after) const
{
    int b = -1, a = -1, found = -1;
    for (int i = 0; i < GetCount(); ++i) {
        const CInfo& r = m_ranges[size_t(i)];
        if (r.Contains(p))
            found = i;
        else if (r.end < p)
            b = i;
        else if (r.start > p && a < 0)
            a = i;
    }
    if (before) *before = b;
    if (after) *after = a;
    return found;
}

// Returns the number of the gap holding p, or -1 inside a mark. With marks 10..19 and 30..39 there
// is a leading gap, so s is 1: p = 25 has mark 0 before it and lies in gap 1, with neighbours 0
// and 2. The next number may lie past the last gap, for which GetGap returns an empty range.
int CDssInfos::FindNeighbours(uint32_t p, int* previousGap, int* nextGap) const
{
    if (previousGap) *previousGap = -1;
    if (nextGap) *nextGap = -1;
    if (m_ranges.empty()) return 0;
    const int s = m_ranges.front().start > 0 ? 1 : 0;
    int b = -1;
    const int r = FindRange(p, &b, nullptr);
    if (r >= 0) {
        if (previousGap) *previousGap = r + s - 1;
        if (nextGap) *nextGap = r + s;
        return -1;
    }
    if (previousGap) *previousGap = b + s - 1;
    if (nextGap) *nextGap = b + s + 1;
    return b + s;
}

CDssInfos::CInfo CDssInfos::GetGap(int g) const
{
    CInfo gap;
    if (m_ranges.empty() || g < 0) return gap;
    const size_t n = m_ranges.size();
    // Gap 0 lies before the first mark when that starts after frame 0; otherwise gap g follows mark g.
    const bool leading = m_ranges.front().start > 0;
    if (leading && g == 0) {
        gap.Set(0, m_ranges.front().start - 1);
        return gap;
    }
    const size_t after = size_t(leading ? g - 1 : g);
    if (after >= n) return gap;
    const uint32_t start = m_ranges[after].end + 1;
    // Touching marks have no frame between them: after 0..9 and before 10..19 this calls Set(10,
    // 9), which leaves the gap empty.
    if (after + 1 < n)
        gap.Set(start, m_ranges[after + 1].start - 1);
    else {
        gap.start = start;
        gap.end = NONE;
    }
    return gap;
}

// Returns the whole mark or gap around p. Without any marks the result is empty, not one gap over
// everything.
CDssInfos::CInfo CDssInfos::SelectSection(uint32_t p, bool* isMark) const
{
    const int r = FindRange(p);
    if (r >= 0) {
        if (isMark) *isMark = true;
        return m_ranges[size_t(r)];
    }
    if (isMark) *isMark = false;
    const int g = FindNeighbours(p, nullptr, nullptr);
    if (g < 0) return CInfo();
    const CInfo gap = GetGap(g);
    if (m_ranges.empty()) return CInfo();
    if (gap.start <= p && (gap.end == NONE || p <= gap.end)) return gap;
    return CInfo();
}

// Starts the walk at frame 0. With no marks the only section is an unmarked one up to OPEN_END.
bool CDssInfos::GetFirstSection(CInfo& section, bool* isMark)
{
    m_curStart = 0;
    m_curEnd = OPEN_END;
    m_nextMark = 0;
    if (isMark) *isMark = false;
    if (!m_ranges.empty()) {
        const CInfo& first = m_ranges.front();
        if (first.start > 0) {
            m_curEnd = first.start - 1;
        } else {
            m_curEnd = first.end;
            m_nextMark = 1;
            if (isMark) *isMark = true;
        }
    }
    section.start = m_curStart;
    section.end = m_curEnd;
    return true;
}

// For a single mark 10..19 the walk gives 0..9, 10..19 as a mark, 20..OPEN_END, and then false.
bool CDssInfos::GetNextSection(CInfo& section, bool* isMark)
{
    if (m_curEnd == OPEN_END || m_curEnd == NONE) return false;
    m_curStart = m_curEnd + 1;
    if (isMark) *isMark = false;
    if (m_nextMark < GetCount()) {
        const CInfo& mark = m_ranges[size_t(m_nextMark)];
        // Touching marks follow each other directly, so two marked sections can come in a row.
        if (mark.start == m_curStart) {
            m_curEnd = mark.end;
            ++m_nextMark;
            if (isMark) *isMark = true;
        } else {
            m_curEnd = mark.start - 1;
        }
    } else {
        m_curEnd = OPEN_END;
    }
    section.start = m_curStart;
    section.end = m_curEnd;
    return true;
}

// Adds the source marks within first..last, moved so that first lands on target. With 100..199 and
// target 500, a mark 150..250 is cut to 150..199 and becomes 550..599. Marks already here are not
// moved to make room.
void CDssInfos::InsertFrom(const CDssInfos& source, uint32_t first, uint32_t last, uint32_t target)
{
    if (source.m_ranges.empty()) return;
    std::vector<CInfo> copy = source.m_ranges;
    Normalize(copy, Mode::Join);
    std::vector<CInfo> clipped;
    for (CInfo r : copy) {
        if (r.end < first || r.start > last) continue;
        if (r.end > last) r.end = last;
        if (r.start < first) r.start = first;
        if (r.IsEmpty() || r.end < r.start) continue;
        if (target != first) r.Shift(int64_t(target) - int64_t(first));
        if (!r.IsEmpty()) clipped.push_back(r);
    }
    m_ranges.insert(m_ranges.end(), clipped.begin(), clipped.end());
    Normalize(m_ranges, Mode::Join);
}

void CDssInfos::LoadFromHeader(const CDssHeader& header, CDssFile& file)
{
    m_ranges.clear();
    for (int i = 0; i < CDssHeader::MARK_SLOTS; ++i) {
        DssFramePosition pos;
        if (!header.GetMarkPosition(i, pos)) continue;
        DssMarkLength len;
        if (!header.GetMarkLength(i, len)) {
            len.blocks = 0;
            len.frames = 1;
        }
        DssFramePosition a {pos.block, pos.frame, 0};
        // Adding in 8 bits applies the sign of the frame count: 40 plus -34 (222 as a byte) wraps
        // to 6, the frame after the last one of the mark.
        DssFramePosition b {pos.block + len.blocks, uint8_t(pos.frame + uint8_t(len.frames)), 0};
        const uint32_t p = file.GetFrameNumber(a, false, true);
        const uint32_t q = file.GetFrameNumber(b, false, true);
        // The end position is exclusive, hence q - 1; the test also drops marks that cover no
        // frame.
        if (p < q) {
            CInfo r;
            r.Set(p, q - 1);
            Add(r);
        }
    }
}

// Mark i goes to slot i and unused slots are emptied; marks beyond MARK_SLOTS are not stored.
void CDssInfos::SaveToHeader(CDssHeader& header, CDssFile& file) const
{
    if (!m_ranges.empty()) header.ShiftMarkSlots(0);
    for (int i = 0; i < CDssHeader::MARK_SLOTS; ++i) {
        if (i < GetCount()) {
            const CInfo& r = m_ranges[size_t(i)];
            const DssFramePosition a = file.GetFramePosition(r.start, false);
            const DssFramePosition z = file.GetFramePosition(r.end, false);
            // The position goes first, because SetMarkLength looks at the short position.
            header.SetMarkPosition(i, {a.block, a.frame, r.start});
            header.SetMarkLength(i, {z.block - a.block, int(int8_t(uint8_t(z.frame - a.frame + 1))), r.end});
        } else {
            header.ClearMarkSlot(i);
        }
    }
    // ClearMarkSlot leaves the flag alone, so it is refreshed once all slots are final.
    header.UpdateExtendedMarksFlag();
}
