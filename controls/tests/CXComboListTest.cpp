/*
 * Drives a drop-down list window with synthetic key, mouse and focus events and checks its
 * geometry, scroll bar and signals. Each test builds its own Popup, which is filled, sized, given
 * a selection and activated before the test body goes on. The scroll bar's value is the current
 * position, so the selection and key tests read their results there.
 */
#include "ControlsFixture.h"
#include "controls/CXComboList.h"

#include <QFocusEvent>
#include <QSignalSpy>
#include <QTest>

namespace {

// A popup of 16-pixel rows filled with ten entries, sized and activated like its user would.
struct Popup
{
    // Row height and geometry must be set before SetActive, because the first call lays the window
    // out from them and later calls do not.
    explicit Popup(int height, int selection = -1)
    {
        for (const char* s :
            {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf", "Hotel", "India", "Juliet"})
            popup.AddString(s);
        popup.SetItemHeight(16);
        popup.setGeometry(40, 40, 150, height);
        popup.SetCurSel(selection);
        popup.show();
        popup.SetActive(16);
    }
    CXComboList popup {nullptr};
};

} // namespace

TEST_F(ControlsTest, ComboListSizesItselfToWholeRows)
{
    const struct
    {
        int height;
        // Whole rows that fit the requested height, rounded down: 95 / 16 gives 5. The window then
        // becomes rows * 16 + 4 high, so a request of 96 grows to 100 and one of 110 shrinks to
        // 100.
        int rows;
    } cases[] = {{110, 6}, {97, 6}, {96, 6}, {95, 5}, {16, 1}};
    for (const auto& c : cases) {
        Popup p(c.height);
        EXPECT_EQ(p.popup.height(), c.rows * 16 + 4) << c.height;
        EXPECT_EQ(p.popup.List()->geometry(), QRect(1, 1, 150 - 16 - 1, c.rows * 16)) << c.height;
        EXPECT_EQ(p.popup.ScrollBar()->geometry(), QRect(150 - 16, 1, 16, c.rows * 16)) << c.height;
        EXPECT_EQ(p.popup.ScrollBar()->pageStep(), c.rows);
        EXPECT_EQ(p.popup.ScrollBar()->maximum(), 10);
    }
    // Laid out once: a later call only focuses the list.
    Popup p(110);
    p.popup.resize(150, 300);
    p.popup.SetActive(16);
    EXPECT_EQ(p.popup.height(), 300);
}

TEST_F(ControlsTest, ComboListSelectionShowsAsTheSecondRow)
{
    Popup p(110, 4);
    EXPECT_EQ(p.popup.ScrollBar()->value(), 4);
    // y = 2 lies in the top visible row, which holds entry 3, so entry 4 is the second one.
    EXPECT_EQ(p.popup.List()->indexAt(QPoint(5, 2)).row(), 3);
    QString text;
    p.popup.GetText(4, text);
    EXPECT_EQ(text, "Echo");
    EXPECT_EQ(p.popup.FindStringExact(-1, "delta"), 3);
    EXPECT_EQ(p.popup.FindStringExact(-1, "Delt"), -1);
    EXPECT_EQ(p.popup.GetCount(), 10);
}

TEST_F(ControlsTest, ComboListKeysMoveThePositionAndReport)
{
    Popup p(110, 0);
    QSignalSpy key(&p.popup, &CXComboList::WM_XCOMBOLIST_KEYDOWN);
    QSignalSpy ret(&p.popup, &CXComboList::WM_XCOMBOLIST_VK_RETURN);
    QSignalSpy esc(&p.popup, &CXComboList::WM_XCOMBOLIST_VK_ESCAPE);
    QListWidget* list = p.popup.List();
    const struct
    {
        int from;
        Qt::Key key;
        // Scroll bar value after the key. PageUp from 8 gives 8 - 5 = 3; End gives 10, the bar's
        // maximum, although the last entry is 9.
        int position;
    } cases[] = {
        {0, Qt::Key_PageDown, 5}, // a page of 6 rows less one
        {0, Qt::Key_Down, 1}, {0, Qt::Key_Up, 0}, // limited to the range
        {8, Qt::Key_PageUp, 3}, {3, Qt::Key_End, 10}, {7, Qt::Key_Home, 0}, {1, Qt::Key_H, 7},
        {8, Qt::Key_A, 0}, // the search wraps round
    };
    int sent = 0;
    for (const auto& c : cases) {
        p.popup.SetCurSel(c.from);
        QTest::keyClick(list, c.key);
        EXPECT_EQ(p.popup.ScrollBar()->value(), c.position) << c.key;
        // A key that finds a target reports once, even Up at 0 where nothing moves; SetCurSel adds
        // no report.
        EXPECT_EQ(key.count(), ++sent);
    }
    p.popup.SetCurSel(2);
    QTest::keyClick(list, Qt::Key_Q); // no entry begins with Q: nothing
    EXPECT_EQ(key.count(), sent);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(ret.count(), 1);
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_EQ(esc.count(), 1);
    EXPECT_TRUE(p.popup.isVisible()); // it never hides itself
}

TEST_F(ControlsTest, ComboListThirdFocusLossSendsEscape)
{
    Popup p(110);
    QSignalSpy esc(&p.popup, &CXComboList::WM_XCOMBOLIST_VK_ESCAPE);
    for (int i = 1; i <= 4; ++i) {
        QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(p.popup.List(), &out);
        // The first two losses are ignored: i = 1 to 4 expects 0, 0, 1 and 2 signals.
        EXPECT_EQ(esc.count(), std::max(0, i - 2)) << i;
    }
}

TEST_F(ControlsTest, ComboListSelectionFollowsTheMouse)
{
    Popup p(110, 0);
    QSignalSpy up(&p.popup, &CXComboList::WM_XCOMBOLIST_LBUTTONUP);
    QWidget* viewport = p.popup.List()->viewport();
    QTest::mouseMove(viewport, QPoint(20, 16 * 2 + 8));
    EXPECT_TRUE(spinUntil([&] { return p.popup.GetCurSel() >= 0 && p.popup.GetCurSel() != 0; }));
    const int hovered = p.popup.GetCurSel();
    EXPECT_EQ(p.popup.List()->indexAt(QPoint(20, 16 * 2 + 8)).row(), hovered);
    // Outside the list the selection stays.
    QTest::mouseMove(&p.popup, QPoint(p.popup.width() - 4, 20));
    QCoreApplication::processEvents();
    EXPECT_EQ(p.popup.GetCurSel(), hovered);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_GE(up.count(), 1);
    const int before = int(up.count());
    // The list ends at y = 96 in a window 100 high, so this press lands on the popup's own border
    // and still reports.
    QTest::mousePress(&p.popup, Qt::LeftButton, {}, QPoint(p.popup.width() / 2, p.popup.height() - 1));
    EXPECT_GT(up.count(), before);
}
