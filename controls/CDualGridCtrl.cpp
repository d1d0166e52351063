/*
 * Draws and runs a scrollable grid of squares with row headers at the left and column headers
 * slanted at 45 degrees above. Names, header marks and squares sit in parallel containers that
 * must keep matching lengths; RecalcLayout turns them and the fonts into pixel sizes, which
 * scrolling, hit tests and painting all share. A click or key goes through a hit test or the focus
 * cell to Notify, and a nonzero answer from the listener stops the grid's own toggling. After a
 * toggle the row, column and table marks are worked out again and Refresh asks for a repaint. Grid
 * coordinates ignore scrolling, so view coordinates are grid coordinates minus the scroll
 * position.
 */
#include "controls/CDualGridCtrl.h"

#include "controls/GuiThread.h"
#include "platform/TextCodec.h"

#include <QApplication>
#include <QCursor>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleHints>
#include <QToolTip>
#include <QWheelEvent>
#include <qdrawutil.h>

#include <cmath>
#include <cstring>

namespace {

// The marks are drawn from a font that has these characters (DejaVu Sans, Debian's fonts-dejavu-core).
const QString kSymbolFace = QStringLiteral("DejaVu Sans");

// Rounds down for negative a too, where plain division rounds towards zero: floorDiv(-1, 25) is
// -((1 + 24) / 25) = -1, while -1 / 25 would be 0 and pass for the first column or row. b must be
// positive.
int floorDiv(int a, int b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Red is in the lowest byte, so 0x0000FF is pure red and 0xFF0000 pure blue; the top byte is
// dropped.
QColor fromColorRef(quint32 cr)
{
    return QColor(int(cr & 0xFF), int((cr >> 8) & 0xFF), int((cr >> 16) & 0xFF));
}

bool validColumnRow(int column, int row, int columns, int rows)
{
    return column >= 0 && column < columns && row >= 0 && row < rows;
}

} // namespace

QChar DualGridCtrl::SymbolGlyph(char symbol)
{
    // Where char is signed, 0xFC arrives as a negative number and would miss its case without the
    // cast to unsigned.
    switch (static_cast<unsigned char>(symbol)) {
    case 0xFC: return QChar(0x2713); // tick
    case 'J': return QChar(0x263A); // smiling face
    case 'L': return QChar(0x2639); // frowning face
    default: return QChar::fromLatin1(symbol);
    }
}

CDualGridCtrl::CDualGridCtrl(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    // Qt no longer erases the viewport before a paint, so paintEvent has to cover every pixel
    // itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(true);
    horizontalScrollBar()->setSingleStep(kLineStep);
    verticalScrollBar()->setSingleStep(kLineStep);
    // The fonts come first because RecalcLayout measures text with them.
    InitFonts();
    RecalcLayout();
}

CDualGridCtrl::~CDualGridCtrl() = default;

// Swaps a mark with its partner, empty with tick and smile with frown, and gives any other mark
// back as it came. The cast to signed char makes 252 and -4 the same mark, so a stored char and an
// int compare alike.
DualGridCtrl::SQAURE_MARK CDualGridCtrl::ToggleSquareMark(int mark)
{
    switch (static_cast<signed char>(mark)) {
    case DualGridCtrl::SM_EMPTY: return DualGridCtrl::SM_CHECK;
    case DualGridCtrl::SM_CHECK: return DualGridCtrl::SM_EMPTY;
    case DualGridCtrl::SM_SMILE: return DualGridCtrl::SM_FROWN;
    case DualGridCtrl::SM_FROWN: return DualGridCtrl::SM_SMILE;
    default: return DualGridCtrl::SQAURE_MARK(mark);
    }
}

// ---- building ----

bool CDualGridCtrl::AddColumn(const QString& name, int pos, bool redraw)
{
    CONTROLS_ASSERT_GUI();
    // Any position outside 0 to the current count, such as -1, appends. Every existing row gets a
    // blank square at the same place as the new name and mark, which keeps the containers in step.
    if (pos < 0 || pos > GetColumnCount()) pos = GetColumnCount();
    for (auto& row : m_ppSquares) row.insert(row.begin() + pos, SQUAREDATA {});
    m_astrColumns.insert(pos, name);
    m_adwColumnMarks.insert(m_adwColumnMarks.begin() + pos, DualGridCtrl::SM_EMPTY);
    // Without redraw the pixel sizes stay as they were, which saves measuring again for each of
    // many additions; the last one should pass redraw so the layout takes them all in.
    if (redraw) {
        RecalcLayout();
        Refresh();
    }
    return true;
}

bool CDualGridCtrl::AddRow(const QString& name, int pos, bool redraw)
{
    CONTROLS_ASSERT_GUI();
    if (pos < 0 || pos > GetRowCount()) pos = GetRowCount();
    // The new row is as wide as the columns known now; columns added later widen it through
    // AddColumn.
    m_ppSquares.insert(m_ppSquares.begin() + pos, std::vector<SQUAREDATA>(size_t(GetColumnCount())));
    m_astrRows.insert(pos, name);
    m_adwRowMarks.insert(m_adwRowMarks.begin() + pos, DualGridCtrl::SM_EMPTY);
    if (redraw) {
        RecalcLayout();
        Refresh();
    }
    return true;
}

void CDualGridCtrl::DeleteColumn(int column)
{
    if (column < 0 || column >= GetColumnCount()) return;
    // The squares go while the index still fits the old columns. The focus cell is not moved; if
    // it now lies outside, Square answers null for it and no frame is drawn.
    for (auto& row : m_ppSquares) row.erase(row.begin() + column);
    m_astrColumns.removeAt(column);
    m_adwColumnMarks.erase(m_adwColumnMarks.begin() + column);
    RecalcLayout();
    Refresh();
}

void CDualGridCtrl::DeleteRow(int row)
{
    if (row < 0 || row >= GetRowCount()) return;
    m_ppSquares.erase(m_ppSquares.begin() + row);
    m_astrRows.removeAt(row);
    m_adwRowMarks.erase(m_adwRowMarks.begin() + row);
    RecalcLayout();
    Refresh();
}

QString CDualGridCtrl::GetColumnName(int column) const
{
    return column >= 0 && column < GetColumnCount() ? m_astrColumns[column] : QString();
}

QString CDualGridCtrl::GetRowName(int row) const
{
    return row >= 0 && row < GetRowCount() ? m_astrRows[row] : QString();
}

bool CDualGridCtrl::GetRowColumnName(int column, int row, QString& rowName, QString& columnName) const
{
    // On failure both output names are left untouched.
    if (!validColumnRow(column, row, GetColumnCount(), GetRowCount())) return false;
    rowName = m_astrRows[row];
    columnName = m_astrColumns[column];
    return true;
}

int CDualGridCtrl::GetColumnMark(int column) const
{
    return column >= 0 && column < GetColumnCount() ? m_adwColumnMarks[size_t(column)] : 0;
}

int CDualGridCtrl::GetRowMark(int row) const
{
    return row >= 0 && row < GetRowCount() ? m_adwRowMarks[size_t(row)] : 0;
}

// ---- squares ----

const SQUAREDATA* CDualGridCtrl::Square(int column, int row) const
{
    if (!validColumnRow(column, row, GetColumnCount(), GetRowCount())) return nullptr;
    return &m_ppSquares[size_t(row)][size_t(column)];
}

SQUAREDATA* CDualGridCtrl::Square(int column, int row)
{
    // Casting const away is sound here because this overload runs only on a non-const grid, so the
    // range check is written once.
    return const_cast<SQUAREDATA*>(std::as_const(*this).Square(column, row));
}

bool CDualGridCtrl::SetItemSymbol(int column, int row, char symbol)
{
    SQUAREDATA* sq = Square(column, row);
    if (!sq) return false;
    // Turns a text square into a symbol square. Symbol 0 makes it blank again. The header marks
    // are not worked out here; that happens on clicks.
    sq->isText = 0;
    std::memset(sq->text, 0, sizeof sq->text);
    sq->text[0] = symbol;
    Refresh();
    return true;
}

bool CDualGridCtrl::GetItemSymbol(int column, int row, char& symbol) const
{
    const SQUAREDATA* sq = Square(column, row);
    if (!sq || sq->isText) return false;
    symbol = sq->text[0];
    return true;
}

bool CDualGridCtrl::SetItemText(int column, int row, const QString& text)
{
    SQUAREDATA* sq = Square(column, row);
    // The limit is tested in characters before conversion, and the copy below is capped in bytes
    // as well, so the converted text can't run past kMaxText.
    if (!sq || text.size() > kMaxText) return false;
    const QByteArray bytes = platform::toWindows1252(text);
    sq->isText = 1;
    // Readers stop at the first zero byte, so the whole buffer is cleared first; otherwise a short
    // text would keep the tail of a longer one. An empty text draws nothing, yet the square still
    // counts as filled for the marks.
    std::memset(sq->text, 0, sizeof sq->text);
    std::memcpy(sq->text, bytes.constData(), size_t(qMin<qsizetype>(bytes.size(), kMaxText)));
    Refresh();
    return true;
}

bool CDualGridCtrl::GetItemText(int column, int row, QString& text) const
{
    const SQUAREDATA* sq = Square(column, row);
    if (!sq || !sq->isText) return false;
    text = platform::fromWindows1252(sq->text, qsizetype(std::strlen(sq->text)));
    return true;
}

bool CDualGridCtrl::SetItemTextColor(int column, int row, long color)
{
    SQUAREDATA* sq = Square(column, row);
    if (!sq) return false;
    // A value with any bit set in its top byte, such as -1, is painted in the palette's text
    // colour instead of a fixed one.
    sq->textColor = quint32(color);
    Refresh();
    return true;
}

bool CDualGridCtrl::GetItemTextColor(int column, int row, long& color) const
{
    const SQUAREDATA* sq = Square(column, row);
    if (!sq) return false;
    color = long(sq->textColor);
    return true;
}

// ---- looks and fonts ----

void CDualGridCtrl::SetBkColor(long color)
{
    // -1 stands for the palette's base colour. The colour shows only around the squares, which
    // paint their own ground.
    m_crBackground = color;
    Refresh();
}

void CDualGridCtrl::SetFontName(const QString& name, bool redraw)
{
    // With redraw off the name is only stored. InitFonts reads all font settings at once, so
    // several can be changed this way and the last call with redraw applies them together.
    m_strFontName = name;
    if (!redraw) return;
    InitFonts();
    RecalcLayout();
    Refresh();
}

void CDualGridCtrl::SetFontSize(int size, bool redraw)
{
    m_nFontSize = size;
    if (!redraw) return;
    InitFonts();
    RecalcLayout();
    Refresh();
}

void CDualGridCtrl::SetSquareFontName(const QString& name, bool redraw)
{
    m_strSquareFontName = name;
    if (!redraw) return;
    InitFonts();
    RecalcLayout();
    Refresh();
}

void CDualGridCtrl::SetSquareFontSize(int size, bool redraw)
{
    m_nSquareFontSize = size;
    if (!redraw) return;
    InitFonts();
    RecalcLayout();
    Refresh();
}

void CDualGridCtrl::InitFonts()
{
    // Each font starts from a fresh object, so nothing set on the previous one carries over.
    m_fontColumn = CFontEx();
    m_fontColumn.SetFaceName(m_strFontName);
    m_fontColumn.SetPointSize(m_nFontSize);
    m_fontColumn.SetWeightBold(true);
    // In tenths of a degree: 450 is 45 degrees. paintEvent turns the painter by this value, and
    // RecalcLayout takes the sine of the same angle, so the two must change together.
    m_fontColumn.SetEscapement(450);
    m_fontColumn.SetOrientation(450);

    m_fontRow = CFontEx();
    m_fontRow.SetFaceName(m_strFontName);
    m_fontRow.SetPointSize(m_nFontSize);
    m_fontRow.SetWeightBold(true);

    m_fontSymbol = CFontEx();
    m_fontSymbol.SetFaceName(kSymbolFace);
    m_fontSymbol.SetPointSize(m_nFontSize + 20);
    m_fontSymbol.SetWeight(0);

    m_fontSquareText = CFontEx();
    m_fontSquareText.SetFaceName(m_strSquareFontName);
    m_fontSquareText.SetPointSize(m_nSquareFontSize);
    m_fontSquareText.SetWeight(0);
}

void CDualGridCtrl::SetRedraw(int redraw)
{
    // A plain switch, not a counter: a single SetRedraw(1) ends any number of earlier SetRedraw(0)
    // calls. Refresh paints only while the value is exactly 1. Scrolling by the bars and focus
    // changes update the viewport directly and don't ask it.
    m_bRedraw = redraw;
    if (redraw) Refresh();
}

void CDualGridCtrl::Refresh()
{
    if (m_bRedraw != 1) return;
    viewport()->update();
}

// ---- layout and scrolling ----

void CDualGridCtrl::RecalcLayout()
{
    const QFontMetrics rowMetrics(m_fontRow);
    int widest = 0;
    for (const QString& name : std::as_const(m_astrRows)) widest = qMax(widest, rowMetrics.horizontalAdvance(name));
    m_nRowHeaderWidth = widest + 10;
    // Square size follows the row font: a height of 16 gives 26. With no rows it is 10, so the
    // step of size - 1 used as a divisor elsewhere never reaches zero.
    m_nSquareSize = (m_astrRows.isEmpty() ? 0 : rowMetrics.height()) + 10;

    const QFontMetrics columnMetrics(m_fontColumn); // measured as if not turned
    int columnText = 0;
    for (const QString& name : std::as_const(m_astrColumns))
        columnText = qMax(columnText, columnMetrics.horizontalAdvance(name + QStringLiteral("WI")));
    m_nColumnTextWidth = columnText;
    // The slanted text reaches up by its length times the sine of 45 degrees: 100 pixels of text
    // give int(70.7) = 70. The two extra letters measured above leave room at the end.
    m_nColumnHeaderHeight = int(columnText * std::sin(0.7853981633975));

    // Neighbouring squares share one border line, so they repeat every size - 1 pixels.
    const int step = m_nSquareSize - 1;
    m_nTotalHeight = step * GetRowCount() + m_nColumnHeaderHeight + 10;
    // The header height is added to the width because the last column's header leans that far to
    // the right. With a step of 25, four columns, a row header of 60 and a header height of 70,
    // the width is 100 + 60 + 70 = 230.
    m_nTotalWidth = step * GetColumnCount() + m_nRowHeaderWidth + m_nColumnHeaderHeight;
    UpdateScrollBars();
}

void CDualGridCtrl::UpdateScrollBars()
{
    const QSize client = viewport()->size();
    horizontalScrollBar()->setPageStep(qMax(1, client.width()));
    // The largest scroll position puts the end of the grid at the edge of the view: 500 pixels of
    // grid in a view of 300 give 0 to 200. A grid that fits gives 0 to 0.
    horizontalScrollBar()->setRange(0, qMax(0, m_nTotalWidth - client.width()));
    verticalScrollBar()->setPageStep(qMax(1, client.height()));
    verticalScrollBar()->setRange(0, qMax(0, m_nTotalHeight - client.height()));
}

int CDualGridCtrl::GetScrollX() const
{
    return horizontalScrollBar()->value();
}

int CDualGridCtrl::GetScrollY() const
{
    return verticalScrollBar()->value();
}

// How far the header bands have moved with the scrolling. An axis held in place gives 0, so its
// band stays put while the squares slide; otherwise the band moves by the full scroll position.
// Painting and hit tests both subtract or add this, which keeps them in agreement.
QPoint CDualGridCtrl::FixedOffset() const
{
    return {(m_eFixed & DualGridCtrl::FH_ROWS) ? 0 : GetScrollX(),
        (m_eFixed & DualGridCtrl::FH_COLUMNS) ? 0 : GetScrollY()};
}

void CDualGridCtrl::OnHScroll(int code, int pos)
{
    OnScroll(Qt::Horizontal, code, pos);
}

void CDualGridCtrl::OnVScroll(int code, int pos)
{
    OnScroll(Qt::Vertical, code, pos);
}

// Works out the new position for one axis and clamps it. The same codes serve both directions, so
// SB_TOP means the left end on the horizontal bar. A code not listed changes nothing.
void CDualGridCtrl::OnScroll(Qt::Orientation orientation, int code, int pos)
{
    QScrollBar* bar = orientation == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar();
    const int maximum = (orientation == Qt::Horizontal ? m_nTotalWidth : m_nTotalHeight) - 1;
    const int page = orientation == Qt::Horizontal ? viewport()->width() : viewport()->height();
    int position = bar->value();
    switch (code) {
    case SB_LINEUP: position -= kLineStep; break;
    case SB_LINEDOWN: position += kLineStep; break;
    case SB_PAGEUP: position -= page; break;
    case SB_PAGEDOWN: position += page; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: position = pos; break;
    case SB_TOP: position = 0; break;
    case SB_BOTTOM: position = maximum - page + 1; break;
    default: return;
    }
    // The last position is total - page: with a total of 500 and a page of 300, 499 - 300 + 1 =
    // 200. The test for below 0 must come second, because a grid smaller than the view gives a
    // negative result here.
    if (position + page - 1 > maximum) position = maximum - page + 1;
    if (position < 0) position = 0;
    // The range is renewed before the value is set, since the bar clamps the value to whatever
    // range it has.
    UpdateScrollBars();
    bar->setValue(position);
    Refresh();
}

void CDualGridCtrl::SetFixed(DualGridCtrl::FIXED_HEADER fixed)
{
    m_eFixed = fixed;
    // At position 0 held and moving bands stand in the same place, so switching the mode there
    // makes no header jump.
    OnHScroll(SB_THUMBPOSITION, 0);
    OnVScroll(SB_THUMBPOSITION, 0);
}

void CDualGridCtrl::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The ranges depend on the viewport's size, so they are worked out again after each resize.
    UpdateScrollBars();
    if (GetColumnCount() || GetRowCount()) Refresh();
}

