/*
 * Exercises a table control whose cells can be text, check boxes, progress bars, drop-downs, edit
 * fields or hot key fields. The fixture shows a list of three rows in an active window, beside a
 * line edit that takes the focus away when a test needs that. Tests set up cells through the
 * control's interface, act with mouse and key events, then compare cell texts, signals or pixels
 * of a grabbed image. Check box clicks report at once, while the ends of edits are awaited with
 * waitFor, whose count is the running total of the spy.
 */
#include "ControlsFixture.h"
#include "controls/CXListCtrl.h"

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QHelpEvent>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <tuple>

namespace {

// A list of three columns (100, 80 and 120 pixels) and a second focusable field, in an active window.
class XListTest : public ControlsTest
{
protected:
    // The base set-up runs first. The list and the line edit are children of host, which deletes
    // them, so the raw pointers need no clean-up. The window must be active before a test starts,
    // since the editor tests depend on real focus changes; if the wait fails, the fatal assertion
    // keeps the test body from running.
    void SetUp() override
    {
        ControlsTest::SetUp();
        host.resize(420, 260);
        list = new CXListCtrl(&host);
        list->setGeometry(0, 0, 400, 200);
        other = new QLineEdit(&host);
        other->setGeometry(0, 220, 100, 24);
        list->InsertColumn(0, "Name", CXListCtrl::LVCFMT_LEFT, 100);
        list->InsertColumn(1, "Check", CXListCtrl::LVCFMT_LEFT, 80);
        list->InsertColumn(2, "Value", CXListCtrl::LVCFMT_LEFT, 120);
        for (int i = 0; i < 3; ++i) list->InsertItem(i, QStringLiteral("Row %1").arg(i));
        host.show();
        host.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host, 120000));
    }

    // Fails the test if the cell does not exist, so a wrong row or column shows up here and not as
    // a click that goes astray. The point is in viewport coordinates, as the mouse events below
    // need.
    QPoint center(int row, int column) const
    {
        QRect rect;
        EXPECT_TRUE(list->GetSubItemRect(row, column, rect));
        return rect.center();
    }
    void click(int row, int column) { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, center(row, column)); }
    // The event goes to the header's viewport, because a Qt scroll area receives its mouse input
    // there and not on the outer widget.
    void clickHeader(int column)
    {
        CXHeaderCtrl* header = list->GetHeaderCtrl();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, header->GetItemRect(column).center());
    }
    // The image covers the viewport only, without the header, so its pixel coordinates are the
    // same as those of cellRect.
    QImage grab() const { return list->viewport()->grab().toImage(); }
    QRect cellRect(int row, int column) const
    {
        QRect rect;
        list->GetSubItemRect(row, column, rect);
        return rect;
    }

    QWidget host;
    CXListCtrl* list = nullptr;
    QLineEdit* other = nullptr;
};

// Looks at the count before waiting, since a signal that has already arrived would otherwise cost
// the full timeout. QSignalSpy::wait returns at the next emission, so one call can cover one
// missing signal: count should be at most one above what the spy already holds.
bool waitFor(QSignalSpy& spy, int count = 1)
{
    return spy.count() >= count || (spy.wait(120000) && spy.count() >= count);
}

} // namespace

