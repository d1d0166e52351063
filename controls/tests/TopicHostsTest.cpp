// One test topic on one template in the three hosts: load and commit order, the host table, captions,
// failed checks, reloads, nobody logged in, and handlers that throw CUserException.
#include "controls/CPropertySheet.h"
#include "controls/TTabWnd.h"
#include "controls/TVisualFramework.h"
#include "controls/tests/ControlsFixture.h"
#include "controls/tests/OpenedTopic.h"
#include "controls/tests/TestTopic.h"
#include "platform/GuiBridge.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

enum class Host { Page, Dialog, View, PlainView };

const char* hostName(Host host)
{
    switch (host) {
    case Host::Page: return "page";
    case Host::Dialog: return "dialog";
    case Host::View: return "view";
    case Host::PlainView: return "plain view";
    }
    return "";
}

using OpenedTopic = topictest::Opened;
using topictest::OpenedDialog;
using topictest::OpenedPage;
using topictest::OpenedView;

// Opens the record topic on the chosen host behind one common interface, so a test can loop over
// the hosts. The final return is reached only by a value outside the enum.
std::unique_ptr<OpenedTopic> open(Host host)
{
    switch (host) {
    case Host::Page: return std::make_unique<OpenedPage<CRecordPropPage>>();
    case Host::Dialog: return std::make_unique<OpenedDialog<CRecordDialog>>();
    case Host::View: return std::make_unique<OpenedView<CRecordView>>();
    case Host::PlainView: return std::make_unique<OpenedView<CRecordPlainView>>();
    }
    return nullptr;
}

// Both view hosts open the same class here, because the leaky topic has no variant over the plain
// form view.
std::unique_ptr<OpenedTopic> openLeaky(Host host)
{
    switch (host) {
    case Host::Page: return std::make_unique<OpenedPage<CLeakyPropPage>>();
    case Host::Dialog: return std::make_unique<OpenedDialog<CLeakyDialog>>();
    case Host::View:
    case Host::PlainView: return std::make_unique<OpenedView<CLeakyView>>();
    }
    return nullptr;
}

// RecordTopicState is a side base of the topic, so it takes a dynamic_cast to get from the host's
// object to it. The result is dereferenced at once: the opened topic must derive from
// CRecordTopic.
const RecordTopicState& state(const OpenedTopic& opened)
{
    return *dynamic_cast<const RecordTopicState*>(opened.topic());
}

const Host kHosts[] = {Host::Page, Host::Dialog, Host::View, Host::PlainView};

} // namespace

// Gives each test a logged-in user's record and a sink that collects prompts. Each guard is
// declared after the object it points to, so it is destroyed first and never outlives that object.
class TopicHostsTest : public ControlsTest
{
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        // The record starts active, so a loaded form has its look-up button enabled, and every
        // value differs from the topic's own defaults.
        book.record = {QStringLiteral("Ada"), 7, 1, QDate(2026, 3, 1), 0};
    }

    TopicRecordBook book;
    platform::ServiceGuard<TopicRecordBook> bookGuard {&book};
    platform::RecordingSink sink;
    platform::SinkGuard sinkGuard {&sink};
};

