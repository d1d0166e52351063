/*
 * Turns a tree of window descriptions into real widgets and afterwards steers them: activation,
 * enabling, tab state, fonts and keys. Objects are added first, with top-level ones in
 * m_listObjects and the others in their owner's m_listChild, and each also goes into a hash by id.
 * Create then walks the tree with parents before children, and execCreate stores the widget it
 * made in m_pWnd. From then on that pointer links the two sides: calls on an object go through its
 * framework to the tab window or frame, and widgets are traced back to objects by comparing it.
 * Destroy takes down the containers first and the descriptions after them.
 */
#include "controls/TVisualFramework.h"

#include "controls/CMinSplitterWnd.h"
#include "controls/TTabWnd.h"
#include "controls/TVisualFormView.h"

#include <QApplication>
#include <QKeyEvent>

// ---- TVisualObject ----

void TVisualObject::zeroAll()
{
    // The constructors run this first and then set just the fields their kind needs. m_listChild
    // is not touched here.
    m_nType = TYPE_NONE;
    m_dwId = 0;
    m_pWnd = nullptr;
    m_pParentWnd = nullptr;
    m_strTitle.clear();
    m_strDescription.clear();
    m_nRows = m_nCols = m_nRow = m_nCol = 0;
    m_pContext = nullptr;
    m_pRuntimeClass = nullptr;
    m_size = QSize(0, 0);
    m_bEnabled = true;
    m_dwStyle = 0;
    m_cHotKey = 0;
    m_pOwner = nullptr;
    m_pFramework = nullptr;
    m_bFixedRowHeight = false;
    m_bSetPaneSize = false;
}

// A splitter that stands in a frame or forms a page of a tab window. The title serves as the tab
// label and has no effect in a frame.
TVisualObject::TVisualObject(quint32 id, const QString& title, int rows, int cols, CCreateContext* context,
    quint32 style, bool fixedRowHeight, bool setPaneSize)
{
    zeroAll();
    m_nType = TYPE_SPLITTER;
    m_dwId = id;
    m_strTitle = title;
    m_nRows = rows;
    m_nCols = cols;
    m_pContext = context;
    m_dwStyle = style;
    m_bFixedRowHeight = fixedRowHeight;
    m_bSetPaneSize = setPaneSize;
}

// A pane in cell (row, col) of the owner's splitter. The size also supplies the row height and
// column width when fixedRowHeight or setPaneSize is set.
TVisualObject::TVisualObject(quint32 id, int row, int col, CCreateContext* context, const CRuntimeClass* cls,
    QSize size, quint32 style, bool fixedRowHeight, bool setPaneSize)
{
    zeroAll();
    m_nType = TYPE_SPLITTER_VIEW;
    m_dwId = id;
    m_nRow = row;
    m_nCol = col;
    m_pContext = context;
    m_pRuntimeClass = cls;
    m_size = size;
    m_dwStyle = style;
    m_bFixedRowHeight = fixedRowHeight;
    m_bSetPaneSize = setPaneSize;
}

// A splitter nested in a cell of another: row and col name the cell in the owner's splitter, rows
// and cols are the dimensions of its own grid.
TVisualObject::TVisualObject(quint32 id, int row, int col, int rows, int cols, CCreateContext* context, quint32 style,
    bool fixedRowHeight, bool setPaneSize)
{
    zeroAll();
    m_nType = TYPE_SPLITTER_SPLITTER;
    m_dwId = id;
    m_nRow = row;
    m_nCol = col;
    m_nRows = rows;
    m_nCols = cols;
    m_pContext = context;
    m_dwStyle = style;
    m_bFixedRowHeight = fixedRowHeight;
    m_bSetPaneSize = setPaneSize;
}

