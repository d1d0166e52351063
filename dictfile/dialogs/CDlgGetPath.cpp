/*
 * Lets the user choose a folder in a tree that reads each level when it is first opened. Init
 * builds the top level and ExpandPath opens it down to m_strPath; selection changes feed the
 * read-only path field, and Destroy takes the selected path back into m_strPath. Refresh is
 * Destroy followed by Init, so the choice survives it. m_bTreeReady keeps the tree's signals from
 * acting while the top level is built or cleared. A small second dialog asks for the name of a new
 * folder.
 */
#include "dictfile/dialogs/CDlgGetPath.h"

#include "base/CGErrBox.h"
#include "base/UtilsFolders.h"
#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "dictfile/dialogs/ChooserPrompt.h"
#include "platform/DialogTemplate.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "platform/MountTable.h"
#include "platform/ResourceModule.h"

#include <QAbstractButton>
#include <algorithm>
#include <QApplication>
#include <QBitmap>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QTreeWidget>

namespace {

// Holds the CNetResource of an item that starts a path of its own. Items without one contribute
// their text as a path component.
constexpr int kResourceRole = Qt::UserRole + 1;

// Empty parts are dropped, so "/" has no components and "/home/a/" has two. ExpandPath uses these
// counts as tree depths.
QStringList components(const QString& path)
{
    return path.split(u'/', Qt::SkipEmptyParts);
}

// path is folder or lies below it.
bool isBelow(const QString& path, QString folder, Qt::CaseSensitivity cs)
{
    // The closing slash on both sides makes the comparison stop at whole names: "/home/ab" is not
    // below "/home/a", but "/home/a" is below itself.
    Utils::PathEndsWithSlash(folder, true);
    QString p = path;
    Utils::PathEndsWithSlash(p, true);
    return p.startsWith(folder, cs);
}

int runChooser(const QString& source, const std::function<int()>& show)
{
    // Every result other than IDOK becomes IDCANCEL, so callers have two cases to handle.
    return DssDialogs::RunChooser(source, show) == platform::IDOK ? platform::IDOK : platform::IDCANCEL;
}

QString driveText(const QString& mountPoint)
{
    // The root has no file name to show; "/media/stick" becomes "stick (/media/stick)".
    if (mountPoint == u"/") return mountPoint;
    const QString name = QFileInfo(mountPoint).fileName();
    return QStringLiteral("%1 (%2)").arg(name, mountPoint);
}

} // namespace

// ---- CDlgNewName ----

CDlgNewName::CDlgNewName(const QString& title, const QString& prompt, QWidget* parent)
    : CResizingDialog(IDD, parent, false, QStringLiteral("DlgPosition"))
    , m_strPrompt(prompt)
    , m_strTitle(title)
{ }

CDlgNewName::~CDlgNewName() = default;

bool CDlgNewName::OnInitDialog(bool callBase)
{
    CResizingDialog::OnInitDialog(callBase);
    if (!m_strPrompt.isEmpty()) {
        if (auto* label = platform::dialogControl<QLabel>(this, 1391))
            label->setText(m_strPrompt);
        else
            setWindowTitle(m_strPrompt);
    }
    // Comes after the prompt, so a given title replaces a prompt that had to go into the window
    // title.
    if (!m_strTitle.isEmpty()) setWindowTitle(m_strTitle);
    if (auto* edit = platform::dialogControl<QLineEdit>(this, 980)) {
        edit->setText(m_strName);
        edit->setFocus();
    }
    if (auto* ok = platform::dialogControl<QAbstractButton>(this, 1))
        connect(ok, &QAbstractButton::clicked, this, &CDlgNewName::OnOK);
    if (auto* cancel = platform::dialogControl<QAbstractButton>(this, 2))
        connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    return true;
}

void CDlgNewName::OnOK()
{
    // Read only on OK; after a cancel m_strName still holds what the caller put there.
    if (auto* edit = platform::dialogControl<QLineEdit>(this, 980)) m_strName = edit->text();
    done(platform::IDOK);
}

int CDlgNewName::DoModal()
{
    return runChooser(QStringLiteral("CDlgNewName"), [this] {
        OnInitDialog(true);
        return exec();
    });
}

// ---- CDlgGetPath ----

CDlgGetPath::CDlgGetPath(const QString& prompt, QWidget* parent)
    : CDlgGetPath(false, prompt, parent)
{ }

CDlgGetPath::CDlgGetPath(bool newFolder, const QString& prompt, QWidget* parent)
    : CResizingDialog(IDD, parent, false, QStringLiteral("DlgPosition"))
    , m_strPrompt(prompt)
    , m_bNewFolder(newFolder)
{ }

