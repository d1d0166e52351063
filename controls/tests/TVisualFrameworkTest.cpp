/*
 * Describes trees of objects (tab windows, splitters, views), lets the framework build the windows
 * for them in a frame, and checks activation, keys, fonts, refusals and teardown through object
 * ids. The order is the same throughout: add the objects, parent first, call Create with the
 * frame, then look up windows with GetObject or objects with Get. Most tests share the ten-object
 * tree of describe(); the later ones build small trees of their own for MDI child frames, failing
 * creation and nested splitters.
 */
#include "FrameworkTestViews.h"

#include "controls/CMinSplitterWnd.h"
#include "controls/TVisualFramework.h"
#include "platform/DialogTemplate.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>

namespace {

// Ids run from 1 to 10 and must be unique within one framework. The start view depends on them
// through the order of the walk over all objects, so renumbering can change which view is
// activated first.
enum : quint32 { kOuter = 1, kStart, kInner, kA, kB, kC, kSplit, kTop, kBottom, kForm };

// Outer tabs: a view, inner tabs of three views, a splitter of two rows (the upper one fixed), a form.
void describe(TVisualFramework& fw)
{
    auto* outer = new TVisualObject(kOuter, "Outer", nullptr, RUNTIME_CLASS(TTabWnd));
    ASSERT_TRUE(fw.Add(outer));
    ASSERT_TRUE(fw.Add(outer, new TVisualObject(kStart, "Start", nullptr, RUNTIME_CLASS(SmallView))));
    auto* inner = new TVisualObject(kInner, "Inner", nullptr, RUNTIME_CLASS(TTabWnd));
    ASSERT_TRUE(fw.Add(outer, inner));
    ASSERT_TRUE(fw.Add(inner, new TVisualObject(kA, "A", nullptr, RUNTIME_CLASS(SmallView))));
    auto* b = new TVisualObject(kB, "B", nullptr, RUNTIME_CLASS(SmallView));
    b->SetHotKey('B');
    ASSERT_TRUE(fw.Add(inner, b));
    // The flag makes C the page shown at the start, although it was added last.
    ASSERT_TRUE(fw.Add(inner, new TVisualObject(kC, "C", nullptr, RUNTIME_CLASS(SmallView), VFS_ACTIVE_TAB)));
    auto* split = new TVisualObject(kSplit, "Split", 2, 1, nullptr);
    ASSERT_TRUE(fw.Add(outer, split));
    // The trailing true fixes the row at the given height of 60.
    ASSERT_TRUE(
        fw.Add(split, new TVisualObject(kTop, 0, 0, nullptr, RUNTIME_CLASS(SmallView), QSize(200, 60), 0, true)));
    ASSERT_TRUE(fw.Add(split, new TVisualObject(kBottom, 1, 0, nullptr, RUNTIME_CLASS(OtherView), QSize(200, 100))));
    ASSERT_TRUE(fw.Add(outer, new TVisualObject(kForm, "Form", nullptr, RUNTIME_CLASS(PageForm))));
}

class Framework : public WithTestModule
{
protected:
    void SetUp() override
    {
        WithTestModule::SetUp();
        describe(fw);
        frame.resize(800, 600);
        frame.show();
        ASSERT_TRUE(fw.Create(&frame));
    }
    // Gives null when the object has no window or is not a tab window.
    TTabWnd* tabs(quint32 id) { return qobject_cast<TTabWnd*>(fw.GetObject(id)); }
    QWidget* activeView() { return frame.GetActiveView(); }
    // Hands the key straight to the framework, without Qt's event delivery, so the result tells
    // whether the framework used it. The key goes to the view that is active at that moment, so
    // repeated calls follow the focus.
    bool ctrlTab(bool backward = false)
    {
        QKeyEvent key(
            QEvent::KeyPress, Qt::Key_Tab, backward ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
        return fw.ProcessMessage(activeView(), &key);
    }

    CFrameWnd frame;
    TVisualFramework fw;
};

} // namespace

TEST_F(Framework, CreatesTheTreeAndActivatesTheFirstFocusableView)
{
    EXPECT_EQ(fw.GetCount(), 10);
    EXPECT_EQ(frame.centralWidget(), fw.GetObject(kOuter));
    EXPECT_EQ(tabs(kOuter)->GetTabCount(), 4);
    EXPECT_EQ(tabs(kInner)->GetTabCount(), 3);
    EXPECT_EQ(tabs(kInner)->GetTabIndex(), 2) << "the page marked active";
    EXPECT_TRUE(fw.Get(kInner)->IsTabWindow());
    EXPECT_TRUE(fw.Get(kInner)->IsTabPane());
    EXPECT_TRUE(fw.Get(kSplit)->IsSplitterWindow());
    EXPECT_TRUE(fw.Get(kTop)->IsSplitterPane());
    EXPECT_TRUE(fw.Get(kTop)->IsView());
    EXPECT_TRUE(qobject_cast<TVisualFormView*>(fw.GetObject(kForm)));
    // The lookup works both ways: the inner call turns the id into a window, the outer one turns
    // the window back into its id.
    EXPECT_EQ(fw.GetObject(fw.GetObject(kB)), kB);
    EXPECT_EQ(fw.Get(fw.GetObject(kC)), fw.Get(kC));

    // The walk over all objects goes bucket by bucket, newest first: the first view that can take the
    // focus in that order is the active one.
    TVisualObject* first = nullptr;
    int count = 0;
    for (TVisualFrameworkIterator it(fw); !it.End(); it++, ++count)
        if (!first && it->CanFocus()) first = it.Get();
    EXPECT_EQ(count, 10);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetID(), kForm);
    EXPECT_EQ(fw.GetActivePane(), first);
    // Activating a view inside a page also brings that page to the front of the outer tabs.
    EXPECT_EQ(fw.GetActiveTab(fw.Get(kOuter)), fw.Get(kForm));

