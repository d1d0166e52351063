// Instruction marks as frame ranges: merging, gaps, the section walk and carrying marks over.
#include "dictfile/container/CDssInfos.h"

#include <gtest/gtest.h>
#include <vector>

namespace {
using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;
constexpr uint32_t NONE = CDssInfos::NONE;
// GetGap and the section walk mark an open end differently: GetGap(2) below ends at NONE, while
// the last section of the walk ends at OPEN.
constexpr uint32_t OPEN = CDssInfos::OPEN_END;

CDssInfos::CInfo range(uint32_t a, uint32_t b)
{
    CDssInfos::CInfo r;
    r.Set(a, b);
    return r;
}

CDssInfos make(const Ranges& ranges)
{
    CDssInfos infos;
    // Ranges go in one by one in the order given, so the tests can feed them unsorted and check
    // that the result comes out in frame order.
    for (auto [a, b] : ranges) infos.Add(range(a, b));
    return infos;
}

Ranges rangesOf(const CDssInfos& infos)
{
    Ranges out;
    for (int i = 0; i < infos.GetCount(); ++i) out.push_back({infos.GetAt(i).start, infos.GetAt(i).end});
    return out;
}
} // namespace

TEST(DssInfos, AddMergesOverlapsOnlyAndInsertJoinsTouching)
{
    EXPECT_EQ(rangesOf(make({{0, 9}, {10, 20}})), (Ranges {{0, 9}, {10, 20}}));
    EXPECT_EQ(rangesOf(make({{0, 20}, {5, 8}})), (Ranges {{0, 20}}));
    // 35 to 50 overlaps 30 to 40 and widens it to 30 to 50; 4 to 4 lies inside 0 to 5 and vanishes
    // in it.
    EXPECT_EQ(rangesOf(make({{30, 40}, {0, 5}, {35, 50}, {4, 4}})), (Ranges {{0, 5}, {30, 50}}));
    EXPECT_EQ(make({{5, 2}}).GetCount(), 0); // an inverted range is empty and dropped

    CDssInfos joined = make({{0, 9}});
    // The arguments are the source, the window in it and the target frame of the window's start.
    // The shift here is 0, so 10 directly follows 9 and the two ranges become one, which Add would
    // not do.
    joined.InsertFrom(make({{10, 20}}), 0, 100, 0);
    EXPECT_EQ(rangesOf(joined), (Ranges {{0, 20}}));

    CDssInfos carried;
    // The window cuts 0 to 100 down to 10 to 20, then the shift of 500 - 10 = 490 moves it to 500
    // to 510.
    carried.InsertFrom(make({{0, 100}}), 10, 20, 500);
    EXPECT_EQ(rangesOf(carried), (Ranges {{500, 510}}));
    // Clipping at both ends, a shift back, and ranges outside dropped.
    CDssInfos back;
    // With a shift of -10, 8 to 12 is cut to 10 to 12 and lands on 0 to 2; 15 to 30 is cut to 15
    // to 20 and lands on 5 to 10.
    back.InsertFrom(make({{2, 4}, {8, 12}, {15, 30}, {40, 50}}), 10, 20, 0);
    EXPECT_EQ(rangesOf(back), (Ranges {{0, 2}, {5, 10}}));

    // An index past the last range gives an empty range, so callers can test IsEmpty instead of
    // the count.
    EXPECT_TRUE(make({}).GetAt(0).IsEmpty());
    EXPECT_TRUE(make({{1, 2}}).GetAt(1).IsEmpty());
}

TEST(DssInfos, ShiftRules)
{
    struct Case
    {
        uint32_t a, b;
        int64_t delta;
        uint32_t start, end;
    } cases[] = {
        {10, 20, -5, 5, 15},
        {3, 20, -5, 0, 15},
        {3, 4, -5, NONE, NONE},
        // Past the top: the end becomes unset and a start that stays valid becomes the open end marker.
        {10, 20, 5, 15, 25},
        {10, NONE - 3, 5, OPEN, NONE},
        {NONE - 2, NONE - 1, 5, NONE, NONE},
    };
    for (const Case& c : cases) {
        CDssInfos::CInfo r;
        // The fields are set directly so that values next to NONE reach Shift unchanged.
        r.start = c.a;
        r.end = c.b;
        r.Shift(c.delta);
        EXPECT_EQ(r.start, c.start) << c.a << " " << c.delta;
        EXPECT_EQ(r.end, c.end) << c.a << " " << c.delta;
    }
}