TEST_F(XListTest, CheckCellsToggleAndFollowTheHeaderBox)
{
    for (int i = 0; i < 3; ++i) list->SetCheckbox(i, 1, true);
    // Header states as used here: 0 is no box, 1 an empty box, 2 a ticked box, and -1 the answer
    // for a column that does not exist.
    ASSERT_TRUE(list->SetHeaderCheckedState(1, 1));
    QSignalSpy clicked(list, &CXListCtrl::WM_XLISTCTRL_CHECKBOX_CLICKED);

    click(0, 1);
    EXPECT_EQ(list->GetItemText(0, 1), "1");
    ASSERT_EQ(clicked.count(), 1); // sent at once
    EXPECT_EQ(clicked.first(), (QVariantList {0, 1}));
    EXPECT_EQ(list->GetHeaderCheckedState(1), 1);
    click(1, 1);
    click(2, 1);
    EXPECT_EQ(list->CountCheckedItems(1), 3);
    // The header box turns to ticked only with the third row; clearing one row below takes it back
    // to 1.
    EXPECT_EQ(list->GetHeaderCheckedState(1), 2);
    click(0, 1);
    EXPECT_EQ(list->GetItemText(0, 1), "");
    EXPECT_EQ(list->GetHeaderCheckedState(1), 1);

    // The header box ticks and clears the whole column.
    clickHeader(1);
    EXPECT_EQ(list->GetHeaderCheckedState(1), 2);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list->GetItemText(i, 1), "1");
    clickHeader(1);
    EXPECT_EQ(list->GetHeaderCheckedState(1), 1);
    EXPECT_EQ(list->CountCheckedItems(1), 0);
    clickHeader(0); // no box: nothing
    EXPECT_EQ(list->GetHeaderCheckedState(0), 0);

    // A disabled row ignores clicks.
    list->SetEnabled(1, false);
    clicked.clear();
    click(1, 1);
    EXPECT_EQ(list->GetItemText(1, 1), "");
    EXPECT_EQ(clicked.count(), 0);

    // A column where one row has no check box never shows a ticked box from single clicks.
    list->SetCheckbox(0, 2, true);
    list->SetCheckbox(1, 2, true);
    list->SetHeaderCheckedState(2, 1);
    // Row 1 was disabled above and would ignore the click on its new box.
    list->SetEnabled(1, true);
    click(0, 2);
    click(1, 2);
    EXPECT_EQ(list->CountCheckedItems(2), 2);
    // Two boxes are ticked but row 2 has none, so not every row counts as checked and the header
    // stays at 1.
    EXPECT_EQ(list->GetHeaderCheckedState(2), 1);
    EXPECT_EQ(list->GetHeaderCheckedState(7), -1);
}

TEST_F(XListTest, TicksAreDrawnStrokeByStrokeAndGreyInADisabledRow)
{
    list->SetCheckbox(0, 1, true);
    list->SetCheckbox(1, 1, true);
    list->SetItemInt(0, 1, 1);
    list->SetItemInt(1, 1, 1);
    list->SetEnabled(1, false);
    // The red is there to be overruled: a disabled row has to show grey even where the cell has a
    // colour of its own.
    list->SetItemText(1, 0, "Grey", QColor(Qt::red), QColor());
    const QImage image = grab();
    const QColor gray = list->palette().color(QPalette::Disabled, QPalette::Text);
    for (int row : {0, 1}) {
        const QRect cell = cellRect(row, 1);
        const int L = cell.left() + 10, T = cell.top(); // the box's left edge after its one-pixel move
        const QRgb ink = row == 0 ? qRgb(0, 0, 0) : gray.rgb();
        // Top pixel of each stroke relative to the box, from right to left. Every stroke is 3
        // pixels tall, so the first covers y = 3 to 5 at x = 9, and the lowest point of the tick
        // is at x = 5, y = 7 to 9.
        const QPoint strokes[] = {{9, 3}, {8, 4}, {7, 5}, {6, 6}, {5, 7}, {4, 6}, {3, 5}};
        for (const QPoint& s : strokes)
            for (int dy = 0; dy < 3; ++dy)
                EXPECT_EQ(image.pixel(L + s.x(), T + s.y() + dy), ink) << row << " stroke " << s.x();
        EXPECT_EQ(image.pixel(L + 9, T + 6), list->palette().color(QPalette::Base).rgb()); // 3 pixels long
    }
    // The disabled row's texts are grey whatever their own colour. A thin font's strokes never cover a whole
    // pixel, so the ink is seen as mixes of the background and grey: none darker or of another hue, and
    // some at least half grey.
    const QRect grey = cellRect(1, 0);
    const QColor base = list->palette().color(QPalette::Base);
    // Tells how far a pixel lies on the way from the background (0) to the grey (1), or -1 if it
    // is off that line. With a background of 255 and a grey of 128, a pixel of 191 gives -64 /
    // -127, about 0.5. The channel with the widest span is the divisor, as it gives the finest
    // measure; the other channels may then differ by up to 4 levels, which leaves room for
    // rounding.
    const auto share = [&](QRgb p) {
        const int spans[] = {gray.red() - base.red(), gray.green() - base.green(), gray.blue() - base.blue()};
        const int offs[] = {qRed(p) - base.red(), qGreen(p) - base.green(), qBlue(p) - base.blue()};
        const int widest
            = int(std::max_element(spans, spans + 3, [](int a, int b) { return std::abs(a) < std::abs(b); }) - spans);
        const double a = double(offs[widest]) / spans[widest];
        for (int c = 0; c < 3; ++c)
            if (std::abs(offs[c] - a * spans[c]) > 4) return -1.0;
        return a;
    };
    int foreign = 0;
    bool greyInk = false;
    for (int x = grey.left(); x < grey.right(); ++x)
        for (int y = grey.top(); y < grey.bottom(); ++y) {
            const double a = share(image.pixel(x, y));
            // The margin of 0.02 at both ends allows for rounding; the -1 for another hue falls
            // outside it as well and is counted here.
            foreign += a < -0.02 || a > 1.02;
            greyInk |= a >= 0.5;
        }
    EXPECT_EQ(foreign, 0);
    EXPECT_TRUE(greyInk);
}