    std::vector<quint32> children;
    // Started from an object instead of the framework, the iterator visits only that object's
    // children, in the order they were added.
    for (TVisualFrameworkIterator it(fw.Get(kInner)); !it.End(); it++) children.push_back(it->GetID());
    EXPECT_EQ(children, (std::vector<quint32> {kA, kB, kC}));
}

TEST_F(Framework, CtrlTabCyclesTheTabsAroundTheFocusedView)
{
    ASSERT_TRUE(fw.SetActivePane(fw.Get(kA)));
    // The outer pages are Start 0, Inner 1, Split 2 and Form 3, so activating A selects page 1.
    EXPECT_EQ(tabs(kOuter)->GetTabIndex(), 1);
    EXPECT_EQ(activeView(), fw.GetObject(kA));

    EXPECT_TRUE(ctrlTab());
    EXPECT_EQ(tabs(kInner)->GetTabIndex(), 1);
    EXPECT_EQ(activeView(), fw.GetObject(kB));
    // The first press went from A to B; these two go from B to C and then round to A, index 0.
    EXPECT_TRUE(ctrlTab());
    EXPECT_TRUE(ctrlTab());
    EXPECT_EQ(tabs(kInner)->GetTabIndex(), 0) << "after the last comes the first";
    EXPECT_TRUE(ctrlTab(true));
    EXPECT_EQ(tabs(kInner)->GetTabIndex(), 2) << "before the first comes the last";
    EXPECT_EQ(tabs(kOuter)->GetTabIndex(), 1) << "the outer tabs stay";

    // Disabled and hidden tabs are skipped; with nothing else to go to the page stays and the key is used.
    ASSERT_TRUE(fw.SetActivePane(fw.Get(kA)));
    ASSERT_TRUE(fw.EnableTab(fw.Get(kB), false));
    ASSERT_TRUE(fw.ShowTab(fw.Get(kC), false));
    // With B disabled and C hidden, A is the only page left. The key still counts as used, so it
    // does not reach the view.
    EXPECT_TRUE(ctrlTab());
    EXPECT_EQ(tabs(kInner)->GetTabIndex(), 0);
    EXPECT_TRUE(ctrlTab(true));
    EXPECT_EQ(tabs(kInner)->GetTabIndex(), 0);
    ASSERT_TRUE(fw.ShowTab(fw.Get(kC), true));
    // Backwards from 0 wraps to C at 2, now that it is visible again.
    EXPECT_TRUE(ctrlTab(true));
    EXPECT_EQ(tabs(kInner)->GetTabIndex(), 2);
    // Both start with the opposite of the expected answer, so the checks fail if the calls do not
    // write them.
    bool visible = false, enabled = true;
    EXPECT_TRUE(fw.IsTabVisible(fw.Get(kC), visible));
    EXPECT_TRUE(visible);
    EXPECT_TRUE(fw.IsTabEnabled(fw.Get(kB), enabled));
    EXPECT_FALSE(enabled);
    EXPECT_FALSE(fw.IsTabEnabled(fw.Get(kTop), enabled)) << "no tab page";
}

