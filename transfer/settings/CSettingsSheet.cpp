/*
 * Builds the page list of the settings sheet and keeps three things in step: the pages, the tree
 * items and the entries of the settings it was given. A tree item carries the index of its page,
 * so adding or removing a page has to keep these numbers right. The build order is general pages,
 * recorder subfolders, seven source entries, named user folders and last the page for other
 * makers; folders added later come behind that one. The context menu first records the item it was
 * opened on, and OnAddFolder and OnRemoveFolder then work on that item.
 */
#include "transfer/settings/CSettingsSheet.h"

#include "base/CGErrBox.h"
#include "base/ProfileExchange.h"
#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "controls/MenuTemplate.h"
#include "controls/ResUtils.h"
#include "transfer/CVessikonData.h"
#include "transfer/settings/CBackupEigenschaften.h"
#include "transfer/settings/CContextTreeCtrl.h"
#include "transfer/settings/CEigenschaften.h"
#include "transfer/settings/CEmailEigenschaften.h"
#include "transfer/settings/CFremdEigenschaften.h"
#include "transfer/settings/CMainEigenschaften.h"
#include "users/UserContainer.h"
#include "transfer/settings/SettingsControls.h"

#include <QMenu>
#include <QTreeWidget>

#include <algorithm>

using namespace SettingsControls;

namespace {
constexpr unsigned kIconNode = 5041;
constexpr unsigned kIconPage = 5076;

// A caption that hangs the page under the card's node: a "::" in the name stays part of it.
QString entryCaption(const QString& name)
{
    QString escaped = name;
    // Backslashes are doubled before "::" is escaped; the other way round, the backslash put in
    // front of "::" would be doubled too. A::B becomes A\::B, and a\b becomes a\\b.
    escaped.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    escaped.replace(QStringLiteral("::"), QStringLiteral("\\::"));
    return Utils::LoadStringA(IDS_ENTRY_CAPTION) + QStringLiteral("::") + escaped;
}

QStringList childTexts(const QTreeWidgetItem* parent)
{
    QStringList texts;
    for (int i = 0; i < parent->childCount(); ++i) texts.append(parent->child(i)->text(0));
    return texts;
}

void forEachItem(QTreeWidget* tree, const std::function<void(QTreeWidgetItem*)>& fn)
{
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
        fn(item);
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i));
}
} // namespace

CSettingsSheet::CSettingsSheet(CVessikonData* data, const QString& caption, QWidget* parent, int selectPage)
    : CTreePropSheet(caption, parent, selectPage)
    , m_pData(data)
{
    m_psh.dwFlags |= PSH_NOAPPLYNOW;
    BuildPages();
}

CSettingsSheet::~CSettingsSheet()
{
    // Set before the pages go, so that SheetClosing() answers true to them and OnRemovePage leaves
    // the tree alone. The pages must go in this body: once it has ended, the object is no longer a
    // CSettingsSheet and the cast in SheetClosing() would fail.
    m_bClosing = true;
    delete m_contextMenu;
    RemoveAllPages();
}

void CSettingsSheet::addPage(CPropertyPage* page)
{
    SetPageIcon(page, kIconPage);
    AddPage(page);
}

void CSettingsSheet::BuildPages()
{
    RemoveAllPages();
    SetTreeDefaultImages({ResUtils::LoadIcon(kIconNode, 16, 16, 0), ResUtils::LoadIcon(kIconPage, 16, 16, 0)});
    addPage(new CMainEigenschaften(m_pData));
    addPage(new CBackupEigenschaften(m_pData));
    addPage(new CEmailEigenschaften(m_pData));
    m_nGlobalPages = GetPageCount();
    AddRecorderSubfolderPages();
    // Taken after the recorder pages, whose number varies from none to six. With three general
    // pages and two recorder folders it is 5, and the user range starts at 5 + 7 = 12.
    m_nFirstSourcePage = GetPageCount();
    for (int i = 0; i < CVessikonData::kEntries - 1; ++i) {
        // Entries 0 to 6 get a page in any case, which is what makes the fixed offset of 7 below
        // right.
        if (i <= 6)
            addPage(new CEigenschaften(m_pData, i, false));
        else if (!m_pData->GetFolderName(i).isEmpty())
            addPage(new CEigenschaften(m_pData, entryCaption(m_pData->GetFolderName(i)), i, true));
    }
    m_nFirstUserPage = m_nFirstSourcePage + 7;
    addPage(new CFremdEigenschaften(m_pData));
    SetEmptyPageText(QStringLiteral("%s"));
    SetTreeWidth(200);
    const bool tree = GetPageCount() > 1;
    SetTreeViewMode(tree, tree, tree);
}