void CDualGridCtrl::scrollContentsBy(int, int)
{
    // Everything is repainted instead of shifting the pixels, because a held header must stay
    // while the squares move.
    viewport()->update();
}

// In grid coordinates; callers subtract the scroll position. With a row header of 60, a header
// height of 70 and a step of 25, column 2, row 1 starts at (110, 95) and is 25 by 25, its right
// and bottom border lines included.
QRect CDualGridCtrl::SquareRect(int column, int row) const
{
    const int step = m_nSquareSize - 1;
    return {m_nRowHeaderWidth + column * step, m_nColumnHeaderHeight + row * step, step, step};
}

// Scrolls by whole squares until the cell lies clear of the header bands and inside the view. True
// when a scroll was needed; false also for a cell outside the grid.
bool CDualGridCtrl::MakeCellVisible(const QPoint& cell)
{
    if (!Square(cell.x(), cell.y())) return false;
    const QPoint fixed = FixedOffset();
    // The area left for squares, without the parts of the header bands that are still in view.
    QRect area = viewport()->rect();
    area.setLeft(qMax(0, m_nRowHeaderWidth - fixed.x()));
    area.setTop(qMax(0, m_nColumnHeaderHeight - fixed.y()));
    const QRect sq = SquareRect(cell.x(), cell.y()).translated(-GetScrollX(), -GetScrollY());
    const int w = sq.width();
    const int h = sq.height();
    // The loops below advance by w and h, so a size of zero would never let them end.
    if (w <= 0 || h <= 0) return false;

    const int areaRight = area.left() + area.width();
    const int areaBottom = area.top() + area.height();
    // dx is how far the picture must move: negative moves it left, which means a higher scroll
    // position. In an area from 60 to 300, a square of width 25 at 310 ends at 335, so dx becomes
    // -50 and the scroll position grows by 50. The left edge is tested last and so wins when the
    // area is narrower than a square.
    int dx = 0;
    while (sq.left() + w + dx > areaRight) dx -= w;
    if (area.width() > 0)
        while (sq.left() + dx < area.left()) dx += w;
    int dy = 0;
    while (sq.top() + h + dy > areaBottom) dy -= h;
    if (area.height() > 0)
        while (sq.top() + dy < area.top()) dy += h;

    if (dx) OnHScroll(SB_THUMBPOSITION, GetScrollX() - dx);
    if (dy) OnVScroll(SB_THUMBPOSITION, GetScrollY() - dy);
    return dx || dy;
}

