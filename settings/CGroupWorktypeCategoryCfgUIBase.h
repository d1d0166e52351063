/*
 * Runs three list editors through one set of handlers, told apart by an index into m_Blocks,
 * beside a template field and a caption field. Load fills the lists, keeps their entries as a
 * baseline and selects the first row; Loaded then reads the shown caption back. UpdateData moves
 * all text fields at once, so handlers read the controls before they write them. The public Commit
 * adds pending text and hands over to the private one, which compares the lists with the baseline
 * inside a transaction. The classes at the end put the same topic into a page, a dialog and a
 * view.
 */
#pragma once
// The groups, work types and categories that dictations carry, one document template per work type and
// the caption of the category field, all in the group definition file. The lists live in the controls
// until the commit, which applies only the entries added and removed here to the lists as the file holds
// them then (another administrator's new entry stays), together with the caption, in one write. A
// template is written the moment it is chosen or cleared.
#include "base/CGErrBox.h"
#include "base/TemplateText.h"
#include "base/UtilsStrings.h"
#include "controls/CFileDialogEx.h"
#include "controls/ResUtils.h"
#include "controls/topics/CUIBase.h"
#include "platform/IniFile.h"
#include "platform/MessageCodes.h"
#include "settings/CUserSelfConfigUIBase.h"
#include "users/DefinitionFile.h"
#include "users/SelectLists.h"
#include "users/UserContainer.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>

#include <array>

class CGroupWorktypeCategoryCfgTopic : public topics::Topic
{
public:
    enum : int {
        IDD = 3045,
        IDC_TEMPLATE = 1162,
        IDC_BROWSE = 506,
        IDC_CLEAR = 504,
        IDC_CAPTION_LABEL = 2785,
        IDC_CAPTION_NOTE = 2786,
        IDI_BROWSE = 5088,
        IDI_CLEAR = 5096,
        IDS_DEFAULT_CAPTION = 10057,
        IDS_CAPTION_EMPTY = 14511,
        IDS_CAPTION_NOTE = 14512,
        IDS_NOT_WRITTEN = 11154,
        kMaxText = 32,
        // These three values index m_Blocks, so they must keep the order of its initializers.
        kGroups = 0,
        kWorkTypes = 1,
        kCategories = 2,
    };

    // One list with its edit and buttons. The list pointer is null until Load finds the control,
    // and stays null if the window has none.
    struct SelectListBlock
    {
        QListWidget* list = nullptr;
        int listId;
        int deleteId;
        CUserContainer::SELECT_INI_SECTIONS section;
        int addId;
        QString entry;
        int editId;
        QStringList stored = {}; // the entries as loaded or last committed
    };
    // The edit member follows the field while the user types; applied is the last accepted caption
    // and the fallback when the field is blank at the commit.
    struct CaptionBlock
    {
        QString edit;
        QString applied;
        QString key = QStringLiteral("CATEGORY");
        int editId = 1224;
        int applyId = 1487;
    };

    QString m_TemplatePath;
    // The initializers are positional: list, list id, delete id, section, add id, entry, edit id.
    // The first block thus has list 1154, delete button 1484, add button 1478 and edit 1156.
    std::array<SelectListBlock, 3> m_Blocks {{
        {nullptr, 1154, 1484, CUserContainer::SELECT_GROUP, 1478, {}, 1156},
        {nullptr, 1173, 1485, CUserContainer::SELECT_WORK_TYPE, 1480, {}, 1161},
        {nullptr, 1222, 1486, CUserContainer::SELECT_CATEGORY, 1482, {}, 1223},
    }};
    CaptionBlock m_Caption;
    // Limit for each list on its own; zero or a negative value means no limit.
    int m_MaxEntries = -1;

    // The pending entries are added, then the lists' changes and the caption go into the file in one
    // write. A write that fails is shown and the topic stays open with everything as typed.
    bool Commit() override
    {
        // This must come before the private Commit takes its snapshot of the lists, or text still
        // in an edit would be left out. Text that AddEntry refuses does not stop the commit.
        for (SelectListBlock& b : m_Blocks) AddEntry(b);
        CUserContainer* container = AfxGetUserContainerAppPtr();
        if (container && !Commit(*container)) return false;
        return true;
    }

protected:
    explicit CGroupWorktypeCategoryCfgTopic(int maxEntries)
        : m_MaxEntries(maxEntries)
    {
        // Gives the caption a value even when no user container is there at load time.
        m_Caption.applied = Utils::LoadStringA(IDS_DEFAULT_CAPTION);
    }

