/*
 * Moves recording settings between a user record and one set of dialog controls. The topic's
 * members hold button positions and check states: Load translates the record into them,
 * DoDataExchange links them to the controls, and Commit translates them back. ConnectHandlers
 * numbers the radios of each group by position, and the handlers call UpdateData(true) before they
 * read a member. The same topic then serves a property page, a dialog and a form view.
 */
#pragma once
// The logged-in user's recording settings: the codec of new recordings, voice activation, what happens at
// the start and end of a recording, the cover sheet, the index number, the standard or pro format, the
// encryption of recordings and its version. The standard format allows only the first two codecs and the
// first encryption choice; switching to pro selects the third codec. The record changes in memory only;
// CUserContainer::CommitUserData writes it. Without a user container the hosts' guard ends the load (the
// controls keep their start values) and the commit writes nothing.
#include "base/CGErrBox.h"
#include "base/UtilsStrings.h"
#include "controls/CNumberEdit.h"
#include "controls/topics/CUIBase.h"
#include "users/UserContainer.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>

#include <initializer_list>
#include <vector>

class CRecorderCfgTopic : public topics::Topic
{
public:
    // The radio ids handed to DDX_Radio are the first buttons of the groups listed in
    // ConnectHandlers. IDC_FORMAT_PRO and IDC_VERSION_2 are second buttons of their groups.
    enum : int {
        IDD = 3047,
        IDC_VOICE_ACTIVATION = 1241,
        IDC_CODEC = 1242,
        IDC_START_INFO = 1246,
        IDC_COVER_SHEET = 1249,
        IDC_RECORD_END = 1252,
        IDC_ENCRYPTION = 2485,
        IDC_FORMAT = 1258,
        IDC_FORMAT_PRO = 1259,
        IDC_VERSION = 2794,
        IDC_VERSION_2 = 2795,
        IDC_KEEP = 1264,
        IDC_INDEX = 1257,
        IDC_RESET_INDEX = 504,
        IDC_KEY_LENGTH = 2548,
        IDS_KEY_LENGTH = 10192,
        IDS_PRO_CHOSEN = 10388,
        IDS_STANDARD_CHOSEN = 10389,
        IDS_VERSION_2_CHOSEN = 10390,
    };
    static constexpr quint32 kIndexFormat = 0x10003; // unsigned decimal, backspace allowed
    static constexpr unsigned kIndexLimit = 25;

    bool Commit() override
    {
        if (CGUserData* user = AfxGetUserContainerApp().GetUserDataPtr(QString())) {
            static constexpr int kCoders[] = {0, 1, 6, 7};
            // Position 2 is stored as 6, position 3 as 7. A position outside 0 to 3, such as -1,
            // is stored as 0. Load holds the reverse mapping, so a new codec has to be added in
            // both places.
            user->m_Coder = m_Codec >= 0 && m_Codec < 4 ? kCoders[m_Codec] : 0;
            user->m_RecVa = m_VoiceActivation;
            // A stored value that no radio stands for stays as it was.
            if (m_StartInfo >= 0) user->m_RecInfo1 = m_StartInfo;
            if (m_CoverSheet >= 0) user->m_RecBegleitz = m_CoverSheet;
            if (m_RecordEnd >= 0) user->m_RecEnde = m_RecordEnd;
            // Position 2 is stored as 3, and Load turns 3 back into 2; the two mappings have to
            // stay in step.
            user->m_RecCrypt = m_Encryption == 1 ? 1 : m_Encryption == 2 ? 3 : 0;
            user->m_RecDssStd = m_Format == 0 ? 1 : 2;
            user->m_EncryptionVersion = m_EncryptionVersion == 1 ? 2 : 1;
            user->m_RecIndex = m_Index.GetValue(true).AsUInt();
        }
        return true;
    }

    // The host's check, and an index number its type can hold.
    bool Check() override { return m_Index.CheckRange(false) == 0; }

