/*
 * Keeps the working state in the tree widget itself: Load fills it from the global record, the Add
 * and Delete handlers change its rows, and Commit copies the unlettered rows back. Rows are kept
 * sorted with the lettered ones at the end, and the tests on row numbers depend on that. The
 * list's signals are blocked during changes, so the handlers call UpdateButtons themselves
 * afterwards. The templates at the end put the same topic into a property page, a dialog and a
 * form view.
 */
#pragma once
// The named subfolders the office's recorders offer beside the lettered folders A to F. The topic edits
// the global record's set in memory; the record writes, when the program saves it, only the names added
// and removed here over the names the group file holds then. Where the program does not save the global
// record, the topic is read-only.
#include "base/UtilsPaths.h"
#include "controls/CDataExchange.h"
#include "controls/topics/CUIBase.h"
#include "devconfig/SubfolderRows.h"
#include "users/UserContainer.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTreeWidget>

#include <algorithm>

class CKorvoSubfoldersTopic : public topics::Topic
{
public:
    enum : int {
        IDD = 4043,
        IDC_NEW_NAME = 2803,
        IDC_LIST = 986,
        IDC_ADD = 2802,
        IDC_DELETE = 2801,
        kFixed = devconfig::kFixedSubfolders,
        kMaxNames = devconfig::kMaxNamedSubfolders,
        // Counts the lettered rows too, so a list showing all of them has room for exactly
        // kMaxNames names.
        kMaxRows = kFixed + kMaxNames,
    };

    QString m_NewName;
    QTreeWidget* m_List = nullptr;
    bool m_bReadOnly = false;

    bool Commit() override
    {
        // Rebuilds the set from the rows instead of tracking single changes. The lettered rows are
        // left out because they are not part of the record's named set.
        if (!ReadOnly()) {
            if (CGGlobalData* global = AfxGetGlobalDataPtr()) {
                CGGlobalData::CSubfolders& set = global->GetSubfolders();
                set.Clear();
                for (const QString& row : Rows())
                    if (!devconfig::IsFixedSubfolder(row)) set.Add(row);
            }
        }
        return true;
    }

    // The rows in their order (what the list shows).
    QStringList Rows() const
    {
        QStringList out;
        for (int i = 0; m_List && i < m_List->topLevelItemCount(); ++i) out << m_List->topLevelItem(i)->text(0);
        return out;
    }

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, IDC_NEW_NAME, m_NewName); }

    void Load() override
    {
        m_List = qobject_cast<QTreeWidget*>(GetDlgItem(IDC_LIST));
        if (m_List) {
            const QSignalBlocker block(m_List);
            m_List->clear();
            m_List->setColumnCount(1);
            m_List->setRootIsDecorated(false);
            m_List->setSelectionBehavior(QAbstractItemView::SelectRows);
            m_List->setSelectionMode(QAbstractItemView::SingleSelection);
            m_List->header()->setStretchLastSection(true);
            // The lettered rows go in before the names, so that CanAdd refuses a stored name
            // matching one of them. It also refuses invalid names, repeats and those beyond the
            // limit.
            for (int i = 0; i < kFixed; ++i) Insert(QString(QChar(u'A' + i)));
            if (const CGGlobalData* global = AfxGetGlobalDataPtr()) {
                for (const QString& name : global->GetSubfolders().GetAll())
                    if (CanAdd(name)) Insert(name);
            }
            // Needed because Insert puts each row on top, which leaves the list in reverse order.
            Sort();
        }
        if (ReadOnly()) Enable(IDC_NEW_NAME, false);
    }
    void Loaded() override { UpdateButtons(); }

    void ConnectHandlers() override
    {
        OnCommand(IDC_ADD, &CKorvoSubfoldersTopic::OnAdd);
        OnCommand(IDC_DELETE, &CKorvoSubfoldersTopic::OnDelete);
        if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(IDC_NEW_NAME)))
            Connect(edit, &QLineEdit::textChanged, &CKorvoSubfoldersTopic::OnNameChanged);
        if (auto* list = qobject_cast<QTreeWidget*>(GetDlgItem(IDC_LIST)))
            Connect(list, &QTreeWidget::itemSelectionChanged, &CKorvoSubfoldersTopic::UpdateButtons);
    }

    virtual void UpdateButtons()
    {
        const int row = SelectedRow();
        Enable(IDC_ADD, !ReadOnly() && CanAdd(m_NewName));
        // The last kFixed rows are the lettered ones and can't be deleted. With six of them and
        // two names, rows 0 and 1 can go, while rows 2 to 7 can't.
        Enable(IDC_DELETE, !ReadOnly() && row >= 0 && row < RowCount() - kFixed);
    }

