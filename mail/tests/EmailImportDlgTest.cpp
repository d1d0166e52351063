// The import question as the user sees it: asked from a worker, answered or closed by the abort event, the
// check box's flag stored only when the user answered.
#include "base/tests/QtPrinters.h"
#include "mail/CEmailImportDlg.h"
#include "mail/CEmailImportDlgThread.h"
#include "platform/CEvent.h"
#include "platform/DialogTemplate.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "platform/ResourceModule.h"
#include "testsupport/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Gives each test a current resource module and a sink that lets questions through to the screen.
// TearDown clears the current module first, because the member that owns it is destroyed only
// afterwards.
class EmailImportDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        ASSERT_TRUE(module);
        platform::ResourceModule::setCurrent(module.get());
    }
    void TearDown() override { platform::ResourceModule::setCurrent(nullptr); }

    // Finds the question among the application's windows, since the blocking call hands no dialog
    // to its caller. Null when none is visible.
    static CEmailImportDlg* openDialog()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<CEmailImportDlg*>(w); d && d->isVisible()) return d;
        return nullptr;
    }

    // Asks from a worker, as the import does; act runs on this (the GUI) thread once the question shows.
    int askFromWorker(
        const CEmailImportData& data, platform::CEvent* abort, const std::function<void(CEmailImportDlg*)>& act)
    {
        // -1 marks "no answer yet", so the call under test must never return it, or the loop below
        // would not end.
        std::atomic<int> result {-1};
        std::thread worker([&] { result = CEmailImportDlg::DoEmailImportDlg(data, abort, true); });
        bool acted = false;
        // This thread has to keep handling events while the worker waits: joining at once would
        // leave the dialog without anyone to run it.
        while (result == -1) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // The dialog can still be visible on a later round, and acting twice would click or
            // set the event again.
            if (!acted)
                if (CEmailImportDlg* d = openDialog()) {
                    acted = true;
                    act(d);
                }
        }
        worker.join();
        // Runs what is still queued for this thread, so that a test looking for open windows
        // afterwards sees the final state.
        QCoreApplication::processEvents();
        return result;
    }

    std::unique_ptr<platform::ResourceModule> module;
    platform::FunctionSink showIt {[](const platform::Prompt&) { return platform::PromptSink::ShowToUser; }};
    // Declared after showIt, so it is destroyed before the sink it points to.
    platform::SinkGuard answers {&showIt};
};

template<class T> T* control(QWidget* d, int id)
{
    return platform::dialogControl<T>(d, id);
}

} // namespace

TEST_F(EmailImportDlgTest, ShowsTheMailAsPlainTextWithTheFilesInReverseOrder)
{
    bool ask = true;
    const CEmailImportData data("<b>Dictation</b>", "Body <i>text</i>", "author@example.com",
        {"/tmp/x/a.dss", "/tmp/x/b.dss", "/tmp/x/c.txt"}, "Import the users?", &ask);
    // The controls are read into locals while the question is open, because the dialog may be gone
    // once askFromWorker returns.
    QString caption;
    QStringList rows;
    QString body;
    bool boxVisible = false;
    const int result = askFromWorker(data, nullptr, [&](CEmailImportDlg* d) {
        caption = control<QLabel>(d, CEmailImportDlg::IDC_CAPTION)->text();
        // Without this format a QLabel may take markup in its text for rich text.
        EXPECT_EQ(control<QLabel>(d, CEmailImportDlg::IDC_CAPTION)->textFormat(), Qt::PlainText);
        auto* list = control<QListWidget>(d, CEmailImportDlg::IDC_FILES);
        for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
        body = control<QPlainTextEdit>(d, CEmailImportDlg::IDC_TEXT_B)->toPlainText();
        auto* box = control<QCheckBox>(d, CEmailImportDlg::IDC_ASK_AGAIN);
        boxVisible = box->isVisible();
        box->setChecked(false);
        control<QPushButton>(d, platform::IDCANCEL)->click();
    });
    EXPECT_EQ(result, platform::IDCANCEL);
    EXPECT_EQ(caption, "Import the users?");
    // Paths go in as a, b, c; the rows show bare file names, last one first.
    EXPECT_EQ(rows, QStringList({"c.txt", "b.dss", "a.dss"}));
    EXPECT_EQ(body, "Body <i>text</i>");
    EXPECT_TRUE(boxVisible);
    // Cancel with the box cleared still switches the question off.
    EXPECT_FALSE(ask);
}

