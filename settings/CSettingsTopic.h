#pragma once
// Where the configuration lives and the clean-up of old dictations: the logged-in user picks, box by box,
// which dictation statuses may go once they are old, for automatic deletion after a number of days (only
// stored here) or for a clean-up now. It also carries the list-layout, view-mode and keep-folder switches.
// The topic changes the record in memory; the user container writes it when the application ends.
#include "base/CGErrBox.h"
#include "base/CIniExchange.h"
#include "base/DlgControlGroup.h"
#include "base/UtilsPaths.h"
#include "controls/topics/CUIBase.h"
#include "platform/MessageCodes.h"
#include "settings/DayLimits.h"
#include "settings/OldDictations.h"
#include "users/UserContainer.h"

#include <QAbstractButton>
#include <QDateTimeEdit>
#include <QLabel>
#include <QScopeGuard>

#include <vector>

class CSettingsTopic : public topics::Topic
{
public:
    enum : int {
        IDD = 3040,
        IDC_SAVE_LIST_CONFIG = 1104,
        IDC_AUTO_DELETE = 1105,
        IDC_VIEWMODE_8 = 1106,
        IDC_VIEWMODE_16 = 1107,
        IDC_DAYS = 1372,
        IDC_DAYS_SPIN = 1331,
        IDC_DAYS_LABEL = 1497,
        IDC_CUTOFF = 1332,
        IDC_CUTOFF_LABEL = 1498,
        IDC_CLEAN_UP = 507,
        IDC_KEEP_FOLDER = 2565,
        IDC_CONFIG_PATH = 2857,
        IDC_USER_FILE_PATH = 2858,
        IDC_GROUP_FILE_PATH = 2859,
    };
    static constexpr int kMinDays = 1;
    static constexpr int kMaxDays = 3650;
    static constexpr qint64 kDay = 86400;

    // The nine box checks: control, mask (settings::cleanup::Mask) and status bit.
    struct BoxCheck
    {
        int id;
        int mask;
        unsigned bit;
    };
    static constexpr BoxCheck kBoxChecks[] = {
        {1491, settings::cleanup::WorkBox, 0x0080},
        {1493, settings::cleanup::WorkBox, 0x8000},
        {1495, settings::cleanup::OutBox, 0x0080},
        {1501, settings::cleanup::OutBox, 0x0200},
        {1505, settings::cleanup::OutBox, 0x0800},
        {1507, settings::cleanup::OutBox, 0x2000},
        {1496, settings::cleanup::OutBox, 0x8000},
        {1503, settings::cleanup::Archive, 0x8000},
    };

    int m_SaveListConfig = 0;
    int m_ViewMode8 = 0;
    int m_ViewMode16 = 0;
    int m_AutoDelete = 0;
    int m_Work200 = 0;
    int m_Work500 = 0;
    int m_Out200 = 0;
    int m_Out300 = 0;
    int m_Out350 = 0;
    int m_Out400 = 0;
    int m_Out500 = 0;
    int m_Archive500 = 0;
    int m_KeepFolder = 0;
    DlgControlGroup m_DeleteGroup {IDC_AUTO_DELETE, IDC_DAYS, IDC_DAYS_LABEL, IDC_DAYS_SPIN};
    CNumberEdit m_Days {settings::kUnsignedDecimal, 4, false};
    int m_AcceptedAutoDelete = 0;
    int m_Refocus = 0;
    QDateTime m_CutOff;

    // The clean-up of the logged-in user's boxes: the number of dictations deleted, 0 when none matched,
    // -1 without a user container, when the user declined, or when the deletion failed.
    static int DeleteOldDictations(const std::vector<int>& masks, const QDateTime& cutOff, bool ask)
    {
        return settings::cleanup::DeleteOldDictations(masks, cutOff, ask);
    }
    // Adds the dictations of the folder and its direct subfolders with this status and a date before the
    // cut-off to the list.
    static void CollectOldDictations(CFiles& list, const QString& folder, const QDateTime& cutOff, int status)
    {
        settings::cleanup::CollectOldDictations(list, folder, cutOff, status);
    }

    // Leaving the page: the host's check, the days field when automatic deletion is on, and the question
    // when automatic deletion was switched on since the load or the last leave.
    bool Check() override
    {
        if (m_AutoDelete && m_Days.ValidateValue(Days(kMinDays), Days(kMaxDays), false)) return false;
        if (m_AutoDelete && !m_AcceptedAutoDelete) {
            m_Refocus = 0;
            const int days = settings::FieldValue(m_Days);
            if (CGErrBox::GetErrBox().ErrBox(
                    platform::StyleWarningYesNo, settings::cleanup::IDS_CONFIRM_AUTO_DELETE, {days})
                != CGErrBox::IDYES) {
                m_AutoDelete = 0;
                m_Refocus = 1;
                UpdateData(false);
                ApplyAvailability();
                QWidget* check = GetDlgItem(IDC_AUTO_DELETE);
                if (check && check->isEnabled()) check->setFocus();
                return false;
            }
        }
        m_AcceptedAutoDelete = m_AutoDelete;
        return true;
    }