TVisualObject::TVisualObject(quint32 id, const QString& title, CCreateContext* context, const CRuntimeClass* cls,
    quint32 style, bool fixedRowHeight, bool setPaneSize)
{
    zeroAll();
    // The kind follows from the class. A class that is neither a tab window nor a view leaves
    // TYPE_NONE, which execCreate refuses.
    if (cls && cls->inherits(&TTabWnd::staticMetaObject))
        m_nType = TYPE_TAB_WINDOW;
    else if (IsViewClass(cls))
        m_nType = TYPE_TAB_VIEW;
    m_dwId = id;
    m_strTitle = title;
    m_pContext = context;
    m_pRuntimeClass = cls;
    m_dwStyle = style;
    m_bFixedRowHeight = fixedRowHeight;
    m_bSetPaneSize = setPaneSize;
}

// A view placed directly in a frame. It has no title, and its style stays 0, so the VFS tab flags
// do not apply to it.
TVisualObject::TVisualObject(
    quint32 id, CCreateContext* context, const CRuntimeClass* cls, bool fixedRowHeight, bool setPaneSize)
{
    zeroAll();
    m_nType = TYPE_VIEW;
    m_dwId = id;
    m_pContext = context;
    m_pRuntimeClass = cls;
    m_bFixedRowHeight = fixedRowHeight;
    m_bSetPaneSize = setPaneSize;
}

// The copy starts without window, owner, framework or children and has to be added on its own. It
// carries the same id, so a framework that already holds the source refuses it.
TVisualObject::TVisualObject(const TVisualObject& other)
{
    zeroAll();
    copySettings(other);
}

TVisualObject& TVisualObject::operator=(const TVisualObject& other)
{
    // The target keeps its window, owner, framework and children. The id is overwritten, while the
    // hash bucket was chosen from the id at the time of Add, so assign before adding or keep the
    // id the same.
    if (this != &other) copySettings(other);
    return *this;
}

void TVisualObject::copySettings(const TVisualObject& other)
{
    m_nType = other.m_nType;
    m_dwId = other.m_dwId;
    m_strTitle = other.m_strTitle;
    m_strDescription = other.m_strDescription;
    m_nRows = other.m_nRows;
    m_nCols = other.m_nCols;
    m_nRow = other.m_nRow;
    m_nCol = other.m_nCol;
    // The context is shared by pointer, so it has to stay alive until Create has used it for each
    // of the copies.
    m_pContext = other.m_pContext;
    m_pRuntimeClass = other.m_pRuntimeClass;
    m_size = other.m_size;
    m_bEnabled = other.m_bEnabled;
    m_dwStyle = other.m_dwStyle;
    m_cHotKey = other.m_cHotKey;
    m_bFixedRowHeight = other.m_bFixedRowHeight;
    m_bSetPaneSize = other.m_bSetPaneSize;
}

TVisualObject::~TVisualObject() = default;

// Splitters and tab windows merely hold panes, so focus belongs to what is inside them. Before
// creation there is no window and the answer is false.
bool TVisualObject::CanFocus() const
{
    return m_pWnd && !qobject_cast<CSplitterWnd*>(m_pWnd) && !qobject_cast<TTabWnd*>(m_pWnd);
}

void TVisualObject::Destroy(bool destroyWindow)
{
    // Deleting a widget in Qt also deletes its child widgets, so the panes inside a container go
    // with it. With destroyWindow false the object just lets go of the window.
    if (m_pWnd && destroyWindow) delete m_pWnd.data();
    m_pWnd = nullptr;
}

