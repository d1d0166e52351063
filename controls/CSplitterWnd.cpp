/*
 * Divides its area into a grid of panes with draggable bars between them. CreateStatic fixes the
 * grid, CreateView or SetPane fills the cells, and RecalcLayout turns ideal sizes into current
 * sizes and places the panes. A drag runs from StartTracking through OnMouseMove to StopTracking,
 * which writes new ideal sizes and lays out again. Hit testing and dragging work from the current
 * sizes, so they depend on an earlier layout.
 */
#include "controls/CSplitterWnd.h"

#include <QMouseEvent>
#include <QPainter>

#include <climits>

CSplitterWnd::CSplitterWnd()
{
    // Without tracking, moves arrive only while a button is held, and the cursor could not change
    // over a bar.
    setMouseTracking(true);
}

CSplitterWnd::~CSplitterWnd() = default;

bool CSplitterWnd::CreateStatic(QWidget* parent, int rows, int cols, unsigned id, bool border)
{
    if (rows < 1 || rows > kMaxPanes || cols < 1 || cols > kMaxPanes || m_nRows) return false;
    m_nRows = m_nMaxRows = rows;
    m_nCols = m_nMaxCols = cols;
    m_pRowInfo.assign(rows, CRowColInfo());
    m_pColInfo.assign(cols, CRowColInfo());
    m_panes.assign(size_t(rows) * cols, nullptr);
    m_bBorder = border;
    setParent(parent);
    if (auto* outer = qobject_cast<CSplitterWnd*>(parent)) {
        // For a nested splitter the id names its cell in the outer one, 16 to a row:
        // AFX_IDW_PANE_FIRST + 18 gives row 1, column 2.
        const int cell = int(id) - int(AFX_IDW_PANE_FIRST);
        const int row = cell / 16, col = cell % 16;
        if (cell >= 0 && row < outer->m_nRows && col < outer->m_nCols) outer->SetPane(row, col, this);
    }
    show();
    return true;
}

bool CSplitterWnd::CreateView(int row, int col, const CRuntimeClass* cls, QSize sizeInit, CCreateContext* context)
{
    if (row < 0 || row >= m_nRows || col < 0 || col >= m_nCols || GetPane(row, col)) return false;
    // Ideal sizes belong to the whole column and row, so the last view created in one decides.
    // They take effect at the next layout, which this method does not start itself.
    m_pColInfo[col].nIdealSize = sizeInit.width();
    m_pRowInfo[row].nIdealSize = sizeInit.height();
    QWidget* view = CreateWindowFromClass(cls, this, IdFromRowCol(row, col), context);
    if (!view) return false;
    SetPane(row, col, view);
    return true;
}

QWidget* CSplitterWnd::GetPane(int row, int col) const
{
    if (row < 0 || row >= m_nRows || col < 0 || col >= m_nCols) return nullptr;
    return m_panes[size_t(row) * m_nCols + col];
}

void CSplitterWnd::SetPane(int row, int col, QWidget* pane)
{
    if (row < 0 || row >= m_nRows || col < 0 || col >= m_nCols) return;
    m_panes[size_t(row) * m_nCols + col] = pane;
}

// Only direct panes are compared, so a view inside a nested splitter is not found here. If nothing
// matches, row and col keep their old values.
bool CSplitterWnd::IsChildPane(const QWidget* w, int* row, int* col) const
{
    for (int r = 0; w && r < m_nRows; ++r)
        for (int c = 0; c < m_nCols; ++c)
            if (GetPane(r, c) == w) {
                if (row) *row = r;
                if (col) *col = c;
                return true;
            }
    return false;
}

QWidget* CSplitterWnd::GetActivePane(int* row, int* col) const
{
    CFrameWnd* frame = GetParentFrame(this);
    QWidget* view = frame ? frame->GetActiveView() : nullptr;
    return IsChildPane(view, row, col) ? view : nullptr;
}

void CSplitterWnd::SetActivePane(int row, int col)
{
    QWidget* pane = GetPane(row, col);
    if (CFrameWnd* frame = GetParentFrame(this); frame && pane) frame->SetActiveView(pane);
}

