#pragma once
// A matrix of squares between two lists of names: column names slanted at 45 degrees along the top, row
// names down the left as buttons. A square holds a mark (tick, smiling or frowning face) or a short text;
// a click toggles its mark, a double click on a header toggles its column, row or (the corner) the grid.
// Either header band can be held in place while the squares scroll; a held band wins the hit tests, so a
// click on it never reaches a square hidden beneath. The owner hears of clicks through direct signals and
// may take a click over by a non-zero result.
#include "controls/CFontEx.h"
#include "controls/CFromStatic.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <vector>

class QPainter;

namespace DualGridCtrl {

enum SQAURE_MARK : int {
    SM_EMPTY = 0,
    SM_CHECK = -4, // 0xFC as a signed char
    SM_SMILE = 'J',
    SM_FROWN = 'L',
};

enum FIXED_HEADER : int {
    FH_NONE = 0,
    FH_ROWS = 1,
    FH_COLUMNS = 2,
    FH_BOTH = 3,
};

// The marks' symbols as this platform draws them (there is no WingDings): 0xFC a tick, 'J' and 'L' faces.
QChar SymbolGlyph(char symbol);

} // namespace DualGridCtrl

// Notification codes.
constexpr int DGN_DRAWCORNER = 1124;
constexpr int DGN_CLICK = 1125;
constexpr int DGN_DBLCLICK = 1126;
constexpr int DGN_HEADERCLICK = 1127;
constexpr int DGN_HEADERDBLCLICK = 1128;

struct NMDGHDR
{
    QWidget* hwndFrom = nullptr;
    int idFrom = 0;
    int code = 0;
};

// cell: x the column, y the row; -1 for a header's other index, (-1, -1) for the corner.
struct NMDGCLICK
{
    NMDGHDR hdr;
    QPoint cell;
    long result = 0; // non-zero: the owner took the click over
};

// rc: the corner field's box; pDC: the painter, clipped to the corner while the signal runs.
struct NMDGDRAW
{
    NMDGHDR hdr;
    QRect rc;
    QPainter* pDC = nullptr;
    long result = 0;
};

struct SQUAREDATA
{
    quint8 isText = 0;
    quint32 textColor = 0xFF000000; // a non-zero top byte: the window text colour
    char text[12] = {};
};

class CDualGridCtrl : public QAbstractScrollArea, public CFromStatic
{
    Q_OBJECT
public:
    static constexpr int kMaxText = 10;
    static constexpr int kLineStep = 10;

    // Scroll requests (the bars' message codes).
    enum ScrollCode {
        SB_LINEUP = 0,
        SB_LINEDOWN = 1,
        SB_PAGEUP = 2,
        SB_PAGEDOWN = 3,
        SB_THUMBPOSITION = 4,
        SB_THUMBTRACK = 5,
        SB_TOP = 6,
        SB_BOTTOM = 7,
        SB_ENDSCROLL = 8,
    };

    explicit CDualGridCtrl(QWidget* parent = nullptr);
    ~CDualGridCtrl() override;

    static DualGridCtrl::SQAURE_MARK ToggleSquareMark(int mark);

    // Building.
    bool AddColumn(const QString& name, int pos = -1, bool redraw = true);
    bool AddRow(const QString& name, int pos = -1, bool redraw = true);
    void DeleteColumn(int column);
    void DeleteRow(int row);
    int GetColumnCount() const { return int(m_astrColumns.size()); }
    int GetRowCount() const { return int(m_astrRows.size()); }
    QString GetColumnName(int column) const;
    QString GetRowName(int row) const;
    bool GetRowColumnName(int column, int row, QString& rowName, QString& columnName) const;

    // Squares.
    bool SetItemSymbol(const QPoint& cell, char symbol) { return SetItemSymbol(cell.x(), cell.y(), symbol); }
    bool SetItemSymbol(int column, int row, char symbol);
    bool GetItemSymbol(const QPoint& cell, char& symbol) const { return GetItemSymbol(cell.x(), cell.y(), symbol); }
    bool GetItemSymbol(int column, int row, char& symbol) const;
    bool SetItemText(int column, int row, const QString& text);
    bool GetItemText(int column, int row, QString& text) const;
    bool SetItemTextColor(int column, int row, long color);
    bool GetItemTextColor(int column, int row, long& color) const;

    // Header marks as the grid keeps them.
    int GetColumnMark(int column) const;
    int GetRowMark(int row) const;
    int GetTableMark() const { return m_nTableMark; }

