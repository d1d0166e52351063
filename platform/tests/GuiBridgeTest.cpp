#include "platform/GuiBridge.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace platform;

TEST(GuiBridge, HeadlessRunsAnswerWithTheDefaultButtonAndNeverShow)
{
    ASSERT_TRUE(GuiBridge::headless()) << "the tests run on the offscreen platform";
    Prompt p;
    p.caption = "App";
    p.text = "Go on?";
    p.buttons = {6, 7};
    p.defaultButton = 7;
    bool shown = false;
    EXPECT_EQ(GuiBridge::ask(p,
                  [&] {
                      shown = true;
                      return 6;
                  }),
        7);
    EXPECT_FALSE(shown);

    RecordingSink sink;
    GuiBridge::setSink(&sink);
    p.defaultButton = 6;
    EXPECT_EQ(GuiBridge::ask(p,
                  [&] {
                      shown = true;
                      return 1;
                  }),
        6);
    GuiBridge::setSink(nullptr);
    ASSERT_EQ(sink.prompts().size(), 1);
    EXPECT_EQ(sink.last().text, QStringLiteral("Go on?"));
    EXPECT_FALSE(shown);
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
