/*
 * Checks how CGErrBox turns a style, a class, a number and a text or string id into caption, text,
 * buttons and answer, and how CGErrBoxDialog lays the result out. Tests on the fixture have a
 * recording sink answer in the user's place and then look at the prompt it kept; others fill the
 * dialog directly, or show the real box and let timers press its buttons. The box, the sink and
 * the current resource module are shared by the whole process, so tests that set them also reset
 * them. The last test covers the words shown for file operation results.
 */
#include "base/CGErrBox.h"
#include "base/CGErrBoxDialog.h"
#include "base/FileOpResult.h"
#include "base/FileOpResultText.h"
#include "platform/GuiBridge.h"
#include "platform/ResourceModule.h"
#include "testsupport/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QPushButton>
#include <QScreen>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <system_error>

namespace {

// A box with the test module's texts whose prompts a recording sink answers.
class ErrBoxTest : public ::testing::Test
{
protected:
    // The box is deleted so that the next GetErrBox starts afresh: a title, registered classes or
    // pending details from an earlier test would otherwise show up in this one's prompts.
    void SetUp() override
    {
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/TestResource.rcc");
        ASSERT_TRUE(module);
        platform::ResourceModule::setCurrent(module.get());
        platform::GuiBridge::setSink(&sink);
        CGErrBox::DeleteErrBox();
    }
    void TearDown() override
    {
        // The sink and the module are members of the fixture and die after this, so the global
        // pointers to them have to be cleared first.
        CGErrBox::DeleteErrBox();
        platform::GuiBridge::setSink(nullptr);
        platform::ResourceModule::setCurrent(nullptr);
    }
    CGErrBox& box() { return CGErrBox::GetErrBox(); }

    std::unique_ptr<platform::ResourceModule> module;
    platform::RecordingSink sink;
};

} // namespace

TEST_F(ErrBoxTest, TextClassLineAndCaptionForEachKindAndClass)
{
    box().SetTitle("Vessikon", 0);
    // Class 100 is registered twice on purpose: the later prefix wins, as the row that expects
    // (Y-3) shows.
    box().RegisterClassA(100, "X-");
    box().RegisterClassA(100, "Y-");
    // The last line of a text is the class's prefix and the number. A number of 0 given with a
    // string id is replaced by that id, so 0 with 10339 reads (R-10339), while 42 stays (R-42).
    // Class 150 is not registered and gets the same U- as class 1. The row with class 5 and number
    // -1 has no such line at all.
    struct Case
    {
        long style;
        unsigned cls;
        int number;
        const char* text;
        const char* expectText;
        const char* expectCaption;
        const char* kind;
    } cases[] = {
        {0x20000, 0, 10339, nullptr, "Cannot open the file a.dss.\r\n(R-10339)", "Vessikon: Error", "error"},
        {0x40000, 5, -1, "Plain %1", "Plain a.dss", "Vessikon: Warning", "warning"},
        {0x20000, 0, 0, nullptr, "Cannot open the file a.dss.\r\n(R-10339)", "Vessikon: Error", "error"},
        {0x20000, 0, 42, nullptr, "Cannot open the file a.dss.\r\n(R-42)", "Vessikon: Error", "error"},
        {0x80000, 1, 7, "Info %1", "Info a.dss\r\n(U-7)", "Vessikon: Information", "information"},
        {0x100004, 2, 8, "Ask %1?", "Ask a.dss?\r\n(N-8)", "Vessikon: Information", "question"},
        {0x40000, 100, 3, "Reg", "Reg\r\n(Y-3)", "Vessikon: Warning", "warning"},
        {0x40000, 150, 150, "Unreg", "Unreg\r\n(U-150)", "Vessikon: Warning", "warning"},
        {0x40000, 1, 5, "", "No Error Message!\r\n(U-5)", "Vessikon: Warning", "warning"},
    };
    for (const Case& c : cases) {
        // Each row goes through one of three overloads: a text of its own, a string id alone, or a
        // class and number along with a string id. The insert a.dss is passed each time, also
        // where the text has no place for it.
        if (c.text)
            box().ErrBox(c.style, c.cls, c.number, QString::fromUtf8(c.text), {"a.dss"});
        else if (c.number == 10339)
            box().ErrBox(c.style, 10339u, {"a.dss"});
        else
            box().ErrBox(c.style, c.cls, c.number, 10339u, {"a.dss"});
        const platform::Prompt p = sink.last();
        EXPECT_EQ(p.text, QString::fromUtf8(c.expectText)) << c.expectText;
        EXPECT_EQ(p.caption, QString::fromUtf8(c.expectCaption)) << c.expectText;
        EXPECT_EQ(p.kind, QString::fromUtf8(c.kind));
    }
}

