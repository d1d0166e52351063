/*
 * Shows the pages of a property sheet through a tree instead of tabs. OnInitDialog hides the tab
 * bar, moves the tab widget into a page frame and puts a tree beside it; the tabs still hold the
 * pages and captions. BuildPageTree turns captions with "::" into nested nodes, and RefillPageTree
 * makes items that carry a page number or -1. A new current item goes through
 * onCurrentItemChanged, which first asks whether the old page may be left and then updates the
 * caption. The flags m_bRevertingSelection and m_bInSelChanging keep selections made by the code
 * from being handled twice.
 */
#include "controls/CTreePropSheet.h"

#include "base/TemplateText.h"
#include "controls/CPropPageFrameDefault.h"
#include "controls/ResUtils.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <new>

namespace TreePropSheet {

CTreePropSheet::CTreePropSheet(QWidget* parent)
    : CPropertySheet(parent)
{ }

CTreePropSheet::CTreePropSheet(unsigned captionId, QWidget* parent, int selectPage)
    : CPropertySheet(captionId, parent, selectPage)
{ }

CTreePropSheet::CTreePropSheet(const QString& caption, QWidget* parent, int selectPage)
    : CPropertySheet(caption, parent, selectPage)
{ }

CTreePropSheet::~CTreePropSheet()
{
    // The tab control (with the pages) lives in the frame's window: take it back before the frame goes.
    if (QTabWidget* tabs = GetTabControl()) tabs->setParent(this);
    // Cuts the tree's signals first, so that no selection change reaches a sheet that is being
    // destroyed.
    if (m_pPageTree) m_pPageTree->disconnect(this);
    if (m_pPageFrameWnd) m_pPageFrameWnd->removeEventFilter(this);
    delete m_pPageFrame;
    m_pPageFrame = nullptr;
}

// Works only before the window exists, because OnInitDialog builds the tree once. The caption and
// image choices are ignored when tree mode is turned off.
bool CTreePropSheet::SetTreeViewMode(bool treeViewMode, bool pageCaption, bool treeImages)
{
    if (IsWindowCreated()) return false;
    m_bTreeViewMode = treeViewMode;
    if (treeViewMode) {
        m_bShowPageCaption = pageCaption;
        m_bUseImages = treeImages;
    }
    return true;
}

// The width includes the 5 pixel gap to the page frame. fitTreeToTopLevel may still widen the
// tree.
bool CTreePropSheet::SetTreeWidth(int width)
{
    if (IsWindowCreated()) return false;
    m_nTreeWidth = width;
    return true;
}

// Before the frame exists this returns 0 and the format is not kept.
quint32 CTreePropSheet::SetEmptyPageTextFormat(quint32 format)
{
    if (!m_pPageFrame) return 0;
    const quint32 previous = m_pPageFrame->GetMsgFormat();
    m_pPageFrame->SetMsgFormat(format);
    return previous;
}

bool CTreePropSheet::SetTreeDefaultImages(const QList<QIcon>& images)
{
    // Exactly two images: the first is for nodes without a page, the second for pages without an
    // icon of their own.
    if (images.size() != 2) return false;
    m_imgDefault = images;
    if (IsWindowCreated()) {
        // Refilling loses the current item, so the active page's item has to be selected again.
        RefillPageTree();
        SelectCurrentPageTreeItem();
    }
    return true;
}

// Cuts a strip into two images: a width of 32 with imageWidth 16 gives 2. The old images are
// cleared first, so a failure leaves none.
bool CTreePropSheet::SetTreeDefaultImages(unsigned bitmapId, int imageWidth, const QColor& mask)
{
    m_imgDefault.clear();
    const QImage bitmap = ResUtils::LoadBitmapImage(bitmapId).convertToFormat(QImage::Format_ARGB32);
    if (bitmap.isNull() || imageWidth <= 0) return false;
    const int count = bitmap.width() / imageWidth;
    if (count != 2) return false;
    for (int i = 0; i < count; ++i) {
        QImage image = bitmap.copy(i * imageWidth, 0, imageWidth, bitmap.height());
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // The alpha byte is left out of the comparison; matching pixels become fully
                // transparent.
                if ((line[x] & 0xFFFFFF) == (mask.rgb() & 0xFFFFFF)) line[x] = 0;
            }
        }
        m_imgDefault.append(QIcon(QPixmap::fromImage(image)));
    }
    return true;
}

