/*
 * Drives a tab window inside a real frame: panes are created and switched by call and by mouse
 * click, and the results are read back as indexes, geometry, pixels and the frame's active view.
 * Tab positions exist only after painting, so tests that click or look at pixels call measure()
 * first and then derive x from the recorded lengths. The lengths are a snapshot: after a tab is
 * hidden or relabelled they describe the strip as it was until measure() runs again.
 */
#include "FrameworkTestViews.h"

#include "controls/CMinSplitterWnd.h"

#include <QImage>

namespace {

class TabWindow : public WithTestModule
{
protected:
    void SetUp() override
    {
        WithTestModule::SetUp();
        frame.resize(600, 400);
        ASSERT_TRUE(tabs->Create(&frame));
        frame.show();
    }
    // The strip is laid out by painting.
    void paint() { (void)tabs->grab(); }
    // A height inside the strip at the bottom edge: the strip's top line is 26 pixels above the
    // bottom and the panes end 30 above it, so 16 always hits the row of tabs.
    int tabRowY() const { return tabs->height() - 16; }
    // Adds up the tabs before this one and half of its own length. With lengths 40 and 60,
    // middle(1) is 40 + 30 = 70. Needs an earlier measure(), or at() throws.
    int middle(int index) const
    {
        int x = 0;
        for (int i = 0; i < index; ++i) x += length(i);
        return x + length(index) / 2;
    }
    int length(int index) const
    {
        // Lengths are only known after a paint: the difference of the total with the tab left out.
        return lengths.at(index);
    }
    // Hides one tab at a time and takes the drop in the total as its length. Each change needs a
    // paint before the total is read, because the layout is done there. Visibility is put back
    // after each step, so a tab that was already hidden comes out as 0 and stays hidden.
    void measure()
    {
        paint();
        lengths.clear();
        for (int i = 0; i < tabs->GetTabCount(); ++i) {
            const bool visible = tabs->IsTabVisible(i);
            const int before = tabs->GetTabLength();
            tabs->ShowTab(i, false);
            paint();
            lengths.push_back(before - tabs->GetTabLength());
            tabs->ShowTab(i, visible);
            paint();
        }
    }

    CFrameWnd frame;
    VetoTabWnd* tabs = new VetoTabWnd;
    std::vector<int> lengths;
};

} // namespace

TEST_F(TabWindow, FillsItsFrameAndShowsOnlyTheActivePane)
{
    EXPECT_EQ(frame.centralWidget(), tabs);
    ASSERT_TRUE(tabs->CreatePane("One", RUNTIME_CLASS(SmallView), nullptr));
    ASSERT_TRUE(tabs->CreatePane("Two", RUNTIME_CLASS(OtherView), nullptr));
    EXPECT_EQ(tabs->GetTabCount(), 2);
    EXPECT_EQ(tabs->GetTabIndex(), 0);
    QWidget* first = tabs->GetTabWnd(0);
    QWidget* second = tabs->GetTabWnd(1);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    EXPECT_FALSE(second->isEnabled());
    // One pixel is left free at each side and 30 at the bottom for the strip: a tab window of 600
    // by 400 gives a pane of 598 by 370.
    EXPECT_EQ(first->geometry(), QRect(1, 0, tabs->width() - 2, tabs->height() - 30));
    EXPECT_EQ(tabs->GetTabIndex(second), 1);
    EXPECT_EQ(tabs->GetTabLabel(1), "Two");
    EXPECT_EQ(second->objectName(), QString()) << "views are not named";
    // The control id follows from the position, so the second pane has the first id plus one.
    EXPECT_EQ(qobject_cast<CView*>(second)->GetDlgCtrlID(), TTabWnd::kFirstPaneId + 1);

    ASSERT_TRUE(tabs->SetActivePane(1, true));
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(first->isEnabled());
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(frame.GetActiveView(), second);
}