// This call and the ones below forward to the framework that Add recorded; until the object has
// been added they return false.
bool TVisualObject::SetActivePane()
{
    return m_pFramework && m_pFramework->SetActivePane(this);
}
bool TVisualObject::SetActiveTab()
{
    return m_pFramework && m_pFramework->SetActiveTab(this);
}
bool TVisualObject::Enable(bool enable)
{
    return m_pFramework && m_pFramework->Enable(this, enable);
}
bool TVisualObject::EnableTab(bool enable)
{
    return m_pFramework && m_pFramework->EnableTab(this, enable);
}
bool TVisualObject::ShowTab(bool show)
{
    return m_pFramework && m_pFramework->ShowTab(this, show);
}
// The return value tells whether there is an answer; the state itself goes to out, which is left
// as it was on failure.
bool TVisualObject::IsEnabled(bool& out) const
{
    return m_pFramework && m_pFramework->IsEnabled(this, out);
}
bool TVisualObject::IsTabEnabled(bool& out) const
{
    return m_pFramework && m_pFramework->IsTabEnabled(this, out);
}
bool TVisualObject::IsTabVisible(bool& out) const
{
    return m_pFramework && m_pFramework->IsTabVisible(this, out);
}
bool TVisualObject::IsTabPane() const
{
    return m_pFramework && m_pFramework->IsTabPane(this);
}
bool TVisualObject::IsTabWindow() const
{
    return m_pFramework && m_pFramework->IsTabWindow(this);
}
bool TVisualObject::IsSplitterPane() const
{
    return m_pFramework && m_pFramework->IsSplitterPane(this);
}
bool TVisualObject::IsSplitterWindow() const
{
    return m_pFramework && m_pFramework->IsSplitterWindow(this);
}
bool TVisualObject::IsView() const
{
    return m_pFramework && m_pFramework->IsView(this);
}

// ---- TVisualFramework ----

TVisualFramework::TVisualFramework()
    : m_mapObjects(kBuckets)
{ }

TVisualFramework::~TVisualFramework()
{
    // The framework owns the objects added to it and deletes them in Destroy, so they must come
    // from new.
    if (GetCount() || !m_listObjects.empty()) Destroy();
}

void TVisualFramework::mapInsert(TVisualObject* object)
{
    // Dropping the low four bits puts runs of 16 ids into one bucket: ids 32 to 47 all give 2
    // before the modulus. Get must use the same formula. New objects go to the front, which
    // mapOrder makes visible.
    m_mapObjects[(object->m_dwId >> 4) % kBuckets].push_front(object);
}

// The order is by bucket and, within a bucket, latest added first, so it is not the order of the
// Add calls. It decides which pane Create activates and which object a shared hot key reaches
// first. The result is a copy, so Destroy can delete the objects while walking it.
std::vector<TVisualObject*> TVisualFramework::mapOrder() const
{
    std::vector<TVisualObject*> all;
    for (const auto& bucket : m_mapObjects) all.insert(all.end(), bucket.begin(), bucket.end());
    return all;
}

bool TVisualFramework::Add(TVisualObject* object)
{
    // Ids are unique across the whole tree, not just among siblings. On false the framework has
    // not taken the object, and it still belongs to the caller.
    if (!object || Get(object->m_dwId)) return false;
    m_listObjects.push_back(object);
    object->m_pFramework = this;
    mapInsert(object);
    return true;
}

bool TVisualFramework::Add(TVisualObject* owner, TVisualObject* object)
{
    // The owner should have been added itself, because Create reaches children only by walking
    // down from the top-level objects. The order of these calls is the order in which the
    // children, and so the tabs, are created.
    if (!owner || !object || Get(object->m_dwId)) return false;
    owner->m_listChild.push_back(object);
    object->m_pOwner = owner;
    object->m_pFramework = this;
    mapInsert(object);
    return true;
}

TVisualObject* TVisualFramework::Get(quint32 id) const
{
    for (TVisualObject* object : m_mapObjects[(id >> 4) % kBuckets])
        if (object->m_dwId == id) return object;
    return nullptr;
}

TVisualObject* TVisualFramework::findObject(const QWidget* wnd) const
{
    // Objects that have no window yet hold a null m_pWnd, so without this test a null argument
    // would match one of them.
    if (!wnd) return nullptr;
    for (TVisualObject* object : mapOrder())
        if (object->m_pWnd == wnd) return object;
    return nullptr;
}

TVisualObject* TVisualFramework::Get(const QWidget* wnd) const
{
    return findObject(wnd);
}

QWidget* TVisualFramework::GetObject(quint32 id) const
{
    TVisualObject* object = Get(id);
    return object ? object->m_pWnd.data() : nullptr;
}