// Compares the whole trace on each host, so an extra, lost or swapped exchange fails even when the
// final values are right.
TEST_F(TopicHostsTest, LoadAndCommitRunInTheSameOrderOnEveryHost)
{
    // The controls are first written with the topic's own values, then the record is read, then
    // the controls are written again with what was loaded.
    const QStringList load {"show", "record", "show"};
    // The controls are read and checked before the record is asked for, so a failed check cannot
    // leave a half-written record.
    const QStringList commit {"save", "record", "write"};
    struct Row
    {
        Host host;
        QStringList load; // the hosts' own initialisation may write the controls once more first
        QStringList commit; // after the topic's commit: what the host does next
        bool okShown;
        bool cancelShown;
        bool shownAfterCommit;
    };
    // Put together, a page commit traces save, save, record, write, show, while a dialog commit
    // traces save, record, write, save. The views add nothing to either order.
    const Row rows[] = {
        {Host::Page, QStringList {"show"} + load, QStringList {"save"} + commit + QStringList {"show"}, false, false,
            true},
        {Host::Dialog, QStringList {"show"} + load, commit + QStringList {"save"}, true, true, false},
        {Host::View, load, commit, true, false, true},
        {Host::PlainView, load, commit, true, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(hostName(row.host));
        // The host before this one left its steps in the trace and Grace, 12 and one commit in the
        // record, so both are reset before the next form opens.
        book.trace.clear();
        book.record = {QStringLiteral("Ada"), 7, 1, QDate(2026, 3, 1), 0};
        auto opened = open(row.host);
        EXPECT_EQ(book.trace, row.load);
        EXPECT_EQ(opened->edit(IDC_NAME)->text(), QStringLiteral("Ada"));
        EXPECT_EQ(opened->edit(IDC_COUNT)->text(), QStringLiteral("7"));
        EXPECT_TRUE(opened->control<QCheckBox>(IDC_ACTIVE)->isChecked());
        EXPECT_EQ(opened->control<QDateEdit>(IDC_UNTIL)->date(), QDate(2026, 3, 1));
        EXPECT_TRUE(opened->control<QWidget>(IDC_LOOKUP)->isEnabled()) << "enabled by the loaded value";
        // isVisibleTo asks whether the button would show with its topic, so the answer does not
        // depend on the window being on screen.
        EXPECT_EQ(opened->control<QWidget>(DlgId::IDOK)->isVisibleTo(opened->topic()), row.okShown);
        EXPECT_EQ(opened->control<QWidget>(DlgId::IDCANCEL)->isVisibleTo(opened->topic()), row.cancelShown);

        opened->edit(IDC_NAME)->setText(QStringLiteral("Grace"));
        opened->edit(IDC_COUNT)->setText(QStringLiteral("12"));
        // Drops the steps of opening, so that what follows is the commit alone.
        book.trace.clear();
        opened->commit();
        EXPECT_EQ(book.trace, row.commit);
        EXPECT_EQ(book.record.name, QStringLiteral("Grace"));
        EXPECT_EQ(book.record.count, 12);
        // The page and the dialog read their controls twice, yet the record must be written once.
        EXPECT_EQ(book.record.commits, 1);
        EXPECT_EQ(opened->shown(), row.shownAfterCommit);
        if (row.host == Host::Dialog) {
            EXPECT_EQ(static_cast<CUIDialog*>(opened->topic())->result(), int(DlgId::IDOK));
        }
    }
}

// Edits stay in the controls until a commit, so cancelling has nothing to undo in the record. The
// views stay open on cancel, while the page and the dialog end.
TEST_F(TopicHostsTest, CancelEndsThePageAndTheDialogWithoutACommitAndLeavesTheView)
{
    for (Host host : kHosts) {
        SCOPED_TRACE(hostName(host));
        auto opened = open(host);
        opened->edit(IDC_NAME)->setText(QStringLiteral("Grace"));
        opened->cancel();
        EXPECT_EQ(book.record.name, QStringLiteral("Ada"));
        EXPECT_EQ(book.record.commits, 0);
        EXPECT_EQ(opened->shown(), host == Host::View || host == Host::PlainView);
        if (host == Host::Dialog) {
            EXPECT_EQ(static_cast<CUIDialog*>(opened->topic())->result(), int(DlgId::IDCANCEL));
        }
    }
}

// The shown title is what follows the last "::". A path that ends in the separator therefore gives
// an empty title, and one without a separator is shown whole.
TEST_F(TopicHostsTest, ADialogShowsTheLastLevelOfItsCaptionPath)
{
    struct Case
    {
        const char* caption;
        const char* shown;
    };
    const Case cases[] = {
        {"A::B::C", "C"},
        {"Plain", "Plain"},
        {"Ends::", ""},
        {"::Lead", "Lead"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CUIDialog::LastCaptionLevel(QString::fromUtf8(c.caption)), QString::fromUtf8(c.shown)) << c.caption;

    // The same template caption ends up as the last level on the dialog and as the full path on
    // the page.
    OpenedDialog<CRecordDialog> dialog;
    EXPECT_EQ(dialog.dialog.windowTitle(), QStringLiteral("Record"));
    OpenedPage<CRecordPropPage> page;
    EXPECT_EQ(page.page->GetCaption(), QStringLiteral("Topics::Test::Record")) << "a sheet files the page by the path";
}

// A bare page host answers false from OnInitDialog and hides its OK and Cancel; with a topic on
// top the answer becomes true.
TEST_F(TopicHostsTest, ThePageHostAloneAnswersFalseATopicPageTrue)
{
    CUIPropertyPage bare(kRecordTemplate, 0);
    ASSERT_TRUE(bare.CreatePage());
    EXPECT_FALSE(bare.OnInitDialog());
    EXPECT_FALSE(GetDlgItem(&bare, DlgId::IDOK)->isVisibleTo(&bare));
    EXPECT_FALSE(GetDlgItem(&bare, DlgId::IDCANCEL)->isVisibleTo(&bare));

    CRecordPropPage topic;
    ASSERT_TRUE(topic.CreatePage());
    // Called through the host's type, as on the bare page, so that the difference in the answer
    // comes from the topic and not from the call.
    EXPECT_TRUE(static_cast<CUIPropertyPage&>(topic).OnInitDialog());
}

TEST_F(TopicHostsTest, AViewCommitsOnEveryOkAndStays)
{
    OpenedView<CRecordView> view;
    view.edit(IDC_NAME)->setText(QStringLiteral("Grace"));
    view.commit();
    view.edit(IDC_NAME)->setText(QStringLiteral("Hedy"));
    view.commit();
    EXPECT_EQ(book.record.commits, 2);
    EXPECT_EQ(book.record.name, QStringLiteral("Hedy"));
    EXPECT_TRUE(view.shown());
}

// The name is exchanged before the count, so Grace has already reached the topic's member when the
// count fails. The record must still say Ada, because only Commit copies the members into it.
TEST_F(TopicHostsTest, AFailedCheckLeavesTheRecordAndTheFormOpen)
{
    struct Case
    {
        int id;
        const char* text;
    };
    // "250" and "-1" are numbers that the range check turns down; "seven" already fails when the
    // text is read as an int.
    const Case cases[] = {
        {IDC_COUNT, "250"}, // outside 0..99
        {IDC_COUNT, "seven"},
        {IDC_COUNT, "-1"},
    };
    for (Host host : kHosts) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(hostName(host)) + " " + c.text);
            // The sink keeps prompts across cases, so it is emptied to make the count of one below
            // belong to this case.
            sink.clear();
            auto opened = open(host);
            opened->edit(IDC_NAME)->setText(QStringLiteral("Grace"));
            opened->edit(c.id)->setText(QString::fromUtf8(c.text));
            opened->commit();
            EXPECT_EQ(book.record.commits, 0);
            EXPECT_EQ(book.record.name, QStringLiteral("Ada"));
            EXPECT_EQ(book.record.count, 7);
            EXPECT_TRUE(opened->shown());
            ASSERT_EQ(sink.prompts().size(), 1) << "the exchange's own message";
            EXPECT_EQ(sink.last().kind, QStringLiteral("warning"));
        }
    }
}

