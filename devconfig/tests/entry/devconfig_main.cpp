// Test entry of the device configuration: the offscreen platform, private settings folders, and an
// application object that is the user container and the card container of the process.
#include "devconfig/tests/DevconfigApp.h"
#include "users/UserContainer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
DevconfigApp* s_app = nullptr;
}

DevconfigApp& devconfigApp()
{
    return *s_app;
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    if (qEnvironmentVariableIsEmpty("ZURUZI_REGISTRY_USER"))
        qputenv("ZURUZI_REGISTRY_USER", (settings.path() + "/user-registry.reg").toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("ZURUZI_REGISTRY_MACHINE"))
        qputenv("ZURUZI_REGISTRY_MACHINE", (settings.path() + "/machine-registry.reg").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (settings.path() + "/config").toLocal8Bit());
    ::testing::InitGoogleTest(&argc, argv);
    DevconfigApp app(argc, argv);
    s_app = &app;
    users::RegisterUserContainer(&app);
    const int result = RUN_ALL_TESTS();
    users::RegisterUserContainer(nullptr);
    s_app = nullptr;
    return result;
}
