/*
 * Edits two timer intervals, a set of flags, a checkable list of inboxes and the day limits, and
 * drives the two timers to match. Load stops the monitoring timer, links the spin controls and
 * fills the fields from the user record, then from the global data. Check refuses bad numbers;
 * Commit clamps and stores the values and restarts the timers, while Cancel restarts monitoring
 * from the unchanged record. The flags travel through UpdateData, whereas the number fields and
 * the inbox list are read directly from their controls.
 */
#pragma once
// How the logged-in user's inboxes are watched: the inbox timer's interval and what it does on new
// dictations, the supervised further inboxes, the monitoring of dictation information and releases, and
// the network's two day limits. The topic changes the records in memory; the user container writes them
// when the application ends. It holds the running timers, stops the monitoring timer while it is open and
// restarts both with the committed values.
#include "controls/topics/CUIBase.h"
#include "history/CInboxTimerEx.h"
#include "settings/DayLimits.h"
#include "users/UserContainer.h"

#include <QHeaderView>
#include <QSpinBox>
#include <QTreeWidget>

#include <utility>

class CInboxTimerTopic : public topics::Topic
{
public:
    enum : int {
        IDD = 3042,
        IDC_BEEP = 1017,
        IDC_GO = 1023,
        IDC_SHOW_DLG = 1325,
        IDC_INTERVAL = 1172,
        IDC_INTERVAL_SPIN = 1458,
        IDC_MONITORING = 1177,
        IDC_MONITORING_SPIN = 2764,
        IDC_INBOXES = 1387,
        IDC_INBOXES_LABEL = 1388,
        IDC_DOC_RELEASE = 2756,
        IDC_DSSINFO = 2755,
    };

    int m_InboxBeep = 0;
    int m_InboxGo = 0;
    int m_InboxShowDlg = 0;
    settings::DayLimits m_DayLimits {1};
    int m_DocReleaseMonitoring = 0;
    int m_DssInfoMonitoring = 0;
    // Both timers are borrowed: the topic does not delete them, so they must outlive it. Either
    // may be null, and each use checks for that.
    CInboxTimerEx* m_pInboxTimer = nullptr;
    CInboxTimer* m_pMonitoringTimer = nullptr;
    CNumberEdit m_Interval {settings::kUnsignedDecimal, 3, true};
    CNumberEdit m_MonitoringInterval {settings::kUnsignedDecimal, 4, true};

    bool Commit() override
    {
        // The inbox timer keeps running while the topic is open and is stopped only here, before
        // its settings change; ReInit below starts it with the new interval and beep.
        if (m_pInboxTimer) m_pInboxTimer->Kill();
        // The day limits are the network's: only what was loaded, and never into settings this application
        // does not write.
        CGGlobalData* global = AfxGetGlobalDataPtr();
        if (global && m_bGlobalLoaded && !GlobalReadOnly()) m_DayLimits.Store(*global);
        if (CGUserData* user = AfxGetUserDataPtr()) {
            user->m_InboxBeep = m_InboxBeep;
            user->m_InboxGo = m_InboxGo;
            user->m_InboxShowDlg = m_InboxShowDlg;
            // Clamps the interval to 5 to 900 seconds: 3 becomes 5, 60 stays 60 and 1200 becomes
            // 900.
            user->m_InboxIntervalSeconds = qBound(5, FieldText(m_Interval), 900);
            if (auto* list = Inboxes()) {
                // Rows and boxes are matched by position alone, so the list must keep the order
                // FillInboxes gave it; sorting it would switch the wrong boxes. The loop ends at
                // the shorter of the two.
                for (int i = 0; i < user->m_SupervisedBoxes.size() && i < list->topLevelItemCount(); ++i)
                    user->m_SupervisedBoxes[i].SetActive(list->topLevelItem(i)->checkState(0) == Qt::Checked);
            }
            if (m_pInboxTimer) m_pInboxTimer->ReInit(unsigned(user->m_InboxIntervalSeconds), user->m_InboxBeep);
            user->m_DocReleaseMonitoring = m_DocReleaseMonitoring;
            user->m_DssInfoMonitoring = m_DssInfoMonitoring;
            user->m_InboxMonitoringSeconds = qBound(5, FieldText(m_MonitoringInterval), 3600);
            // Load has stopped this timer, so with both kinds of monitoring off it simply stays
            // stopped.
            if ((user->m_DocReleaseMonitoring || user->m_DssInfoMonitoring) && m_pMonitoringTimer)
                m_pMonitoringTimer->ReInit(unsigned(user->m_InboxMonitoringSeconds));
        }
        return true;
    }

    void Cancel() override
    {
        // Takes the interval from the user record and not from the edited field, so monitoring
        // goes on as before the topic was opened. The inbox timer needs nothing, as Load leaves it
        // running.
        const CGUserData* user = AfxGetUserDataPtr();
        if (user && (user->m_DocReleaseMonitoring || user->m_DssInfoMonitoring) && m_pMonitoringTimer)
            m_pMonitoringTimer->ReInit(unsigned(user->m_InboxMonitoringSeconds));
    }

