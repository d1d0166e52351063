// The inbox supervision and network options topics over a real user definition file, the real language
// module and the history library's real timers, in the page, dialog and view hosts.
#include "settings/tests/TopicFixture.h"

#include "settings/CInboxTimerUIBase.h"

using settingstest::Opened;
using settingstest::TopicFixture;

namespace inbox_timer_topic_test {

enum : int { IDC_BEEP = 1017, IDC_GO = 1023, IDC_SHOW = 1325, IDC_INTERVAL = 1172, IDC_MONITORING = 1177 };
enum : int { IDC_LIST = 1387, IDC_DSSINFO = 2755, IDC_RELEASE = 2756 };

// Base fixture for the inbox topic tests: one topic works on two timers that live outside it, so a
// test can look at them while the window is open and after it has closed.
class InboxTopic : public TopicFixture
{
protected:
    void SetUp() override
    {
        TopicFixture::SetUp();
        // The start intervals 120 and 45 differ from the stored 0 and 60 seconds, so a later
        // Interval() tells whether a timer kept running as it was or was restarted from the user
        // record.
        inbox.Init(owner, dir.path(), 1, 120, 0);
        monitoring.Init(owner, 45);
    }
    // The page and the dialog hold both timers.
    std::unique_ptr<Opened> open(bool page)
    {
        if (page) return settingstest::openPage<CInboxTimerPropPage>(inbox, monitoring);
        return settingstest::openDialog<CInboxTimerDialog>(inbox, monitoring);
    }

    // Declared before the timers that are initialised with it, so it is destroyed after them.
    QObject owner;
    CInboxTimerEx inbox;
    CInboxTimer monitoring;
};

TEST_F(InboxTopic, LoadShowsTheRecordsAndStopsOnlyTheMonitoringTimer)
{
    for (bool page : {true, false}) {
        SCOPED_TRACE(page ? "page" : "dialog");
        // Each pass begins with a running monitoring timer; otherwise the stop checked below could
        // be left over from the pass before.
        monitoring.ReInit(45);
        container.GetUserData(QString()).m_InboxIntervalSeconds = 0;
        auto opened = open(page);
        EXPECT_TRUE(opened->checked(IDC_BEEP));
        EXPECT_TRUE(opened->checked(IDC_GO));
        EXPECT_TRUE(opened->enabled(IDC_GO)) << "the list of new dictations is not shown";
        EXPECT_EQ(opened->text(IDC_INTERVAL), QStringLiteral("30")) << "a stored 0 takes the default";
        EXPECT_EQ(opened->text(IDC_MONITORING), QStringLiteral("60"));
        EXPECT_TRUE(opened->checked(IDC_DSSINFO));
        EXPECT_FALSE(opened->checked(IDC_RELEASE));
        auto* list = opened->control<QTreeWidget>(IDC_LIST);
        // An assertion that ends the test, because the next lines dereference items 0 and 1.
        ASSERT_EQ(list->topLevelItemCount(), 2);
        EXPECT_EQ(list->topLevelItem(0)->text(0), inboxOne);
        EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Checked);
        EXPECT_TRUE(opened->checked(2682));
        EXPECT_FALSE(opened->checked(2683));
        EXPECT_EQ(opened->text(2684), QStringLiteral("7"));
        EXPECT_EQ(opened->text(2685), QStringLiteral("2"));
        EXPECT_EQ(opened->text(2675), QStringLiteral("7"));

        EXPECT_FALSE(monitoring.Initialized()) << "stopped while the topic is open";
        EXPECT_TRUE(inbox.Initialized());
        // The field shows 30 for the stored 0, yet the running timer still has 120: loading leaves
        // the inbox timer alone.
        EXPECT_EQ(inbox.Interval(), 120u);
    }
}

