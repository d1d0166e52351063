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
#include <type_traits>

template<class T> class CKorvoSubfoldersUIBase : public CUIBase<T>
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
        kMaxRows = kFixed + kMaxNames,
    };

    QString m_NewName;
    QTreeWidget* m_List = nullptr;
    bool m_bReadOnly = false;

    void OnOK() override
    {
        if (!this->OnKillActive()) return;
        if (!ReadOnly()) {
            if (CGGlobalData* global = AfxGetGlobalDataPtr()) {
                CGGlobalData::CSubfolders& set = global->GetSubfolders();
                set.Clear();
                for (const QString& row : Rows())
                    if (!devconfig::IsFixedSubfolder(row)) set.Add(row);
            }
        }
        CUIBase<T>::OnOK();
    }

    // The rows in their order (what the list shows).
    QStringList Rows() const
    {
        QStringList out;
        for (int i = 0; m_List && i < m_List->topLevelItemCount(); ++i) out << m_List->topLevelItem(i)->text(0);
        return out;
    }

protected:
    explicit CKorvoSubfoldersUIBase(QWidget* parent)
        : CUIBase<T>(unsigned(IDD), parent)
    { }
    explicit CKorvoSubfoldersUIBase(int captionId)
        : CUIBase<T>(unsigned(IDD), captionId)
    { }

    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, IDC_NEW_NAME, m_NewName); }

    bool OnInitDialog() override
    {
        CUIBase<T>::OnInitDialog();
        if constexpr (std::is_base_of_v<CUIFormViewDialogT, T>) {
            if (QWidget* cancel = this->GetDlgItem(DlgId::IDCANCEL)) cancel->hide();
        }
        m_List = qobject_cast<QTreeWidget*>(this->GetDlgItem(IDC_LIST));
        if (m_List) {
            const QSignalBlocker block(m_List);
            m_List->clear();
            m_List->setColumnCount(1);
            m_List->setRootIsDecorated(false);
            m_List->setSelectionBehavior(QAbstractItemView::SelectRows);
            m_List->setSelectionMode(QAbstractItemView::SingleSelection);
            m_List->header()->setStretchLastSection(true);
            for (int i = 0; i < kFixed; ++i) Insert(QString(QChar(u'A' + i)));
            if (const CGGlobalData* global = AfxGetGlobalDataPtr()) {
                for (const QString& name : global->GetSubfolders().GetAll())
                    if (CanAdd(name)) Insert(name);
            }
            Sort();
        }
        if (ReadOnly()) Enable(IDC_NEW_NAME, false);
        this->UpdateData(false);
        UpdateButtons();
        return true;
    }

    void ConnectHandlers() override
    {
        topics::OnCommand(this, IDC_ADD, &CKorvoSubfoldersUIBase::OnAdd);
        topics::OnCommand(this, IDC_DELETE, &CKorvoSubfoldersUIBase::OnDelete);
        if (auto* edit = qobject_cast<QLineEdit*>(this->GetDlgItem(IDC_NEW_NAME)))
            topics::Connect(edit, &QLineEdit::textChanged, this, &CKorvoSubfoldersUIBase::OnNameChanged);
        if (auto* list = qobject_cast<QTreeWidget*>(this->GetDlgItem(IDC_LIST)))
            topics::Connect(list, &QTreeWidget::itemSelectionChanged, this, &CKorvoSubfoldersUIBase::UpdateButtons);
    }

    virtual void UpdateButtons()
    {
        const int row = SelectedRow();
        Enable(IDC_ADD, !ReadOnly() && CanAdd(m_NewName));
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
    void Enable(int id, bool on)
    {
        if (QWidget* w = this->GetDlgItem(id)) w->setEnabled(on);
    }
    bool CanAdd(const QString& name) const
    {
        if (!Utils::IsValidFileName(name) || RowCount() >= kMaxRows) return false;
        const QStringList rows = Rows();
        return std::none_of(
            rows.begin(), rows.end(), [&](const QString& r) { return devconfig::SameSubfolderRow(r, name); });
    }
    void Insert(const QString& text)
    {
        const QSignalBlocker block(m_List);
        m_List->insertTopLevelItem(0, new QTreeWidgetItem(QStringList {text}));
    }
    void Sort()
    {
        QStringList rows = Rows();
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

    void OnNameChanged()
    {
        if (auto* edit = qobject_cast<QLineEdit*>(this->GetDlgItem(IDC_NEW_NAME))) m_NewName = edit->text();
        UpdateButtons();
    }

    void OnAdd()
    {
        this->UpdateData(true);
        if (!m_List || ReadOnly() || !CanAdd(m_NewName)) {
            if (QWidget* edit = this->GetDlgItem(IDC_NEW_NAME)) edit->setFocus();
            return;
        }
        Insert(m_NewName);
        Sort();
        m_NewName.clear();
        this->UpdateData(false);
        UpdateButtons();
    }

    void OnDelete()
    {
        this->UpdateData(true);
        const int row = SelectedRow();
        if (!ReadOnly() && row >= 0 && row < RowCount() - kFixed) {
            const QSignalBlocker block(m_List);
            delete m_List->takeTopLevelItem(row);
        }
        UpdateButtons();
    }
};

class CKorvoSubfoldersPropPage : public CKorvoSubfoldersUIBase<CUIPropertyPage>
{
    Q_OBJECT
public:
    CKorvoSubfoldersPropPage()
        : CKorvoSubfoldersUIBase(0)
    { }
};

class CKorvoSubfoldersDialog : public CKorvoSubfoldersUIBase<CUIDialog>
{
    Q_OBJECT
public:
    explicit CKorvoSubfoldersDialog(QWidget* parent = nullptr)
        : CKorvoSubfoldersUIBase(parent)
    { }
};

class CKorvoSubfoldersView : public CKorvoSubfoldersUIBase<CUIFormViewDialogT>
{
    Q_OBJECT
public:
    Q_INVOKABLE CKorvoSubfoldersView()
        : CKorvoSubfoldersUIBase(0)
    { }
};
