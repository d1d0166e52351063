#pragma once
// The settings of the engine that is never available here: only the receiver group. The record changes in
// memory only.
#include "controls/topics/CUIBase.h"
#include "speech/CSpeechReceiverBase.h"

template<class T> class CSpeechViaVoiceUIBase : public CUIBase<T>, public CSpeechReceiverBase
{
public:
    enum : int { IDD = 3053 };

    void OnOK() override
    {
        if (!this->OnKillActive()) return;
        Exit();
        CUIBase<T>::OnOK();
    }

protected:
    explicit CSpeechViaVoiceUIBase(QWidget* parent)
        : CUIBase<T>(unsigned(IDD), parent)
    { }
    explicit CSpeechViaVoiceUIBase(int captionId)
        : CUIBase<T>(unsigned(IDD), captionId)
    { }

    void DoDataExchange(CDataExchange* pDX) override { CSpeechReceiverBase::DoDataExchange(pDX); }

    bool OnInitDialog() override
    {
        CUIBase<T>::OnInitDialog();
        this->UpdateData(false);
        Init();
        this->UpdateData(false);
        return true;
    }
};

class CSpeechViaVoicePropPage : public CSpeechViaVoiceUIBase<CUIPropertyPage>
{
    Q_OBJECT
public:
    CSpeechViaVoicePropPage()
        : CSpeechViaVoiceUIBase(0)
    { }
};

class CSpeechViaVoiceDialog : public CSpeechViaVoiceUIBase<CUIDialog>
{
    Q_OBJECT
public:
    explicit CSpeechViaVoiceDialog(QWidget* parent = nullptr)
        : CSpeechViaVoiceUIBase(parent)
    { }
};

class CSpeechViaVoiceView : public CSpeechViaVoiceUIBase<CUIFormViewDialogT>
{
    Q_OBJECT
public:
    Q_INVOKABLE CSpeechViaVoiceView()
        : CSpeechViaVoiceUIBase(0)
    { }
};