TEST_F(Framework, KeysReachTheFrameworkThroughItsEventFilter)
{
    // On the application object the filter sees the key events of every widget before the widget
    // does.
    qApp->installEventFilter(&fw);
    ASSERT_TRUE(fw.SetActivePane(fw.Get(kA)));
    auto* view = qobject_cast<SmallView*>(fw.GetObject(kA));
    pressKey(view, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs(kInner)->GetTabIndex(), 1);
    EXPECT_EQ(view->keys, 0) << "the key was consumed";
    auto* b = qobject_cast<SmallView*>(fw.GetObject(kB));
    // Qt reports Shift+Tab as Key_Backtab, so the framework has to accept this form as well as
    // Key_Tab with Shift, which ctrlTab() sends.
    pressKey(b, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tabs(kInner)->GetTabIndex(), 0);

    // Plain Tab and other keys are the view's.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    // Calling the framework directly does not deliver the key to the view, so this one is missing
    // from the count below.
    EXPECT_FALSE(fw.ProcessMessage(view, &tab));
    pressKey(view, Qt::Key_Tab);
    pressKey(view, Qt::Key_X);
    EXPECT_EQ(tabs(kInner)->GetTabIndex(), 0);
    EXPECT_EQ(view->keys, 2) << "both reached the view";

    // Alt and the hot key of a page inside two tab windows: the outer tab, the inner one, then the view.
    ASSERT_TRUE(fw.SetActivePane(fw.Get(kStart)));
    EXPECT_EQ(tabs(kOuter)->GetTabIndex(), 0);
    // The key is sent to Start, which is not related to B: the hot key is searched for in the
    // whole tree, not just around the focused view.
    pressKey(fw.GetObject(kStart), Qt::Key_B, Qt::AltModifier);
    EXPECT_EQ(tabs(kOuter)->GetTabIndex(), 1);
    EXPECT_EQ(tabs(kInner)->GetTabIndex(), 1);
    EXPECT_EQ(activeView(), fw.GetObject(kB));
    QKeyEvent other(QEvent::KeyPress, Qt::Key_Q, Qt::AltModifier);
    // No object has Q as its hot key, so the key is left to others.
    EXPECT_FALSE(fw.ProcessMessage(activeView(), &other));
    qApp->removeEventFilter(&fw);
}

TEST_F(Framework, RefusesWhatCannotBeDone)
{
    // A splitter and a tab window only hold other windows; the active pane has to be a view.
    EXPECT_FALSE(fw.SetActivePane(fw.Get(kSplit)));
    EXPECT_FALSE(fw.SetActivePane(fw.Get(kInner)));
    EXPECT_FALSE(fw.SetActivePane(nullptr));
    EXPECT_FALSE(fw.Enable(fw.Get(kSplit), false)) << "only views";

    ASSERT_TRUE(fw.Enable(fw.Get(kA), false));
    bool enabled = true;
    EXPECT_TRUE(fw.IsEnabled(fw.Get(kA), enabled));
    EXPECT_FALSE(enabled);
    // A disabled view cannot be activated; it has to be enabled first.
    EXPECT_FALSE(fw.SetActivePane(fw.Get(kA)));
    // The object's own methods have the same effect as the framework's calls that take the object.
    ASSERT_TRUE(fw.Get(kA)->Enable(true));
    EXPECT_TRUE(fw.Get(kA)->SetActivePane());
    EXPECT_TRUE(fw.GetObject(kA)->isEnabled());

    // The active page can be neither disabled nor hidden.
    EXPECT_FALSE(fw.EnableTab(fw.Get(kA), false));
    EXPECT_FALSE(fw.ShowTab(fw.Get(kA), false));
    EXPECT_FALSE(fw.EnableTab(fw.Get(kTop), false)) << "no tab page";
    EXPECT_TRUE(fw.Get(kC)->SetActiveTab());
    EXPECT_EQ(tabs(kInner)->GetTabIndex(), 2);

    auto* duplicate = new TVisualObject(kB, "Again", nullptr, RUNTIME_CLASS(SmallView));
    EXPECT_FALSE(fw.Add(duplicate));
    EXPECT_FALSE(fw.Add(fw.Get(kInner), duplicate));
    // A refused object still belongs to the caller. Objects that were accepted are the framework's
    // and must not be deleted here.
    delete duplicate;
    EXPECT_EQ(fw.GetCount(), 10);
}