    // The commit: into the record in memory only.
    bool Commit() override
    {
        if (CGUserData* user = AfxGetUserDataPtr()) {
            if ((m_SaveListConfig != 0) != (user->m_SaveListConfig != 0))
                CIniExchange::SetEnableStoreForAllControls(m_SaveListConfig != 0);
            user->m_SaveListConfig = m_SaveListConfig ? 1 : 0;
            user->m_AutoDelete = m_AutoDelete ? 1 : 0;
            // An empty field keeps the stored days; a number is kept within the accepted range.
            if (!m_Days.text().trimmed().isEmpty()) user->m_DeleteDelay = settings::FieldValue(m_Days);
            user->m_KeepFolder = m_KeepFolder ? 1 : 0;
            const std::vector<int> masks = Masks();
            for (size_t i = 0; i < user->m_DeleteFolders.size(); ++i) user->m_DeleteFolders[i] = unsigned(masks[i]);
            user->m_MainFrameViewMode[kViewMode8] = m_ViewMode8 ? 1 : 0;
            user->m_MainFrameViewMode[kViewMode16] = m_ViewMode16 ? 1 : 0;
        }
        return true;
    }

    // The three masks from the nine box checks.
    std::vector<int> Masks() const
    {
        std::vector<int> masks(3, 0);
        for (const BoxCheck& b : kBoxChecks)
            if (BoxValue(b.id)) masks[size_t(b.mask)] |= int(b.bit);
        return masks;
    }

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Check(pDX, IDC_SAVE_LIST_CONFIG, m_SaveListConfig);
        DDX_Check(pDX, IDC_VIEWMODE_8, m_ViewMode8);
        DDX_Check(pDX, IDC_VIEWMODE_16, m_ViewMode16);
        DDX_Check(pDX, IDC_AUTO_DELETE, m_AutoDelete);
        for (const BoxCheck& b : kBoxChecks) DDX_Check(pDX, b.id, BoxValue(b.id));
        DDX_Check(pDX, IDC_KEEP_FOLDER, m_KeepFolder);
        DDX_Control(pDX, IDC_DAYS, m_Days);
        // The control shows the day; the time of day stays the cut-off's own.
        QDate date = m_CutOff.date();
        DDX_DateTimeCtrl(pDX, IDC_CUTOFF, date);
        if (pDX->m_bSaveAndValidate && date.isValid() && date != m_CutOff.date())
            m_CutOff = QDateTime(date, m_CutOff.time().isValid() ? m_CutOff.time() : QTime(0, 0));
    }

    void Load() override
    {
        // The date control reports what the load writes into it: not a pick of the user's.
        m_bQuiet = true;
        const auto loaded = qScopeGuard([this] { m_bQuiet = false; });
        m_DeleteGroup.Attach(Window(), kMinDays, kMaxDays);
        settings::LinkUpDown(Window(), IDC_DAYS_SPIN, m_Days);
        if (const CUserContainer* container = AfxGetUserContainerAppPtr()) {
            if (!container->HasOutBox())
                for (int id : {1494, 1495, 1496}) Enable(id, false);
            if (!container->HasCollaborationFeatures())
                for (int id : {1499, 1500, 1503, int(IDC_VIEWMODE_16)}) Enable(id, false);
            ShowPath(IDC_CONFIG_PATH, container->GetIniPath());
            ShowPath(IDC_USER_FILE_PATH, container->GetUserIniPath());
            ShowPath(IDC_GROUP_FILE_PATH, container->GetSelectPath());
        }
        // Without a record the cut-off is the record's default: a year back.
        m_CutOff = QDateTime::currentDateTime().addSecs(-kDay * CGUserData::def.m_DeleteDelay);
        if (const CGUserData* user = AfxGetUserDataPtr()) {
            m_SaveListConfig = user->m_SaveListConfig ? 1 : 0;
            m_AutoDelete = user->m_AutoDelete ? 1 : 0;
            m_AcceptedAutoDelete = m_AutoDelete;
            m_Refocus = 0;
            m_KeepFolder = user->m_KeepFolder ? 1 : 0;
            // Only the topic's handler checks the field when it loses the focus.
            settings::SetUpNumberField(m_Days, kMinDays, kMaxDays, 4, user->m_DeleteDelay);
            m_Days.SetCheckOnKillFocus(false);
            if (m_AutoDelete) m_Days.ValidateValue(Days(kMinDays), Days(kMaxDays), true);
            m_CutOff = QDateTime::currentDateTime().addSecs(-kDay * qint64(settings::FieldValue(m_Days)));
            for (const BoxCheck& b : kBoxChecks)
                BoxValue(b.id) = (user->m_DeleteFolders[size_t(b.mask)] & b.bit) ? 1 : 0;
            m_ViewMode8 = user->m_MainFrameViewMode[kViewMode8] ? 1 : 0;
            m_ViewMode16 = user->m_MainFrameViewMode[kViewMode16] ? 1 : 0;
        }
    }
    void Loaded() override { ApplyAvailability(); }

    void ConnectHandlers() override
    {
        for (int id : {int(IDC_AUTO_DELETE), 1491, 1493, 1495, 1501, 1505, 1507, 1496, 1503})
            OnCommand(id, &CSettingsTopic::OnBoxCheck);
        OnCommand(IDC_CLEAN_UP, &CSettingsTopic::OnCleanUp);
        settings::OnFocusLost(
            GetDlgItem(IDC_AUTO_DELETE), [this] { topics::RunGuarded([this] { OnAutoDeleteFocusLost(); }); });
        settings::OnFocusLost(&m_Days, [this] { topics::RunGuarded([this] { OnDaysFocusLost(); }); });
        if (auto* cutOff = qobject_cast<QDateTimeEdit*>(GetDlgItem(IDC_CUTOFF)))
            Connect(cutOff, &QDateTimeEdit::dateChanged, &CSettingsTopic::OnCutOffChanged);
    }

    // The clean-up controls are available while a box selection counts: a work-box status, an out-box
    // status where the out box takes part, the archive where it takes part.
    void ApplyAvailability()
    {
        const CUserContainer* container = AfxGetUserContainerAppPtr();
        bool counting = false;
        if (container) {
            const std::vector<int> masks = Masks();
            counting = masks[settings::cleanup::WorkBox] != 0
                || (container->HasOutBox() && masks[settings::cleanup::OutBox] != 0)
                || (container->HasArchive() && masks[settings::cleanup::Archive] != 0);
        }
        m_DeleteGroup.Enable(counting ? 1 : 0);
        for (int id : {int(IDC_CUTOFF), int(IDC_CUTOFF_LABEL), int(IDC_CLEAN_UP)}) Enable(id, counting);
    }

