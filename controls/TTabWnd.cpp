/*
 * A window that shows one pane at a time above a strip of tabs, with each tab's text held in a
 * child label. The CreatePane overloads make a pane and pass it to addTab; SetActivePane then
 * switches panes and tells the frame which view is active. Painting also does the tab layout:
 * paintEvent stores each tab's left and right edges and drawTab places its caption. HitTest reads
 * those edges, so changes to a tab's text or visibility must be followed by a repaint, which
 * invalidateTabArea requests.
 */
#include "controls/TTabWnd.h"

#include "controls/CSplitterWnd.h"

#include <QApplication>
#include <QFrame>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kStrip = 30; // height of the tab strip at the bottom
constexpr int kTabRow = 26; // tabs start this far above the bottom
constexpr int kMaxLabel = 200;

} // namespace

TTabItem::TTabItem(QWidget* tabWnd, const QString& label)
    : m_pCaption(new QLabel(label, tabWnd))
{
    m_pCaption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_pCaption->setObjectName(QString::number(0xFFFF));
    // The caption has no size until drawTab places it during the first paint of its tab.
    m_pCaption->setGeometry(0, 0, 0, 0);
    m_pCaption->show();
}

// Deletes the caption only; the pane is left alone.
TTabItem::~TTabItem()
{
    delete m_pCaption.data();
}

QString TTabItem::GetText() const
{
    return m_pCaption ? m_pCaption->text() : QString();
}

void TTabItem::SetText(const QString& text)
{
    if (m_pCaption) m_pCaption->setText(text);
}

void TTabItem::EnableTab(bool enable)
{
    m_bTabEnabled = enable;
    if (m_pCaption) m_pCaption->setEnabled(enable);
}

void TTabItem::ShowTab(bool show)
{
    m_bTabVisible = show;
    if (m_pCaption) m_pCaption->setVisible(show);
}

void TTabItem::SetRect(const QRect& rect)
{
    if (m_pCaption) m_pCaption->setGeometry(rect);
}

void TTabItem::SetFont(const QFont& font)
{
    if (m_pCaption) m_pCaption->setFont(font);
}

// The pens and brushes copy their colours from the palette once, at construction.
TTabWnd::TTabWnd()
    : m_brushBlack(Qt::black)
    , m_brushFace(palette().button())
    , m_penHilite2(palette().light().color(), 2)
    , m_penBlack(Qt::black, 1)
    , m_penShadow(palette().dark().color(), 1)
    , m_penShadow2(palette().dark().color(), 2)
{ }

TTabWnd::~TTabWnd()
{
    // Runs before the QWidget base destroys its children, so the captions are still there to be
    // deleted by their items.
    for (TTabItem* tab : m_listTabs) delete tab;
    m_listTabs.clear();
}

bool TTabWnd::Create(QWidget* parent, unsigned id, CCreateContext*)
{
    if (!parent) return false;
    m_nID = id;
    // This font is for the captions; addTab gives it to each new one.
    m_font = QApplication::font("QStatusBar");
    setParent(parent);
    if (auto* frame = qobject_cast<CFrameWnd*>(parent)) {
        // The tab window is the frame's client and fills the area the frame leaves for it.
        frame->setCentralWidget(this);
        frame->RecalcLayout(true);
    }
    // Needed because setParent hides a widget.
    show();
    ResizeTab(-1, -1);
    return true;
}

// Both arguments -1 mean that the window's own size is used: 400x300 with tabs at the bottom gives
// the panes the rectangle 1,0 with size 398x270. Hidden panes are sized too, so they fit when they
// are activated.
void TTabWnd::ResizeTab(int cx, int cy)
{
    if (!m_bInResize) {
        // The splitter's RecalcLayout can resize this window, which comes back here through
        // resizeEvent. While the flag is set, such a nested call sizes the panes without asking
        // the splitter again.
        if (auto* splitter = qobject_cast<CSplitterWnd*>(parentWidget())) {
            m_bInResize = true;
            splitter->RecalcLayout();
            m_bInResize = false;
        }
    }
    m_bInResize = true;
    QRect r;
    if (cx == -1 && cy == -1) {
        const int w = width(), h = height();
        r = m_eTabPos == TAB_BOTTOM ? QRect(1, 0, w - 2, h - kStrip) : QRect(1, 1, w - 2, h - 2);
    } else
        r = m_eTabPos == TAB_BOTTOM ? QRect(1, 0, cx, cy - kStrip) : QRect(1, 1, cx, cy - 2);
    // In a window lower than the strip the height would be negative, for example 20 - 30 = -10; it
    // becomes 0.
    r.setSize(r.size().expandedTo(QSize(0, 0)));
    for (TTabItem* tab : m_listTabs) {
        QWidget* pane = tab->m_pWnd;
        if (!pane) continue;
        if (auto* splitter = qobject_cast<CSplitterWnd*>(pane))
            splitter->MoveWindow(r);
        else
            pane->setGeometry(r);
    }
    m_bInResize = false;
    update();
}