TEST_F(ErrBoxTest, CaptionFallsBackToTheApplicationTitle)
{
    // No title was set on this box, so the caption's first part comes from elsewhere than
    // SetTitle.
    box().ErrBox(0x40000, 5, 0, QStringLiteral("x"));
    EXPECT_EQ(sink.last().caption, QStringLiteral("TestApp: Warning"));
    // Without a module neither the title nor string 10339 can be looked up. The prompt is still
    // made, with an empty caption and the stock text, and keeps the id so that the message can be
    // traced.
    platform::ResourceModule::setCurrent(nullptr);
    box().ErrBox(0x40000, 10339u);
    EXPECT_EQ(sink.last().caption, QString());
    EXPECT_EQ(sink.last().text, QStringLiteral("No Error Message!\r\n(R-10339)")) << "a missing string";
}

TEST_F(ErrBoxTest, ButtonsDefaultsAndAnswers)
{
    // The sink answers with the default button. A 4 in the low digit asks for Yes and No (6 and
    // 7), and 0x100 moves the default to the second, so 0x40104 answers 7. In 0x80204 the style
    // names a third button that is not there, and the default falls back to the first, 6. The low
    // digit 3 is not offered as such: the box has just OK.
    struct Case
    {
        long style;
        QList<int> buttons;
        int answer;
    } cases[] = {
        {0x40004, {6, 7}, 6},
        {0x40104, {6, 7}, 7},
        {0x100004, {6, 7}, 6},
        {0x100104, {6, 7}, 7},
        {0x40000, {1}, 1},
        {0x40003, {1}, 1},
        {0x80204, {6, 7}, 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(box().ErrBox(c.style, 5, 0, QStringLiteral("q")), c.answer) << std::hex << c.style;
        EXPECT_EQ(sink.last().buttons, c.buttons) << std::hex << c.style;
    }
}

TEST_F(ErrBoxTest, AQuestionNobodyAnswersIsNoYesFromAnyThread)
{
    // With no sink and nothing shown there is no one to answer. The result has to differ from Yes,
    // or a caller would go on to delete.
    platform::GuiBridge::setSink(nullptr);
    int fromGui = -1;
    std::atomic<int> fromWorker {-1};
    fromGui = box().ErrBox(CGErrBox::Question | platform::MB_YESNO, 5, 0, QStringLiteral("Delete?"));
    QThread* worker = QThread::create(
        [&] { fromWorker = box().ErrBox(CGErrBox::Question | platform::MB_YESNO, 5, 0, QStringLiteral("Delete?")); });
    // The GUI thread keeps handling events while the worker asks, so that a call handed over to it
    // could be served; a bare wait() here would block both threads in that case.
    worker->start();
    while (!worker->isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // isFinished can be true slightly before the thread has ended, and deleting a QThread that
    // still runs aborts the program, so wait comes first.
    worker->wait();
    delete worker;
    EXPECT_EQ(fromGui, CGErrBox::NoAnswer);
    EXPECT_EQ(fromWorker, CGErrBox::NoAnswer);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), 0);
}

TEST_F(ErrBoxTest, DetailsBelongToTheNextMessageOnly)
{
    // The details are formatted at once, with their own insert, and kept until a message takes
    // them.
    box().ErrDetails(10341u, {"b.dss"});
    EXPECT_EQ(box().details(), QStringLiteral("Details of b.dss"));
    box().ErrDetails(QString(), {}); // a null format changes nothing
    box().ErrDetails(9999u); // nor does a missing string
    EXPECT_EQ(box().details(), QStringLiteral("Details of b.dss"));
    box().ErrBox(0x20000, 5, 0, QStringLiteral("first"));
    EXPECT_EQ(sink.last().details, QStringLiteral("Details of b.dss"));
    // The first message used the details up, so the second has none.
    box().ErrBox(0x20000, 5, 0, QStringLiteral("second"));
    EXPECT_EQ(sink.last().details, QString());
    EXPECT_EQ(box().details(), QString());

    // A null list of inserts means that the text is not a format, and %1 stays as it is; with a
    // list, as below, it is filled in.
    box().ErrDetailsVA(QStringLiteral("%1 raw"), nullptr);
    EXPECT_EQ(box().details(), QStringLiteral("%1 raw"));
    const QVariantList inserts {"v"};
    box().ErrDetailsVA(QStringLiteral("%1 raw"), &inserts);
    EXPECT_EQ(box().details(), QStringLiteral("v raw"));
    // Unlike ErrDetails, the direct form takes a null string at its word and clears the details.
    box().ErrDetailsDirect(QString());
    EXPECT_EQ(box().details(), QString());

    // Details set on another thread stay with that thread's message.
    box().ErrDetailsDirect(QStringLiteral("mine"));
    // Waiting without handling events works here because the sink answers on the spot; the
    // worker's call must not need the GUI thread. The wait also makes it fine to read the sink
    // afterwards.
    QThread* t = QThread::create([this] { box().ErrBox(0x20000, 5, 0, QStringLiteral("worker")); });
    t->start();
    t->wait();
    delete t;
    EXPECT_EQ(sink.last().text, QStringLiteral("worker"));
    EXPECT_EQ(sink.last().details, QString());
    EXPECT_EQ(box().details(), QStringLiteral("mine"));
}