void CSettingsSheet::RemoveAllPages()
{
    // The active page goes last, so that no other page is activated on the way.
    const int active = GetActiveIndex();
    CPropertyPage* last = GetPage(active);
    // Stops with the active page left over, or at zero when there is none. RemovePage does not
    // free a page, so each is deleted here.
    while (GetPageCount() > (last ? 1 : 0)) {
        CPropertyPage* page = GetPage(0) == last ? GetPage(1) : GetPage(0);
        RemovePage(page);
        delete page;
    }
    if (last) {
        RemovePage(last);
        delete last;
    }
}

void CSettingsSheet::AddRecorderSubfolderPages()
{
    const CUserContainer* users = AfxGetUserContainerAppPtr();
    const QString select = users ? users->GetSelectPath() : QString();
    if (select.isEmpty() || !Utils::FileExists(select)) return;
    for (int k = 0; k < 6; ++k) {
        const int index = CVessikonData::kFirstRecorderFolder + k;
        const QString name = ProfileExchange::GetString(
            QStringLiteral("KORVO7"), QStringLiteral("SUBFOLDER_") + QChar(u'A' + k), QString(), &select)
                                 .trimmed();
        if (name.isEmpty()) {
            // Without a name the entry gets no page, so it is switched off as well.
            m_pData->SetSrcActive(index, 0);
            continue;
        }
        addPage(new CEigenschaften(m_pData, entryCaption(name), index, false));
    }
}

bool CSettingsSheet::OnInitDialog()
{
    const bool result = CTreePropSheet::OnInitDialog();
    // Qt opens an editor only on editable items. All items get the flag, and OnBeginLabelEdit then
    // lets only the user's folders through.
    if (QTreeWidget* tree = GetPageTreeControl())
        forEachItem(tree, [](QTreeWidgetItem* item) { item->setFlags(item->flags() | Qt::ItemIsEditable); });
    SortSourcePages();
    raise();
    return result;
}

QTreeWidget* CSettingsSheet::CreatePageTreeObject()
{
    auto* tree = new CContextTreeCtrl;
    tree->beginLabelEdit = [this](QTreeWidgetItem* item) { return OnBeginLabelEdit(item); };
    tree->endLabelEdit = [this](QTreeWidgetItem* item, const QString& text) { return OnEndLabelEdit(item, text); };
    connect(tree, &CContextTreeCtrl::contextMenuAt, this, &CSettingsSheet::OnContextMenu);
    return tree;
}

void CSettingsSheet::OnAddPage(int index)
{
    if (!isTreeViewMode()) return;
    if (CPropertyPage* page = GetPage(index)) page->setAutoFillBackground(true);
    SelectCurrentPageTreeItem();
}

void CSettingsSheet::OnRemovePage(int)
{
    // While OnRemoveFolder has m_bRemoving set, the items still carry the old page numbers, so
    // nothing may be selected by them.
    if (!isTreeViewMode() || m_bRemoving || m_bClosing) return;
    SelectCurrentPageTreeItem();
}

CEigenschaften* CSettingsSheet::EntryPage(const QTreeWidgetItem* item) const
{
    return qobject_cast<CEigenschaften*>(GetPage(ItemPage(item)));
}

