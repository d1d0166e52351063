#pragma once
// The layer between a settings topic and its host (CUIPropertyPage, CUIDialog or CUIFormViewDialogT). A
// topic is a class template over its host derived from CUIBase<T>: it overrides DoDataExchange, OnInitDialog
// (the load) and OnOK (the commit), and connects its handlers in ConnectHandlers through topics::Connect or
// topics::OnCommand, so each runs inside the hosts' guard.
//
// The load: CUIBase<T>::OnInitDialog(), the texts the topic keeps, the record (a CUserException there is
// caught), the members from the record, UpdateData(false), the controls that depend on them, TRUE.
// The commit: OnKillActive() (FALSE returns at once and writes nothing), the record, the members into it
// (a CUserException is caught), then CUIBase<T>::OnOK().
#include "controls/topics/CUIDialog.h"
#include "controls/topics/CUIFormViewDialog.h"
#include "controls/topics/CUIPropertyPage.h"
#include "controls/topics/TopicGuard.h"

template<class T> class CUIBase : public T
{
public:
    using T::T;

    // The host's initialisation, then the members into the controls; TRUE whatever the host answered.
    bool OnInitDialog() override
    {
        T::OnInitDialog();
        this->UpdateData(false);
        return true;
    }
    // The host's end of a commit: a page stays, a dialog checks the controls and ends with IDOK, a view
    // stays.
    void OnOK() override { T::OnOK(); }
    void OnCancel() override { T::OnCancel(); }
    bool OnApply() override { return T::OnApply(); }
    bool OnKillActive() override { return T::OnKillActive(); }
};