CDlgGetPath::~CDlgGetPath()
{
    // Covers a dialog that is deleted without done(). The child widgets still exist at this point,
    // and after done() the call returns at once.
    Destroy();
}

QString CDlgGetPath::NetworkNeighborhood()
{
    // The fixed name stands for the network node as a path, whatever text its label shows.
    return QStringLiteral("Network Neighborhood");
}

QString CDlgGetPath::NetworkNeighborhoodText()
{
    const QString text = Utils::LoadStringA(IDS_NETWORK);
    return text.isEmpty() ? NetworkNeighborhood() : text;
}

QString CDlgGetPath::GetRelativePath() const
{
    return Utils::GetRelativePath(m_strPath, m_strRootPath, true);
}

QIcon CDlgGetPath::image(int normal, int selected) const
{
    // A negative selected index means the same image for both states. Indexes outside m_images add
    // no pixmap, so a missing image strip only leaves the icons blank.
    if (selected < 0) selected = normal;
    QIcon icon;
    if (normal >= 0 && normal < m_images.size()) icon.addPixmap(m_images[normal], QIcon::Normal);
    if (selected >= 0 && selected < m_images.size()) icon.addPixmap(m_images[selected], QIcon::Selected);
    return icon;
}

bool CDlgGetPath::OnInitDialog(bool callBase)
{
    CResizingDialog::OnInitDialog(callBase);
    m_tree = platform::dialogControl<QTreeWidget>(this, IDC_TREE);
    m_edit = platform::dialogControl<QLineEdit>(this, IDC_PATH);
    // Init is not reached in this case, so m_bTreeReady is not set and Destroy does not touch the
    // missing tree. DoModal reports a cancel.
    if (!m_tree || !m_edit) return false;
    if (!m_strPrompt.isEmpty()) {
        if (auto* label = platform::dialogControl<QLabel>(this, IDC_PROMPT))
            label->setText(m_strPrompt);
        else
            setWindowTitle(m_strPrompt);
    }
    m_images.clear();
    if (platform::ResourceModule* module = platform::ResourceModule::current()) {
        QPixmap strip(module->bitmapPath(IDB_IMAGES));
        if (!strip.isNull()) {
            // White becomes transparent before the strip is cut into pieces of kImageWidth; a
            // narrower rest at the right end is dropped.
            strip.setMask(strip.createMaskFromColor(Qt::white, Qt::MaskInColor));
            for (int x = 0; x + kImageWidth <= strip.width(); x += kImageWidth)
                m_images << strip.copy(x, 0, kImageWidth, strip.height());
        }
    }
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    connect(m_tree, &QTreeWidget::itemExpanded, this, &CDlgGetPath::OnItemExpanded);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &CDlgGetPath::OnSelchangedTree);
    if (auto* button = platform::dialogControl<QAbstractButton>(this, IDC_NEW_FOLDER))
        connect(button, &QAbstractButton::clicked, this, &CDlgGetPath::OnCreateNewSubFolder);
    platform::connectOkCancel(this);
    installEventFilter(this);
    // Key events go to the focused child rather than to the dialog, so F5 has to be caught on each
    // control.
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
    m_bInitialised = true;
    Init();
    return true;
}

int CDlgGetPath::DoModal()
{
    return runChooser(
        QStringLiteral("CDlgGetPath"), [this] { return OnInitDialog(true) ? exec() : platform::IDCANCEL; });
}

void CDlgGetPath::done(int result)
{
    // The selected path must be read before the dialog closes. This happens on cancel as well, so
    // m_strPath counts as a choice only when DoModal returned IDOK.
    Destroy();
    CResizingDialog::done(result);
}

