/*
 * Checks the layout arithmetic on plain rectangles, without creating a window. The table cases go
 * through run, which records the rectangles for a start client, pairs each recorded control with
 * its flags and lays them out for a new client size. The margins come from the whole set of
 * controls, so adding or moving one control in a case can change the result for the others.
 * Scaling and the minimum size are tested directly.
 */
#include "controls/ResizeLayout.h"

#include <gtest/gtest.h>

using namespace ResizeLayout;

namespace {

struct Item
{
    Rect rect;
    bool group = false;
    bool noChangeSize = false;
    bool icon = false;
};

// Records the controls in a client of 400 by 300 and lays them out for cx by cy.
std::vector<Rect> run(const std::vector<Item>& items, int cx, int cy, QSize client = {400, 300})
{
    std::vector<Rect> rects;
    for (const Item& s : items) rects.push_back(s.rect);
    const Recorded rec = record(rects, client);
    std::vector<Control> controls;
    // Flags and recorded controls are matched by index, so both lists must keep the order of the
    // items.
    for (size_t i = 0; i < items.size(); ++i)
        controls.push_back({rec.controls[i], items[i].group, items[i].noChangeSize, items[i].icon});
    return layout(controls, rec.margins, client, cx, cy);
}

} // namespace

// The list that ends at 250 is not on the bottom edge, as the button below it ends at 290: its
// bottom becomes 250 * 500 / 300 = 416.67, rounded to 417. A group start scales its left side, 170
// * 2 = 340, and keeps its width of 70. The icon scales its right side, 260 * 2 = 520, and its
// width of 160 puts the left side at 360.
TEST(ResizeLayout, AnchoringTable)
{
    const Rect list {10, 10, 390, 240};
    struct Case
    {
        const char* name;
        std::vector<Item> controls;
        int cx, cy;
        // Only this control of the case is compared; the others supply margins and neighbours.
        size_t index;
        Rect expect;
    } cases[] = {
        {"list on all four edges stretches and keeps its margins", {{{10, 10, 390, 290}}}, 600, 500, 0,
            {10, 10, 590, 490}},
        {"list on three edges: bottom scaled", {{{10, 10, 390, 250}}, {{310, 260, 390, 290}}}, 600, 500, 0,
            {10, 10, 590, 417}},
        {"small button in the corner keeps size and distances", {{{10, 10, 390, 250}}, {{310, 260, 390, 290}}}, 600,
            500, 1, {510, 460, 590, 490}},
        {"wide control on no edge is scaled", {{{10, 10, 50, 30}}, {{350, 270, 390, 290}}, {{100, 100, 240, 130}}}, 800,
            600, 2, {200, 200, 480, 260}},
        {"NoChangeSize keeps its size at the scaled place",
            {{{10, 10, 50, 30}}, {{350, 270, 390, 290}}, {{100, 100, 240, 130}, false, true}}, 800, 600, 2,
            {200, 200, 340, 230}},
        {"row: first button on the left edge",
            {{list}, {{10, 250, 80, 280}}, {{90, 250, 160, 280}}, {{170, 250, 240, 280}}, {{310, 250, 390, 280}}}, 800,
            600, 1, {10, 550, 80, 580}},
        {"row: second button keeps its gap",
            {{list}, {{10, 250, 80, 280}}, {{90, 250, 160, 280}}, {{170, 250, 240, 280}}, {{310, 250, 390, 280}}}, 800,
            600, 2, {90, 550, 160, 580}},
        {"row: third button keeps its gap",
            {{list}, {{10, 250, 80, 280}}, {{90, 250, 160, 280}}, {{170, 250, 240, 280}}, {{310, 250, 390, 280}}}, 800,
            600, 3, {170, 550, 240, 580}},
        {"row: button on the right edge goes with the edge",
            {{list}, {{10, 250, 80, 280}}, {{90, 250, 160, 280}}, {{170, 250, 240, 280}}, {{310, 250, 390, 280}}}, 800,
            600, 4, {710, 550, 790, 580}},
        {"row: a group start is scaled, not chained",
            {{list}, {{10, 250, 80, 280}}, {{90, 250, 160, 280}}, {{170, 250, 240, 280}, true}, {{310, 250, 390, 280}}},
            800, 600, 3, {340, 550, 410, 580}},
        {"icon keeps its size at its new right and top",
            {{{10, 10, 390, 290}}, {{100, 100, 260, 260}, false, false, true}}, 800, 600, 1, {360, 200, 520, 360}},
        {"same size: nothing moves", {{list}, {{100, 100, 240, 130}}, {{310, 250, 390, 290}}}, 400, 300, 1,
            {100, 100, 240, 130}},
    };
    for (const Case& c : cases) {
        const std::vector<Rect> out = run(c.controls, c.cx, c.cy);
        const Rect& r = out.at(c.index);
        EXPECT_EQ(r, c.expect) << c.name << ": got " << r.left << ',' << r.top << ',' << r.right << ',' << r.bottom;
    }
}

