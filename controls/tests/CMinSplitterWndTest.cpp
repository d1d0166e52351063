#include "FrameworkTestViews.h"

#include "controls/CMinSplitterWnd.h"

#include <climits>

namespace {

using Info = std::vector<CSplitterWnd::CRowColInfo>;

Info makeInfo(std::initializer_list<std::pair<int, int>> minIdeal)
{
    Info info;
    for (auto [min, ideal] : minIdeal) info.push_back({min, ideal, 0});
    return info;
}

std::vector<int> sizes(const Info& info)
{
    std::vector<int> out;
    for (const auto& i : info) out.push_back(i.nCurSize);
    return out;
}

} // namespace

TEST(MinSplitterSizing, PanesKeepTheirMinimums)
{
    struct Case
    {
        const char* name;
        Info info;
        int size;
        std::vector<int> expected;
        std::vector<int> ideals;
    };
    const Case cases[] = {
        {"shortage covered from the others", makeInfo({{50, 100}, {80, 100}, {50, 100}}), 150, {50, 80, 50},
            {50, 100, 63}},
        {"room for everything", makeInfo({{10, 100}, {10, 100}, {10, 0}}), 400, {100, 100, 186}, {100, 100, 0}},
        {"no space at all", makeInfo({{10, 50}, {10, 50}}), 0, {10, 10}, {50, 40}},
        {"negative space counts as none", makeInfo({{10, 50}, {10, 50}}), -20, {10, 10}, {50, 40}},
        {"ideal below minimum is raised", makeInfo({{60, 20}, {10, 0}}), 200, {60, 133}, {60, 0}},
        // A pane with minimum 0 and no room left does not end the sizing: the panes after it still get
        // their minimums, and none keeps the open-ended size of the last pane.
        {"minimum 0 without room", makeInfo({{30, 30}, {0, 50}, {10, 50}}), 30, {30, 0, 10}, {30, 50, 50}},
    };
    for (const Case& c : cases) {
        Info info = c.info;
        CMinSplitterWnd::MinLayoutRowCol(info, c.size, 7);
        EXPECT_EQ(sizes(info), c.expected) << c.name;
        std::vector<int> ideals;
        for (const auto& i : info) ideals.push_back(i.nIdealSize);
        EXPECT_EQ(ideals, c.ideals) << c.name;
        for (int s : sizes(info)) EXPECT_LT(s, INT_MAX) << c.name;
    }
    // The plain splitter hides the pane that does not fit instead.
    Info plain = makeInfo({{50, 100}, {80, 100}, {50, 100}});
    CSplitterWnd::LayoutRowCol(plain, 150, 7);
    EXPECT_EQ(sizes(plain), (std::vector<int> {100, 0, 0}));
}

