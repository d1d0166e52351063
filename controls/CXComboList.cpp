/*
 * Runs a list whose built-in scroll bar is hidden and replaced by a separate one. An event filter
 * on the list, its viewport and that bar turns keys, mouse moves, left-button releases and focus
 * losses into selection changes or signals. The row height lives in m_itemHeight, which the
 * delegate reads as well. Entries, font, height and selection belong before the first SetActive,
 * as that call alone computes the layout and later ones just set the focus.
 */
#include "controls/CXComboList.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// Rows of the list's one height.
class RowHeightDelegate final : public QStyledItemDelegate
{
public:
    RowHeightDelegate(QObject* parent, const int* height)
        : QStyledItemDelegate(parent)
        , m_height(height)
    { }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (*m_height > 0) size.setHeight(*m_height);
        return size;
    }

private:
    // Points at the popup's m_itemHeight rather than copying it, so a later height applies at the
    // next layout; the popup must outlive any use of the delegate.
    const int* m_height;
};

} // namespace

CXComboList::CXComboList(QWidget* notify)
    : QWidget(notify, Qt::Window | Qt::FramelessWindowHint)
    , m_wndList(new QListWidget(this))
    , m_wndScrollBar(new QScrollBar(Qt::Vertical, this))
{
    m_wndList->setFrameShape(QFrame::NoFrame);
    m_wndList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_wndList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_wndList->setUniformItemSizes(true);
    m_wndList->setItemDelegate(new RowHeightDelegate(m_wndList, &m_itemHeight));
    // Without tracking, moves arrive only while a button is down, and hover could not follow the
    // pointer.
    m_wndList->setMouseTracking(true);
    m_wndList->viewport()->setMouseTracking(true);
    // Placeholder sizes until the first SetActive places both children.
    m_wndList->setGeometry(0, 0, 1, 1);
    m_wndScrollBar->setGeometry(0, 0, 1, 1);
    m_wndList->installEventFilter(this);
    m_wndList->viewport()->installEventFilter(this);
    m_wndScrollBar->installEventFilter(this);
    // The bar scrolls the list, as the list's own bar would.
    connect(m_wndScrollBar, &QAbstractSlider::actionTriggered, this, [this](int action) {
        // The hidden bar still holds the list's scroll position, so user actions are replayed on
        // it. setValue on the visible bar triggers no action, so the calls in SetActive and
        // keyDown move the bar without scrolling the list.
        QScrollBar* own = m_wndList->verticalScrollBar();
        if (action == QAbstractSlider::SliderMove)
            own->setValue(m_wndScrollBar->sliderPosition());
        else
            own->triggerAction(QAbstractSlider::SliderAction(action));
    });
}

CXComboList::~CXComboList() = default;

int CXComboList::AddString(const QString& item)
{
    m_wndList->addItem(item);
    return m_wndList->count() - 1;
}

int CXComboList::GetCount() const
{
    return m_wndList->count();
}

// An index without an item gives an empty text, not an error.
void CXComboList::GetText(int index, QString& text) const
{
    const QListWidgetItem* item = m_wndList->item(index);
    text = item ? item->text() : QString();
}

int CXComboList::FindStringExact(int start, const QString& item) const
{
    const int n = m_wndList->count();
    if (n == 0) return -1;
    // From the entry after start round to start, ignoring case, as a list box searches.
    const int first = start < 0 || start >= n ? 0 : start + 1;
    for (int i = 0; i < n; ++i) {
        // The modulo wraps the search: with 4 entries and start 3, first is 4 and the rows tried
        // are 0, 1, 2, 3.
        const int k = (first + i) % n;
        if (m_wndList->item(k)->text().compare(item, Qt::CaseInsensitive) == 0) return k;
    }
    return -1;
}

int CXComboList::SetCurSel(int index)
{
    // An index out of range, such as -1, removes the selection and returns -1.
    if (index < 0 || index >= m_wndList->count()) {
        m_wndList->setCurrentRow(-1);
        m_wndList->clearSelection();
        return -1;
    }
    m_wndList->setCurrentRow(index);
    return index;
}

int CXComboList::GetCurSel() const
{
    const QList<QListWidgetItem*> selected = m_wndList->selectedItems();
    return selected.isEmpty() ? -1 : m_wndList->row(selected.first());
}

void CXComboList::SetFont(const QFont* font, bool redraw)
{
    // A null font puts the list back to the default font.
    m_wndList->setFont(font ? *font : QFont());
    if (redraw) m_wndList->update();
}

int CXComboList::GetItemHeight() const
{
    // A height of 0 or less means "not set": the first row's size hint decides, or the font height
    // while the list is empty.
    if (m_itemHeight > 0) return m_itemHeight;
    return m_wndList->count() > 0 ? m_wndList->sizeHintForRow(0) : m_wndList->fontMetrics().height();
}

void CXComboList::SetItemHeight(int height)
{
    m_itemHeight = height;
    // Row heights are read during layout, so a new height needs a fresh one to show.
    m_wndList->doItemsLayout();
}