// A further initial update loads again from the record and throws away what the user typed,
// without committing it.
TEST_F(TopicHostsTest, AnInitialUpdateAfterEditsShowsTheRecordAgain)
{
    for (Host host : kHosts) {
        SCOPED_TRACE(hostName(host));
        auto opened = open(host);
        opened->edit(IDC_NAME)->setText(QStringLiteral("Grace"));
        opened->control<QCheckBox>(IDC_ACTIVE)->setChecked(false);
        // The form opened with 7, so an 8 after the update can only come from a new read of the
        // record, not from the values the topic already held.
        book.record.count = 8;
        opened->initialUpdate();
        EXPECT_EQ(opened->edit(IDC_NAME)->text(), QStringLiteral("Ada"));
        EXPECT_EQ(opened->edit(IDC_COUNT)->text(), QStringLiteral("8"));
        EXPECT_TRUE(opened->control<QCheckBox>(IDC_ACTIVE)->isChecked());
        EXPECT_EQ(book.record.commits, 0);
        book.record.count = 7;
    }
}

// Load and Commit both catch the CUserException, so the form keeps its defaults: an empty name, a
// count of 0 and not active, which leaves the look-up button disabled.
TEST_F(TopicHostsTest, WithNobodyLoggedInTheFormShowsItsOwnValuesAndWritesNothing)
{
    for (bool container : {true, false}) {
        std::unique_ptr<platform::ServiceGuard<TopicRecordBook>> noBook;
        // Installs no book for this round, so the record is refused for want of a container before
        // the login is looked at. The guard ends with the round and the fixture's book is back in
        // place.
        if (!container) noBook = std::make_unique<platform::ServiceGuard<TopicRecordBook>>(nullptr);
        book.loggedIn = false;
        for (Host host : kHosts) {
            SCOPED_TRACE(std::string(hostName(host)) + (container ? " logged off" : " no container"));
            auto opened = open(host);
            EXPECT_EQ(opened->edit(IDC_NAME)->text(), QString());
            EXPECT_EQ(opened->edit(IDC_COUNT)->text(), QStringLiteral("0"));
            EXPECT_FALSE(opened->control<QWidget>(IDC_LOOKUP)->isEnabled());
            opened->edit(IDC_NAME)->setText(QStringLiteral("Grace"));
            // Commit returns true even when the record was refused, so the dialog closes with IDOK
            // although nothing was written.
            opened->commit();
            EXPECT_EQ(book.record.name, QStringLiteral("Ada"));
            EXPECT_EQ(opened->shown(), host != Host::Dialog) << "the dialog still ends";
            if (host == Host::Dialog) {
                EXPECT_EQ(static_cast<CUIDialog*>(opened->topic())->result(), int(DlgId::IDOK));
            }
        }
        book.loggedIn = true;
    }
}

