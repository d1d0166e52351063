/*
 * Opens two resource modules for each test and makes the English one current, while the German one
 * is merely held ready for a test to switch to. A test that waits for something asynchronous
 * passes a condition to spinUntil, which keeps events flowing meanwhile.
 */
#pragma once
// The control tests' language modules: English current, German at hand.
#include "platform/ResourceModule.h"
#include "testsupport/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class ControlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        english = platform::ResourceModule::open(testsupport::binaryDir() + "/ControlsTest.rcc");
        german = platform::ResourceModule::open(testsupport::binaryDir() + "/ControlsTest_DE.rcc");
        ASSERT_TRUE(english && german);
        platform::ResourceModule::setCurrent(english.get());
    }
    // The modules are members and outlive TearDown, so the current pointer is cleared before its
    // target is destroyed.
    void TearDown() override { platform::ResourceModule::setCurrent(nullptr); }

    // Runs the event loop until done() or the time is up.
    static bool spinUntil(const std::function<bool()>& done, int ms = 120000)
    {
        QDeadlineTimer deadline(ms);
        while (!done()) {
            if (deadline.hasExpired()) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    std::unique_ptr<platform::ResourceModule> english;
    std::unique_ptr<platform::ResourceModule> german;
};