void CSplitterWnd::SetRowInfo(int row, int ideal, int min)
{
    if (row < 0 || row >= m_nRows) return;
    m_pRowInfo[row].nIdealSize = ideal;
    m_pRowInfo[row].nMinSize = min;
}

void CSplitterWnd::GetRowInfo(int row, int& cur, int& min) const
{
    cur = min = 0;
    if (row < 0 || row >= m_nRows) return;
    cur = m_pRowInfo[row].nCurSize;
    min = m_pRowInfo[row].nMinSize;
}

void CSplitterWnd::SetColumnInfo(int col, int ideal, int min)
{
    if (col < 0 || col >= m_nCols) return;
    m_pColInfo[col].nIdealSize = ideal;
    m_pColInfo[col].nMinSize = min;
}

void CSplitterWnd::GetColumnInfo(int col, int& cur, int& min) const
{
    cur = min = 0;
    if (col < 0 || col >= m_nCols) return;
    cur = m_pColInfo[col].nCurSize;
    min = m_pColInfo[col].nMinSize;
}

QRect CSplitterWnd::GetInsideRect() const
{
    return rect().adjusted(m_cxBorder, m_cyBorder, -m_cxBorder, -m_cyBorder);
}

// Shares size among the panes in order, with a gap after each but the last. With size 300, gap 6
// and a first ideal size of 100, the first pane gets 100, 194 remain after the gap, and a second
// and last pane takes them whatever its ideal size. Once nothing is left, the remaining panes get
// 0.
void CSplitterWnd::LayoutRowCol(std::vector<CRowColInfo>& info, int size, int gap)
{
    if (info.empty()) return;
    if (size < 0) size = 0;
    const size_t last = info.size() - 1;
    for (size_t i = 0; i < last; ++i) {
        // An ideal size below the minimum collapses the pane, and the 0 stays stored as its ideal
        // size.
        if (info[i].nIdealSize < info[i].nMinSize) info[i].nIdealSize = 0;
        info[i].nCurSize = info[i].nIdealSize;
    }
    info[last].nCurSize = INT_MAX;
    for (size_t i = 0; i < info.size(); ++i) {
        CRowColInfo& p = info[i];
        if (size == 0) {
            p.nCurSize = 0;
            continue;
        }
        // The first pane is exempt and is shown even below its minimum; a later one that does not
        // fit is collapsed.
        if (size < p.nMinSize && i != 0)
            p.nCurSize = 0;
        else if (p.nCurSize == 0) {
        } else if (size < p.nCurSize) {
            p.nCurSize = size;
            size = 0;
        } else
            size -= p.nCurSize;
        if (i != last) {
            if (size > gap)
                size -= gap;
            else {
                // Too little is left for a whole gap: the pane takes the rest, gives back gap -
                // SPLITTER_B2 if it is larger than that, and the panes after it get 0.
                p.nCurSize += size;
                if (p.nCurSize > gap - SPLITTER_B2) p.nCurSize -= gap - SPLITTER_B2;
                size = 0;
            }
        }
    }
}

void CSplitterWnd::RecalcLayout()
{
    LayoutWith(&CSplitterWnd::LayoutRowCol);
}

void CSplitterWnd::LayoutWith(Sizer sizer)
{
    // A pane that lays out its own parent when it is moved (a tab window) must not start a second pass.
    if (!m_nRows || !m_nCols || m_bInLayout) return;
    m_bInLayout = true;
    const QRect inside = GetInsideRect();
    sizer(m_pColInfo, inside.width(), m_cxSplitterGap);
    sizer(m_pRowInfo, inside.height(), m_cySplitterGap);
    int y = inside.top();
    for (int r = 0; r < m_nRows; ++r) {
        const int cy = m_pRowInfo[r].nCurSize;
        int x = inside.left();
        for (int c = 0; c < m_nCols; ++c) {
            const int cx = m_pColInfo[c].nCurSize;
            if (QWidget* pane = GetPane(r, c)) {
                // The last row and column end at the inside edge.
                const int w = c == m_nCols - 1 ? std::max(0, inside.right() + 1 - x) : cx;
                // bottom() is the last pixel inside, hence the + 1; std::max keeps a pane that
                // starts beyond the edge at size 0.
                const int h = r == m_nRows - 1 ? std::max(0, inside.bottom() + 1 - y) : cy;
                if (auto* inner = qobject_cast<CSplitterWnd*>(pane))
                    inner->MoveWindow(QRect(x, y, w, h));
                else
                    pane->setGeometry(x, y, w, h);
            }
            x += cx + m_cxSplitterGap;
        }
        y += cy + m_cySplitterGap;
    }
    m_bInLayout = false;
    update();
}

