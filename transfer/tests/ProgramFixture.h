#pragma once
// The program as a user starts it: offscreen, off the session bus, with private home, configuration,
// data and runtime folders and registries.
#include "dictfile/DictfileServices.h"
#include "platform/ServiceRoot.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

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

// Waits until one of the folders sees an event of mask for a name that fits, and sends the program sig at
// once (0: none): false when the program ended, or its move did, first, or two minutes passed.
inline bool signalAt(QProcess& program, const QStringList& folders, uint32_t mask,
    const std::function<bool(const char*)>& fits, const std::function<bool()>& moved, int sig)
{
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (const QString& folder : folders) inotify_add_watch(fd, QFile::encodeName(folder).constData(), mask);
    QElapsedTimer t;
    t.start();
    bool seen = false;
    while (!seen && program.state() != QProcess::NotRunning && !moved() && t.elapsed() < 120000) {
        pollfd p {fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) {
            program.waitForReadyRead(0); // keeps its output flowing
            continue;
        }
        alignas(inotify_event) char buf[8192];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        for (ssize_t at = 0; n > 0 && at < n && !seen;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            seen = e->len > 0 && fits(e->name);
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
    if (seen) ::kill(pid_t(program.processId()), sig);
    ::close(fd);
    return seen;
}
