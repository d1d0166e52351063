// The network options topic over the user container's global record, and the day-limit rule that it
// shares with the inbox supervision topic.
#include "settings/tests/TopicFixture.h"

#include "base/UtilsStrings.h"
#include "settings/CInboxTimerUIBase.h"
#include "settings/CNetConfigUIBase.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

using settingstest::Opened;
using settingstest::TopicFixture;

namespace {

// Gives the global record a mixed set of switches and distinct day counts (60, 30, 45, and 7 and 2
// from the base), so a value shown in the wrong field is noticed.
class NetConfigTopic : public TopicFixture
{
protected:
    void SetUp() override
    {
        TopicFixture::SetUp();
        // A reference into the container, so these assignments change the record that the topic
        // loads later.
        CGGlobalData& g = container.GetGlobalData();
        g.m_Logging = 1;
        g.m_UseWindowsLogin = 0;
        g.m_LoginFlag1 = 0;
        g.m_ProtestNotesInUse = 0;
        g.m_RemoveFinished = 1;
        g.m_FinishedDays = 60;
        g.m_RemoveDeleted = 0;
        g.m_DeletedDays = 30;
        g.m_DocWorkflowActive = 1;
        g.m_RemoveDocLogs = 0;
        g.m_DocLogDays = 45;
    }
    // Compares the options field by field. A field left out here can change without the read-only
    // test noticing, so an option added to the topic belongs in this list too.
    static bool same(const CGGlobalData& a, const CGGlobalData& b)
    {
        return a.m_Logging == b.m_Logging && a.m_UseWindowsLogin == b.m_UseWindowsLogin
            && a.m_LoginFlag1 == b.m_LoginFlag1 && a.m_ProtestNotesInUse == b.m_ProtestNotesInUse
            && a.m_RemoveFinished == b.m_RemoveFinished && a.m_RemoveDeleted == b.m_RemoveDeleted
            && a.m_FinishedDays == b.m_FinishedDays && a.m_DeletedDays == b.m_DeletedDays
            && a.m_CheckNoPrio == b.m_CheckNoPrio && a.m_CheckWithPrio == b.m_CheckWithPrio
            && a.m_NoPrioDays == b.m_NoPrioDays && a.m_WithPrioDays == b.m_WithPrioDays
            && a.m_DocWorkflowActive == b.m_DocWorkflowActive && a.m_RemoveDocLogs == b.m_RemoveDocLogs
            && a.m_DocLogDays == b.m_DocLogDays;
    }
};

// Runs the event loop until done answers true; false when it never does.
template<class Done> bool waitFor(Done done)
{
    // Two minutes in milliseconds, a limit for a hanging run only; the loop ends as soon as the
    // condition holds.
    QDeadlineTimer deadline(120000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        // Handles pending events for at most 20 ms at a time, so the condition is tested again
        // soon even when events keep coming.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The check boxes of the network topic, used where one statement has to hold for the whole set:
// the state for a new record and the disabled state when read-only.
const int kChecks[] = {1447, 2718, 2475, 1168, 1174, 2682, 2683, 1181, 2720, 2723};

} // namespace

// Loads a known record, changes it through the controls and reads it back after the commit. Each
// click toggles, so the expected results depend on the switches chosen in SetUp.
TEST_F(NetConfigTopic, LoadAndCommitCarryEveryOptionOfTheGlobalRecord)
{
    auto opened = settingstest::openDialog<CNetConfigDialog>();
    EXPECT_TRUE(opened->checked(1447));
    EXPECT_TRUE(opened->checked(1168));
    EXPECT_EQ(opened->text(1170), QStringLiteral("60"));
    EXPECT_EQ(opened->text(1183), QStringLiteral("45"));
    EXPECT_TRUE(opened->checked(2720)) << "login flag 2 clear";
    EXPECT_TRUE(opened->enabled(2475)) << "editable unless read-only";
    EXPECT_TRUE(opened->enabled(1183) && opened->enabled(1181)) << "the workflow is on";

    opened->click(2475);
    // Starts checked because m_LoginFlag1 is 0; clearing the box therefore stores 1.
    opened->click(2720);
    opened->click(2723);
    opened->click(1174);
    opened->setText(1176, QStringLiteral("400"));
    opened->setText(1170, QStringLiteral("2000")); // clamped when stored
    opened->click(1181);
    opened->setText(1183, QStringLiteral("90"));
    // Switches on the second day check beside the first. Equal limits, 9 and 9, are accepted, so
    // the commit goes through.
    opened->click(2683);
    opened->setText(2684, QStringLiteral("9"));
    opened->setText(2685, QStringLiteral("9"));
    opened->commit();
    EXPECT_FALSE(opened->shown());

    const CGGlobalData& g = container.GetGlobalData();
    EXPECT_EQ(g.m_UseWindowsLogin, 1);
    EXPECT_EQ(g.m_LoginFlag1, 1) << "2720 shows the inverse";
    EXPECT_EQ(g.m_ProtestNotesInUse, 1);
    EXPECT_EQ(g.m_RemoveDeleted, 1);
    EXPECT_EQ(g.m_DeletedDays, 400);
    // 2000 was entered and 990 is the upper bound, whereas the 400 deleted days lie within range
    // and are stored as typed.
    EXPECT_EQ(g.m_FinishedDays, 990);
    EXPECT_EQ(g.m_RemoveDocLogs, 1);
    EXPECT_EQ(g.m_DocLogDays, 90);
    EXPECT_EQ(g.m_CheckWithPrio, 1);
    EXPECT_EQ(g.m_NoPrioDays, 9);
    EXPECT_EQ(g.m_WithPrioDays, 9);

    // A new record: 2720 set, every other check clear.
    container.GetGlobalData() = CGGlobalData();
    auto fresh = settingstest::openPage<CNetConfigPropPage>();
    // In a default record the login flag is 0, and its inverted display makes 2720 the one checked
    // box.
    for (int id : kChecks) EXPECT_EQ(fresh->checked(id), id == 2720) << id;
}

// Two levels of dependency: 1447 enables the group as a whole, and within it each day field is
// writable only while its own check, 1168 or 1174, is set.
TEST_F(NetConfigTopic, DependentGroupsFollowTheirSwitches)
{
    container.GetGlobalData().m_Logging = 0;
    auto opened = settingstest::openPage<CNetConfigPropPage>();
    EXPECT_FALSE(opened->enabled(1168));
    EXPECT_FALSE(opened->enabled(1176));
    opened->click(1447);
    EXPECT_TRUE(opened->enabled(1168));
    EXPECT_FALSE(opened->control<QLineEdit>(1170)->isReadOnly()) << "finished days checked";
    EXPECT_TRUE(opened->control<QLineEdit>(1176)->isReadOnly()) << "deleted days not checked";
    opened->click(1174);
    EXPECT_FALSE(opened->control<QLineEdit>(1176)->isReadOnly());
    // The workflow was on from SetUp, so this click turns it off and the document log controls go
    // with it.
    opened->click(2718);
    EXPECT_FALSE(opened->enabled(1181)) << "the workflow is off";

    container.collaboration = false;
    // A second window is opened after collaboration is switched off, to see the topic load under
    // the new answer.
    auto plain = settingstest::openDialog<CNetConfigDialog>();
    for (int id : {2718, 2675, 1181, 1183}) EXPECT_FALSE(plain->enabled(id)) << id;
    for (int id : {2676, 2677}) EXPECT_FALSE(plain->visible(id)) << id;
}

// Tries the two causes of read-only one at a time: the container's answer and the topic's own
// switch. In both, the values are displayed and the dialog closes, but the record must stay as it
// was.
TEST_F(NetConfigTopic, ReadOnlyIsADisplayAndLeavesTheRecord)
{
    for (bool bySwitch : {true, false}) {
        SCOPED_TRACE(bySwitch ? "m_bReadOnly" : "global settings read-only");
        // The inverse of the loop value, so just one of the two causes is active in a pass.
        container.readOnly = !bySwitch;
        const CGGlobalData before = container.GetGlobalData();
        // The host object is used directly because the test has to reach the dialog's members
        // before and after loading.
        settingstest::OpenedDialog<CNetConfigDialog> opened;
        if (bySwitch) {
            // The switch is set before the window is made.
            opened.dialog.m_bReadOnly = true;
            opened.dialog.OnInitialUpdate();
        }
        for (int id : kChecks) EXPECT_FALSE(opened.enabled(id)) << id;
        EXPECT_EQ(opened.text(1170), QStringLiteral("60")) << "the values are shown";
        opened.dialog.m_LoginFlag4 = 1;
        // Set by code, which works although the topic is read-only. The unchanged record thus
        // shows that the commit itself holds back, not merely that a user could not type.
        opened.setText(1170, QStringLiteral("100"));
        opened.commit();
        EXPECT_FALSE(opened.shown()) << "the dialog still ends";
        EXPECT_TRUE(same(container.GetGlobalData(), before));
    }
}

TEST_F(NetConfigTopic, WithoutAGlobalRecordNothingLoadsOrCommits)
{
    // The fixture's container still exists with logging set to 1, but is no longer registered. The
    // unchecked 1447 below shows that nothing was loaded from it.
    users::RegisterUserContainer(nullptr);
    auto opened = settingstest::openDialog<CNetConfigDialog>();
    EXPECT_TRUE(opened->checked(2720)) << "the members' initial values";
    EXPECT_FALSE(opened->checked(1447));
    opened->commit();
    EXPECT_FALSE(opened->shown());
}

// Both topics check the two day limits the same way when their controls are read back.
TEST_F(NetConfigTopic, TheDayLimitRuleOfBothTopics)
{
    // A pair is refused only when both checks are on and the no-priority days are fewer than the
    // priority days. 3 and 5 fail with both checks but pass with either one alone. Clamping comes
    // first: 120 becomes 99, which equals the other limit and passes.
    const struct
    {
        bool noPrio, withPrio;
        const char *noPrioDays, *withPrioDays;
        bool accepted;
    } cases[] = {
        {true, true, "3", "5", false}, {true, true, "5", "5", true}, {true, false, "3", "5", true},
        {false, true, "3", "5", true}, {true, true, "120", "99", true}, // both clamped to 99
    };
    CInboxTimerEx inbox;
    CInboxTimer monitoring;
    const QString warning = Utils::LoadStringA(settings::DayLimits::kWarning);
    // Every text contains the empty string, so an empty warning would make the contains() check
    // below pass for any prompt.
    ASSERT_FALSE(warning.isEmpty());
    for (bool inboxTopic : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(inboxTopic ? "inbox topic " : "network topic ") + c.noPrioDays + "/"
                + c.withPrioDays + (c.noPrio ? " no-prio on" : "") + (c.withPrio ? " prio on" : ""));
            CGGlobalData& g = container.GetGlobalData();
            g.m_CheckNoPrio = c.noPrio;
            g.m_CheckWithPrio = c.withPrio;
            // Neither 10 nor 1 appears in the cases, so finding them after a refusal proves that
            // nothing was written.
            g.m_NoPrioDays = 10;
            g.m_WithPrioDays = 1;
            // Drops the prompts of earlier cases, since one refusal is counted as exactly one
            // prompt.
            sink.clear();
            std::unique_ptr<Opened> opened;
            if (inboxTopic)
                opened = settingstest::openDialog<CInboxTimerDialog>(inbox, monitoring);
            else
                opened = settingstest::openDialog<CNetConfigDialog>();
            opened->setText(2684, QString::fromLatin1(c.noPrioDays));
            opened->setText(2685, QString::fromLatin1(c.withPrioDays));
            opened->commit();
            // A refused commit leaves the dialog open for correction.
            EXPECT_EQ(opened->shown(), !c.accepted);
            if (c.accepted) {
                EXPECT_TRUE(sink.prompts().isEmpty());
                // Repeats the upper bound of 99, which matters for the entry of 120; the priority
                // days in the table are within it and are compared as typed.
                EXPECT_EQ(g.m_NoPrioDays, qMin(99, QByteArray(c.noPrioDays).toInt()));
                EXPECT_EQ(g.m_WithPrioDays, QByteArray(c.withPrioDays).toInt());
            } else {
                ASSERT_EQ(sink.prompts().size(), 1);
                EXPECT_EQ(sink.last().kind, QStringLiteral("warning"));
                EXPECT_TRUE(sink.last().text.contains(warning)) << sink.last().text.toStdString();
                EXPECT_EQ(g.m_NoPrioDays, 10) << "nothing written";
                EXPECT_EQ(g.m_WithPrioDays, 1);
                EXPECT_EQ(opened->text(2684), QStringLiteral("3")) << "the values entered stay";
            }
        }
    }
}

