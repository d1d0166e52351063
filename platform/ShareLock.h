#pragma once
// Locks that hold between workstations on a shared folder. An flock reaches only the processes of one
// client of a network or FUSE file system, so writers there also make a lock ("<file>.lck") that the
// server decides: there a folder made by mkdir (some clients turn an exclusive create of a file into an
// open of a file that may be there, SMB through smbnetfs), on sshfs and elsewhere a file made with O_EXCL. The lock
// names its holder (pid, program, host, and a token of its own; a lock folder in its file "owner-..."), so a
// lock left by a dead process is taken over at once on its own host and by other hosts once it is older
// than the stale time; a holder keeps its locks fresh while it holds them.
#include <QByteArray>

#include <functional>

namespace platform {

namespace ShareLocks {

// Whether an flock on this file system may not reach processes of other machines (FUSE and network file
// systems, by statfs). path names a file or a folder.
bool FlockIsLocal(const QByteArray& path);
bool FlockIsLocalFd(int fd);
// The same for a file system whose statfs f_type is known.
bool FlockIsLocalType(long type);

// A new text that names this process as holder: "pid\nprogram\nhost\ntoken\n".
QByteArray OwnerText();
// The holder a lock file names is a process of this host that no longer runs.
bool OwnerIsDead(const QByteArray& owner);
// An O_EXCL create of path failed with err because a file is there. A share's server may answer
// EPERM or EACCES for a name that exists where a local file system answers EEXIST.
bool CreateFoundFile(int err, const QByteArray& path);
// Whether the lock at lockPath is made as a folder: where its folder is on a share, but for sshfs.
bool LockAsFolder(const QByteArray& lockPath);
// Makes the lock at path exclusively, as a folder or a file (read and write, no link followed): the
// descriptor of the file that names its holder (the lock file, or a file "owner-..." in the lock folder),
// whose path goes to holder; or -1 with errno. Tests answer for the server through LockCreateHook.
int CreateLockFile(const QByteArray& path, bool asFolder = false, QByteArray* holder = nullptr);
// Opens the holder's file of the lock at lockPath, whichever form it has (flags as for open): its
// descriptor, or -1 with errno; holder receives its path. ENOENT with *bare set: a lock folder that names
// nobody yet (its maker is about to name itself, or died before it did).
int OpenHolder(const QByteArray& lockPath, int flags, QByteArray* holder, bool* bare);
// Whether a lock folder that names nobody is older than the stale time.
bool BareFolderStale(const QByteArray& lockPath);
// How old (by its modification time) a lock file must be before any host takes it over.
qint64 StaleMs();
// Whether the lock file open as fd was left behind: its holder is a dead process of this host, or it is
// older than the stale time. owner receives what it names.
bool LeftBehind(int fd, QByteArray* owner = nullptr);
enum class LockState { Held, Removed, Gone };
// Judges the lock at lockPath and removes it where it was left behind (its holder died, or it is older
// than the stale time): Removed then, Gone when no lock is there, else Held.
LockState RemoveLeftBehind(const QByteArray& lockPath);
// Removes path, which this process no longer holds open, where a share's client refuses to remove a file
// that anybody has open (SMB: EBUSY, also for a moment after a close the server hears late): tried again
// for a short while, each time once stillMeant() (where given) found it still the file meant. 0, or an
// errno (ENOLCK: it was no longer the file meant). A file already gone counts as removed. A lock folder
// goes with its holder's file: holder, where its holder knows it, else the one found in it.
int RemoveUnheld(
    const QByteArray& path, const std::function<bool()>& stillMeant = {}, const QByteArray& holder = QByteArray());
// The holders' texts of the lock files this process holds: a lock file that names this process but none of
// them was left behind by it (a release the share refused) and is taken over at once.
void NoteHeld(const QByteArray& owner, bool held);
// Makes the lock at path stale for every host at once (its time set far back), for a holder whose share
// would not let it remove it.
void MarkReleased(const QByteArray& path);
// Whether a name is taken, asked of the server where a share's client may still remember a name another
// machine removed (a new open, not a cached lookup).
bool ExistsFresh(const QByteArray& path);
// Renames from to to without ever replacing a file there: 0, or an errno (EEXIST when the name is
// taken). Where the file system refuses the no-replace rename (shares answer EINVAL) a hard link
// publishes the name and the old one is removed; where it has no hard links either, an empty file
// made exclusively holds the name for the rename.
int RenameNoReplace(const QByteArray& from, const QByteArray& to);
// The same for two names in the open folder folder (or paths, with AT_FDCWD): no walk along the path.
int RenameNoReplaceAt(int folder, const QByteArray& from, const QByteArray& to);
// A share's client refuses every request for a moment at times (smbnetfs: EIO while it connects again); a
// server that is gone refuses them for good. The refusals of one folder's requests make one period: the
// first starts it, any request there that goes through ends it. Until it has lasted some seconds a refused
// request is asked again; after that it fails at once, so a gone server costs a run those seconds once, not
// on every file. folder: the folder's path, or a path of a file in it (with AT_FDCWD), or its descriptor.
bool MayAskAgain(int folder, const QByteArray& path);
void WentThrough(int folder, const QByteArray& path);
// Reads the whole of a small file afresh (a new open, so no cached inode answers): false when missing.
bool ReadFresh(const QByteArray& path, QByteArray* data);
// Whether a file name (or path) is a lock file's ("<file>.lck"): it belongs to its holder, never to the
// folder's files.
bool IsLockFileName(QStringView name);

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
    QByteArray m_holder; // the file that names this holder
    QByteArray m_owner;
    int m_fd = -1;
};

// The writers' lock of a dictation on a share: next to the holder's flock (which reaches this client
// only) the lock file beside the dictation. The lock file goes with the descriptor: Unlock before the
// descriptor is closed; one whose descriptor was closed or lost its flock without it is released by the
// refresher within a few seconds.
namespace WritersLocks {

// After the caller took the flock on fd (the dictation at path): on a share also the lock file. 0, or
// EWOULDBLOCK when a process of another machine holds it.
int Lock(int fd, const QByteArray& path);
// Releases the lock file held for fd, if any.
void Unlock(int fd);
// The lock file held for from now goes with to (a file that took the dictation's name).
void Move(int from, int to);
// Whether a process of another machine holds the writers' lock of the dictation at path (for a check
// without taking it).
bool HeldElsewhere(const QByteArray& path);

} // namespace WritersLocks

} // namespace platform
