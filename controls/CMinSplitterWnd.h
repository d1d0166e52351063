#pragma once
// A splitter that keeps every row and column at least at its minimum size: the window does not shrink
// below the sum of the minimums, a dragged bar stays where the panes on both sides keep theirs, and a pane
// short of its minimum takes the space from the other panes instead of disappearing. Locked, its bars
// cannot be dragged.
#include "controls/CSplitterWnd.h"

class CMinSplitterWnd : public CSplitterWnd
{
    Q_OBJECT
public:
    explicit CMinSplitterWnd(bool locked = false);

    // Returns the previous state.
    virtual bool SetLocked(bool locked);
    bool IsLocked() const { return m_bLocked; }

    void RecalcLayout() override;
    void OnLButtonDown(QPoint pt) override;
    void OnMouseMove(QPoint pt) override;
    void OnWindowPosChanging(QRect& rect) override;
    QSize minimumSizeHint() const override { return MinimumWindowSize(); }

    // What the limits of a dragged bar are computed from.
    struct TrackGeometry
    {
        std::vector<CRowColInfo> rows;
        std::vector<CRowColInfo> cols;
        int cxBorder = 2;
        int cyBorder = 2;
        int cxSplitter = 7;
        int cySplitter = 7;
        QRect client;
    };
    // The tracker position p of the bar with hit code ht, held inside the limits the minimums allow.
    static QPoint LimitTrackPoint(const TrackGeometry& g, int ht, QPoint p);
    // Sizes rows or columns so that none falls below its minimum; a shortage is taken from the others,
    // last first, and lowers their ideal sizes too.
    static void MinLayoutRowCol(std::vector<CRowColInfo>& info, int size, int gap);
    // The smallest window that holds every minimum; 0 in a direction without rows or columns.
    static QSize MinimumWindowSize(const TrackGeometry& g);
    QSize MinimumWindowSize() const { return MinimumWindowSize(geometry_()); }
    // The new window rectangle: not below minimum, and the edge that stays put when the opposite one is
    // dragged keeps its place.
    static QRect LimitWindowRect(const QRect& current, const QRect& requested, QSize minimum);

private:
    TrackGeometry geometry_() const;

    bool m_bLocked = false;
};