TEST_F(TabWindow, LongLabelGivesATabOf200Plus6)
{
    const QString label(60, 'W');
    // Guards the premise of the test. A caption is its text plus 10, capped at 200, so only text
    // wider than 190 reaches the cap in every font.
    ASSERT_GT(tabs->fontMetrics().horizontalAdvance(label), 190);
    ASSERT_TRUE(tabs->CreatePane(label, RUNTIME_CLASS(SmallView), nullptr));
    ASSERT_TRUE(tabs->CreatePane("x", RUNTIME_CLASS(SmallView), nullptr));
    measure();
    EXPECT_EQ(lengths[0], 206);
    // Below the cap the same sum applies without clipping: a text 9 pixels wide gives 9 + 10 + 6 =
    // 25.
    const int shortWidth = tabs->fontMetrics().horizontalAdvance("x") + 10 + 6;
    EXPECT_EQ(lengths[1], shortWidth);
    EXPECT_EQ(tabs->GetTabLength(), 206 + shortWidth);
    auto* caption = tabs->findChildren<QLabel*>().value(0);
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->width(), 200) << "the label is clipped";
}

TEST_F(TabWindow, ClicksSwitchOnlyToSelectableTabs)
{
    for (const char* label : {"Alpha", "Beta", "Gamma", "Delta"})
        ASSERT_TRUE(tabs->CreatePane(label, RUNTIME_CLASS(SmallView), nullptr));
    measure();
    const int y = tabRowY();
    // Taken while all four tabs are visible, so that later clicks aim at the old places even after
    // the strip has changed.
    const int betaMiddle = middle(1), gammaMiddle = middle(2);

    // Clicking the active tab or beside the tabs changes nothing.
    click(tabs, QPoint(middle(0), y));
    click(tabs, QPoint(tabs->GetTabLength() + 20, y));
    // The x is right for Beta but the y lies in the pane, so this must not count as a hit on the
    // tab.
    click(tabs, QPoint(betaMiddle, 5));
    EXPECT_EQ(tabs->GetTabIndex(), 0);
    EXPECT_EQ(tabs->changes, 0);

    // A disabled tab stays in the strip, disabled, and cannot be activated.
    ASSERT_TRUE(tabs->EnableTab(1, false));
    click(tabs, QPoint(betaMiddle, y));
    EXPECT_EQ(tabs->GetTabIndex(), 0);
    EXPECT_FALSE(tabs->SetActivePane(1, true));
    measure();
    // Gamma has not moved, which shows that the disabled tab kept its length.
    EXPECT_EQ(middle(2), gammaMiddle);

    // A hidden tab takes no room: the tabs after it move left, and it cannot be hit or activated.
    ASSERT_TRUE(tabs->EnableTab(1, true));
    ASSERT_TRUE(tabs->ShowTab(1, false));
    paint();
    // Half of Beta's length back from its middle is its left edge, and one more pixel is inside
    // it. With Alpha 40 and Beta 30 long that is 55 - 15 + 1 = 41. The length is still the one
    // measured before hiding.
    EXPECT_EQ(tabs->HitTest(betaMiddle - lengths[1] / 2 + 1, y), 2) << "Gamma moved to Beta's place";
    EXPECT_FALSE(tabs->SetActivePane(1, true));
    click(tabs, QPoint(betaMiddle - lengths[1] / 2 + 1, y));
    EXPECT_EQ(tabs->GetTabIndex(), 2);

    // A veto keeps the page.
    tabs->veto = true;
    EXPECT_FALSE(tabs->SetActivePane(3, true));
    EXPECT_EQ(tabs->GetTabIndex(), 2);
    // The one change is the click on Gamma; the vetoed switch is not counted.
    EXPECT_EQ(tabs->changes, 1);
    tabs->veto = false;
    EXPECT_TRUE(tabs->SetActivePane(3, true));
    EXPECT_EQ(tabs->changes, 2);
    EXPECT_FALSE(tabs->SetActivePane(-1, true));
    EXPECT_TRUE(tabs->SetActivePane(3, true)) << "the same index is no change";
    EXPECT_EQ(tabs->changes, 2);
}