QTreeWidgetItem* CSettingsSheet::CardNode() const
{
    QTreeWidget* tree = GetPageTreeControl();
    if (!tree) return nullptr;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->text(0) == QLatin1String(kCardNode)) return tree->topLevelItem(i);
    }
    return nullptr;
}

bool CSettingsSheet::lessThan(const QTreeWidgetItem* a, const QTreeWidgetItem* b) const
{
    const auto group = [this](int page) {
        if (page < m_nFirstSourcePage) return 0;
        return page < m_nFirstUserPage ? 1 : 2;
    };
    const int pa = ItemPage(a), pb = ItemPage(b);
    // Groups are consecutive ranges of page numbers, so comparing the pages also orders the
    // groups; names count only within a group. With bounds 5 and 12, page 4 comes before page 9,
    // while pages 7 and 9 go by name.
    if (group(pa) != group(pb)) return pa < pb;
    return a->text(0).compare(b->text(0), Qt::CaseInsensitive) < 0;
}

void CSettingsSheet::SortSourcePages()
{
    QTreeWidget* tree = GetPageTreeControl();
    QTreeWidgetItem* node = CardNode();
    if (!tree || !node) return;
    // Remembered before takeChildren, which can take the current item out of the tree and so
    // change the selection.
    QTreeWidgetItem* current = tree->currentItem();
    {
        // Moving the items is no choice of the user: the page stays as it is.
        const QSignalBlocker block(tree);
        QList<QTreeWidgetItem*> children = node->takeChildren();
        std::stable_sort(children.begin(), children.end(),
            [this](const QTreeWidgetItem* a, const QTreeWidgetItem* b) { return lessThan(a, b); });
        node->addChildren(children);
        if (current) tree->setCurrentItem(current);
    }
    if (current && ItemPage(current) >= 0) SetActivePage(ItemPage(current));
    tree->setFocus(Qt::OtherFocusReason);
}

void CSettingsSheet::OnContextMenu(const QPoint& globalPos)
{
    QTreeWidget* tree = GetPageTreeControl();
    if (!tree) return;
    QTreeWidgetItem* item = tree->itemAt(tree->viewport()->mapFromGlobal(globalPos));
    const QLatin1String card(kCardNode);
    if (!item || (item->text(0) != card && !(item->parent() && item->parent()->text(0) == card))) return;
    m_hContextItem = item;
    CEigenschaften* page = EntryPage(item);
    if (!page) return;
    delete m_contextMenu;
    QMenu* bar = LoadMenuTemplate(IDR_FOLDER_MENU, this);
    if (!bar) return;
    const QList<QAction*> popups = bar->actions();
    QMenu* menu = popups.isEmpty() ? nullptr : popups.first()->menu();
    if (!menu) {
        delete bar;
        return;
    }
    m_contextMenu = bar;
    const QList<QAction*> items = menu->actions();
    // The entry to disable is picked by position, so the order in the menu template matters here,
    // while the handlers below go by id.
    if (items.size() > 1 && !page->IsUserFolder()) items[1]->setEnabled(false);
    for (QAction* action : items) {
        connect(action, &QAction::triggered, this, [this, id = action->data().toInt()] {
            if (id == ID_ADD_FOLDER) OnAddFolder();
            if (id == ID_REMOVE_FOLDER) OnRemoveFolder();
        });
    }
    // popup() returns at once; the handlers run later and depend on m_hContextItem still being
    // valid then.
    menu->popup(globalPos);
}