TEST_F(NetConfigTopic, FieldsCheckThemselvesWhenTheyLoseTheFocus)
{
    auto opened = settingstest::openDialog<CNetConfigDialog>();
    QWidget* window = opened->topic()->window();
    QApplication::setActiveWindow(window);
    // Focus changes take effect only in an active window, and activation arrives through the event
    // loop, so it has to be awaited.
    ASSERT_TRUE(waitFor([&] { return window->isActiveWindow(); }));
    // Moves the focus and waits until it has arrived, so that the field left behind has lost it
    // before the next step.
    auto focus = [&](int id) {
        QWidget* w = opened->control(id);
        w->setFocus();
        return waitFor([&] { return w->hasFocus(); });
    };

    // The display of the no-priority days follows the field; a check changed meanwhile stays.
    opened->click(2723);
    // The field must hold the focus first, because its check runs when it loses it.
    ASSERT_TRUE(focus(2684));
    opened->setText(2684, QStringLiteral("42"));
    ASSERT_TRUE(focus(2685));
    EXPECT_EQ(opened->text(2675), QStringLiteral("42"));
    EXPECT_TRUE(opened->checked(2723));

    // Out of range: the nearest bound when the focus goes to another field, as typed towards Cancel.
    ASSERT_TRUE(focus(1170));
    opened->setText(1170, QStringLiteral("10"));
    // Here the corrected text is awaited rather than the focus: 10 is below the lower bound and
    // becomes 30.
    opened->control(1176)->setFocus();
    EXPECT_TRUE(waitFor([&] { return opened->text(1170) == QStringLiteral("30"); }));
    ASSERT_TRUE(focus(1170));
    opened->setText(1170, QStringLiteral("10"));
    ASSERT_TRUE(focus(DlgId::IDCANCEL));
    // Gives a late correction the chance to run, so the 10 that remains shows that moving to
    // Cancel does not correct the field.
    QCoreApplication::processEvents();
    EXPECT_EQ(opened->text(1170), QStringLiteral("10"));
}

