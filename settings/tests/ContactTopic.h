/*
 * Copies a user's phone and company between two form fields and the record that the user container
 * returns for an empty user name. Load fills the members from the record, DoDataExchange moves
 * them to and from the controls, and Commit copies them back and has the container store them. An
 * alias template lets a dialog and a property page share this one topic.
 */
#pragma once
// A topic over the logged-in user's contact details; its commit writes the user record at once.
#include "controls/topics/CUIBase.h"
#include "users/UserContainer.h"

enum : int { IDC_PHONE = 1000, IDC_COMPANY = 1001 };

class CContactTopic : public topics::Topic
{
public:
    enum : unsigned { IDD = 5200 };

    QString m_phone;
    QString m_company;

protected:
    bool Commit() override
    {
        try {
            CUserContainer& container = AfxGetUserContainerApp();
            CGUserData& user = container.GetUserData(QString());
            user.m_Telefon = m_phone;
            user.m_Company = m_company;
            container.CommitUserData();
        } catch (const CUserException&) { }
        return true;
    }

    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Text(pDX, IDC_PHONE, m_phone);
        DDV_MaxChars(pDX, m_phone, 30);
        DDX_Text(pDX, IDC_COMPANY, m_company);
    }
    void Load() override
    {
        // When no record can be had, the members keep the values they already hold, and the form
        // opens with those.
        try {
            const CGUserData& user = AfxGetUserContainerApp().GetUserData(QString());
            m_phone = user.m_Telefon;
            m_company = user.m_Company;
        } catch (const CUserException&) { }
    }
};

template<class T> using CContactUIBase = topics::Form<T, CContactTopic>;

class CContactDialog : public CContactUIBase<CUIDialog>
{
    Q_OBJECT
public:
    using Form::Form;
};

class CContactPropPage : public CContactUIBase<CUIPropertyPage>
{
    Q_OBJECT
};
