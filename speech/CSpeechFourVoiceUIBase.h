/*
 * Builds one settings topic and offers it as property page, dialog and form view. Load takes the
 * folder from the record, and FillLists fetches that folder's speakers into m_Speakers; from this
 * list FillTopics serves the topic box whenever the speaker changes. OnBrowse replaces the folder
 * and runs the same filling again. Commit hands folder, speaker and topic to
 * CSpeechRecognitionFourVoice, then lets Exit store the receiver group. DoDataExchange finds the
 * two boxes, so an exchange has to come before the filling.
 */
#pragma once
// The 4deror speaker and topic under which the logged-in user's dictations are transcribed, chosen from
// what the server itself lists (a request that waits for the server's answer), and the server folder of
// the global record, editable only after SetPathEditable(true). The dialog form never shows the folder and
// stores it unchanged. The records change in memory only.
#include "base/WaitCursor.h"
#include "controls/CButtonEx.h"
#include "controls/topics/CUIBase.h"
#include "speech/CSpeechReceiverBase.h"
#include "speech/CSpeechRecognitionFourVoice.h"
#include "speech/FourVoiceUtils.h"
#include "speech/SpeechTopicParts.h"
#include "speech/StoredEntry.h"

#include <QComboBox>
#include <QPointer>

#include <vector>

class CSpeechFourVoiceTopic : public topics::Topic, public CSpeechReceiverBase
{
public:
    enum : int {
        IDD = 3055,
        IDC_BROWSE = 1313,
        IDC_FOLDER = 1309,
        IDC_FOLDER_LABEL = 1319,
        IDC_SPEAKER = 1312,
        IDC_TOPIC = 1310,
        kReadAccess = 4,
    };

    // Load reads the flag when it enables the controls, so a later call has no effect until the
    // next Load.
    virtual void SetPathEditable(bool editable) { m_PathEditable = editable; }

    bool Commit() override
    {
        CSpeechRecognitionFourVoice::SetFourVoicePath(m_Folder);
        CSpeechRecognitionFourVoice::SetFourVoiceUser(selected(m_Speaker));
        // With no topic selected the stored topic stays, whereas a missing speaker selection
        // stores an empty name.
        if (m_Topic && m_Topic->currentIndex() >= 0) CSpeechRecognitionFourVoice::SetFourVoiceWS(selected(m_Topic));
        Exit();
        return true;
    }

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        CSpeechReceiverBase::DoDataExchange(pDX);
        DDX_Control(pDX, IDC_BROWSE, m_Browse);
        DDX_Text(pDX, IDC_FOLDER, m_Folder);
        m_Speaker = qobject_cast<QComboBox*>(::GetDlgItem(pDX->m_pDlgWnd, IDC_SPEAKER));
        m_Topic = qobject_cast<QComboBox*>(::GetDlgItem(pDX->m_pDlgWnd, IDC_TOPIC));
    }

    void Load() override
    {
        m_Folder = CSpeechRecognitionFourVoice::GetFourVoicePath();
        FillLists();
        speech::SetBrowseIcon(m_Browse);
        speech::EnableControls(Window(), {IDC_BROWSE, IDC_FOLDER}, m_PathEditable);
        Init();
    }
    void Loaded() override
    {
        if (HostKind() == Host::Dialog)
            speech::ShowControls(Window(), {IDC_BROWSE, IDC_FOLDER, IDC_FOLDER_LABEL}, false);
    }

    void ConnectHandlers() override
    {
        // The button takes the template's place at the first exchange; its click is connected here.
        Connect(&m_Browse, &QAbstractButton::clicked, &CSpeechFourVoiceTopic::OnBrowse);
        if (auto* speaker = qobject_cast<QComboBox*>(GetDlgItem(IDC_SPEAKER)))
            Connect(speaker, &QComboBox::currentIndexChanged, &CSpeechFourVoiceTopic::OnSpeaker);
    }

private:
    static QString selected(const QComboBox* list)
    {
        return list && list->currentIndex() >= 0 ? list->itemText(list->currentIndex()) : QString();
    }

    // The speakers of the server folder, the stored one selected with its topics.
    void FillLists()
    {
        WaitCursor wait;
        // Lists and boxes are emptied together before the folder is tested, so an empty folder
        // leaves no speakers of the previous one behind.
        m_Speakers.clear();
        if (m_Speaker) m_Speaker->clear();
        if (m_Topic) m_Topic->clear();
        if (!m_Folder.isEmpty() && m_Speaker) {
            FourVoiceUtils::FindUsersData(m_Folder, m_Speakers);
            for (const FourVoiceUtils::CFourVoiceAuthor& speaker : m_Speakers) m_Speaker->addItem(speaker.GetAuthor());
            m_Speaker->setCurrentIndex(
                speech::FindStoredEntry(*m_Speaker, CSpeechRecognitionFourVoice::GetFourVoiceUser(), 0));
            // The first addItem already makes entry 0 current, so selecting entry 0 again emits no
            // currentIndexChanged. The direct call fills the topics in that case too.
            FillTopics(selected(m_Speaker));
        }
        // Writes m_Folder back to its field, which is how a folder chosen in OnBrowse becomes
        // visible.
        UpdateData(false);
    }

    void FillTopics(const QString& speakerName)
    {
        if (!m_Topic) return;
        m_Topic->clear();
        for (const FourVoiceUtils::CFourVoiceAuthor& speaker : m_Speakers) {
            if (speaker.GetAuthor() != speakerName) continue;
            for (int i = 0; i < speaker.GetWSCount(); ++i) m_Topic->addItem(speaker.GetWSAt(i));
            // The first speaker of that name supplies the topics; a name that matches none leaves
            // the box empty.
            break;
        }
        m_Topic->setCurrentIndex(speech::FindStoredEntry(*m_Topic, CSpeechRecognitionFourVoice::GetFourVoiceWS(), 0));
    }

    void OnSpeaker() { FillTopics(selected(m_Speaker)); }

    void OnBrowse()
    {
        // Brings the field's text into m_Folder before the chooser gets it. When the chooser
        // answers false, the lists keep the result of the last filling.
        UpdateData(true);
        if (!speech::ChooseServerFolder(m_Folder, kReadAccess)) return;
        FillLists();
    }

    bool m_PathEditable = false;
    CButtonEx m_Browse;
    QString m_Folder;
    // Looked up anew at each exchange; null when the window has no such box or the box is
    // destroyed, hence the tests before use.
    QPointer<QComboBox> m_Speaker;
    QPointer<QComboBox> m_Topic;
    std::vector<FourVoiceUtils::CFourVoiceAuthor> m_Speakers;
};

template<class T> using CSpeechFourVoiceUIBase = topics::Form<T, CSpeechFourVoiceTopic>;

class CSpeechFourVoicePropPage : public CSpeechFourVoiceUIBase<CUIPropertyPage>
{
    Q_OBJECT
};

class CSpeechFourVoiceDialog : public CSpeechFourVoiceUIBase<CUIDialog>
{
    Q_OBJECT
public:
    using Form::Form;
};

class CSpeechFourVoiceView : public CSpeechFourVoiceUIBase<CUIFormViewDialogT>
{
    Q_OBJECT
public:
    Q_INVOKABLE CSpeechFourVoiceView() { }
};