    // Reads and checks the controls, the day-limit rule among them, then that every number field holds a
    // number.
    bool Check() override
    {
        // A true result from CheckRange means the field is refused; the first such field ends the
        // check.
        for (CNumberEdit* edit :
            {&m_Interval, &m_MonitoringInterval, &m_DayLimits.m_NoPrioDays, &m_DayLimits.m_WithPrioDays})
            if (edit->CheckRange(false)) return false;
        return true;
    }

protected:
    CInboxTimerTopic(CInboxTimerEx* inbox, CInboxTimer* monitoring)
        : m_pInboxTimer(inbox)
        , m_pMonitoringTimer(monitoring)
    { }

    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Check(pDX, IDC_BEEP, m_InboxBeep);
        DDX_Check(pDX, IDC_GO, m_InboxGo);
        DDX_Check(pDX, IDC_SHOW_DLG, m_InboxShowDlg);
        DDX_Check(pDX, IDC_DOC_RELEASE, m_DocReleaseMonitoring);
        DDX_Check(pDX, IDC_DSSINFO, m_DssInfoMonitoring);
        DDX_Control(pDX, IDC_INTERVAL, m_Interval);
        DDX_Control(pDX, IDC_MONITORING, m_MonitoringInterval);
        m_DayLimits.Exchange(pDX);
    }

    // Without a logged-in user the load ends after the monitoring timer is stopped (the hosts' guard takes
    // the exception); the day limits then stay as shown and are not committed.
    void Load() override
    {
        // Must come before the user is fetched, because that call can end the load with an
        // exception.
        if (m_pMonitoringTimer) m_pMonitoringTimer->Kill();
        m_DayLimits.Attach(Window());
        settings::LinkUpDown(Window(), IDC_INTERVAL_SPIN, m_Interval);
        settings::LinkUpDown(Window(), IDC_MONITORING_SPIN, m_MonitoringInterval);
        // These limits, those given to SetUpNumberField and the clamps in Commit have to agree;
        // otherwise a value the user can enter would be changed when it is stored.
        SpinRange(IDC_INTERVAL_SPIN, 5, 900);
        SpinRange(IDC_MONITORING_SPIN, 5, 3600);

        const CGUserData& user = AfxGetUserData();
        // Turns any nonzero stored value into 1, so the check box gets a plain on or off.
        m_InboxBeep = user.m_InboxBeep ? 1 : 0;
        m_InboxGo = user.m_InboxGo ? 1 : 0;
        m_InboxShowDlg = user.m_InboxShowDlg ? 1 : 0;
        m_DocReleaseMonitoring = user.m_DocReleaseMonitoring ? 1 : 0;
        m_DssInfoMonitoring = user.m_DssInfoMonitoring ? 1 : 0;
        settings::SetUpNumberField(
            m_Interval, 5, 900, 3, Seconds(user.m_InboxIntervalSeconds, CGUserData::def.m_InboxIntervalSeconds));
        settings::SetUpNumberField(m_MonitoringInterval, 5, 3600, 4,
            Seconds(user.m_InboxMonitoringSeconds, CGUserData::def.m_InboxMonitoringSeconds));
        FillInboxes(user);

        if (const CGGlobalData* global = AfxGetGlobalDataPtr()) {
            m_DayLimits.Load(*global);
            // Set only once the limits have really been read; Commit relies on it to keep unloaded
            // values out of the network's settings.
            m_bGlobalLoaded = true;
        }
    }
    void Loaded() override
    {
        EnableGo();

        const CUserContainer* container = AfxGetUserContainerAppPtr();
        // No container counts as no collaboration features. The day limits need both these
        // features and global settings that can be written.
        const bool collaboration = container && container->HasCollaborationFeatures();
        Enable(2690, collaboration);
        m_DayLimits.Enable(collaboration && !GlobalReadOnly());
        if (!collaboration) {
            for (int id : {2691, 2692, 2693, int(settings::DayLimits::IDC_DAYS_SHOWN), 2767, int(IDC_DSSINFO),
                     int(IDC_DOC_RELEASE), 2769, int(IDC_MONITORING), 2770, int(IDC_MONITORING_SPIN)})
                Enable(id, false);
            for (int id : {2676, 2677})
                if (QWidget* w = GetDlgItem(id)) w->hide();
        }
    }

    void ConnectHandlers() override
    {
        OnCommand(IDC_SHOW_DLG, &CInboxTimerTopic::OnShowDialog);
        OnCommand(settings::DayLimits::IDC_NOPRIO_CHECK, &CInboxTimerTopic::OnNoPrioCheck);
        OnCommand(settings::DayLimits::IDC_WITHPRIO_CHECK, &CInboxTimerTopic::OnWithPrioCheck);
        // The shown days are refreshed when the user leaves the field, not at each key. This
        // handler does not go through OnCommand, so it brings its own guard.
        settings::OnFocusLost(&m_DayLimits.m_NoPrioDays, [this] { topics::RunGuarded([this] { RefreshDays(); }); });
    }

