#pragma once
// Two workstations on one shared folder, on one machine: an sshd on 127.0.0.1 (a free port, its own keys
// and configuration) serves a folder that sshfs mounts twice; each mount is one workstation, and commands
// run "on" a workstation under its own host name (a UTS namespace). Everything the fixture starts is
// stopped by its process id.
#include "testsupport/WorkstationShare.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace testsupport {

class TempDir;

class SshfsShare : public WorkstationShare
{
public:
    SshfsShare();
    ~SshfsShare() override;
    SshfsShare(const SshfsShare&) = delete;
    SshfsShare& operator=(const SshfsShare&) = delete;

    // Why the share cannot be made here (no FUSE, no sshd, not root ...); empty when it can. Tests skip
    // with this reason.
    static QString unavailableReason();

    // Starts the server and mounts the folder twice; false with error() set when it did not work.
    bool start(const QString& sshfsOptions = {});
    void stop();
    QString error() const override { return m_error; }
    // sshd is killed with its connections' processes; each sshfs then ends and leaves its mount dead, so
    // the server's start mounts the folder again, as a user would.
    void killServer() override;
    bool startServer() override;

    QString serverFolder() const override;
    QString mount(int workstation) const override;
    // A program and its arguments, wrapped so that it runs under the workstation's host name.
    QStringList command(int workstation, const QString& program, const QStringList& args) const override;

private:
    bool mountOne(int workstation);
    bool startSshd();

    std::unique_ptr<TempDir> m_dir;
    qint64 m_sshd = 0;
    qint64 m_sshfs[2] = {0, 0};
    bool m_mounted[2] = {false, false};
    int m_port = 0;
    QString m_options;
    QString m_error;
};

} // namespace testsupport