    void DoDataExchange(CDataExchange* pDX) override
    {
        for (SelectListBlock& b : m_Blocks) {
            DDX_Text(pDX, b.editId, b.entry);
            DDV_MaxChars(pDX, b.entry, kMaxText);
        }
        DDX_Text(pDX, m_Caption.editId, m_Caption.edit);
        DDV_MaxChars(pDX, m_Caption.edit, kMaxText);
        DDX_Text(pDX, IDC_TEMPLATE, m_TemplatePath);
    }

    void Load() override
    {
        const CUserContainer* container = AfxGetUserContainerAppPtr();
        for (SelectListBlock& b : m_Blocks) {
            // A missing control only drops its own block; the code that uses the list later checks
            // the pointer or relies on a selected row.
            b.list = qobject_cast<QListWidget*>(GetDlgItem(b.listId));
            if (!b.list) continue;
            // Filling the list and setting the row would otherwise run OnSelect, whose UpdateData
            // calls would exchange the fields in the middle of the load.
            const QSignalBlocker block(b.list);
            if (container)
                container->FillBox(b.section, *b.list);
            else
                b.list->clear();
            // Baseline for the commit. It must be taken before the user can change the list, since
            // the differences written later are measured against it.
            b.stored = Entries(b);
            b.entry.clear();
            if (b.list->count() > 0) {
                b.list->setCurrentRow(0);
                b.entry = b.list->item(0)->text();
                if (&b == &m_Blocks[kWorkTypes]) LoadTemplate();
            }
            RefreshButtons(b);
        }
        SetIcon(IDC_BROWSE, IDI_BROWSE);
        SetIcon(IDC_CLEAR, IDI_CLEAR);
        QString caption = m_Caption.applied;
        if (CUserContainer* c = AfxGetUserContainerAppPtr())
            caption = c->LoadCategoryCaption(m_Caption.key, Utils::LoadStringA(IDS_DEFAULT_CAPTION), 1);
        m_Caption.edit = m_Caption.applied = caption;
    }
    void Loaded() override
    {
        // Reads the caption from the control, so the values set by Load must have been shown by
        // now. A blank caption brings the message and leaves the apply button disabled.
        UpdateData(true);
        m_Caption.edit = m_Caption.edit.trimmed();
        if (!m_Caption.edit.isEmpty())
            ShowCaption(m_Caption.edit);
        else
            CaptionMissing();
        Enable(m_Caption.applyId, !m_Caption.edit.isEmpty());
    }

    void ConnectHandlers() override
    {
        // The handlers capture the index and look the block up when they run. The controls are
        // found by id here, so connecting does not depend on the list pointers that Load sets.
        for (int i = 0; i < int(m_Blocks.size()); ++i) {
            const SelectListBlock& b = m_Blocks[size_t(i)];
            if (auto* list = qobject_cast<QListWidget*>(GetDlgItem(b.listId)))
                Connect(list, &QListWidget::itemSelectionChanged, [this, i] { OnSelect(i); });
            OnCommand(b.addId, [this, i] { OnAdd(i); });
            OnCommand(b.deleteId, [this, i] { OnDelete(i); });
            if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(b.editId)))
                Connect(edit, &QLineEdit::textChanged, [this, i] { OnEntryChanged(i); });
        }
        OnCommand(IDC_BROWSE, &CGroupWorktypeCategoryCfgTopic::OnBrowse);
        OnCommand(IDC_CLEAR, &CGroupWorktypeCategoryCfgTopic::OnClear);
        OnCommand(m_Caption.applyId, &CGroupWorktypeCategoryCfgTopic::OnApplyCaption);
        if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(m_Caption.editId)))
            Connect(edit, &QLineEdit::textChanged, &CGroupWorktypeCategoryCfgTopic::OnCaptionChanged);
    }

