#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace platform;

// Runs fn on a worker while the GUI thread keeps its events going; answers fn's result.
template<class F> auto onWorker(F fn)
{
    decltype(fn()) result {};
    QThread* worker = QThread::create([&] { result = fn(); });
    worker->start();
    while (!worker->isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker->wait();
    delete worker;
    return result;
}

Prompt question()
{
    Prompt p;
    p.caption = "App";
    p.text = "Go on?";
    p.buttons = {IDYES, IDNO};
    p.defaultButton = IDYES;
    return p;
}

TEST(GuiBridge, NobodyAnsweringNeverReportsAButtonAndNeverShows)
{
    ASSERT_TRUE(GuiBridge::headless()) << "the tests run on the offscreen platform";
    bool shown = false;
    auto show = [&] {
        shown = true;
        return int(IDYES);
    };
    // Neither from the GUI thread nor from a worker is the default button taken for the user's answer.
    EXPECT_EQ(GuiBridge::ask(question(), show), NoAnswer);
    EXPECT_EQ(onWorker([&] { return GuiBridge::ask(question(), show); }), NoAnswer);
    EXPECT_FALSE(shown);

    RecordingSink sink;
    {
        SinkGuard answers(&sink);
        EXPECT_EQ(GuiBridge::ask(question(), show), IDYES);
    }
    EXPECT_EQ(GuiBridge::sink(), nullptr);
    ASSERT_EQ(sink.prompts().size(), 1);
    EXPECT_EQ(sink.last().text, QStringLiteral("Go on?"));
    EXPECT_FALSE(shown);
}

TEST(GuiBridge, AMessageFromAWorkerIsShownOnTheGuiThread)
{
    // As with a display: the box is shown, by the user's side, never on the asking worker.
    GuiBridge::setAlwaysShow(true);
    std::atomic<bool> shownOnGui {false};
    std::atomic<int> shows {0};
    auto show = [&] {
        ++shows;
        shownOnGui = GuiBridge::isGuiThread();
        return int(IDNO);
    };
    EXPECT_EQ(onWorker([&] { return GuiBridge::ask(question(), show); }), IDNO);
    EXPECT_TRUE(shownOnGui);
    GuiBridge::setAlwaysShow(false);

    // A sink that lets the box show (a widget test that drives it) gets it on the GUI thread too.
    FunctionSink showIt([](const Prompt&) { return PromptSink::ShowToUser; });
    SinkGuard answers(&showIt);
    shownOnGui = false;
    EXPECT_EQ(onWorker([&] { return GuiBridge::ask(question(), show); }), IDNO);
    EXPECT_TRUE(shownOnGui);
    EXPECT_EQ(shows, 2);
}

TEST(GuiBridge, WorkersRunTheirCallOnTheGuiThreadAndWaitForIt)
{
    std::atomic<bool> onGui {false};
    std::atomic<bool> done {false};
    QThread* worker = QThread::create([&] {
        EXPECT_FALSE(GuiBridge::isGuiThread());
        GuiBridge::runOnGui([&] { onGui = GuiBridge::isGuiThread(); });
        done = true; // only after the call ran
    });
    worker->start();
    while (!worker->isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker->wait();
    delete worker;
    EXPECT_TRUE(onGui);
    EXPECT_TRUE(done);

    bool posted = false;
    GuiBridge::postToGui([&] { posted = true; });
    EXPECT_FALSE(posted);
    QCoreApplication::processEvents();
    EXPECT_TRUE(posted);
}
