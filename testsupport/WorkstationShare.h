#pragma once
// Two workstations on one shared folder, on one machine: a server on loopback and one client mount per
// workstation, of the kinds offices use (sshd and sshfs, Samba and smbnetfs). Commands run "on" a
// workstation under its own host name (a UTS namespace). Everything a share starts is stopped by its
// process id.
#include <QString>
#include <QStringList>

#include <memory>
#include <ostream>

namespace testsupport {

class WorkstationShare
{
public:
    enum class Kind { Sshfs, Smb };

    virtual ~WorkstationShare() = default;

    // Why a share of that kind cannot be made here; empty when it can. Tests skip with this reason.
    static QString unavailableReason(Kind kind);
    // A share of that kind, started; nullptr with *error set when it did not start.
    static std::unique_ptr<WorkstationShare> started(Kind kind, QString* error);
    // "sshfs" or "smb", for the names of parameterised tests.
    static const char* name(Kind kind);

    // The folder as the server holds it, and as workstation 0 or 1 sees it.
    virtual QString serverFolder() const = 0;
    virtual QString mount(int workstation) const = 0;
    QString hostName(int workstation) const;
    // The same file name seen through a workstation's mount, by the workstation's commands and by this
    // process (which may be outside the share's namespace).
    QString on(int workstation, const QString& relative) const { return mount(workstation) + '/' + relative; }
    virtual QString reached(int workstation, const QString& relative) const { return on(workstation, relative); }
    // Waits until the server holds the file open for no client any more (a client tells it of a close late,
    // and an SMB server then sets the file's time to the close's, over a time set meanwhile); false when
    // that did not happen within a minute.
    virtual bool waitUntilClosedOnServer(const QString& relative) const
    {
        (void)relative;
        return true;
    }

    // A program and its arguments, wrapped so that it runs on the workstation (its host name, and where the
    // share needs one, its network and mounts).
    virtual QStringList command(int workstation, const QString& program, const QStringList& args) const = 0;

    // The server goes away at once (killed with what serves its connections, as by a power cut) and comes
    // back on the same folder, with each workstation's client reaching it again; false with error() set when
    // it did not come back.
    virtual void killServer() = 0;
    virtual bool startServer() = 0;
    virtual QString error() const = 0;

protected:
    // The wrapper that gives a command the workstation's host name.
    QStringList withHostName(int workstation, const QString& program, const QStringList& args) const;
    // Started as our child (so it can be waited for), its output into a log file: its process id, 0 when
    // it did not start.
    static qint64 spawnLogged(const QStringList& command, const QString& log);
    // Ends a process started so: SIGTERM, then SIGKILL where it does not end.
    static void stopPid(qint64& pid);
    // Whether path is the root of a FUSE mount.
    static bool isFuseMount(const QString& path);
    // The first of names that is an installed program; empty when none is.
    static QString program(const char* name);
};

// How a parameterised test names the kind in its messages.
inline void PrintTo(WorkstationShare::Kind kind, std::ostream* out)
{
    *out << WorkstationShare::name(kind);
}

} // namespace testsupport
