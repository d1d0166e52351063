#include "controls/CDualGridCtrl.h"
#include "controls/CDualGridView.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>

#include <gtest/gtest.h>

#include "InputHelpers.h"

using namespace DualGridCtrl;

namespace {

struct Grid
{
    QWidget dialog;
    CDualGridCtrl* grid = new CDualGridCtrl(&dialog);
    std::vector<NMDGCLICK> notes;
    long answer = 0;

    explicit Grid(int columns = 3, int rows = 2, QSize size = {300, 200})
    {
        grid->setGeometry(QRect(QPoint(0, 0), size));
        dialog.resize(size);
        for (int c = 0; c < columns; ++c) grid->AddColumn(QStringLiteral("User %1").arg(c), -1, c == columns - 1);
        for (int r = 0; r < rows; ++r) grid->AddRow(QStringLiteral("file%1.dss").arg(r), -1, r == rows - 1);
        QObject::connect(grid, &CDualGridCtrl::clickNotify, [this](NMDGCLICK* nm) {
            notes.push_back(*nm);
            nm->result = answer;
        });
        dialog.show();
        input::waitExposed(&dialog);
    }

    // Client point in the middle of a square, as it stands on the screen: the halves of its edges with the
    // right and bottom edge outside (QRect::center() would be one pixel less whenever a side is even, and
    // the square's side follows the fonts).
    QPoint centre(int column, int row) const
    {
        const QRect sq = grid->SquareRect(column, row).translated(-grid->GetScrollX(), -grid->GetScrollY());
        return {sq.left() + sq.width() / 2, sq.top() + sq.height() / 2};
    }
    char symbol(int column, int row) const
    {
        char s = 'x';
        EXPECT_TRUE(grid->GetItemSymbol(column, row, s));
        return s;
    }
    QWidget* view() const { return grid->viewport(); }
    QImage image() const { return grid->viewport()->grab().toImage(); }
};

QRgb rgb(const QImage& image, QPoint pt)
{
    return image.pixel(pt) & 0xFFFFFF;
}

int countColour(const QImage& image, const QRect& rect, QColor colour)
{
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (rgb(image, {x, y}) == (colour.rgb() & 0xFFFFFF)) ++n;
    return n;
}

} // namespace

TEST(CDualGridCtrl, ClickTicksAndUnticksAndFacesAlternate)
{
    Grid g;
    EXPECT_EQ(g.symbol(1, 0), SM_EMPTY);
    input::click(g.view(), g.centre(1, 0));
    EXPECT_EQ(g.symbol(1, 0), char(0xFC));
    ASSERT_EQ(g.notes.size(), 1u);
    EXPECT_EQ(g.notes[0].hdr.code, DGN_CLICK);
    EXPECT_EQ(g.notes[0].cell, QPoint(1, 0));
    EXPECT_EQ(g.notes[0].hdr.hwndFrom, g.grid);
    EXPECT_EQ(g.grid->GetFocusCell(), QPoint(1, 0));
    input::click(g.view(), g.centre(1, 0));
    EXPECT_EQ(g.symbol(1, 0), SM_EMPTY);

    ASSERT_TRUE(g.grid->SetItemSymbol(2, 1, 'J'));
    input::click(g.view(), g.centre(2, 1));
    EXPECT_EQ(g.symbol(2, 1), 'L');
    input::click(g.view(), g.centre(2, 1));
    EXPECT_EQ(g.symbol(2, 1), 'J');

    // The owner takes the click over: the square keeps its mark.
    g.answer = 1;
    input::click(g.view(), g.centre(0, 0));
    EXPECT_EQ(g.symbol(0, 0), SM_EMPTY);
    EXPECT_EQ(g.notes.back().cell, QPoint(0, 0));

    EXPECT_EQ(CDualGridCtrl::ToggleSquareMark('x'), 'x');
    EXPECT_FALSE(g.grid->SetItemSymbol(3, 0, SM_CHECK));
    EXPECT_FALSE(g.grid->SetItemSymbol(0, -1, SM_CHECK));
}

