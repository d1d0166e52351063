/*
 * Keeps splitter panes at or above their minimum sizes in three situations: laying out, dragging a
 * bar and resizing the window. Layout hands MinLayoutRowCol to the base class, mouse moves pass
 * through LimitTrackPoint, and a requested window rectangle passes through LimitWindowRect. The
 * calculations are static and work on plain values; geometry_ takes a snapshot of the base class's
 * rows, columns and bar widths for them. The lock only holds back mouse input, so layout and
 * window limits apply in both states.
 */
#include "controls/CMinSplitterWnd.h"

#include <climits>

CMinSplitterWnd::CMinSplitterWnd(bool locked)
    : m_bLocked(locked)
{ }

bool CMinSplitterWnd::SetLocked(bool locked)
{
    const bool previous = m_bLocked;
    m_bLocked = locked;
    // A resize cursor shown over a bar would otherwise stay, because locked mouse moves no longer
    // reach the base class.
    if (locked) unsetCursor();
    return previous;
}

void CMinSplitterWnd::RecalcLayout()
{
    LayoutWith(&CMinSplitterWnd::MinLayoutRowCol);
}

void CMinSplitterWnd::OnLButtonDown(QPoint pt)
{
    if (m_bLocked) return;
    CSplitterWnd::OnLButtonDown(pt);
}

void CMinSplitterWnd::OnMouseMove(QPoint pt)
{
    if (m_bLocked) return;
    // The limits apply to the tracker position, which is the mouse point plus the offset; the
    // offset comes off again because the base class expects a mouse point.
    if (IsTracking() && HasCapture())
        pt = LimitTrackPoint(geometry_(), m_htTrack, pt + m_ptTrackOffset) - m_ptTrackOffset;
    CSplitterWnd::OnMouseMove(pt);
}

CMinSplitterWnd::TrackGeometry CMinSplitterWnd::geometry_() const
{
    TrackGeometry g;
    g.rows = m_pRowInfo;
    g.cols = m_pColInfo;
    g.cxBorder = m_cxBorder;
    g.cyBorder = m_cyBorder;
    g.cxSplitter = m_cxSplitter;
    g.cySplitter = m_cySplitter;
    g.client = rect();
    return g;
}

namespace {

// Lower limit of bar i: the sizes of the panes up to and including i and the bars between them; the
// current sizes where pane i is already at its minimum, else the minimums.
int lowerLimit(const std::vector<CSplitterWnd::CRowColInfo>& info, int i, int bar)
{
    if (i == 0) return info[0].nMinSize;
    // With pane i at its minimum, the bar cannot move back without shrinking it, so the current
    // sizes give the limit. Minimums 50 and 50, bar 7, i = 1: current sizes 100 and 50 give 157,
    // while 100 and 80 give 50 + 50 + 7 = 107.
    const bool atMinimum = info[i].nCurSize == info[i].nMinSize;
    int sum = 0;
    for (int k = 0; k <= i; ++k) sum += atMinimum ? info[k].nCurSize : info[k].nMinSize;
    return sum + i * bar;
}

// Upper limit of bar i: the far edge less the minimums of every pane after it and their bars.
int upperLimit(const std::vector<CSplitterWnd::CRowColInfo>& info, int i, int bar, int farEdge, int border)
{
    // Three panes of minimum 50, far edge 300, border 2, bar 7, i = 0: 298 - 57 - 50 - 6 = 185.
    // Pane i + 1 must exist.
    int u = farEdge - border;
    for (int k = int(info.size()) - 1; k >= i + 2; --k) u -= bar + info[k].nMinSize;
    u -= info[i + 1].nMinSize;
    return u - 2 * (bar / 2);
}

} // namespace

QPoint CMinSplitterWnd::LimitTrackPoint(const TrackGeometry& g, int ht, QPoint p)
{
    int row = -1, col = -1;
    if (ht >= splitterIntersection1 && ht < splitterIntersection1 + 15 * 15) {
        // An intersection code packs both bars: offset 17 is row 1, column 2. For single bars, the
        // h codes select a column and the v codes a row.
        row = (ht - splitterIntersection1) / 15;
        col = (ht - splitterIntersection1) % 15;
    } else if (ht >= hSplitterBar1 && ht < hSplitterBar1 + 15)
        col = ht - hSplitterBar1;
    else if (ht >= vSplitterBar1 && ht < vSplitterBar1 + 15)
        row = ht - vSplitterBar1;
    // The last row has no bar after it, and upperLimit reads the row at index row + 1.
    if (row >= 0 && row + 1 < int(g.rows.size())) {
        const int low = g.cyBorder + lowerLimit(g.rows, row, g.cySplitter) + g.cySplitter / 2 - 2;
        const int high = upperLimit(g.rows, row, g.cySplitter, g.client.top() + g.client.height(), g.cyBorder);
        int y = std::max(p.y(), low);
        // The upper limit is applied last, so it wins if the two limits cross.
        y = std::min(y, high);
        p.setY(y);
    }
    if (col >= 0 && col + 1 < int(g.cols.size())) {
        const int low = lowerLimit(g.cols, col, g.cxSplitter);
        const int high = upperLimit(g.cols, col, g.cxSplitter, g.client.left() + g.client.width(), g.cxBorder);
        int x = std::max(p.x(), low);
        x = std::min(x, high);
        p.setX(x);
    }
    return p;
}

