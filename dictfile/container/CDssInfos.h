#pragma once
// The instruction marks of a dictation: a sorted list of frame ranges without overlaps, the unmarked
// gaps between them, the walk over alternating gaps and marks, and their header slots.
#include <cstdint>
#include <vector>

class CDssHeader;
class CDssFile;

class CDssInfos
{
public:
    static constexpr uint32_t NONE = 0xFFFFFFFFu; // an unset value; the end of an open gap
    static constexpr uint32_t OPEN_END = 0xFFFFFFFEu; // the end of the last section of a walk

    struct CInfo
    {
        uint32_t start = NONE;
        uint32_t end = NONE;
        void Set(uint32_t a, uint32_t b);
        bool IsEmpty() const { return start == NONE && end == NONE; }
        uint32_t GetLength() const { return IsEmpty() ? 0 : end - start + 1; }
        bool Contains(uint32_t p) const { return !IsEmpty() && start <= p && p <= end; }
        void Shift(int64_t delta);
        bool operator==(const CInfo& o) const { return start == o.start && end == o.end; }
    };

    CDssInfos() = default;
    CDssInfos(const CDssInfos&) = default;
    CDssInfos& operator=(const CDssInfos&) = default;
    virtual ~CDssInfos() = default;

    void RemoveAll() { m_ranges.clear(); }
    bool SameRanges(const CDssInfos& other) const { return m_ranges == other.m_ranges; }
    int GetCount() const { return int(m_ranges.size()); }
    CInfo GetAt(int i) const;
    int Add(const CInfo& range);
    int FindRange(uint32_t p, int* before = nullptr, int* after = nullptr) const;
    int FindNeighbours(uint32_t p, int* previousGap, int* nextGap) const;
    CInfo GetGap(int g) const;
    CInfo SelectSection(uint32_t p, bool* isMark) const;
    bool GetFirstSection(CInfo& section, bool* isMark);
    bool GetNextSection(CInfo& section, bool* isMark);

    void SetUnit(int32_t unit)
    {
        if (unit != 0) m_unit = unit;
    }
    int32_t GetUnit() const { return m_unit; }
    int64_t ToSamples(uint32_t n, bool isEnd) const { return int64_t(n) * m_unit + (isEnd ? m_unit - 1 : 0); }
    uint32_t ToIndex(uint32_t v) const { return v / uint32_t(m_unit); }

    void Append(const CDssInfos& other);
    void InsertFrom(const CDssInfos& source, uint32_t first, uint32_t last, uint32_t target);

    void LoadFromHeader(const CDssHeader& header, CDssFile& file);
    void SaveToHeader(CDssHeader& header, CDssFile& file) const;

private:
    enum class Mode { Overlap, Join };
    static void Normalize(std::vector<CInfo>& ranges, Mode mode);

    std::vector<CInfo> m_ranges;
    int32_t m_unit = 1;
    uint32_t m_curStart = 0;
    uint32_t m_curEnd = OPEN_END;
    int m_nextMark = 0;
};