TEST(CDualGridCtrl, HeaderMarksFollowTheSquares)
{
    Grid g(3, 2);
    // A column of text squares has no empty symbol square: pressed in once recomputed.
    ASSERT_TRUE(g.grid->SetItemText(2, 0, "10 MB"));
    ASSERT_TRUE(g.grid->SetItemText(2, 1, "3 MB"));
    input::click(g.view(), g.centre(2, 0));
    QString text;
    ASSERT_TRUE(g.grid->GetItemText(2, 0, text));
    EXPECT_EQ(text, "10 MB") << "a text square is not toggled";
    EXPECT_EQ(g.grid->GetColumnMark(2), SM_CHECK);
    EXPECT_EQ(g.grid->GetRowMark(0), SM_EMPTY);

    input::click(g.view(), g.centre(0, 0));
    input::click(g.view(), g.centre(1, 0));
    EXPECT_EQ(g.grid->GetRowMark(0), SM_CHECK);
    EXPECT_EQ(g.grid->GetColumnMark(0), SM_EMPTY);
    EXPECT_EQ(g.grid->GetTableMark(), SM_EMPTY);
    // A face counts as marked.
    g.grid->SetItemSymbol(0, 1, 'L');
    input::click(g.view(), g.centre(1, 1));
    EXPECT_EQ(g.grid->GetColumnMark(0), SM_EMPTY) << "only the clicked square's headers are recomputed";
    EXPECT_EQ(g.grid->GetColumnMark(1), SM_CHECK);
    EXPECT_EQ(g.grid->GetRowMark(1), SM_CHECK);
    EXPECT_EQ(g.grid->GetTableMark(), SM_CHECK);

    // Texts longer than ten characters are refused and change nothing.
    EXPECT_FALSE(g.grid->SetItemText(0, 0, "12345678901"));
    EXPECT_EQ(g.symbol(0, 0), char(0xFC));
    EXPECT_TRUE(g.grid->SetItemText(0, 0, "1234567890"));
    ASSERT_TRUE(g.grid->SetItemText(1, 0, QString::fromUtf8("12,5 €")));
    ASSERT_TRUE(g.grid->GetItemText(1, 0, text));
    EXPECT_EQ(text, QString::fromUtf8("12,5 €"));
    char s = 0;
    EXPECT_FALSE(g.grid->GetItemSymbol(0, 0, s));
}

TEST(CDualGridCtrl, DoubleClicksToggleBands)
{
    Grid g(3, 3);
    const int h = g.grid->GetColumnHeaderHeight();
    const int r = g.grid->GetRowHeaderWidth();
    g.grid->SetItemSymbol(1, 1, SM_CHECK);
    g.grid->SetItemSymbol(1, 2, 'J');

    // Column 1's header, on its slant.
    const QPoint column1(g.grid->SquareRect(1, 0).center().x() + h / 2, h / 2);
    QPoint cell;
    ASSERT_TRUE(g.grid->HitTestOnHeader(column1, cell));
    ASSERT_EQ(cell, QPoint(1, -1));
    input::doubleClick(g.view(), column1);
    EXPECT_EQ(g.symbol(1, 0), char(0xFC));
    EXPECT_EQ(g.symbol(1, 1), char(0xFC)) << "a ticked square stays ticked";
    EXPECT_EQ(g.symbol(1, 2), 'J');
    EXPECT_EQ(g.grid->GetColumnMark(1), SM_CHECK);
    ASSERT_GE(g.notes.size(), 2u);
    EXPECT_EQ(g.notes[g.notes.size() - 2].hdr.code, DGN_HEADERCLICK);
    EXPECT_EQ(g.notes.back().hdr.code, DGN_HEADERDBLCLICK);
    input::doubleClick(g.view(), column1);
    EXPECT_EQ(g.symbol(1, 0), SM_EMPTY);
    EXPECT_EQ(g.symbol(1, 1), SM_EMPTY);
    EXPECT_EQ(g.symbol(1, 2), 'J');
    EXPECT_EQ(g.grid->GetColumnMark(1), SM_EMPTY);

    // A row header ticks its row and the column marks follow.
    const QPoint row0(r / 2, g.grid->SquareRect(0, 0).center().y());
    input::doubleClick(g.view(), row0);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(g.symbol(c, 0), char(0xFC));
    EXPECT_EQ(g.grid->GetRowMark(0), SM_CHECK);

    // The corner ticks the grid; the owner's non-zero answer keeps it as it was.
    g.answer = 1;
    input::doubleClick(g.view(), QPoint(3, 3));
    EXPECT_EQ(g.notes.back().cell, QPoint(-1, -1));
    EXPECT_EQ(g.symbol(2, 2), SM_EMPTY);
    g.answer = 0;
    input::doubleClick(g.view(), QPoint(3, 3));
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(g.symbol(c, row), c == 1 && row == 2 ? 'J' : char(0xFC));
    EXPECT_EQ(g.grid->GetTableMark(), SM_CHECK);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g.grid->GetRowMark(i), SM_CHECK);
        EXPECT_EQ(g.grid->GetColumnMark(i), SM_CHECK);
    }

    // A double click on a square is reported and toggles nothing more than its first click did.
    const size_t before = g.notes.size();
    input::doubleClick(g.view(), g.centre(0, 0));
    EXPECT_EQ(g.symbol(0, 0), SM_EMPTY);
    ASSERT_EQ(g.notes.size(), before + 2);
    EXPECT_EQ(g.notes.back().hdr.code, DGN_DBLCLICK);
}