private:
    // The view-mode flags 8 and 16 of the record's flag list.
    static constexpr size_t kViewMode8 = 3;
    static constexpr size_t kViewMode16 = 4;

    static CNumberValue Days(int days) { return CNumberValue(quint32(days)); }

    int& BoxValue(int id)
    {
        switch (id) {
        case 1491: return m_Work200;
        case 1493: return m_Work500;
        case 1495: return m_Out200;
        case 1501: return m_Out300;
        case 1505: return m_Out350;
        case 1507: return m_Out400;
        case 1496: return m_Out500;
        default: return m_Archive500;
        }
    }
    int BoxValue(int id) const { return const_cast<CSettingsTopic*>(this)->BoxValue(id); }

    void ShowPath(int id, QString path)
    {
        Utils::HidePathBeforeChar(path, u'$');
        if (auto* label = qobject_cast<QLabel*>(GetDlgItem(id)))
            label->setText(path);
        else if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(id)))
            edit->setText(path);
    }

    void OnBoxCheck()
    {
        UpdateData(true);
        UpdateData(false);
        ApplyAvailability();
    }

    void OnAutoDeleteFocusLost()
    {
        QWidget* check = GetDlgItem(IDC_AUTO_DELETE);
        if (check && check->isEnabled()) {
            UpdateData(true);
            if (m_Refocus) check->setFocus();
        }
        m_Refocus = 0;
    }

    void OnDaysFocusLost()
    {
        if (m_Days.isReadOnly()) return;
        UpdateData(true);
        if (m_AutoDelete) m_Days.ValidateValue(Days(kMinDays), Days(kMaxDays), true);
    }

    // The cut-off lies between 3650 days and one day before now.
    void OnCutOffChanged()
    {
        if (m_bQuiet) return;
        m_bQuiet = true;
        const auto done = qScopeGuard([this] { m_bQuiet = false; });
        UpdateData(true);
        const QDateTime now = QDateTime::currentDateTime();
        const qint64 days = m_CutOff.secsTo(now) / kDay;
        if (days < 1) m_CutOff = now.addSecs(-kDay);
        if (days > kMaxDays) m_CutOff = now.addSecs(-kDay * kMaxDays);
        UpdateData(false);
    }

    void OnCleanUp()
    {
        QWidget* button = GetDlgItem(IDC_CLEAN_UP);
        if (!button) return;
        UpdateData(true);
        // Disabled while it runs, so a second click cannot start a second clean-up.
        const bool wasEnabled = button->isEnabled();
        button->setEnabled(false);
        const auto restore = qScopeGuard([button, wasEnabled] { button->setEnabled(wasEnabled); });
        if (DeleteOldDictations(Masks(), m_CutOff, true) == 0)
            CGErrBox::GetErrBox().ErrBox(
                platform::StyleInformation | platform::MB_OK, settings::cleanup::IDS_NOTHING_OLD);
    }

    bool m_bQuiet = false;
};

template<class T> using CSettingsUIBase = topics::Form<T, CSettingsTopic>;

class CSettingsPropPage : public CSettingsUIBase<CUIPropertyPage>
{
    Q_OBJECT
};

class CSettingsDialog : public CSettingsUIBase<CUIDialog>
{
    Q_OBJECT
public:
    using Form::Form;
};

class CSettingsView : public CSettingsUIBase<CUIFormViewDialogT>
{
    Q_OBJECT
public:
    // The argument is not used.
    Q_INVOKABLE explicit CSettingsView(int = 0) { }
};