TEST_F(InboxTopic, CommitWritesTheRecordsInMemoryAndRestartsTheTimers)
{
    const struct
    {
        const char* name;
        bool page;
        bool monitor; // dictation information stays watched
        int expectedMonitoring; // interval of the running monitoring timer, 0 stopped
    } cases[] = {
        {"page, monitoring on", true, true, 90},
        {"dialog, monitoring on", false, true, 90},
        {"dialog, monitoring off", false, false, 0},
    };
    // Taken once before the loop, so the comparison in each case also covers the commits of the
    // cases before it.
    const QByteArray fileBefore = testsupport::readFile(usersIni);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // click() toggles, so each case needs the same starting state. Without the reset, the
        // second case would find the beep already 0 and its click would switch it on.
        resetUser();
        auto opened = open(c.page);
        opened->click(IDC_BEEP); // off
        opened->click(IDC_SHOW); // on, so "go" is disabled
        EXPECT_FALSE(opened->enabled(IDC_GO));
        opened->setText(IDC_INTERVAL, QStringLiteral("45"));
        opened->setText(IDC_MONITORING, QStringLiteral("90"));
        if (!c.monitor) opened->click(IDC_DSSINFO);
        opened->control<QTreeWidget>(IDC_LIST)->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        // Both day checks are now on, so the limits have to be in order: 7 days without priority
        // against 4 with priority passes, whereas 3 against 5 would be refused and nothing
        // written.
        opened->click(2683);
        opened->setText(2685, QStringLiteral("4"));
        opened->commit();

        const CGUserData& user = container.GetUserData(QString());
        EXPECT_EQ(user.m_InboxBeep, 0);
        EXPECT_EQ(user.m_InboxShowDlg, 1);
        EXPECT_EQ(user.m_InboxIntervalSeconds, 45);
        // The interval is stored even when watching is off: the third case keeps 90 in the record
        // while its timer stays stopped.
        EXPECT_EQ(user.m_InboxMonitoringSeconds, 90);
        EXPECT_EQ(user.m_DssInfoMonitoring, c.monitor ? 1 : 0);
        EXPECT_TRUE(user.m_SupervisedBoxes[0].GetActive());
        EXPECT_FALSE(user.m_SupervisedBoxes[1].GetActive()) << "only the second inbox changed";
        EXPECT_EQ(container.GetGlobalData().m_CheckWithPrio, 1);
        EXPECT_EQ(container.GetGlobalData().m_WithPrioDays, 4);

        EXPECT_TRUE(inbox.Initialized());
        EXPECT_EQ(inbox.Interval(), 45u);
        EXPECT_EQ(inbox.GetBeep(), 0);
        EXPECT_EQ(monitoring.Initialized(), c.expectedMonitoring != 0);
        // The interval is compared only for a running timer; the third case expects none.
        if (c.expectedMonitoring) {
            EXPECT_EQ(monitoring.Interval(), unsigned(c.expectedMonitoring));
        }
        EXPECT_EQ(testsupport::readFile(usersIni), fileBefore) << "the container writes at the end, not the topic";
    }
}

// Cancel does not resume the earlier run. It goes by m_DssInfoMonitoring: with 1 the timer
// restarts at the stored 60 seconds, not at the 45 it had before opening; with 0 it stays stopped
// although it ran before.
TEST_F(InboxTopic, CancelRestartsMonitoringOnlyWhenTheUserWatches)
{
    for (int dssInfo : {1, 0}) {
        SCOPED_TRACE(dssInfo);
        container.GetUserData(QString()).m_DssInfoMonitoring = dssInfo;
        // Read before the window opens, to prove afterwards that the 45 typed into the field was
        // dropped.
        const int interval = container.GetUserData(QString()).m_InboxIntervalSeconds;
        monitoring.ReInit(45);
        auto opened = open(false);
        EXPECT_FALSE(monitoring.Initialized());
        opened->setText(IDC_INTERVAL, QStringLiteral("45"));
        opened->cancel();
        EXPECT_FALSE(opened->shown());
        EXPECT_EQ(monitoring.Initialized(), dssInfo == 1);
        if (dssInfo) {
            EXPECT_EQ(monitoring.Interval(), 60u) << "the stored interval";
        }
        EXPECT_EQ(inbox.Interval(), 120u) << "the inbox timer runs on unchanged";
        EXPECT_EQ(container.GetUserData(QString()).m_InboxIntervalSeconds, interval) << "nothing committed";
    }
}