TEST_F(ErrBoxTest, SystemErrorAndExceptions)
{
    // An error code of 0 means that nothing failed: no prompt is made and -1 comes back. The form
    // that reads errno behaves the same.
    EXPECT_EQ(box().ErrBoxSystem(0x20000, 0, QStringLiteral("x")), -1);
    EXPECT_TRUE(sink.prompts().isEmpty());
    errno = 0;
    EXPECT_EQ(box().ErrBox(0x20000, QStringLiteral("open")), -1);

    // The expected words are fetched before errno is set, as building them may change errno, which
    // the call below reads.
    const QString eacces = QString::fromStdString(std::error_code(EACCES, std::generic_category()).message());
    errno = EACCES;
    box().ErrBox(0x20000, QStringLiteral("open %1"));
    // Only the last literal is given to arg, so the %1 inside the quotes is compared as it stands:
    // without inserts the text is not formatted.
    EXPECT_EQ(sink.last().text, QStringLiteral("'open %1' - ") + eacces + QStringLiteral("\r\n(S-%1)").arg(EACCES));
    // With a null text the quotes and the dash go too, leaving the system's words and the code.
    box().ErrBoxSystem(0x20000, EACCES, QString());
    EXPECT_EQ(sink.last().text, QStringLiteral("%1\r\n(S-%2)").arg(eacces).arg(EACCES));

    // The exception's own text is never a format: "%1" and "%n" in it stay as they are.
    const std::runtime_error plain("bad %1 and %n ");
    // The style asks a Yes/No question, yet the answer is 1, OK. A plain runtime_error has no
    // code, so its number is -1, which after the prefix E- reads (E--1).
    EXPECT_EQ(box().ErrBox(0x100004, plain, QStringLiteral("while reading %1"), {"c.dss"}), 1);
    EXPECT_EQ(sink.last().text, QStringLiteral("bad %1 and %n while reading c.dss\r\n(E--1)"));
    EXPECT_EQ(sink.last().kind, QStringLiteral("warning")) << "always a warning with OK";
    // A filesystem_error brings its own code, which becomes the number. Its what() text is left
    // out here; the message is just the formatted string 10339.
    const std::filesystem::filesystem_error fileError("copy", std::make_error_code(std::errc::no_space_on_device));
    box().ErrBox(0x20000, fileError, 10339u, {"d.dss"});
    EXPECT_EQ(sink.last().text, QStringLiteral("Cannot open the file d.dss.\r\n(E-%1)").arg(ENOSPC));
    // Of the 300 characters 126 are kept. The caller's text is added after the cut, so the "!"
    // survives however long the exception's text is.
    const std::runtime_error longText(std::string(300, 'x'));
    box().ErrBox(0x20000, longText, QStringLiteral("!"));
    EXPECT_EQ(sink.last().text, QString(126, 'x') + QStringLiteral("!\r\n(E--1)"));
}

// Needs a process of its own, since the fatal message ends the one it is raised in and would take
// the test run with it. The text reaches the output with its %1 unfilled.
TEST_F(ErrBoxTest, FatalMessageEndsTheProcessWithCodeTwo)
{
    QByteArray out;
    EXPECT_EQ(
        testsupport::runProgram(testsupport::binaryDir() + "/instance_helper", {"fatal", "Disk gone %1"}, &out), 2);
    EXPECT_TRUE(out.contains("Disk gone %1\r\n(U-77)")) << out.constData();
    EXPECT_TRUE(out.contains("[details]"));
    EXPECT_FALSE(out.contains("AFTER"));
}