QTreeWidget* CTreePropSheet::GetPageTreeControl() const
{
    return m_pPageTree;
}

bool CTreePropSheet::SetPageIcon(CPropertyPage* page, unsigned iconId)
{
    // An icon is given either by handle or by id, so setting one flag clears the other.
    page->m_psp.dwFlags &= ~CPropertyPage::PSP_USEHICON;
    page->m_psp.dwFlags |= CPropertyPage::PSP_USEICONID;
    page->m_psp.pszIcon = iconId;
    return true;
}

// Applies just to an icon given by handle; one given by id stays and the result is false.
bool CTreePropSheet::DestroyPageIcon(CPropertyPage* page)
{
    if (!page || !(page->m_psp.dwFlags & CPropertyPage::PSP_USEHICON) || page->m_psp.hIcon.isNull()) return false;
    page->m_psp.hIcon = QIcon();
    page->m_psp.dwFlags &= ~CPropertyPage::PSP_USEHICON;
    return true;
}

// Takes the first element off path and leaves the rest in it: "A::B::C" returns "A" and leaves
// "B::C". An empty rest tells the caller that this was the last element.
QString CTreePropSheet::SplitPageTreePath(QString& path)
{
    static const QString separator = QStringLiteral("::");
    // A separator at the very start is part of the name: no node gets an empty name from it.
    qsizetype from = 1;
    while (true) {
        const qsizetype at = path.indexOf(separator, from);
        if (at < 0) break;
        int backslashes = 0;
        for (qsizetype k = at - 1; k >= 0 && path.at(k) == QLatin1Char('\\'); --k) ++backslashes;
        // An odd number of backslashes escapes the separator, an even number is escaped
        // backslashes before a real one. So "A\::B::C" gives "A::B" and leaves "C", while "A\\::B"
        // gives "A\" and leaves "B".
        if (backslashes % 2) {
            from = at + 1;
            continue;
        }
        QString element = path.left(at);
        element.replace(QStringLiteral("\\::"), separator);
        element.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        path = path.mid(at + 2);
        return element;
    }
    QString element = path;
    path.clear();
    return element;
}

// The captions "A::X", "A::Y" and "B" give a node A without a page, holding X for page 0 and Y for
// page 1, and a node B for page 2. A node can have both a page and children, if a caption equals
// the start of another.
QList<CTreePropSheet::PageTreeNode> CTreePropSheet::BuildPageTree(const QStringList& captions)
{
    QList<PageTreeNode> roots;
    for (int page = 0; page < captions.size(); ++page) {
        QString path = captions[page];
        QList<PageTreeNode>* level = &roots;
        while (true) {
            const QString element = SplitPageTreePath(path);
            qsizetype at = -1;
            for (qsizetype i = 0; i < level->size() && at < 0; ++i) {
                if ((*level)[i].text == element) at = i;
            }
            if (at < 0) {
                level->append(PageTreeNode {element, -1, {}});
                at = level->size() - 1;
            }
            // The reference is taken after the append, which could move the list's nodes. Going
            // down is sound because only the list at the current level grows meanwhile.
            PageTreeNode& node = (*level)[at];
            if (path.isEmpty()) {
                // With equal captions the later page takes the node, and the earlier one has no
                // item.
                node.page = page;
                break;
            }
            level = &node.children;
        }
    }
    return roots;
}

QString CTreePropSheet::GenerateEmptyPageMessage(const QString& format, const QString& pageName)
{
    return TemplateText::expand(format, QVariantList {pageName});
}

QTreeWidget* CTreePropSheet::CreatePageTreeObject()
{
    return new QTreeWidget;
}

// The sheet deletes the returned frame in its destructor.
CPropPageFrame* CTreePropSheet::CreatePageFrame()
{
    return new CPropPageFrameDefault;
}