TEST_F(XListTest, ProgressCellsStayInsideTheirFrame)
{
    const QRgb shadow = list->palette().color(QPalette::Dark).rgb();
    const QRgb highlight = list->palette().color(QPalette::Active, QPalette::Highlight).rgb();
    for (int i = 0; i < 3; ++i) list->SetProgress(i, 2, true, true, nullptr);
    list->SetItemInt(0, 2, 0);
    list->SetItemInt(1, 2, 150);
    // Same cell type set again, this time without the text, so that the bar's edge can be checked
    // without letters over it.
    list->SetProgress(2, 2, true, false, nullptr);
    list->SetItemInt(2, 2, 50);
    const QImage image = grab();
    // Outer frame of the bar as left, top, right and bottom, all inclusive. It stands one pixel
    // inside the cell at the left and right but uses the full height. A second, black line follows
    // inside at the left and top, so the bar's area runs from l + 2 to r - 1 and from t + 2 to b -
    // 1.
    auto geometry = [&](int row) {
        const QRect c = cellRect(row, 2);
        return std::make_tuple(c.left() + 1, c.top(), c.left() + c.width() - 2, c.top() + c.height() - 1);
    };
    // Value 0: the empty frame, no bar and no text.
    int l, t, r, b;
    std::tie(l, t, r, b) = geometry(0);
    EXPECT_EQ(image.pixel(l, t + 3), shadow);
    EXPECT_EQ(image.pixel(r, t + 3), shadow);
    EXPECT_EQ(image.pixel(l + 5, b), shadow);
    EXPECT_EQ(image.pixel(l + 1, t + 3), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(l + 5, t + 1), qRgb(0, 0, 0));
    // ASSERT rather than EXPECT, so that a wrong area stops at its first pixel instead of
    // reporting each one.
    for (int x = l + 2; x < r; ++x)
        for (int y = t + 2; y < b; ++y) ASSERT_EQ(image.pixel(x, y), qRgb(0xE0, 0xE0, 0xE0)) << x << "," << y;
    // Value 50 without text: the bar fills half the inside.
    std::tie(l, t, r, b) = geometry(2);
    // First column right of the bar. In a cell 120 pixels wide, r - l is 117, the inside is 115
    // wide and the bar takes 115 * 50 / 100 = 57 of it, so half - 1 is still bar and half is
    // background.
    const int half = l + 2 + (r - l - 2) * 50 / 100;
    EXPECT_EQ(image.pixel(l + 2, t + 3), highlight);
    EXPECT_EQ(image.pixel(half - 1, b - 1), highlight);
    EXPECT_EQ(image.pixel(half, t + 3), qRgb(0xE0, 0xE0, 0xE0));
    // Value 150: the bar stops at the frame, the frame and the next cell stay, the text shows.
    std::tie(l, t, r, b) = geometry(1);
    EXPECT_EQ(image.pixel(r - 1, t + 2), highlight);
    EXPECT_EQ(image.pixel(r, t + 3), shadow);
    // r + 2 is the first pixel past the cell, where a bar of 150 percent drawn without a limit
    // would show.
    EXPECT_NE(image.pixel(r + 2, t + 3), highlight);
    int textPixels = 0;
    // The bar fills the whole inside at this value, so a pixel of another colour can only come
    // from the text.
    for (int x = l + 2; x < r; ++x)
        for (int y = t + 2; y < b; ++y) textPixels += image.pixel(x, y) != highlight;
    EXPECT_GT(textPixels, 10);
}