// Takes over a finished pane, which must not be null; both CreatePane overloads check this first.
// The active index does not change here, so the caller still has to call SetActivePane.
TTabItem* TTabWnd::addTab(const QString& label, QWidget* pane)
{
    auto* tab = new TTabItem(this, label);
    tab->m_pWnd = pane;
    tab->SetFont(m_font);
    // The first pane is left as it is; later ones stay disabled and hidden until SetActivePane
    // shows them.
    if (!m_listTabs.empty()) {
        pane->setEnabled(false);
        pane->hide();
    }
    m_listTabs.push_back(tab);
    // The page takes its place at once rather than at the next size change.
    const QRect r = m_eTabPos == TAB_BOTTOM ? QRect(1, 0, width() - 2, height() - kStrip)
                                            : QRect(1, 1, width() - 2, height() - 2);
    pane->setGeometry(QRect(r.topLeft(), r.size().expandedTo(QSize(0, 0))));
    invalidateTabArea();
    return tab;
}

TTabItem* TTabWnd::CreatePane(const QString& label, const CRuntimeClass* cls, CCreateContext* context)
{
    // The pane's id follows from the number of tabs so far, so the third pane gets kFirstPaneId +
    // 2.
    QWidget* view = CreateWindowFromClass(cls, this, kFirstPaneId + unsigned(m_listTabs.size()), context);
    if (!view) return nullptr;
    if (auto* frame = qobject_cast<QFrame*>(view)) {
        const bool inSplitter = qobject_cast<CSplitterWnd*>(parentWidget()) != nullptr;
        frame->setFrameStyle(inSplitter ? QFrame::NoFrame : (QFrame::Box | QFrame::Plain));
        frame->setLineWidth(1);
    }
    // Parks the view below the visible area with no height until addTab gives it its real place.
    view->setGeometry(0, height(), width(), 0);
    return addTab(label, view);
}

TTabItem* TTabWnd::CreatePane(const QString& label, int rows, int cols, QWidget* splitter, unsigned id)
{
    auto* s = qobject_cast<CSplitterWnd*>(splitter);
    // Returns null, with no tab added, when the widget is not a CSplitterWnd or its creation
    // fails.
    if (!s || !s->CreateStatic(this, rows, cols, id)) return nullptr;
    return addTab(label, s);
}

// The common bounds check of the index-based methods: an index outside the list gives null, which
// they turn into false, null or an empty string. The list is walked from the start.
TTabItem* TTabWnd::item(int index) const
{
    if (index < 0 || index >= int(m_listTabs.size())) return nullptr;
    auto it = m_listTabs.begin();
    std::advance(it, index);
    return *it;
}

int TTabWnd::GetTabIndex(const QWidget* pane) const
{
    int i = 0;
    for (const TTabItem* tab : m_listTabs) {
        // The test of pane keeps a null argument from matching a tab that has no window.
        if (pane && tab->m_pWnd == pane) return i;
        ++i;
    }
    return -1;
}

QWidget* TTabWnd::GetTabWnd(int index) const
{
    TTabItem* tab = item(index);
    return tab ? tab->GetSafeWnd() : nullptr;
}

QString TTabWnd::GetTabLabel(int index) const
{
    TTabItem* tab = item(index);
    return tab ? tab->GetText() : QString();
}

bool TTabWnd::SetTabLabel(int index, const QString& label)
{
    TTabItem* tab = item(index);
    if (!tab) return false;
    tab->SetText(label);
    // A new label changes the tab's width, and the repaint moves the tabs after it and their click
    // areas.
    invalidateTabArea();
    return true;
}

bool TTabWnd::Enable(int index, bool enable)
{
    TTabItem* tab = item(index);
    if (!tab) return false;
    tab->Enable(enable);
    return true;
}

// A disabled tab is still drawn, but HitTest passes over it and SetActivePane refuses it.
// Disabling the active tab doesn't switch to another pane.
bool TTabWnd::EnableTab(int index, bool enable)
{
    TTabItem* tab = item(index);
    if (!tab) return false;
    tab->EnableTab(enable);
    invalidateTabArea();
    return true;
}

// Hiding the active tab leaves its pane showing and the active index as it is.
bool TTabWnd::ShowTab(int index, bool show)
{
    TTabItem* tab = item(index);
    if (!tab) return false;
    tab->ShowTab(show);
    invalidateTabArea();
    return true;
}