TEST(CGErrBoxDialog, TemplateShowsTheButtonsTheStyleAsksFor)
{
    // This is the module with the dialog's real template, not the test module of the fixture.
    auto module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
    ASSERT_TRUE(module);
    platform::ResourceModule::setCurrent(module.get());
    struct Case
    {
        int buttons;
        bool ok, yes, no;
        int defaultId;
        bool details;
    } cases[] = {
        {0x004, false, true, true, 6, false},
        {0x104, false, true, true, 7, true},
        {0x000, true, false, false, 1, true},
        {0x001, true, false, false, 1, false},
    };
    for (const Case& c : cases) {
        CGErrBoxDialog dialog;
        ASSERT_TRUE(dialog.isLoaded());
        CGErrBoxDialog::Setup setup;
        setup.caption = QStringLiteral("App: Error");
        setup.text = QStringLiteral("Line\r\n(R-1)");
        setup.details = c.details ? QStringLiteral("more") : QString();
        setup.buttons = c.buttons;
        dialog.OnInitDialog(setup);
        // The dialog is never shown, so isVisible would be false for each button; isHidden tells
        // which ones were hidden explicitly.
        EXPECT_EQ(!dialog.button(1)->isHidden(), c.ok);
        EXPECT_EQ(!dialog.button(6)->isHidden(), c.yes);
        EXPECT_EQ(!dialog.button(7)->isHidden(), c.no);
        EXPECT_EQ(!dialog.button(8002)->isHidden(), c.details);
        EXPECT_TRUE(dialog.button(c.defaultId)->isDefault());
        EXPECT_EQ(dialog.windowTitle(), setup.caption);
        // The CR LF of the message arrives in the label as a plain line feed.
        EXPECT_EQ(dialog.textLabel()->text(), QStringLiteral("Line\n(R-1)"));
        EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
        // The buttons answer 1, 6, 7; Escape answers No for a question and OK otherwise.
        dialog.button(c.yes ? 7 : 1)->click();
        EXPECT_EQ(dialog.result(), c.yes ? 7 : 1);
        // QDialog's own reject would set the result to 0, so an unchanged 7 or 1 shows that the
        // dialog answers in its own way.
        dialog.reject();
        EXPECT_EQ(dialog.result(), c.yes ? 7 : 1);
    }
    platform::ResourceModule::setCurrent(nullptr);
}

TEST(CGErrBoxShown, ModalBoxFromAnyThreadAndTheFallbackWhileItIsUp)
{
    auto module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
    ASSERT_TRUE(module);
    platform::ResourceModule::setCurrent(module.get());
    // No sink is set in this test; this makes the bridge show real windows, which the timers below
    // then answer.
    platform::GuiBridge::setAlwaysShow(true);
    CGErrBox::DeleteErrBox();
    CGErrBox::GetErrBox().SetTitle("Vessikon", 0);

    // One timer plays the user at the box, another at the fallback box (a timer never re-enters itself).
    int answerButton = 6;
    int nested = 0;
    bool askNested = true;
    QString boxCaption, fallbackText, fallbackTitle;
    QTimer atBox, atFallback;
    QObject::connect(&atBox, &QTimer::timeout, [&] {
        // The cast gives null while no box is up and also while the fallback box is on top, so a
        // tick at such a time does nothing.
        auto* dialog = qobject_cast<CGErrBoxDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        boxCaption = dialog->windowTitle();
        if (askNested) {
            // Cleared before the call, not after it, so that the nested question is asked just
            // once, even if this slot should run again meanwhile.
            askNested = false;
            // This blocks inside the timer's slot until atFallback presses OK. Only then is the
            // outer box's button clicked, so the nested answer is known before the outer call
            // returns.
            nested = CGErrBox::GetErrBox().ErrBox(0x100004, 5, 0, QStringLiteral("nested"));
        }
        dialog->button(answerButton)->click();
    });
    QObject::connect(&atFallback, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        fallbackText = box->text();
        fallbackTitle = box->windowTitle();
        box->button(QMessageBox::Ok)->click();
    });
    // Both have to run before the first ErrBox: that call returns only when a button has been
    // pressed, and its modal loop is what lets the timers fire.
    atBox.start(10);
    atFallback.start(10);

    EXPECT_EQ(CGErrBox::GetErrBox().ErrBox(0x40004, 5, 0, QStringLiteral("outer")), 6);
    EXPECT_EQ(boxCaption, QStringLiteral("Vessikon: Warning"));
    EXPECT_EQ(nested, 1) << "a question in the fallback box answers OK, which callers take as no";
    EXPECT_EQ(fallbackText, QStringLiteral("nested\n\n"));
    EXPECT_EQ(fallbackTitle, QStringLiteral("Vessikon"));

    // From a worker: the box runs on the GUI thread and the answer comes back.
    answerButton = 7;
    std::atomic<int> fromWorker {0};
    QThread* worker = QThread::create(
        [&] { fromWorker = CGErrBox::GetErrBox().ErrBox(0x100004, 5, 0, QStringLiteral("worker?")); });
    // Handling events here is what shows the worker's box and lets atBox press 7; with a bare
    // wait() the worker would never get its answer.
    worker->start();
    while (!worker->isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker->wait();
    delete worker;
    EXPECT_EQ(fromWorker.load(), 7);

    // The setting is global, and left on it would make later tests open windows that no one
    // closes.
    platform::GuiBridge::setAlwaysShow(false);
    CGErrBox::DeleteErrBox();
    platform::ResourceModule::setCurrent(nullptr);
}