TEST_F(XListTest, TextsAreDrawnAsTheyStand)
{
    list->SetItemText(0, 2, "R&D");
    list->SetItemText(1, 2, "RD");
    const QImage image = grab();
    // Rightmost column of the cell with a pixel that is not background, or -1 for a blank cell,
    // which then fails the last check of this test.
    auto inkRight = [&](int row) {
        const QRect c = cellRect(row, 2);
        const QRgb back = list->palette().color(QPalette::Base).rgb();
        int right = -1;
        for (int x = c.left(); x <= c.right(); ++x)
            for (int y = c.top(); y <= c.bottom(); ++y)
                if (image.pixel(x, y) != back) right = x;
        return right;
    };
    // Were the ampersand taken as a mnemonic mark, as Qt does in labels and buttons, both rows
    // would read "RD" and end at about the same place.
    EXPECT_GT(inkRight(0), inkRight(1) + 4); // the ampersand takes room of its own
    EXPECT_GE(inkRight(1) - cellRect(1, 2).left(), 6);
}

TEST(XListEmpty, TheEmptyTextStartsTenPixelsBelowTheHeader)
{
    CXListCtrl list;
    list.resize(300, 150);
    list.InsertColumn(0, "A", CXListCtrl::LVCFMT_LEFT, 100);
    list.show();
    const QImage image = list.viewport()->grab().toImage();
    const QRgb window = list.palette().color(QPalette::Base).rgb();
    // Stays -1 if nothing is drawn at all, which fails the lower bound. The viewport begins below
    // the header, so y counts from the header's lower edge.
    int firstInk = -1;
    for (int y = 0; y < image.height() && firstInk < 0; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != window) {
                firstInk = y;
                break;
            }
    EXPECT_GE(firstInk, 10);
    EXPECT_LT(firstInk, 10 + list.fontMetrics().height());
    // One row is enough to remove the message, even if its text is empty. The line sampled below
    // runs down the middle of the list, right of the only column, where the row has no text
    // either.
    list.InsertItem(0, "");
    const QImage filled = list.viewport()->grab().toImage();
    for (int y = 30; y < filled.height(); ++y) ASSERT_EQ(filled.pixel(filled.width() / 2, y), window);
}