void CSplitterWnd::MoveWindow(const QRect& rect)
{
    QRect r = rect;
    OnWindowPosChanging(r);
    setGeometry(r);
}

// With the inside starting at 2, a first row of 50 and a gap of 6, row 1 starts at 58.
int CSplitterWnd::RowTop(int row) const
{
    int y = GetInsideRect().top();
    for (int r = 0; r < row && r < m_nRows; ++r) y += m_pRowInfo[r].nCurSize + m_cySplitterGap;
    return y;
}

int CSplitterWnd::ColumnLeft(int col) const
{
    int x = GetInsideRect().left();
    for (int c = 0; c < col && c < m_nCols; ++c) x += m_pColInfo[c].nCurSize + m_cxSplitterGap;
    return x;
}

// The bar after a pane starts at that pane's end, so the last row and column have none. Row bars
// report vSplitterBar1 codes because they move vertically. A crossing packs both: row bar 1 and
// column bar 2 give splitterIntersection1 + 17, unique while column bars stay below 15.
int CSplitterWnd::HitTest(QPoint pt) const
{
    if (!m_nRows || !m_nCols || !GetInsideRect().contains(pt)) return noHit;
    int rowBar = -1, colBar = -1;
    for (int r = 0; r + 1 < m_nRows; ++r) {
        const int top = RowTop(r) + m_pRowInfo[r].nCurSize;
        if (pt.y() >= top && pt.y() < top + m_cySplitterGap) rowBar = r;
    }
    for (int c = 0; c + 1 < m_nCols; ++c) {
        const int left = ColumnLeft(c) + m_pColInfo[c].nCurSize;
        if (pt.x() >= left && pt.x() < left + m_cxSplitterGap) colBar = c;
    }
    if (rowBar >= 0 && colBar >= 0) return splitterIntersection1 + rowBar * 15 + colBar;
    if (rowBar >= 0) return vSplitterBar1 + rowBar;
    if (colBar >= 0) return hSplitterBar1 + colBar;
    return noHit;
}

// Undoes the coding of HitTest, testing from the highest range down. A bar spans the whole inside
// along its length; at a crossing the tracker is only as large as the bars are thick.
void CSplitterWnd::StartTracking(int ht, QPoint pt)
{
    const QRect inside = GetInsideRect();
    int left = inside.left(), top = inside.top();
    int width = inside.width(), height = inside.height();
    bool horz = false, vert = false;
    if (ht >= splitterIntersection1) {
        const int i = ht - splitterIntersection1;
        top = RowTop(i / 15) + m_pRowInfo[i / 15].nCurSize;
        left = ColumnLeft(i % 15) + m_pColInfo[i % 15].nCurSize;
        horz = vert = true;
    } else if (ht >= hSplitterBar1) {
        left = ColumnLeft(ht - hSplitterBar1) + m_pColInfo[ht - hSplitterBar1].nCurSize;
        horz = true;
    } else {
        top = RowTop(ht - vSplitterBar1) + m_pRowInfo[ht - vSplitterBar1].nCurSize;
        vert = true;
    }
    if (horz) width = m_cxSplitter;
    if (vert) height = m_cySplitter;
    m_rectTracker = QRect(left, top, width, height);
    // Keeps the grabbed point under the mouse: for a bar at 100 pressed at 103 the offset is -3,
    // so moving to 120 puts the tracker at 117.
    m_ptTrackOffset = m_rectTracker.topLeft() - pt;
    m_rectLimit = inside.adjusted(0, 0, -m_cxSplitter, -m_cySplitter);
    m_htTrack = ht;
    m_bTracking = true;
    m_bCapture = true;
    update();
}