    // Enables id when fallback is 0; otherwise disables it and, when it was checked, checks fallback.
    void EnableRadio(int id, int fallback)
    {
        auto* radio = qobject_cast<QAbstractButton*>(GetDlgItem(id));
        if (!radio) return;
        if (fallback == 0) {
            radio->setEnabled(true);
            return;
        }
        radio->setEnabled(false);
        if (!radio->isChecked()) return;
        // In an exclusive group, checking the fallback also unchecks the disabled radio. Only the
        // buttons change here; the member follows at the next UpdateData(true).
        if (auto* other = qobject_cast<QAbstractButton*>(GetDlgItem(fallback))) other->setChecked(true);
    }

    // The controls the format allows: format 0 is standard, anything else pro.
    void UpdateDssControls(int format)
    {
        const bool pro = format != 0;
        if (pro) {
            enable({1244, 1245, 2487, 2489, IDC_VERSION}, true);
            // The 2 is the button id given in ConnectHandlers. Before that method has run,
            // m_Groups[0] is null and the codec choice is left alone.
            if (QAbstractButton* third = m_Groups[0] ? m_Groups[0]->button(2) : nullptr) third->setChecked(true);
            enable({IDC_VERSION_2}, AfxGetUserContainerApp().HasCollaborationFeatures());
        } else {
            // A checked 1245 hands over to 1243, so codec position 3 becomes 1. Both later
            // encryption radios hand over to 2485, position 0.
            EnableRadio(1244, 1242);
            EnableRadio(1245, 1243);
            EnableRadio(2487, 2485);
            EnableRadio(2489, 2485);
            enable({IDC_VERSION, IDC_VERSION_2}, false);
        }
        if (auto* label = qobject_cast<QLabel*>(GetDlgItem(IDC_KEY_LENGTH)))
            label->setText(Utils::LoadStringA(IDS_KEY_LENGTH).arg(pro ? 32 : 16));
    }

protected:
    // Serves both directions; pDX carries which one, so a member and its control are paired in one
    // place.
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Check(pDX, IDC_VOICE_ACTIVATION, m_VoiceActivation);
        DDX_Radio(pDX, IDC_CODEC, m_Codec);
        DDX_Radio(pDX, IDC_START_INFO, m_StartInfo);
        DDX_Radio(pDX, IDC_COVER_SHEET, m_CoverSheet);
        DDX_Radio(pDX, IDC_RECORD_END, m_RecordEnd);
        DDX_Radio(pDX, IDC_ENCRYPTION, m_Encryption);
        DDX_Radio(pDX, IDC_FORMAT, m_Format);
        DDX_Radio(pDX, IDC_VERSION, m_EncryptionVersion);
        DDX_Check(pDX, IDC_KEEP, m_Keep);
        DDX_Control(pDX, IDC_INDEX, m_Index);
    }

    void Load() override
    {
        CUserContainer& container = AfxGetUserContainerApp();
        const CGUserData* user = container.GetUserDataPtr(QString());
        if (user) {
            m_Codec = user->m_Coder == 1 ? 1 : user->m_Coder == 6 ? 2 : user->m_Coder == 7 ? 3 : 0;
            m_VoiceActivation = user->m_RecVa;
            m_StartInfo = user->m_RecInfo1;
            m_CoverSheet = user->m_RecBegleitz;
            m_RecordEnd = user->m_RecEnde;
            m_Encryption = user->m_RecCrypt == 1 ? 1 : user->m_RecCrypt == 3 ? 2 : 0;
            m_Format = user->m_RecDssStd == 1 ? 0 : 1;
            m_EncryptionVersion = user->m_EncryptionVersion == 2 ? 1 : 0;
        }
        // Reads m_Format, so it has to follow the block above. Without a user the start value 1
        // applies, which is pro.
        UpdateDssControls(m_Format);
        m_Index.SetFormat(kIndexFormat);
        m_Index.SetRange(CNumberValue(quint32(1)), CNumberValue(quint32(4294967295u)));
        m_Index.SetLimitText(kIndexLimit);
        // Without a user the field shows the index number of a freshly built CGUserData.
        m_Index.SetValue(CNumberValue(user ? user->m_RecIndex : CGUserData().m_RecIndex));
        // The box is set and then disabled, so the user cannot change it. Commit does not store
        // m_Keep.
        m_Keep = 1;
        enable({IDC_KEEP}, false);
        if (!container.HasCollaborationFeatures()) enable({IDC_VERSION_2}, false);
        // A fixed record end locks the record end and cover sheet radios. Their values are still
        // loaded and shown.
        if (container.IsRecordEndFixed()) enable({2703, 1252, 1253, 1254, 1255, 1256, 2705, 1249, 1250, 1251}, false);
    }

    void ConnectHandlers() override
    {
        // The codec row has to stay first, because UpdateDssControls uses m_Groups[0]. There are
        // seven rows for the seven places of m_Groups; another row needs a larger array.
        static const std::vector<int> kGroups[] = {{1242, 1243, 1244, 1245}, {1246, 1247, 1248}, {1249, 1250, 1251},
            {1252, 1253, 1254, 1255, 1256}, {2485, 2487, 2489}, {1258, 1259}, {2794, 2795}};
        int g = 0;
        for (const auto& ids : kGroups) {
            // The window is the parent and deletes the group; m_Groups only points to it.
            auto* group = new QButtonGroup(Window());
            // The count advances only for radios that are found, so a missing control moves the
            // later ids down by one.
            int index = 0;
            for (int id : ids)
                if (auto* radio = qobject_cast<QAbstractButton*>(GetDlgItem(id))) group->addButton(radio, index++);
            m_Groups[g++] = group;
        }
        OnCommand(IDC_RESET_INDEX, &CRecorderCfgTopic::OnResetIndex);
        OnCommand(IDC_FORMAT, &CRecorderCfgTopic::OnDssStandard);
        OnCommand(IDC_FORMAT_PRO, &CRecorderCfgTopic::OnDssStandard);
        OnCommand(IDC_VERSION_2, &CRecorderCfgTopic::OnEncryptionVersion);
    }

    void OnResetIndex()
    {
        // Saves what the user has entered in the other controls; otherwise UpdateData(false) below
        // would overwrite it with older member values.
        UpdateData(true);
        m_Index.SetValue(CNumberValue(quint32(1)));
        UpdateData(false);
    }

    void OnDssStandard()
    {
        // Fetches the format just clicked, on which the enabling and the message below depend.
        UpdateData(true);
        UpdateDssControls(m_Format);
        CGErrBox::GetErrBox().ErrBox(CGErrBox::Information, m_Format != 0 ? IDS_PRO_CHOSEN : IDS_STANDARD_CHOSEN);
    }

    void OnEncryptionVersion()
    {
        UpdateData(true);
        if (m_EncryptionVersion == 1) CGErrBox::GetErrBox().ErrBox(CGErrBox::Information, IDS_VERSION_2_CHOSEN);
    }

