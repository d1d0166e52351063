#pragma once
// The logged-in user's absence: present or absent, a note, the day of return and a substitute. The commit
// writes the record's changed keys into the user file at once, so senders see the absence. Substitutes are
// held in the box by their ident, so the one stored is exactly the one chosen, whatever names users share.
#include "base/CGErrBox.h"
#include "base/UtilsStrings.h"
#include "controls/topics/CUIBase.h"
#include "settings/AbsenceDate.h"
#include "settings/InboxFolder.h"
#include "users/UserContainer.h"

#include <QComboBox>
#include <QDateTimeEdit>

class CAbsenceTopic : public topics::Topic
{
public:
    enum : int {
        IDD = 3058,
        IDC_PRESENT = 1425,
        IDC_ABSENT = 1424,
        IDC_NOTE = 505,
        IDC_SUBSTITUTE = 1136,
        IDC_UNTIL = 1085,
        IDS_EMPTY_ENTRY = 10179,
        kMaxNote = 100,
    };

    int m_Absence = 0;
    QString m_Note;
    QDate m_Until;
    QString m_EmptyEntry;

    bool Commit() override
    {
        CUserContainer* container = AfxGetUserContainerAppPtr();
        CGUserData* user = container ? container->GetLoggedInUserData() : nullptr;
        if (user) {
            const CGUserData before(*user);
            user->m_Absence = m_Absence == 1 ? 1 : 0;
            user->m_AbsenceMessage = m_Note;
            user->m_AbsenceIdent = ChosenIdent();
            user->m_AbsenceUntil = settings::AbsenceDateNumber(m_Until);
            if (!container->CommitUserData()) {
                // The form stays with the choice, so nothing the user entered is lost.
                *user = before;
                CGErrBox::GetErrBox().ErrBox(
                    platform::StyleError, settings::IDS_USER_FILE_NOT_WRITTEN, {container->GetPath()});
                return false;
            }
        }
        return true;
    }

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Radio(pDX, IDC_PRESENT, m_Absence);
        DDX_Text(pDX, IDC_NOTE, m_Note);
        DDV_MaxChars(pDX, m_Note, kMaxNote);
        DDX_DateTimeCtrl(pDX, IDC_UNTIL, m_Until);
    }

    // Without a logged-in user the load ends after the empty-entry text (the hosts' guard takes the
    // exception): the choice stays present, the texts empty and the box without entries.
    void Load() override
    {
        m_EmptyEntry = Utils::LoadStringA(IDS_EMPTY_ENTRY);
        if (QComboBox* box = Substitutes()) box->clear();
        // The zero date is the stored "none"; every later day the stored form holds can be picked.
        if (auto* until = qobject_cast<QDateTimeEdit*>(GetDlgItem(IDC_UNTIL)))
            until->setDateRange(settings::AbsenceDateZero(), QDate(9999, 12, 31));

        CUserContainer& container = AfxGetUserContainerApp();
        const CGUserData& user = container.GetUserData(QString());
        m_Absence = user.m_Absence != 0 ? 1 : 0;
        m_Note = user.m_AbsenceMessage;
        m_Until = settings::AbsenceDate(user.m_AbsenceUntil);
        FillSubstitutes(container, user);
    }
    void Loaded() override { EnableByChoice(); }

    void ConnectHandlers() override
    {
        OnCommand(IDC_PRESENT, &CAbsenceTopic::OnChoice);
        OnCommand(IDC_ABSENT, &CAbsenceTopic::OnChoice);
        if (auto* until = qobject_cast<QDateTimeEdit*>(GetDlgItem(IDC_UNTIL)))
            Connect(until, &QDateTimeEdit::dateChanged, &CAbsenceTopic::OnDateChange);
    }

private:
    QComboBox* Substitutes() const { return qobject_cast<QComboBox*>(GetDlgItem(IDC_SUBSTITUTE)); }

    // Every other present user with an inbox, by the name shown for the ident; the entry carries the
    // ident, and the stored substitute is selected by it.
    void FillSubstitutes(CUserContainer& container, const CGUserData& self)
    {
        QComboBox* box = Substitutes();
        if (!box) return;
        box->addItem(m_EmptyEntry, QString());
        for (unsigned long i = 0; i < container.GetUserCount(); ++i) {
            const CGUserData* u = container.GetUserDataByIndex(i);
            if (!u || u == &self || u->m_Ident == self.m_Ident || u->m_Absence != 0) continue;
            if (container.GetUserInBoxPath(u->m_Ident).isEmpty()) continue;
            box->addItem(container.GetDisplayName(u->m_Ident, false, true, true), u->m_Ident);
        }
        box->setCurrentIndex(SubstituteIndex(*box, self.m_AbsenceIdent));
    }
    static int SubstituteIndex(const QComboBox& box, const QString& ident)
    {
        if (ident.isEmpty()) return 0;
        const int exact = box.findData(ident);
        if (exact > 0) return exact;
        for (int i = 1; i < box.count(); ++i)
            if (box.itemData(i).toString().compare(ident, Qt::CaseInsensitive) == 0) return i;
        return 0; // no longer offered: the next commit clears it
    }
    QString ChosenIdent() const
    {
        const QComboBox* box = Substitutes();
        if (!box || box->currentIndex() <= 0) return {};
        return box->currentData().toString();
    }
    void EnableByChoice()
    {
        for (int id : {int(IDC_NOTE), int(IDC_UNTIL), int(IDC_SUBSTITUTE)})
            if (QWidget* w = GetDlgItem(id)) w->setEnabled(m_Absence == 1);
    }
    void OnChoice()
    {
        UpdateData(true);
        UpdateData(false);
        EnableByChoice();
    }
    void OnDateChange()
    {
        if (!IsInUpdateData()) UpdateData(true);
    }
};

template<class T> using CAbsenceUIBase = topics::Form<T, CAbsenceTopic>;

class CAbsencePropPage : public CAbsenceUIBase<CUIPropertyPage>
{
    Q_OBJECT
};

class CAbsenceDialog : public CAbsenceUIBase<CUIDialog>
{
    Q_OBJECT
public:
    using Form::Form;
};

class CAbsenceView : public CAbsenceUIBase<CUIFormViewDialogT>
{
    Q_OBJECT
public:
    Q_INVOKABLE CAbsenceView() { }
};