quint32 TVisualFramework::GetObject(const QWidget* wnd) const
{
    TVisualObject* object = findObject(wnd);
    // 0 stands for an unknown widget, so an object with id 0 cannot be told apart from none here.
    return object ? object->m_dwId : 0;
}

int TVisualFramework::GetCount() const
{
    int n = 0;
    for (const auto& bucket : m_mapObjects) n += int(bucket.size());
    return n;
}

CMinSplitterWnd* TVisualFramework::CreateSplitter(quint32)
{
    // The splitter has no parent yet; execCreate deletes it when it cannot be placed.
    return new CMinSplitterWnd(false);
}

bool TVisualFramework::Create(QWidget* frame)
{
    m_pOwnerWnd = frame;
    // In an MDI child Ctrl+Tab is left alone, as it customarily switches between the MDI children.
    if (auto* f = qobject_cast<CFrameWnd*>(frame); f && f->IsMDIChild()) m_bEnableCtrlTab = false;
    // The first failure ends the creation, and windows made up to then stay until they are
    // destroyed.
    for (TVisualObject* object : m_listObjects)
        if (!execCreate(frame, object)) return false;
    // Only the first focusable object in map order is tried, even if its activation is refused.
    // SetActivePane also brings the tab pages around it to the front.
    for (TVisualObject* object : mapOrder())
        if (object->CanFocus()) {
            SetActivePane(object);
            break;
        }
    return true;
}