// The look-up handler lets the exception out, so this shows the hosts stopping it. Its two
// counters sit on either side of the throwing call, which tells a handler that was cut short from
// one that never ran.
TEST_F(TopicHostsTest, AHandlerThatThrowsUserExceptionEndsThereAndTheFormGoesOn)
{
    for (Host host : kHosts) {
        SCOPED_TRACE(hostName(host));
        book.record.active = 0;
        auto opened = open(host);
        auto* lookUp = opened->control<QPushButton>(IDC_LOOKUP);
        EXPECT_FALSE(lookUp->isEnabled());
        // The button must be enabled first, since click() does nothing on a disabled one. Ticking
        // the box enables it through the topic's own connection.
        opened->control<QCheckBox>(IDC_ACTIVE)->setChecked(true);
        EXPECT_TRUE(lookUp->isEnabled()) << "the notification reached its handler";

        book.loggedIn = false;
        // click() runs the handler before it returns, so an exception that got past the hosts
        // would surface right here.
        EXPECT_NO_THROW(lookUp->click());
        // Clicked from the event loop too, where an escaping exception would end the program.
        QTimer::singleShot(0, lookUp, &QAbstractButton::click);
        QCoreApplication::processEvents();
        // One direct click and one from the event loop make two starts, and neither got past the
        // refused record.
        EXPECT_EQ(state(*opened).lookUpsStarted, 2);
        EXPECT_EQ(state(*opened).lookUpsDone, 0);

        book.loggedIn = true;
        lookUp->click();
        opened->commit();
        EXPECT_EQ(book.record.commits, 1) << "the form still commits";
        // Cleared so that the next host's single commit is again counted as 1.
        book.record.commits = 0;
        book.record.active = 1;
    }
}

// The leaky Load throws before it sets its flag. The flag staying false shows that the load was
// cut short, while the form must open all the same.
TEST_F(TopicHostsTest, ALoadThatThrowsUserExceptionEndsThereAndTheFormOpens)
{
    book.loggedIn = false;
    for (Host host : kHosts) {
        SCOPED_TRACE(hostName(host));
        std::unique_ptr<OpenedTopic> opened;
        ASSERT_NO_THROW(opened = openLeaky(host));
        EXPECT_FALSE(state(*opened).loaded);
        EXPECT_TRUE(opened->shown());
        // Logging in after the failed load shows that the form is still usable: its commit now
        // gets the record and writes to it.
        book.loggedIn = true;
        opened->edit(IDC_NAME)->setText(QStringLiteral("Grace"));
        EXPECT_NO_THROW(opened->commit());
        EXPECT_EQ(book.record.name, QStringLiteral("Grace"));
        book.loggedIn = false;
        // The commit wrote Grace together with values that were never loaded, such as a count of
        // 0, so the whole record is put back for the next host.
        book.record = {QStringLiteral("Ada"), 7, 1, QDate(2026, 3, 1), 0};
    }
}

// The plain template has neither button, so neither host may rely on finding them when it sets up
// its form.
TEST_F(TopicHostsTest, ADialogWithoutOkOrCancelIsAccepted)
{
    CRecordDialog dialog(nullptr, kPlainTemplate);
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Plain record"));
    EXPECT_EQ(qobject_cast<QLineEdit*>(GetDlgItem(&dialog, IDC_NAME))->text(), QStringLiteral("Ada"));

    CUIPropertyPage page(kPlainTemplate, 0);
    EXPECT_TRUE(page.CreatePage());
}