// ---- hit tests ----

namespace {

// The square under a point in grid coordinates, ignoring the header bands.
bool squareAtGrid(int gx, int gy, int r, int h, int p, int columns, int rows, int& column, int& row)
{
    const int dx = gx - r;
    const int dy = gy - h;
    // Tested before dividing, because -1 / 25 is 0 and would count as the first square.
    if (dx < 0 || dy < 0) return false;
    column = dx / (p - 1);
    row = dy / (p - 1);
    return column < columns && row < rows;
}

} // namespace

bool CDualGridCtrl::HitTestOnSquare(QPoint pt, QPoint& cell) const
{
    int column = 0;
    int row = 0;
    // Goes through local variables so that cell stays unchanged on a miss.
    if (!HitTestOnSquare(pt, column, row)) return false;
    cell = QPoint(column, row);
    return true;
}

bool CDualGridCtrl::HitTestOnSquare(const QPoint& pt, int& column, int& row) const
{
    // A header band held in place covers the squares beneath it.
    const QPoint fixed = FixedOffset();
    if (pt.x() < m_nRowHeaderWidth - fixed.x() || pt.y() < m_nColumnHeaderHeight - fixed.y()) return false;
    return squareAtGrid(pt.x() + GetScrollX(), pt.y() + GetScrollY(), m_nRowHeaderWidth, m_nColumnHeaderHeight,
        m_nSquareSize, GetColumnCount(), GetRowCount(), column, row);
}