void CXComboList::SetActive(int scrollBarWidth)
{
    if (!m_bFirstActivation) {
        m_wndList->setFocus();
        return;
    }
    m_bFirstActivation = false;
    const int h = std::max(1, GetItemHeight());
    // Rounds down to whole rows: a height of 100 with rows of 18 gives 5 rows, a list 90 high and
    // a popup of 94.
    const int rows = height() / h;
    const int listLeft = 1, listTop = 1;
    const int listRight = width() - scrollBarWidth;
    resize(width(), rows * h + 4);
    m_wndList->setGeometry(listLeft, listTop, std::max(0, listRight - listLeft), rows * h);
    m_wndList->raise();
    m_wndScrollBar->setGeometry(listRight, listTop, scrollBarWidth, rows * h);
    const int sel = std::max(0, GetCurSel());
    // The bar counts in rows and its value follows the selection, not the list's scroll offset.
    m_wndScrollBar->setRange(0, std::max(0, GetCount()));
    m_wndScrollBar->setPageStep(rows);
    m_wndScrollBar->setValue(sel);
    // Puts the row above the selection at the top, so that one line of context stays visible; an
    // empty list has no item here.
    if (QListWidgetItem* top = m_wndList->item(std::max(0, sel - 1)))
        m_wndList->scrollToItem(top, QAbstractItemView::PositionAtTop);
    m_wndList->setFocus();
}

// Works out a target row for the bar and announces the key. It runs inside the event filter,
// before the list handles the key, so a directly connected slot still sees the old selection in
// GetCurSel.
void CXComboList::keyDown(int key)
{
    const int s = std::max(0, GetCurSel());
    const int maximum = m_wndScrollBar->maximum();
    const int page = m_wndScrollBar->pageStep();
    int pos;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: emit WM_XCOMBOLIST_VK_RETURN(); return;
    case Qt::Key_Escape: emit WM_XCOMBOLIST_VK_ESCAPE(); return;
    case Qt::Key_Up: pos = s - 1; break;
    case Qt::Key_Down: pos = s + 1; break;
    // Paging keeps one row of overlap: from row 10 with a page of 5, up goes to 6 and down to 14.
    case Qt::Key_PageUp: pos = s - page + 1; break;
    case Qt::Key_PageDown: pos = s + page - 1; break;
    case Qt::Key_Home: pos = 0; break;
    case Qt::Key_End: pos = maximum; break;
    default:
        if (key < Qt::Key_A || key > Qt::Key_Z) return;
        {
            const QString letter(QChar(u'A' + (key - Qt::Key_A)));
            const int n = GetCount();
            pos = -1;
            // Looks for the next entry with this first letter, starting below the selection and
            // wrapping round to the selected row last; without a match no signal is sent.
            for (int i = 1; i <= n && pos < 0; ++i) {
                const int k = (s + i) % n;
                if (m_wndList->item(k)->text().startsWith(letter, Qt::CaseInsensitive)) pos = k;
            }
            if (pos < 0) return;
        }
    }
    emit WM_XCOMBOLIST_KEYDOWN();
    m_wndScrollBar->setValue(std::clamp(pos, 0, maximum));
}

void CXComboList::hover(const QPoint& viewportPos)
{
    const QModelIndex index = m_wndList->indexAt(viewportPos);
    // While a button is held, moves also arrive from outside the viewport, where indexAt could hit
    // rows that are scrolled out of sight.
    if (!index.isValid() || !m_wndList->viewport()->rect().contains(viewportPos)) return;
    if (index.row() != GetCurSel() && index.row() >= 0 && index.row() < GetCount()) SetCurSel(index.row());
}

void CXComboList::focusLost()
{
    // Counts losses of the list and of the popup itself together and never resets: the first two
    // pass silently, the third and each later one emit the escape signal.
    if (++m_nFocusLosses >= 3) emit WM_XCOMBOLIST_VK_ESCAPE();
}

bool CXComboList::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        keyDown(static_cast<QKeyEvent*>(event)->key());
        break; // the list still moves its own selection
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) emit WM_XCOMBOLIST_LBUTTONUP();
        break;
    case QEvent::MouseMove:
        if (watched == m_wndList->viewport()) hover(static_cast<QMouseEvent*>(event)->position().toPoint());
        break;
    case QEvent::FocusOut:
        if (watched == m_wndList) focusLost();
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void CXComboList::mousePressEvent(QMouseEvent* event)
{
    // The press already sends the signal that the release sends again, so a receiver must cope
    // with getting it twice for one click.
    if (event->button() == Qt::LeftButton) emit WM_XCOMBOLIST_LBUTTONUP();
    QWidget::mousePressEvent(event);
}

void CXComboList::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) emit WM_XCOMBOLIST_LBUTTONUP();
    QWidget::mouseReleaseEvent(event);
}

void CXComboList::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    focusLost();
}