void CDlgGetPath::Init()
{
    // One reading of the mount table serves all lookups below, so they agree with each other.
    const std::vector<platform::MountInfo> table = platform::MountTable::Read();
    if (!m_strRootPath.isEmpty()) {
        // A root on another mount than the path (or no path at all) is forgotten.
        const platform::MountInfo* pathMount = platform::MountTable::Holding(table, m_strPath);
        const platform::MountInfo* rootMount = platform::MountTable::Holding(table, m_strRootPath);
        const bool sameMount = pathMount && rootMount && pathMount->mountPoint == rootMount->mountPoint;
        // The root is cleared for good: ExpandPath and later refreshes then work with the list of
        // drives.
        if (Utils::GetRelativePath(m_strPath, m_strRootPath, true).isEmpty() || !sameMount) m_strRootPath.clear();
    }
    if (!m_strRootPath.isEmpty()) {
        // The only top item carries the whole root path as its text and no resource, so
        // GetItemPath starts with that text.
        InsertItem(nullptr, nullptr, m_strRootPath, ImgFolder, ImgFolderOpen);
    } else {
        // The root file system, the home folder, then the other drives in the table's order.
        std::vector<platform::MountInfo> drives;
        const platform::MountInfo* rootMount = platform::MountTable::Holding(table, QStringLiteral("/"));
        // Without an entry for "/" a placeholder with an empty file system type is used, which is
        // shown as a fixed drive further down.
        drives.push_back(rootMount ? *rootMount : platform::MountInfo {"/", "/", {}, {}, 0, 0});
        drives.back().mountPoint = QStringLiteral("/");
        platform::MountInfo home;
        home.mountPoint = QDir::homePath();
        // The home folder need not be a mount point, so it borrows the file system data of the
        // mount that holds it.
        if (const platform::MountInfo* holding = platform::MountTable::Holding(table, home.mountPoint)) {
            home.fsType = holding->fsType;
            home.major = holding->major;
            home.minor = holding->minor;
        }
        if (home.mountPoint != u"/") drives.push_back(home);
        for (const platform::MountInfo& m : platform::MountTable::Drives(table)) {
            // The root, and a home folder that is itself a mount point, are in the list already
            // and must not appear twice.
            const bool known = std::any_of(drives.begin(), drives.end(),
                [&](const platform::MountInfo& d) { return d.mountPoint == m.mountPoint; });
            if (!known) drives.push_back(m);
        }
        for (const platform::MountInfo& m : drives) {
            CNetResource r;
            // remoteName is what GetItemPath starts from, so it has to be the real folder and not
            // the label.
            r.localName = r.remoteName = m.mountPoint;
            int type = m.fsType.isEmpty() ? platform::DriveFixed : platform::MountTable::Type(m);
            // Types outside the range from removable to RAM disk count as fixed, which keeps the
            // image index inside the drive images. DriveRemovable itself selects ImgDrive.
            if (type < platform::DriveRemovable || type > platform::DriveRamDisk) type = platform::DriveFixed;
            InsertItem(nullptr, &r, driveText(m.mountPoint), ImgDrive + type - platform::DriveRemovable);
        }
        m_hNetworkRoot = InsertItem(nullptr, nullptr, NetworkNeighborhoodText(), ImgNetwork);
    }
    // Set before ExpandPath, because the selections made there must reach OnSelchangedTree.
    m_bTreeReady = true;
    ExpandPath();
    if (auto* button = platform::dialogControl<QWidget>(this, IDC_NEW_FOLDER)) button->setVisible(m_bNewFolder);
    m_edit->setReadOnly(true);
    // The field only shows the tree's choice: drawn like the dialog, not like a field to type in.
    QPalette shown = m_edit->palette();
    shown.setColor(QPalette::Base, shown.color(QPalette::Window));
    m_edit->setPalette(shown);
    if (QTreeWidgetItem* current = m_tree->currentItem(); current && !IsOnNetwork(current))
        m_edit->setText(GetItemPath(current));
    UpdateUI(m_strPath.isEmpty());
}

QTreeWidgetItem* CDlgGetPath::InsertItem(
    QTreeWidgetItem* parent, const CNetResource* resource, const QString& text, int image, int selectedImage)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
    item->setText(0, text);
    item->setIcon(0, this->image(image, selectedImage));
    if (resource) item->setData(0, kResourceRole, QVariant::fromValue(*resource));
    // Every item offers to expand until it was opened and found empty.
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
}