TEST_F(XListTest, ComboCellsOpenEndAndReport)
{
    // The cell takes this list over once SetComboBox succeeds and deletes it when the drop-down is
    // removed at the end of the test. The refused calls below leave it with the first cell, and
    // the pointer must not be used after the removal.
    auto* strings = new QStringList {"Low", "Mid", "High"};
    ASSERT_TRUE(list->SetComboBox(0, 2, true, strings, -1, true));
    EXPECT_FALSE(list->SetComboBox(1, 2, true, strings, 3, false)); // default past the end
    EXPECT_FALSE(list->SetComboBox(1, 2, true, nullptr, 0, false));
    EXPECT_EQ(list->GetComboArray(0, 2), strings);
    list->SetItemText(0, 2, "Other");
    // The number of a drop-down cell is the index of its text among the strings, so a text that is
    // not one of them gives -1.
    EXPECT_EQ(list->GetItemInt(0, 2), -1);
    list->SetItemInt(0, 2, 7); // outside the strings: ignored
    EXPECT_EQ(list->GetItemText(0, 2), "Other");
    QSignalSpy ok(list, &CXListCtrl::WM_XLISTCTRL_COMBO_OK);
    QSignalSpy cancel(list, &CXListCtrl::WM_XLISTCTRL_COMBO_CANCEL);

    click(0, 2);
    QComboBox* combo = list->ComboField();
    ASSERT_TRUE(combo->isVisible());
    EXPECT_EQ(combo->itemText(0), "Other"); // the cell's text as the first entry, nothing selected
    // "Other" is not among the three strings and is put in front of them, which makes four
    // entries.
    EXPECT_EQ(combo->count(), 4);
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(combo->geometry(), cellRect(0, 2));
    // One editor at a time.
    list->SetEdit(1, 0, true);
    // The call returns true although it opens nothing: the drop-down is still being edited, and
    // the edit field stays hidden.
    EXPECT_TRUE(list->BeginEditMode(1, 0));
    EXPECT_FALSE(list->EditField()->isVisible());
    // While the list is dropped down, its view is what receives the keys, so they are sent there
    // and not to the combo box.
    QTest::keyClick(combo->view(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor(cancel));
    EXPECT_EQ(cancel.first(), (QVariantList {0, 2}));
    EXPECT_FALSE(combo->isVisible());
    EXPECT_EQ(list->GetItemText(0, 2), "Other");
    EXPECT_EQ(list->GetEditRow(), -1);

    // Return takes the entry chosen in the dropped list.
    ASSERT_TRUE(list->BeginEditMode(0, 2));
    // Entry 2 is "Mid" because "Other" is at 0 and "Low" at 1. The cell's own index counts the
    // strings alone, hence the 1 expected below.
    combo->view()->setCurrentIndex(combo->model()->index(2, 0));
    QTest::keyClick(combo->view(), Qt::Key_Return);
    ASSERT_TRUE(waitFor(ok));
    EXPECT_EQ(list->GetItemText(0, 2), "Mid");
    EXPECT_EQ(list->GetItemInt(0, 2), 1);

    // Return on the closed drop-down, and focus loss.
    ASSERT_TRUE(list->BeginEditMode(0, 2));
    // "Mid" is one of the strings, so no extra entry is put in front this time and the entries
    // have the same indexes as the strings: 2 is now "High".
    EXPECT_EQ(combo->currentIndex(), 1);
    combo->hidePopup();
    combo->setCurrentIndex(2);
    QTest::keyClick(combo, Qt::Key_Return);
    ASSERT_TRUE(waitFor(ok, 2));
    EXPECT_EQ(list->GetItemText(0, 2), "High");
    ASSERT_TRUE(list->BeginEditMode(0, 2));
    combo->hidePopup();
    host.activateWindow(); // the offscreen platform leaves the closed popup active
    ASSERT_TRUE(spinUntil([&] { return host.isActiveWindow(); }));
    combo->setFocus();
    // Without the focus on the drop-down, moving it to the other field would not be a loss and the
    // wait below would run into its timeout.
    ASSERT_TRUE(combo->hasFocus());
    other->setFocus();
    // Losing the focus cancels a drop-down, whereas it accepts an edit field or a hot key field.
    ASSERT_TRUE(waitFor(cancel, 2));
    EXPECT_EQ(list->GetItemText(0, 2), "High");
    EXPECT_FALSE(list->IsInEditMode());
    EXPECT_TRUE(list->SetComboBox(0, 2, false, nullptr, 0, false)); // deletes the owned list
    EXPECT_EQ(list->GetComboArray(0, 2), nullptr);
}

TEST_F(XListTest, EditCellsEndOnReturnEscapeAndFocusLoss)
{
    // The 5 is the greatest number of characters the field accepts.
    ASSERT_TRUE(list->SetEdit(1, 2, true, 5, false));
    list->SetItemText(1, 2, "abc");
    QSignalSpy ok(list, &CXListCtrl::WM_XLISTCTRL_EDIT_OK);
    QSignalSpy cancel(list, &CXListCtrl::WM_XLISTCTRL_EDIT_CANCEL);
    QLineEdit* edit = list->EditField();

    click(1, 2);
    ASSERT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->geometry(), cellRect(1, 2));
    EXPECT_EQ(edit->selectedText(), "abc");
    EXPECT_EQ(edit->maxLength(), 5);
    QTest::keyClicks(edit, "xyz123");
    // The whole text is selected on opening, so the first key replaces "abc"; the sixth character
    // then exceeds the limit and is dropped.
    EXPECT_EQ(edit->text(), "xyz12");
    QTest::keyClick(edit, Qt::Key_Escape);
    ASSERT_TRUE(waitFor(cancel));
    EXPECT_EQ(list->GetItemText(1, 2), "abc");
    EXPECT_EQ(ok.count(), 0);

    ASSERT_TRUE(list->BeginEditMode(1, 2));
    QTest::keyClicks(edit, "new");
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(waitFor(ok));
    EXPECT_EQ(ok.first(), (QVariantList {1, 2}));
    EXPECT_EQ(list->GetItemText(1, 2), "new");

    // The focus going to the list itself keeps the field; going elsewhere accepts.
    ASSERT_TRUE(list->BeginEditMode(1, 2));
    list->setFocus();
    EXPECT_TRUE(edit->isVisible());
    // The focus has to come back to the field first, as the step that follows tests the field
    // losing it.
    edit->setFocus();
    edit->setText("foc");
    other->setFocus();
    ASSERT_TRUE(waitFor(ok, 2));
    EXPECT_EQ(list->GetItemText(1, 2), "foc");

    // A click on the list ends the field accepted and opens nothing else.
    ASSERT_TRUE(list->BeginEditMode(1, 2));
    // The clicked cell is plain text. The running total of 3 counts the Return, the focus loss and
    // this click.
    click(0, 0);
    ASSERT_TRUE(waitFor(ok, 3));
    EXPECT_FALSE(list->IsInEditMode());
    EXPECT_FALSE(list->BeginEditMode(0, 0)); // a plain text cell has no editor
}