TEST_F(Framework, FixedRowCannotBeDragged)
{
    // Brings the page with the splitter to the front, since the start view is on the form's page.
    ASSERT_TRUE(fw.SetActivePane(fw.Get(kTop)));
    auto* splitter = qobject_cast<CMinSplitterWnd*>(fw.GetObject(kSplit));
    ASSERT_TRUE(splitter);
    EXPECT_TRUE(splitter->IsLocked());
    EXPECT_EQ(splitter->rowInfo()[0].nMinSize, 60);
    EXPECT_EQ(splitter->rowInfo()[0].nCurSize, 60);
    // The fixed row is 60 high, so 65 falls just below it on the bar, as the hit test confirms.
    const int y = 2 + 60 + 3;
    ASSERT_EQ(splitter->HitTest(QPoint(50, y)), CSplitterWnd::vSplitterBar1);
    splitter->OnLButtonDown(QPoint(50, y));
    // The drag asks for 100 pixels more; a bar that could move would change the row's size.
    splitter->OnMouseMove(QPoint(50, y + 100));
    splitter->OnLButtonUp(QPoint(50, y + 100));
    EXPECT_EQ(splitter->rowInfo()[0].nCurSize, 60);
    EXPECT_EQ(fw.GetObject(kTop)->height(), 60);
}

TEST_F(Framework, SetFontReachesEveryWindow)
{
    QFont font("Serif", 21);
    fw.SetFont(&font);
    EXPECT_EQ(tabs(kOuter)->tabFont().pointSize(), 21);
    EXPECT_EQ(fw.GetObject(kA)->font().pointSize(), 21);
    auto* form = qobject_cast<TVisualFormView*>(fw.GetObject(kForm));
    // The font has to pass through the form view to its controls, while the view itself is left
    // alone.
    EXPECT_EQ(platform::dialogControl<QPushButton>(form, 1002)->font().pointSize(), 21);
    EXPECT_NE(form->font().pointSize(), 21) << "the form view keeps its own";
}

TEST_F(Framework, DestroyTakesDownWindowsAndObjects)
{
    // A QPointer turns null when its widget is deleted, so it can be checked afterwards where a
    // plain pointer would dangle. It is read right after Destroy, so the windows must be gone by
    // then and not merely scheduled for deletion.
    QPointer<QWidget> outer = fw.GetObject(kOuter);
    QPointer<QWidget> view = fw.GetObject(kA);
    fw.Destroy();
    EXPECT_EQ(fw.GetCount(), 0);
    EXPECT_FALSE(outer);
    EXPECT_FALSE(view);
    EXPECT_EQ(fw.GetWnd(), nullptr);
    // Filled and created again.
    describe(fw);
    // The same ids and the same frame can be used again, so Destroy must have emptied the table
    // and released the frame.
    ASSERT_TRUE(fw.Create(&frame));
    EXPECT_EQ(fw.GetCount(), 10);
}

