/*
 * Points the registry and the configuration and data folders at a fresh temporary folder before
 * each test and undoes this afterwards. The redirection goes through environment variables and
 * static AppProfile values, which belong to the whole process, so TearDown has to clear what SetUp
 * set.
 */
#pragma once
// Every settings test runs against its own registry files and configuration folders.
#include "base/AppProfile.h"
#include "platform/RegistryStore.h"

#include "testsupport/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes first because the paths below are made from it.
        dir = std::make_unique<testsupport::TempDir>();
        QDir(dir->path()).mkpath("config");
        QDir(dir->path()).mkpath("data/TestApp");
        qputenv("ZURUZI_REGISTRY_USER", dir->file("user.reg").toUtf8());
        qputenv("ZURUZI_REGISTRY_MACHINE", dir->file("machine.reg").toUtf8());
        qputenv("XDG_CONFIG_HOME", dir->file("config").toUtf8());
        qputenv("XDG_DATA_HOME", dir->file("data").toUtf8());
        AppProfile::SetRegistryKey("Halvorn Systems GmbH");
        AppProfile::SetAppName("TestApp");
    }
    void TearDown() override
    {
        qunsetenv("ZURUZI_REGISTRY_USER");
        qunsetenv("ZURUZI_REGISTRY_MACHINE");
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DATA_HOME");
        AppProfile::SetRegistryKey(QString());
        AppProfile::SetAppName(QString());
        // SetUp does not set this path; it is cleared in case a test or the code it ran did.
        AppProfile::SetProfileIniPath(QString());
        dir.reset();
    }
    // Call this after SetUp, when the variables name the test's own files.
    std::shared_ptr<platform::RegistryStore> user()
    {
        return platform::RegistryStore::instance(platform::RegistryStore::Root::CurrentUser);
    }
    std::shared_ptr<platform::RegistryStore> machine()
    {
        return platform::RegistryStore::instance(platform::RegistryStore::Root::LocalMachine);
    }

    std::unique_ptr<testsupport::TempDir> dir;
};