TEST_F(XListTest, HotKeyEditorIsWideEnoughAndKeptInsideTheList)
{
    list->SetHotKey(0, 0, true);
    list->SetHotKey(0, 2, true);
    list->setColumnWidth(0, 60);
    list->setColumnWidth(2, 300); // reaches past the list's right edge
    // The cell keeps the hot key as text; opening the editor turns that text back into the code,
    // which is checked below.
    list->SetItemText(0, 0, CHotKeyCtrl2::Hotkey2String2(0x0241));
    QSignalSpy ok(list, &CXListCtrl::WM_XLISTCTRL_EDIT_OK);
    CHotKeyCtrl2* field = list->HotKeyField();
    QPushButton* button = list->OkButton();

    click(0, 0);
    ASSERT_TRUE(field->isVisible());
    EXPECT_EQ(field->GetHotKey(), 0x0241u);
    EXPECT_EQ(field->geometry().left(), 0); // moved right into the list
    // Field and button together are at least 250 pixels wide however narrow the column is: here
    // 225 for the field and 25 for the button over a column of 60.
    EXPECT_EQ(field->width() + button->width(), 250);
    EXPECT_EQ(button->width(), 25);
    EXPECT_EQ(button->geometry().left(), field->geometry().right() + 1);
    EXPECT_TRUE(field->AreHotkeysGrabbed());
    // While it holds the keys, Return is a key like any other.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(field->isVisible());
    QTest::keyClick(field, Qt::Key_F7, Qt::ControlModifier);
    // Return and other keys are taken as hot key input during the grab, so the button is the way
    // to accept with the editor still focused.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitFor(ok));
    EXPECT_EQ(list->GetItemText(0, 0), "Ctrl + F7 [0630]");
    EXPECT_FALSE(field->AreHotkeysGrabbed());
    // The keyboard has to be released when the editor closes; otherwise the hidden field would go
    // on receiving the keys meant for other widgets.
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);

    ASSERT_TRUE(list->BeginEditMode(0, 2));
    // The column starts at 60 + 80 = 140 and is 300 wide, so it ends at 440, beyond a list that is
    // 400 wide.
    EXPECT_EQ(button->geometry().right(), list->viewport()->rect().right()); // moved left into the list
    EXPECT_GE(field->width() + button->width(), 250);
    other->setFocus();
    ASSERT_TRUE(waitFor(ok, 2));
    EXPECT_EQ(ok.last(), (QVariantList {0, 2}));
    EXPECT_FALSE(field->isVisible());
    EXPECT_FALSE(field->AreHotkeysGrabbed());
}