private:
    void enable(std::initializer_list<int> ids, bool on)
    {
        for (int id : ids)
            if (QWidget* w = GetDlgItem(id)) w->setEnabled(on);
    }

    int m_VoiceActivation = 0;
    int m_Codec = 0;
    int m_StartInfo = 0;
    int m_CoverSheet = 0;
    int m_RecordEnd = 0;
    int m_Encryption = 0;
    int m_Format = 1;
    int m_EncryptionVersion = 0;
    int m_Keep = 1;
    CNumberEdit m_Index {0x80010003u};
    // In the order of kGroups; null until ConnectHandlers has run.
    QButtonGroup* m_Groups[7] = {};
};

template<class T> using CRecorderCfgUIBase = topics::Form<T, CRecorderCfgTopic>;

// Qt's moc does not accept Q_OBJECT in a class template, so each host gets a concrete class.
class CRecorderCfgPropPage : public CRecorderCfgUIBase<CUIPropertyPage>
{
    Q_OBJECT
};

class CRecorderCfgDialog : public CRecorderCfgUIBase<CUIDialog>
{
    Q_OBJECT
public:
    using Form::Form;
};

class CRecorderCfgView : public CRecorderCfgUIBase<CUIFormViewDialogT>
{
    Q_OBJECT
public:
    // Q_INVOKABLE lets the view be created through its meta-object.
    Q_INVOKABLE CRecorderCfgView() { }
};
