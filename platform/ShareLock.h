#pragma once
// Locks that hold between workstations on a shared folder. An flock reaches only the processes of one
// client of a network or FUSE file system, so writers there also make a lock file ("<file>.lck") with
// O_EXCL, which the server decides. The lock file names its holder (pid, program, host, and a token of
// its own), so a lock left by a dead process is taken over at once on its own host and by other hosts
// once it is older than the stale time; a holder keeps its lock files fresh while it holds them.
#include <QByteArray>

namespace platform {

namespace ShareLocks {

// Whether an flock on this file system may not reach processes of other machines (FUSE and network file
// systems, by statfs). path names a file or a folder.
bool FlockIsLocal(const QByteArray& path);
bool FlockIsLocalFd(int fd);

// A new text that names this process as holder: "pid\nprogram\nhost\ntoken\n".
QByteArray OwnerText();
// The holder a lock file names is a process of this host that no longer runs.
bool OwnerIsDead(const QByteArray& owner);
// An O_EXCL create of path failed with err because a file is there. A share's server may answer
// EPERM or EACCES for a name that exists where a local file system answers EEXIST.
bool CreateFoundFile(int err, const QByteArray& path);
// How old (by its modification time) a lock file must be before any host takes it over.
qint64 StaleMs();
// Whether the lock file open as fd was left behind: its holder is a dead process of this host, or it is
// older than the stale time. owner receives what it names.
bool LeftBehind(int fd, QByteArray* owner = nullptr);
// Reads the whole of a small file afresh (a new open, so no cached inode answers): false when missing.
bool ReadFresh(const QByteArray& path, QByteArray* data);

} // namespace ShareLocks

// One lock file held by this process, for a writer on a shared folder.
class ShareLock
{
public:
    enum class Result { Taken, Held, Failed };

    ShareLock() = default;
    ~ShareLock() { release(); }
    ShareLock(const ShareLock&) = delete;
    ShareLock& operator=(const ShareLock&) = delete;

    // Makes lockPath without waiting; a lock file left behind is removed first. Held while another holds
    // it; Failed when it cannot be made (errno says why).
    Result tryTake(const QByteArray& lockPath);
    // Whether the lock file still names this holder (read afresh).
    bool stillOurs() const;
    // Removes the lock file if it still names this holder.
    void release();
    bool held() const { return m_fd >= 0; }
    const QByteArray& path() const { return m_path; }

private:
    QByteArray m_path;
    QByteArray m_owner;
    int m_fd = -1;
};

} // namespace platform