TEST_F(EmailImportDlgTest, WithoutAFlagTheBoxIsHiddenAndAnEmptyCaptionKeepsTheTemplatesText)
{
    const CEmailImportData data("Dictation", "", "", {"a.dss"}, "", nullptr);
    QString caption;
    bool boxHidden = false;
    const int result = askFromWorker(data, nullptr, [&](CEmailImportDlg* d) {
        caption = control<QLabel>(d, CEmailImportDlg::IDC_CAPTION)->text();
        // isHidden() is true only for a widget hidden itself; isVisible() would also be false
        // under a parent not yet shown.
        boxHidden = control<QCheckBox>(d, CEmailImportDlg::IDC_ASK_AGAIN)->isHidden();
        control<QPushButton>(d, platform::IDOK)->click();
    });
    EXPECT_EQ(result, platform::IDOK);
    EXPECT_TRUE(boxHidden);
    EXPECT_FALSE(caption.isEmpty());
}

TEST_F(EmailImportDlgTest, TheAbortEventClosesTheQuestionAsCancelAndKeepsTheFlag)
{
    // The event is tried both ways: set while the dialog shows, and already set when the call
    // starts.
    for (const bool early : {false, true}) {
        SCOPED_TRACE(early ? "abort set before the call" : "abort while the question is open");
        bool ask = true;
        const CEmailImportData data("Dictation", "", "", {"a.dss"}, "", &ask);
        platform::CEvent abort(early);
        bool shown = false;
        const int result = askFromWorker(data, &abort, [&](CEmailImportDlg* d) {
            shown = true;
            // Cleared before the abort, so a flag that is still true afterwards proves the box was
            // not stored.
            control<QCheckBox>(d, CEmailImportDlg::IDC_ASK_AGAIN)->setChecked(false);
            abort.SetEvent();
        });
        EXPECT_EQ(result, platform::IDCANCEL);
        EXPECT_TRUE(ask);
        EXPECT_EQ(openDialog(), nullptr);
        // With the event set early the dialog may or may not appear, so only the other round
        // demands it.
        if (!early) {
            EXPECT_TRUE(shown);
        }
    }
}

TEST_F(EmailImportDlgTest, TheNonBlockingFormReturnsTheOpenQuestionToItsCaller)
{
    int result = 0;
    const CEmailImportData data("Dictation", "", "", {"a.dss"}, "", nullptr);
    // This overload writes the answer into result later, so result is declared before question and
    // outlives it. The caller owns the returned object.
    std::unique_ptr<CEmailImportDlgThread> question(CEmailImportDlg::DoEmailImportDlg(result, data, false));
    ASSERT_TRUE(question);
    ASSERT_NE(question->Dialog(), nullptr);
    EXPECT_TRUE(question->Dialog()->isVisible());
    EXPECT_FALSE(question->IsFinished());
    // Shutting down counts as Cancel, like the abort event.
    question->TriggerShutdown();
    EXPECT_TRUE(question->Wait());
    EXPECT_EQ(result, platform::IDCANCEL);

    // A sink answering for the user: no dialog, the answer at once.
    platform::FunctionSink okay([](const platform::Prompt&) { return platform::IDOK; });
    // From here on okay answers in place of the fixture's showIt.
    platform::SinkGuard guard(&okay);
    // result still holds IDCANCEL from the first question, so IDOK below can only come from this
    // call.
    question.reset(CEmailImportDlg::DoEmailImportDlg(result, data, false));
    EXPECT_TRUE(question->IsFinished());
    EXPECT_EQ(result, platform::IDOK);
}