void CDlgGetPath::ExpandPath()
{
    if (m_tree->topLevelItemCount() == 0) return;
    const QStringList want = components(m_strPath);
    QTreeWidgetItem* current = nullptr;
    qsizetype index = 0;
    if (!m_strRootPath.isEmpty()) {
        current = m_tree->topLevelItem(0);
        // The root item stands for all its components: for "/srv/dict" the search goes on with
        // component 2 of the path, the first folder below the root.
        index = components(m_strRootPath).size();
    } else {
        if (m_strPath.isEmpty()) return;
        // The drive is the deepest mount point that holds the path.
        for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
            qsizetype best = -1;
            for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
                QTreeWidgetItem* item = m_tree->topLevelItem(i);
                if (item == m_hNetworkRoot) continue;
                const QString itemPath = GetItemPath(item);
                if (isBelow(m_strPath, itemPath, cs) && itemPath.size() > best) {
                    best = itemPath.size();
                    current = item;
                }
            }
            if (current) break;
        }
        if (!current) return;
        // For "/media/stick/a/b" both "/" and "/media/stick" hold the path and the longer one
        // wins. It has two components, so "a" at index 2 is the first name looked for among its
        // children.
        index = components(GetItemPath(current)).size();
    }
    // Reads the first level, which the loop below searches.
    expandItem(current);
    for (; index < want.size(); ++index) {
        const QString& name = want[index];
        QTreeWidgetItem* match = nullptr;
        // All children are tried in exact case before case is ignored, so "data" finds "data" even
        // when "Data" comes first.
        for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
            for (int i = 0; i < current->childCount() && !match; ++i) {
                QTreeWidgetItem* child = current->child(i);
                // value() gives an empty string for an index past the end, which cannot equal a
                // wanted name.
                if (components(GetItemPath(child)).value(index).compare(name, cs) == 0) match = child;
            }
            if (match) break;
        }
        // The item reached so far stays selected. Its children have no component at the later
        // indexes, so the remaining rounds match nothing and the deepest existing folder is the
        // result.
        if (!match) continue;
        expandItem(match);
        current = match;
    }
}

void CDlgGetPath::expandItem(QTreeWidgetItem* item)
{
    // Filled before it is expanded, so that OnItemExpanded finds children and does not read the
    // folder again.
    if (item->childCount() == 0) PopulateTree(GetItemPath(item), item);
    item->setExpanded(true);
    // The selection change is what updates the path field and the buttons.
    if (m_tree->currentItem() != item) m_tree->setCurrentItem(item);
}

void CDlgGetPath::OnItemExpanded(QTreeWidgetItem* item)
{
    // Children mean that the level was read before. Folders created since then show up only after
    // a refresh.
    if (!m_bTreeReady || item->childCount() != 0) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    PopulateTree(GetItemPath(item), item);
    // Opening an item also selects it, so the path field follows.
    if (m_tree->currentItem() != item) m_tree->setCurrentItem(item);
    QApplication::restoreOverrideCursor();
}

bool CDlgGetPath::PopulateTree(const QString& path, QTreeWidgetItem* item)
{
    bool any = false;
    // Network items are listed from the mount table, and path is not used for them.
    if (IsOnNetwork(item)) {
        any = EnumNetwork(item);
    } else {
        FileList folders;
        Utils::GetSubDirectories(path, &folders, true);
        for (const QString& folder : folders) {
            // The text must be the bare folder name, since GetItemPath appends it to the path of
            // the parent.
            InsertItem(item, nullptr, Utils::GetFileName(folder), ImgFolder, ImgFolderOpen);
            any = true;
        }
    }
    if (!any) item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    return any;
}

bool CDlgGetPath::EnumNetwork(QTreeWidgetItem* item)
{
    std::vector<platform::NetworkMount> mounts;
    for (const platform::MountInfo& m : platform::MountTable::Read()) {
        platform::NetworkMount n;
        // Shares another process mounted in a temporary folder, or another user's, are no places here.
        if (platform::MountTable::IsUsersPlace(m) && platform::MountTable::Network(m, &n)) mounts.push_back(n);
    }
    bool any = false;
    // The network has two levels here: servers below the network node, and shares below a server.
    if (item == m_hNetworkRoot) {
        QStringList servers;
        for (const platform::NetworkMount& n : mounts)
            if (!servers.contains(n.server)) servers << n.server;
        for (const QString& server : servers) {
            CNetResource r;
            // A type other than TypeLocal makes IsOnNetwork true for a server, so it can be opened
            // but not chosen.
            r.type = 1; // disk resources
            r.displayType = CNetResource::Server;
            r.remoteName = QStringLiteral("//") + server;
            InsertItem(item, &r, server, ImgNetwork + int(CNetResource::Server));
            any = true;
        }
        return any;
    }
    const QVariant data = item->data(0, kResourceRole);
    if (!data.isValid()) return false;
    const CNetResource server = data.value<CNetResource>();
    if (server.displayType != CNetResource::Server) return false;
    for (const platform::NetworkMount& n : mounts) {
        // The comparison needs the same "//" prefix that the server item was given above.
        if (QStringLiteral("//") + n.server != server.remoteName) continue;
        // A share is its mount point: a real folder.
        CNetResource r;
        // The type keeps its default, as for the drives in Init, so a share is read and chosen
        // like a local folder.
        r.displayType = CNetResource::Share;
        r.localName = r.remoteName = n.mountPoint;
        r.comment = n.share;
        InsertItem(item, &r, n.share, ImgFolder, ImgFolderOpen);
        any = true;
    }
    return any;
}

