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

template<class T> class CBenutzerCfgUIBase : public CUIBase<T>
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

    CListCtrl2* m_List = nullptr;
    QString m_Ident;
    QString m_Name;
    QString m_Email;
    QString m_Inbox;
    int m_Author = 0;
    QString m_AuthorText;

    void OnOK() override
    {
        if (!this->OnKillActive()) return;
        ApplyEntries();
        CUIBase<T>::OnOK();
    }

    // The apply button: a new dictation user, or the entries into an existing one.
    void ApplyEntries()
    {
        this->UpdateData(true);
        if (m_Ident.toUpper() == QLatin1String("DICT") && !m_Author) {
            m_Author = 1;
            m_Email.clear();
            m_Inbox.clear();
            this->UpdateData(false);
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
            this->UpdateData(false);
        }
        CGUserData* record = Find(*list, m_Ident);
        if (!record) {
            if (!CGUserData::IsValidIdent(m_Ident) || settings::IdentTakenByOther(*list, nullptr, m_Ident)) {
                box.ErrBox(platform::StyleError, settings::IDS_IDENT_REFUSED, {m_Ident});
                return;
            }
            CGUserData fresh;
            fresh.m_Section = m_Ident;
            fresh.m_Name = m_Ident;
            fresh.m_Ident = m_Ident;
            record = list->AddUser(&fresh);
            if (!record) {
                box.ErrBox(platform::StyleError, settings::IDS_USER_FILE_NOT_WRITTEN, {list->GetPath()});
                return;
            }
        } else if (record->CanLogin()) {
            box.ErrBox(platform::StyleError, settings::IDS_IDENT_REFUSED, {m_Ident});
            return;
        }
        record->m_Name = m_Name.isEmpty() ? m_Ident : m_Name;
        record->m_Email = m_Email;
        record->m_MailPath = m_Inbox;
        record->SetAuthor(m_Author != 0);
        if (!record->Write(list->GetPath()))
            box.ErrBox(platform::StyleError, settings::IDS_USER_FILE_NOT_WRITTEN, {list->GetPath()});
        Refill();
    }

protected:
    explicit CBenutzerCfgUIBase(QWidget* parent)
        : CUIBase<T>(unsigned(IDD), parent)
    { }
    explicit CBenutzerCfgUIBase(int captionId)
        : CUIBase<T>(unsigned(IDD), captionId)
    { }

    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Text(pDX, IDC_IDENT, m_Ident);
        DDV_MaxChars(pDX, m_Ident, 16);
        DDX_Text(pDX, IDC_NAME, m_Name);
        DDX_Text(pDX, IDC_EMAIL, m_Email);
        DDX_Text(pDX, IDC_INBOX, m_Inbox);
        DDX_Check(pDX, IDC_AUTHOR, m_Author);
        DDX_Text(pDX, IDC_AUTHOR_TEXT, m_AuthorText);
    }

    bool OnInitDialog() override
    {
        if (!m_List) {
            m_List = new CListCtrl2(QStringLiteral("DictUserList"), &m_Special, &m_IniSpecial);
            if (!SubclassDlgItem(m_List, IDC_LIST, this)) {
                delete m_List;
                m_List = nullptr;
            } else {
                topics::Connect(m_List, &QTreeWidget::itemSelectionChanged, this, &CBenutzerCfgUIBase::OnItemChanged);
                const QIcon icon = ResUtils::LoadIcon(unsigned(IDI_USER), 16, 16, 0);
                m_List->SetImageList({icon, icon});
                const int captions[] = {1136, 1208, 1180, 1326, 1184};
                const int widths[] = {80, 90, 170, 170, 45};
                for (int c = 0; c < 5; ++c)
                    m_List->InsertColumn(Caption(captions[c]), 0, widths[c], c, ListBase2::CColumnInfo::SORT_AUTO);
            }
        }
        CUIBase<T>::OnInitDialog();
        this->UpdateData(true);
        settings::EnableControl(this, IDC_APPLY, !m_Ident.isEmpty());
        Refill();
        if (m_List) {
            m_List->StoreDefault();
            m_List->Restore();
            m_List->clearSelection();
        }
        return true;
    }

    void ConnectHandlers() override
    {
        topics::OnCommand(this, IDC_APPLY, &CBenutzerCfgUIBase::ApplyEntries);
        topics::OnCommand(this, IDC_DELETE, &CBenutzerCfgUIBase::OnDelete);
        topics::OnCommand(this, IDC_AUTHOR, &CBenutzerCfgUIBase::OnAuthor);
        topics::OnCommand(this, IDC_BROWSE, &CBenutzerCfgUIBase::OnBrowse);
        topics::OnCommand(this, IDC_CLEAR, &CBenutzerCfgUIBase::OnClear);
        topics::OnCommand(this, IDC_IMPORT, &CBenutzerCfgUIBase::OnImport);
        topics::OnCommand(this, IDC_OWN, &CBenutzerCfgUIBase::OnOwnSettings);
        if (auto* edit = qobject_cast<QLineEdit*>(this->GetDlgItem(IDC_IDENT)))
            topics::Connect(edit, &QLineEdit::textChanged, this, &CBenutzerCfgUIBase::OnIdentChanged);
    }

