#pragma once
// A topic over the logged-in user's contact details; its commit writes the user record at once.
#include "controls/topics/CUIBase.h"
#include "users/UserContainer.h"

enum : int { IDC_PHONE = 1000, IDC_COMPANY = 1001 };

template<class T> class CContactUIBase : public CUIBase<T>
{
public:
    QString m_phone;
    QString m_company;

    void OnOK() override
    {
        if (!this->OnKillActive()) return;
        try {
            CUserContainer& container = AfxGetUserContainerApp();
            CGUserData& user = container.GetUserData(QString());
            user.m_Telefon = m_phone;
            user.m_Company = m_company;
            container.CommitUserData();
        } catch (const CUserException&) { }
        CUIBase<T>::OnOK();
    }

protected:
    using CUIBase<T>::CUIBase;

    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Text(pDX, IDC_PHONE, m_phone);
        DDV_MaxChars(pDX, m_phone, 30);
        DDX_Text(pDX, IDC_COMPANY, m_company);
    }
    bool OnInitDialog() override
    {
        CUIBase<T>::OnInitDialog();
        try {
            const CGUserData& user = AfxGetUserContainerApp().GetUserData(QString());
            m_phone = user.m_Telefon;
            m_company = user.m_Company;
        } catch (const CUserException&) { }
        this->UpdateData(false);
        return true;
    }
};

class CContactDialog : public CContactUIBase<CUIDialog>
{
    Q_OBJECT
public:
    explicit CContactDialog(QWidget* parent = nullptr)
        : CContactUIBase(5200, parent)
    { }
};

class CContactPropPage : public CContactUIBase<CUIPropertyPage>
{
    Q_OBJECT
public:
    CContactPropPage()
        : CContactUIBase(5200, 0)
    { }
};