void CSettingsSheet::OnAddFolder()
{
    QTreeWidget* tree = GetPageTreeControl();
    if (!m_hContextItem || !tree) return;
    QTreeWidgetItem* parent = m_hContextItem->parent();
    if (!parent) {
        parent = m_hContextItem;
        parent->setExpanded(true);
    }
    int index = -1;
    // Takes the lowest entry without a name; when all are named, nothing is added.
    for (int i = CVessikonData::kFirstUserFolder; i < CVessikonData::kEntries - 1 && index < 0; ++i) {
        if (m_pData->GetFolderName(i).isEmpty()) index = i;
    }
    if (index < 0) return;
    const QString name = SettingsRules::NewFolderName(Utils::LoadStringA(IDS_NEW_FOLDER), childTexts(parent));

    auto* item = new QTreeWidgetItem;
    item->setText(0, name);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    if (!GetTreeDefaultImages().isEmpty()) item->setIcon(0, GetTreeDefaultImages().first());
    item->setData(0, kImageRole, 0);
    // The new page is appended, so its index is the page count before addPage; this line has to
    // stay ahead of that call.
    item->setData(0, kPageRole, GetPageCount());
    int at = 0;
    while (at < parent->childCount() && parent->child(at)->text(0).compare(name, Qt::CaseInsensitive) <= 0) ++at;
    {
        const QSignalBlocker block(tree);
        parent->insertChild(at, item);
    }

    auto* page = new CEigenschaften(m_pData, entryCaption(name), index, true);
    addPage(page);
    // The count only grows here: with 12 entries in use, index 14 makes it 15 and index 9 leaves
    // it alone.
    if (index >= m_pData->GetDirCount()) m_pData->SetDirCount(index + 1);
    m_pData->ResetEntry(index);
    m_pData->SetSrcActive(index, 1);
    m_pData->SetFolderName(index, name);

    SetActivePage(page);
    tree->setCurrentItem(item);
    tree->editItem(item);
}

void CSettingsSheet::OnRemoveFolder()
{
    QTreeWidget* tree = GetPageTreeControl();
    QTreeWidgetItem* item = m_hContextItem;
    if (!item || !tree) return;
    const int pageIndex = ItemPage(item);
    CEigenschaften* page = EntryPage(item);
    // Only the user's own folders can go: the card's folders and the recorder's are fixed.
    if (pageIndex == 0 || !page || !page->IsUserFolder()) return;
    // The item is deleted below, so the remembered pointer must not outlive it.
    m_hContextItem = nullptr;

    m_bRemoving = true;
    RemovePage(pageIndex);
    m_bRemoving = false;
    const int entry = page->GetIndex();
    delete page;

    QTreeWidgetItem* parent = item->parent();
    // For a first child this asks for child(-1), which Qt answers with null; then no item is
    // selected at the end.
    QTreeWidgetItem* previous = parent ? parent->child(parent->indexOfChild(item) - 1) : nullptr;
    // Pages behind the removed one have moved down by one: after page 13 goes, the item that held
    // 14 must hold 13, or it would open its neighbour's page.
    forEachItem(tree, [pageIndex](QTreeWidgetItem* it) {
        const int p = ItemPage(it);
        if (p > pageIndex) it->setData(0, kPageRole, p - 1);
    });
    delete item;

    // Only removing the last entry in use lowers the count; a gap further down leaves it, because
    // higher entries are still counted.
    if (entry + 1 == m_pData->GetDirCount()) m_pData->SetDirCount(m_pData->GetDirCount() - 1);
    if (previous) tree->setCurrentItem(previous);
}

bool CSettingsSheet::OnBeginLabelEdit(QTreeWidgetItem* item)
{
    const CEigenschaften* page = EntryPage(item);
    return page && page->IsUserFolder();
}

bool CSettingsSheet::OnEndLabelEdit(QTreeWidgetItem* item, const QString& text)
{
    if (!item || !item->parent()) return false;
    const int refused = SettingsRules::CheckFolderLabel(text, childTexts(item->parent()));
    // A negative result is an empty name and is refused without a message; a positive one is
    // itself the id of the message.
    if (refused < 0) return false;
    if (refused > 0) {
        CGErrBox::GetErrBox().ErrBox(CGErrBox::Error, unsigned(refused));
        return false;
    }
    item->setText(0, text);
    if (CEigenschaften* page = EntryPage(item); page && page->IsUserFolder()) {
        page->SetFolderName(text);
        // The settings get the plain name, but the title has to be escaped again, or a "::" in it
        // would be read as a tree level.
        page->m_psp.pszTitle = entryCaption(text);
    }
    SortSourcePages();
    return true;
}