TEST(CDualGridCtrl, CornerClickSendsMinusOnes)
{
    Grid g;
    input::click(g.view(), QPoint(2, 2));
    ASSERT_EQ(g.notes.size(), 1u);
    EXPECT_EQ(g.notes[0].hdr.code, DGN_HEADERCLICK);
    EXPECT_EQ(g.notes[0].cell, QPoint(-1, -1));
}

TEST(CDualGridCtrl, HeaderHitTestsFollowTheSlant)
{
    Grid g(3, 2);
    const int r = g.grid->GetRowHeaderWidth();
    const int h = g.grid->GetColumnHeaderHeight();
    const int step = g.grid->GetSquareSize() - 1;
    ASSERT_GT(h, 10);
    struct Case
    {
        QPoint pt;
        bool hit;
        QPoint cell;
    };
    // Column c's header runs from x = R + c*step at the bottom to x = R + c*step + H - 1 at the top.
    const Case cases[] = {
        {{r + 1, h - 1}, true, {0, -1}}, // bottom of column 0
        {{r - 2, h - 1}, true, {-1, -1}}, // left of the slant at the bottom: corner
        {{r + h - 2, 1}, true, {0, -1}}, // top of column 0, shifted right by H - 1
        {{r + h - 4, 1}, true, {-1, -1}}, // still the corner up there
        {{r + step + h / 2, h - h / 2}, true, {1, -1}}, // middle of column 1's field
        {{r + 3 * step + h - 1, 1}, false, {}}, // past the last column
        {{r / 2, h + 1}, true, {-1, 0}}, // row header 0
        {{r / 2, h + step + 1}, true, {-1, 1}}, // row header 1
        {{r / 2, h + 2 * step + 1}, false, {}}, // below the last row
        {{r / 2, h / 2}, true, {-1, -1}}, // corner over the row band
        {{r + 5, h + 5}, false, {}}, // a square is no header
    };
    for (const Case& c : cases) {
        QPoint cell(99, 99);
        EXPECT_EQ(g.grid->HitTestOnHeader(c.pt, cell), c.hit) << c.pt.x() << "," << c.pt.y();
        if (c.hit) {
            EXPECT_EQ(cell, c.cell) << c.pt.x() << "," << c.pt.y();
        }
    }
}