// The sink decides whether a modal dialog is shown at all. When it answers in the user's place,
// DoModal returns that answer without loading the record.
TEST_F(TopicHostsTest, DoModalAsksTheBridgeAndShowsWhenTheSinkLetsIt)
{
    {
        CRecordDialog dialog;
        EXPECT_EQ(dialog.DoModal(), int(DlgId::IDCANCEL)) << "the sink's answer: the default button";
        ASSERT_EQ(sink.prompts().size(), 1);
        EXPECT_EQ(sink.last().source, QStringLiteral("CRecordDialog"));
        EXPECT_EQ(sink.last().kind, QStringLiteral("chooser"));
        EXPECT_EQ(sink.last().caption, QStringLiteral("Record"));
        EXPECT_TRUE(book.trace.isEmpty()) << "nobody saw it: nothing loaded";
        EXPECT_EQ(book.record.commits, 0);
    }
    // Takes over from the recording sink for the rest of the test, so the dialogs below really
    // run.
    platform::FunctionSink show([](const platform::Prompt&) { return platform::PromptSink::ShowToUser; });
    platform::SinkGuard showGuard(&show);
    {
        CRecordDialog dialog;
        // Queued before DoModal, which does not return until the dialog ends; the click is then
        // delivered by the dialog's own event loop.
        QTimer::singleShot(0, &dialog, [&dialog] {
            qobject_cast<QLineEdit*>(GetDlgItem(&dialog, IDC_NAME))->setText(QStringLiteral("Grace"));
            qobject_cast<QAbstractButton*>(GetDlgItem(&dialog, DlgId::IDOK))->click();
        });
        EXPECT_EQ(dialog.DoModal(), int(DlgId::IDOK));
        EXPECT_EQ(book.record.name, QStringLiteral("Grace"));
        EXPECT_EQ(book.record.commits, 1);
    }
    {
        CRecordDialog dialog;
        QTimer::singleShot(
            0, &dialog, [&dialog] { qobject_cast<QAbstractButton*>(GetDlgItem(&dialog, DlgId::IDCANCEL))->click(); });
        EXPECT_EQ(dialog.DoModal(), int(DlgId::IDCANCEL));
        // Still 1 from the accepted dialog above, so the cancelled one added nothing.
        EXPECT_EQ(book.record.commits, 1);
    }
    {
        CRecordDialog dialog(nullptr, 4999);
        EXPECT_EQ(dialog.DoModal(), -1) << "no such template";
    }
}

// The framework gets only the runtime class and constructs the view itself, which is why the
// view's constructor is Q_INVOKABLE. The objects are added first and the windows come with Create.
TEST_F(TopicHostsTest, TheFrameworkMakesATopicViewFromItsClassInAFrame)
{
    enum : quint32 { kTabs = 1, kRecord, kOther };
    CFrameWnd frame;
    frame.resize(800, 600);
    frame.show();
    TVisualFramework fw;
    auto* tabs = new TVisualObject(kTabs, "Tabs", nullptr, RUNTIME_CLASS(TTabWnd));
    ASSERT_TRUE(fw.Add(tabs));
    ASSERT_TRUE(fw.Add(tabs, new TVisualObject(kRecord, "Record", nullptr, RUNTIME_CLASS(CRecordView))));
    ASSERT_TRUE(fw.Add(tabs, new TVisualObject(kOther, "Other", nullptr, RUNTIME_CLASS(CRecordView))));
    ASSERT_TRUE(fw.Create(&frame));

    auto* view = qobject_cast<CRecordView*>(fw.GetObject(kRecord));
    ASSERT_TRUE(view);
    EXPECT_STREQ(view->metaObject()->className(), "CRecordView");
    // The topic and form templates between the two classes carry no Q_OBJECT, so the meta-object
    // chain goes straight from the view to TVisualFormView.
    EXPECT_EQ(view->metaObject()->superClass(), &TVisualFormView::staticMetaObject);
    EXPECT_EQ(GetParentFrame(view), &frame);
    EXPECT_EQ(qobject_cast<QLineEdit*>(GetDlgItem(view, IDC_NAME))->text(), QStringLiteral("Ada"));
    EXPECT_FALSE(GetDlgItem(view, DlgId::IDCANCEL)->isVisibleTo(view));
    qobject_cast<QLineEdit*>(GetDlgItem(view, IDC_NAME))->setText(QStringLiteral("Grace"));
    // Brings the record's tab to the front before its OK is clicked, since two views share the tab
    // window.
    ASSERT_TRUE(fw.SetActivePane(fw.Get(kRecord)));
    qobject_cast<QAbstractButton*>(GetDlgItem(view, DlgId::IDOK))->click();
    EXPECT_EQ(book.record.name, QStringLiteral("Grace"));
}

TEST_F(TopicHostsTest, AViewAloneInAFrameFitsTheFrameToItsForm)
{
    OpenedView<CRecordView> opened;
    ASSERT_TRUE(opened.view);
    // The fitting may come only after events have run, so the test waits for it instead of
    // checking at once.
    ASSERT_TRUE(spinUntil([&] { return opened.frame.width() < 800; })) << "the frame shrinks to the form";
    // A viewport exactly as large as the form leaves nothing to scroll, so the scroll bar must be
    // gone too.
    EXPECT_EQ(opened.view->viewport()->size(), opened.view->GetTotalSize());
    EXPECT_FALSE(opened.view->horizontalScrollBar()->isVisible());
}
