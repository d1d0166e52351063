#pragma once
// A settings topic and its hosts. The topic (a topics::Topic) holds its fields, their exchange with the
// controls and its rules; CUIBase<T> runs it on its host T (CUIPropertyPage, CUIDialog or CUIFormViewDialogT)
// inside the hosts' guard:
//
// The load: the host's initialisation, the members into the controls, the topic's Load (the texts it keeps,
// the record, the members from it), the members into the controls again, the topic's Loaded (the controls
// that depend on them), TRUE whatever the host answered.
// The commit: the host's kill-active check with the topic's Check (false ends it and writes nothing), the
// topic's Commit (false keeps the form as it is), then the host's OnOK: a page stays, a dialog checks the
// controls and ends with IDOK, a view stays.
//
// A topic named CXyz is written as a class CXyzTopic; CXyzUIBase<T> is topics::Form<T, CXyzTopic>, and the
// final forms (CXyzPropPage, CXyzDialog, CXyzView) only give it a class of its own.
#include "controls/topics/CUIDialog.h"
#include "controls/topics/CUIFormViewDialog.h"
#include "controls/topics/CUIPropertyPage.h"
#include "controls/topics/Topic.h"

#include <type_traits>
#include <utility>

namespace topics {
template<class T, class TopicT> class Form;
}

template<class T> class CUIBase : public T
{
public:
    bool OnInitDialog() override
    {
        T::OnInitDialog();
        this->UpdateData(false);
        m_pTopic->Load();
        this->UpdateData(false);
        m_pTopic->Loaded();
        return true;
    }
    void OnOK() override
    {
        if (!this->OnKillActive() || !m_pTopic->Commit()) return;
        T::OnOK();
    }
    void OnCancel() override
    {
        m_pTopic->Cancel();
        T::OnCancel();
    }
    bool OnApply() override { return T::OnApply(); }
    bool OnKillActive() override { return T::OnKillActive() && m_pTopic->Check(); }

protected:
    void DoDataExchange(CDataExchange* pDX) override { m_pTopic->DoDataExchange(pDX); }
    void ConnectHandlers() override { m_pTopic->ConnectHandlers(); }

private:
    template<class, class> friend class topics::Form;

    CUIBase(unsigned templateId, QWidget* parent)
        : T(templateId, parent)
    { }

    void Bind(topics::Topic& topic)
    {
        m_pTopic = &topic;
        topic.m_pWindow = this;
        topic.m_pExchange = this;
        topic.m_host = std::is_base_of_v<CUIDialog, T> ? topics::Topic::Host::Dialog
            : std::is_base_of_v<CUIPropertyPage, T>    ? topics::Topic::Host::Page
                                                       : topics::Topic::Host::View;
    }

    topics::Topic* m_pTopic = nullptr;
};

namespace topics {

// The template a form is built on when it is not the topic's own (IDD).
struct OnTemplate
{
    unsigned id;
};

// A topic on a host: the topic's class beside CUIBase<T>. The host gets the topic's template and the parent
// (used by the dialog only); further arguments go to the topic.
template<class T, class TopicT> class Form : public CUIBase<T>, public TopicT
{
public:
    template<class... Args>
    explicit Form(QWidget* parent = nullptr, Args&&... topicArgs)
        : Form(OnTemplate {unsigned(TopicT::IDD)}, parent, std::forward<Args>(topicArgs)...)
    { }
    template<class... Args>
    Form(OnTemplate on, QWidget* parent, Args&&... topicArgs)
        : CUIBase<T>(on.id, parent)
        , TopicT(std::forward<Args>(topicArgs)...)
    {
        CUIBase<T>::Bind(*this);
    }

    using CUIBase<T>::GetDlgItem;
    using CUIBase<T>::UpdateData;
    using CUIBase<T>::IsInUpdateData;
};

} // namespace topics