private:
    static QStringList Entries(const SelectListBlock& b)
    {
        QStringList out;
        for (int i = 0; b.list && i < b.list->count(); ++i) out << b.list->item(i)->text();
        return out;
    }
    // Asks for the selection and not for the current row, because a Qt list can have a current row
    // that is not selected. Gives -1 for no list or no selection.
    static int Selected(const SelectListBlock& b)
    {
        if (!b.list) return -1;
        const QList<QListWidgetItem*> items = b.list->selectedItems();
        return items.isEmpty() ? -1 : b.list->row(items.first());
    }
    // Needs a list that exists. With the signals blocked OnSelect does not run, so the caller has
    // to update the entry, the template and the buttons itself.
    static void Select(SelectListBlock& b, int row)
    {
        const QSignalBlocker block(b.list);
        b.list->setCurrentRow(row);
    }
    // Compares addresses, so it works for references into m_Blocks only; a copy of the block would
    // give false.
    bool IsWorkTypes(const SelectListBlock& b) const { return &b == &m_Blocks[kWorkTypes]; }
    // Comes from the entry text and not from the selected row, so the entry must be current before
    // a template is loaded or stored.
    QString WorkType() const { return m_Blocks[kWorkTypes].entry.trimmed(); }

    void SetIcon(int id, int iconId)
    {
        if (auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id))) {
            const QIcon icon = ResUtils::LoadIcon(unsigned(iconId), 16, 16, 0);
            if (!icon.isNull()) button->setIcon(icon);
        }
    }

    void ShowTemplate()
    {
        if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(IDC_TEMPLATE))) {
            edit->setText(m_TemplatePath);
            // The end of a long path is what tells templates apart.
            if (m_TemplatePath.size() > 1) edit->setCursorPosition(int(m_TemplatePath.size()));
        }
    }
    // Without a container or a work type the path becomes empty. Callers update the clear button
    // afterwards, because its state depends on the path found here.
    void LoadTemplate()
    {
        const CUserContainer* container = AfxGetUserContainerAppPtr();
        const QString type = WorkType();
        m_TemplatePath = container && !type.isEmpty() ? container->GetDocTemplate(type) : QString();
        ShowTemplate();
    }

    // Expects b.entry and, for work types, m_TemplatePath to be up to date. Losing the selected
    // work type also empties the template field; the clear button follows the path whichever block
    // is refreshed.
    void RefreshButtons(SelectListBlock& b)
    {
        const bool selected = Selected(b) >= 0;
        Enable(b.deleteId, selected);
        if (IsWorkTypes(b)) {
            if (!selected) {
                Enable(IDC_BROWSE, false);
                Enable(IDC_CLEAR, false);
                m_TemplatePath.clear();
                ShowTemplate();
            } else {
                Enable(IDC_BROWSE, true);
            }
        }
        Enable(b.addId, !b.entry.isEmpty());
        Enable(IDC_CLEAR, !m_TemplatePath.isEmpty());
    }

    // Also the commit's step for text typed but not added yet.
    void AddEntry(SelectListBlock& b)
    {
        if (!b.list) return;
        UpdateData(true);
        if (b.entry.isEmpty()) return;
        // In a full list the typed text stays in the edit. With a limit of 5, the fifth entry is
        // still added and the sixth is not.
        if (m_MaxEntries > 0 && b.list->count() >= m_MaxEntries) return;
        b.entry = b.entry.trimmed();
        // A text the file would read as a header or a comment is no entry: refused like an empty one.
        if (b.entry.isEmpty() || !users::validListEntry(b.entry)) {
            UpdateData(false);
            RefreshButtons(b);
            return;
        }
        int row = -1;
        // Names that differ only in case count as one entry. With "Letter" in the list, typing "
        // letter " is trimmed, selects that row and puts the spelling "Letter" into the edit.
        for (int i = 0; i < b.list->count() && row < 0; ++i)
            if (b.list->item(i)->text().compare(b.entry, Qt::CaseInsensitive) == 0) row = i;
        if (row < 0) {
            const QSignalBlocker block(b.list);
            b.list->addItem(b.entry);
            row = b.list->count() - 1;
        }
        Select(b, row);
        b.entry = b.list->item(row)->text();
        // The order matters: the template is looked up by the new entry, the buttons depend on the
        // template path, and the exchange then shows both texts.
        if (IsWorkTypes(b)) LoadTemplate();
        RefreshButtons(b);
        UpdateData(false);
    }

    void OnAdd(int i) { AddEntry(m_Blocks[size_t(i)]); }

    void OnDelete(int i)
    {
        SelectListBlock& b = m_Blocks[size_t(i)];
        UpdateData(true);
        const int row = Selected(b);
        if (row < 0) return;
        {
            const QSignalBlocker block(b.list);
            // takeItem gives the item up to the caller, so it has to be deleted here. The blocker
            // keeps OnSelect from running on the half-finished change.
            delete b.list->takeItem(row);
        }
        // Selects the row above the deleted one: deleting row 3 selects row 2. Deleting row 0
        // selects the new row 0, or gives -1 when the list is now empty.
        const int next = row > 0 ? row - 1 : (b.list->count() > 0 ? 0 : -1);
        if (next >= 0) {
            Select(b, next);
            b.entry = b.list->item(next)->text();
            if (IsWorkTypes(b)) LoadTemplate();
        } else {
            b.list->clearSelection();
            b.entry.clear();
            if (IsWorkTypes(b)) {
                m_TemplatePath.clear();
                ShowTemplate();
            }
        }
        RefreshButtons(b);
        UpdateData(false);
    }

    void OnSelect(int i)
    {
        SelectListBlock& b = m_Blocks[size_t(i)];
        // Fetches what was typed in the other fields first, so that writing all fields back below
        // does not replace it with older values.
        UpdateData(true);
        const int row = Selected(b);
        if (row >= 0) {
            b.entry = b.list->item(row)->text();
            UpdateData(false);
            // Comes after the exchange, which still shows the previous work type's path;
            // ShowTemplate then replaces it.
            if (IsWorkTypes(b)) LoadTemplate();
        }
        RefreshButtons(b);
    }

    // Read from the edit alone: the exchange itself changes the texts.
    QString EditText(int id) const
    {
        auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(id));
        return edit ? edit->text().trimmed() : QString();
    }
    void OnEntryChanged(int i)
    {
        SelectListBlock& b = m_Blocks[size_t(i)];
        // Writing the fields back can raise this signal while later edits still hold old text. A
        // full UpdateData(true) here would copy that old text over members not yet shown.
        b.entry = EditText(b.editId);
        RefreshButtons(b);
    }

    void NotWritten(const QString& why)
    {
        const CUserContainer* container = AfxGetUserContainerAppPtr();
        CGErrBox::GetErrBox().ErrBox(
            platform::StyleError, IDS_NOT_WRITTEN, {container ? container->GetSelectPath() : QString(), why});
    }

    void OnBrowse()
    {
        // Brings the entry up to date, since WorkType names the record that the chosen path is
        // stored under.
        UpdateData(true);
        CUserContainer* container = AfxGetUserContainerAppPtr();
        if (!container) return;
        CFileDialogEx dialog(true, QStringLiteral("dot"), m_TemplatePath, CFileDialogEx::OFN_HIDEREADONLY,
            QStringLiteral("*.dot|*.dot||"), nullptr);
        if (dialog.DoModal() != platform::IDOK) return;
        const QString chosen = dialog.GetFirstPathName();
        if (chosen.isEmpty()) return;
        if (!container->SetDocTemplate(WorkType(), chosen)) {
            NotWritten(WorkType());
            LoadTemplate(); // what the file still holds
        } else {
            m_TemplatePath = chosen;
            ShowTemplate();
        }
        Enable(IDC_CLEAR, !m_TemplatePath.isEmpty());
    }

    void OnClear()
    {
        UpdateData(true);
        CUserContainer* container = AfxGetUserContainerAppPtr();
        if (!container) return;
        // An empty path stands for no template. If the write fails, the path is loaded again, so
        // the field does not look cleared while the file still has it.
        if (!container->SetDocTemplate(WorkType(), QString())) {
            NotWritten(WorkType());
            LoadTemplate();
        } else {
            m_TemplatePath.clear();
            ShowTemplate();
        }
        Enable(IDC_CLEAR, !m_TemplatePath.isEmpty());
    }

    void ShowCaption(const QString& caption)
    {
        if (auto* label = qobject_cast<QLabel*>(GetDlgItem(IDC_CAPTION_LABEL))) label->setText(caption);
        if (auto* note = qobject_cast<QLabel*>(GetDlgItem(IDC_CAPTION_NOTE)))
            note->setText(TemplateText::expand(Utils::LoadStringA(IDS_CAPTION_NOTE), {caption}));
    }
    void CaptionMissing()
    {
        CGErrBox::GetErrBox().ErrBox(platform::StyleInformation | platform::MB_OK, IDS_CAPTION_EMPTY);
    }

    // Changes only the preview and the fallback value; the file gets the caption at the commit. A
    // blank caption leaves the applied one as it was.
    void OnApplyCaption()
    {
        UpdateData(true);
        m_Caption.edit = m_Caption.edit.trimmed();
        if (m_Caption.edit.isEmpty()) {
            CaptionMissing();
            return;
        }
        m_Caption.applied = m_Caption.edit;
        ShowCaption(m_Caption.applied);
    }

    void OnCaptionChanged()
    {
        m_Caption.edit = EditText(m_Caption.editId);
        Enable(m_Caption.applyId, !m_Caption.edit.isEmpty());
    }

    // One write for the three lists and the caption; nothing at all when nothing changed.
    bool Commit(CUserContainer& container)
    {
        UpdateData(true);
        // The typed caption counts even if it was not applied: " Project " is stored as "Project",
        // while a field of blanks stores the applied caption.
        const QString caption = m_Caption.edit.trimmed().isEmpty() ? m_Caption.applied : m_Caption.edit.trimmed();
        platform::IniFile::Transaction t(users::definitionFile(container.GetSelectPath()));
        if (!t.isActive()) {
            NotWritten(t.errorString());
            return false;
        }
        // Kept apart from the baselines until the commit succeeds. If a later step fails, the next
        // attempt still finds every difference, including those of blocks already handled.
        std::array<QStringList, 3> now;
        for (size_t i = 0; i < m_Blocks.size(); ++i) {
            SelectListBlock& b = m_Blocks[i];
            now[i] = Entries(b);
            QString error;
            // With A, B, C as baseline and A, C, D in the list, D is added and B removed. An E
            // that came into the file meanwhile is in neither list and is therefore not touched.
            if (!container.ApplySelectChanges(b.section, users::ListChanges::between(b.stored, now[i]), &error)) {
                NotWritten(error);
                return false;
            }
        }
        if (!container.StoreCategoryCaption(m_Caption.key, caption, 1)) {
            NotWritten(users::selectFileWritable(container.GetSelectPath()) ? t->errorString()
                                                                            : QStringLiteral("the file is read-only"));
            return false;
        }
        if (!t.commit()) {
            NotWritten(t.errorString());
            return false;
        }
        // The lists just written become the new baseline, so a second commit does not apply the
        // same changes again.
        for (size_t i = 0; i < m_Blocks.size(); ++i) m_Blocks[i].stored = now[i];
        m_Caption.applied = caption;
        return true;
    }
};

