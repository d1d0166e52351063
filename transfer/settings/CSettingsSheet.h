#pragma once
// The settings sheet: a tree of the general, copy and mail pages, one page per source entry and the page
// for recorders of other makers. Under the card's node "DSS" the user adds, renames and removes folders
// of their own; the sheet keeps the tree and the settings in step. It owns its pages.
#include "controls/CTreePropSheet.h"

#include <QMenu>
#include <QPointer>

class CEigenschaften;
class CVessikonData;

class CSettingsSheet : public TreePropSheet::CTreePropSheet
{
    Q_OBJECT
public:
    enum : int { ID_ADD_FOLDER = 41055, ID_REMOVE_FOLDER = 41056, IDR_FOLDER_MENU = 4053 };
    static constexpr const char* kCardNode = "DSS";

    CSettingsSheet(CVessikonData* data, const QString& caption, QWidget* parent = nullptr, int selectPage = 0);
    ~CSettingsSheet() override;

    void BuildPages();
    void RemoveAllPages();
    void AddRecorderSubfolderPages();
    void SortSourcePages();

    // The context menu of the item at a point of the screen; shown without waiting (null when none).
    void OnContextMenu(const QPoint& globalPos);
    QMenu* ContextMenu() const { return m_contextMenu; }
    QTreeWidgetItem* ContextItem() const { return m_hContextItem; }
    void SetContextItem(QTreeWidgetItem* item) { m_hContextItem = item; }
    void OnAddFolder();
    void OnRemoveFolder();
    bool OnBeginLabelEdit(QTreeWidgetItem* item);
    bool OnEndLabelEdit(QTreeWidgetItem* item, const QString& text);

    int GlobalPages() const { return m_nGlobalPages; }
    int FirstSourcePage() const { return m_nFirstSourcePage; }
    int FirstUserPage() const { return m_nFirstUserPage; }
    bool IsClosing() const { return m_bClosing; }
    // The source entry page of a tree item, null for other pages and nodes.
    CEigenschaften* EntryPage(const QTreeWidgetItem* item) const;
    QTreeWidgetItem* CardNode() const;

protected:
    bool OnInitDialog() override;
    QTreeWidget* CreatePageTreeObject() override;
    void OnAddPage(int index) override;
    void OnRemovePage(int index) override;

private:
    bool lessThan(const QTreeWidgetItem* a, const QTreeWidgetItem* b) const;
    void addPage(CPropertyPage* page);

    int m_nGlobalPages = 0;
    int m_nFirstSourcePage = 0;
    int m_nFirstUserPage = 0;
    QTreeWidgetItem* m_hContextItem = nullptr;
    CVessikonData* m_pData;
    QPointer<QMenu> m_contextMenu;
    bool m_bClosing = false;
    bool m_bRemoving = false;
};