// Both templates carry every control the topics exchange, in each language module and in the view host.
TEST_F(NetConfigTopic, TheTemplatesOfBothLanguagesHoldEveryControl)
{
    for (const char* name : {"/Resource.rcc", "/Resource_DE.rcc"}) {
        SCOPED_TRACE(name);
        auto language = platform::ResourceModule::open(testsupport::binaryDir() + name);
        ASSERT_TRUE(language);
        // From here on, windows and texts come from this language, so the module must be set
        // before the forms are opened.
        platform::ResourceModule::setCurrent(language.get());
        ASSERT_FALSE(Utils::LoadStringA(settings::DayLimits::kWarning).isEmpty());
        CInboxTimerEx inbox;
        CInboxTimer monitoring;
        // All four forms load while the record still holds 7. Dialogs come first and views last,
        // which the indexes 0 and 3 below rely on.
        std::unique_ptr<Opened> forms[] = {settingstest::openDialog<CInboxTimerDialog>(inbox, monitoring),
            settingstest::openDialog<CNetConfigDialog>(), settingstest::openView<CInboxTimerView>(),
            settingstest::openView<CNetConfigView>()};
        for (auto& form : forms) {
            EXPECT_EQ(form->text(2684), QStringLiteral("7")) << "loaded";
            form->setText(2684, QStringLiteral("8"));
            form->commit();
            EXPECT_EQ(container.GetGlobalData().m_NoPrioDays, 8) << "every control read back";
            // Back to 7, so that the 8 found for the next form was written by that form.
            container.GetGlobalData().m_NoPrioDays = 7;
        }
        EXPECT_FALSE(forms[0]->shown());
        EXPECT_TRUE(forms[3]->shown()) << "a view stays";
        // setCurrent was given a plain pointer to this pass's module, which is destroyed when the
        // pass ends; the fixture's module takes its place before that.
        platform::ResourceModule::setCurrent(module.get());
    }
}
