#pragma once
// How dictations are sent without the send dialog: ask first or not, over the LAN, by mail or both, which
// recipient entry, and for the next mail only the grouping by header address. The topic changes the
// logged-in user's record in memory; the user container writes what is kept.
#include "base/UtilsStrings.h"
#include "controls/topics/CUIBase.h"
#include "users/UserContainer.h"

#include <QComboBox>

#include <array>
#include <utility>

class CDlgEmailSendAutoTopic : public topics::Topic
{
public:
    enum : int {
        IDD = 3031,
        IDC_ASK_FIRST = 1005,
        IDC_RECIPIENT = 1130,
        IDC_HEADER_OPTIONS = 2777,
        IDC_WAY = 1361,
        IDC_WAY_LAN = 1362,
        IDC_WAY_MAIL = 1363,
    };
    enum : unsigned { IDS_AUTHOR = 10355, IDS_TYPIST = 10356, IDS_HEADER_OFF = 10395 };

    int m_RecipientIndex = 0;
    int m_HeaderOptions = 0;
    int m_Way = 0;
    int m_AskFirst = 1;
    // (value, string id) of the recipient entries, in the order shown.
    std::array<std::pair<int, unsigned>, 2> m_Recipients {{{0, IDS_TYPIST}, {1, IDS_AUTHOR}}};
    bool m_bEmailOnly = false;

    virtual bool IsSendLan() const { return m_Way == 0 || m_Way == 1; }
    virtual bool IsSendEmail() const { return m_Way == 0 || m_Way == 2; }
    // Before the window is made: only mail is offered.
    virtual void SetEmailOnly(bool only) { m_bEmailOnly = only; }

    bool Commit() override
    {
        if (CUserContainer* container = AfxGetUserContainerAppPtr()) {
            if (CGUserData* user = container->GetUserDataPtr(QString())) {
                user->m_EmailAutoPrompt = m_AskFirst ? 1 : 0;
                if (!m_bEmailOnly) user->m_EmailAutoLanOrEmail = m_Way;
                user->m_EmailAutoToIndex = m_RecipientIndex;
                user->m_HeaderOptions = m_HeaderOptions;
            }
        }
        return true;
    }

protected:
    CDlgEmailSendAutoTopic() { Construct(); }

    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Check(pDX, IDC_ASK_FIRST, m_AskFirst);
        DDX_Radio(pDX, IDC_WAY, m_Way);
        DDX_CBIndex(pDX, IDC_RECIPIENT, m_RecipientIndex);
        DDX_CBIndex(pDX, IDC_HEADER_OPTIONS, m_HeaderOptions);
    }

    void Load() override
    {
        if (auto* box = qobject_cast<QComboBox*>(GetDlgItem(IDC_RECIPIENT))) {
            box->clear();
            for (const auto& entry : m_Recipients) box->addItem(Utils::LoadStringA(entry.second), entry.first);
        }
        if (auto* box = qobject_cast<QComboBox*>(GetDlgItem(IDC_HEADER_OPTIONS))) {
            box->clear();
            for (unsigned id = IDS_HEADER_OFF; id < IDS_HEADER_OFF + 3; ++id) box->addItem(Utils::LoadStringA(id));
        }
        // A mode chosen before and not yet used is not offered again.
        m_HeaderOptions = 0;
        if (m_bEmailOnly) {
            for (int id : {IDC_WAY, IDC_WAY_LAN})
                if (QWidget* w = GetDlgItem(id)) w->setEnabled(false);
            m_Way = 2;
        }
    }

private:
    void Construct()
    {
        const CUserContainer* container = AfxGetUserContainerAppPtr();
        const CGUserData* user = container ? container->GetUserDataPtr(QString()) : nullptr;
        if (!user) return;
        m_AskFirst = user->m_EmailAutoPrompt ? 1 : 0;
        m_Way = user->m_EmailAutoLanOrEmail >= 0 && user->m_EmailAutoLanOrEmail <= 2 ? user->m_EmailAutoLanOrEmail : 2;
        m_RecipientIndex = user->m_EmailAutoToIndex == 1 ? 1 : 0;
    }
};

template<class T> using CDlgEmailSendAutoUIBase = topics::Form<T, CDlgEmailSendAutoTopic>;

class CDlgEmailSendAutoPropPage : public CDlgEmailSendAutoUIBase<CUIPropertyPage>
{
    Q_OBJECT
};

class CDlgEmailSendAutoDialog : public CDlgEmailSendAutoUIBase<CUIDialog>
{
    Q_OBJECT
public:
    using Form::Form;
};

class CDlgEmailSendAutoView : public CDlgEmailSendAutoUIBase<CUIFormViewDialogT>
{
    Q_OBJECT
public:
    Q_INVOKABLE CDlgEmailSendAutoView() { }
};