// Creates the object's window inside parent, then those of its children inside the new window. The
// kind of parent decides what is possible: a tab view needs a tab window and a cell needs a
// splitter, otherwise the result is false.
bool TVisualFramework::execCreate(QWidget* parent, TVisualObject* object)
{
    auto* tabParent = qobject_cast<TTabWnd*>(parent);
    auto* frameParent = qobject_cast<CFrameWnd*>(parent);
    auto* splitterParent = qobject_cast<CSplitterWnd*>(parent);
    // A local copy takes the frame and view class filled in below, so a context shared by several
    // objects is not changed.
    CCreateContext context;
    if (object->m_pContext) context = *object->m_pContext;
    if (!context.m_pCurrentFrame) context.m_pCurrentFrame = qobject_cast<CFrameWnd*>(m_pOwnerWnd.data());
    bool createChildren = true;

    switch (object->m_nType) {
    case TVisualObject::TYPE_VIEW: {
        if (!frameParent) return false;
        context.m_pNewViewClass = object->m_pRuntimeClass;
        QWidget* view = frameParent->CreateView(&context, AFX_IDW_PANE_FIRST);
        if (!view) return false;
        object->m_pWnd = view;
        object->m_pParentWnd = frameParent;
        setTabWndProperties(object);
        createChildren = false;
        break;
    }
    case TVisualObject::TYPE_TAB_VIEW: {
        if (!tabParent) return false;
        TTabItem* tab = tabParent->CreatePane(object->m_strTitle, object->m_pRuntimeClass, &context);
        if (!tab || !tab->GetSafeWnd()) return false;
        object->m_pWnd = tab->GetSafeWnd();
        object->m_pParentWnd = tabParent;
        setTabWndProperties(object);
        createChildren = false;
        break;
    }
    case TVisualObject::TYPE_TAB_WINDOW: {
        QWidget* wnd = nullptr;
        // Within another tab window this one becomes a page with a label; under any other parent
        // it becomes a plain child.
        if (tabParent) {
            TTabItem* tab = tabParent->CreatePane(object->m_strTitle, object->m_pRuntimeClass, &context);
            wnd = tab ? tab->GetSafeWnd() : nullptr;
        } else if (parent) {
            wnd = CreateWindowFromClass(object->m_pRuntimeClass, parent, TTabWnd::kDefaultId, nullptr);
        }
        if (!wnd) return false;
        object->m_pWnd = wnd;
        object->m_pParentWnd = parent;
        setTabWndProperties(object);
        break;
    }
    case TVisualObject::TYPE_SPLITTER: {
        CMinSplitterWnd* splitter = CreateSplitter(object->m_dwId);
        if (!splitter) return false;
        bool created = false;
        if (tabParent)
            created = tabParent->CreatePane(
                          object->m_strTitle, object->m_nRows, object->m_nCols, splitter, AFX_IDW_PANE_FIRST)
                != nullptr;
        else if (frameParent) {
            created = splitter->CreateStatic(frameParent, object->m_nRows, object->m_nCols, AFX_IDW_PANE_FIRST);
            if (created) frameParent->setCentralWidget(splitter);
        }
        // This is also reached when the parent is neither a tab window nor a frame, since no
        // branch above then sets created.
        if (!created) {
            delete splitter;
            return false;
        }
        object->m_pWnd = splitter;
        object->m_pParentWnd = parent;
        setTabWndProperties(object);
        break;
    }
    case TVisualObject::TYPE_SPLITTER_VIEW: {
        if (!splitterParent) return false;
        const int row = object->m_nRow, col = object->m_nCol;
        if (!splitterParent->CreateView(row, col, object->m_pRuntimeClass, object->m_size, &context)) return false;
        // The height serves as both ideal and minimum size: a size of 200 x 40 gives the row 40
        // and 40. The lock applies to the splitter as a whole, not to this row alone.
        if (object->m_bFixedRowHeight) {
            splitterParent->SetRowInfo(row, object->m_size.height(), object->m_size.height());
            if (auto* min = qobject_cast<CMinSplitterWnd*>(splitterParent)) min->SetLocked(true);
        }
        if (object->m_bSetPaneSize) {
            splitterParent->SetRowInfo(row, object->m_size.height(), object->m_size.height());
            splitterParent->SetColumnInfo(col, object->m_size.width(), object->m_size.width());
        }
        object->m_pWnd = splitterParent->GetPane(row, col);
        object->m_pParentWnd = splitterParent;
        // The class in the cell may be a tab window, so its style flags are applied, and
        // createChildren stays true so that its pages are made below.
        setTabWndProperties(object);
        break;
    }
    case TVisualObject::TYPE_SPLITTER_SPLITTER: {
        if (!splitterParent) return false;
        CMinSplitterWnd* splitter = CreateSplitter(object->m_dwId);
        if (!splitter) return false;
        // The order of the tests matters: the cell must be empty, then the splitter is created
        // under the id of that cell, and finally the parent must report this very splitter in the
        // cell. If one of them fails, the splitter is deleted.
        if (splitterParent->GetPane(object->m_nRow, object->m_nCol)
            || !splitter->CreateStatic(splitterParent, object->m_nRows, object->m_nCols,
                splitterParent->IdFromRowCol(object->m_nRow, object->m_nCol), true)
            || splitterParent->GetPane(object->m_nRow, object->m_nCol) != splitter) {
            delete splitter;
            return false;
        }
        object->m_pWnd = splitter;
        object->m_pParentWnd = splitterParent;
        break;
    }
    default: return false;
    }

    bool ok = true;
    if (createChildren)
        for (TVisualObject* child : object->m_listChild)
            if (!execCreate(object->m_pWnd, child)) {
                ok = false;
                break;
            }
    // Cells made after the splitter was sized get their places now.
    if (auto* splitter = qobject_cast<CSplitterWnd*>(object->m_pWnd)) splitter->RecalcLayout();
    if (splitterParent) splitterParent->RecalcLayout();
    return ok;
}

