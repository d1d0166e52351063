/*
 * Wraps a tree widget so that painting and hit testing share one geometry: Layout computes where
 * an item's parts lie, PaintItem draws them there and TreeHitTest reads the same rectangles back.
 * A paint passes through drawRow to PaintItem, which raises m_nItemHeight to what the row needed;
 * paintEvent applies that height once the base paint is done. A drag runs from BeginDrag through
 * hit tests to DropHere or EndDrag, and the timer object exists just for that span. Meanwhile
 * OnTimer scrolls near the edges and toggles a node whose button is hovered long enough.
 */
#pragma once
// A tree that paints its items itself (dotted connector lines in phase, node glyphs from a bitmap in the
// text colour, state and normal images, its own label highlight) and grows its item height to fit, and
// that is a drop target for a drag another window runs. The tree's own notions of a Windows tree control
// are kept here: the style bits, image lists, an item's image, state, child count and drop highlight.
#include "controls/CDragDropTimer.h"
#include "controls/IScrivoDropTarget.h"
#include "controls/ResUtils.h"

#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <memory>

namespace TreeBaseEx {

constexpr quint32 TVS_HASBUTTONS = 0x0001;
constexpr quint32 TVS_HASLINES = 0x0002;
constexpr quint32 TVS_LINESATROOT = 0x0004;

constexpr int TVSIL_NORMAL = 0;
constexpr int TVSIL_STATE = 2;

constexpr quint32 TVIS_SELECTED = 0x0002;
constexpr quint32 TVIS_DROPHILITED = 0x0008;
constexpr quint32 TVIS_EXPANDED = 0x0020;
constexpr quint32 TVIS_OVERLAYMASK = 0x0F00;
// The index is the value shifted right by 12: 0x2000 is state image 2, and 0 means no state image.
constexpr quint32 TVIS_STATEIMAGEMASK = 0xF000;

constexpr unsigned TVHT_NOWHERE = 0x0001;
constexpr unsigned TVHT_ONITEMICON = 0x0002;
constexpr unsigned TVHT_ONITEMLABEL = 0x0004;
constexpr unsigned TVHT_ONITEMINDENT = 0x0008;
constexpr unsigned TVHT_ONITEMBUTTON = 0x0010;
constexpr unsigned TVHT_ONITEMRIGHT = 0x0020;
constexpr unsigned TVHT_ONITEMSTATEICON = 0x0040;
constexpr unsigned kDropMask = 0x66; // icon, label, right of the label, state icon

// Negative, so HasNodeBox, which asks for more than zero children, gives such an item no box.
constexpr int I_CHILDRENCALLBACK = -1;
// Marks an unset line colour; LineColour then takes the palette's disabled text colour.
constexpr quint32 CLR_DEFAULT = 0xFF000000;
constexpr unsigned kNodeBitmap = 7601;
constexpr int kDragPeriodMs = 100;
// Counted in timer ticks. OnTimer counts through zero, so a countdown standing at 10 fires on the
// eleventh tick, about 1.1 seconds at 100 ms.
constexpr int kExpandTicks = 10;
constexpr int kScrollMargin = 10;

// Item data roles of the tree's own item fields.
constexpr int kImageRole = Qt::UserRole + 0x7E0;
constexpr int kSelectedImageRole = kImageRole + 1;
constexpr int kStateRole = kImageRole + 2;
constexpr int kChildrenRole = kImageRole + 3;

// Where an item's parts lie in its row (client coordinates).
struct ItemLayout
{
    // Spans the whole viewport width, whatever the item's level.
    QRect row;
    QRect icon;
    QRect state; // empty (zero width) without a state image
    QRect nodeBox; // null without a node box
    QRect label;
    // The label grown by 3 pixels on each side; the label background and the focus frame use it.
    QRect highlight;
    int level = 0;
    // The x of the connector column to the parent, which is also the centre of the node box.
    int xp = 0;
    // The y of the icon's middle, where the horizontal connector and the node box are centred.
    int ym = 0;
};

// A dotted line from start toward end (end not drawn), 2-pixel steps, lit only where x + y is even, so lines
// of different rows meet in phase. Horizontal when the horizontal distance is the greater one.
void DrawDottedLine(QPainter& p, QPoint start, QPoint end, const QColor& colour);

// The node glyph n x n from the strip (collapsed at x 0, expanded at x n), combined with the background as
// the raster operation D ^ (S & (P ^ D)) does with the text colour as pattern: white source pixels take the
// text colour, black ones keep the background.
QImage NodeGlyph(const QImage& strip, int n, bool expanded, const QColor& background, const QColor& text);

// An image drawn half blended with the highlight colour, as selected images are.
void DrawListImage(QPainter& p, const QPixmap& image, QPoint at, bool blend, const QColor& highlight);

// Gives every row the tree's item height.
class RowHeightDelegate : public QStyledItemDelegate
{
public:
    // Keeps a pointer to the tree's height instead of a copy, so a new height needs no new
    // delegate. The value pointed to must stay valid for as long as the view asks for sizes.
    RowHeightDelegate(QObject* parent, const int* height)
        : QStyledItemDelegate(parent)
        , m_height(height)
    { }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), *m_height};
    }

