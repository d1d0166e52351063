#pragma once
// The settings of the engine that is never available here: only the receiver group. The record changes in
// memory only.
#include "controls/topics/CUIBase.h"
#include "speech/CSpeechReceiverBase.h"

class CSpeechViaVoiceTopic : public topics::Topic, public CSpeechReceiverBase
{
public:
    enum : int { IDD = 3053 };

    bool Commit() override
    {
        Exit();
        return true;
    }

protected:
    void DoDataExchange(CDataExchange* pDX) override { CSpeechReceiverBase::DoDataExchange(pDX); }

    void Load() override { Init(); }
};

template<class T> using CSpeechViaVoiceUIBase = topics::Form<T, CSpeechViaVoiceTopic>;

class CSpeechViaVoicePropPage : public CSpeechViaVoiceUIBase<CUIPropertyPage>
{
    Q_OBJECT
};

class CSpeechViaVoiceDialog : public CSpeechViaVoiceUIBase<CUIDialog>
{
    Q_OBJECT
public:
    using Form::Form;
};

class CSpeechViaVoiceView : public CSpeechViaVoiceUIBase<CUIFormViewDialogT>
{
    Q_OBJECT
public:
    Q_INVOKABLE CSpeechViaVoiceView() { }
};