// Answers with the cell a header stands for: (column, -1) for a column, (-1, row) for a row and
// (-1, -1) for the corner, meaning the whole table. False beyond the last column or row and
// outside the bands.
bool CDualGridCtrl::HitTestOnHeader(QPoint pt, QPoint& cell) const
{
    const int r = m_nRowHeaderWidth;
    const int h = m_nColumnHeaderHeight;
    const int step = m_nSquareSize - 1;
    const QPoint fixed = FixedOffset();
    // Each band is where it is drawn: the corner at the fixed offset, the column band scrolled sideways,
    // the row band scrolled up and down. The corner lies over both bands, the column band over the row band.
    const int cx = pt.x() + fixed.x();
    const int cy = pt.y() + fixed.y();
    // The corner is a box over the row headers plus a slanted piece to its right, bounded by the
    // line where cx + cy equals h + r - 1. That line is the left side of the first column's header
    // when nothing is scrolled sideways.
    const bool inCorner = (cx > 0 && cx < r) ? cy - h < 0 : (cy > 0 && cy < h && cx + cy - h - r + 1 < 0);
    if (inCorner) {
        cell = QPoint(-1, -1);
        return true;
    }
    if (cy > 0 && cy < h) {
        // Undoes the slant: a header's left side lies h - 1 - cy pixels further right at height
        // cy. With r 60, h 70, step 25 and no scrolling, x 140 at cy 20 gives 31, column 1, but at
        // cy 69 it gives 80, column 3.
        const int column = floorDiv(pt.x() + GetScrollX() + cy - h - r + 1, step);
        if (column >= GetColumnCount()) return false;
        cell = column < 0 ? QPoint(-1, -1) : QPoint(column, -1);
        return true;
    }
    if (cx > 0 && cx < r) {
        const int row = floorDiv(pt.y() + GetScrollY() - h, step);
        if (row >= GetRowCount()) return false;
        cell = row < 0 ? QPoint(-1, -1) : QPoint(-1, row);
        return true;
    }
    return false;
}

// The row at the top edge of the view, even when a held header band covers it. With a scroll of
// 150, h 70 and a step of 25 that is 80 / 25 = row 3. While the top edge is still in the header
// the probe misses and 0 is right; any other miss also gives 0, which only makes painting start
// earlier.
int CDualGridCtrl::GetFirstRow() const
{
    int column = 0;
    int row = 0;
    return squareAtGrid(m_nRowHeaderWidth + 1 + GetScrollX(), GetScrollY(), m_nRowHeaderWidth, m_nColumnHeaderHeight,
               m_nSquareSize, GetColumnCount(), GetRowCount(), column, row)
        ? row
        : 0;
}