private:
    const int* m_height;
};

} // namespace TreeBaseEx

template<class T> class CTreeBaseEx : public T, public IScrivoDropTarget
{
public:
    explicit CTreeBaseEx(QWidget* parent = nullptr)
        : T(parent)
        , m_pTree(this)
    {
        T::setHeaderHidden(true);
        T::setColumnCount(1);
        // The view may then measure one row for all of them, which fits because the delegate gives
        // the same height everywhere.
        T::setUniformRowHeights(true);
        T::setSelectionMode(QAbstractItemView::SingleSelection);
        const QFontMetrics fm(T::font());
        // Font height plus a little space, lowered to an even number: 13 gives 16, and so does 14.
        m_nTreeItemHeight = qMax(2, (fm.height() + 3) & ~1);
        // The tree owns the delegate as its parent; setItemDelegate takes no ownership.
        T::setItemDelegate(new TreeBaseEx::RowHeightDelegate(this, &m_nTreeItemHeight));
        ApplyStyle();
        // What the window's creation does: the node bitmap with its size, the user height from the tree.
        LoadNodeBitmap(TreeBaseEx::kNodeBitmap);
        // The strip holds square glyphs side by side, so its height is the side of one glyph.
        if (!m_bmpNode.isNull()) m_nNodeSize = m_bmpNode.height();
        // m_nItemHeight stays 0 here, so the first paint measures the rows from scratch.
        m_nUserItemHeight = short(GetItemHeight());
    }
    ~CTreeBaseEx() override = default;

    // ---- the tree control's own fields ----
    quint32 GetStyle() const { return m_style; }
    // Bits are removed before others are added, so a bit in both arguments ends up set.
    void ModifyStyle(quint32 remove, quint32 add)
    {
        m_style = (m_style & ~remove) | add;
        ApplyStyle();
    }
    // Layout uses the size of a list's first image for every item, so the images of one list
    // should share one size. Any value of which other than TVSIL_STATE means the normal list.
    void SetImageList(const QList<QPixmap>& images, int which)
    {
        (which == TreeBaseEx::TVSIL_STATE ? m_stateImages : m_normalImages) = images;
        T::viewport()->update();
    }
    const QList<QPixmap>& GetImageList(int which) const
    {
        return which == TreeBaseEx::TVSIL_STATE ? m_stateImages : m_normalImages;
    }
    // PaintItem shows selectedImage while the item is selected. An index outside the list draws
    // nothing, but the icon's space stays.
    void SetItemImage(HTREEITEM item, int image, int selectedImage)
    {
        item->setData(0, TreeBaseEx::kImageRole, image);
        item->setData(0, TreeBaseEx::kSelectedImageRole, selectedImage);
    }
    // The state image index (bits 12 to 15) and the overlay (bits 8 to 11) are kept; selection, drop
    // highlight and expansion are the tree's.
    void SetItemState(HTREEITEM item, quint32 state, quint32 mask)
    {
        mask &= TreeBaseEx::TVIS_STATEIMAGEMASK | TreeBaseEx::TVIS_OVERLAYMASK;
        const quint32 kept = item->data(0, TreeBaseEx::kStateRole).toUInt();
        // With 0x1100 kept, state 0x2000 and mask 0xF000 give 0x2100: the state image changes and
        // the overlay stays.
        item->setData(0, TreeBaseEx::kStateRole, (kept & ~mask) | (state & mask));
    }
    quint32 GetItemState(HTREEITEM item, quint32 mask) const
    {
        quint32 state = item->data(0, TreeBaseEx::kStateRole).toUInt();
        if (item->isSelected()) state |= TreeBaseEx::TVIS_SELECTED;
        if (item == m_dropHilite) state |= TreeBaseEx::TVIS_DROPHILITED;
        if (item->isExpanded()) state |= TreeBaseEx::TVIS_EXPANDED;
        return state & mask;
    }
    // The child count the tree reports: one that was set (I_CHILDRENCALLBACK is negative), else the children.
    void SetItemChildren(HTREEITEM item, int children) { item->setData(0, TreeBaseEx::kChildrenRole, children); }
    // A count that was set wins over the real children and does not follow when children are added
    // or removed.
    int GetItemChildren(HTREEITEM item) const
    {
        const QVariant set = item->data(0, TreeBaseEx::kChildrenRole);
        return set.isValid() ? set.toInt() : item->childCount();
    }
    // -1: the system colour.
    void SetBkColor(long colour) { m_crBk = colour, T::viewport()->update(); }
    long GetBkColor() const { return m_crBk; }
    void SetTextColor(long colour) { m_crText = colour, T::viewport()->update(); }
    long GetTextColor() const { return m_crText; }
    // At most one item carries the drop highlight, and null clears it. The early return saves a
    // repaint for each drag move within the same item.
    bool SelectDropTarget(HTREEITEM item)
    {
        if (m_dropHilite == item) return true;
        m_dropHilite = item;
        T::viewport()->update();
        return true;
    }
    HTREEITEM GetDropHilightItem() const { return m_dropHilite; }
    int GetIndent() const { return T::indentation(); }
    int GetItemHeight() const { return m_nTreeItemHeight; }
    // Odd heights are lowered to the even one below, as the tree's default styles do.
    int SetItemHeight(int height)
    {
        const int previous = m_nTreeItemHeight;
        // 17 becomes 16, and 0 or 1 is raised to 2.
        m_nTreeItemHeight = qMax(2, height & ~1);
        // The layout runs later from the event loop, so paintEvent can call this without laying
        // out the rows in the middle of a paint.
        if (m_nTreeItemHeight != previous) T::scheduleDelayedItemsLayout();
        return previous;
    }

    // ---- the extensions ----
    quint32 GetLineColor() const { return m_crLine; }
    quint32 SetLineColor(quint32 colour)
    {
        const quint32 previous = m_crLine;
        m_crLine = colour;
        T::viewport()->repaint();
        return previous;
    }
    // Id 0 selects kNodeBitmap. A failed load drops the old glyphs but leaves m_nNodeSize, so node
    // boxes keep their size and show just background and frame.
    bool SetNodeBitmap(unsigned id)
    {
        const bool ok = LoadNodeBitmap(id ? id : TreeBaseEx::kNodeBitmap);
        if (ok) {
            m_nNodeSize = m_bmpNode.height();
            T::viewport()->update();
        }
        return ok;
    }
    // The module's bitmaps have numbers only: "7601" or "#7601"; an empty name is 7601.
    bool SetNodeBitmap(const QString& name)
    {
        if (name.isEmpty()) return SetNodeBitmap(0u);
        bool number = false;
        const unsigned id = (name.startsWith('#') ? name.mid(1) : name).toUInt(&number);
        // The text "0" is refused here, because id 0 would otherwise mean the default bitmap.
        if (!number || id == 0) {
            m_bmpNode = QImage();
            return false;
        }
        return SetNodeBitmap(id);
    }
    int GetNodeSize() const { return m_nNodeSize; }
    bool GetItemAutoSize() const { return m_bItemAutoSize; }
    // Turning this off stops the rows from raising m_nItemHeight; the height reached so far stays.
    void SetItemAutoSize(bool autoSize)
    {
        m_bItemAutoSize = autoSize;
        T::viewport()->update();
    }
    short GetUserItemHeight() const { return m_nUserItemHeight; }
    // Both heights take the even value that was really set, so 17 is stored as 16. With automatic
    // sizing on, this is the floor from which the next paint may grow again.
    short SetUserItemHeight(short height)
    {
        const short previous = m_nUserItemHeight;
        SetItemHeight(height);
        m_nUserItemHeight = m_nItemHeight = short(GetItemHeight());
        T::viewport()->update();
        return previous;
    }
    // Rows can only raise m_nItemHeight, so it must be put back before the tree can become lower.
    // The next paint then measures again.
    void ManualRefresh() { m_nItemHeight = m_nUserItemHeight; }
    short GetAutoItemHeight() const { return m_nItemHeight; }

    // ---- drop target ----
    bool BeginDrag(IScrivoDragSource* source) override
    {
        // An existing timer means that a drag is running, and a second one is refused.
        if (m_pDragDropTimer) return false;
        m_pDragDropTimer = std::make_unique<CDragDropTimer>();
        QObject::connect(
            &m_pDragDropTimer->Timer(), &QTimer::timeout, this, [this] { OnTimer(CDragDropTimer::kTimerId); });
        m_pDragDropTimer->Start(this, TreeBaseEx::kDragPeriodMs);
        m_pDragSource = source;
        m_oldItem = QPersistentModelIndex(); // each drag starts afresh, from this tree's own items
        return true;
    }

    // Takes a screen point. Where nothing can be dropped the highlight is cleared, so no old mark
    // stays behind.
    bool HitTest(const QPoint& pt) override
    {
        unsigned flags = 0;
        bool accept = false;
        HTREEITEM item = HitTest(pt, flags, accept);
        if (item && accept && (flags & TreeBaseEx::kDropMask)) {
            SelectDropTarget(item);
            return true;
        }
        SelectDropTarget(nullptr);
        return false;
    }

    bool DropHere(const QPoint& pt) override
    {
        unsigned flags = 0;
        bool accept = false;
        // The hit test must come before EndDrag, which removes the timer and the source that it
        // needs. The drag ends even when the drop is refused.
        HTREEITEM item = HitTest(pt, flags, accept);
        EndDrag();
        if (!item || !accept || !(flags & TreeBaseEx::kDropMask)) return false;
        T::setCurrentItem(item);
        return true;
    }

    // May be called with no drag running; there is then just the highlight to clear. The source is
    // not owned, so its pointer is merely dropped.
    void EndDrag() override
    {
        SelectDropTarget(nullptr);
        m_pDragDropTimer.reset();
        m_pDragSource = nullptr;
    }

    CDragDropTimer* GetDragDropTimer() const { return m_pDragDropTimer.get(); }

    // The item under a client point and where on it the point lies (TVHT_ flags).
    HTREEITEM TreeHitTest(const QPoint& pt, unsigned& flags) const
    {
        flags = TreeBaseEx::TVHT_NOWHERE;
        // Looks the row up just inside the column's left edge, so a point far right of the label
        // still finds its item.
        const QModelIndex index = T::indexAt(QPoint(T::columnViewportPosition(0) + 1, pt.y()));
        HTREEITEM item = T::itemFromIndex(index);
        if (!item || !T::viewport()->rect().contains(pt)) return nullptr;
        const TreeBaseEx::ItemLayout l = Layout(item, T::visualItemRect(item));
        // The zones are tested from left to right, and each test relies on the ones before it.
        // With indent 20, no scrolling and a root offset of 1, the parts of a level 1 item start
        // at x = 40: 20 to 39 is the button zone, if the item has a box, and 0 to 19 is indent.
        if (pt.x() < l.state.left()) {
            const bool button = HasNodeBox(item, l.level) && pt.x() >= l.state.left() - T::indentation();
            flags = button ? TreeBaseEx::TVHT_ONITEMBUTTON : TreeBaseEx::TVHT_ONITEMINDENT;
        } else if (l.state.width() > 0 && pt.x() < l.state.left() + l.state.width()) {
            flags = TreeBaseEx::TVHT_ONITEMSTATEICON;
        } else if (!m_normalImages.isEmpty() && pt.x() < l.icon.left() + l.icon.width()) {
            flags = TreeBaseEx::TVHT_ONITEMICON;
        } else if (pt.x() < l.highlight.left() + l.highlight.width()) {
            flags = TreeBaseEx::TVHT_ONITEMLABEL;
        } else {
            flags = TreeBaseEx::TVHT_ONITEMRIGHT;
        }
        return item;
    }

    // Where the item's parts lie in its row.
    TreeBaseEx::ItemLayout GetItemLayout(HTREEITEM item) const { return Layout(item, T::visualItemRect(item)); }

protected:
    // The drag hit test alone, without highlighting: the item under a screen point, its hit flags and
    // whether the drag's source accepts it.
    HTREEITEM HitTest(QPoint pt, unsigned& flags, bool& accept)
    {
        flags = 0;
        accept = false;
        // Points are tested just during a drag; otherwise flags stay 0 and nothing is accepted.
        if (!m_pDragDropTimer) return nullptr;
        HTREEITEM item = TreeHitTest(T::viewport()->mapFromGlobal(pt), flags);
        const QPersistentModelIndex index(item ? T::indexFromItem(item) : QModelIndex());
        // Moving to another item resets the hover toggle. The persistent index keeps following its
        // item when rows are inserted or removed above it.
        if (index != m_oldItem) {
            m_oldItem = index;
            m_pDragDropTimer->ResetExpand();
        }
        if (!item) return nullptr;
        // A running countdown, or m_bExpanded being set, blocks a new one. Without this each
        // further hit test on the same button would start the delay again.
        if ((flags & TreeBaseEx::TVHT_ONITEMBUTTON) && !m_pDragDropTimer->m_bExpanded
            && m_pDragDropTimer->m_nExpandCountdown < 0) {
            m_pDragDropTimer->SetExpandDelay(TreeBaseEx::kExpandTicks);
            m_pDragDropTimer->m_hExpandItem = item;
        }
        // A drag without a source accepts any item.
        accept = m_pDragSource ? m_pDragSource->CanDrop(item) : true;
        return item;
    }

    // Drag scrolling near the edges and the hover toggle.
    void OnTimer(int id)
    {
        if (id != CDragDropTimer::kTimerId) return;
        const QPoint pt = T::viewport()->mapFromGlobal(QCursor::pos());
        const QRect client = T::viewport()->rect();
        if (client.contains(pt)) {
            // The left and right edges are tested first, so in a corner the tree scrolls sideways
            // only.
            if (pt.x() < TreeBaseEx::kScrollMargin)
                T::horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
            else if (pt.x() > client.right() - TreeBaseEx::kScrollMargin)
                T::horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            else if (pt.y() < TreeBaseEx::kScrollMargin)
                T::verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
            else if (pt.y() > client.bottom() - TreeBaseEx::kScrollMargin)
                T::verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        }
        CDragDropTimer* timer = m_pDragDropTimer.get();
        if (!timer || timer->m_nExpandCountdown < 0) return;
        // The decrement takes place on the firing tick too, which leaves the countdown at -1, the
        // idle value.
        if (timer->m_nExpandCountdown-- != 0) return;
        unsigned flags = 0;
        HTREEITEM item = TreeHitTest(pt, flags);
        // The pointer may have moved, or the tree scrolled, since the countdown began, so the item
        // toggles just when its button is still under the pointer.
        if ((flags & TreeBaseEx::TVHT_ONITEMBUTTON) && item && item == timer->m_hExpandItem) {
            item->setExpanded(!item->isExpanded());
            timer->SetExpanded();
        }
    }

    // A palette change puts the height back to the user's, and the next paint measures the rows
    // again.
    void changeEvent(QEvent* event) override
    {
        T::changeEvent(event);
        if (event->type() == QEvent::PaletteChange) m_nItemHeight = m_nUserItemHeight;
    }

    void paintEvent(QPaintEvent* event) override
    {
        T::paintEvent(event);
        // After the paint: the height the items asked for. An unset height (0) leaves the tree as it is.
        if (m_nItemHeight > 0 && short(GetItemHeight()) != m_nItemHeight) {
            // Adding 1 turns the lowering to an even height into rounding up: 17 becomes 18, and
            // 18 stays 18. Reading the result back makes both heights equal, so the next paint
            // does not start another layout by itself.
            SetItemHeight(m_nItemHeight + 1);
            m_nItemHeight = short(GetItemHeight());
        }
    }

    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override { }

    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        HTREEITEM item = T::itemFromIndex(index);
        if (!item) return;
        // The cast is needed because PaintItem raises m_nItemHeight while it draws. The rectangle
        // starts at x 0 because Layout subtracts the horizontal scroll position itself.
        const_cast<CTreeBaseEx*>(this)->PaintItem(
            *painter, item, QRect(0, option.rect.y(), T::viewport()->width(), option.rect.height()));
    }

    QColor BackColour() const { return m_crBk == -1 ? T::palette().color(QPalette::Base) : ColourRef(quint32(m_crBk)); }
    QColor TextColour() const
    {
        return m_crText == -1 ? T::palette().color(QPalette::Text) : ColourRef(quint32(m_crText));
    }
    QColor LineColour() const
    {
        return m_crLine == TreeBaseEx::CLR_DEFAULT ? T::palette().color(QPalette::Disabled, QPalette::Text)
                                                   : ColourRef(m_crLine);
    }
    // Red is in the lowest byte: 0x00FF8000 gives red 0, green 128 and blue 255.
    static QColor ColourRef(quint32 cr)
    {
        return QColor(int(cr & 0xFF), int((cr >> 8) & 0xFF), int((cr >> 16) & 0xFF));
    }

    int Level(HTREEITEM item) const
    {
        int level = 0;
        for (HTREEITEM p = item->parent(); p; p = p->parent()) ++level;
        return level;
    }
    // One extra indent before top-level items leaves room for their node boxes; it needs both
    // style bits.
    int RootOffset() const
    {
        return (m_style & TreeBaseEx::TVS_HASBUTTONS) && (m_style & TreeBaseEx::TVS_LINESATROOT) ? 1 : 0;
    }
    // A top-level item gets a box just when RootOffset has made room for it.
    bool HasNodeBox(HTREEITEM item, int level) const
    {
        return GetItemChildren(item) > 0 && (m_style & TreeBaseEx::TVS_HASBUTTONS) && (RootOffset() == 1 || level > 0);
    }
    static bool HasNextSibling(HTREEITEM item)
    {
        if (QTreeWidgetItem* parent = item->parent()) return parent->indexOfChild(item) < parent->childCount() - 1;
        QTreeWidget* tree = item->treeWidget();
        return tree && tree->indexOfTopLevelItem(item) < tree->topLevelItemCount() - 1;
    }

    // With indent 20, a row of height 16 at y 0, no images, no scrolling and a root offset of 1, a
    // level 1 item gets an icon rectangle of 20 by 15 at x 40. Its centre is xc = 50, so xp is 30
    // and ym is 7. The parent at level 0 has its own centre at 30, so the child's connector hangs
    // from the middle of the parent.
    TreeBaseEx::ItemLayout Layout(HTREEITEM item, const QRect& visual) const
    {
        TreeBaseEx::ItemLayout l;
        l.row = QRect(0, visual.y(), T::viewport()->width(), visual.height());
        l.level = Level(item);
        const int indent = T::indentation();
        const int rowH = l.row.height();
        // Without images the icon rectangle is one indent wide, which keeps the connector columns
        // in step. It is not drawn then, and the label does not make room for it.
        QSize iconSize = m_normalImages.isEmpty() ? QSize(indent, rowH - 1) : m_normalImages.first().size();
        l.icon = QRect(QPoint(0, 0), iconSize);
        l.icon.moveLeft((RootOffset() + l.level) * indent - T::horizontalScrollBar()->value());
        l.icon.moveTop(l.row.top() + (rowH - iconSize.height()) / 2);

        l.state = QRect(l.icon.topLeft(), QSize(0, 0));
        const int stateIndex
            = int((item->data(0, TreeBaseEx::kStateRole).toUInt() & TreeBaseEx::TVIS_STATEIMAGEMASK) >> 12);
        // The state image takes the icon's place, aligned with its bottom, and pushes the icon
        // right by its own width.
        if (!m_stateImages.isEmpty() && stateIndex != 0) {
            const QSize s = m_stateImages.first().size();
            l.state = QRect(QPoint(l.icon.left(), l.icon.top() + l.icon.height() - s.height()), s);
            l.icon.translate(s.width(), 0);
        }
        // Measured from the state rectangle, whose left edge is the same with or without a state
        // image, so the connectors of neighbouring rows stay in one column.
        const int xc = l.state.left() + l.icon.width() / 2;
        l.ym = (l.icon.top() + l.icon.top() + l.icon.height()) / 2;
        l.xp = xc - indent;
        if (HasNodeBox(item, l.level))
            l.nodeBox = QRect(l.xp - m_nNodeSize / 2, l.ym - m_nNodeSize / 2, m_nNodeSize, m_nNodeSize);

        const int labelLeft
            = (m_normalImages.isEmpty() ? l.state.left() + l.state.width() : l.icon.left() + l.icon.width()) + 3;
        const QFontMetrics fm(T::font());
        const int textW = fm.horizontalAdvance(item->text(0));
        const int textH = fm.height();
        l.label = QRect(labelLeft + 3, l.row.top() + (rowH - textH) / 2, textW, textH);
        l.highlight = l.label.adjusted(-3, -3, 3, 3);
        return l;
    }

    // Later steps cover earlier ones: the background comes first, then the state image, the lines,
    // the node box over the lines, the icon with its overlay, and the label. Measuring the row for
    // automatic height comes last.
    void PaintItem(QPainter& p, HTREEITEM item, const QRect& visual)
    {
        const TreeBaseEx::ItemLayout l = Layout(item, visual);
        const QColor back = BackColour();
        const QColor line = LineColour();
        const int indent = T::indentation();
        const bool selected = item->isSelected();
        const bool dropped = item == m_dropHilite;
        const bool expanded = item->isExpanded();
        const bool focus = T::hasFocus();
        const QPalette& pal = T::palette();

        p.save();
        p.fillRect(l.row, back);
        const bool blend = (selected && focus) || dropped;
        const quint32 state = item->data(0, TreeBaseEx::kStateRole).toUInt();
        const int stateIndex = int((state & TreeBaseEx::TVIS_STATEIMAGEMASK) >> 12);
        if (l.state.width() > 0 && stateIndex < m_stateImages.size())
            TreeBaseEx::DrawListImage(
                p, m_stateImages[stateIndex], l.state.topLeft(), blend, pal.color(QPalette::Highlight));

        if (m_style & TreeBaseEx::TVS_HASLINES) {
            const int x0 = l.state.left();
            const int xc = x0 + l.icon.width() / 2;
            const int rowBottom = l.row.top() + l.row.height();
            const int iconBottom = l.icon.top() + l.icon.height();
            if (expanded) TreeBaseEx::DrawDottedLine(p, {xc, rowBottom}, {xc, iconBottom}, line);
            if (l.level > 0) {
                // A short line runs left from the parts to the connector column. The vertical one
                // starts at the row's bottom if a sibling follows, else at ym, which makes the
                // corner of the last child.
                TreeBaseEx::DrawDottedLine(p, {x0 - 1, l.ym}, {l.xp, l.ym}, line);
                TreeBaseEx::DrawDottedLine(
                    p, {l.xp, HasNextSibling(item) ? rowBottom : l.ym}, {l.xp, l.row.top() - 1}, line);
                int x = l.xp;
                // Each ancestor's column lies one indent further left, and its line passes through
                // this row only if a sibling of that ancestor follows below. Top-level items draw
                // no such column, so the walk stops at level 1.
                for (HTREEITEM a = item->parent(); a && Level(a) >= 1; a = a->parent()) {
                    x -= indent;
                    if (HasNextSibling(a)) TreeBaseEx::DrawDottedLine(p, {x, rowBottom}, {x, l.row.top() - 1}, line);
                }
            }
        }

        if (!l.nodeBox.isNull()) {
            // Clears the dotted lines behind the box, which shows when there is no glyph to cover
            // them.
            p.fillRect(l.nodeBox, back);
            if (!m_bmpNode.isNull())
                p.drawImage(
                    l.nodeBox.topLeft(), TreeBaseEx::NodeGlyph(m_bmpNode, m_nNodeSize, expanded, back, TextColour()));
            p.setPen(line);
            p.setBrush(Qt::NoBrush);
            // A one-pixel outline extends one pixel past the rectangle's size, hence the -1.
            p.drawRect(l.nodeBox.adjusted(0, 0, -1, -1));
        }

        if (!m_normalImages.isEmpty()) {
            // An item whose images were never set reads as 0 here and shows the first image.
            const int image = item->data(0, selected ? TreeBaseEx::kSelectedImageRole : TreeBaseEx::kImageRole).toInt();
            if (image >= 0 && image < m_normalImages.size())
                TreeBaseEx::DrawListImage(
                    p, m_normalImages[image], l.icon.topLeft(), blend, pal.color(QPalette::Highlight));
            // Overlays count from 1 within the normal list: 0x0100 draws image 0 over the icon,
            // and 0 draws none.
            const int overlay = int((state & TreeBaseEx::TVIS_OVERLAYMASK) >> 8);
            if (overlay > 0 && overlay - 1 < m_normalImages.size())
                TreeBaseEx::DrawListImage(
                    p, m_normalImages[overlay - 1], l.icon.topLeft(), blend, pal.color(QPalette::Highlight));
        }

        QColor labelBack = back;
        QColor labelText = TextColour();
        // A selected item without focus takes the menu colours, even while it is the drop target;
        // its images are still blended in that case.
        if ((selected && focus) || (dropped && !selected)) {
            labelBack = pal.color(QPalette::Highlight);
            labelText = pal.color(QPalette::HighlightedText);
        } else if (selected) {
            const QPalette menu = QApplication::palette("QMenu");
            labelBack = menu.color(QPalette::Window);
            labelText = menu.color(QPalette::WindowText);
        }
        p.fillRect(l.highlight, labelBack);
        p.setPen(labelText);
        p.setFont(T::font());
        p.drawText(l.label, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, item->text(0));
        if (focus && item == T::currentItem()) {
            p.setPen(QPen(labelText, 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(l.highlight.adjusted(0, 0, -1, -1));
        }
        p.restore();

        if (m_bItemAutoSize) {
            // Heights only rise here. Without normal images the icon height plus 1 is the present
            // row height, so measuring alone cannot make such a tree lower.
            auto grow = [this](int h) {
                if (h > m_nItemHeight) m_nItemHeight = short(h);
            };
            grow(l.icon.height() + 1);
            grow(l.state.height() + 1);
            grow(m_nNodeSize);
            grow(l.highlight.height());
        }
    }

    // Replaces the bitmap even when loading fails; m_bmpNode is null then.
    bool LoadNodeBitmap(unsigned id)
    {
        m_bmpNode = ResUtils::LoadBitmapImage(id);
        return !m_bmpNode.isNull();
    }

    // Keeps the view's own root decoration in step with RootOffset.
    void ApplyStyle()
    {
        T::setRootIsDecorated(RootOffset() == 1);
        T::viewport()->update();
    }

    T* m_pTree;
    // Set just while a drag runs; BeginDrag and HitTest use it as the sign of one.
    std::unique_ptr<CDragDropTimer> m_pDragDropTimer;
    QImage m_bmpNode;
    int m_nNodeSize = 0;
    quint32 m_crLine = TreeBaseEx::CLR_DEFAULT;
    // The height that m_nItemHeight goes back to before the rows are measured anew.
    short m_nUserItemHeight = 0;
    // The height that painted rows have asked for; 0 until a first paint or SetUserItemHeight sets
    // it.
    short m_nItemHeight = 0;
    bool m_bItemAutoSize = true;
    // Not owned, and null outside a drag.
    IScrivoDragSource* m_pDragSource = nullptr;
    // The item of this tree's last drag hit test; kept per tree, invalid once the item is gone.
    QPersistentModelIndex m_oldItem;

private:
    quint32 m_style = TreeBaseEx::TVS_HASBUTTONS | TreeBaseEx::TVS_HASLINES | TreeBaseEx::TVS_LINESATROOT;
    QList<QPixmap> m_normalImages;
    QList<QPixmap> m_stateImages;
    // Red in the lowest byte, or -1 for the palette's colour; m_crText works the same way.
    long m_crBk = -1;
    long m_crText = -1;
    HTREEITEM m_dropHilite = nullptr;
    // The delegate reads this through a pointer. The constructor and SetItemHeight keep it even
    // and at least 2.
    int m_nTreeItemHeight = 16;
};
