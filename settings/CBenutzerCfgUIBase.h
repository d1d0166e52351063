/*
 * Shows the records without login rights in a five-column list and edits the selected one through
 * entry fields. Refill builds the rows from the user list, and OnItemChanged copies the selected
 * row into the members and on into the controls. ApplyEntries goes the other way, from controls to
 * members to record to file, and then refills the list. The members are only as fresh as the last
 * UpdateData(true), and a change to them shows only after UpdateData(false). One topic class
 * serves the property page, the dialog and the form view.
 */
#pragma once
// The dictation users: the records of the user file that cannot log in. Each change is written into the
// user file at once through the user container's list; the logged-in user's own record is not edited here.
#include "base/CGErrBox.h"
#include "base/UtilsStrings.h"
#include "controls/CListCtrl2.h"
#include "controls/ResUtils.h"
#include "controls/topics/CUIBase.h"
#include "platform/MessageCodes.h"
#include "settings/CUserSelfConfigUIBase.h"
#include "settings/InboxFolder.h"
#include "users/UserContainer.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include <memory>

class CBenutzerCfgTopic : public topics::Topic
{
public:
    enum : int {
        IDD = 3046,
        IDC_LIST = 1159,
        IDC_IDENT = 1160,
        IDC_NAME = 1175,
        IDC_EMAIL = 1178,
        IDC_INBOX = 1189,
        IDC_AUTHOR = 1184,
        IDC_AUTHOR_TEXT = 1186,
        IDC_APPLY = 1476,
        IDC_DELETE = 507,
        IDC_BROWSE = 1326,
        IDC_CLEAR = 504,
        IDC_IMPORT = 1401,
        IDC_OWN = 1188,
        IDI_USER = 5078,
        IDS_AUTHOR = 10038,
        IDS_TYPIST = 10039,
    };

    // Null until Load has attached the list to its control, and null again if that fails, so each
    // use checks it first.
    CListCtrl2* m_List = nullptr;
    QString m_Ident;
    QString m_Name;
    QString m_Email;
    QString m_Inbox;
    // The check box value, 0 or 1; m_AuthorText is the wording that goes with it.
    int m_Author = 0;
    QString m_AuthorText;

    // Entries still in the fields are applied as if the button had been pressed. A blank ident
    // makes this do nothing.
    bool Commit() override
    {
        ApplyEntries();
        return true;
    }