bool TTabWnd::IsTabEnabled(int index) const
{
    TTabItem* tab = item(index);
    return tab && tab->m_bTabEnabled;
}

bool TTabWnd::IsTabVisible(int index) const
{
    TTabItem* tab = item(index);
    return tab && tab->m_bTabVisible;
}

void TTabWnd::SetFont(const QFont* font)
{
    // The window itself has no text; a font given to it would spread to the panes in Qt.
    if (font) m_font = *font;
    for (TTabItem* tab : m_listTabs) tab->SetFont(m_font);
    invalidateTabArea();
}

int TTabWnd::GetTabLength() const
{
    int sum = 0;
    for (const TTabItem* tab : m_listTabs) sum += tab->GetLength();
    return sum;
}

void TTabWnd::invalidateTabArea()
{
    // The width is simply larger than the window; Qt clips the update to the widget.
    if (m_eTabPos == TAB_BOTTOM) update(QRect(0, height() - kStrip, 32000, kStrip));
}

// Returns the index of the tab at a point, or -1. In a window 300 high the bottom row covers y
// from 274 to 294, which is where drawTab draws its 20-pixel box. The x edges are those of the
// last paint. Neighbours share an edge value, and a click right on it goes to the earlier tab.
int TTabWnd::HitTest(int x, int y)
{
    const int h = height();
    const bool inRow = m_eTabPos == TAB_BOTTOM ? (y >= h - kTabRow && y <= h - 6) : y == 0;
    if (!inRow) return -1;
    int i = 0;
    for (const TTabItem* tab : m_listTabs) {
        if (tab->m_bTabEnabled && tab->m_bTabVisible && tab->m_nLeft <= x && x <= tab->m_nRight) return i;
        ++i;
    }
    return -1;
}

void TTabWnd::mouseReleaseEvent(QMouseEvent* event)
{
    // A click outside the tabs gives -1, which SetActivePane turns down. Clicks on a caption
    // arrive here as well, since a plain QLabel passes them on to its parent.
    if (event->button() == Qt::LeftButton) SetActivePane(HitTest(event->position().toPoint()), true);
    QWidget::mouseReleaseEvent(event);
}

// Does all its refusing before it changes anything, so a false result leaves the old pane in
// place. Choosing the tab that is already active returns true at once, without the hooks or the
// frame update.
bool TTabWnd::SetActivePane(int index, bool update)
{
    if (index == -1) return false;
    if (index == m_nActiveTab) return true;
    TTabItem* tab = item(index);
    if (!tab || !tab->m_bTabEnabled || !tab->m_bTabVisible) return false;
    QWidget* oldPane = m_nActiveTab != -1 ? GetTabWnd(m_nActiveTab) : nullptr;
    QWidget* newPane = tab->GetSafeWnd();
    // Lets CanSetActivePane veto the change while the old pane is still showing.
    if (!CanSetActivePane(oldPane, newPane)) return false;
    if (oldPane) {
        oldPane->setEnabled(false);
        oldPane->hide();
    }
    if (newPane) {
        // Undoes the disabling done in addTab or at the last switch, unless the tab's own
        // m_bEnabled is off. It comes before setFocus because a disabled widget can't take the
        // focus.
        newPane->setEnabled(tab->m_bEnabled);
        newPane->show();
        newPane->setFocus(Qt::OtherFocusReason);
    }
    // Set before OnSetActivePane, so the hook already finds the new index.
    m_nActiveTab = index;
    invalidateTabArea();
    OnSetActivePane(oldPane, newPane);
    if (update) updateFrame(GetParentFrame(this), newPane);
    return true;
}

// Descends from a pane to the view the frame should make active. A view is used directly, a
// splitter prefers its active pane, and a nested tab window passes on its current pane. When that
// window has no current pane, the null check at the top ends the descent.
bool TTabWnd::updateFrame(CFrameWnd* frame, QWidget* pane)
{
    if (!frame || !pane) return false;
    if (IsView(pane)) {
        frame->SetActiveView(pane, true);
        return true;
    }
    if (auto* splitter = qobject_cast<CSplitterWnd*>(pane)) {
        if (QWidget* active = splitter->GetActivePane()) {
            frame->SetActiveView(active, true);
            return false;
        }
        // With no active pane, the enabled cells are tried row by row until one leads to a view;
        // the top left cell is the fallback.
        for (int r = 0; r < splitter->GetRowCount(); ++r)
            for (int c = 0; c < splitter->GetColumnCount(); ++c) {
                QWidget* cell = splitter->GetPane(r, c);
                if (cell && cell->isEnabled() && updateFrame(frame, cell)) return true;
            }
        frame->SetActiveView(splitter->GetPane(0, 0), true);
        return false;
    }
    if (auto* tabs = qobject_cast<TTabWnd*>(pane)) return updateFrame(frame, tabs->GetTabWnd(tabs->GetTabIndex()));
    return false;
}