void CSplitterWnd::StopTracking(bool accept)
{
    if (!m_bTracking) return;
    m_bTracking = false;
    m_bCapture = false;
    const int ht = m_htTrack;
    m_htTrack = noHit;
    if (accept) {
        // The bar's new position is the end of the pane before it: a row starting at 58 with its
        // bar dropped at 98 gets an ideal size of 40, or 0 if the minimum is larger.
        auto trackRow = [this](int y, int row) {
            CRowColInfo& info = m_pRowInfo[row];
            info.nIdealSize = y - RowTop(row);
            if (info.nIdealSize < info.nMinSize) info.nIdealSize = 0;
        };
        auto trackCol = [this](int x, int col) {
            CRowColInfo& info = m_pColInfo[col];
            info.nIdealSize = x - ColumnLeft(col);
            if (info.nIdealSize < info.nMinSize) info.nIdealSize = 0;
        };
        if (ht >= splitterIntersection1) {
            const int i = ht - splitterIntersection1;
            trackRow(m_rectTracker.top(), i / 15);
            trackCol(m_rectTracker.left(), i % 15);
        } else if (ht >= hSplitterBar1)
            trackCol(m_rectTracker.left(), ht - hSplitterBar1);
        else
            trackRow(m_rectTracker.top(), ht - vSplitterBar1);
        // Laid out only after both directions are stored, as RowTop and ColumnLeft read the
        // current sizes.
        RecalcLayout();
    }
    update();
}

void CSplitterWnd::OnLButtonDown(QPoint pt)
{
    if (m_bTracking) return;
    const int ht = HitTest(pt);
    if (ht != noHit) StartTracking(ht, pt);
}

void CSplitterWnd::OnMouseMove(QPoint pt)
{
    if (!m_bTracking) {
        const int ht = HitTest(pt);
        if (ht >= splitterIntersection1)
            setCursor(Qt::SizeAllCursor);
        else if (ht >= hSplitterBar1)
            setCursor(Qt::SplitHCursor);
        else if (ht >= vSplitterBar1)
            setCursor(Qt::SplitVCursor);
        else
            unsetCursor();
        return;
    }
    QPoint p = pt + m_ptTrackOffset;
    const bool horz = m_htTrack >= hSplitterBar1;
    const bool vert = m_htTrack < hSplitterBar1 || m_htTrack >= splitterIntersection1;
    // std::clamp needs its lower bound not above the upper one, which a window smaller than a bar
    // would break; hence the std::max.
    if (horz) p.setX(std::clamp(p.x(), m_rectLimit.left(), std::max(m_rectLimit.left(), m_rectLimit.right())));
    if (vert) p.setY(std::clamp(p.y(), m_rectLimit.top(), std::max(m_rectLimit.top(), m_rectLimit.bottom())));
    if (horz) m_rectTracker.moveLeft(p.x());
    if (vert) m_rectTracker.moveTop(p.y());
    update();
}

void CSplitterWnd::OnLButtonUp(QPoint)
{
    // Without a drag StopTracking returns at once, so a stray release does nothing.
    StopTracking(true);
}

void CSplitterWnd::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) OnLButtonDown(event->position().toPoint());
}

void CSplitterWnd::mouseMoveEvent(QMouseEvent* event)
{
    OnMouseMove(event->position().toPoint());
}

void CSplitterWnd::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) OnLButtonUp(event->position().toPoint());
}

void CSplitterWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().button());
    if (m_bBorder) {
        painter.setPen(palette().dark().color());
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    if (m_bTracking) painter.fillRect(m_rectTracker, QBrush(palette().dark().color(), Qt::Dense4Pattern));
}

void CSplitterWnd::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Before CreateStatic there are no rows, and the layout returns at once.
    RecalcLayout();
}