bool CTreePropSheet::OnInitDialog()
{
    if (m_bTreeViewMode) m_imgPages.clear();
    const bool result = CPropertySheet::OnInitDialog();

    // The tabs get the pages' icons only when every page's icon can be had.
    QList<QIcon> icons;
    bool allIcons = true;
    for (int i = 0; i < GetPageCount(); ++i) {
        CPropertyPage* page = GetPage(i);
        const bool hasIcon = page->m_psp.dwFlags & (CPropertyPage::PSP_USEHICON | CPropertyPage::PSP_USEICONID);
        const QIcon icon = hasIcon ? page->GetIcon() : QIcon();
        // A page that names no icon is no failure. It adds an empty icon, so that list positions
        // stay equal to page numbers.
        if (hasIcon && icon.isNull()) allIcons = false;
        icons.append(icon);
    }
    if (allIcons) SetTabImageList(icons);

    QTabWidget* tabs = GetTabControl();
    if (!m_bTreeViewMode || !tabs) return result;

    tabs->tabBar()->hide();
    tabs->tabBar()->setEnabled(false);
    tabs->setDocumentMode(true);
    // Taken while the tabs still have their place in the sheet's layout; the frame and the tree
    // are sized from it.
    const QSize frameSize = tabs->size();

    // The caption bar is as high as a tab.
    int captionHeight = 0;
    {
        QTabBar probe;
        probe.addTab(QString());
        captionHeight = probe.tabRect(0).height();
    }

    m_pPageFrame = CreatePageFrame();
    // Create must come before GetWnd, whose window is needed for the layout and the event filter
    // below.
    if (!m_pPageFrame) throw std::bad_alloc();
    auto* area = new QWidget(this);
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    m_pPageFrame->Create(QRect(QPoint(0, 0), frameSize), area, kPageFrameId);
    m_pPageFrame->ShowCaption(m_bShowPageCaption);
    m_pPageFrame->SetCaptionHeight(captionHeight);
    m_pPageFrameWnd = m_pPageFrame->GetWnd();

    QSize pageFrame = frameSize;
    // Without a caption the frame gives up that height: 300 with a caption height of 22 becomes
    // 278.
    if (!m_bShowPageCaption) pageFrame.rheight() -= captionHeight;
    m_pPageFrameWnd->setFixedSize(pageFrame);

    QTreeWidget* tree = CreatePageTreeObject();
    if (!tree) throw std::bad_alloc();
    m_pPageTree = tree;
    tree->setParent(area);
    tree->setObjectName(QString::number(s_unPageTreeId));
    tree->setWindowTitle(QStringLiteral("PageTree"));
    tree->setAccessibleName(QStringLiteral("PageTree"));
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setFocusPolicy(Qt::StrongFocus);
    // The 5 pixels are the row's spacing, so the tree and the gap together make m_nTreeWidth.
    tree->setFixedSize(m_nTreeWidth - 5, pageFrame.height());
    row->addWidget(tree);
    row->addWidget(m_pPageFrameWnd);

    // replaceWidget hands back the layout item of the replaced widget, which the caller has to
    // delete.
    delete SheetLayout()->replaceWidget(tabs, area);
    tabs->setParent(m_pPageFrameWnd);
    // A change of parent hides a widget, so it must be shown again.
    tabs->show();
    m_pPageFrameWnd->installEventFilter(this);
    layoutPageArea();
    // Pages paint their own background over the frame's message, as dialogs do.
    for (int i = 0; i < GetPageCount(); ++i) GetPage(i)->setAutoFillBackground(true);

    // Connected before the tree is filled; m_bRevertingSelection keeps the filling itself from
    // changing pages.
    connect(tree, &QTreeWidget::currentItemChanged, this, &CTreePropSheet::onCurrentItemChanged);
    RefillPageTree();
    fitTreeToTopLevel(tree);
    if (GetActiveIndex() >= 0) SelectPageTreeItem(GetActiveIndex());
    CenterWindow();
    return result;
}