TEST(MinSplitterDrag, BarsStayWhereEveryPaneKeepsItsMinimum)
{
    CMinSplitterWnd::TrackGeometry g;
    g.rows = {{40, 0, 40}, {50, 0, 100}, {60, 0, 100}};
    g.cols = {{30, 0, 30}, {40, 0, 200}};
    g.client = QRect(0, 0, 300, 400);
    constexpr int row0 = CSplitterWnd::vSplitterBar1, row1 = CSplitterWnd::vSplitterBar1 + 1;
    constexpr int col0 = CSplitterWnd::hSplitterBar1, cross = CSplitterWnd::splitterIntersection1;
    struct Case
    {
        int ht;
        QPoint in, out;
    };
    const Case cases[] = {
        // First row bar: border 2 + minimum 40 + half a bar less 2 above; below, every further row keeps
        // its minimum and the bars between them.
        {row0, {5, 10}, {5, 43}},
        {row0, {5, 100}, {5, 100}},
        {row0, {5, 500}, {5, 275}},
        // Second row bar: its upper row is above its minimum, so the minimums count; it moves freely
        // between its limits.
        {row1, {5, 50}, {5, 100}},
        {row1, {5, 200}, {5, 200}},
        {row1, {5, 390}, {5, 332}},
        // Column bar: no border and no half-bar step below.
        {col0, {0, 7}, {30, 7}},
        {col0, {299, 7}, {252, 7}},
        // Crossing: limited in both directions.
        {cross, {0, 0}, {30, 43}},
        {cross, {1000, 1000}, {252, 275}},
        // Not a bar: nothing is limited.
        {CSplitterWnd::noHit, {-5, -5}, {-5, -5}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMinSplitterWnd::LimitTrackPoint(g, c.ht, c.in), c.out) << c.ht << " " << c.in.x() << "," << c.in.y();

    // A row at its minimum cannot be made smaller: its current sizes set the lower limit.
    g.rows = {{40, 0, 70}, {50, 0, 50}, {60, 0, 100}};
    EXPECT_EQ(CMinSplitterWnd::LimitTrackPoint(g, row1, {5, 0}).y(), 2 + 70 + 50 + 7 + 3 - 2);
}

namespace {

class Splitter : public WithTestModule
{
protected:
    void makeRows(bool locked)
    {
        splitter = new CMinSplitterWnd(locked);
        ASSERT_TRUE(splitter->CreateStatic(&frame, 3, 1));
        for (int r = 0; r < 3; ++r) {
            ASSERT_TRUE(splitter->CreateView(r, 0, RUNTIME_CLASS(SmallView), QSize(200, 80), nullptr));
            splitter->SetRowInfo(r, 80, 40);
        }
        frame.setCentralWidget(splitter);
        frame.resize(300, 400);
        frame.show();
        splitter->RecalcLayout();
    }
    int barY(int row) const
    {
        int y = 2;
        for (int r = 0; r <= row; ++r) y += splitter->rowInfo()[r].nCurSize;
        return y + row * 7 + 3;
    }
    void drag(QPoint from, QPoint to)
    {
        QMouseEvent press(QEvent::MouseButtonPress, from, splitter->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
            Qt::NoModifier);
        QApplication::sendEvent(splitter, &press);
        QMouseEvent move(
            QEvent::MouseMove, to, splitter->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(splitter, &move);
        QMouseEvent release(
            QEvent::MouseButtonRelease, to, splitter->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(splitter, &release);
    }

    CFrameWnd frame;
    CMinSplitterWnd* splitter = nullptr;
};

} // namespace

TEST_F(Splitter, LockedSplitterIgnoresPresses)
{
    makeRows(true);
    const std::vector<int> before = sizes(splitter->rowInfo());
    const int y = barY(0);
    ASSERT_EQ(splitter->HitTest(QPoint(100, y)), CSplitterWnd::vSplitterBar1);
    QMouseEvent hover(QEvent::MouseMove, QPoint(100, y), splitter->mapToGlobal(QPoint(100, y)), Qt::NoButton,
        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(splitter, &hover);
    EXPECT_FALSE(splitter->testAttribute(Qt::WA_SetCursor)) << "no splitter cursor";
    drag(QPoint(100, y), QPoint(100, y + 60));
    EXPECT_FALSE(splitter->IsTracking());
    EXPECT_EQ(sizes(splitter->rowInfo()), before);

    EXPECT_TRUE(splitter->SetLocked(false));
    QApplication::sendEvent(splitter, &hover);
    EXPECT_EQ(splitter->cursor().shape(), Qt::SplitVCursor);
    drag(QPoint(100, y), QPoint(100, y + 60));
    EXPECT_EQ(splitter->rowInfo()[0].nCurSize, before[0] + 60);
}

TEST_F(Splitter, SecondRowBarMovesWithinItsLimits)
{
    makeRows(false);
    const int y = barY(1);
    const int rowAbove = splitter->rowInfo()[1].nCurSize;
    drag(QPoint(100, y), QPoint(100, y + 30));
    EXPECT_EQ(splitter->rowInfo()[1].nCurSize, rowAbove + 30) << "the bar follows the mouse";
    drag(QPoint(100, barY(1)), QPoint(100, 5));
    EXPECT_EQ(splitter->rowInfo()[1].nCurSize, 40) << "stopped at the row's minimum";
    drag(QPoint(100, barY(1)), QPoint(100, 1000));
    EXPECT_GE(splitter->rowInfo()[2].nCurSize, 40) << "the row below keeps its minimum";
    for (const auto& row : splitter->rowInfo()) EXPECT_GE(row.nCurSize, row.nMinSize);
}

TEST_F(Splitter, WindowDoesNotShrinkBelowItsMinimums)
{
    makeRows(false);
    EXPECT_EQ(splitter->MinimumWindowSize(), QSize(4 + 0, 4 + 3 * 40 + 2 * 7));
    splitter->SetColumnInfo(0, 150, 100);
    const QSize minimum = splitter->MinimumWindowSize();
    EXPECT_EQ(minimum.width(), 104);
    EXPECT_EQ(splitter->minimumSizeHint(), minimum);

    struct Case
    {
        QRect current, requested, expected;
    };
    const Case cases[] = {
        // Dragging the left edge to the right: the right edge stays where the user left it.
        {{50, 0, 300, 200}, {280, 0, 70, 200}, {246, 0, 104, 200}},
        // Dragging the right edge: the left edge stays.
        {{50, 0, 300, 200}, {50, 0, 70, 200}, {50, 0, 104, 200}},
        // Dragging the top edge down.
        {{0, 50, 300, 200}, {0, 200, 300, 50}, {0, 112, 300, 138}},
        {{0, 0, 300, 300}, {0, 0, 200, 200}, {0, 0, 200, 200}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMinSplitterWnd::LimitWindowRect(c.current, c.requested, minimum), c.expected);

    // The same through the splitter's own move.
    auto* holder = new QWidget(&frame);
    auto* inner = new CMinSplitterWnd(false);
    ASSERT_TRUE(inner->CreateStatic(holder, 1, 2));
    inner->SetColumnInfo(0, 100, 100);
    inner->SetColumnInfo(1, 100, 100);
    inner->setGeometry(50, 0, 300, 200);
    inner->MoveWindow(QRect(300, 0, 50, 200));
    EXPECT_EQ(inner->geometry(), QRect(139, 0, 211, 200));
}
