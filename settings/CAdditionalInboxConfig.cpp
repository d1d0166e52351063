/*
 * Edits a list of inbox folders as checkable tree rows. OnInitDialog turns the copied m_Boxes into
 * rows, and the add, path and delete handlers then change the rows alone. OnOK builds m_Boxes anew
 * from the rows, so until then it still holds the list it was given. A row carries the whole
 * entry: path as text, active flag as check mark, own-inbox flag as item data.
 */
#include "settings/CAdditionalInboxConfig.h"

#include "base/UtilsPaths.h"
#include "controls/topics/TopicGuard.h"
#include "dictfile/DictationChoosers.h"
#include "platform/MessageCodes.h"
#include "users/UserContainer.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeWidget>

namespace {

// The item data role of the own-inbox flag, which the row does not show but OnOK needs back.
constexpr int OwnInboxRole = Qt::UserRole + 1;

// Cleans the path and drops trailing separators, so "in//box/" becomes "in/box". The loop stops at
// one character, which keeps a lone "/".
QString Canonical(QString path)
{
    path = QDir::cleanPath(path);
    while (path.size() > 1 && (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\')))) path.chop(1);
    return path;
}

} // namespace

// The container is held by reference and must outlive the dialog.
CAdditionalInboxConfig::CAdditionalInboxConfig(
    CUserContainer& container, const std::vector<CSupervisedBox>& boxes, QWidget* parent)
    : CUIDialog(unsigned(IDD), parent)
    , m_Container(container)
    , m_Boxes(boxes)
{ }

QTreeWidget* CAdditionalInboxConfig::List() const
{
    return qobject_cast<QTreeWidget*>(GetDlgItem(IDC_LIST));
}

void CAdditionalInboxConfig::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, IDC_PATH, m_NewPath);
    DDX_Check(pDX, IDC_MUST_EXIST, m_MustExist);
}

void CAdditionalInboxConfig::ConnectHandlers()
{
    topics::OnCommand(this, IDC_ADD_RELATIVE, &CAdditionalInboxConfig::OnAddRelative);
    topics::OnCommand(this, IDC_ADD_ABSOLUTE, &CAdditionalInboxConfig::OnAddAbsolute);
    topics::OnCommand(this, IDC_PATH_OK, &CAdditionalInboxConfig::OnPathOK);
    topics::OnCommand(this, IDC_DELETE, &CAdditionalInboxConfig::OnDelete);
}

bool CAdditionalInboxConfig::OnInitDialog()
{
    CUIDialog::OnInitDialog();
    QTreeWidget* list = List();
    if (!list) return true;
    list->clear();
    list->setColumnCount(1);
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->header()->setStretchLastSection(true);
    // Stored entries are added without selecting them; only rows added by the user become the
    // current one.
    for (const CSupervisedBox& box : m_Boxes) AppendRow(box.GetPathRaw(), box.GetActive(), box.GetIsOwnInBox(), false);
    return true;
}

void CAdditionalInboxConfig::AppendRow(const QString& path, bool active, bool ownInbox, bool select)
{
    QTreeWidget* list = List();
    if (!list) return;
    // Constructing the item with the tree as parent appends it and hands its ownership to the
    // tree.
    auto* item = new QTreeWidgetItem(list, {path});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, active ? Qt::Checked : Qt::Unchecked);
    item->setData(0, OwnInboxRole, ownInbox);
    if (select) {
        list->setCurrentItem(item);
        item->setSelected(true);
    }
}

// Adds a folder picked by the user, as a path relative to the server folder or as an absolute one.
// Leaving the chooser without OK changes no row.
void CAdditionalInboxConfig::OnAdd(bool relative)
{
    if (m_LastFolder.isEmpty()) m_LastFolder = m_Container.GetServerPath();
    const QString server = m_Container.GetServerPath();
    QString chosen, relativePath;
    if (dictfile::ChooseFolder(
            windowTitle(), relative ? server : m_LastFolder, relative ? server : QString(), chosen, relativePath, true)
        != platform::IDOK)
        return;
    QString text = relative ? relativePath : chosen;
    // When the chooser gives a folder but no relative path, the path is worked out here: with
    // server "/srv", the choice "/srv/in" becomes "in". Choosing "/srv" itself gives ".", which
    // the check below drops.
    if (relative && relativePath.isEmpty() && !chosen.isEmpty() && !server.isEmpty())
        text = QDir(server).relativeFilePath(chosen);
    text = text.isEmpty() ? QString() : Canonical(text);
    if (text.isEmpty() || text == QLatin1String(".")) return;
    AppendRow(text, true, false, true);
    // The next absolute choice starts from this folder; before the first one it starts from the
    // server path.
    m_LastFolder = Canonical(chosen);
}

// A line break is a control character, so a path containing one is refused; it would spread the
// value over two lines.
bool CAdditionalInboxConfig::IsAcceptablePath(QString& path)
{
    if (!Utils::IsValidPathName(path)) return false;
    // The user file holds one line a value.
    for (QChar c : path)
        if (c.category() == QChar::Other_Control) return false;
    return true;
}

void CAdditionalInboxConfig::OnPathOK()
{
    UpdateData(true);
    m_NewPath = m_NewPath.trimmed();
    // The check gets a copy, so a refused entry returns to the field as typed, apart from the
    // outer spaces.
    QString path = m_NewPath;
    if (IsAcceptablePath(path) && (!m_MustExist || QFileInfo(path).isDir())) {
        AppendRow(path, true, false, true);
        m_NewPath.clear();
        UpdateData(false);
        return;
    }
    // After a refusal the text is selected, so that typing replaces it.
    UpdateData(false);
    if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(IDC_PATH))) {
        edit->setFocus();
        edit->selectAll();
    }
}

void CAdditionalInboxConfig::OnDelete()
{
    QTreeWidget* list = List();
    if (!list) return;
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty()) return;
    // Deleting the item also takes it out of the tree. The last remaining row is then selected, so
    // pressing the button again removes rows from the end.
    delete selected.first();
    if (list->topLevelItemCount() > 0) {
        QTreeWidgetItem* last = list->topLevelItem(list->topLevelItemCount() - 1);
        list->setCurrentItem(last);
        last->setSelected(true);
    }
}

void CAdditionalInboxConfig::OnOK()
{
    // Each row keeps the own-inbox flag of the entry it came from.
    std::vector<CSupervisedBox> boxes;
    if (QTreeWidget* list = List())
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            boxes.emplace_back(item->text(0), item->checkState(0) == Qt::Checked, item->data(0, OwnInboxRole).toBool());
        }
    // The result must be in place before the base handler runs, since the caller reads m_Boxes
    // once the dialog has ended.
    m_Boxes = std::move(boxes);
    CUIDialog::OnOK();
}
