// Test entry: a QApplication on the offscreen platform, so widget and event-loop code runs headless.
#include "testsupport/TestSupport.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings that tests write go to a private folder, never to the user's own configuration.
    QTemporaryDir settings;
    if (qEnvironmentVariableIsEmpty("ZURUZI_REGISTRY_USER"))
        qputenv("ZURUZI_REGISTRY_USER", (settings.path() + "/user-registry.reg").toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("ZURUZI_REGISTRY_MACHINE"))
        qputenv("ZURUZI_REGISTRY_MACHINE", (settings.path() + "/machine-registry.reg").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (settings.path() + "/config").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (settings.path() + "/cache").toLocal8Bit());
    // The descriptors a desktop session gives a program, before anything sizes its batches by them: a
    // test that lowers the limit itself then finds the shares it expects.
    testsupport::useUsualDescriptorLimit();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
