#pragma once
// The folder chooser: a tree of the drives (mount points: the root file system, the home folder, block
// devices, removable media, RAM disks and network file systems) and of the network neighbourhood (the
// servers of mounted network file systems with their shares), or only the tree below a root folder. It
// expands itself along a start path, lets the user create a sub-folder, and gives the chosen folder as a
// full path or relative to the root. Every folder that can be chosen is a real path; servers cannot be
// taken. CDlgNewName is the one-line name entry it asks the new sub-folder's name with.
#include "controls/CResizingDialog.h"

#include <QIcon>
#include <QList>
#include <QMetaType>
#include <QString>

class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

// What an item of the tree stands for when it is not a plain folder.
struct CNetResource
{
    static constexpr int TypeLocal = 888; // a drive or a share: its remote name is a real folder
    enum DisplayType { Generic = 0, Domain = 1, Server = 2, Share = 3 };
    int type = TypeLocal;
    int displayType = Generic;
    QString localName;
    QString remoteName; // a drive's or share's mount point; a server's name
    QString comment;
    QString provider;
};
Q_DECLARE_METATYPE(CNetResource)

class CDlgNewName : public CResizingDialog
{
    Q_OBJECT
public:
    static constexpr unsigned IDD = 3077;
    CDlgNewName(const QString& title, const QString& prompt, QWidget* parent);
    ~CDlgNewName() override;

    bool OnInitDialog(bool callBase = true) override;
    // Modal run (through the GUI bridge); IDOK or IDCANCEL.
    int DoModal();

    QString m_strName;

private:
    void OnOK();
    QString m_strPrompt;
    QString m_strTitle;
};

class CDlgGetPath : public CResizingDialog
{
    Q_OBJECT
public:
    static constexpr unsigned IDD = 3076;
    enum {
        IDC_TREE = 987,
        IDC_PROMPT = 1090,
        IDC_PATH = 1045,
        IDC_NEW_FOLDER = 1407,
        IDB_IMAGES = 6004,
        IDS_NEW_FOLDER_TITLE = 12000,
        IDS_NEW_FOLDER_PROMPT = 10398,
        IDS_CREATE_FAILED = 11074,
        IDS_NETWORK = 12002,
    };
    // Images of the bitmap, in its order.
    enum { ImgFolderOpen = 0, ImgFolder = 1, ImgDrive = 2, ImgNetwork = 7 };
    static constexpr int kImageWidth = 17;

    CDlgGetPath(const QString& prompt, QWidget* parent);
    CDlgGetPath(bool newFolder, const QString& prompt, QWidget* parent);
    ~CDlgGetPath() override;

    void SetPath(const QString& path) { m_strPath = path; }
    void SetRootPath(const QString& root) { m_strRootPath = root; }
    QString GetPath() const { return m_strPath; }
    QString GetRelativePath() const;

    bool OnInitDialog(bool callBase = true) override;
    // Modal run (through the GUI bridge); IDOK or IDCANCEL. The path is the folder selected last.
    int DoModal();
    void done(int result) override;

    // The path that the "Network Neighborhood" item stands for, the same in every language.
    static QString NetworkNeighborhood();
    // The item's text in the program's language.
    static QString NetworkNeighborhoodText();

    QTreeWidget* tree() const { return m_tree; }
    QTreeWidgetItem* networkItem() const { return m_hNetworkRoot; }
    const QString& rootPath() const { return m_strRootPath; }
    QString GetItemPath(QTreeWidgetItem* item) const;
    bool IsOnNetwork(QTreeWidgetItem* item) const;
    void Refresh(const QString* path = nullptr);
    void OnCreateNewSubFolder();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Init();
    void ExpandPath();
    void Destroy();
    QTreeWidgetItem* InsertItem(
        QTreeWidgetItem* parent, const CNetResource* resource, const QString& text, int image, int selectedImage = -1);
    bool PopulateTree(const QString& path, QTreeWidgetItem* item);
    bool EnumNetwork(QTreeWidgetItem* item);
    void UpdateUI(bool network);
    void expandItem(QTreeWidgetItem* item);
    void OnItemExpanded(QTreeWidgetItem* item);
    void OnSelchangedTree();
    void OnRefresh();
    QIcon image(int normal, int selected) const;

    QTreeWidget* m_tree = nullptr;
    QList<QPixmap> m_images;
    QTreeWidgetItem* m_hNetworkRoot = nullptr;
    QString m_strPath;
    QString m_strPrompt;
    bool m_bTreeReady = false;
    QString m_strRootPath;
    bool m_bNewFolder = false;
    QLineEdit* m_edit = nullptr;
    bool m_bInitialised = false;
};