void CTreePropSheet::fitTreeToTopLevel(QTreeWidget* tree)
{
    // The top-level captions show whole, in any language and font (the column is measured while it does
    // not stretch, then stretches again so that a selection spans the row).
    tree->header()->setStretchLastSection(false);
    tree->resizeColumnToContents(0);
    // Column, both frame edges and one average character of room: 150 + 2 * 1 + 6 = 158. A tree
    // that is already wider is not made narrower.
    const int need = tree->columnWidth(0) + 2 * tree->frameWidth() + tree->fontMetrics().averageCharWidth();
    tree->header()->setStretchLastSection(true);
    if (need > tree->width()) tree->setFixedWidth(need);
}

void CTreePropSheet::layoutPageArea()
{
    QTabWidget* tabs = GetTabControl();
    if (!tabs || !m_pPageFrame || !m_pPageFrameWnd) return;
    tabs->setGeometry(m_pPageFrame->CalcMsgArea());
}

// Keeps the tabs within the frame's message area when the frame's window is resized; the event
// itself is passed on.
bool CTreePropSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pPageFrameWnd && event->type() == QEvent::Resize) layoutPageArea();
    return CPropertySheet::eventFilter(watched, event);
}

// Rebuilds all items from the tab captions. Callers select an item afterwards, since the old ones
// are deleted.
void CTreePropSheet::RefillPageTree()
{
    if (!m_pPageTree) return;
    // Clearing changes the current item, which must not be taken for a choice by the user.
    m_bRevertingSelection = true;
    m_pPageTree->clear();
    m_bRevertingSelection = false;
    QTabWidget* tabs = GetTabControl();
    if (!tabs) return;
    if (m_bUseImages) {
        m_imgPages = GetTabImageList();
        // The default images go to the end: with three tab images they are at 3 and 4, which
        // addTreeNodes finds as size - 2 and size - 1.
        if (m_imgDefault.size() == 2) m_imgPages << m_imgDefault[0] << m_imgDefault[1];
    }
    QStringList captions;
    for (int i = 0; i < tabs->count(); ++i) captions.append(tabs->tabText(i));
    m_bRevertingSelection = true;
    addTreeNodes(BuildPageTree(captions), nullptr);
    m_bRevertingSelection = false;
}

void CTreePropSheet::addTreeNodes(const QList<PageTreeNode>& nodes, QTreeWidgetItem* parent)
{
    const bool defaults = m_imgDefault.size() == 2;
    for (const PageTreeNode& node : nodes) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_pPageTree);
        item->setText(0, node.text);
        item->setData(0, kPageRole, node.page);
        int image = -1;
        if (m_bUseImages) {
            if (node.page < 0) {
                image = defaults ? int(m_imgPages.size()) - 2 : -1;
            } else {
                image = GetTabImage(node.page);
                // A page without a usable tab image gets the second default image, or none at all.
                if (image < 0 || image >= m_imgPages.size()) image = defaults ? int(m_imgPages.size()) - 1 : -1;
            }
            if (image >= 0) item->setIcon(0, m_imgPages[image]);
        }
        // Kept even when it is -1, because UpdateCaption looks the icon up through it.
        item->setData(0, kImageRole, image);
        addTreeNodes(node.children, item);
    }
}

// -1 stands for no item, no stored number, or a node without a page.
int CTreePropSheet::ItemPage(const QTreeWidgetItem* item)
{
    if (!item) return -1;
    bool ok = false;
    const int page = item->data(0, kPageRole).toInt(&ok);
    return ok ? page : -1;
}

// Searches depth first, start itself included, or the whole tree when start is null. The result is
// null for a page out of range or one whose node went to a later page with the same caption.
QTreeWidgetItem* CTreePropSheet::GetPageTreeItem(int page, QTreeWidgetItem* start) const
{
    if (!m_pPageTree || page < 0 || page >= GetPageCount()) return nullptr;
    std::function<QTreeWidgetItem*(QTreeWidgetItem*)> search = [&](QTreeWidgetItem* item) -> QTreeWidgetItem* {
        if (ItemPage(item) == page) return item;
        for (int i = 0; i < item->childCount(); ++i) {
            if (QTreeWidgetItem* hit = search(item->child(i))) return hit;
        }
        return nullptr;
    };
    if (start) return search(start);
    for (int i = 0; i < m_pPageTree->topLevelItemCount(); ++i) {
        if (QTreeWidgetItem* hit = search(m_pPageTree->topLevelItem(i))) return hit;
    }
    return nullptr;
}