    // Looks, fonts, scrolling.
    void SetBkColor(long color);
    long GetBkColor() const { return m_crBackground; }
    void SetFontName(const QString& name, bool redraw = true);
    QString GetFontName() const { return m_strFontName; }
    void SetFontSize(int size, bool redraw = true);
    int GetFontSize() const { return m_nFontSize; }
    void SetSquareFontName(const QString& name, bool redraw = true);
    QString GetSquareFontName() const { return m_strSquareFontName; }
    void SetSquareFontSize(int size, bool redraw = true);
    int GetSquareFontSize() const { return m_nSquareFontSize; }
    void SetRedraw(int redraw);
    void SetFixed(DualGridCtrl::FIXED_HEADER fixed);
    DualGridCtrl::FIXED_HEADER GetFixed() const { return m_eFixed; }
    bool MakeCellVisible(const QPoint& cell);
    int GetFirstRow() const;
    int GetFirstColumn() const;
    int GetLastRow() const;
    int GetLastColumn() const;
    bool HitTestOnSquare(QPoint pt, QPoint& cell) const;
    bool HitTestOnSquare(const QPoint& pt, int& column, int& row) const;
    bool HitTestOnHeader(QPoint pt, QPoint& cell) const;

    // The layout's measures: R, P, W, H and the whole size.
    int GetRowHeaderWidth() const { return m_nRowHeaderWidth; }
    int GetSquareSize() const { return m_nSquareSize; }
    int GetColumnTextWidth() const { return m_nColumnTextWidth; }
    int GetColumnHeaderHeight() const { return m_nColumnHeaderHeight; }
    int GetTotalWidth() const { return m_nTotalWidth; }
    int GetTotalHeight() const { return m_nTotalHeight; }
    int GetScrollX() const;
    int GetScrollY() const;
    QPoint GetFocusCell() const { return m_ptFocus; }
    // A square's rectangle in grid coordinates.
    QRect SquareRect(int column, int row) const;
    // The text the tool tip shows for a client point: "row - column", empty on no square.
    QString TipText(const QPoint& pt);

    // Scroll requests as the bars send them; the position is taken whole, never cut to 16 bits.
    void OnHScroll(int code, int pos = 0);
    void OnVScroll(int code, int pos = 0);

    void RecalcLayout();
    void Refresh();

signals:
    // DGN_CLICK, DGN_DBLCLICK, DGN_HEADERCLICK, DGN_HEADERDBLCLICK; connect directly to answer.
    void clickNotify(NMDGCLICK* nm);
    // DGN_DRAWCORNER.
    void drawNotify(NMDGDRAW* nm);

protected:
    void InitFonts();
    void UpdateScrollBars();
    QPoint FixedOffset() const;
    void DrawFocusFrame(bool shown);
    QRect FocusFrameRect() const;
    void ClickSquare(const QPoint& cell);
    void MoveFocus(const QPoint& to);
    void RecalcColumnMark(int column);
    void RecalcRowMark(int row);
    void RecalcTableMark();
    long Notify(int code, const QPoint& cell);
    void OnKeyDown(int key, bool ctrl);
    void OnScroll(Qt::Orientation orientation, int code, int pos);
    const SQUAREDATA* Square(int column, int row) const;
    SQUAREDATA* Square(int column, int row);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool event(QEvent* event) override;

    int m_bRedraw = 1;
    QString m_strFontName = QStringLiteral("Arial");
    int m_nFontSize = 90;
    QString m_strSquareFontName = QStringLiteral("Small Fonts");
    int m_nSquareFontSize = 60;
    QRect m_rcTipArea;
    long m_crBackground = -1; // -1: the window colour
    int m_nTotalHeight = 0;
    int m_nTotalWidth = 0;
    int m_nRowHeaderWidth = 10;
    int m_nSquareSize = 10;
    int m_nColumnTextWidth = 0;
    int m_nColumnHeaderHeight = 0;
    QStringList m_astrColumns;
    std::vector<int> m_adwColumnMarks;
    QStringList m_astrRows;
    std::vector<int> m_adwRowMarks;
    int m_nTableMark = 0;
    CFontEx m_fontColumn;
    CFontEx m_fontRow;
    CFontEx m_fontSymbol;
    CFontEx m_fontSquareText;
    std::vector<std::vector<SQUAREDATA>> m_ppSquares; // [row][column]
    QPoint m_ptFocus {0, 0};
    DualGridCtrl::FIXED_HEADER m_eFixed = DualGridCtrl::FH_NONE;
    bool m_bFrameShown = false;
};
