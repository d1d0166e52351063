/*
 * Edits the logged-in user's record and decides on commit how the change is saved. A changed ident
 * is put into a filled copy and passed to RenameUser; with the same ident the live record is
 * filled, and UpdateUser is called only when the author flag flips. After either write the process
 * ends, while other changes stay in memory. The ident is checked first, then the inbox, then
 * whether another user has the ident, so a refusal leaves the record untouched.
 */
#pragma once
// The logged-in user's own ident, name, e-mail address, inbox folder and author flag. Name, address and
// inbox change the record in memory (the user container writes it later); a new ident or author flag is
// written at once and the process then ends with exit code 2, so the program starts again as that user.
// The ident moves in one transaction of the user file and never into another user's section.
#include "base/CGErrBox.h"
#include "base/UtilsStrings.h"
#include "controls/topics/CUIBase.h"
#include "dictfile/DictationChoosers.h"
#include "platform/MessageCodes.h"
#include "settings/InboxFolder.h"
#include "users/UserContainer.h"

#include <QWidget>

namespace settings {

// Another record than own whose ident or section is ident, ignoring case.
inline bool IdentTakenByOther(const CGUser& list, const CGUserData* own, const QString& ident)
{
    // The own record is skipped by its address, so own must come from this same list. That lets a
    // user change only the case, from "ab" to "AB", without colliding with himself.
    for (unsigned i = 0; i < list.GetUserCount(); ++i) {
        const CGUserData* other = list.GetUserDataByIndex(i);
        if (!other || other == own) continue;
        if (other->m_Ident.compare(ident, Qt::CaseInsensitive) == 0
            || other->m_Section.compare(ident, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace settings

class CUserSelfConfigTopic : public topics::Topic
{
public:
    enum : int {
        IDD = 3059,
        IDC_IDENT = 1160,
        IDC_NAME = 1175,
        IDC_EMAIL = 1178,
        IDC_INBOX = 1189,
        IDC_AUTHOR = 1184,
        IDC_AUTHOR_TEXT = 1186,
        IDC_BROWSE = 1326,
        IDC_CLEAR = 504,
        IDS_AUTHOR = 10038,
        IDS_TYPIST = 10039,
        IDS_CONFIRM_IDENT = 10201,
    };

    QString m_Ident;
    QString m_Name;
    QString m_Email;
    QString m_Inbox;
    int m_Author = 1;
    // Derived from m_Author for display; it is not stored in the record.
    QString m_AuthorText;

    bool Commit() override
    {
        // Trimmed before any test, so " AB " is compared and stored as "AB", and an ident of
        // blanks is refused as empty.
        m_Ident = m_Ident.trimmed();
        CGErrBox& box = CGErrBox::GetErrBox();
        if (m_Ident.isEmpty() || !CGUserData::IsValidIdent(m_Ident)) {
            box.ErrBox(platform::StyleError, settings::IDS_IDENT_REFUSED, {m_Ident});
            return false;
        }
        CGUserData* user = AfxGetUserDataPtr();
        CGUser* list = AfxGetUserPtr();
        if (user && list) {
            // Typed text is checked as a browsed folder is.
            if (!m_Inbox.trimmed().isEmpty() && m_Inbox != user->m_MailPath) {
                // A blank or unchanged inbox skips this check, so clearing it is allowed and a
                // stored folder that would now be refused does not block other changes.
                if (!settings::AcceptInboxFolder(m_Inbox)) return false;
                // Shows the members as they will be stored, including the trimmed ident.
                UpdateData(false);
            }
            // An empty name falls back to the ident: ident "AB" without a name is stored with the
            // name "AB".
            const QString name = m_Name.isEmpty() ? m_Ident : m_Name;
            // This comparison respects case, so "ab" to "AB" counts as a rename.
            if (m_Ident != user->m_Ident) {
                if (settings::IdentTakenByOther(*list, user, m_Ident)) {
                    box.ErrBox(platform::StyleError, settings::IDS_IDENT_REFUSED, {m_Ident});
                    return false;
                }
                const QString title = Utils::LoadStringA(IDS_CONFIRM_IDENT).replace(QStringLiteral("%1"), m_Ident);
                if (dictfile::ConfirmText(title, m_Ident, 16) == platform::IDOK) {
                    // Working on a copy leaves the live record as it was when RenameUser fails, so
                    // nothing has to be undone.
                    CGUserData copy(*user);
                    copy.m_Ident = m_Ident;
                    Fill(copy, name);
                    if (!list->RenameUser(&copy)) {
                        box.ErrBox(platform::StyleError, settings::IDS_USER_FILE_NOT_WRITTEN, {list->GetPath()});
                        return false;
                    }
                    CGErrBox::ErrorExit();
                }
            } else {
                // Must be read before Fill, which overwrites the author flag; afterwards no change
                // could be detected.
                const bool wasAuthor = user->IsAuthor();
                // Kept to restore the whole record, name and addresses included, if the write
                // fails.
                CGUserData before(*user);
                Fill(*user, name);
                // An author who clears the box gives true against false and is written at once. A
                // new e-mail address alone gives equal values and stays in memory.
                if (wasAuthor != (m_Author != 0)) {
                    if (!list->UpdateUser(user)) {
                        *user = before;
                        box.ErrBox(platform::StyleError, settings::IDS_USER_FILE_NOT_WRITTEN, {list->GetPath()});
                        return false;
                    }
                    CGErrBox::ErrorExit();
                }
            }
        }
        return true;
    }

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Text(pDX, IDC_IDENT, m_Ident);
        // Follows the exchange of the same field directly, as MFC expects of a DDV call.
        DDV_MaxChars(pDX, m_Ident, 16);
        DDX_Text(pDX, IDC_NAME, m_Name);
        DDX_Text(pDX, IDC_EMAIL, m_Email);
        DDX_Text(pDX, IDC_INBOX, m_Inbox);
        DDX_Check(pDX, IDC_AUTHOR, m_Author);
        DDX_Text(pDX, IDC_AUTHOR_TEXT, m_AuthorText);
    }

    void Load() override
    {
        const CGUserData* user = AfxGetUserDataPtr();
        if (!user) return;
        m_Ident = user->m_Ident;
        m_Name = user->m_Name;
        m_Email = user->m_Email;
        m_Inbox = user->m_MailPath;
        m_Author = user->IsAuthor() ? 1 : 0;
        Enable(IDC_CLEAR, !m_Inbox.isEmpty());
    }
    void Loaded() override
    {
        // ShowAuthorText begins by reading the controls, so it has to wait until they hold the
        // loaded values; during Load it would overwrite the members with what the template shows.
        if (AfxGetUserDataPtr()) ShowAuthorText();
    }

    void ConnectHandlers() override
    {
        OnCommand(IDC_AUTHOR, &CUserSelfConfigTopic::OnAuthor);
        OnCommand(IDC_BROWSE, &CUserSelfConfigTopic::OnBrowse);
        OnCommand(IDC_CLEAR, &CUserSelfConfigTopic::OnClear);
    }

private:
    // Leaves the ident out, so the rename sets it separately. The name is a parameter because the
    // fallback to the ident has already been applied.
    void Fill(CGUserData& record, const QString& name) const
    {
        record.m_Name = name;
        record.m_Email = m_Email;
        record.m_MailPath = m_Inbox;
        record.SetAuthor(m_Author != 0);
    }
    void ShowAuthorText()
    {
        // Reads first, so text typed in the other fields survives the write back below.
        UpdateData(true);
        m_AuthorText = Utils::LoadStringA(m_Author ? IDS_AUTHOR : IDS_TYPIST);
        UpdateData(false);
    }
    void OnAuthor() { ShowAuthorText(); }
    void OnBrowse()
    {
        UpdateData(true);
        const QString folder = settings::BrowseInboxFolder(m_Inbox);
        // An empty result means no folder was chosen; the inbox and its field stay as they are.
        if (folder.isEmpty()) return;
        m_Inbox = folder;
        if (AfxGetUserDataPtr()) Enable(IDC_CLEAR, !m_Inbox.isEmpty());
        UpdateData(false);
    }
    void OnClear()
    {
        UpdateData(true);
        // Has to come after the read, which would otherwise fill the member again from the field.
        // The record itself changes only on commit.
        m_Inbox.clear();
        if (AfxGetUserDataPtr()) {
            Enable(IDC_CLEAR, false);
            UpdateData(false);
        }
    }
};

// Opened from the user list; not a page.
template<class T> using CUserSelfConfigUIBase = topics::Form<T, CUserSelfConfigTopic>;

class CUserSelfConfigDialog : public CUserSelfConfigUIBase<CUIDialog>
{
    Q_OBJECT
public:
    // Only a default constructor is offered; those of Form are not inherited.
    CUserSelfConfigDialog() { }
};

class CUserSelfConfigView : public CUserSelfConfigUIBase<CUIFormViewDialogT>
{
    Q_OBJECT
public:
    // The argument is not used.
    Q_INVOKABLE explicit CUserSelfConfigView(int = 0) { }
};