bool CTreePropSheet::SelectPageTreeItem(int page)
{
    QTreeWidgetItem* item = GetPageTreeItem(page);
    if (!item) return false;
    m_pPageTree->setCurrentItem(item);
    // The change is handled within setCurrentItem, and a page that refuses to be left puts the old
    // item back, so the outcome has to be checked.
    return m_pPageTree->currentItem() == item;
}

bool CTreePropSheet::SelectCurrentPageTreeItem()
{
    if (!m_pPageTree || !GetTabControl()) return false;
    return SelectPageTreeItem(GetActiveIndex());
}

// Used for nodes without a page: the active page is hidden, so that the frame's message can show.
// With no visible page there is nothing to ask and the result is true; only OnKillActive can
// refuse.
bool CTreePropSheet::KillActiveCurrentPage()
{
    CPropertyPage* page = GetActivePage();
    if (!page || !page->IsCreated() || !page->isVisibleTo(this)) return true;
    if (!page->OnKillActive()) return false;
    page->hide();
    return true;
}

void CTreePropSheet::onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    if (m_bRevertingSelection || !current) return;
    if (!OnPageTreeSelChanging(current)) {
        // The page refused to be left: the old item stays selected.
        m_bRevertingSelection = true;
        m_pPageTree->setCurrentItem(previous);
        m_bRevertingSelection = false;
        return;
    }
    OnPageTreeSelChanged(current, previous);
}

bool CTreePropSheet::OnPageTreeSelChanging(QTreeWidgetItem* item)
{
    // Activating a page can select an item again, as OnSetCurSel does. Such a nested call is let
    // through without activating anything a second time.
    if (m_bInSelChanging) return true;
    m_bInSelChanging = true;
    const int page = ItemPage(item);
    // Pages that share a caption make fewer items than pages: the bound is the page count.
    const bool ok = page < 0 || page >= GetPageCount() ? KillActiveCurrentPage() : SetActivePage(page);
    // The focus goes back to the tree, so that the keyboard keeps moving through its items.
    if (ok && m_pPageTree) m_pPageTree->setFocus(Qt::OtherFocusReason);
    m_bInSelChanging = false;
    return ok;
}

// A node without a page passes the selection on to its first child, if that child has a page. The
// nested selection change comes back here and updates the caption, hence the early returns.
void CTreePropSheet::OnPageTreeSelChanged(QTreeWidgetItem* item, QTreeWidgetItem* previous)
{
    if (ItemPage(item) < 0 && item->childCount() > 0) {
        // Coming from a child to its collapsed parent means moving out of the group; going to the
        // first child would lead straight back in.
        if (!item->isExpanded() && previous && previous->parent() == item) {
            ActivatePreviousPage();
            return;
        }
        const int first = ItemPage(item->child(0));
        if (first >= 0) {
            SelectPageTreeItem(first);
            return;
        }
    }
    UpdateCaption();
}

void CTreePropSheet::UpdateCaption()
{
    if (!m_pPageTree || !m_pPageFrame) return;
    CPropertyPage* page = GetActivePage();
    // A page counts only while it is created and not hidden; otherwise the frame shows the message
    // for an empty page.
    const bool real = page && page->IsCreated() && page->isVisibleTo(this);
    QTreeWidgetItem* item = m_pPageTree->currentItem();
    if (!item) return;
    const QString text = item->text(0);
    if (!real) m_pPageFrame->SetMsgText(GenerateEmptyPageMessage(m_strEmptyPageText, text));
    if (!m_pPageFrame->GetShowCaption() || !GetTabControl()) return;
    QIcon icon;
    if (m_bUseImages)
        icon = m_imgPages.value(item->data(0, kImageRole).toInt());
    else if (real && !GetTabImageList().isEmpty())
        icon = GetTabImageList().value(GetTabImage(ItemPage(item)));
    // An image index of -1 gives an empty icon, since value() returns a default for a position
    // outside the list.
    m_pPageFrame->SetCaption(text, icon);
}