TEST(CDualGridCtrl, LayoutWithoutRows)
{
    Grid g(2, 0);
    EXPECT_EQ(g.grid->GetRowHeaderWidth(), 10);
    EXPECT_EQ(g.grid->GetSquareSize(), 10);
    EXPECT_GT(g.grid->GetColumnTextWidth(), 0);
    EXPECT_EQ(g.grid->GetTotalWidth(), 9 * 2 + 10 + g.grid->GetColumnHeaderHeight());
    EXPECT_EQ(g.grid->GetTotalHeight(), g.grid->GetColumnHeaderHeight() + 10);
    g.grid->AddRow("row");
    EXPECT_GT(g.grid->GetSquareSize(), 10);
    g.grid->DeleteRow(0);
    EXPECT_EQ(g.grid->GetSquareSize(), 10);
    EXPECT_EQ(g.grid->GetRowName(0), "");
    EXPECT_EQ(g.grid->GetColumnName(1), "User 1");

    // Positions beyond the count append; -1 appends.
    g.grid->AddColumn("first", 0);
    g.grid->AddColumn("last", 99);
    EXPECT_EQ(g.grid->GetColumnName(0), "first");
    EXPECT_EQ(g.grid->GetColumnName(3), "last");
}

TEST(CDualGridCtrl, KeysMoveTheFocusSquare)
{
    Grid g(30, 40, {250, 200});
    g.grid->setFocus();
    input::click(g.view(), g.centre(0, 0));
    ASSERT_EQ(g.grid->GetFocusCell(), QPoint(0, 0));

    input::key(g.grid, Qt::Key_Right);
    input::key(g.grid, Qt::Key_Down);
    input::key(g.grid, Qt::Key_Down);
    EXPECT_EQ(g.grid->GetFocusCell(), QPoint(1, 2));
    EXPECT_EQ(g.grid->viewport()->mapFromGlobal(QCursor::pos()), g.centre(1, 2)) << "the cursor follows";
    input::key(g.grid, Qt::Key_Left);
    input::key(g.grid, Qt::Key_Left); // stays in column 0
    input::key(g.grid, Qt::Key_Up);
    EXPECT_EQ(g.grid->GetFocusCell(), QPoint(0, 1));

    input::key(g.grid, Qt::Key_Space);
    EXPECT_EQ(g.symbol(0, 1), char(0xFC));
    g.notes.clear();
    input::key(g.grid, Qt::Key_Return);
    EXPECT_EQ(g.symbol(0, 1), SM_EMPTY);
    ASSERT_EQ(g.notes.size(), 2u);
    EXPECT_EQ(g.notes[0].hdr.code, DGN_CLICK);
    EXPECT_EQ(g.notes[1].hdr.code, DGN_DBLCLICK);

    // Page Down moves by the visible rows and keeps the focus square in view.
    const int page = g.grid->GetLastRow() - g.grid->GetFirstRow();
    ASSERT_GT(page, 1);
    input::key(g.grid, Qt::Key_PageDown);
    EXPECT_EQ(g.grid->GetFocusCell(), QPoint(0, 1 + page));
    EXPECT_GT(g.grid->GetScrollY(), 0);
    QPoint cell;
    EXPECT_TRUE(g.grid->HitTestOnSquare(g.centre(0, 1 + page), cell));
    input::key(g.grid, Qt::Key_PageUp);
    input::key(g.grid, Qt::Key_PageUp);
    EXPECT_EQ(g.grid->GetFocusCell(), QPoint(0, 0));

    // With Ctrl: to the edges, scrolled to the ends.
    input::key(g.grid, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(g.grid->GetFocusCell(), QPoint(0, 39));
    EXPECT_EQ(g.grid->GetScrollY(), g.grid->verticalScrollBar()->maximum());
    input::key(g.grid, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(g.grid->GetFocusCell(), QPoint(29, 39));
    EXPECT_EQ(g.grid->GetScrollX(), g.grid->horizontalScrollBar()->maximum());
    input::key(g.grid, Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(g.grid->GetFocusCell(), QPoint(29, 0));
    EXPECT_EQ(g.grid->GetScrollY(), 0);
    input::key(g.grid, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(g.grid->GetFocusCell(), QPoint(0, 0));
    EXPECT_EQ(g.grid->GetScrollX(), 0);
    input::key(g.grid, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(g.grid->GetFocusCell(), QPoint(0, 39));
    input::key(g.grid, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(g.grid->GetFocusCell(), QPoint(0, 0));
}

TEST(CDualGridCtrl, WheelScrollsByLines)
{
    Grid g(5, 60, {250, 300});
    const int step = g.grid->GetSquareSize() - 1;
    const int lines = QGuiApplication::styleHints()->wheelScrollLines();
    ASSERT_GT(lines, 0);
    input::wheel(g.view(), {50, 100}, -120);
    EXPECT_EQ(g.grid->GetScrollY(), lines * step);
    input::wheel(g.view(), {50, 100}, 120);
    EXPECT_EQ(g.grid->GetScrollY(), 0);

    // More lines a notch than rows in view: a page.
    QGuiApplication::styleHints()->setWheelScrollLines(1000);
    ASSERT_EQ(g.grid->GetScrollY(), 0);
    input::wheel(g.view(), {50, 100}, -120);
    EXPECT_EQ(g.grid->GetScrollY(), g.grid->viewport()->height());
    QGuiApplication::styleHints()->setWheelScrollLines(lines);
}

TEST(CDualGridCtrl, HeldBandsStayAndWinTheHitTest)
{
    Grid g(30, 40, {250, 200});
    const int r = g.grid->GetRowHeaderWidth();
    const int h = g.grid->GetColumnHeaderHeight();
    g.grid->OnHScroll(CDualGridCtrl::SB_THUMBPOSITION, 100);
    g.grid->SetFixed(FH_BOTH);
    EXPECT_EQ(g.grid->GetScrollX(), 0) << "held bands scroll the grid home";
    g.grid->OnHScroll(CDualGridCtrl::SB_THUMBPOSITION, 120);
    g.grid->OnVScroll(CDualGridCtrl::SB_THUMBPOSITION, 150);
    ASSERT_EQ(g.grid->GetScrollX(), 120);
    ASSERT_EQ(g.grid->GetScrollY(), 150);

    // The corner and the bands are drawn where they were: the corner's top-left is button face.
    const QImage shot = g.image();
    EXPECT_EQ(rgb(shot, {3, 3}), g.grid->palette().color(QPalette::Button).rgb() & 0xFFFFFF);

    // A click on the held row band hits the row header of the row beside it, never the square beneath.
    const QPoint onRowBand(r / 2, h + 40);
    QPoint cell;
    EXPECT_FALSE(g.grid->HitTestOnSquare(onRowBand, cell));
    ASSERT_TRUE(g.grid->HitTestOnHeader(onRowBand, cell));
    EXPECT_EQ(cell, QPoint(-1, (40 + 150) / (g.grid->GetSquareSize() - 1)));
    input::click(g.view(), onRowBand);
    ASSERT_EQ(g.notes.size(), 1u);
    EXPECT_EQ(g.notes[0].hdr.code, DGN_HEADERCLICK);
    for (int row = 0; row < g.grid->GetRowCount(); ++row)
        for (int c = 0; c < g.grid->GetColumnCount(); ++c) ASSERT_EQ(g.symbol(c, row), SM_EMPTY);

    // The same on the held column band.
    const QPoint onColumnBand(r + 30, h - 3);
    EXPECT_FALSE(g.grid->HitTestOnSquare(onColumnBand, cell));
    ASSERT_TRUE(g.grid->HitTestOnHeader(onColumnBand, cell));
    EXPECT_EQ(cell.y(), -1);
    EXPECT_EQ(cell.x(), (r + 30 + 120 + (h - 3) - h - r + 1) / (g.grid->GetSquareSize() - 1));
    // The corner stays at the top left.
    ASSERT_TRUE(g.grid->HitTestOnHeader({2, 2}, cell));
    EXPECT_EQ(cell, QPoint(-1, -1));

    // A square beside the bands is found under its scrolled place.
    const QPoint inside(r + 20, h + 20);
    ASSERT_TRUE(g.grid->HitTestOnSquare(inside, cell));
    EXPECT_EQ(cell, QPoint((20 + 120) / (g.grid->GetSquareSize() - 1), (20 + 150) / (g.grid->GetSquareSize() - 1)));

    // The row band is drawn at the left edge: inside a row header's face there is button face.
    const int step = g.grid->GetSquareSize() - 1;
    const int row = 150 / step + 2;
    const QPoint face(r - 3, h + row * step - 150 + 2);
    EXPECT_EQ(rgb(g.image(), face), g.grid->palette().color(QPalette::Button).rgb() & 0xFFFFFF);

    // Without held bands the same points lie on squares in grid coordinates.
    g.grid->SetFixed(FH_NONE);
    g.grid->OnHScroll(CDualGridCtrl::SB_THUMBPOSITION, 120);
    g.grid->OnVScroll(CDualGridCtrl::SB_THUMBPOSITION, 150);
    EXPECT_TRUE(g.grid->HitTestOnSquare(onRowBand, cell));
    EXPECT_NE(rgb(g.image(), face), g.grid->palette().color(QPalette::Button).rgb() & 0xFFFFFF);
}

TEST(CDualGridCtrl, HeaderHitTestWithoutHeldBandsWorksInGridCoordinates)
{
    Grid g(30, 40, {250, 200});
    g.grid->OnHScroll(CDualGridCtrl::SB_THUMBPOSITION, 37);
    g.grid->OnVScroll(CDualGridCtrl::SB_THUMBPOSITION, 11);
    const int r = g.grid->GetRowHeaderWidth();
    const int h = g.grid->GetColumnHeaderHeight();
    const int step = g.grid->GetSquareSize() - 1;
    auto floorDiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    // The plain rule: row band first, then the slanted column band, all in grid coordinates.
    auto plain = [&](QPoint pt, QPoint& cell) {
        const int x = pt.x() + 37;
        const int y = pt.y() + 11;
        if (x > 0 && x < r) {
            const int row = floorDiv(y - h, step);
            if (row >= 40) return false;
            cell = row < 0 ? QPoint(-1, -1) : QPoint(-1, row);
            return true;
        }
        if (y <= 0 || y >= h) return false;
        const int column = floorDiv(x + y - h - r + 1, step);
        if (column >= 30) return false;
        cell = column < 0 ? QPoint(-1, -1) : QPoint(column, -1);
        return true;
    };
    for (int y = 0; y < 200; y += 3) {
        for (int x = 0; x < 250; x += 3) {
            QPoint expected(99, 99);
            QPoint got(99, 99);
            const bool hit = plain({x, y}, expected);
            ASSERT_EQ(g.grid->HitTestOnHeader({x, y}, got), hit) << x << "," << y;
            if (hit) {
                ASSERT_EQ(got, expected) << x << "," << y;
            }
        }
    }
}

TEST(CDualGridCtrl, ScrollPositionsAreNotCut)
{
    // Rows enough for a height past 16 bits, whatever size the fonts give a square.
    const int step = Grid(2, 1).grid->GetSquareSize() - 1;
    const int rows = 70000 / step + 100, far = rows - 100;
    Grid g(2, rows, {200, 200});
    ASSERT_GT(g.grid->GetTotalHeight(), 65536);
    g.grid->OnVScroll(CDualGridCtrl::SB_THUMBPOSITION, 40000);
    EXPECT_EQ(g.grid->GetScrollY(), 40000);
    EXPECT_TRUE(g.grid->MakeCellVisible({0, far}));
    EXPECT_GT(g.grid->GetScrollY(), 65000);
    QPoint cell;
    ASSERT_TRUE(g.grid->HitTestOnSquare(g.centre(0, far), cell));
    EXPECT_EQ(cell, QPoint(0, far));
    g.grid->OnVScroll(CDualGridCtrl::SB_BOTTOM);
    EXPECT_EQ(g.grid->GetScrollY(), g.grid->GetTotalHeight() - g.grid->viewport()->height());
    g.grid->setFocus();
    g.grid->OnVScroll(CDualGridCtrl::SB_THUMBPOSITION, 40000);
    input::wheel(g.view(), {50, 100}, -120);
    EXPECT_GT(g.grid->GetScrollY(), 40000);
}

TEST(CDualGridCtrl, PaintsMarksPressedHeadersAndFocusFrame)
{
    Grid g(3, 2);
    const QPalette& pal = g.grid->palette();
    const QColor text = pal.color(QPalette::Text);
    const QRect square = g.grid->SquareRect(1, 0).adjusted(1, 1, -2, -2);
    QImage before = g.image();
    EXPECT_EQ(countColour(before, square, text), 0);

    g.grid->SetItemSymbol(1, 1, SM_CHECK);
    input::click(g.view(), g.centre(1, 0));
    QImage after = g.image();
    // The tick is drawn (anti-aliased edges aside, some pixels carry the full text colour).
    int inked = 0;
    for (int y = square.top(); y <= square.bottom(); ++y)
        for (int x = square.left(); x <= square.right(); ++x)
            if (qGray(after.pixel(x, y)) < 128) ++inked;
    EXPECT_GT(inked, 5);

    // Column 1 is full: its top edge turns from highlight to dark shadow.
    const int h = g.grid->GetColumnHeaderHeight();
    const int left = g.grid->SquareRect(1, 0).left();
    const QPoint topEdge(left + h - 1 + 2, 0);
    EXPECT_EQ(rgb(before, topEdge), pal.color(QPalette::Light).rgb() & 0xFFFFFF);
    EXPECT_EQ(rgb(after, topEdge), pal.color(QPalette::Shadow).rgb() & 0xFFFFFF);
    // Row 0 is not full: its button stays raised; after ticking it, pressed.
    const QRect rowHeader(0, h, g.grid->GetRowHeaderWidth(), g.grid->GetSquareSize() - 1);
    input::click(g.view(), g.centre(0, 0));
    input::click(g.view(), g.centre(2, 0));
    ASSERT_EQ(g.grid->GetRowMark(0), SM_CHECK);
    const QImage pressed = g.image();
    EXPECT_NE(rgb(before, rowHeader.topLeft()), rgb(pressed, rowHeader.topLeft()));

    // The focus frame: dotted, inside the focus square, only with the focus.
    g.grid->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(g.grid->hasFocus());
    const QRect focusSquare = g.grid->SquareRect(2, 0);
    const QImage focused = g.image();
    g.grid->clearFocus();
    QApplication::processEvents();
    const QImage unfocused = g.image();
    const QRect frameLeft(focusSquare.left() + 2, focusSquare.top() + 2, 1, focusSquare.height() - 5);
    EXPECT_GE(countColour(focused, frameLeft, text), frameLeft.height() / 3);
    EXPECT_EQ(countColour(unfocused, frameLeft, text), 0);
}

TEST(CDualGridCtrl, TipNamesRowAndColumn)
{
    Grid g;
    EXPECT_EQ(g.grid->TipText(g.centre(2, 1)), "file1.dss - User 2");
    EXPECT_EQ(g.grid->TipText({1, 1}), "");
}

TEST(CDualGridCtrl, CornerDrawingGoesToTheOwner)
{
    Grid g;
    int calls = 0;
    QObject::connect(g.grid, &CDualGridCtrl::drawNotify, [&](NMDGDRAW* nm) {
        ++calls;
        EXPECT_EQ(nm->hdr.code, DGN_DRAWCORNER);
        EXPECT_TRUE(nm->pDC->hasClipping());
        nm->pDC->fillRect(QRect(0, 0, 1000, 1000), Qt::red); // clipped to the corner
    });
    const QImage shot = g.image();
    EXPECT_GT(calls, 0);
    EXPECT_EQ(rgb(shot, {3, 3}), 0xFF0000u);
    EXPECT_NE(rgb(shot, g.centre(0, 0)), 0xFF0000u);
}

TEST(CDualGridCtrl, FromStaticAndView)
{
    QWidget dialog;
    auto* placeholder = new QLabel(&dialog);
    placeholder->setObjectName("1200");
    placeholder->setGeometry(5, 6, 170, 120);
    CDualGridCtrl grid;
    ASSERT_TRUE(grid.CreateFromStatic(1200, "Grid", &dialog));
    EXPECT_EQ(grid.parentWidget(), &dialog);
    EXPECT_EQ(grid.geometry(), QRect(5, 6, 170, 120));
    EXPECT_EQ(grid.GetDlgCtrlID(), 1200);
    CDualGridCtrl other;
    EXPECT_FALSE(other.CreateFromStatic(1201, "Grid", &dialog));

    CDualGridView view;
    view.resize(220, 140);
    view.show();
    EXPECT_EQ(view.GetGridCtrl().geometry(), QRect(0, 0, 220, 140));
    EXPECT_EQ(view.GetGridCtrl().GetDlgCtrlID(), 1125);
}