TEST(ResizeLayout, PassesStartFromTheRecordedLayout)
{
    const std::vector<Item> items {{{10, 10, 390, 250}}, {{310, 260, 390, 290}}, {{100, 100, 240, 130}}};
    const std::vector<Rect> first = run(items, 400, 300);
    // The results of these two passes are dropped: they run only so that anything they left behind
    // would show in the next one.
    run(items, 1000, 900);
    run(items, 200, 100);
    EXPECT_EQ(run(items, 400, 300), first);
    EXPECT_EQ(first[2], (Rect {100, 100, 240, 130}));
}

TEST(ResizeLayout, ScaleRectRoundsAndClamps)
{
    EXPECT_EQ(scaleRect({1, 2, 3, 4}, {10, 10}, {10, 10}), (Rect {1, 2, 3, 4}));
    EXPECT_EQ(scaleRect({1, 1, 3, 3}, {15, 15}, {10, 10}), (Rect {1, 1, 4, 4})); // 0.49999999 added: halves go down
    // 1 * 1.6 = 1.6 goes to 2 and 3 * 1.6 = 4.8 goes to 5.
    EXPECT_EQ(scaleRect({1, 1, 3, 3}, {16, 16}, {10, 10}), (Rect {2, 2, 5, 5}));
    // Halving gives -2.5, 0, 10 and 6; the first is raised to 0 and the last two are cut to 5.
    EXPECT_EQ(scaleRect({-5, 0, 20, 12}, {5, 5}, {10, 10}), (Rect {0, 0, 5, 5})) << "limited to the new size";
}

// The edge opposite the dragged one stays: for SideLeft the right side remains 300 and the left
// becomes 300 - 200 = 100. SideTop corrects the height alone, so the width of 150 stays below the
// minimum.
TEST(ResizeLayout, MinimumSizeMovesTheDraggedEdge)
{
    const QSize minimum(200, 100);
    struct Case
    {
        int side;
        Rect proposed;
        Rect expect;
    } cases[] = {
        {SideLeft, {150, 0, 300, 100}, {100, 0, 300, 100}},
        {SideRight, {0, 0, 150, 100}, {0, 0, 200, 100}},
        {SideTop, {0, 0, 150, 50}, {0, -50, 150, 50}},
        {SideBottomRight, {0, 0, 150, 50}, {0, 0, 200, 100}},
        {SideTopLeft, {10, 10, 150, 50}, {-50, -50, 150, 50}},
        {SideBottomLeft, {0, 0, 150, 250}, {-50, 0, 150, 250}},
        {SideBottom, {0, 0, 300, 300}, {0, 0, 300, 300}},
    };
    for (const Case& c : cases) {
        Rect r = c.proposed;
        applyMinimumSize(c.side, r, minimum);
        EXPECT_EQ(r, c.expect) << "side " << c.side;
    }
}