void TVisualFramework::setTabWndProperties(TVisualObject* object)
{
    // The object can be a tab window, a page of one, or both, so the two roles are handled
    // separately. With both position flags set the top wins; with neither the tabs stay where they
    // were, by default at the bottom.
    if (auto* tab = qobject_cast<TTabWnd*>(object->m_pWnd)) {
        if (object->m_dwStyle & VFS_TABS_TOP)
            tab->SetTabPos(TTabWnd::TAB_TOP);
        else if (object->m_dwStyle & VFS_TABS_BOTTOM)
            tab->SetTabPos(TTabWnd::TAB_BOTTOM);
    }
    // This needs m_pWnd to be set and the page to be in the tab window already, as GetTabIndex
    // looks the page up by its widget.
    if (auto* parentTab = qobject_cast<TTabWnd*>(object->m_pWnd ? object->m_pWnd->parentWidget() : nullptr))
        if (object->m_dwStyle & VFS_ACTIVE_TAB) parentTab->SetActivePane(parentTab->GetTabIndex(object->m_pWnd), true);
}

void TVisualFramework::execDestroy(TVisualObject* object)
{
    QWidget* wnd = object->m_pWnd;
    // Only containers are deleted here. Views inside them go as their child widgets, and a view
    // placed directly in a frame stays with the frame. Children come first, so nested containers
    // are gone before the outer one.
    if (wnd && (qobject_cast<TTabWnd*>(wnd) || qobject_cast<CSplitterWnd*>(wnd))) {
        for (TVisualObject* child : object->m_listChild) execDestroy(child);
        object->Destroy(true);
    }
}

void TVisualFramework::Destroy()
{
    // Windows go before objects, because execDestroy still reads the child lists and window
    // pointers. The second loop deletes children too, since each added object is in the hash once
    // and an object does not delete its children.
    for (TVisualObject* object : m_listObjects) execDestroy(object);
    for (TVisualObject* object : mapOrder()) delete object;
    for (auto& bucket : m_mapObjects) bucket.clear();
    m_listObjects.clear();
    m_pOwnerWnd = nullptr;
}

bool TVisualFramework::SetActivePane(TVisualObject* object)
{
    // m_bEnabled is cleared by EnableTab as well as Enable, so a pane whose tab is disabled is
    // refused too.
    if (!object || !object->CanFocus() || !object->m_bEnabled) return false;
    std::vector<TVisualObject*> chain;
    for (TVisualObject* o = object; o; o = o->m_pOwner) chain.push_back(o);
    // The chain runs from the object up to its top-level owner and is walked backwards, so outer
    // pages come forward before inner ones. For a view on a page of tab window B, itself a page of
    // A, first A switches to B and then B to the view. If B refuses, A has already switched.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        TVisualObject* element = *it;
        if (!element->m_pOwner) continue;
        if (auto* tab = qobject_cast<TTabWnd*>(element->m_pOwner->m_pWnd)) {
            const int index = tab->GetTabIndex(element->m_pWnd);
            if (!tab->SetActivePane(index, true)) return false;
        }
    }
    auto* frame = qobject_cast<CFrameWnd*>(m_pOwnerWnd.data());
    if (!frame) return false;
    frame->SetActiveView(object->m_pWnd, true);
    return true;
}

TVisualObject* TVisualFramework::GetActivePane() const
{
    auto* frame = qobject_cast<CFrameWnd*>(m_pOwnerWnd.data());
    return frame ? findObject(frame->GetActiveView()) : nullptr;
}

TVisualObject* TVisualFramework::GetActiveTab(const TVisualObject* tabObject) const
{
    auto* tab = tabObject ? qobject_cast<TTabWnd*>(tabObject->m_pWnd) : nullptr;
    // The page may be a splitter, in which case the splitter's object is returned and not one of
    // its panes.
    return tab ? findObject(tab->GetTabWnd(tab->GetTabIndex())) : nullptr;
}

namespace {

// Only the direct parent counts: a view in a splitter that is itself a page gives null, while the
// splitter gives the tab window.
TTabWnd* parentTab(const TVisualObject* object)
{
    QWidget* wnd = object ? object->GetWnd() : nullptr;
    return wnd ? qobject_cast<TTabWnd*>(wnd->parentWidget()) : nullptr;
}

} // namespace