private:
    QString m_Special = QStringLiteral("DictUserList");
    QString m_IniSpecial = QStringLiteral("BenutzerListConfig");

    QString Caption(int id) const
    {
        QString text;
        if (auto* w = this->GetDlgItem(id)) {
            if (auto* l = qobject_cast<QLabel*>(w))
                text = l->text();
            else if (auto* b = qobject_cast<QAbstractButton*>(w))
                text = b->text();
        }
        return text.remove(QLatin1Char(':')).remove(QLatin1Char('&'));
    }
    static CGUserData* Find(CGUser& list, const QString& ident)
    {
        for (unsigned i = 0; i < list.GetUserCount(); ++i)
            if (CGUserData* u = list.GetUserDataByIndex(i, false);
                u && u->m_Ident.compare(ident, Qt::CaseInsensitive) == 0)
                return u;
        return nullptr;
    }
    void EnableClear()
    {
        CGUser* list = AfxGetUserPtr();
        settings::EnableControl(this, IDC_CLEAR, list && Find(*list, m_Ident) && !m_Inbox.isEmpty());
    }
    void Refill()
    {
        if (!m_List) return;
        CGUser& list = AfxGetUserContainerApp();
        const QSignalBlocker block(m_List);
        m_List->DeleteAllItems();
        int row = 0;
        for (unsigned i = 0; i < list.GetUserCount(); ++i) {
            const CGUserData* u = list.GetUserDataByIndex(i, false);
            if (!u || u->CanLogin()) continue;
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
        if (m_List->GetItemCount() > 0) OnItemChanged();
    }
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
            for (int id : editable) settings::EnableControl(this, id, true);
        } else {
            const QTreeWidgetItem* item = selected.first();
            m_Ident = item->text(0);
            m_Name = item->text(1);
            m_Email = item->text(2);
            m_Inbox = item->text(3);
            m_Author = item->text(4) == QLatin1String("X") ? 1 : 0;
            for (int id : editable) settings::EnableControl(this, id, m_Ident != QLatin1String("DICT"));
        }
        m_AuthorText = Utils::LoadStringA(m_Author ? IDS_AUTHOR : IDS_TYPIST);
        this->UpdateData(false);
        if (!selected.isEmpty() || AfxGetUserPtr()) EnableClear();
        settings::EnableControl(this, IDC_APPLY, !m_Ident.isEmpty());
    }
    // Read from the edit alone: the exchange itself changes the text.
    void OnIdentChanged()
    {
        if (auto* edit = qobject_cast<QLineEdit*>(this->GetDlgItem(IDC_IDENT)))
            settings::EnableControl(this, IDC_APPLY, !edit->text().isEmpty());
    }
    void OnDelete()
    {
        const QList<QTreeWidgetItem*> selected = m_List ? m_List->selectedItems() : QList<QTreeWidgetItem*>();
        CGUser* list = AfxGetUserPtr();
        if (selected.isEmpty() || !list) return;
        if (!list->DeleteUser(selected.first()->text(0), CGUser::SEARCH_SECTION))
            CGErrBox::GetErrBox().ErrBox(platform::StyleError, settings::IDS_USER_FILE_NOT_WRITTEN, {list->GetPath()});
        Refill();
    }
    void OnAuthor()
    {
        this->UpdateData(true);
        m_AuthorText = Utils::LoadStringA(m_Author ? IDS_AUTHOR : IDS_TYPIST);
        this->UpdateData(false);
    }
    void OnBrowse()
    {
        this->UpdateData(true);
        const QString folder = settings::BrowseInboxFolder(m_Inbox);
        if (folder.isEmpty()) return;
        m_Inbox = folder;
        this->UpdateData(false);
        EnableClear();
    }
    void OnClear()
    {
        this->UpdateData(true);
        m_Inbox.clear();
        this->UpdateData(false);
        EnableClear();
    }
    void OnImport()
    {
        CUserContainer* container = AfxGetUserContainerAppPtr();
        if (container && !container->ImportUsers(QString(), true, true).isEmpty()) Refill();
    }
    void OnOwnSettings()
    {
        CUserSelfConfigDialog dialog;
        dialog.DoModal();
    }
};

class CBenutzerCfgPropPage : public CBenutzerCfgUIBase<CUIPropertyPage>
{
    Q_OBJECT
public:
    CBenutzerCfgPropPage()
        : CBenutzerCfgUIBase(0)
    { }
};

class CBenutzerCfgDialog : public CBenutzerCfgUIBase<CUIDialog>
{
    Q_OBJECT
public:
    explicit CBenutzerCfgDialog(QWidget* parent = nullptr)
        : CBenutzerCfgUIBase(parent)
    { }
};

class CBenutzerCfgView : public CBenutzerCfgUIBase<CUIFormViewDialogT>
{
    Q_OBJECT
public:
    // The argument is not used.
    Q_INVOKABLE explicit CBenutzerCfgView(int = 0)
        : CBenutzerCfgUIBase(0)
    { }
};