TEST(FrameworkInMdi, CtrlTabNeedsToBeEnabledInAChildFrame)
{
    QMdiArea area;
    auto* child = new CFrameWnd;
    area.addSubWindow(child);
    area.resize(600, 400);
    area.show();
    // The rest of the test has a meaning only if the frame sees itself as an MDI child; there
    // Ctrl+Tab is off until it is enabled.
    ASSERT_TRUE(child->IsMDIChild());
    TVisualFramework fw;
    auto* tabsObject = new TVisualObject(1, "Tabs", nullptr, RUNTIME_CLASS(TTabWnd));
    fw.Add(tabsObject);
    fw.Add(tabsObject, new TVisualObject(2, "One", nullptr, RUNTIME_CLASS(SmallView)));
    fw.Add(tabsObject, new TVisualObject(3, "Two", nullptr, RUNTIME_CLASS(SmallView)));
    ASSERT_TRUE(fw.Create(child));
    EXPECT_FALSE(fw.IsCtrlTabEnabled());
    auto* tabs = qobject_cast<TTabWnd*>(fw.GetObject(1));
    const int before = tabs->GetTabIndex();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier);
    // False leaves the key unused, and the tab index must not have moved.
    EXPECT_FALSE(fw.ProcessMessage(child->GetActiveView(), &key));
    EXPECT_EQ(tabs->GetTabIndex(), before);
    fw.EnableCtrlTab(true);
    EXPECT_TRUE(fw.ProcessMessage(child->GetActiveView(), &key));
    // With two tabs the next one is always the other, so this holds whichever page was active at
    // the start.
    EXPECT_NE(tabs->GetTabIndex(), before);
}

TEST(FrameworkFailures, FailedCreationEndsCreateAndLeavesNoHalfObjects)
{
    // Each case builds a small tree in which the object with id 3 is the one that cannot be
    // created; the loop below relies on that id. The lambdas capture nothing, which lets them
    // convert to plain function pointers.
    struct Case
    {
        const char* name;
        void (*describe)(TVisualFramework&);
    };
    const Case cases[] = {
        {"a tab page whose view fails",
            [](TVisualFramework& fw) {
                auto* tabs = new TVisualObject(1, "Tabs", nullptr, RUNTIME_CLASS(TTabWnd));
                fw.Add(tabs);
                fw.Add(tabs, new TVisualObject(2, "Good", nullptr, RUNTIME_CLASS(SmallView)));
                fw.Add(tabs, new TVisualObject(3, "Broken", nullptr, RUNTIME_CLASS(BrokenView)));
            }},
        {"a splitter cell whose view fails",
            [](TVisualFramework& fw) {
                auto* split = new TVisualObject(1, "Split", 1, 2, nullptr);
                fw.Add(split);
                fw.Add(split, new TVisualObject(2, 0, 0, nullptr, RUNTIME_CLASS(SmallView), QSize(50, 50)));
                fw.Add(split, new TVisualObject(3, 0, 1, nullptr, RUNTIME_CLASS(BrokenView), QSize(50, 50)));
            }},
        {"a view in the frame that fails",
            [](TVisualFramework& fw) { fw.Add(new TVisualObject(3, nullptr, RUNTIME_CLASS(BrokenView))); }},
        {"an object of no kind",
            [](TVisualFramework& fw) { fw.Add(new TVisualObject(3, "None", nullptr, &QWidget::staticMetaObject)); }},
        {"a splitter cell outside its splitter",
            [](TVisualFramework& fw) {
                auto* split = new TVisualObject(1, "Split", 1, 1, nullptr);
                fw.Add(split);
                // A splitter of one row and one column has only the cell 0, 0; column 5 does not
                // exist.
                fw.Add(split, new TVisualObject(3, 0, 5, nullptr, RUNTIME_CLASS(SmallView), QSize(50, 50)));
            }},
    };
    for (const Case& c : cases) {
        CFrameWnd frame;
        TVisualFramework fw;
        c.describe(fw);
        EXPECT_FALSE(fw.Create(&frame)) << c.name;
        // The object stays registered after the failure and can still be looked up; only its
        // window is missing.
        TVisualObject* failed = fw.Get(3);
        ASSERT_TRUE(failed) << c.name;
        EXPECT_EQ(failed->GetWnd(), nullptr) << c.name;
        // Operations pass over the object without a window.
        QFont font("Serif", 15);
        fw.SetFont(&font);
        EXPECT_FALSE(fw.SetActivePane(failed)) << c.name;
        EXPECT_FALSE(fw.Enable(failed, false)) << c.name;
        EXPECT_FALSE(fw.ShowTab(failed, false)) << c.name;
        EXPECT_FALSE(failed->IsView()) << c.name;
        // Destroy has to cope with a tree that was built only in part, and runs while the frame
        // still exists.
        fw.Destroy();
    }
}