int CDualGridCtrl::GetFirstColumn() const
{
    int column = 0;
    int row = 0;
    return squareAtGrid(GetScrollX(), m_nColumnHeaderHeight + 1 + GetScrollY(), m_nRowHeaderWidth,
               m_nColumnHeaderHeight, m_nSquareSize, GetColumnCount(), GetRowCount(), column, row)
        ? column
        : 0;
}

// One past the last row in view, for use as a loop end. A view 300 high without scrolling, with h
// 70 and a step of 25, reaches 230 / 25 = row 9, so 10. When the bottom edge lies below the grid
// the probe misses and all rows count.
int CDualGridCtrl::GetLastRow() const
{
    int column = 0;
    int row = 0;
    if (!squareAtGrid(m_nRowHeaderWidth + 1 + GetScrollX(), viewport()->height() + GetScrollY(), m_nRowHeaderWidth,
            m_nColumnHeaderHeight, m_nSquareSize, GetColumnCount(), GetRowCount(), column, row))
        return GetRowCount();
    return qMin(row + 1, GetRowCount());
}

int CDualGridCtrl::GetLastColumn() const
{
    int column = 0;
    int row = 0;
    if (!squareAtGrid(viewport()->width() + GetScrollX(), m_nColumnHeaderHeight + 1 + GetScrollY(), m_nRowHeaderWidth,
            m_nColumnHeaderHeight, m_nSquareSize, GetColumnCount(), GetRowCount(), column, row))
        return GetColumnCount();
    return qMin(column + 1, GetColumnCount());
}

// ---- marks and clicks ----

void CDualGridCtrl::RecalcColumnMark(int column)
{
    const auto mark = static_cast<signed char>(m_adwColumnMarks[size_t(column)]);
    if (mark != DualGridCtrl::SM_EMPTY && mark != DualGridCtrl::SM_CHECK) return;
    bool full = true;
    for (const auto& row : m_ppSquares)
        if (!row[size_t(column)].isText && row[size_t(column)].text[0] == 0) full = false;
    m_adwColumnMarks[size_t(column)] = full ? DualGridCtrl::SM_CHECK : DualGridCtrl::SM_EMPTY;
}

void CDualGridCtrl::RecalcRowMark(int row)
{
    const auto mark = static_cast<signed char>(m_adwRowMarks[size_t(row)]);
    if (mark != DualGridCtrl::SM_EMPTY && mark != DualGridCtrl::SM_CHECK) return;
    bool full = true;
    for (const SQUAREDATA& sq : m_ppSquares[size_t(row)])
        if (!sq.isText && sq.text[0] == 0) full = false;
    m_adwRowMarks[size_t(row)] = full ? DualGridCtrl::SM_CHECK : DualGridCtrl::SM_EMPTY;
}

void CDualGridCtrl::RecalcTableMark()
{
    // The same rule as for rows and columns, taken over every square: one blank symbol square is
    // enough to clear the tick.
    const auto mark = static_cast<signed char>(m_nTableMark);
    if (mark != DualGridCtrl::SM_EMPTY && mark != DualGridCtrl::SM_CHECK) return;
    bool full = true;
    for (const auto& row : m_ppSquares)
        for (const SQUAREDATA& sq : row)
            if (!sq.isText && sq.text[0] == 0) full = false;
    m_nTableMark = full ? DualGridCtrl::SM_CHECK : DualGridCtrl::SM_EMPTY;
}

// The record lives on this stack frame and its result is read as soon as emit returns, so
// listeners must be connected directly, not queued. With no listener the record's initial result
// is returned.
long CDualGridCtrl::Notify(int code, const QPoint& cell)
{
    NMDGCLICK nm;
    nm.hdr = {this, m_nID, code};
    nm.cell = cell;
    emit clickNotify(&nm);
    return nm.result;
}

void CDualGridCtrl::ClickSquare(const QPoint& cell)
{
    SQUAREDATA* sq = Square(cell.x(), cell.y());
    if (!sq) return;
    // The listener is asked before the toggle and so still sees the old symbol; a nonzero answer
    // leaves the square and all marks as they are.
    if (Notify(DGN_CLICK, cell) != 0) return;
    // A text square has no mark to toggle, but its click is notified all the same.
    if (!sq->isText) sq->text[0] = char(ToggleSquareMark(static_cast<signed char>(sq->text[0])));
    // The clicked square can change just these three marks, so the other rows and columns needn't
    // be looked at.
    RecalcColumnMark(cell.x());
    RecalcRowMark(cell.y());
    RecalcTableMark();
    Refresh();
}

void CDualGridCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        const QPoint pt = event->position().toPoint();
        QPoint cell;
        if (HitTestOnSquare(pt, cell)) {
            // The frame goes off and on again so that DrawFocusFrame sees a change and repaints.
            // The focus moves before the click is notified, so a listener finds the new cell in
            // place.
            DrawFocusFrame(false);
            m_ptFocus = cell;
            MakeCellVisible(cell);
            DrawFocusFrame(true);
            ClickSquare(cell);
        } else if (HitTestOnHeader(pt, cell)) {
            DrawFocusFrame(false);
            // A header click leaves the focus cell where it was; a listener that answers nonzero
            // leaves the frame hidden.
            if (Notify(DGN_HEADERCLICK, cell) == 0) DrawFocusFrame(true);
        }
    }
    event->accept(); // the grid's own: not passed on to the dialog
}

void CDualGridCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The first click of the pair was handled as a click; this is no second one.
    if (event->button() != Qt::LeftButton) return;
    const QPoint pt = event->position().toPoint();
    QPoint cell;
    if (HitTestOnSquare(pt, cell)) {
        // A double click on a square is only reported; its answer is not used and nothing is
        // toggled.
        Notify(DGN_DBLCLICK, cell);
        return;
    }
    if (!HitTestOnHeader(pt, cell) || Notify(DGN_HEADERDBLCLICK, cell) != 0) return;

    SetRedraw(0);
    // Toggles just the squares that equal the header's own mark. With an empty header, blank
    // squares become ticked and ticked ones stay; with a ticked header, the ticks go and smiles
    // stay. Text squares are passed over.
    auto toggleIfEqual = [](SQUAREDATA& sq, int mark) {
        if (!sq.isText && static_cast<signed char>(sq.text[0]) == static_cast<signed char>(mark))
            sq.text[0] = char(ToggleSquareMark(mark));
    };
    if (cell.x() >= 0) {
        const int mark = m_adwColumnMarks[size_t(cell.x())];
        for (auto& row : m_ppSquares) toggleIfEqual(row[size_t(cell.x())], mark);
        // The column's own mark is toggled directly, while the marks of the rows crossing it are
        // worked out from their squares.
        m_adwColumnMarks[size_t(cell.x())] = ToggleSquareMark(mark);
        for (int r = 0; r < GetRowCount(); ++r) RecalcRowMark(r);
        RecalcTableMark();
    } else if (cell.y() >= 0) {
        // Read once before the loop, so all squares are compared with the old mark and not with
        // the toggled one.
        const int mark = m_adwRowMarks[size_t(cell.y())];
        for (SQUAREDATA& sq : m_ppSquares[size_t(cell.y())]) toggleIfEqual(sq, mark);
        m_adwRowMarks[size_t(cell.y())] = ToggleSquareMark(mark);
        for (int c = 0; c < GetColumnCount(); ++c) RecalcColumnMark(c);
        RecalcTableMark();
    } else {
        const int mark = m_nTableMark;
        for (auto& row : m_ppSquares)
            for (SQUAREDATA& sq : row) toggleIfEqual(sq, mark);
        m_nTableMark = ToggleSquareMark(mark);
        // Every row and column may have changed, so all their marks are worked out; the table's
        // own mark was already toggled above.
        for (int r = 0; r < GetRowCount(); ++r) RecalcRowMark(r);
        for (int c = 0; c < GetColumnCount(); ++c) RecalcColumnMark(c);
    }
    SetRedraw(1);
}

// ---- keyboard and wheel ----

void CDualGridCtrl::MoveFocus(const QPoint& to)
{
    // The tip names the square that was under the cursor, which the move makes out of date.
    QToolTip::hideText();
    // Off and on is needed even when the frame is already shown: DrawFocusFrame(true) alone would
    // find no change and skip the repaint at the new cell.
    DrawFocusFrame(false);
    m_ptFocus = to;
    MakeCellVisible(to);
    DrawFocusFrame(true);
}

bool CDualGridCtrl::event(QEvent* event)
{
    // Return and the arrows belong to the grid, not to the dialog's navigation or default button.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt send the key as an ordinary key press, which
        // keyPressEvent then handles.
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down: event->accept(); return true;
        default: break;
        }
    }
    return QAbstractScrollArea::event(event);
}

void CDualGridCtrl::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        OnKeyDown(event->key(), event->modifiers() & Qt::ControlModifier);
        event->accept();
        return;
    // Keys the grid doesn't use go to the base class, so Escape, for example, can still reach the
    // dialog.
    default: QAbstractScrollArea::keyPressEvent(event);
    }
}

// Moves the focus or clicks the focus cell. A plain arrow at the edge does nothing; with Ctrl, the
// page keys and the vertical arrows both go to the first or last row.
void CDualGridCtrl::OnKeyDown(int key, bool ctrl)
{
    const QPoint f = m_ptFocus;
    const int lastRow = GetRowCount() - 1;
    const int lastColumn = GetColumnCount() - 1;
    QPoint to = f;
    bool moved = false;

    // Ctrl jumps to an edge: the focus moves there and the grid scrolls to that end.
    auto jump = [&](QPoint target, Qt::Orientation orientation, int code) {
        QToolTip::hideText();
        DrawFocusFrame(false);
        m_ptFocus = target;
        // Scrolls to the very end of the axis instead of just far enough for the cell, so going to
        // the top also brings back a header that had scrolled away.
        OnScroll(orientation, code, 0);
        DrawFocusFrame(true);
        moved = true;
    };
    auto step = [&](QPoint target) {
        MoveFocus(target);
        moved = true;
    };

    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        ClickSquare(f);
        // Enter acts as a click followed by a double click. The cell is looked up again because
        // the listener to the click may have changed the grid.
        if (Square(f.x(), f.y())) Notify(DGN_DBLCLICK, f);
        return;
    case Qt::Key_Space: ClickSquare(f); return;
    case Qt::Key_PageUp:
        if (ctrl)
            jump({f.x(), 0}, Qt::Vertical, SB_TOP);
        else {
            // A page is the number of rows in view: with the first at 3 and the end at 13, the
            // focus moves 10 rows, stopping at row 0.
            to.setY(qMax(0, f.y() - (GetLastRow() - GetFirstRow())));
            step(to);
        }
        break;
    case Qt::Key_PageDown:
        if (ctrl)
            jump({f.x(), qMax(0, lastRow)}, Qt::Vertical, SB_BOTTOM);
        else {
            // The outer qMax matters for a grid without rows, where lastRow is -1 and the focus
            // must still stay at 0.
            to.setY(qMax(0, qMin(lastRow, f.y() + (GetLastRow() - GetFirstRow()))));
            step(to);
        }
        break;
    case Qt::Key_Left:
        if (ctrl)
            jump({0, f.y()}, Qt::Horizontal, SB_TOP);
        else if (f.x() > 0)
            step({f.x() - 1, f.y()});
        break;
    case Qt::Key_Right:
        if (ctrl)
            jump({qMax(0, lastColumn), f.y()}, Qt::Horizontal, SB_BOTTOM);
        else if (f.x() < lastColumn)
            step({f.x() + 1, f.y()});
        break;
    case Qt::Key_Up:
        if (ctrl)
            jump({f.x(), 0}, Qt::Vertical, SB_TOP);
        else if (f.y() > 0)
            step({f.x(), f.y() - 1});
        break;
    case Qt::Key_Down:
        if (ctrl)
            jump({f.x(), qMax(0, lastRow)}, Qt::Vertical, SB_BOTTOM);
        else if (f.y() < lastRow)
            step({f.x(), f.y() + 1});
        break;
    default: return;
    }
    if (moved) {
        // Worked out after the scrolling, so the mouse cursor lands on the square's final place.
        // Here it follows the focus: a square at 110 with width 25 gives the centre (110 + 110 +
        // 25) / 2 = 122.
        const QRect sq = SquareRect(m_ptFocus.x(), m_ptFocus.y()).translated(-GetScrollX(), -GetScrollY());
        const QPoint centre((sq.left() + sq.left() + sq.width()) / 2, (sq.top() + sq.top() + sq.height()) / 2);
        QCursor::setPos(viewport()->mapToGlobal(centre));
    }
}