TEST_F(ErrBoxTest, AnUnattendedRunSaysALastingNoticeOnceAndAsksItsQuestions)
{
    auto notice = [&](const QString& text) { return box().ErrBox(CGErrBox::Warning, 5, 0, text); };
    auto said = [&](const QString& text) {
        int n = 0;
        for (const platform::Prompt& p : sink.prompts()) n += p.text.startsWith(text) ? 1 : 0;
        return n;
    };
    // runs[i]: the notices raised in run i; each is said when the run before did not raise it.
    const QStringList runs[] = {{"card", "card", "full"}, {"card"}, {}, {"card", "full"}};
    // Run 0 says both once, the second "card" being a repeat within the run. Run 1 keeps "card"
    // quiet, as run 0 raised it. Run 2 raises nothing, which ends the silence, so run 3 says both
    // again and the counts reach 2.
    const int expected[][2] = {{1, 1}, {1, 1}, {1, 1}, {2, 2}}; // "card", "full" said so far
    for (size_t i = 0; i < std::size(runs); ++i) {
        SCOPED_TRACE(i);
        // The run lasts as long as this object, so each turn of the loop is one run, ended before
        // the next begins.
        CGErrBox::UnattendedRun unattended;
        // A notice that is kept quiet still returns OK, so callers cannot tell the difference.
        for (const QString& t : runs[i]) EXPECT_EQ(notice(t), CGErrBox::IDOK);
        // A question is asked every time: it waits for its answer.
        EXPECT_EQ(
            box().ErrBox(CGErrBox::Question | platform::MB_YESNO, 5, 0, QStringLiteral("go on?")), CGErrBox::IDYES);
        EXPECT_EQ(said("card"), expected[i][0]);
        EXPECT_EQ(said("full"), expected[i][1]);
    }
    EXPECT_EQ(said("go on?"), int(std::size(runs)));
    // Outside an unattended run every message is said.
    notice("card");
    notice("card");
    // Two from the runs above and two from the plain calls just made.
    EXPECT_EQ(said("card"), 4);
}