TEST(DssInfos, GapsNeighboursAndSections)
{
    const CDssInfos marks = make({{3, 4}, {8, 9}});
    // Both ends of a mark are inclusive, so the gap before 3 to 4 ends at 2 and the next one
    // starts at 5. Two marks give three gaps, the last without an end.
    EXPECT_EQ(marks.GetGap(0), range(0, 2));
    EXPECT_EQ(marks.GetGap(1), range(5, 7));
    EXPECT_EQ(marks.GetGap(2).start, 10u);
    EXPECT_EQ(marks.GetGap(2).end, NONE);
    EXPECT_TRUE(marks.GetGap(3).IsEmpty());
    EXPECT_TRUE(make({}).GetGap(0).IsEmpty());

    int prev = 0, next = 0;
    // The neighbours are gap numbers, not mark numbers: mark 0 lies between gaps 0 and 1.
    EXPECT_EQ(marks.FindNeighbours(3, &prev, &next), -1); // inside mark 0
    EXPECT_EQ(prev, 0);
    EXPECT_EQ(next, 1);
    EXPECT_EQ(marks.FindNeighbours(6, &prev, &next), 1); // gap 1
    EXPECT_EQ(prev, 0);
    EXPECT_EQ(next, 2);
    EXPECT_EQ(marks.FindNeighbours(1, &prev, &next), 0);

    int before = 0, after = 0;
    // FindRange is the counterpart for marks: -1 means the frame is in no mark, and the outputs
    // name the marks on both sides.
    EXPECT_EQ(marks.FindRange(6, &before, &after), -1);
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(marks.FindRange(9, &before, &after), 1);

    bool isMark = false;
    EXPECT_EQ(marks.SelectSection(8, &isMark), range(8, 9));
    EXPECT_TRUE(isMark);
    EXPECT_EQ(marks.SelectSection(6, &isMark), range(5, 7));
    EXPECT_FALSE(isMark);

    // The walk over alternating sections.
    CDssInfos walk = make({{0, 4}, {10, 12}});
    std::vector<std::tuple<uint32_t, uint32_t, bool>> seen;
    CDssInfos::CInfo s;
    bool m = false;
    // The section passed in is also the position of the walk: GetNextSection continues from the s
    // and m of the call before, so neither may be changed in between.
    for (bool ok = walk.GetFirstSection(s, &m); ok; ok = walk.GetNextSection(s, &m))
        seen.emplace_back(s.start, s.end, m);
    const std::vector<std::tuple<uint32_t, uint32_t, bool>> expected
        = {{0, 4, true}, {5, 9, false}, {10, 12, true}, {13, OPEN, false}};
    EXPECT_EQ(seen, expected);
    CDssInfos none;
    // Without marks there is still one unmarked section over everything, although GetGap(0) is
    // empty for the same list.
    ASSERT_TRUE(none.GetFirstSection(s, &m));
    EXPECT_EQ(s.start, 0u);
    EXPECT_EQ(s.end, OPEN);
    EXPECT_FALSE(none.GetNextSection(s, &m));
}

TEST(DssInfos, Units)
{
    CDssInfos infos;
    infos.SetUnit(24);
    // A unit of 0 is ignored and 24 stays in force.
    infos.SetUnit(0);
    EXPECT_EQ(infos.GetUnit(), 24);
    // True asks for the last sample of index 3, 3 * 24 + 23 = 95, and false for its first, 72.
    // ToIndex rounds down, so 95 leads back to 3.
    EXPECT_EQ(infos.ToSamples(3, true), 95);
    EXPECT_EQ(infos.ToSamples(3, false), 72);
    EXPECT_EQ(infos.ToIndex(95), 3u);
}