// Form joins the topic to a host class T. Its constructor takes the parent first and passes the
// rest to the topic.
template<class T> using CGroupWorktypeCategoryCfgUIBase = topics::Form<T, CGroupWorktypeCategoryCfgTopic>;

class CGroupWorktypeCategoryCfgPropPage : public CGroupWorktypeCategoryCfgUIBase<CUIPropertyPage>
{
    Q_OBJECT
public:
    explicit CGroupWorktypeCategoryCfgPropPage(int maxEntries = -1)
        : Form(nullptr, maxEntries)
    { }
};

class CGroupWorktypeCategoryCfgDialog : public CGroupWorktypeCategoryCfgUIBase<CUIDialog>
{
    Q_OBJECT
public:
    explicit CGroupWorktypeCategoryCfgDialog(QWidget* parent = nullptr, int maxEntries = -1)
        : Form(parent, maxEntries)
    { }
};

class CGroupWorktypeCategoryCfgView : public CGroupWorktypeCategoryCfgUIBase<CUIFormViewDialogT>
{
    Q_OBJECT
public:
    // Q_INVOKABLE lets Qt create the view through its meta-object; the default argument then means
    // no limit.
    Q_INVOKABLE explicit CGroupWorktypeCategoryCfgView(int maxEntries = -1)
        : Form(nullptr, maxEntries)
    { }
};