TEST_F(XListTest, IntegerViewsOfCells)
{
    list->SetItemInt(0, 1, 0);
    EXPECT_EQ(list->GetItemText(0, 1), ""); // not "0"
    EXPECT_EQ(list->GetItemInt(0, 1), 0);
    list->SetItemInt(0, 1, -42);
    EXPECT_EQ(list->GetItemText(0, 1), "-42");
    // Reading skips leading blanks and stops at the first character that is not a digit. A number
    // too large for an int is limited to INT_MAX, and a cell outside the table reads as 0.
    list->SetItemText(0, 1, "  17 apples");
    EXPECT_EQ(list->GetItemInt(0, 1), 17);
    list->SetItemText(0, 1, "99999999999");
    EXPECT_EQ(list->GetItemInt(0, 1), INT_MAX);
    EXPECT_EQ(list->GetItemInt(5, 1), 0);
    EXPECT_EQ(list->GetItemInt(0, 9), 0);
    list->SetItemInt(9, 0, 5); // invalid: nothing
    EXPECT_FALSE(list->SetItemText(9, 0, "x"));
    EXPECT_EQ(list->GetComboText(0, 1), "99999999999");

    // Records and values of the caller.
    EXPECT_TRUE(list->SetItemData(1, 2, 0xCAFE));
    EXPECT_EQ(list->GetItemData(1, 2), 0xCAFEu);
    EXPECT_TRUE(list->SetItemToolTipText(1, 2, "tip"));
    EXPECT_EQ(list->GetItemToolTipText(1, 2), "tip");
    list->DeleteAllToolTips();
    EXPECT_EQ(list->GetItemToolTipText(1, 2), "");
    QColor text, back;
    // For a cell that does not exist the colours fall back to the palette's, so the caller still
    // gets a usable background.
    list->GetDrawColors(9, 9, text, back);
    EXPECT_EQ(back, list->palette().color(QPalette::Base));
    EXPECT_TRUE(list->DeleteItem(1));
    EXPECT_FALSE(list->DeleteItem(7));
    EXPECT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(list->InsertItem(-1, "no"), -1);
}

TEST_F(XListTest, CtrlASelectsAllUnlessSingleSelection)
{
    list->setFocus();
    list->SetListStyle(CXListCtrl::LVS_SINGLESEL);
    list->SetCurSel(1);
    // Control is sent as a key of its own around the A, the way a keyboard delivers the
    // combination, and not only as a modifier.
    QTest::keyPress(list, Qt::Key_Control);
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    QTest::keyRelease(list, Qt::Key_Control);
    EXPECT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->GetCurSel(), 1);
    // Style 0 takes the single selection away again, so the same keys now select all three rows.
    list->SetListStyle(0);
    QTest::keyPress(list, Qt::Key_Control);
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    QTest::keyRelease(list, Qt::Key_Control);
    EXPECT_EQ(list->selectedItems().size(), 3);
}

TEST_F(XListTest, AColumnAddedAfterTheRowsHasRecords)
{
    list->SetCheckbox(0, 0, true);
    list->SetItemInt(0, 0, 1);
    list->SetItemText(0, 2, "right");
    // Inserted in front: texts and records move along.
    EXPECT_EQ(list->InsertColumn(0, "New", CXListCtrl::LVCFMT_LEFT, 50), 0);
    EXPECT_EQ(list->GetColumns(), 4);
    EXPECT_EQ(list->GetItemText(0, 1), "1");
    EXPECT_EQ(list->GetItemText(0, 3), "right");
    EXPECT_EQ(list->GetItemText(0, 0), "");
    EXPECT_EQ(list->CountCheckedItems(1), 1);
    EXPECT_EQ(list->CountCheckedItems(0), 0);
    EXPECT_EQ(list->GetHeaderCtrl()->model()->headerData(1, Qt::Horizontal).toString(), "Name");
    // Appended: every cell of it is a cell like any other.
    EXPECT_EQ(list->InsertColumn(9, "Last", CXListCtrl::LVCFMT_RIGHT, 60), 4);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(list->SetCheckbox(i, 4, true));
        EXPECT_TRUE(list->SetBold(i, 4, true));
    }
    list->SetHeaderCheckedState(4, 1);
    // The columns before it take 50 + 100 + 80 + 120 = 350 pixels, so the middle of this one is at
    // 380 and can still be clicked in a list 400 wide.
    clickHeader(4);
    EXPECT_EQ(list->CountCheckedItems(4), 3);
    grab(); // paints every cell of the new column
    list->SetEdit(2, 4, true);
    EXPECT_TRUE(list->BeginEditMode(2, 4));
    EXPECT_TRUE(list->EndEditMode(false));
    // A cell past the columns is refused.
    EXPECT_FALSE(list->SetCheckbox(0, 5, true));
}