void CMinSplitterWnd::MinLayoutRowCol(std::vector<CRowColInfo>& info, int size, int gap)
{
    if (info.empty()) return;
    if (size < 0) size = 0;
    const int last = int(info.size()) - 1;
    for (int i = 0; i < last; ++i) {
        if (info[i].nIdealSize < info[i].nMinSize) info[i].nIdealSize = info[i].nMinSize;
        info[i].nCurSize = info[i].nIdealSize;
    }
    // The last pane takes whatever remains: INT_MAX exceeds any size left, so the loop below cuts
    // it down to that.
    info[last].nCurSize = INT_MAX;
    for (int i = 0; i <= last; ++i) {
        CRowColInfo& pane = info[i];
        // Minimums 50 and 50, first ideal 100, size 120, gap 7: after pane 0 and the bar 13
        // remain, so pane 1 lacks 37 and takes it from pane 0, giving 63 + 7 + 50 = 120.
        if (size == 0 || (size < pane.nMinSize && i != 0)) {
            pane.nCurSize = size;
            int deficit = pane.nMinSize - size;
            // A pane with minimum 0 and no room left needs nothing from the others; the panes after it
            // still get their turn.
            for (int k = last; k >= 0 && deficit > 0; --k) {
                if (k == i) continue;
                CRowColInfo& other = info[k];
                if (other.nCurSize <= other.nMinSize) continue;
                const int take = std::min(other.nCurSize - other.nMinSize, deficit);
                other.nCurSize -= take;
                other.nIdealSize -= take;
                pane.nCurSize += take;
                deficit -= take;
            }
            size = 0;
        } else if (pane.nCurSize == 0) {
        } else if (pane.nCurSize > size) {
            pane.nCurSize = size;
            size = 0;
        } else
            size -= pane.nCurSize;
        if (i != last) {
            if (size > gap)
                size -= gap;
            else {
                // What is left does not cover a bar, so this pane absorbs it and later panes start
                // with no room.
                pane.nCurSize += size;
                if (pane.nCurSize > gap - SPLITTER_B2) pane.nCurSize -= gap - SPLITTER_B2;
                size = 0;
            }
        }
    }
    // The first pane may have been given less than its minimum, and the trimming above can also go
    // below it. Raising it here puts the minimum before the available size.
    for (CRowColInfo& pane : info)
        if (pane.nCurSize < pane.nMinSize) pane.nCurSize = pane.nMinSize;
}

QSize CMinSplitterWnd::MinimumWindowSize(const TrackGeometry& g)
{
    int width = 0, height = 0;
    if (!g.cols.empty()) {
        // There is one bar fewer than panes: three columns of minimum 50, border 2 and bar 7 need
        // 4 + 14 + 150 = 168.
        width = 2 * g.cxBorder + (int(g.cols.size()) - 1) * g.cxSplitter;
        for (const CRowColInfo& c : g.cols) width += c.nMinSize;
    }
    if (!g.rows.empty()) {
        height = 2 * g.cyBorder + (int(g.rows.size()) - 1) * g.cySplitter;
        for (const CRowColInfo& r : g.rows) height += r.nMinSize;
    }
    return {width, height};
}

QRect CMinSplitterWnd::LimitWindowRect(const QRect& current, const QRect& requested, QSize minimum)
{
    QRect r = requested;
    if (r.width() < minimum.width()) {
        const int diff = minimum.width() - r.width();
        // A left edge that moved right is the one being dragged, so the right edge must hold.
        // Current left 100, requested left 250 and width 50, minimum 120: the left becomes 180 and
        // the right edge stays at 300.
        const int x = current.left() < r.left() ? r.left() - diff : r.left();
        r = QRect(x, r.top(), minimum.width(), r.height());
    }
    if (r.height() < minimum.height()) {
        const int diff = minimum.height() - r.height();
        const int y = current.top() < r.top() ? r.top() - diff : r.top();
        r = QRect(r.left(), y, r.width(), minimum.height());
    }
    return r;
}

void CMinSplitterWnd::OnWindowPosChanging(QRect& rect)
{
    // geometry() is the widget's present rectangle from Qt, not the pane snapshot of geometry_();
    // the caller's rectangle is changed in place.
    rect = LimitWindowRect(geometry(), rect, MinimumWindowSize());
}