void TTabWnd::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ResizeTab(width(), height());
}

void TTabWnd::drawClient(QPainter& painter)
{
    const int w = width(), h = height();
    painter.setBrush(Qt::NoBrush);
    if (m_eTabPos == TAB_BOTTOM) {
        if (qobject_cast<CFrameWnd*>(parentWidget())) {
            painter.setPen(palette().dark().color());
            painter.drawLine(0, h - 2, w - 1, h - 2);
            painter.setPen(palette().light().color());
            painter.drawLine(0, h - 1, w - 1, h - 1);
        }
        painter.setPen(palette().base().color());
        // drawRect covers one pixel more than the width given, so w - 1 reaches the last column.
        painter.drawRect(0, 0, w - 1, h - 29 - 1);
        painter.drawRect(1, 1, w - 2 - 1, h - 31 - 1);
    } else {
        painter.setPen(palette().button().color());
        painter.drawRect(0, 0, w - 1, h - 1);
        painter.drawRect(1, 1, w - 3, h - 3);
    }
}

// Draws one tab, places its caption and returns the room it takes. A text 60 wide gives w = 70, a
// box from x to x + 75 and a result of 76, so the next tab starts right beside it. The text part
// is limited to kMaxLabel.
int TTabWnd::drawTab(QPainter& painter, TTabItem* tab, int x, bool active)
{
    const QFontMetrics metrics(painter.font());
    const QString text = tab->GetText();
    const int textHeight = metrics.height();
    const int w = std::min(metrics.horizontalAdvance(text) + 10, kMaxLabel);
    const int y = height() - kTabRow;
    const int right = width();
    painter.setBrush(Qt::NoBrush);
    if (!active) {
        painter.setPen(m_penBlack);
        painter.drawRect(x, y, w + 5, 20);
        painter.setPen(m_penShadow);
        painter.drawLine(x + 1, y + 19, x + w + 4, y + 19);
        painter.drawLine(x + w + 4, y, x + w + 4, y + 19);
        painter.fillRect(QRect(x + 1, y + 1, w + 2, 17), m_brushFace);
    } else {
        painter.setPen(m_penBlack);
        // The active tab gets left, bottom and right lines but no top one, so it looks joined to
        // the page above.
        painter.drawLine(x, y, x, y + 20);
        painter.drawLine(x, y + 20, x + w + 5, y + 20);
        painter.drawLine(x + w + 5, y + 20, x + w + 5, y);
        painter.setPen(m_penHilite2);
        painter.drawLine(x + 2, y, x + 2, y + 19);
        painter.setPen(m_penShadow2);
        painter.drawLine(x + 2, y + 19, x + w + 2, y + 19);
        painter.drawLine(x + w + 4, y, x + w + 4, y + 19);
        painter.setPen(m_penBlack);
        // The line under the page runs on both sides of the active tab and leaves a gap over it.
        painter.drawLine(0, y, x, y);
        painter.drawLine(x + w + 6, y, right, y);
        painter.setPen(m_penShadow);
        if (x != 0) painter.drawLine(0, y - 1, x, y - 1);
        painter.drawLine(x + w + 4, y - 1, right, y - 1);
        painter.fillRect(QRect(x + 3, y, w, 18), palette().button());
    }
    tab->SetFont(m_font);
    // Centres the text in the 20-pixel box: a text height of 16 starts 2 pixels below y.
    tab->SetRect(QRect(x + 3, y + (20 - textHeight) / 2, w, textHeight));
    return w + 6;
}

void TTabWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int w = width(), h = height();
    // The background goes first, since drawClient and the tabs paint over it.
    if (m_eTabPos == TAB_BOTTOM) painter.fillRect(QRect(0, h - 33, w, 33), palette().button());
    drawClient(painter);
    if (m_eTabPos != TAB_BOTTOM) return;
    int x = 0, index = 0;
    for (TTabItem* tab : m_listTabs) {
        // Hidden tabs take no room: both edges sit where the next tab starts.
        tab->m_nLeft = x;
        if (tab->m_bTabVisible) x += drawTab(painter, tab, x, index == m_nActiveTab);
        tab->m_nRight = x;
        // Hidden tabs are counted too, because m_nActiveTab is a position in the whole list.
        ++index;
    }
}