private:
    // The flag the creator set, or a program that never saves the global record.
    bool ReadOnly() const
    {
        const CUserContainer* container = AfxGetUserContainerAppPtr();
        return m_bReadOnly || (container && container->IsGlobalDataReadOnly());
    }
    int RowCount() const { return m_List ? m_List->topLevelItemCount() : 0; }
    int SelectedRow() const
    {
        if (!m_List) return -1;
        const QList<QTreeWidgetItem*> items = m_List->selectedItems();
        return items.isEmpty() ? -1 : m_List->indexOfTopLevelItem(items.first());
    }
    // Compares through SameSubfolderRow, the topic's single rule for when two rows count as the
    // same. Load, OnAdd and the Add button share this check, so they agree on what is allowed.
    bool CanAdd(const QString& name) const
    {
        if (!Utils::IsValidFileName(name) || RowCount() >= kMaxRows) return false;
        const QStringList rows = Rows();
        return std::none_of(
            rows.begin(), rows.end(), [&](const QString& r) { return devconfig::SameSubfolderRow(r, name); });
    }
    // Needs a list, which the callers have checked. The position is provisional until Sort runs.
    void Insert(const QString& text)
    {
        const QSignalBlocker block(m_List);
        m_List->insertTopLevelItem(0, new QTreeWidgetItem(QStringList {text}));
    }
    void Sort()
    {
        QStringList rows = Rows();
        // Remembers the selection by its text, because clear() below deletes the items. A null
        // string means that nothing was selected.
        const QString selected = SelectedRow() >= 0 ? rows[SelectedRow()] : QString();
        std::stable_sort(rows.begin(), rows.end(), devconfig::SubfolderRowLess);
        const QSignalBlocker block(m_List);
        m_List->clear();
        for (const QString& r : rows) {
            auto* item = new QTreeWidgetItem(QStringList {r});
            m_List->addTopLevelItem(item);
            if (!selected.isNull() && r == selected) item->setSelected(true);
        }
    }

    // Copies the text on every change, since UpdateButtons judges m_NewName and not the edit
    // control.
    void OnNameChanged()
    {
        if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(IDC_NEW_NAME))) m_NewName = edit->text();
        UpdateButtons();
    }

    void OnAdd()
    {
        UpdateData(true);
        // Checked again here because the button's state may be older than the text just read. A
        // refused name stays in the field, which gets the focus.
        if (!m_List || ReadOnly() || !CanAdd(m_NewName)) {
            if (QWidget* edit = GetDlgItem(IDC_NEW_NAME)) edit->setFocus();
            return;
        }
        // Insert, then Sort, then the emptied field: UpdateData(false) writes the cleared name
        // back to the control, and the buttons are judged last, on the final state.
        Insert(m_NewName);
        Sort();
        m_NewName.clear();
        UpdateData(false);
        UpdateButtons();
    }

    void OnDelete()
    {
        UpdateData(true);
        const int row = SelectedRow();
        // Without a list SelectedRow gives -1, so m_List is not touched.
        if (!ReadOnly() && row >= 0 && row < RowCount() - kFixed) {
            const QSignalBlocker block(m_List);
            // takeTopLevelItem hands the item over to the caller, so it has to be deleted here.
            delete m_List->takeTopLevelItem(row);
        }
        UpdateButtons();
    }
};

template<class T> using CKorvoSubfoldersUIBase = topics::Form<T, CKorvoSubfoldersTopic>;

class CKorvoSubfoldersPropPage : public CKorvoSubfoldersUIBase<CUIPropertyPage>
{
    Q_OBJECT
};

class CKorvoSubfoldersDialog : public CKorvoSubfoldersUIBase<CUIDialog>
{
    Q_OBJECT
public:
    using Form::Form;
};

class CKorvoSubfoldersView : public CKorvoSubfoldersUIBase<CUIFormViewDialogT>
{
    Q_OBJECT
public:
    // Q_INVOKABLE lets Qt's meta-object system create the view by its class.
    Q_INVOKABLE CKorvoSubfoldersView() { }
};