    // The apply button: a new dictation user, or the entries into an existing one.
    void ApplyEntries()
    {
        UpdateData(true);
        // The ident DICT, in upper or lower case, is turned into an author without e-mail and
        // inbox if the author box is not ticked, and the fields are refreshed to show it.
        if (m_Ident.toUpper() == QLatin1String("DICT") && !m_Author) {
            m_Author = 1;
            m_Email.clear();
            m_Inbox.clear();
            UpdateData(false);
            EnableClear();
        }
        m_Ident = m_Ident.trimmed();
        if (m_Ident.isEmpty()) return;
        CGUser* list = AfxGetUserPtr();
        if (!list) return;
        CGErrBox& box = CGErrBox::GetErrBox();
        // Typed text is checked as a browsed folder is.
        if (!m_Inbox.trimmed().isEmpty()) {
            if (!settings::AcceptInboxFolder(m_Inbox)) return;
            // This writes all members back, so the trimmed ident appears in its field as well.
            UpdateData(false);
        }
        // The search covers records that can log in too, which is why the branch below has to
        // refuse them.
        CGUserData* record = Find(*list, m_Ident);
        if (!record) {
            // A new ident is checked before anything is created, so a refusal leaves the list and
            // the file as they were.
            if (!CGUserData::IsValidIdent(m_Ident) || settings::IdentTakenByOther(*list, nullptr, m_Ident)) {
                box.ErrBox(platform::StyleError, settings::IDS_IDENT_REFUSED, {m_Ident});
                return;
            }
            CGUserData fresh;
            fresh.m_Section = m_Ident;
            fresh.m_Name = m_Ident;
            fresh.m_Ident = m_Ident;
            // The work goes on with the record returned by the list, because fresh is a local that
            // ends with this block. Section, name and ident all start as the typed ident.
            record = list->AddUser(&fresh);
            if (!record) {
                box.ErrBox(platform::StyleError, settings::IDS_USER_FILE_NOT_WRITTEN, {list->GetPath()});
                return;
            }
        } else if (record->CanLogin()) {
            box.ErrBox(platform::StyleError, settings::IDS_IDENT_REFUSED, {m_Ident});
            return;
        }
        // A record is not left without a name: with ident "abc" and an empty name field, "abc" is
        // stored as the name.
        record->m_Name = m_Name.isEmpty() ? m_Ident : m_Name;
        record->m_Email = m_Email;
        record->m_MailPath = m_Inbox;
        record->SetAuthor(m_Author != 0);
        if (!record->Write(list->GetPath()))
            box.ErrBox(platform::StyleError, settings::IDS_USER_FILE_NOT_WRITTEN, {list->GetPath()});
        Refill();
    }

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Text(pDX, IDC_IDENT, m_Ident);
        // The length check belongs directly after the exchange of its own field, as it tests the
        // value just moved.
        DDV_MaxChars(pDX, m_Ident, 16);
        DDX_Text(pDX, IDC_NAME, m_Name);
        DDX_Text(pDX, IDC_EMAIL, m_Email);
        DDX_Text(pDX, IDC_INBOX, m_Inbox);
        DDX_Check(pDX, IDC_AUTHOR, m_Author);
        DDX_Text(pDX, IDC_AUTHOR_TEXT, m_AuthorText);
    }

    // The list control is set up on the first load only; later loads just refill it. If attaching
    // fails, the entry fields go on working without a list.
    void Load() override
    {
        if (!m_List) {
            m_List = new CListCtrl2(QStringLiteral("DictUserList"), &m_Special, &m_IniSpecial);
            if (!SubclassDlgItem(m_List, IDC_LIST, Window())) {
                delete m_List;
                m_List = nullptr;
            } else {
                Connect(m_List, &QTreeWidget::itemSelectionChanged, &CBenutzerCfgTopic::OnItemChanged);
                const QIcon icon = ResUtils::LoadIcon(unsigned(IDI_USER), 16, 16, 0);
                m_List->SetImageList({icon, icon});
                // These are ids of controls on the form, whose texts become the column headings.
                // Their order must match the cells written by Refill: section, name, e-mail,
                // inbox, author mark.
                const int captions[] = {1136, 1208, 1180, 1326, 1184};
                const int widths[] = {80, 90, 170, 170, 45};
                for (int c = 0; c < 5; ++c)
                    m_List->InsertColumn(Caption(captions[c]), 0, widths[c], c, ListBase2::CColumnInfo::SORT_AUTO);
            }
        }
        UpdateData(true);
        Enable(IDC_APPLY, !m_Ident.isEmpty());
        Refill();
        if (m_List) {
            m_List->StoreDefault();
            m_List->Restore();
            // Dropping the selection triggers OnItemChanged, which empties the fields, so the form
            // opens ready for a new user.
            m_List->clearSelection();
        }
    }

    void ConnectHandlers() override
    {
        OnCommand(IDC_APPLY, &CBenutzerCfgTopic::ApplyEntries);
        OnCommand(IDC_DELETE, &CBenutzerCfgTopic::OnDelete);
        OnCommand(IDC_AUTHOR, &CBenutzerCfgTopic::OnAuthor);
        OnCommand(IDC_BROWSE, &CBenutzerCfgTopic::OnBrowse);
        OnCommand(IDC_CLEAR, &CBenutzerCfgTopic::OnClear);
        OnCommand(IDC_IMPORT, &CBenutzerCfgTopic::OnImport);
        OnCommand(IDC_OWN, &CBenutzerCfgTopic::OnOwnSettings);
        if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(IDC_IDENT)))
            Connect(edit, &QLineEdit::textChanged, &CBenutzerCfgTopic::OnIdentChanged);
    }

