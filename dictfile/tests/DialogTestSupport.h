#pragma once
// What the dialog tests share: the resource module loaded for a whole suite, and a way to act on a
// modal dialog once it is up.
#include "platform/ResourceModule.h"
#include "testsupport/TestSupport.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace dlgtest {

// Runs action on the next modal dialog once it is up.
inline void onNextDialog(std::function<void(QWidget*)> action)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            action(dialog);
        }
    });
    timer->start();
}

// A suite whose dialogs take their texts from the program's resource module.
class ResourceSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        ASSERT_TRUE(s_module);
        platform::ResourceModule::setCurrent(s_module.get());
    }
    static void TearDownTestSuite()
    {
        platform::ResourceModule::setCurrent(nullptr);
        s_module.reset();
    }

    static inline std::unique_ptr<platform::ResourceModule> s_module;
};

} // namespace dlgtest
