/*
 * Redirects everything the wizard reads and writes into a temporary folder, so that a test can
 * change registry values and files without touching the account it runs under. SetUp makes the
 * folder first, because the environment variables for both registry hives and the XDG folders name
 * paths inside it. Tests then reach the hives through user() and machine(), and make their files
 * below the same folder. A derived class with its own SetUp has to call this one before it uses
 * dir.
 */
#pragma once
// Every wizard test runs on its own registry files, configuration folders and files.
#include "netwizard/DictNetSetting.h"
#include "platform/RegistryStore.h"

#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

class NetwizardTest : public ::testing::Test
{
protected:
    static inline const QString kCompany = QStringLiteral("Halvorn Systems GmbH");

    void SetUp() override
    {
        dir = std::make_unique<testsupport::TempDir>();
        QDir(dir->path()).mkpath("config");
        QDir(dir->path()).mkpath("data");
        env.set("ZURUZI_REGISTRY_USER", dir->file("user.reg").toUtf8());
        env.set("ZURUZI_REGISTRY_MACHINE", dir->file("machine.reg").toUtf8());
        env.set("XDG_CONFIG_HOME", dir->file("config").toUtf8());
        env.set("XDG_DATA_HOME", dir->file("data").toUtf8());
        // No program installed beside the tests unless a test says so.
        installed = std::make_unique<platform::ServiceGuard<netwizard::InstalledApplicationsLookup>>(
            std::make_unique<netwizard::InstalledApplicationsLookup>([] { return QStringList(); }));
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the folder goes last, when the variables no longer
        // name paths in it.
        installed.reset();
        env.restore();
        QDir(dir->path()).removeRecursively();
        dir.reset();
    }
    static std::shared_ptr<platform::RegistryStore> user()
    {
        return platform::RegistryStore::instance(platform::RegistryStore::Root::CurrentUser);
    }
    static std::shared_ptr<platform::RegistryStore> machine()
    {
        return platform::RegistryStore::instance(platform::RegistryStore::Root::LocalMachine);
    }
    // A file with some text, made for a test; its path.
    QString file(const QString& name, const QByteArray& text = "x")
    {
        const QString path = dir->file(name);
        // A name may hold folders, as "machine/old.ini" does, so its parent is made first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        // EXPECT and not ASSERT, since ASSERT returns without a value and does not compile in a
        // function that returns a QString.
        EXPECT_TRUE(testsupport::writeFile(path, text));
        return path;
    }
    QString folder(const QString& name)
    {
        const QString path = dir->file(name);
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }

    std::unique_ptr<testsupport::TempDir> dir;
    testsupport::EnvGuard env;
    std::unique_ptr<platform::ServiceGuard<netwizard::InstalledApplicationsLookup>> installed;
};
