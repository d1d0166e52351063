// The mail settings and automatic sending topics in their three hosts: what they show of the record,
// what a commit changes in memory, and the inbox timer.
#include "base/UtilsStrings.h"
#include "history/CInboxTimer.h"
#include "mail/CDlgEmailSendAutoUIBase.h"
#include "mail/CEmailCfgUIBase.h"
#include "mail/tests/MailTopicFixture.h"

#include <QComboBox>

using namespace mailtest;

namespace {

using Cfg = CEmailCfgDialog;
using Auto = CDlgEmailSendAutoDialog;

// Runs the same checks against a topic whether it is hosted by a page, a dialog or a view, by way
// of a table of factories for each topic. A test writes fields of the logged-in user's record
// through anna(), opens a form on them, works its controls, commits and reads the record back. The
// form is destroyed before the timer and the owner it may refer to, because it is declared after
// them. The tests on the check interval also follow the CInboxTimer given to the page and the
// dialog.
struct Form
{
    // Shown in failure traces, and also compared with "view" by the interval tests, so renaming
    // that entry changes which checks run.
    const char* name;
    // The timer stays with the caller and may be null: AutomaticSending passes nullptr, and the
    // entries of kAutoForms ignore the argument.
    std::function<std::unique_ptr<Opened>(CInboxTimer*)> open;
};
// The view's entry drops the timer, so a commit there must leave the caller's timer as it was.
const Form kCfgForms[] = {
    {"page", [](CInboxTimer* t) { return std::make_unique<OpenedPage<CEmailCfgPropPage>>(t, false); }},
    {"dialog", [](CInboxTimer* t) { return std::make_unique<OpenedDialog<CEmailCfgDialog>>(t, false); }},
    {"view", [](CInboxTimer*) { return std::make_unique<OpenedView<CEmailCfgView>>(); }},
};
const Form kAutoForms[] = {
    {"page", [](CInboxTimer*) { return std::make_unique<OpenedPage<CDlgEmailSendAutoPropPage>>(); }},
    {"dialog", [](CInboxTimer*) { return std::make_unique<OpenedDialog<CDlgEmailSendAutoDialog>>(); }},
    {"view", [](CInboxTimer*) { return std::make_unique<OpenedView<CDlgEmailSendAutoView>>(); }},
};

using MailTopics = Fixture;

TEST_F(MailTopics, IntervalOffShowsOneAndCommitsZero)
{
    // Declared outside the loop so that it outlives each timer initialised with it.
    QObject owner;
    for (const Form& f : kCfgForms) {
        SCOPED_TRACE(f.name);
        CInboxTimer timer;
        // The timer has to be running before the commit; otherwise the final Initialized() check
        // would pass without the commit having stopped anything.
        timer.Init(owner, 300);
        anna().m_EmailInCheckMin = 0;
        auto form = f.open(&timer);
        EXPECT_FALSE(form->checked(Cfg::IDC_CHECK));
        // A stored 0 means off and shows as an unchecked box with 1 in the field. The commit must
        // go by the box, or that 1 would be stored and switch the check on.
        EXPECT_EQ(form->text(Cfg::IDC_INTERVAL), "1");
        if (std::string(f.name) != "view") {
            EXPECT_TRUE(form->control<QLineEdit>(Cfg::IDC_INTERVAL)->isReadOnly());
        }
        form->commit();
        EXPECT_EQ(anna().m_EmailInCheckMin, 0);
        if (std::string(f.name) != "view") {
            EXPECT_FALSE(timer.Initialized()) << "the check is off";
        }
    }
}

TEST_F(MailTopics, IntervalCommitAndRange)
{
    QObject owner;
    for (const Form& f : kCfgForms) {
        SCOPED_TRACE(f.name);
        CInboxTimer timer;
        // 30 matches neither the stored 5 minutes (300) nor the entered 12 (720), so an untouched
        // timer can be told from one that a commit has set.
        timer.Init(owner, 30);
        anna().m_EmailInCheckMin = 5;
        {
            auto form = f.open(&timer);
            EXPECT_TRUE(form->checked(Cfg::IDC_CHECK));
            // A refused commit leaves the record at 5 and the form usable: the same form then
            // accepts 12, which gives the timer 12 * 60 = 720.
            form->setText(Cfg::IDC_INTERVAL, "2500");
            form->commit();
            EXPECT_EQ(anna().m_EmailInCheckMin, 5) << "out of range: nothing committed";
            form->setText(Cfg::IDC_INTERVAL, "12");
            form->commit();
            EXPECT_EQ(anna().m_EmailInCheckMin, 12);
        }
        if (std::string(f.name) == "view") {
            EXPECT_EQ(timer.Interval(), 30u) << "the view has no timer";
        } else {
            EXPECT_EQ(timer.Interval(), 12u * 60u);
        }
    }
}

// This is why the interval tests skip the read-only check for the view, although they still read
// and set the field's text there.
TEST_F(MailTopics, ViewHidesTheIntervalGroup)
{
    OpenedView<CEmailCfgView> form;
    EXPECT_FALSE(form.visible(Cfg::IDC_CHECK));
    EXPECT_FALSE(form.visible(Cfg::IDC_INTERVAL));
}

TEST_F(MailTopics, ImportOptionsAndLastImport)
{
    QObject owner;
    for (const Form& f : kCfgForms) {
        SCOPED_TRACE(f.name);
        CInboxTimer timer;
        anna().m_EmailInCheckMin = 10;
        // Set again for each host, because the previous pass left {1, 0}. With {0, 0} the second
        // option shows as checked; clicking the first disables it and stores 1 in element 0.
        anna().m_ImportFromReadEmails = {0, 0};
        anna().m_LastEmailImport = 45000.5;
        {
            auto form = f.open(&timer);
            EXPECT_TRUE(form->checked(Cfg::IDC_IMPORT_B));
            form->click(Cfg::IDC_IMPORT_A);
            EXPECT_FALSE(form->enabled(Cfg::IDC_IMPORT_B));
            // The form was opened on 45000.5. If the commit wrote back the value it had loaded,
            // this newer import time would be lost.
            anna().m_LastEmailImport = 45001.0; // an import while the topic is open
            form->commit();
        }
        EXPECT_EQ(anna().m_ImportFromReadEmails, (std::array<int, 2> {1, 0})) << "bit 1 follows 2631";
        EXPECT_EQ(anna().m_LastEmailImport, 45001.0) << "never overwritten without the reset";
        {
            // Opened afresh, so the reset is the one change made in this form; its commit is what
            // brings the time to 0.
            auto form = f.open(&timer);
            form->click(Cfg::IDC_RESET_LAST_IMPORT);
            form->commit();
        }
        EXPECT_EQ(anna().m_LastEmailImport, 0.0);
    }
}

TEST_F(MailTopics, PasswordButtonTakesANewPasswordTypedTwice)
{
    for (const Form& f : kCfgForms) {
        SCOPED_TRACE(f.name);
        CInboxTimer timer;
        // Restored for each host: the previous pass left the new password in the record, and the
        // last check would then pass without a commit.
        anna().m_Password = QStringLiteral("Old-pw-1");
        // Must exist before the click. It makes the sink show the real dialog, and its timer fills
        // in the fields while click() is still inside the dialog's loop.
        PasswordTyper typer(sink, {{"Fresh-pw-2", "Fresh-pw-2"}});
        {
            auto form = f.open(&timer);
            form->click(Cfg::IDC_CHANGE_PASSWORD);
            EXPECT_EQ(typer.captions, QStringList {Utils::LoadStringA(Cfg::IDS_PASSWORD_TITLE)});
            EXPECT_TRUE(typer.firstFieldEditable);
            EXPECT_EQ(typer.cancelled, 0);
            EXPECT_EQ(form->text(Cfg::IDC_PASSWORD), "Fresh-pw-2");
            form->commit();
        }
        EXPECT_EQ(anna().m_Password, "Fresh-pw-2");
    }
}

TEST_F(MailTopics, InterfaceChangeResetsTheCheckState)
{
    anna().m_EmailInterface = 1;
    // A value other than -1, so that the reset after a changed interface can be seen.
    anna().m_MailTestState = 1;
    {
        OpenedDialog<CEmailCfgDialog> form(nullptr, false);
        EXPECT_FALSE(form.enabled(Cfg::IDC_MAPI)) << "no mail client here";
        EXPECT_TRUE(form.enabled(Cfg::IDC_SERVERS));
        form.commit();
    }
    EXPECT_EQ(anna().m_MailTestState, 1) << "unchanged interface";
    // 0 selects IDC_MAPI, which shows as checked even though the button is disabled for want of a
    // mail client. Clicking IDC_SMTP stores 1.
    anna().m_EmailInterface = 0;
    {
        OpenedDialog<CEmailCfgDialog> form(nullptr, false);
        EXPECT_TRUE(form.checked(Cfg::IDC_MAPI));
        EXPECT_FALSE(form.enabled(Cfg::IDC_SERVERS));
        form.click(Cfg::IDC_SMTP);
        EXPECT_TRUE(form.enabled(Cfg::IDC_SERVERS));
        form.commit();
    }
    EXPECT_EQ(anna().m_MailTestState, -1);
    EXPECT_EQ(anna().m_EmailInterface, 1);
}

TEST_F(MailTopics, AutomaticSending)
{
    struct Case
    {
        // Stored values outside the choices are replaced: way 7 shows as 2 and index 7 as 0. The
        // commit then writes the shown values, so the bad ones do not survive it.
        int storedWay, storedIndex;
        int shownWay, shownIndex;
    } cases[] = {{0, 1, 0, 1}, {7, 7, 2, 0}, {1, 0, 1, 0}};
    for (const Form& f : kAutoForms) {
        for (const Case& c : cases) {
            SCOPED_TRACE(f.name);
            anna().m_EmailAutoLanOrEmail = c.storedWay;
            anna().m_EmailAutoToIndex = c.storedIndex;
            anna().m_HeaderOptions = 2;
            auto form = f.open(nullptr);
            // The position in this array is the stored number of the way, so the order must not
            // change.
            const int ways[] = {Auto::IDC_WAY, Auto::IDC_WAY_LAN, Auto::IDC_WAY_MAIL};
            EXPECT_TRUE(form->checked(ways[c.shownWay]));
            EXPECT_EQ(form->control<QComboBox>(Auto::IDC_RECIPIENT)->currentIndex(), c.shownIndex);
            EXPECT_EQ(form->control<QComboBox>(Auto::IDC_HEADER_OPTIONS)->currentIndex(), 0);
            form->commit();
            EXPECT_EQ(anna().m_HeaderOptions, 0) << "a mode not chosen again is set back";
            EXPECT_EQ(anna().m_EmailAutoLanOrEmail, c.shownWay);
            EXPECT_EQ(anna().m_EmailAutoToIndex, c.shownIndex);
        }
    }
}

TEST_F(MailTopics, MailOnlyKeepsTheStoredWay)
{
    // 1 is the LAN way. Mail-only mode overrides it in what the dialog reports, but OnOK() must
    // leave the record at 1.
    anna().m_EmailAutoLanOrEmail = 1;
    CDlgEmailSendAutoDialog dialog;
    dialog.SetEmailOnly(true);
    ASSERT_TRUE(dialog.Create());
    EXPECT_TRUE(dialog.IsSendEmail());
    EXPECT_FALSE(dialog.IsSendLan());
    EXPECT_FALSE(GetDlgItem(&dialog, Auto::IDC_WAY)->isEnabled());
    dialog.OnOK();
    EXPECT_EQ(anna().m_EmailAutoLanOrEmail, 1);
    // Way 0 stands for both roads, so both questions answer yes.
    dialog.m_Way = 0;
    EXPECT_TRUE(dialog.IsSendLan());
    EXPECT_TRUE(dialog.IsSendEmail());
}

} // namespace
