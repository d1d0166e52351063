/*
 * Hosts and paints a flat table of rows, reading column positions and widths from the header
 * whenever they are needed. CellRect feeds the check box, icon and label rectangles, and both
 * drawRow and HitTest use these, so a click lands on what was painted. A signed, one-based sort
 * state links the header arrow, the tint in paintEvent and the cell backgrounds in drawRow; moving
 * the rows is left to the derived class. Header signals pass through headerNotification, whose
 * first call runs OnInitialize. That call resets sort state, tint and label placement, so such
 * settings have to be made after it.
 */
#pragma once
// The base of every report list: a flat QTreeWidget host with movable header sections, owner-painted rows
// (DrawItem is drawRow), a sort arrow right of the sort column's caption, the sort column tinted also below
// the last row, icons kept in the leftmost column on request, minimum column widths, Ctrl+A and
// Ctrl+numeric-plus, and check boxes toggled by a click on the drawn state icon.
#include "base/UtilsStrings.h"
#include "controls/CReportHeader.h"
#include "controls/ListBase2.h"
#include "controls/ResUtils.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMap>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QStyleOptionButton>
#include <QTreeWidget>

#include <algorithm>

template<class T> class CListBase : public T
{
public:
    // Fixed distances of the row layout.
    static constexpr int kLabelInset = 2;
    // Padding on both sides of an ordinary cell's text, and right of the label's text when the
    // label column is not column 0.
    static constexpr int kTextInset = 6;
    // With check boxes on, the icon starts 4 + 16 = 20 pixels right of the cell's left edge.
    static constexpr int kStateIconInset = 4;
    static constexpr int kStateIconSize = 16;
    // Hit-test flags.
    static constexpr unsigned LVHT_ONITEMICON = 0x2;
    static constexpr unsigned LVHT_ONITEMLABEL = 0x4;
    static constexpr unsigned LVHT_ONITEMSTATEICON = 0x8;
    // The union of the three part flags (2 + 4 + 8). A hit on a row outside its label, icon and
    // check box reports this value, so callers must compare flags for equality: a bit test for the
    // state icon would match here too.
    static constexpr unsigned LVHT_ONITEM = 0xE;
    // Column format alignment.
    static constexpr int LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2;

    explicit CListBase(QWidget* parent = nullptr)
        : T(parent)
    {
        m_header = new CReportHeader(this);
        this->setHeader(m_header);
        this->setRootIsDecorated(false);
        this->setItemsExpandable(false);
        this->setUniformRowHeights(true);
        this->setAllColumnsShowFocus(true);
        this->setSelectionMode(QAbstractItemView::ExtendedSelection);
        this->setSelectionBehavior(QAbstractItemView::SelectRows);
        this->setIconSize(QSize(16, 16));
        // Moving or resizing a section changes where cells and tint belong, so both signals lead
        // to a repaint; the first of them also triggers the late initialisation.
        QObject::connect(m_header, &QHeaderView::sectionResized, this, [this] { headerNotification(); });
        QObject::connect(m_header, &QHeaderView::sectionMoved, this, [this] { headerNotification(); });
        QObject::connect(m_header, &CReportHeader::trackEnded, this, [this](int s) { OnEndTrack(s); });
        // Initialisation comes first, so an override of OnHeaderRightClick finds the list already
        // set up.
        QObject::connect(m_header, &CReportHeader::rightClicked, this, [this] {
            headerNotification();
            OnHeaderRightClick();
        });
        QObject::connect(m_header, &QHeaderView::sectionHandleDoubleClicked, this, [this](int s) {
            headerNotification();
            OnDividerDoubleClick(s);
        });
    }

    CReportHeader* reportHeader() const { return m_header; }

    void ColorSortColumn(bool on)
    {
        m_bColorSortColumn = on;
        // The tint is cached, not computed per paint; changeEvent renews it when the palette
        // changes.
        if (on) m_clrSortColumn = SortColumnColor();
        this->viewport()->update();
    }
    bool IsSortColumnColored() const { return m_bColorSortColumn; }
    QColor SortColumnTint() const { return m_clrSortColumn; }
    // The state is the column number plus one, negative for inverted order: 3 is column 2
    // ascending, -3 is column 2 descending, and 0 names no column.
    void EnableSortIcon(bool enable, int sortState)
    {
        m_nSortState = sortState;
        m_bSortIcon = enable;
        m_header->SetArrows(m_arrowUp, m_arrowDown);
        SetSortIcon();
    }
    void SetSortIcon()
    {
        // Visits every section, so the arrow of the former sort column is cleared as well. With
        // state -3, section 2 gets image 2 and the others get 0.
        for (int i = 0; i < m_header->count(); ++i) {
            int image = 0;
            if (m_bSortIcon && m_nSortState == i + 1) image = 1;
            if (m_bSortIcon && m_nSortState == -(i + 1)) image = 2;
            m_header->SetSortImage(i, image);
        }
        this->viewport()->update();
    }
    // Records and shows the sort state without moving a row; the caller has to order the rows
    // itself. The added one lets column 0 carry a sign: column 0 inverted becomes -1.
    int SortItems(unsigned column, bool invert)
    {
        m_nSortState = invert ? -int(column + 1) : int(column + 1);
        SetSortIcon();
        return 1;
    }
    int GetSortState() const { return m_nSortState; }
    // Turns a logical column into its displayed position, or -1 when there is no such column.
    int IndexToOrder(int column) const
    {
        return column >= 0 && column < m_header->count() ? m_header->visualIndex(column) : -1;
    }
    // The inverse of IndexToOrder. Its -1 for a position outside the header ends the loops over
    // positions, and makes CellRect return a null rectangle when the list has no columns.
    int OrderToIndex(int position) const
    {
        return position >= 0 && position < m_header->count() ? m_header->logicalIndex(position) : -1;
    }
    // Icons in the leftmost displayed column; only for owner-drawn lists (all lists here are).
    bool KeepLabelLeft(bool keep)
    {
        // Asking for true without owner drawing leaves the setting false, and the answer is then
        // false; asking for false succeeds in either case.
        m_bKeepLabelLeft = keep && m_bOwnerDraw;
        this->viewport()->update();
        return m_bKeepLabelLeft == keep;
    }
    bool IsKeepLabelLeft() const { return m_bKeepLabelLeft; }
    void SetOwnerDraw(bool ownerDraw) { m_bOwnerDraw = ownerDraw; }
    // The column is a logical number. The minimum is applied in OnEndTrack, after the user's drag,
    // so code can still set a section to 0 to hide it.
    void SetItemSizeNotInvisible(int column, int minimumWidth) { m_mapSizeNotInvisible[column] = minimumWidth; }
    void SetCheckBoxes(bool on)
    {
        m_bCheckBoxes = on;
        this->viewport()->update();
    }
    bool HasCheckBoxes() const { return m_bCheckBoxes; }
    void SetShowSelAlways(bool on) { m_bShowSelAlways = on; }
    void SetLabelAlign(int align) { m_nLabelAlign = align; }
    bool IsInitialized() const { return m_bInitialized; }

    // The row under a point and the refined flags (label, icon, state icon); -1 for none.
    int HitTest(const QPoint& point, unsigned* flags = nullptr) const
    {
        QTreeWidgetItem* item = this->itemAt(point);
        // Cleared before the search, so a miss leaves 0 in the flags along with the -1.
        if (flags) *flags = 0;
        if (!item) return -1;
        const int row = this->indexOfTopLevelItem(item);
        unsigned f = LVHT_ONITEM;
        if (m_bOwnerDraw) {
            // The label is tested before the icon because the two overlap in a row without an
            // icon: the label then starts at the icon's left edge, and a click there counts as
            // label.
            if (LabelRect(row).contains(point))
                f = LVHT_ONITEMLABEL;
            else if (IconRect(row).contains(point))
                f = LVHT_ONITEMICON;
            else if (StateIconRect(row).contains(point))
                f = LVHT_ONITEMSTATEICON;
        }
        if (flags) *flags = f;
        return row;
    }

    // Geometry of a row in viewport coordinates.
    QRect CellRect(int row, int column) const
    {
        QTreeWidgetItem* item = this->topLevelItem(row);
        // A missing row or column gives a null rectangle, which the callers test with isNull. A
        // hidden column has width 0 but keeps the row's height, so it is not null and passes that
        // test.
        if (!item || column < 0 || column >= m_header->count()) return {};
        const QRect r = this->visualItemRect(item);
        return QRect(m_header->sectionViewportPosition(column), r.top(), m_header->sectionSize(column), r.height());
    }
    // The column that carries check box, icon and label. It follows the leftmost position when
    // labels are kept left, and otherwise stays column 0 wherever the user has moved it.
    int LabelColumn() const { return m_bKeepLabelLeft ? OrderToIndex(0) : 0; }
    QRect StateIconRect(int row) const
    {
        if (!m_bCheckBoxes) return {};
        const QRect cell = CellRect(row, LabelColumn());
        if (cell.isNull()) return {};
        // Covers the full row height and 16 pixels of width, more than the 13 pixel box drawn in
        // it, so a click just beside the box still toggles it.
        return QRect(cell.left() + kStateIconInset, cell.top(), kStateIconSize, cell.height());
    }
    QRect IconRect(int row) const
    {
        const QRect cell = CellRect(row, LabelColumn());
        if (cell.isNull()) return {};
        const int left = cell.left() + (m_bCheckBoxes ? kStateIconInset + kStateIconSize : 0);
        const QSize size = this->iconSize();
        QRect r(left, cell.top() + (cell.height() - size.height()) / 2, size.width(), size.height());
        // QRect::right is inclusive. In a cell from 100 to 129 without check boxes a 16 pixel icon
        // spans 100 to 115 and fits. With check boxes it would span 120 to 135 and is cut to end
        // at 128. In a cell narrower than the check box area the rectangle turns empty, and
        // DrawSmallIcon skips it.
        if (r.right() >= cell.right()) r.setRight(cell.right() - 1);
        return r;
    }
    QRect LabelRect(int row) const
    {
        const QRect cell = CellRect(row, LabelColumn());
        if (cell.isNull()) return {};
        const QRect icon = IconRect(row);
        QTreeWidgetItem* item = this->topLevelItem(row);
        // The icon is read from column 0 even when another column shows the label, since it
        // belongs to the row. A cell from 100 to 199 with a 16 pixel icon and no check box has its
        // label from 116 to 199.
        const int left = item && !item->icon(0).isNull() ? icon.right() + 1 : icon.left();
        return QRect(left, cell.top(), std::max(0, cell.right() + 1 - left), cell.height());
    }

    // The fitted width of a column: its longest text plus the icon space and the insets.
    int FittedWidth(int column) const
    {
        int w = 0;
        // Measures the full text of every row, so the cost grows with the list; the header caption
        // is not counted.
        for (int i = 0; i < this->topLevelItemCount(); ++i)
            w = std::max(w, this->fontMetrics().horizontalAdvance(this->topLevelItem(i)->text(column)));
        if (column > 0) {
            // The distance from cell to label in row 0 is the room taken by check box and icon.
            // This presumes the column is the label column, as it is for the callers here. A text
            // of 80 pixels with a 16 pixel icon and no check box gives 80 + 16 + 2 + 6 = 104.
            if (this->topLevelItemCount() > 0) w += LabelRect(0).left() - CellRect(0, column).left();
            return w + kLabelInset + kTextInset;
        }
        // Column 0 is fitted here when it has been moved away from the left and is drawn as an
        // ordinary cell, so it needs the inset on both sides and no icon room: 80 pixels of text
        // give 92.
        return w + kTextInset + kTextInset;
    }

    // The per-cell painting (DrawItem calls them).
    virtual void DrawStateIcon(QPainter* p, QTreeWidgetItem* item, const QRect& rect) const
    {
        if (!m_bCheckBoxes || rect.isEmpty()) return;
        QStyleOptionButton option;
        option.rect = QRect(rect.left(), rect.top() + (rect.height() - 13) / 2, 13, 13);
        // The state is kept in the item's column 0 whichever column shows the box. Anything other
        // than Checked is drawn as unchecked.
        option.state
            = QStyle::State_Enabled | (item->checkState(0) == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
        this->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, p, this);
    }
    virtual void DrawSmallIcon(QPainter* p, QTreeWidgetItem* item, const QRect& rect) const
    {
        const QIcon icon = item->icon(0);
        if (icon.isNull() || rect.isEmpty()) return;
        // The source rectangle has the size of the possibly shortened target, so a narrow column
        // cuts the icon off instead of squeezing it.
        p->drawPixmap(rect.topLeft(), icon.pixmap(this->iconSize()), QRect(QPoint(0, 0), rect.size()));
    }
    virtual void DrawSubItemText(QPainter* p, QTreeWidgetItem* item, int column, const QRect& rect) const
    {
        const QString text = item->text(column);
        if (text.isEmpty() || rect.width() <= 0) return;
        // A list shortened in the middle keeps both ends of a long path: its start and its file name.
        const QString fitted = this->textElideMode() == Qt::ElideMiddle
            ? ListBase2::ElideMiddle(p->fontMetrics(), text, rect.width())
            : FitTextToWidth(p->fontMetrics(), text, rect.width());
        const int align = m_header->model() ? ColumnAlignment(column) : LVCFMT_LEFT;
        const Qt::Alignment h = align == LVCFMT_CENTER ? Qt::AlignHCenter
            : align == LVCFMT_RIGHT                    ? Qt::AlignRight
                                                       : Qt::AlignLeft;
        // The text has to be shortened beforehand because TextDontClip is set: a longer text would
        // run into the next cell.
        p->drawText(rect, int(h | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip), fitted);
    }
    // The hook for another way of shortening. DrawSubItemText uses it unless the list elides in
    // the middle.
    virtual QString FitTextToWidth(const QFontMetrics& metrics, const QString& text, int width) const
    {
        return ListBase2::FitTextToWidth(metrics, text, width);
    }
    // The format alignment of a column (0 left, 1 right, 2 centre).
    virtual int ColumnAlignment(int column) const { return column == 0 ? LVCFMT_LEFT : LVCFMT_LEFT; }

    virtual void OnHeaderRightClick() { }
    virtual void OnInitialize()
    {
        // Set first, so that a header signal raised during the steps below does not start the
        // initialisation again.
        m_bInitialized = true;
        // Arrows that are already set are kept; the images are loaded just for the missing ones.
        if (m_arrowUp.isNull()) m_arrowUp = ResUtils::LoadIcon(7601, 9, 5, 0);
        if (m_arrowDown.isNull()) m_arrowDown = ResUtils::LoadIcon(7602, 9, 5, 0);
        m_bSortIcon = true;
        // Whatever was chosen before is replaced: sorted by column 0 ascending, tint on, labels
        // not kept left.
        m_nSortState = 1;
        m_header->SetArrows(m_arrowUp, m_arrowDown);
        SetSortIcon();
        m_bColorSortColumn = true;
        m_clrSortColumn = SortColumnColor();
        m_bKeepLabelLeft = false;
    }

protected:
    QColor SortColumnColor() const
    {
        const QPalette pal = this->palette();
        // Packs red into the lowest byte, then green, then blue: red 0x12, green 0x34 and blue
        // 0x56 become 0x563412. The line that unpacks the mixed colour must use the same order, or
        // red and blue change places.
        auto ref = [](QColor c) { return quint32(c.red()) | quint32(c.green()) << 8 | quint32(c.blue()) << 16; };
        const quint32 mixed = Utils::MixColorAsRGB(ref(pal.color(QPalette::Text)), ref(pal.color(QPalette::Base)));
        return QColor(int(mixed & 0xFF), int(mixed >> 8 & 0xFF), int(mixed >> 16 & 0xFF));
    }
    void ensureInitialized()
    {
        if (!m_bInitialized) OnInitialize();
    }
    void headerNotification()
    {
        ensureInitialized();
        if (m_bColorSortColumn) this->viewport()->update();
    }
    void OnEndTrack(int section)
    {
        headerNotification();
        const auto it = m_mapSizeNotInvisible.constFind(section);
        // A column with minimum 40 dragged to 25 springs back to 40 once the drag ends. The
        // correcting resize emits sectionResized and so passes through headerNotification again.
        if (it != m_mapSizeNotInvisible.constEnd() && m_header->sectionSize(section) < *it)
            m_header->resizeSection(section, *it);
    }
    void OnDividerDoubleClick(int column)
    {
        if (!m_bKeepLabelLeft) return;
        // Fits just the two columns whose cells differ from the usual layout while labels are kept
        // left: the leftmost one when it is not column 0, since it carries the icon, and column 0
        // when it has been moved.
        if ((column > 0 && IndexToOrder(column) == 0) || (column == 0 && IndexToOrder(0) > 0))
            m_header->resizeSection(column, FittedWidth(column));
    }
    bool ColumnZeroMoved() const { return IndexToOrder(0) > 0; }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Control) {
            m_bCtrlDown = true;
            // In this layout the press of Ctrl alone is kept from the base class; the combinations
            // below still work through m_bCtrlDown or the event's modifiers.
            if (m_bKeepLabelLeft && ColumnZeroMoved()) return;
        }
        const bool ctrl = m_bCtrlDown || (event->modifiers() & Qt::ControlModifier);
        if (ctrl && event->key() == Qt::Key_A) {
            this->selectAll();
            T::keyPressEvent(event);
            return;
        }
        // Ctrl and numeric plus are handled here just for labels kept left with column 0 moved; in
        // other layouts the key goes to the base class.
        if (ctrl && event->key() == Qt::Key_Plus && (event->modifiers() & Qt::KeypadModifier) && m_bKeepLabelLeft
            && ColumnZeroMoved()) {
            for (int p = 0; p < m_header->count(); ++p) {
                const int c = OrderToIndex(p);
                if (c < 0) break;
                // Goes by displayed position. Ordinary columns take the tree's own content width,
                // while the leftmost column and column 0 need FittedWidth for their different
                // insets and icon room.
                if (c != 0 && p != 0)
                    this->resizeColumnToContents(c);
                else
                    m_header->resizeSection(c, FittedWidth(c));
            }
            return;
        }
        T::keyPressEvent(event);
    }
    void keyReleaseEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Control) m_bCtrlDown = false;
        T::keyReleaseEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (m_bOwnerDraw && m_bCheckBoxes && event->button() == Qt::LeftButton) {
            unsigned flags = 0;
            const int row = HitTest(event->position().toPoint(), &flags);
            // A click on the box toggles it and returns before the base class sees the press, so
            // selection and current row stay as they were. The test is for equality because
            // LVHT_ONITEM contains the same bit.
            if (row >= 0 && flags == LVHT_ONITEMSTATEICON) {
                QTreeWidgetItem* item = this->topLevelItem(row);
                item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
                this->viewport()->update();
                return;
            }
        }
        T::mousePressEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (m_bOwnerDraw && m_bCheckBoxes && event->button() == Qt::LeftButton) {
            unsigned flags = 0;
            if (HitTest(event->position().toPoint(), &flags) >= 0 && flags == LVHT_ONITEMSTATEICON) {
                // Qt delivers the second press of a fast pair as a double click. Passing it on
                // makes two quick clicks toggle twice instead of once.
                mousePressEvent(event);
                return;
            }
        }
        T::mouseDoubleClickEvent(event);
    }
    void scrollContentsBy(int dx, int dy) override
    {
        T::scrollContentsBy(dx, dy);
        // Tint and cells are placed by the header's scrolled positions, so a sideways scroll
        // repaints the whole viewport, not just the strip that came into view.
        if (dx) this->viewport()->update();
    }
    void changeEvent(QEvent* event) override
    {
        T::changeEvent(event);
        if (event->type() == QEvent::PaletteChange && m_bColorSortColumn) m_clrSortColumn = SortColumnColor();
    }

    // The sort column is tinted over the whole height, also below the last row; rows paint over it.
    void paintEvent(QPaintEvent* event) override
    {
        // State -3 gives column 2; state 0 gives -1 and no tint.
        const int column = std::abs(m_nSortState) - 1;
        if (m_bColorSortColumn && column >= 0 && column < m_header->count()) {
            QPainter p(this->viewport());
            const int x0 = m_header->sectionViewportPosition(column);
            p.fillRect(QRect(x0, 0, m_header->sectionSize(column), this->viewport()->height()), m_clrSortColumn);
            // The painter must be closed before the base class paints, because Qt allows one
            // active painter on a widget at a time.
            p.end();
        }
        T::paintEvent(event);
    }

    void drawRow(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QTreeWidgetItem* item = this->itemFromIndex(index);
        if (!item) return;
        const int row = this->indexOfTopLevelItem(item);
        const bool hasFocus = this->hasFocus();
        const bool selected = item->isSelected();
        const bool highlighted = selected && hasFocus;
        // A selected row in a list without focus is marked, in the button colour, just when
        // SetShowSelAlways is on; otherwise it looks unselected.
        const bool selectedShown = selected && m_bShowSelAlways;
        const bool drawFocus = this->currentItem() == item && hasFocus;
        const QPalette pal = this->palette();
        const QColor text = pal.color(QPalette::Text);
        const QColor highlight = highlighted ? pal.color(QPalette::Highlight) : pal.color(QPalette::Button);
        const QColor highlightText = highlighted ? pal.color(QPalette::HighlightedText) : text;
        const QRect rowRect = option.rect;
        const int labelColumn = LabelColumn();
        const QRect label = LabelRect(row);
        QRect focus = rowRect;
        // The focus frame leaves out check box and icon, but starts no further right than the end
        // of the leftmost column. If that column spans 0 to 9 and a check box without icon puts
        // the label at 20, the frame starts at 10. With column 0 moved and labels not kept left it
        // spans the whole row.
        if (!ColumnZeroMoved() || m_bKeepLabelLeft)
            focus.setLeft(std::min(label.left(),
                m_header->sectionViewportPosition(OrderToIndex(0)) + m_header->sectionSize(OrderToIndex(0))));
        p->save();
        for (int pos = 0; pos < m_header->count(); ++pos) {
            const int c = OrderToIndex(pos);
            if (c < 0) break;
            const int width = m_header->sectionSize(c);
            // A hidden column is a section of width 0 and paints nothing.
            if (width <= 0) continue;
            const QRect cell(m_header->sectionViewportPosition(c), rowRect.top(), width, rowRect.height());
            const QColor back = (c + 1 == std::abs(m_nSortState)) ? m_clrSortColumn : pal.color(QPalette::Base);
            const bool isLabel = c == labelColumn;
            QRect textRect;
            if (isLabel)
                textRect = QRect(QPoint(label.left() + kLabelInset, cell.top()),
                    QPoint(label.right() - (c == 0 ? kLabelInset : kTextInset), cell.bottom()));
            else
                textRect = cell.adjusted(kTextInset, 0, -kTextInset, 0);
            QColor pen = text;
            if (highlighted || selectedShown) {
                // In the label cell the highlight starts at the label, so check box and icon keep
                // the normal background. Column 0 moved away without labels kept left is
                // highlighted over its full cell, like any other.
                if (isLabel && !(c == 0 && pos != 0 && !m_bKeepLabelLeft)) {
                    const QRect box(label.left(), cell.top(), label.width(), cell.height());
                    if (cell.left() < box.left())
                        p->fillRect(QRect(cell.left(), cell.top(), box.left() - cell.left(), cell.height()), back);
                    p->fillRect(box, highlight);
                    if (box.right() < cell.right())
                        p->fillRect(
                            QRect(box.right() + 1, cell.top(), cell.right() - box.right(), cell.height()), back);
                } else {
                    p->fillRect(cell, highlight);
                }
                pen = highlightText;
            } else {
                p->fillRect(cell, back);
            }
            if (isLabel) {
                // Drawn after the background, which would otherwise cover box and icon.
                DrawStateIcon(p, item, StateIconRect(row));
                DrawSmallIcon(p, item, IconRect(row));
            }
            p->setPen(pen);
            DrawSubItemText(p, item, c, textRect);
        }
        // Comes after the loop, since the cell backgrounds would paint over the frame.
        if (drawFocus) {
            QStyleOptionFocusRect fo;
            fo.rect = focus.adjusted(0, 0, -1, -1);
            fo.palette = pal;
            this->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fo, p, this);
        }
        p->restore();
    }

    // Minimum width by logical column; a column without an entry has no minimum.
    QMap<int, int> m_mapSizeNotInvisible;
    bool m_bSortIcon = false;
    bool m_bColorSortColumn = false;
    QColor m_clrSortColumn {242, 242, 242};
    // One-based column, negative when inverted.
    int m_nSortState = 1;
    int m_nLabelAlign = 0;
    bool m_bKeepLabelLeft = false;
    bool m_bCtrlDown = false;
    bool m_bInitialized = false;
    bool m_bOwnerDraw = true;
    bool m_bCheckBoxes = false;
    bool m_bShowSelAlways = false;
    QIcon m_arrowUp;
    QIcon m_arrowDown;
    CReportHeader* m_header = nullptr;
};