TEST_F(InboxTopic, ApplicationSwitchesAndUsersWithoutInboxes)
{
    const struct
    {
        const char* name;
        bool collaboration, readOnly;
    } cases[] = {{"full", true, false}, {"read-only global settings", true, true}, {"no collaboration", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        container.collaboration = c.collaboration;
        container.readOnly = c.readOnly;
        // A copy, since a reference would follow whatever the commit writes and the comparison
        // would always hold.
        const CGGlobalData before = container.GetGlobalData();
        auto opened = open(false);
        // The day limits need both collaboration and writable global settings; the controls in the
        // next group depend on collaboration alone, so they stay enabled in the read-only case.
        const bool days = c.collaboration && !c.readOnly;
        for (int id : {2682, 2683, 2684, 2685, 2686, 2687}) EXPECT_EQ(opened->enabled(id), days) << id;
        EXPECT_EQ(opened->text(2684), QStringLiteral("7")) << "shown also when disabled";
        // The casts give the braced list a single element type; two different enums mixed with
        // plain numbers would not deduce.
        for (int id : {int(IDC_DSSINFO), int(IDC_RELEASE), int(IDC_MONITORING), 2764, 2675})
            EXPECT_EQ(opened->enabled(id), c.collaboration) << id;
        for (int id : {2676, 2677}) EXPECT_EQ(opened->visible(id), c.collaboration) << id;
        opened->commit();
        EXPECT_EQ(container.GetGlobalData().m_NoPrioDays, before.m_NoPrioDays);
        EXPECT_EQ(container.GetGlobalData().m_CheckNoPrio, before.m_CheckNoPrio);
    }

    // The last case left collaboration off. It is put back so that the disabled list below can
    // only come from a user without inboxes.
    container.collaboration = true;
    container.readOnly = false;
    container.Logoff();
    ASSERT_EQ(container.Login(QStringLiteral("bob"), false), CGUser::LOGIN_OK);
    auto opened = open(true);
    EXPECT_FALSE(opened->enabled(IDC_LIST));
    EXPECT_FALSE(opened->enabled(1388));
    opened->commit();
    // Committing an empty list must not create entries in the record.
    EXPECT_TRUE(container.GetUserData(QString()).m_SupervisedBoxes.isEmpty());
}

// With nobody logged in there is no user record to load, so the commit may close the dialog but
// has to leave the global limits alone, even after one of them was edited.
TEST_F(InboxTopic, WithoutALoggedInUserTheLoadEndsQuietlyAndNothingIsCommitted)
{
    container.Logoff();
    const CGGlobalData before = container.GetGlobalData();
    auto opened = settingstest::openDialog<CInboxTimerDialog>(inbox, monitoring);
    EXPECT_FALSE(monitoring.Initialized());
    opened->setText(2684, QStringLiteral("50"));
    opened->commit();
    EXPECT_FALSE(opened->shown()) << "the dialog ends with OK";
    // SetUp started this timer at 120, so it was the topic that stopped it.
    EXPECT_FALSE(inbox.Initialized()) << "stays stopped without a user";
    EXPECT_FALSE(monitoring.Initialized());
    EXPECT_EQ(container.GetGlobalData().m_NoPrioDays, before.m_NoPrioDays) << "limits never loaded are not written";
}

// openView gets no timers to pass on, unlike the page and the dialog. The commit still stores 900
// in the user record, while the fixture's inbox timer, unknown to the view, keeps 120.
TEST_F(InboxTopic, AViewMadeFromItsClassHasNoTimers)
{
    auto opened = settingstest::openView<CInboxTimerView>();
    EXPECT_EQ(opened->text(IDC_MONITORING), QStringLiteral("60"));
    opened->setText(IDC_INTERVAL, QStringLiteral("900"));
    opened->commit();
    EXPECT_TRUE(opened->shown()) << "the view stays";
    EXPECT_EQ(container.GetUserData(QString()).m_InboxIntervalSeconds, 900);
    EXPECT_EQ(inbox.Interval(), 120u);
}

} // namespace inbox_timer_topic_test