QString CDlgGetPath::GetItemPath(QTreeWidgetItem* item) const
{
    if (!item) return {};
    if (item == m_hNetworkRoot) return NetworkNeighborhood();
    QStringList parts;
    for (QTreeWidgetItem* i = item; i; i = i->parent()) {
        const QVariant data = i->data(0, kResourceRole);
        // The first item with a resource ends the climb, since its remoteName is already complete.
        // For folder "x" in a share mounted at "/mnt/docs" the result is "/mnt/docs/x/", without
        // the server's name.
        if (data.isValid()) {
            parts.prepend(data.value<CNetResource>().remoteName);
            break;
        }
        parts.prepend(i->text(0));
    }
    QString path;
    for (const QString& part : parts) {
        path += part;
        // The root "/" already ends in a slash, so "home" below it gives "/home/" and not
        // "//home/". Paths built here end in a slash.
        if (!path.endsWith(u'/')) path += u'/';
    }
    return path;
}

bool CDlgGetPath::IsOnNetwork(QTreeWidgetItem* item) const
{
    // No selection counts as network too, which disables OK and the button for new folders.
    if (!item || item == m_hNetworkRoot) return true;
    const QVariant data = item->data(0, kResourceRole);
    // Only the item itself is looked at, so folders below a share, which carry no resource, are
    // local.
    return data.isValid() && data.value<CNetResource>().type != CNetResource::TypeLocal;
}

void CDlgGetPath::OnSelchangedTree()
{
    // Clearing the tree in Destroy changes the current item; without this test that would empty
    // the path field.
    if (!m_bTreeReady) return;
    QTreeWidgetItem* item = m_tree->currentItem();
    if (IsOnNetwork(item)) {
        UpdateUI(true);
        m_edit->clear();
    } else {
        UpdateUI(false);
        m_edit->setText(GetItemPath(item));
    }
}

void CDlgGetPath::UpdateUI(bool network)
{
    if (auto* ok = platform::dialogControl<QWidget>(this, 1)) ok->setEnabled(!network);
    if (auto* button = platform::dialogControl<QWidget>(this, IDC_NEW_FOLDER))
        button->setEnabled(!network && m_bNewFolder);
}

void CDlgGetPath::Destroy()
{
    if (!m_bTreeReady) return;
    // Reset first to silence the tree's signals. The path has to be read while the items and
    // m_hNetworkRoot still exist, because clear() deletes them all; with nothing selected it
    // becomes empty.
    m_bTreeReady = false;
    QTreeWidgetItem* selected = m_tree->currentItem();
    m_strPath = selected ? GetItemPath(selected) : QString();
    m_tree->clear();
    m_hNetworkRoot = nullptr;
}

void CDlgGetPath::Refresh(const QString* path)
{
    Destroy();
    // Must follow Destroy, which overwrites m_strPath with the selection.
    if (path) SetPath(*path);
    Init();
}

void CDlgGetPath::OnRefresh()
{
    if (m_bInitialised) Refresh();
}

bool CDlgGetPath::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_F5) {
            // Queued so that the tree is not rebuilt while one of its widgets is still handling
            // the key. The press is swallowed as well, so no control acts on F5.
            if (event->type() == QEvent::KeyRelease)
                QMetaObject::invokeMethod(this, &CDlgGetPath::OnRefresh, Qt::QueuedConnection);
            return true;
        }
    }
    return CResizingDialog::eventFilter(watched, event);
}

void CDlgGetPath::OnCreateNewSubFolder()
{
    CDlgNewName dialog(Utils::LoadStringA(IDS_NEW_FOLDER_TITLE), Utils::LoadStringA(IDS_NEW_FOLDER_PROMPT), nullptr);
    if (dialog.DoModal() != platform::IDOK) return;
    const QString name = dialog.m_strName;
    const QString folder = m_edit->text();
    // The path field is empty for network items, so nothing is created there.
    if (name.isEmpty() || folder.isEmpty()) return;
    const QString newPath = Utils::CleanFileName(Utils::AddFileNameToPath(folder, name));
    // One valid name only: "a/b" or ".." would put the folder elsewhere. The length limit is the file
    // system's, reported like every other failure.
    if (!Utils::IsValidFileName(name)
        || Utils::CreateDirectoryRecursive(QFile::encodeName(newPath).constData(), false) != 0) {
        CGErrBox::GetErrBox().ErrBox(CGErrBox::Warning, IDS_CREATE_FAILED, {newPath});
        return;
    }
    // The parent folder stays selected and its level is read again, so the new folder appears
    // among its children.
    Refresh();
}
