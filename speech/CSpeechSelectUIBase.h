#pragma once
// The engine that receives the logged-in user's dictations, and whether he is asked before each
// recognition. The list offers "no engine" and the engines available on this workstation; a stored engine
// that is no longer available is not offered and the next commit stores none (-1). The record changes in
// memory only.
#include "base/CUserException.h"
#include "controls/topics/CUIBase.h"
#include "base/UtilsStrings.h"
#include "speech/CSpeechReceiverBase.h"
#include "speech/CSpeechRecognitionContainer.h"
#include "speech/StoredEntry.h"

#include <QComboBox>
#include <QPointer>

class CSpeechSelectTopic : public topics::Topic, public CSpeechReceiverBase
{
public:
    enum : int { IDD = 3051, IDC_ENGINE = 1311, IDC_PROMPT = 1005, IDS_NO_ENGINE = 10179 };

    bool Commit() override
    {
        CSpeechRecognitionContainer::SetPrompt(m_Prompt != 0);
        const int entry = m_Engine ? m_Engine->currentIndex() : -1;
        CSpeechRecognitionContainer::SetRecog(
            entry < 0 ? -1 : CSpeechRecognitionContainer::Name2Recog(m_Engine->itemText(entry)));
        Exit();
        return true;
    }

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        CSpeechReceiverBase::DoDataExchange(pDX);
        m_Engine = qobject_cast<QComboBox*>(::GetDlgItem(pDX->m_pDlgWnd, IDC_ENGINE));
        DDX_Check(pDX, IDC_PROMPT, m_Prompt);
    }

    void Load() override
    {
        try {
            m_Prompt = CSpeechRecognitionContainer::GetPrompt() ? 1 : 0;
        } catch (const CUserException&) { }
        if (m_Engine) {
            m_Engine->clear();
            m_Engine->addItem(Utils::LoadStringA(IDS_NO_ENGINE));
            m_Engine->setCurrentIndex(0);
            if (const CSpeechRecognitionContainer* dispatcher = speech::RecognitionContainer()) {
                for (int engine = 0; engine < 4; ++engine)
                    if (dispatcher->IsRecognitionAvailable(engine))
                        m_Engine->addItem(CSpeechRecognitionContainer::s_Names[engine]);
                const int stored = CSpeechRecognitionContainer::GetRecog();
                if (stored >= 0) {
                    const int entry = speech::FindStoredEntry(*m_Engine, CSpeechRecognitionContainer::s_Names[stored]);
                    if (entry >= 0) m_Engine->setCurrentIndex(entry);
                }
            }
        }
        Init();
    }

private:
    QPointer<QComboBox> m_Engine;
    int m_Prompt = 0;
};

template<class T> using CSpeechSelectUIBase = topics::Form<T, CSpeechSelectTopic>;

class CSpeechSelectPropPage : public CSpeechSelectUIBase<CUIPropertyPage>
{
    Q_OBJECT
};

class CSpeechSelectDialog : public CSpeechSelectUIBase<CUIDialog>
{
    Q_OBJECT
public:
    using Form::Form;
};

class CSpeechSelectView : public CSpeechSelectUIBase<CUIFormViewDialogT>
{
    Q_OBJECT
public:
    Q_INVOKABLE CSpeechSelectView() { }
};
