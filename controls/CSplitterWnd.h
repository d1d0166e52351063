#pragma once
// A static splitter: a grid of rows x columns of panes with bars between them that the user drags. Every
// row and column has a minimum, an ideal and a current size; the layout sizes them from the ideal sizes,
// and a dragged bar sets the ideal size of the row or column before it.
#include "controls/FrameView.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class CSplitterWnd : public QWidget
{
    Q_OBJECT
public:
    struct CRowColInfo
    {
        int nMinSize = 0;
        int nIdealSize = 0;
        int nCurSize = 0;
    };
    // Hit codes: a row bar r is 101 + r, a column bar c 201 + c, their crossing 301 + 15 r + c.
    enum { noHit = 0, vSplitterBar1 = 101, hSplitterBar1 = 201, splitterIntersection1 = 301 };
    static constexpr int kMaxPanes = 16;

    Q_INVOKABLE CSplitterWnd();
    ~CSplitterWnd() override;

    // Makes the splitter a child of parent with rows x columns empty cells. Inside another splitter, an id
    // of one of its cells makes this splitter that cell's pane. False for counts outside 1..16.
    virtual bool CreateStatic(
        QWidget* parent, int rows, int cols, unsigned id = AFX_IDW_PANE_FIRST, bool border = false);
    // Creates a view of class cls in a cell; its size is the cell's ideal size.
    virtual bool CreateView(int row, int col, const CRuntimeClass* cls, QSize sizeInit, CCreateContext* context);

    int GetRowCount() const { return m_nRows; }
    int GetColumnCount() const { return m_nCols; }
    QWidget* GetPane(int row, int col) const;
    void SetPane(int row, int col, QWidget* pane);
    unsigned IdFromRowCol(int row, int col) const { return AFX_IDW_PANE_FIRST + row * 16 + col; }
    bool IsChildPane(const QWidget* w, int* row = nullptr, int* col = nullptr) const;
    // The pane that is the frame's active view, or null.
    QWidget* GetActivePane(int* row = nullptr, int* col = nullptr) const;
    void SetActivePane(int row, int col);

    void SetRowInfo(int row, int ideal, int min);
    void GetRowInfo(int row, int& cur, int& min) const;
    void SetColumnInfo(int col, int ideal, int min);
    void GetColumnInfo(int col, int& cur, int& min) const;
    const std::vector<CRowColInfo>& rowInfo() const { return m_pRowInfo; }
    const std::vector<CRowColInfo>& columnInfo() const { return m_pColInfo; }

    virtual void RecalcLayout();
    // Moves the window; the place to limit a new position or size.
    void MoveWindow(const QRect& rect);
    virtual void OnWindowPosChanging(QRect& rect) { }

    int HitTest(QPoint pt) const;
    bool IsTracking() const { return m_bTracking; }
    QRect GetInsideRect() const;

    // The platform's sizing of rows or columns: panes below their minimum are hidden.
    static void LayoutRowCol(std::vector<CRowColInfo>& info, int size, int gap);

    // Mouse handling, also reachable for tests and derived splitters.
    virtual void OnLButtonDown(QPoint pt);
    virtual void OnMouseMove(QPoint pt);
    virtual void OnLButtonUp(QPoint pt);

protected:
    using Sizer = void (*)(std::vector<CRowColInfo>&, int, int);
    // The layout with the given sizing of rows and columns.
    void LayoutWith(Sizer sizer);
    bool HasCapture() const { return m_bCapture; }

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    int m_nRows = 0;
    int m_nCols = 0;
    int m_nMaxRows = 0;
    int m_nMaxCols = 0;
    std::vector<CRowColInfo> m_pRowInfo;
    std::vector<CRowColInfo> m_pColInfo;
    int m_cxSplitter = 7;
    int m_cySplitter = 7;
    int m_cxSplitterGap = 7;
    int m_cySplitterGap = 7;
    int m_cxBorder = 2;
    int m_cyBorder = 2;
    bool m_bTracking = false;
    int m_htTrack = noHit;
    QPoint m_ptTrackOffset;
    QRect m_rectTracker;
    QRect m_rectLimit;

private:
    void StartTracking(int ht, QPoint pt);
    void StopTracking(bool accept);
    int RowTop(int row) const;
    int ColumnLeft(int col) const;

    bool m_bCapture = false;
    bool m_bInLayout = false;
    bool m_bBorder = false;
    std::vector<QPointer<QWidget>> m_panes;
};

// The three-dimensional border width that the sizing leaves beside a bar.
constexpr int SPLITTER_B2 = 2;
