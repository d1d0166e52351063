/*
 * Tests how a form's scroll bars react when one direction is switched off with DoScrollBars. The
 * fixture puts a LargeForm in a shown holder window. Each test then flips a switch, resizes the
 * view below the form's 400 x 300 and compares bar visibility with the reported sizes.
 */
#include "FrameworkTestViews.h"

#include <QScrollBar>

namespace {

class ScrollBarSwitches : public WithTestModule
{
protected:
    void SetUp() override
    {
        WithTestModule::SetUp();
        view = qobject_cast<LargeForm*>(CreateWindowFromClass(RUNTIME_CLASS(LargeForm), &holder, 1, nullptr));
        ASSERT_TRUE(view);
        holder.resize(800, 800);
        // Needed for the bar checks: isVisible() stays false while an ancestor is hidden.
        holder.show();
    }
    // The scroll area shows and hides its bars from the event loop.
    void resize(int w, int h)
    {
        view->resize(w, h);
        QApplication::processEvents();
    }
    bool horizontalBar() const { return view->horizontalScrollBar()->isVisible(); }
    bool verticalBar() const { return view->verticalScrollBar()->isVisible(); }

    QWidget holder;
    LargeForm* view = nullptr;
};

} // namespace

TEST_F(ScrollBarSwitches, SwitchedOffDirectionShowsNoBar)
{
    const QSize form(400, 300);
    resize(200, 150);
    EXPECT_TRUE(horizontalBar());
    EXPECT_TRUE(verticalBar());
    EXPECT_EQ(view->GetTotalSize(), form);

    view->DoScrollBars(false, true);
    // Starting at -1 shows that CheckScrollBars really writes both values.
    int h = -1, v = -1;
    view->CheckScrollBars(h, v);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(view->GetTotalSize(), form) << "the 0 x 0 size changes nothing yet";
    EXPECT_EQ(view->GetRealSize(), QSize(0, 0));

    // 210, 100 and 390 are narrower than the form's 400, 600 is wider; the height of 150 always
    // needs the vertical bar.
    for (int width : {210, 100, 390, 600}) {
        resize(width, 150);
        EXPECT_FALSE(horizontalBar()) << width;
        EXPECT_TRUE(verticalBar()) << width;
        EXPECT_EQ(view->GetTotalSize().height(), 300) << width;
    }
    EXPECT_EQ(view->GetRealSize(), form);

    // Both back on: the scroll size stays as last set until the form sets another.
    const QSize last = view->GetTotalSize();
    view->DoScrollBars(true, true);
    resize(300, 150);
    EXPECT_EQ(view->GetTotalSize(), last);
    EXPECT_EQ(view->GetRealSize(), form);
}

TEST_F(ScrollBarSwitches, VerticalSwitchFollowsTheHeight)
{
    view->DoScrollBars(true, false);
    // 120 is less than 300, so only the switch can keep the vertical bar away.
    resize(200, 120);
    EXPECT_FALSE(verticalBar());
    EXPECT_TRUE(horizontalBar());
    EXPECT_EQ(view->GetTotalSize().width(), 400);
}