TEST_F(ControlsTest, XListHeaderBoxImagesComeFromTheModule)
{
    CXListCtrl list;
    const QList<QPixmap>& images = list.GetHeaderCtrl()->GetImageList();
    // Fatal if it fails, because the lines below index up to image 2.
    ASSERT_GE(images.size(), 3);
    EXPECT_EQ(images[1].width(), 16);
    // Magenta is transparent.
    EXPECT_EQ(qAlpha(images[1].toImage().pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(images[2].toImage().pixel(4, 7)), 255);
}

TEST_F(XListTest, ToolTipsOnlyOnACellLabelWithText)
{
    QPixmap blue(16, 16);
    blue.fill(Qt::blue);
    list->SetImageList({blue});
    ASSERT_TRUE(list->SetItem(0, 0, "With image", 0));
    list->SetItemToolTipText(0, 0, "first cell");
    list->SetItemToolTipText(0, 2, "");
    const QRect cell = cellRect(0, 0);
    // Sends a tool tip request straight to the viewport and returns the text shown. An event that
    // was not accepted means that no tip was given, and yields an empty string whatever an earlier
    // call left on display.
    auto tipAt = [&](const QPoint& pos) {
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, pos, list->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(list->viewport(), &help);
        return help.isAccepted() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tipAt(cell.center()), ""); // not enabled yet
    list->EnableToolTips(true);
    // The label begins after the spacing, the image and the spacing again, 6 + 16 + 6 = 28 pixels
    // into the cell; 4 more land on the text. The next position, 10, lies within the image, which
    // covers 6 to 21.
    EXPECT_EQ(tipAt(QPoint(cell.left() + 6 + 16 + 6 + 4, cell.center().y())), "first cell");
    EXPECT_EQ(tipAt(QPoint(cell.left() + 10, cell.center().y())), ""); // on the image
    EXPECT_EQ(tipAt(center(0, 2)), ""); // no text
    EXPECT_EQ(tipAt(QPoint(cell.center().x(), 190)), ""); // below the rows
    // The image sits at the spacing, the text after it.
    const QImage image = grab();
    EXPECT_EQ(image.pixel(cell.left() + 6, cell.center().y()), QColor(Qt::blue).rgb());
    // One pixel further left is no longer blue, which fixes the start of the image at exactly 6.
    EXPECT_NE(image.pixel(cell.left() + 5, cell.center().y()), QColor(Qt::blue).rgb());
}

TEST_F(XListTest, RightButtonOnARowEndsTheEditAccepted)
{
    list->SetEdit(2, 2, true);
    QSignalSpy ok(list, &CXListCtrl::WM_XLISTCTRL_EDIT_OK);
    ASSERT_TRUE(list->BeginEditMode(2, 2));
    list->EditField()->setText("kept");
    // The click hits another row than the one being edited, and its text is kept as if Return had
    // been pressed.
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, center(0, 0));
    ASSERT_TRUE(waitFor(ok));
    EXPECT_EQ(list->GetItemText(2, 2), "kept");
    // A double click toggles a check box once, like a single click.
    list->SetCheckbox(1, 1, true);
    // (press, release, double click, release, as the platform delivers them)
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, center(1, 1));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, center(1, 1));
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, center(1, 1));
    // The first click ticks the box. If the double click event toggled it as well, the text would
    // be empty again.
    EXPECT_EQ(list->GetItemText(1, 1), "1");
}

TEST_F(XListTest, SelectedRowsTakeTheSelectionColours)
{
    const QRgb highlight = list->palette().color(QPalette::Active, QPalette::Highlight).rgb();
    const QRgb window = list->palette().color(QPalette::Base).rgb();
    const QRgb face = list->palette().color(QPalette::Button).rgb();
    list->setFocus();
    list->SetCurSel(1);
    // Grabs afresh on each call, so it sees the state of that moment. The point is near the upper
    // right corner of the cell, away from the left-aligned text.
    auto at = [&](int column) {
        const QRect c = cellRect(1, column);
        return grab().pixel(c.right() - 2, c.top() + 2);
    };
    EXPECT_EQ(at(0), highlight);
    EXPECT_EQ(at(2), window); // only the first column without full-row selection
    list->SetExtendedStyle(CXListCtrl::LVS_EX_FULLROWSELECT);
    EXPECT_EQ(at(2), highlight);
    other->setFocus(); // without the focus: shown only with "show selection always", in the face colour
    EXPECT_EQ(at(0), window);
    list->SetListStyle(CXListCtrl::LVS_SHOWSELALWAYS);
    EXPECT_EQ(at(0), face);
    // Full-row selection is still on from above, so the face colour reaches the third column too.
    EXPECT_EQ(at(2), face);
}