// Adds nothing of its own; it gives the test the base fixture's set-up without the shared tree.
class FrameworkLayouts : public WithTestModule
{ };

TEST_F(FrameworkLayouts, SplittersNestAndCarryTabWindows)
{
    CFrameWnd frame;
    frame.resize(700, 500);
    frame.show();
    TVisualFramework fw;
    auto* outer = new TVisualObject(1, "S", 1, 2, nullptr);
    fw.Add(outer);
    // The last two arguments are false for fixed and true for taking the size as the minimum: the
    // column cannot go below 150, yet the splitter is not locked.
    fw.Add(outer, new TVisualObject(2, 0, 0, nullptr, RUNTIME_CLASS(SmallView), QSize(150, 100), 0, false, true));
    // The first pair is the cell in the outer splitter, row 0 and column 1; the second is its own
    // size, two rows by one column.
    auto* inner = new TVisualObject(3, 0, 1, 2, 1, nullptr);
    fw.Add(outer, inner);
    // This object has two roles: it is a cell of the inner splitter and the parent of two tab
    // pages.
    auto* cellTabs = new TVisualObject(4, 0, 0, nullptr, RUNTIME_CLASS(TTabWnd), QSize(100, 200), VFS_TABS_TOP);
    fw.Add(inner, cellTabs);
    fw.Add(cellTabs, new TVisualObject(5, "P", nullptr, RUNTIME_CLASS(PageForm)));
    fw.Add(cellTabs, new TVisualObject(6, "Q", nullptr, RUNTIME_CLASS(SmallView)));
    fw.Add(inner, new TVisualObject(7, 1, 0, nullptr, RUNTIME_CLASS(OtherView), QSize(100, 80)));
    ASSERT_TRUE(fw.Create(&frame));

    auto* outerSplitter = qobject_cast<CMinSplitterWnd*>(fw.GetObject(1));
    ASSERT_TRUE(outerSplitter);
    EXPECT_EQ(frame.centralWidget(), outerSplitter);
    EXPECT_EQ(outerSplitter->GetPane(0, 1), fw.GetObject(3));
    EXPECT_EQ(outerSplitter->columnInfo()[0].nMinSize, 150) << "the cell's size became its minimum";
    EXPECT_EQ(fw.GetObject(2)->width(), 150);
    EXPECT_FALSE(outerSplitter->IsLocked());

    auto* tabs = qobject_cast<TTabWnd*>(fw.GetObject(4));
    ASSERT_TRUE(tabs);
    EXPECT_TRUE(fw.Get(4)->IsSplitterPane());
    // Being a pane is not enough for the focus; a tab window only holds the views that can take
    // it.
    EXPECT_FALSE(fw.Get(4)->CanFocus());
    EXPECT_EQ(tabs->GetTabPos(), TTabWnd::TAB_TOP);
    auto* form = qobject_cast<PageForm*>(fw.GetObject(5));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->frameShape(), QFrame::NoFrame) << "no border inside a splitter";
    tabs->ResizeTab();
    EXPECT_EQ(form->geometry(), QRect(1, 1, tabs->width() - 2, tabs->height() - 2));

    // Activating the page's view goes through the tab window in the inner splitter.
    ASSERT_TRUE(fw.SetActivePane(fw.Get(6)));
    EXPECT_EQ(tabs->GetTabIndex(), 1);
    EXPECT_EQ(frame.GetActiveView(), fw.GetObject(6));

    CFrameWnd single;
    // A second framework has its own ids, so 1 can be used again here. A single view without tabs
    // or splitter fills the frame directly and becomes its active view.
    TVisualFramework one;
    one.Add(new TVisualObject(1, nullptr, RUNTIME_CLASS(SmallView)));
    ASSERT_TRUE(one.Create(&single));
    EXPECT_EQ(single.centralWidget(), one.GetObject(1));
    EXPECT_EQ(single.GetActiveView(), one.GetObject(1));
}
