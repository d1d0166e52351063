#pragma once
// How the logged-in user's dictations reach a SpeaKING server: the server's root and input folders (global
// record), his server user and vocabulary chosen from the server's folders, and the recording-quality
// check. With the folders editable (SetPathEditable(true), an administrator's form) the quality check is
// hidden and left alone. The dialog form never shows the folders and stores them unchanged. The records
// change in memory only.
#include "controls/CButtonEx.h"
#include "controls/topics/CUIBase.h"
#include "speech/CSpeechReceiverBase.h"
#include "speech/CSpeechRecognitionSpeaKing.h"
#include "speech/SpeaKingUtils.h"
#include "speech/SpeechTopicParts.h"
#include "speech/StoredEntry.h"
#include "users/UserContainer.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QPointer>

class CSpeechSpeaKingTopic : public topics::Topic, public CSpeechReceiverBase
{
public:
    enum : int {
        IDD = 3052,
        IDC_QUALITY = 1475,
        IDC_BROWSE_ROOT = 1307,
        IDC_BROWSE_IN = 1313,
        IDC_ROOT = 1306,
        IDC_IN = 1309,
        IDC_USER = 1312,
        IDC_VOCABULARY = 1310,
        IDC_ROOT_LABEL = 1318,
        IDC_IN_LABEL = 1319,
        kReadAccess = 4,
        kReadWriteAccess = 6,
    };

    virtual void SetPathEditable(bool editable) { m_PathEditable = editable; }

    bool Commit() override
    {
        // Nobody logged in ends the commit here (the hosts' guard): nothing is stored.
        if (m_Quality && !m_Quality->isHidden())
            AfxGetUserContainerApp().GetUserData(QString()).m_SrSpeakingDynChk = m_Quality->isChecked() ? 1 : 0;
        CSpeechRecognitionSpeaKing::SetSpeaKingPath(m_Root);
        CSpeechRecognitionSpeaKing::SetSpeaKingPathIn(m_In);
        CSpeechRecognitionSpeaKing::SetSpeaKingUser(selected(m_User));
        if (m_Vocabulary && m_Vocabulary->currentIndex() >= 0)
            CSpeechRecognitionSpeaKing::SetSpeaKingWS(selected(m_Vocabulary));
        Exit();
        return true;
    }

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        CSpeechReceiverBase::DoDataExchange(pDX);
        DDX_Control(pDX, IDC_BROWSE_ROOT, m_BrowseRoot);
        DDX_Control(pDX, IDC_BROWSE_IN, m_BrowseIn);
        m_Quality = qobject_cast<QAbstractButton*>(::GetDlgItem(pDX->m_pDlgWnd, IDC_QUALITY));
        m_User = qobject_cast<QComboBox*>(::GetDlgItem(pDX->m_pDlgWnd, IDC_USER));
        m_Vocabulary = qobject_cast<QComboBox*>(::GetDlgItem(pDX->m_pDlgWnd, IDC_VOCABULARY));
        DDX_Text(pDX, IDC_ROOT, m_Root);
        DDX_Text(pDX, IDC_IN, m_In);
    }

    void Load() override
    {
        m_Root = CSpeechRecognitionSpeaKing::GetSpeaKingPath();
        m_In = CSpeechRecognitionSpeaKing::GetSpeaKingPathIn();
        FillLists();
        UpdateData(false);
        speech::SetBrowseIcon(m_BrowseRoot);
        speech::SetBrowseIcon(m_BrowseIn);
        speech::EnableControls(Window(), {IDC_BROWSE_ROOT, IDC_ROOT, IDC_BROWSE_IN, IDC_IN}, m_PathEditable);
        if (m_Quality) {
            m_Quality->setHidden(m_PathEditable);
            if (!m_PathEditable) m_Quality->setChecked(CSpeechRecognitionSpeaKing::GetSpeaKingDynCheck());
        }
        Init();
    }
    void Loaded() override
    {
        if (HostKind() == Host::Dialog)
            speech::ShowControls(
                Window(), {IDC_BROWSE_ROOT, IDC_ROOT, IDC_ROOT_LABEL, IDC_BROWSE_IN, IDC_IN, IDC_IN_LABEL}, false);
    }

    void ConnectHandlers() override
    {
        // The buttons take the template's places at the first exchange; their clicks are connected here.
        Connect(&m_BrowseRoot, &QAbstractButton::clicked, &CSpeechSpeaKingTopic::OnBrowseRoot);
        Connect(&m_BrowseIn, &QAbstractButton::clicked, &CSpeechSpeaKingTopic::OnBrowseIn);
    }

private:
    static QString selected(const QComboBox* list)
    {
        return list && list->currentIndex() >= 0 ? list->itemText(list->currentIndex()) : QString();
    }

    // Both lists from the root folder, with the stored names selected where they are offered.
    void FillLists()
    {
        if (!m_User || !m_Vocabulary) return;
        m_User->clear();
        m_Vocabulary->clear();
        if (m_Root.isEmpty()) return;
        CFiles names;
        SpeaKingUtils::FindUsers(m_Root, names);
        m_User->addItems(QStringList(names.begin(), names.end()));
        m_User->setCurrentIndex(speech::FindStoredEntry(*m_User, CSpeechRecognitionSpeaKing::GetSpeaKingUser()));
        SpeaKingUtils::FindWSs(m_Root, names);
        m_Vocabulary->addItems(QStringList(names.begin(), names.end()));
        m_Vocabulary->setCurrentIndex(
            speech::FindStoredEntry(*m_Vocabulary, CSpeechRecognitionSpeaKing::GetSpeaKingWS()));
    }

    void Browse(QString& folder, int accessMode)
    {
        UpdateData(true);
        if (!speech::ChooseServerFolder(folder, accessMode)) return;
        FillLists();
        UpdateData(false);
    }
    void OnBrowseRoot() { Browse(m_Root, kReadAccess); }
    void OnBrowseIn() { Browse(m_In, kReadWriteAccess); }

    bool m_PathEditable = false;
    QPointer<QAbstractButton> m_Quality;
    CButtonEx m_BrowseRoot;
    CButtonEx m_BrowseIn;
    QString m_Root;
    QString m_In;
    QPointer<QComboBox> m_User;
    QPointer<QComboBox> m_Vocabulary;
};

template<class T> using CSpeechSpeaKingUIBase = topics::Form<T, CSpeechSpeaKingTopic>;

class CSpeechSpeaKingPropPage : public CSpeechSpeaKingUIBase<CUIPropertyPage>
{
    Q_OBJECT
};

class CSpeechSpeaKingDialog : public CSpeechSpeaKingUIBase<CUIDialog>
{
    Q_OBJECT
public:
    using Form::Form;
};

class CSpeechSpeaKingView : public CSpeechSpeaKingUIBase<CUIFormViewDialogT>
{
    Q_OBJECT
public:
    Q_INVOKABLE CSpeechSpeaKingView() { }
};
