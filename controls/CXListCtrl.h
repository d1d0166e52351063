#pragma once
// A report list whose cells can be drop-downs, in-place edit fields, hot-key fields, check boxes or progress
// bars, each with its own colours, bold flag, image, tool tip and caller's value; rows can be disabled, and
// a header section can carry a check box that ticks or clears its column. A flat QTreeWidget whose cells a
// delegate paints; the editors are the list's own children placed over the cell.
#include "controls/CHotKeyCtrl2.h"
#include "controls/CXHeaderCtrl.h"
#include "controls/SubclassDlgItem.h"

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QStringList>
#include <QTreeWidget>

#include <cstdint>
#include <utility>
#include <vector>

class QComboBox;
class QPushButton;

class CXListCtrl : public QTreeWidget, public CSubclassWnd
{
    Q_OBJECT
public:
    using DWORD = std::uint32_t;

    // Cell kinds.
    enum { XLC_TEXT = 0, XLC_COMBO = 1, XLC_PROGRESS = 2, XLC_CHECKBOX = 3, XLC_EDIT = 4, XLC_HOTKEY = 5 };
    // List styles (SetListStyle) and extended styles (SetExtendedStyle).
    static constexpr DWORD LVS_SINGLESEL = 0x0004, LVS_SHOWSELALWAYS = 0x0008;
    static constexpr DWORD LVS_EX_FULLROWSELECT = 0x0020;
    // Column formats.
    static constexpr int LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2;
    // Child ids of the in-place editors.
    static constexpr int kEditId = 234, kComboId = 236, kHotKeyId = 238, kOkId = 239;
    // The header's check-box images.
    static constexpr unsigned kHeaderCheckBitmap = 7600;

    // The state of one cell.
    struct XLISTCTRLDATA
    {
        // The drop-down strings of a combo cell.
        class COMBO
        {
        public:
            COMBO() = default;
            COMBO(const COMBO& other) = default;
            COMBO& operator=(const COMBO& other) = default;
            // Moving hands the ownership over, so records can live in growing containers.
            COMBO(COMBO&& other)
            noexcept
                : strings(std::exchange(other.strings, nullptr))
                , ownsStrings(std::exchange(other.ownsStrings, false))
            { }
            COMBO& operator=(COMBO&& other) noexcept
            {
                if (this != &other) {
                    Reset();
                    strings = std::exchange(other.strings, nullptr);
                    ownsStrings = std::exchange(other.ownsStrings, false);
                }
                return *this;
            }
            virtual ~COMBO() { Reset(); }
            void Reset()
            {
                if (ownsStrings && strings) delete strings;
                strings = nullptr;
            }
            QStringList* strings = nullptr;
            bool ownsStrings = false;
        };

        bool enabled = true;
        bool bold = false;
        int imageIndex = -1;
        QString toolTip;
        QColor textColor;
        QColor backColor;
        DWORD userData = 0;
        int cellKind = XLC_TEXT;
        COMBO combo;
        QString progressFormat;
        bool showProgressText = true;
        unsigned editLimit = 0;
        bool editReadOnly = false;
    };

    explicit CXListCtrl(QWidget* parent = nullptr);
    ~CXListCtrl() override;

    void PreSubclassWindow() override;

    // Columns: a column inserted at any time gives every row a record for it.
    int InsertColumn(int column, const QString& heading, int format = LVCFMT_LEFT, int width = 80);
    int GetColumns() const;

    // Rows. A colour that is not valid stands for the list's window colours.
    int InsertItem(int item, const QString& text);
    int InsertItem(int item, const QString& text, const QColor& crText, const QColor& crBackground);
    int InsertItem(int item, const QString& text, int image);
    bool DeleteItem(int item);
    bool DeleteAllItems();
    int GetItemCount() const { return topLevelItemCount(); }

    // Cell texts and values.
    bool SetItemText(int item, int subItem, const QString& text);
    bool SetItemText(int item, int subItem, const QString& text, const QColor& crText, const QColor& crBackground);
    QString GetItemText(int item, int subItem) const;
    int GetItemInt(int item, int subItem) const;
    void SetItemInt(int item, int subItem, int value);
    QString GetComboText(int item, int subItem) const;

    // Cell kinds. SetComboBox with own set takes the list over and deletes it with the cell.
    bool SetComboBox(int item, int subItem, bool enable, QStringList* strings, int defaultSel, bool ownStrings);
    QStringList* GetComboArray(int item, int subItem) const;
    bool SetEdit(int item, int subItem, bool enable, unsigned limit = 0, bool readOnly = false);
    bool SetHotKey(int item, int subItem, bool enable);
    bool SetCheckbox(int item, int subItem, bool enable);
    bool SetProgress(int item, int subItem, bool enable, bool showText = true, const QString* format = nullptr);

    // Appearance.
    void SetDrawColors(int item, int subItem, const QColor& crText, const QColor& crBackground);
    void GetDrawColors(int item, int subItem, QColor& crText, QColor& crBackground) const;
    bool SetBold(int item, int subItem, bool bold);
    bool GetBold(int item, int subItem) const;
    bool SetItemImage(int item, int subItem, int image);
    // The cell's text and image at once (an item of the platform list).
    bool SetItem(int item, int subItem, const QString& text, int image);
    void SetColumnImage(int column, int image);
    bool SetEnabled(int item, bool enable);
    bool GetEnabled(int item) const;
    // The small image list of the cells.
    void SetImageList(const QList<QPixmap>& images)
    {
        m_images = images;
        viewport()->update();
    }