bool TVisualFramework::SetActiveTab(TVisualObject* object)
{
    TTabWnd* tab = parentTab(object);
    // Unlike SetActivePane, this switches a single tab window, passes false for updateFrame, does
    // not set the frame's active view and does not look at m_bEnabled.
    return tab && tab->SetActivePane(tab->GetTabIndex(object->m_pWnd), false);
}

bool TVisualFramework::Enable(TVisualObject* object, bool enable)
{
    // Only views are accepted; splitters and tab windows are refused. The state is kept in three
    // places that must agree: the object, the widget and, for a page, its tab item. On a
    // TVisualFormView a change made by setEnabled also reaches the controls through changeEvent.
    if (!object || !::IsView(object->m_pWnd)) return false;
    object->m_bEnabled = enable;
    object->m_pWnd->setEnabled(enable);
    if (TTabWnd* tab = parentTab(object)) tab->Enable(tab->GetTabIndex(object->m_pWnd), enable);
    return true;
}

bool TVisualFramework::EnableTab(TVisualObject* object, bool enable)
{
    TTabWnd* tab = parentTab(object);
    if (!tab) return false;
    const int index = tab->GetTabIndex(object->m_pWnd);
    // The tab on show is refused, so the current page cannot be disabled under the user. The
    // widget itself is not disabled; m_bEnabled is what makes SetActivePane refuse the page.
    if (index == tab->GetTabIndex() || !tab->EnableTab(index, enable)) return false;
    object->m_bEnabled = enable;
    return true;
}

bool TVisualFramework::ShowTab(TVisualObject* object, bool show)
{
    TTabWnd* tab = parentTab(object);
    if (!tab) return false;
    const int index = tab->GetTabIndex(object->m_pWnd);
    // The current tab can be neither hidden nor shown through this call; the result is false for
    // it.
    return index != tab->GetTabIndex() && tab->ShowTab(index, show);
}

bool TVisualFramework::IsEnabled(const TVisualObject* object, bool& out) const
{
    if (!object) return false;
    // This is the object's own flag, not the state of the widget, which Qt also disables along
    // with a parent.
    out = object->m_bEnabled;
    return true;
}

bool TVisualFramework::IsTabEnabled(const TVisualObject* object, bool& out) const
{
    TTabWnd* tab = parentTab(object);
    if (!tab) return false;
    out = tab->IsTabEnabled(tab->GetTabIndex(object->GetWnd()));
    return true;
}

bool TVisualFramework::IsTabVisible(const TVisualObject* object, bool& out) const
{
    TTabWnd* tab = parentTab(object);
    if (!tab) return false;
    out = tab->IsTabVisible(tab->GetTabIndex(object->GetWnd()));
    return true;
}

bool TVisualFramework::IsTabPane(const TVisualObject* object) const
{
    return parentTab(object) != nullptr;
}

bool TVisualFramework::IsTabWindow(const TVisualObject* object) const
{
    return object && qobject_cast<TTabWnd*>(object->GetWnd());
}

bool TVisualFramework::IsSplitterPane(const TVisualObject* object) const
{
    QWidget* wnd = object ? object->GetWnd() : nullptr;
    return wnd && qobject_cast<CSplitterWnd*>(wnd->parentWidget());
}

bool TVisualFramework::IsSplitterWindow(const TVisualObject* object) const
{
    return object && qobject_cast<CSplitterWnd*>(object->GetWnd());
}

bool TVisualFramework::IsView(const TVisualObject* object) const
{
    return object && ::IsView(object->GetWnd());
}

// A null font works differently by kind: forms and plain views get the application font, while tab
// windows keep the one they have.
void TVisualFramework::SetFont(const QFont* font)
{
    const QFont f = font ? *font : QApplication::font();
    for (TVisualObject* object : mapOrder()) {
        QWidget* wnd = object->m_pWnd;
        if (!wnd) continue;
        if (auto* tab = qobject_cast<TTabWnd*>(wnd))
            tab->SetFont(font);
        else if (auto* form = qobject_cast<TVisualFormView*>(wnd))
            form->SetFont(font);
        else if (!qobject_cast<CSplitterWnd*>(wnd))
            // A splitter shows no text; a font set on it would spread to its panes.
            wnd->setFont(f);
    }
}