TEST_F(TabWindow, IndexesWithoutATabAreRefused)
{
    ASSERT_TRUE(tabs->CreatePane("One", RUNTIME_CLASS(SmallView), nullptr));
    // Below the range, just past the only tab, and far outside.
    for (int index : {-1, 1, 100}) {
        EXPECT_EQ(tabs->GetTabWnd(index), nullptr);
        EXPECT_EQ(tabs->GetTabLabel(index), QString());
        EXPECT_FALSE(tabs->SetTabLabel(index, "x"));
        EXPECT_FALSE(tabs->Enable(index, true));
        EXPECT_FALSE(tabs->EnableTab(index, true));
        EXPECT_FALSE(tabs->ShowTab(index, true));
        EXPECT_FALSE(tabs->IsTabEnabled(index));
        EXPECT_FALSE(tabs->IsTabVisible(index));
        EXPECT_FALSE(tabs->SetActivePane(index, true));
    }
    // A pane that cannot be created must not leave a tab behind, which the count at the end
    // confirms.
    EXPECT_EQ(tabs->CreatePane("Broken", RUNTIME_CLASS(BrokenView), nullptr), nullptr);
    EXPECT_EQ(tabs->CreatePane("Frame", &CFrameWnd::staticMetaObject, nullptr), nullptr);
    EXPECT_EQ(tabs->GetTabCount(), 1);
}

TEST_F(TabWindow, StripShowsTheActiveTabOpenToItsPane)
{
    ASSERT_TRUE(tabs->CreatePane("First", RUNTIME_CLASS(SmallView), nullptr));
    ASSERT_TRUE(tabs->CreatePane("Second", RUNTIME_CLASS(SmallView), nullptr));
    measure();
    const QImage image = tabs->grab().toImage();
    const int top = tabs->height() - 26;
    const QColor black(Qt::black);
    // The inactive tab has its black top edge; the active one is open, in the face colour.
    EXPECT_EQ(image.pixelColor(middle(1), top), black);
    EXPECT_EQ(image.pixelColor(middle(0), top), tabs->palette().button().color());
    // Twenty pixels below the strip's top line; the active tab is closed here and open at the top,
    // where it meets its pane.
    EXPECT_EQ(image.pixelColor(middle(0), top + 20), black) << "the active tab's bottom edge";
    // The strip's top line continues right of the tabs.
    EXPECT_EQ(image.pixelColor(tabs->width() - 5, top), black);

    ASSERT_TRUE(tabs->SetActivePane(1, false));
    // A new grab is needed, since the first image holds the old state. The two tabs must have
    // swapped their looks.
    const QImage after = tabs->grab().toImage();
    EXPECT_EQ(after.pixelColor(middle(0), top), black);
    EXPECT_EQ(after.pixelColor(middle(1), top), tabs->palette().button().color());
}

TEST_F(TabWindow, TabOfASplitterActivatesItsFirstEnabledView)
{
    ASSERT_TRUE(tabs->CreatePane("View", RUNTIME_CLASS(SmallView), nullptr));
    auto* splitter = new CMinSplitterWnd(false);
    ASSERT_TRUE(tabs->CreatePane("Split", 1, 2, splitter, AFX_IDW_PANE_FIRST));
    ASSERT_TRUE(splitter->CreateView(0, 0, RUNTIME_CLASS(SmallView), QSize(100, 100), nullptr));
    ASSERT_TRUE(splitter->CreateView(0, 1, RUNTIME_CLASS(OtherView), QSize(100, 100), nullptr));
    // With the first cell disabled, activation has to pass over it and end at the second.
    splitter->GetPane(0, 0)->setEnabled(false);
    ASSERT_TRUE(tabs->SetActivePane(1, true));
    EXPECT_EQ(frame.GetActiveView(), splitter->GetPane(0, 1));
    EXPECT_EQ(tabs->GetTabWnd(1)->geometry().height(), tabs->height() - 30);
}

TEST_F(TabWindow, SetFontReachesTheCaptions)
{
    ASSERT_TRUE(tabs->CreatePane("One", RUNTIME_CLASS(SmallView), nullptr));
    QFont font("Serif", 17);
    tabs->SetFont(&font);
    EXPECT_EQ(tabs->tabFont().pointSize(), 17);
    EXPECT_EQ(tabs->findChildren<QLabel*>().value(0)->font().pointSize(), 17);
    EXPECT_NE(tabs->GetTabWnd(0)->font().pointSize(), 17) << "the panes keep theirs";
    // A null font leaves the current one in place, so the size is still 17.
    tabs->SetFont(nullptr);
    EXPECT_EQ(tabs->tabFont().pointSize(), 17);
}