    // Data and tool tips.
    bool SetItemData(int item, DWORD data);
    bool SetItemData(int item, int subItem, DWORD data);
    DWORD GetItemData(int item, int subItem) const;
    bool SetItemToolTipText(int item, int subItem, const QString& text);
    QString GetItemToolTipText(int item, int subItem) const;
    void DeleteAllToolTips();
    void EnableToolTips(bool enable) { m_bToolTips = enable; }

    // Header check boxes: 0 none, 1 clear, 2 ticked.
    int GetHeaderCheckedState(int column) const;
    bool SetHeaderCheckedState(int column, int state);
    int CountCheckedItems(int column) const;

    // Editing.
    bool BeginEditMode(int item, int subItem);
    bool EndEditMode(bool accept);
    bool IsInEditMode() const;
    int GetEditRow() const { return m_nEditRow; }
    int GetEditColumn() const { return m_nEditColumn; }

    // Selection and layout.
    int GetCurSel() const;
    bool SetCurSel(int item);
    void UpdateSubItem(int item, int subItem);
    bool GetSubItemRect(int item, int subItem, QRect& rect) const;
    CXHeaderCtrl* GetHeaderCtrl() const { return m_wndHeader; }
    DWORD GetExtendedStyleX() const { return m_dwExStyleX; }
    DWORD SetExtendedStyleX(DWORD style);
    void SetListStyle(DWORD style);
    DWORD GetListStyle() const { return m_dwStyle; }
    void SetExtendedStyle(DWORD style);
    DWORD GetExtendedStyle() const { return m_dwExStyle; }

    // The in-place editors (for the owner's tests and layouts).
    QLineEdit* EditField() const { return m_wndEdit; }
    QComboBox* ComboField() const { return m_wndCombo; }
    CHotKeyCtrl2* HotKeyField() const { return m_wndHotKey; }
    QPushButton* OkButton() const { return m_wndOK; }

    // The text shown by a list without rows.
    static QString EmptyText();

    // Paints one cell (the delegate's work).
    void PaintCell(QPainter* painter, int row, int column, const QRect& rect) const;

signals:
    // A click toggled a check-box cell (sent at once).
    void WM_XLISTCTRL_CHECKBOX_CLICKED(int row, int column);
    // End of an in-place edit (posted).
    void WM_XLISTCTRL_COMBO_OK(int row, int column);
    void WM_XLISTCTRL_COMBO_CANCEL(int row, int column);
    void WM_XLISTCTRL_EDIT_OK(int row, int column);
    void WM_XLISTCTRL_EDIT_CANCEL(int row, int column);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Row;
    Row* rowOf(int item) const;
    XLISTCTRLDATA* cell(int item, int subItem) const;
    bool validCell(int item, int subItem) const;
    void loadColors();
    void createChildren();
    std::vector<XLISTCTRLDATA> newRecords(const QColor& text, const QColor& back, int image) const;
    void columnsInserted(int first, int last);
    void columnsRemoved(int first, int last);
    void onColumnClick(int column);
    void clickAction(const QPoint& pos);
    void updateHeaderCheck(int column);
    bool startCombo(int item, int subItem);
    bool startEdit(int item, int subItem);
    bool startHotKey(int item, int subItem);
    bool endCombo(bool accept);
    void post(void (CXListCtrl::*signal)(int, int), int row, int column);
    void editorLostFocus();
    int selectionMode(int row, int column, QColor& text, QColor& back) const;
    void paintImage(
        QPainter* p, int row, int column, QRect& rect, const QColor& back, int mode, const XLISTCTRLDATA* data) const;
    void paintText(QPainter* p, int column, const QRect& rect, const QColor& text, const QColor& back,
        const QString& value, bool bold) const;
    void paintCheckbox(QPainter* p, int row, int column, const QRect& rect, const QColor& back) const;
    void paintProgress(QPainter* p, int row, int column, const QRect& rect, const QColor& text, const QColor& back,
        const XLISTCTRLDATA& data) const;
    QColor orWindowText(const QColor& c) const { return c.isValid() ? c : m_clrWindowText; }
    QColor orWindow(const QColor& c) const { return c.isValid() ? c : m_clrWindow; }

    CXHeaderCtrl* m_wndHeader;
    QColor m_clrBtnFace, m_clrBtnShadow, m_clrGrayText, m_clrHighlight, m_clrHighlightText, m_clrWindow,
        m_clrWindowText;
    DWORD m_dwExStyleX = 0;
    DWORD m_dwStyle = 0;
    DWORD m_dwExStyle = 0;
    int m_nEditRow = -1;
    int m_nEditColumn = -1;
    QLineEdit* m_wndEdit = nullptr;
    QComboBox* m_wndCombo = nullptr;
    CHotKeyCtrl2* m_wndHotKey = nullptr;
    QPushButton* m_wndOK = nullptr;
    QList<QPixmap> m_images;
    bool m_bCtrlPressed = false;
    bool m_bPressOnRow = false;
    bool m_bDoubleClick = false;
    bool m_bToolTips = false;
};