// True means the key has been used and should go no further.
bool TVisualFramework::ProcessMessage(QObject* target, QKeyEvent* event)
{
    if (!event || event->type() != QEvent::KeyPress) return false;
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Qt usually reports Shift+Tab as Key_Backtab, so both keys are accepted, and either Backtab
    // or Shift means backward.
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && (mods & Qt::ControlModifier)) {
        if (!m_bEnableCtrlTab) return false;
        auto* w = qobject_cast<QWidget*>(target);
        if (!w || qobject_cast<CFrameWnd*>(w)) return false;
        // The search first climbs the widgets from the target to the nearest view, then the owners
        // of that view's object to the nearest tab window. With nested tab windows the innermost
        // one therefore switches.
        QWidget* view = w;
        while (view && !::IsView(view)) view = view->parentWidget();
        TVisualObject* object = findObject(view);
        while (object && !qobject_cast<TTabWnd*>(object->m_pWnd)) object = object->m_pOwner;
        if (!object) return false;
        auto* tab = qobject_cast<TTabWnd*>(object->m_pWnd);
        const int count = tab->GetTabCount();
        const bool backward = (mods & Qt::ShiftModifier) || key == Qt::Key_Backtab;
        // Pages that refuse activation are skipped, and coming back to the start ends the loop.
        // With 3 tabs and start 2, forward tries 0, then 1, and stops at 2; backward from 0 goes
        // to 2. The key counts as used even when no page changed.
        const int start = tab->GetTabIndex();
        int index = start;
        if (count > 0) do {
                index = backward ? (index == 0 ? count - 1 : index - 1) : (index + 1 >= count ? 0 : index + 1);
            } while (index != start && !tab->SetActivePane(index, true));
        return true;
    }
    if (mods & Qt::AltModifier) {
        // Qt's letter keys have the codes of capitals, so a hot key must be stored as 'A' (65);
        // 'a' (97) does not match. Codes above 127 turn negative in the cast and match no key. If
        // an object refuses activation, the next one with the same hot key gets its turn.
        for (TVisualObject* object : mapOrder())
            if (object->m_cHotKey && int(static_cast<signed char>(object->m_cHotKey)) == key && SetActivePane(object))
                return true;
    }
    return false;
}

bool TVisualFramework::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !m_pOwnerWnd) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    // Only widgets in the owner window itself pass. isAncestorOf stops at window borders, so keys
    // typed in a dialog opened from the frame are not taken.
    if (!w || (w != m_pOwnerWnd && !m_pOwnerWnd->isAncestorOf(w))) return false;
    return ProcessMessage(watched, static_cast<QKeyEvent*>(event));
}

// ---- TVisualFrameworkIterator ----

TVisualFrameworkIterator::TVisualFrameworkIterator(TVisualFramework& framework)
    : m_items(framework.mapOrder())
    , m_nMode(0)
{ }

// Covers the direct children only, in the order they were added; null gives an iterator that is at
// its end at once. Both constructors copy the pointers, so objects added later are not seen, and
// the objects must not be deleted during the walk.
TVisualFrameworkIterator::TVisualFrameworkIterator(TVisualObject* object)
    : m_nMode(1)
{
    if (object) m_items.assign(object->m_listChild.begin(), object->m_listChild.end());
}

TVisualObject* TVisualFrameworkIterator::Get() const
{
    return End() ? nullptr : m_items[m_pos];
}

bool TVisualFrameworkIterator::End() const
{
    return (m_nMode != 0 && m_nMode != 1) || m_pos >= m_items.size();
}

// The result is true when the end has been reached, not when there is a next object: with two
// items the first call returns false and the second true. Further calls stay at the end.
bool TVisualFrameworkIterator::operator++(int)
{
    if (m_pos < m_items.size()) ++m_pos;
    return End();
}