void CDualGridCtrl::wheelEvent(QWheelEvent* event)
{
    const int lines = QGuiApplication::styleHints()->wheelScrollLines();
    const int delta = event->angleDelta().y();
    if (lines != 0 && delta != 0) {
        // A negative setting, or more lines than there are rows in view, scrolls by a whole page
        // instead.
        if (lines < 0 || lines > GetLastRow() - GetFirstRow())
            OnVScroll(delta > 0 ? SB_PAGEUP : SB_PAGEDOWN);
        else
            OnVScroll(SB_THUMBPOSITION, GetScrollY() - (delta * lines / 120) * (m_nSquareSize - 1));
    }
    // Accepted even when nothing moved, so the wheel never scrolls a window around the grid.
    event->accept();
}

// ---- focus frame and tool tips ----

QRect CDualGridCtrl::FocusFrameRect() const
{
    const QPoint fixed = FixedOffset();
    const QRect sq = SquareRect(m_ptFocus.x(), m_ptFocus.y()).translated(-GetScrollX(), -GetScrollY());
    int left = qMax(sq.left() + 2, m_nRowHeaderWidth - fixed.x());
    int top = qMax(sq.top() + 2, m_nColumnHeaderHeight - fixed.y());
    const int right = sq.left() + sq.width() - 3; // exclusive
    const int bottom = sq.top() + sq.height() - 3; // exclusive
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void CDualGridCtrl::DrawFocusFrame(bool shown)
{
    if (m_bFrameShown == shown) return;
    m_bFrameShown = shown;
    viewport()->update();
}

void CDualGridCtrl::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Set directly, not through DrawFocusFrame, because the repaint is needed even if the flag
    // already had this value: paintEvent also asks hasFocus.
    m_bFrameShown = true;
    viewport()->update();
}

void CDualGridCtrl::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    m_bFrameShown = false;
    viewport()->update();
}

QString CDualGridCtrl::TipText(const QPoint& pt)
{
    // A box of 7 by 7 pixels around the cursor; once the mouse leaves it, Qt hides the tip, so the
    // next one can name another square.
    m_rcTipArea = QRect(pt - QPoint(3, 3), pt + QPoint(3, 3));
    QPoint cell;
    if (!HitTestOnSquare(pt, cell)) return {};
    // Both names go into one arg call, which fills the places together, so a row name containing
    // "%2" is not itself replaced.
    return QStringLiteral("%1 - %2").arg(m_astrRows[cell.y()], m_astrColumns[cell.x()]).left(79);
}

bool CDualGridCtrl::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString text = TipText(help->pos());
        // Off the squares, or between empty results, a tip left from before is taken away.
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport(), m_rcTipArea, 30000);
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// ---- painting ----

namespace {

struct EdgeColours
{
    QColor highlight, dkShadow, light, shadow;
};

// The 3D edge of the corner or a column header, P0 bottom left, P1 top left, P2 top right, P3 bottom right.
void drawSlantEdge(QPainter& p, const QPoint q[4], bool pressed, bool corner, const EdgeColours& c)
{
    const QColor outerLight = pressed ? c.dkShadow : c.highlight;
    const QColor outerDark = pressed ? c.highlight : c.dkShadow;
    const QColor innerLight = pressed ? c.shadow : c.light;
    const QColor innerDark = pressed ? c.light : c.shadow;
    p.setPen(outerLight);
    p.drawPolyline(QPolygon({q[0], q[1], q[2]}));
    p.setPen(outerDark);
    p.drawPolyline(QPolygon({q[2], q[3], QPoint(q[0].x() - 1, q[0].y())}));
    // One pixel inside the outer line. The corner's left side is upright, so one step right is
    // enough; a column header's side has itself moved one pixel right on the line above, so its
    // point needs two.
    const QPoint a = corner ? QPoint(q[0].x() + 1, q[0].y() - 1) : QPoint(q[0].x() + 2, q[0].y() - 1);
    const QPoint b = corner ? QPoint(q[1].x() + 1, q[1].y() + 1) : QPoint(q[1].x(), q[1].y() + 1);
    const QPoint d(q[2].x() - 2, q[2].y() + 1);
    p.setPen(innerLight);
    p.drawPolyline(QPolygon({a, b, d}));
    p.setPen(innerDark);
    const QPoint end = corner ? QPoint(q[0].x(), q[0].y() - 1) : QPoint(q[0].x() + 1, q[0].y() - 1);
    p.drawPolyline(QPolygon({d, QPoint(q[3].x(), q[3].y() - 1), end}));
}

} // namespace

