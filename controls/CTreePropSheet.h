#pragma once
// A property sheet whose tabs give way to a tree of pages on the left and a page frame on the right.
// A page caption names its place in the tree: "::" separates the levels ("\::" keeps a "::" in a name,
// "\\" a backslash), so pages that share a first part hang under one node; a node without a page of its
// own shows the first page below it or the frame's empty-page message. Ctrl+Tab and Ctrl+Shift+Tab step
// through the tree in depth-first order, wrapping at the ends.
#include "controls/CPropertySheet.h"

#include <QIcon>
#include <QList>
#include <QPointer>

class QTreeWidget;
class QTreeWidgetItem;

namespace TreePropSheet {

class CPropPageFrame;

class CTreePropSheet : public CPropertySheet
{
    Q_OBJECT
public:
    static constexpr int s_unPageTreeId = 32494;
    static constexpr int kPageFrameId = 0xFFFF;
    // Item data of a tree item: the page index, -1 for a node without a page.
    static constexpr int kPageRole = Qt::UserRole;
    static constexpr int kImageRole = Qt::UserRole + 1;

    explicit CTreePropSheet(QWidget* parent = nullptr);
    CTreePropSheet(unsigned captionId, QWidget* parent = nullptr, int selectPage = 0);
    CTreePropSheet(const QString& caption, QWidget* parent = nullptr, int selectPage = 0);
    ~CTreePropSheet() override;

    // Refused (false) once the window exists. The two flags are taken only with the tree on.
    bool SetTreeViewMode(bool treeViewMode = true, bool pageCaption = false, bool treeImages = false);
    bool isTreeViewMode() const { return m_bTreeViewMode; }
    bool SetTreeWidth(int width);
    int GetTreeWidth() const { return m_nTreeWidth; }
    // Format of the message for a node without a page; one "%s" takes the node's text.
    void SetEmptyPageText(const QString& text) { m_strEmptyPageText = text; }
    // The frame's message format; only while the frame exists.
    quint32 SetEmptyPageTextFormat(quint32 format);
    // Exactly two images: 0 for nodes without a page, 1 for pages without an image.
    bool SetTreeDefaultImages(const QList<QIcon>& images);
    // The same from a bitmap of the language module cut into images of the width; the mask colour
    // becomes transparent. Another count than two leaves no default images.
    bool SetTreeDefaultImages(unsigned bitmapId, int imageWidth, const QColor& mask);
    const QList<QIcon>& GetTreeDefaultImages() const { return m_imgDefault; }
    // The tree's images: the tab images followed by the two default images.
    const QList<QIcon>& GetPageTreeImages() const { return m_imgPages; }

    QTreeWidget* GetPageTreeControl() const;
    CPropPageFrame* GetPageFrame() const { return m_pPageFrame; }

    static bool SetPageIcon(CPropertyPage* page, unsigned iconId);
    static bool DestroyPageIcon(CPropertyPage* page);

    // Splits the top-most element off a page path; path keeps the rest.
    static QString SplitPageTreePath(QString& path);
    // The tree that page captions make, page by page in sheet order.
    struct PageTreeNode
    {
        QString text;
        int page = -1;
        QList<PageTreeNode> children;
    };
    static QList<PageTreeNode> BuildPageTree(const QStringList& captions);

    // Steps of Ctrl+Tab and Ctrl+Shift+Tab.
    void ActivateNextPage();
    void ActivatePreviousPage();
    bool SelectPageTreeItem(int page);
    bool SelectCurrentPageTreeItem();
    QTreeWidgetItem* GetPageTreeItem(int page, QTreeWidgetItem* start = nullptr) const;

protected:
    virtual QString GenerateEmptyPageMessage(const QString& format, const QString& pageName);
    virtual QTreeWidget* CreatePageTreeObject();
    virtual CPropPageFrame* CreatePageFrame();

    bool OnInitDialog() override;
    void OnAddPage(int index) override;
    void OnRemovePage(int index) override;
    void OnSetCurSel() override;
    bool OnIsDialogMessage(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    void RefillPageTree();
    void UpdateCaption();
    bool KillActiveCurrentPage();
    // The tree's selection notifications: changing (false refuses) and changed.
    virtual bool OnPageTreeSelChanging(QTreeWidgetItem* item);
    virtual void OnPageTreeSelChanged(QTreeWidgetItem* item, QTreeWidgetItem* previous);

    static int ItemPage(const QTreeWidgetItem* item);

private:
    void init();
    void addTreeNodes(const QList<PageTreeNode>& nodes, QTreeWidgetItem* parent);
    void onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void layoutPageArea();
    void fitTreeToTopLevel(QTreeWidget* tree);

    bool m_bTreeViewMode = true;
    QPointer<QTreeWidget> m_pPageTree;
    CPropPageFrame* m_pPageFrame = nullptr;
    QPointer<QWidget> m_pPageFrameWnd;
    bool m_bInSelChanging = false;
    bool m_bRevertingSelection = false;
    bool m_bShowPageCaption = false;
    bool m_bUseImages = false;
    QList<QIcon> m_imgPages;
    QList<QIcon> m_imgDefault;
    QString m_strEmptyPageText;
    int m_nTreeWidth = 150;
};

} // namespace TreePropSheet