TEST(CGErrBoxDialog, TheBoxFitsItsTextAndTheDetailsWindowTheScreen)
{
    auto module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
    ASSERT_TRUE(module);
    platform::ResourceModule::setCurrent(module.get());
    const QString line = QStringLiteral("The dictation could not be copied to the inbox of the author. ");
    // The long lines have to wrap at spaces, while the single word of 300 characters has none to
    // wrap at and tests whether the box stays on the screen all the same.
    const struct
    {
        const char* name;
        QString text;
    } cases[] = {
        {"one line", QStringLiteral("Short.\r\n(R-1)")},
        {"three long lines",
            line.repeated(6) + QStringLiteral("\r\n") + line.repeated(2) + QStringLiteral("\r\n(R-7590)")},
        {"one long word", QString(300, u'x') + QStringLiteral("\r\n(R-2)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CGErrBoxDialog dialog;
        CGErrBoxDialog::Setup setup;
        setup.caption = QStringLiteral("Vessikon: Error");
        setup.text = c.text;
        // Two thousand lines are far more than a screen can hold, so the details window has to
        // limit its height and scroll.
        setup.details = QStringLiteral("/media/card/DSS/a.dss: No space left on device\r\n").repeated(2000);
        dialog.OnInitDialog(setup);
        dialog.show();
        // Sizes are final only after the show and layout events have been handled; measuring
        // earlier would test the sizes from before the layout.
        QCoreApplication::processEvents();
        const QRect area = dialog.screen()->availableGeometry();
        QLabel* label = dialog.textLabel();
        // Every line of the text is inside the label and the label inside the window on the screen.
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        EXPECT_TRUE(area.contains(dialog.frameGeometry()))
            << dialog.width() << "x" << dialog.height() << " at " << dialog.frameGeometry().x() << ","
            << dialog.frameGeometry().y() << " in " << area.width() << "x" << area.height();
        // The label's corner is mapped into the dialog's coordinates first, since its own geometry
        // is relative to its parent, which need not be the dialog.
        EXPECT_TRUE(dialog.rect().contains(QRect(label->mapTo(&dialog, QPoint(0, 0)), label->size())));

        std::unique_ptr<QDialog> details = dialog.MakeDetailsWindow();
        details->show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(area.contains(details->frameGeometry())) << details->width() << "x" << details->height();
        // The window may take two thirds of the usable height; the 1 allows for rounding.
        EXPECT_LE(details->height(), area.height() * 2 / 3 + 1);
        details->close();
        dialog.close();
    }
    platform::ResourceModule::setCurrent(nullptr);
}

// A few long lines of details, as a transfer's refusals give them, show whole: wrapped in the window's
// width, nothing to scroll to the side or down.
TEST(CGErrBoxDialog, ShortDetailsOfLongLinesShowWholeInTheirWindow)
{
    const QString line = QStringLiteral("S0000.dss stays on the card: there is no inbox for the author zed. Add the "
                                        "user zed with an inbox to the user list (Users.ini of the configuration); "
                                        "the next run carries it.");
    // One line must not be cut off although the window is small, and three must make it grow. Each
    // count also ends in a line break, whose empty last line has to fit too.
    for (int count : {1, 3}) {
        SCOPED_TRACE(count);
        CGErrBoxDialog dialog;
        CGErrBoxDialog::Setup setup;
        setup.caption = QStringLiteral("Vessikon: Warning");
        setup.text = QStringLiteral("Some dictations could not be transferred.\r\n(R-26643)");
        setup.details = (line + QStringLiteral("\r\n")).repeated(count);
        dialog.OnInitDialog(setup);
        std::unique_ptr<QDialog> details = dialog.MakeDetailsWindow();
        details->show();
        QCoreApplication::processEvents();
        auto* text = details->findChild<QPlainTextEdit*>(QStringLiteral("details"));
        ASSERT_TRUE(text);
        // A scroll bar with a maximum of 0 has nowhere to go, which means that the whole text fits
        // in that direction.
        EXPECT_EQ(text->horizontalScrollBar()->maximum(), 0);
        EXPECT_EQ(text->verticalScrollBar()->maximum(), 0) << details->width() << "x" << details->height();
        details->close();
    }
}

TEST(FileOpResultText, SystemErrorsReadAsWordsAndOtherCodesAsNumbers)
{
    // The expected words come from strerror and are not written out, because they depend on the C
    // library and the locale.
    const struct
    {
        int code;
        int err;
    } cases[] = {{FOR_DISK_FULL, ENOSPC}, {FOR_ACCESS_DENIED, EACCES}, {FOR_WRITE_PROTECTED, EROFS},
        {FOR_FILE_NOT_FOUND, ENOENT}, {FOR_IN_USE, EBUSY}, {FOR_FILENAME_TOO_LONG, ENAMETOOLONG}};
    for (const auto& c : cases)
        EXPECT_EQ(FileOpResultText(c.code), QString::fromLocal8Bit(std::strerror(c.err))) << c.code;
    // A failed step's error reads as itself: a read-only card is not a missing permission.
    for (const int err : {ENOSPC, EACCES, EROFS, ENOENT, ENAMETOOLONG})
        EXPECT_EQ(FileOpResultText(FileOpResultFromErrno(err, false)), QString::fromLocal8Bit(std::strerror(err)))
            << err;
    // No system error matches this result, so the bare number is shown instead of words that would
    // mislead.
    EXPECT_EQ(FileOpResultText(FOR_SAME_FILE), QString::number(FOR_SAME_FILE));
}