// Paints from front to back: corner, column headers, row headers, squares. After each part its
// area is taken out of the clip, so what comes later can't cover it; this gives the same overlap
// that the header hit test assumes.
void CDualGridCtrl::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    const QPalette& pal = palette();
    const int r = m_nRowHeaderWidth;
    const int h = m_nColumnHeaderHeight;
    const int size = m_nSquareSize;
    const int step = size - 1;
    const int sx = GetScrollX();
    const int sy = GetScrollY();
    const QPoint fixed = FixedOffset();
    const QRect client = viewport()->rect();
    const EdgeColours edge {pal.color(QPalette::Light), pal.color(QPalette::Shadow), pal.color(QPalette::Midlight),
        pal.color(QPalette::Dark)};

    // Fills the whole viewport, as Qt doesn't erase it.
    p.fillRect(client, m_crBackground == -1 ? pal.color(QPalette::Base) : fromColorRef(quint32(m_crBackground)));
    const int firstRow = GetFirstRow();
    const int lastRow = GetLastRow();
    const int firstColumn = GetFirstColumn();
    const int lastColumn = GetLastColumn();

    // Corner.
    const QPoint corner[4]
        = {QPoint(0, h - 1) - fixed, QPoint(0, 0) - fixed, QPoint(r + h - 2, 0) - fixed, QPoint(r - 1, h - 1) - fixed};
    const QPolygon cornerPolygon(QList<QPoint>(std::begin(corner), std::end(corner)));
    QPainterPath cornerPath;
    cornerPath.addPolygon(cornerPolygon);
    cornerPath.closeSubpath();
    p.fillPath(cornerPath, pal.color(QPalette::Button));
    drawSlantEdge(p, corner, static_cast<signed char>(m_nTableMark) != DualGridCtrl::SM_EMPTY, true, edge);

    const QPolygon cornerClip(
        {corner[0] + QPoint(0, 1), corner[1], corner[2] + QPoint(1, 0), corner[3] + QPoint(0, 1)});
    const QRegion cornerRegion = QRegion(cornerClip).intersected(client);
    if (!cornerRegion.isEmpty()) {
        NMDGDRAW nm;
        nm.hdr = {this, m_nID, DGN_DRAWCORNER};
        // The upright part of the corner, inset by 2 pixels to spare the edge: with r 60 and h 70
        // and no offset it runs from (2, 2) to (59, 67).
        nm.rc = QRect(QPoint(0, 0) - fixed, QPoint(r + 2, h) - fixed - QPoint(1, 1)).adjusted(2, 2, -2, -2);
        nm.pDC = &p;
        // The listener draws with this very painter, so its pen, font and clip changes are undone
        // afterwards and its drawing is held to the corner.
        p.save();
        p.setClipRegion(cornerRegion);
        emit drawNotify(&nm);
        p.restore();
    }
    QRegion clip = QRegion(client).subtracted(QRegion(cornerPolygon));
    p.setClipRegion(clip);

    // Column headers, from three before the first visible one: their slant reaches into view.
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFontMetrics columnMetrics(m_fontColumn);
    for (int c = qMax(0, firstColumn - 3); c < lastColumn; ++c) {
        const int left = r + c * step - sx;
        const int right = left + size - 1;
        const int top = -fixed.y();
        const int bottom = h - 1 - fixed.y();
        // Both sides lean right by the band's height less one, which is 45 degrees. With r 60, h
        // 70, size 26 and no scrolling, column 1 has its corners at (85, 69), (154, 0), (178, 0)
        // and (109, 69).
        const QPoint q[4] = {QPoint(left, bottom), QPoint(left + bottom - top, top),
            QPoint(right - 1 + bottom - top, top), QPoint(right - 1, bottom)};
        QPainterPath path;
        path.addPolygon(QPolygon(QList<QPoint>(std::begin(q), std::end(q))));
        path.closeSubpath();
        p.fillPath(path, pal.color(QPalette::Button));
        drawSlantEdge(
            p, q, static_cast<signed char>(m_adwColumnMarks[size_t(c)]) != DualGridCtrl::SM_EMPTY, false, edge);

        // The name runs up to the right along the field, from the bottom of its box.
        const int textLeft = left + 2 + (size - 10) / 2;
        const int textBottom = bottom + size / 2 - 4;
        p.save();
        p.setFont(m_fontColumn);
        p.setPen(pal.color(QPalette::WindowText));
        p.translate(textLeft, textBottom - columnMetrics.height());
        // Positive angles turn clockwise in QPainter, so the sign is reversed to make the name
        // rise to the right.
        p.rotate(-m_fontColumn.GetEscapement() / 10.0);
        // drawText takes the baseline, which lies one ascent below the top of the text box at the
        // origin.
        p.drawText(0, columnMetrics.ascent(), m_astrColumns[c]);
        p.restore();
    }
    // Takes out the band over the full width, also past the last column. Its height is what
    // remains in view, 0 once it has scrolled away.
    clip -= QRegion(0, 0, client.width(), qMax(0, h - fixed.y()));
    p.setClipRegion(clip);

    // Row headers.
    p.setFont(m_fontRow);
    for (int row = firstRow; row < lastRow; ++row) {
        // The header moves with its row vertically but follows the fixed offset sideways. A row
        // whose mark is not empty is drawn pressed in.
        const QRect rect(-fixed.x(), h + row * step - sy, r, step);
        const QBrush face = pal.button();
        qDrawWinButton(
            &p, rect, pal, static_cast<signed char>(m_adwRowMarks[size_t(row)]) != DualGridCtrl::SM_EMPTY, &face);
        p.setPen(pal.color(QPalette::ButtonText));
        p.drawText(rect.adjusted(5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_astrRows[row]);
    }
    clip -= QRegion(0, 0, qMax(0, r - fixed.x()), client.height());
    p.setClipRegion(clip);

    // Squares.
    const QColor frame = pal.color(QPalette::WindowText);
    for (int row = firstRow; row < lastRow; ++row) {
        for (int c = qMax(0, firstColumn); c < lastColumn; ++c) {
            const SQUAREDATA& sq = m_ppSquares[size_t(row)][size_t(c)];
            const QRect rect = SquareRect(c, row).translated(-sx, -sy);
            p.fillRect(rect, pal.color(QPalette::Base));
            p.setPen(frame);
            // Each square draws just its right and bottom lines; its left and top ones belong to
            // its neighbours or the headers, so shared borders stay one pixel wide.
            p.drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
            p.drawLine(rect.right(), rect.bottom(), rect.left() - 1, rect.bottom());
            if (sq.text[0] == 0) continue;
            p.setPen((sq.textColor & 0xFF000000u) ? pal.color(QPalette::Text) : fromColorRef(sq.textColor));
            if (sq.isText) {
                p.setFont(m_fontSquareText);
                p.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine,
                    platform::fromWindows1252(sq.text, qsizetype(std::strlen(sq.text))));
            } else {
                p.setFont(m_fontSymbol);
                p.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, QString(DualGridCtrl::SymbolGlyph(sq.text[0])));
            }
        }
    }
    // The frame can be drawn unclipped because FocusFrameRect already keeps it out of the header
    // bands.
    p.setClipping(false);

    if (hasFocus() && m_bFrameShown && Square(m_ptFocus.x(), m_ptFocus.y())) {
        const QRect focus = FocusFrameRect();
        if (focus.isValid()) {
            p.setPen(QPen(pal.color(QPalette::Text), 1, Qt::DotLine));
            // With a pen one pixel wide drawRect covers one pixel more than the rectangle's width
            // and height, hence the reduction.
            p.drawRect(focus.adjusted(0, 0, -1, -1));
        }
    }
}