private:
    // Zero means that nothing is stored: 0 with a default of 30 gives 30, and 0 with a default of
    // 0 gives 1, so the result is never zero.
    static int Seconds(int stored, int fallback)
    {
        if (stored != 0) return stored;
        return fallback != 0 ? fallback : 1;
    }
    static int FieldText(const CNumberEdit& edit) { return int(edit.GetValue(false).AsUInt()); }
    // Without a container the settings count as read-only, so the day limits are neither enabled
    // nor stored.
    bool GlobalReadOnly() const
    {
        const CUserContainer* container = AfxGetUserContainerAppPtr();
        return !container || container->IsGlobalDataReadOnly();
    }
    QTreeWidget* Inboxes() const { return qobject_cast<QTreeWidget*>(GetDlgItem(IDC_INBOXES)); }
    void SpinRange(int id, int lower, int upper)
    {
        if (auto* spin = qobject_cast<QSpinBox*>(GetDlgItem(id))) spin->setRange(lower, upper);
    }
    // The second option is open only while the show-dialog box is unchecked. The state comes from
    // the button itself, so it is right even before an UpdateData.
    void EnableGo()
    {
        auto* show = qobject_cast<QAbstractButton*>(GetDlgItem(IDC_SHOW_DLG));
        Enable(IDC_GO, !(show && show->isChecked()));
    }
    void FillInboxes(const CGUserData& user)
    {
        QTreeWidget* list = Inboxes();
        if (!list) return;
        list->clear();
        list->setColumnCount(1);
        list->setHeaderHidden(true);
        list->setRootIsDecorated(false);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->header()->setStretchLastSection(true);
        for (const CSupervisedBox& box : user.m_SupervisedBoxes) {
            // Passing the list as parent appends the row and gives the list ownership. There is
            // one row for each box, in the record's order, which Commit depends on.
            auto* item = new QTreeWidgetItem(list, {box.GetPath()});
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, box.GetActive() ? Qt::Checked : Qt::Unchecked);
        }
        const bool any = !user.m_SupervisedBoxes.isEmpty();
        Enable(IDC_INBOXES_LABEL, any);
        list->setEnabled(any);
    }
    // The display takes the no-priority days; the other controls stay as the user set them.
    void RefreshDays()
    {
        m_DayLimits.RefreshShown();
        // Sets this one text directly, since UpdateData(false) would write all the other controls
        // as well.
        if (auto* shown = qobject_cast<QLineEdit*>(GetDlgItem(settings::DayLimits::IDC_DAYS_SHOWN)))
            shown->setText(QString::number(m_DayLimits.m_DaysShown));
        EnableGo();
    }
    void OnShowDialog()
    {
        // The refresh works on members, so the controls are read first. RefreshDays also ends with
        // EnableGo, which makes the other check box follow this click.
        UpdateData(true);
        RefreshDays();
    }
    void OnNoPrioCheck()
    {
        UpdateData(true);
        m_DayLimits.m_NoPrioGroup.UpdateFromCheck();
    }
    void OnWithPrioCheck()
    {
        UpdateData(true);
        m_DayLimits.m_WithPrioGroup.UpdateFromCheck();
    }

    bool m_bGlobalLoaded = false;
};

template<class T> using CInboxTimerUIBase = topics::Form<T, CInboxTimerTopic>;

class CInboxTimerPropPage : public CInboxTimerUIBase<CUIPropertyPage>
{
    Q_OBJECT
public:
    // Takes references, so this page always has both timers; the topic itself stores pointers
    // because the view passes null.
    CInboxTimerPropPage(CInboxTimerEx& inbox, CInboxTimer& monitoring)
        : Form(nullptr, &inbox, &monitoring)
    { }
};

class CInboxTimerDialog : public CInboxTimerUIBase<CUIDialog>
{
    Q_OBJECT
public:
    CInboxTimerDialog(CInboxTimerEx& inbox, CInboxTimer& monitoring, QWidget* parent = nullptr)
        : Form(parent, &inbox, &monitoring)
    { }
};

// The view has no monitoring timer; made from its class it has no inbox timer either.
class CInboxTimerView : public CInboxTimerUIBase<CUIFormViewDialogT>
{
    Q_OBJECT
public:
    // Without timers the topic only edits the records, and the null checks in Load, Commit and
    // Cancel skip the timer steps.
    Q_INVOKABLE CInboxTimerView()
        : Form(nullptr, nullptr, nullptr)
    { }
    explicit CInboxTimerView(CInboxTimerEx* inbox)
        : Form(nullptr, inbox, nullptr)
    { }
};