void CTreePropSheet::OnAddPage(int index)
{
    if (!m_bTreeViewMode) return;
    if (CPropertyPage* page = GetPage(index)) page->setAutoFillBackground(true);
    RefillPageTree();
    SelectCurrentPageTreeItem();
}

void CTreePropSheet::OnRemovePage(int)
{
    if (!m_bTreeViewMode) return;
    RefillPageTree();
    SelectCurrentPageTreeItem();
}

void CTreePropSheet::OnSetCurSel()
{
    if (!m_bTreeViewMode) return;
    SelectCurrentPageTreeItem();
    // Needed when the item was already current, because no selection signal comes then.
    UpdateCaption();
}

// In tree mode the page step keys follow the order of the tree and are used up here; other keys go
// to the base class.
bool CTreePropSheet::OnIsDialogMessage(QKeyEvent* event)
{
    bool backward = false;
    if (!m_pPageTree || !IsPageStepKey(event, &backward)) return CPropertySheet::OnIsDialogMessage(event);
    if (backward)
        ActivatePreviousPage();
    else
        ActivateNextPage();
    return true;
}

namespace {

// Gives null past either end, since child() and topLevelItem() return null for an index out of
// range.
QTreeWidgetItem* sibling(QTreeWidget* tree, QTreeWidgetItem* item, int step)
{
    if (QTreeWidgetItem* parent = item->parent()) return parent->child(parent->indexOfChild(item) + step);
    return tree->topLevelItem(tree->indexOfTopLevelItem(item) + step);
}

// Goes down through last children whether or not they are expanded; null in gives null out.
QTreeWidgetItem* deepestLast(QTreeWidgetItem* item)
{
    while (item && item->childCount() > 0) item = item->child(item->childCount() - 1);
    return item;
}

} // namespace

// Walks the tree in reading order: with A holding X and Y, followed by B, the order is A, X, Y, B
// and then A again. The new item goes through setCurrentItem, so the old page can still refuse.
void CTreePropSheet::ActivateNextPage()
{
    if (!IsWindowCreated()) return;
    if (!m_pPageTree) {
        const int count = GetPageCount(), active = GetActiveIndex();
        // Wraps around: with 3 pages, page 2 is followed by page 0.
        if (active >= 0 && active < count) SetActivePage((active + 1) % count);
        return;
    }
    QTreeWidgetItem* current = m_pPageTree->currentItem();
    if (!current) return;
    QTreeWidgetItem* next = current->childCount() > 0 ? current->child(0) : nullptr;
    // Climbs until the item or one of its ancestors has a next sibling: from Y there is none, but
    // from its parent A there is B.
    for (QTreeWidgetItem* it = current; !next && it; it = it->parent()) next = sibling(m_pPageTree, it, 1);
    if (!next) next = m_pPageTree->topLevelItem(0);
    m_pPageTree->setCurrentItem(next);
}

// The reverse walk: the deepest last item under the sibling before, else the parent, else the very
// last item of the tree.
void CTreePropSheet::ActivatePreviousPage()
{
    if (!IsWindowCreated()) return;
    if (!m_pPageTree) {
        const int count = GetPageCount(), active = GetActiveIndex();
        // Adding count first avoids a negative value: with 3 pages, page 0 gives (0 + 3 - 1) % 3 =
        // 2.
        if (active >= 0 && active < count) SetActivePage((active + count - 1) % count);
        return;
    }
    QTreeWidgetItem* current = m_pPageTree->currentItem();
    if (!current) return;
    QTreeWidgetItem* previous = nullptr;
    if (QTreeWidgetItem* before = sibling(m_pPageTree, current, -1))
        previous = deepestLast(before);
    else if (current->parent())
        previous = current->parent();
    else
        previous = deepestLast(m_pPageTree->topLevelItem(m_pPageTree->topLevelItemCount() - 1));
    if (previous) m_pPageTree->setCurrentItem(previous);
}

} // namespace TreePropSheet