private:
    // The list is given the addresses of these two strings, so they are members and not locals of
    // Load.
    QString m_Special = QStringLiteral("DictUserList");
    QString m_IniSpecial = QStringLiteral("BenutzerListConfig");

    // Turns a form label into a heading by removing colons and ampersands: "&Name:" becomes
    // "Name". A missing control gives an empty heading.
    QString Caption(int id) const
    {
        QString text;
        if (auto* w = GetDlgItem(id)) {
            if (auto* l = qobject_cast<QLabel*>(w))
                text = l->text();
            else if (auto* b = qobject_cast<QAbstractButton*>(w))
                text = b->text();
        }
        return text.remove(QLatin1Char(':')).remove(QLatin1Char('&'));
    }
    // Upper and lower case are treated alike, so "Abc" finds "abc". The result points to the
    // list's own record, so a change made through it changes the list; null means no match.
    static CGUserData* Find(CGUser& list, const QString& ident)
    {
        for (unsigned i = 0; i < list.GetUserCount(); ++i)
            if (CGUserData* u = list.GetUserDataByIndex(i, false);
                u && u->m_Ident.compare(ident, Qt::CaseInsensitive) == 0)
                return u;
        return nullptr;
    }
    // Clearing is offered only for an ident that already has a record and an inbox that is not
    // empty. Both are read from the members, so these must be current.
    void EnableClear()
    {
        CGUser* list = AfxGetUserPtr();
        Enable(IDC_CLEAR, list && Find(*list, m_Ident) && !m_Inbox.isEmpty());
    }
    void Refill()
    {
        if (!m_List) return;
        CGUser& list = AfxGetUserContainerApp();
        // Emptying and filling the list would otherwise call OnItemChanged on half-built rows.
        // With signals blocked, the method has to call it itself.
        const QSignalBlocker block(m_List);
        m_List->DeleteAllItems();
        int row = 0;
        for (unsigned i = 0; i < list.GetUserCount(); ++i) {
            const CGUserData* u = list.GetUserDataByIndex(i, false);
            if (!u || u->CanLogin()) continue;
            // The first cell holds the section, not the ident, because OnDelete uses it as the
            // key.
            row = m_List->InsertItem(row, u->m_Section, 1);
            m_List->SetItemText(row, 1, u->m_Name);
            m_List->SetItemText(row, 2, u->m_Email);
            m_List->SetItemText(row, 3, u->m_MailPath);
            m_List->SetItemText(row, 4, u->IsAuthor() ? QStringLiteral("X") : QString());
        }
        if (m_List->GetItemCount() == 0)
            OnItemChanged();
        else
            m_List->topLevelItem(0)->setSelected(true);
        m_List->ResortItems();
        // Called after sorting so that the fields show the row that is selected in the end. An
        // empty list was dealt with above, where the same call clears the fields.
        if (m_List->GetItemCount() > 0) OnItemChanged();
    }
    // Fills the fields from the cells of the selected row, not from the record, so the cell order
    // and the "X" mark must agree with Refill. Without a selection the fields are emptied and
    // enabled for a new user. For the DICT row the listed controls are disabled.
    void OnItemChanged()
    {
        const QList<QTreeWidgetItem*> selected = m_List ? m_List->selectedItems() : QList<QTreeWidgetItem*>();
        const int editable[] = {IDC_DELETE, IDC_AUTHOR, IDC_EMAIL, IDC_INBOX, IDC_BROWSE, IDC_CLEAR};
        if (selected.isEmpty()) {
            m_Ident.clear();
            m_Name.clear();
            m_Email.clear();
            m_Inbox.clear();
            m_Author = 0;
            for (int id : editable) Enable(id, true);
        } else {
            const QTreeWidgetItem* item = selected.first();
            m_Ident = item->text(0);
            m_Name = item->text(1);
            m_Email = item->text(2);
            m_Inbox = item->text(3);
            m_Author = item->text(4) == QLatin1String("X") ? 1 : 0;
            for (int id : editable) Enable(id, m_Ident != QLatin1String("DICT"));
        }
        m_AuthorText = Utils::LoadStringA(m_Author ? IDS_AUTHOR : IDS_TYPIST);
        UpdateData(false);
        // Must come after the loops above, because it decides the state of the clear button anew.
        if (!selected.isEmpty() || AfxGetUserPtr()) EnableClear();
        Enable(IDC_APPLY, !m_Ident.isEmpty());
    }
    // Read from the edit alone: the exchange itself changes the text.
    void OnIdentChanged()
    {
        if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(IDC_IDENT))) Enable(IDC_APPLY, !edit->text().isEmpty());
    }
    void OnDelete()
    {
        const QList<QTreeWidgetItem*> selected = m_List ? m_List->selectedItems() : QList<QTreeWidgetItem*>();
        CGUser* list = AfxGetUserPtr();
        if (selected.isEmpty() || !list) return;
        // The search goes by section, matching what the first cell holds.
        if (!list->DeleteUser(selected.first()->text(0), CGUser::SEARCH_SECTION))
            CGErrBox::GetErrBox().ErrBox(platform::StyleError, settings::IDS_USER_FILE_NOT_WRITTEN, {list->GetPath()});
        Refill();
    }
    // Reads all fields before writing them back, so the label follows the tick and other unsaved
    // entries are kept.
    void OnAuthor()
    {
        UpdateData(true);
        m_AuthorText = Utils::LoadStringA(m_Author ? IDS_AUTHOR : IDS_TYPIST);
        UpdateData(false);
    }
    void OnBrowse()
    {
        // Takes in what was typed so far; without this the later UpdateData(false) would overwrite
        // it with old member values.
        UpdateData(true);
        const QString folder = settings::BrowseInboxFolder(m_Inbox);
        // An empty result means there is no folder to take over, and the entry stays. A chosen
        // folder reaches the record only when the entries are applied.
        if (folder.isEmpty()) return;
        m_Inbox = folder;
        UpdateData(false);
        EnableClear();
    }
    // Empties the field alone; the stored inbox changes when the entries are applied.
    void OnClear()
    {
        UpdateData(true);
        m_Inbox.clear();
        UpdateData(false);
        EnableClear();
    }
    void OnImport()
    {
        CUserContainer* container = AfxGetUserContainerAppPtr();
        // The list is rebuilt only if the import returned something.
        if (container && !container->ImportUsers(QString(), true, true).isEmpty()) Refill();
    }
    void OnOwnSettings()
    {
        CUserSelfConfigDialog dialog;
        dialog.DoModal();
    }
};

// The host window class is the only thing that differs between the three forms below; their
// behaviour comes from the topic.
template<class T> using CBenutzerCfgUIBase = topics::Form<T, CBenutzerCfgTopic>;

class CBenutzerCfgPropPage : public CBenutzerCfgUIBase<CUIPropertyPage>
{
    Q_OBJECT
};

class CBenutzerCfgDialog : public CBenutzerCfgUIBase<CUIDialog>
{
    Q_OBJECT
public:
    using Form::Form;
};

class CBenutzerCfgView : public CBenutzerCfgUIBase<CUIFormViewDialogT>
{
    Q_OBJECT
public:
    // The argument is not used.
    Q_INVOKABLE explicit CBenutzerCfgView(int = 0) { }
};
