#pragma once
// The program as a user starts it: offscreen, off the session bus, with private home, configuration,
// data and runtime folders and registries.
#include "dictfile/DictfileServices.h"
#include "platform/ServiceRoot.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <memory>

class ProgramFixture : public ::testing::Test
{
protected:
    testsupport::TempDir dir;
    QString config = dir.file("config"), data = dir.file("data"), home = dir.file("home"), runtime = dir.file("run");

    void SetUp() override
    {
        QDir().mkpath(home);
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        env.insert("XDG_CONFIG_HOME", config);
        env.insert("XDG_DATA_HOME", data);
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("XDG_DOCUMENTS_DIR", home + "/Documents");
        env.insert("ZURUZI_REGISTRY_USER", dir.file("user.reg"));
        env.insert("ZURUZI_REGISTRY_MACHINE", dir.file("machine.reg"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        return env;
    }
};

// The same, with the dictation library's services in this process too: the test reads and writes the
// dictations the program carries.
class DictationProgramFixture : public ProgramFixture
{
protected:
    std::unique_ptr<platform::ServiceRoot> services;

    void SetUp() override
    {
        ProgramFixture::SetUp();
        services = std::make_unique<platform::ServiceRoot>();
        dictfile::installDefaults(*services);
    }
    void TearDown() override { services.reset(); }

    // Starts the program on this fixture's folders, with its temporary files and mount table private.
    bool startProgram(QProcess& p)
    {
        QProcessEnvironment env = environment();
        env.insert("TMPDIR", dir.file("tmp"));
        env.insert("ZURUZI_MOUNTINFO", dir.file("mountinfo"));
        p.setProcessEnvironment(env);
        p.start(testsupport::binaryDir() + "/vessikon");
        return p.waitForStarted(300000);
    }
};
