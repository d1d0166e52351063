/*
 * Runs the real splash box and inspects it from timers while DoSplashDialog blocks the test. Each
 * test that shows a box arms watch first; the timers then fire inside the box's event loop, record
 * what they find in a Seen, send Escape and perhaps press OK. Once the box has closed, the test
 * compares the record. The fixture supplies the resource module and a prompt sink that lets the
 * box appear.
 */
#include "base/DialogTemplate.h"
#include "base/SplashDialog.h"
#include "base/tests/QtPrinters.h"
#include "platform/GuiBridge.h"
#include "platform/ResourceModule.h"
#include "testsupport/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

struct Seen
{
    // Stays false when the first timer finds no box, so a test cannot pass on the default values
    // alone.
    bool shown = false;
    QString title, text;
    bool okVisible = false;
    bool openAfterEscape = false;
    bool timedOut = false;
    QObject guard; // ends the watch timers with the test
};

// Null when no modal widget is active or when the active one is of another class.
CSplashDialog* activeSplash()
{
    return qobject_cast<CSplashDialog*>(QApplication::activeModalWidget());
}

// While the box runs: look at it, press Escape, and optionally press OK; end it by force after 10 s.
void watch(Seen& seen, bool pressOk)
{
    // The timer must be started before the box opens, because the call that opens it does not
    // return until it closes.
    QTimer::singleShot(50, &seen.guard, [&seen, pressOk] {
        CSplashDialog* box = activeSplash();
        if (!box) return;
        seen.shown = true;
        seen.title = box->windowTitle();
        seen.text = static_cast<QLabel*>(DialogTemplate::item(box, CSplashDialog::IDC_TEXT))->text();
        auto* ok = static_cast<QPushButton*>(DialogTemplate::item(box, "IDOK"));
        seen.okVisible = ok->isVisible();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // sendEvent delivers the key at once, so the next line already sees whether Escape closed
        // the box.
        QApplication::sendEvent(box, &escape);
        seen.openAfterEscape = activeSplash() == box && box->isVisible();
        // The click is left out if Escape has already ended the box.
        if (pressOk && seen.openAfterEscape) ok->click();
    });
    // Turns a box that never closes into a failed check instead of a hanging test run.
    QTimer::singleShot(10000, &seen.guard, [&seen] {
        if (CSplashDialog* box = activeSplash()) {
            seen.timedOut = true;
            box->done(0);
        }
    });
}

class SplashTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        ASSERT_TRUE(module);
        platform::ResourceModule::setCurrent(module.get());
    }
    std::unique_ptr<platform::ResourceModule> module;
    // The tests watch the real box.
    platform::FunctionSink showIt {[](const platform::Prompt&) { return platform::PromptSink::ShowToUser; }};
    // Holds the address of showIt and therefore must be declared after it: members are destroyed
    // in reverse order, so the guard goes first.
    platform::SinkGuard answers {&showIt};
};

} // namespace

TEST_F(SplashTest, ClosesAfterItsTime)
{
    Seen seen;
    watch(seen, false);
    // The 400 ms leave room for the look at 50 ms. The last two arguments show the box and forbid
    // closing it early.
    CSplashDialog::DoSplashDialog("Moved", "a.dss\nb.dss", 400, true, false);
    EXPECT_TRUE(seen.shown);
    EXPECT_FALSE(seen.timedOut);
    EXPECT_EQ(seen.title, QString("Moved"));
    // The title is repeated as the heading of the text, followed by a colon and an empty line.
    EXPECT_EQ(seen.text, QString("Moved:\n\na.dss\nb.dss"));
    EXPECT_FALSE(seen.okVisible);
    EXPECT_TRUE(seen.openAfterEscape) << "a box that may not be closed ignores Escape";
    EXPECT_EQ(activeSplash(), nullptr);
}

TEST_F(SplashTest, ClosableBoxEndsWithEscapeBeforeItsTime)
{
    Seen seen;
    watch(seen, false);
    // With 8 s the box would end by itself before the 10 s limit, so timedOut alone proves little;
    // openAfterEscape shows that Escape closed it.
    CSplashDialog::DoSplashDialog("Moved", "a.dss", 8000, true, true);
    EXPECT_TRUE(seen.shown);
    EXPECT_FALSE(seen.openAfterEscape);
    EXPECT_FALSE(seen.timedOut);
}

TEST_F(SplashTest, WithoutATimeOkStaysAndCloses)
{
    Seen seen;
    watch(seen, true);
    // Without a time the box needs OK as its way out, even though the last argument forbids
    // Escape. The number is a string id for the title.
    CSplashDialog::DoSplashDialog(7002u, "text", 0, true, false);
    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(seen.okVisible);
    EXPECT_TRUE(seen.openAfterEscape);
    EXPECT_FALSE(seen.timedOut) << "OK closes the box";
    EXPECT_EQ(seen.title, module->string(7002));

    Seen plain;
    watch(plain, true);
    // Id 0 gives an empty title, which leaves only the colon in the heading.
    CSplashDialog::DoSplashDialog(0u, "text", 0, true, true);
    EXPECT_EQ(plain.text, QString(":\n\ntext"));
    EXPECT_FALSE(plain.timedOut);
}

TEST_F(SplashTest, NothingShownWithoutTheShowFlag)
{
    // No watch is armed, so if a box did open without a time, nothing here would close it.
    CSplashDialog::DoSplashDialog("Moved", "a.dss", 0, false, true);
    EXPECT_EQ(activeSplash(), nullptr);
    QApplication::processEvents();
}
