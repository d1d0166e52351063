#pragma once
// Two workstations on one SMB share, on one machine: in a network and mount namespace of its own (so port
// 445 is free and nobody else sees the mounts) Samba serves a folder on 127.0.0.1 to guests, and smbnetfs
// (FUSE; no kernel client needed) mounts it once per workstation. The commands of a workstation run in that
// namespace under the workstation's host name. The server serves everybody as the user nobody, so while the
// share runs this process makes files and folders that anybody may write (umask 0): the files a test puts
// on the server directly are then the share's to write, as those made through it are. Everything the
// fixture starts is stopped by its process id.
#include "testsupport/WorkstationShare.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace testsupport {

class TempDir;

class SambaShare : public WorkstationShare
{
public:
    SambaShare();
    ~SambaShare() override;
    SambaShare(const SambaShare&) = delete;
    SambaShare& operator=(const SambaShare&) = delete;

    // Why the share cannot be made here (not root, no FUSE, Samba or smbnetfs missing ...); empty when it can.
    static QString unavailableReason();

    // Starts the namespace, the server and both clients; false with error() set when it did not work.
    bool start();
    void stop();
    QString error() const override { return m_error; }
    // Every smbd process is killed; the clients stay mounted and find the server again by themselves.
    void killServer() override;
    bool startServer() override;

    QString serverFolder() const override;
    // The share as the workstation's client shows it (inside the namespace).
    QString mount(int workstation) const override;
    QString reached(int workstation, const QString& relative) const override;
    QStringList command(int workstation, const QString& program, const QStringList& args) const override;
    bool waitUntilClosedOnServer(const QString& relative) const override;

private:
    bool mountOne(int workstation);
    // A path in the namespace as this process, which is outside it, reaches it.
    QString seen(const QString& path) const;
    QString log(const QString& name) const;

    std::unique_ptr<TempDir> m_dir;
    qint64 m_holder = 0; // holds the namespace
    qint64 m_smbd = 0;
    qint64 m_client[2] = {0, 0};
    int m_umask = -1; // this process's, while the share runs
    QString m_error;
};

} // namespace testsupport
