#pragma once
// A settings file that several processes (and machines, on a share) read and write at once.
// Readers load the whole file from one open descriptor, so they see either the old or the new
// version; writers hold a lock file ("<file>.lck", made exclusively; its holder also keeps an flock on
// it, so a lock left by a dead process is recognised) across read-modify-write, write the new version
// into it and rename it over the file: the file is replaced atomically and the lock ends with it. The
// loaded version is recognised by device, inode, size and modification time; the descriptor of the
// loaded version stays open so its inode cannot be reused by a later version. On a share, where stat may
// answer from a client's cache and inode numbers are the client's own, a version is recognised by its
// content, read afresh, and a read outside a write is taken once two in a row agree.
// Logs may opt into appending in place (setAppendInPlace), where readers go by a count; on a share they
// are written under the lock file and replaced, as a byte-range lock there reaches one client only.
#include "platform/ServiceRoot.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>
#include <sys/types.h>

struct stat;

namespace platform {

class PathWatch;
class FlushBatch;

// A file's text as a loaded version with changes: ranges of that version and new bytes, in order. A change
// of a few bytes of a large file then neither reads nor copies the rest in memory, and the new version is
// made from the old one in the kernel (SharedTextFile::replace), where the file system may share its blocks.
class TextEdits
{
public:
    struct Piece
    {
        qint64 from = -1; // where it is in the loaded version; -1: the bytes
        qint64 size = 0;
        QByteArray bytes;
    };

    // All of a loaded version of size bytes, unchanged.
    void reset(qint64 size);
    qint64 size() const { return m_size; }
    qint64 baseSize() const { return m_base; }
    const std::vector<Piece>& pieces() const { return m_pieces; }
    void replace(qint64 from, qint64 length, const QByteArray& with);
    // Reads up to size bytes of the text from at, the loaded version's ranges from fd: the count read (fewer
    // only at the end of the text, or where the version on fd is shorter than it was), -1 with errno.
    qint64 read(int fd, char* out, qint64 size, qint64 at) const;

private:
    size_t split(qint64 at);

    std::vector<Piece> m_pieces;
    qint64 m_size = 0;
    qint64 m_base = 0;
};

// For tests: called with the lock file's path before each attempt to make it; an errno it answers fails
// that attempt as a share's server would (nothing is made), 0 lets the attempt go ahead.
using LockCreateHook = ServiceFunction<struct LockCreateHookTag, int(const QByteArray& lockPath)>;

class SharedTextFile
{
public:
    explicit SharedTextFile(const QString& path);
    ~SharedTextFile();
    SharedTextFile(const SharedTextFile&) = delete;
    SharedTextFile& operator=(const SharedTextFile&) = delete;

    const QString& path() const { return m_path; }

    // True when the file on disk is not the version loaded last (or nothing was loaded yet).
    bool changedOnDisk() const;

    // Reads the current version when it changed; returns true when new content was read (into data).
    // A missing file reads as empty content. ok is false when the file exists but cannot be read.
    bool reloadIfChanged(QByteArray* data, bool* ok);
    // The same for a reader of a large file that reads it in pieces itself: where a version is held by its
    // descriptor (a local file), nothing is read and data stays null; loadedDescriptor() (-1 for a missing
    // file) then reads the version, loadedSize() bytes, until the next load. On a share, where a version is
    // known by its content, the content is read into data.
    bool reopenIfChanged(QByteArray* data, bool* ok);
    int loadedDescriptor() const { return m_fd; }
    qint64 loadedSize() const { return m_loaded.size; }
    // For such a reader: a write's load under the lock (beginWrite) opens a changed version as
    // reopenIfChanged does, and reload is then given null data.
    void setReadsInPieces(bool on) { m_readsInPieces = on; }

    // Runs a read-modify-write under the lock file. reload is called with the current content
    // when the file changed since the last load; modify then gives the new content (false: abort,
    // nothing written). Returns false when the lock or the write failed (see errorString).
    bool update(const std::function<void(const QByteArray&)>& reload, const std::function<bool(QByteArray*)>& modify);

    // The same in steps, for a batch of changes under one lock: beginWrite takes the lock file and
    // reloads as update does; replace writes the new content (atomic rename), once, which also ends the
    // lock; endWrite releases the lock when nothing was replaced. Nothing else may use the object in
    // between.
    bool beginWrite(const std::function<void(const QByteArray&)>& reload);
    bool replace(const QByteArray& content);
    // The same for the loaded version with changes (its base must be the version loaded under the lock): its
    // unchanged ranges are copied from the loaded version's descriptor by the kernel, not read.
    bool replace(const TextEdits& edits);
    // For a writer about to change a large file in a few places (under the lock): the loaded version is
    // copied into the new version's file now, on a thread of its own, while the writer reads it and makes
    // its changes; replace(const TextEdits&) then writes only the ranges that moved and the new bytes. A
    // write of anything else, or none, stops the copy first.
    void prefillReplacement();
    // The same copy made by the writer as it reads the loaded version from its start, in order: each piece
    // it read (its bytes at `at`) is written into the new version's file at once, with no second read of the
    // file and no thread. A piece out of order or a failed write ends it; replace then copies what it needs.
    // Only where the file system copies the blocks anyway (prefillsAsRead: tmpfs, ext2/3/4); where the
    // kernel's copy may share them (XFS, Btrfs, ...) it is the thread's.
    void prefillReplacement(const char* bytes, qint64 size, qint64 at);
    bool prefillsAsRead() const;
    void endWrite();
    bool isWriting() const { return m_lockFd >= 0; }

    // How many times files were written (replaced or appended to) by this process (for tests that count
    // writes).
    static quint64 replacements();
    // How many of those writes appended in place.
    static quint64 appendsInPlace();
    // How many times a writer of this process found a file's lock byte held by another and waited for it.
    static quint64 lockWaits();
    // Waits until the versions this process replaced are released (their descriptors are closed on a
    // thread of their own); for benchmarks that time one operation after another.
    static void settleReleases();

    // A change that only adds bytes at the end of the file, and rewrites at most a few bytes of the same
    // length before it (a record count), is written into the file itself: no new file is made and no old
    // one freed, which on many file systems costs more than the write. Flushed as a replace is. The tail
    // is written before the rewrite, so a reader, or a writer killed between the two, may find the new
    // tail without the new count: only for files whose readers go by such a count and whose writers put
    // a tail they find beyond it aside. Any other change replaces. Such a file is its own lock (a byte
    // range lock far beyond its data, see the .cpp) where the file system has those, else the lock file;
    // every writer of one file must ask for this alike. A missing file is made empty by its first writer.
    void setAppendInPlace(bool on);

    // Removes a file of this kind when it is empty and no writer holds it (under the same lock, so a
    // writer that opened it meanwhile goes on to a new one); false when it stays.
    static bool removeIfEmpty(const QString& path);

    // A file of this kind that is not there yet, in a folder this process has just made for it: its first
    // writer here makes it exclusively, without a look for it first, and one made and locked at once by that
    // open needs no second look at the path (see takeFileLock). Told once; forgotten by that writer or by
    // removeIfEmpty.
    static void expectNew(const QString& path);

    // The whole of one version of the file at path, for readers that keep no SharedTextFile: a version
    // replaced meanwhile is never read in part (on a share, where an open and the length a client learns
    // may belong to two versions, two reads in a row must agree). false when it is missing or cannot be
    // read (errno).
    static bool ReadWhole(const QString& path, QByteArray* data, struct stat* st = nullptr);

    // Forgets the loaded version so the next access reads the file again.
    void invalidate();

    QString errorString() const { return m_error; }

    // How long a writer waits for the lock before it gives up (milliseconds).
    static void setLockTimeout(int ms);

    // With a batch given, replaces write and rename without flushing each file: the batch owes their file
    // system's flush, which its owner commits once before the operation answers (for many small files
    // written by one operation: the history records of a file operation). Without one, each is flushed.
    void flushInto(FlushBatch* batch) { m_flushInto = batch; }

private:
    bool takeLock();
    bool takeQueue(std::chrono::steady_clock::time_point deadline);
    void leaveQueue();
    void releaseLock();
    bool lockYoung() const;
    bool lockNamesUs() const;
    bool resolveWritePath();
    enum class FileLock { Taken, Failed, Unsupported, ReadOnly };
    FileLock takeFileLock();
    static int waitForLockByte(int fd, short type, bool* waited = nullptr);
    bool guardReadOnly();
    void closeGuard();
    bool loadLocked(const std::function<void(const QByteArray&)>& reload);
    bool writable();
    bool serverRefusesWrites();
    void releaseSharedLock();
    // What a replace writes: bytes, or the loaded version with changes.
    struct Version
    {
        const QByteArray* bytes = nullptr;
        const TextEdits* edits = nullptr;
        qint64 size() const { return bytes ? bytes->size() : edits->size(); }
    };
    bool writeVersion(int fd, const Version& out);
    void settlePrefill(bool use);
    bool mayPrefill() const;
    bool replaceWith(const Version& out);
    void adoptPublished(int fd, const struct stat& st, const Version& out, bool durable);
    bool writeReplacement(const Version& out, bool durable);
    bool writeBeside(const Version& out, bool durable, bool lockNamesHolder);
    enum class InPlace { NotApplicable, Written, Failed };
    InPlace writeInPlace(const QByteArray& out, bool durable);
    struct Identity
    {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = -1;
        long long mtimeNs = 0;
        long long ctimeNs = 0;
        mode_t mode = 0;
        uid_t uid = 0;
        gid_t gid = 0;
        bool exists = false;
        bool valid = false;
        bool operator==(const Identity&) const = default;
    };
    bool openCurrent(int* fd, Identity* id);
    bool readCurrent(QByteArray* data);
    bool readCurrentShared(QByteArray* data);
    bool openInPieces(QByteArray* data);
    bool onShare() const;
    bool changedOnDiskNow() const;
    void holdOpen(int fd, const Identity& id);

    QString m_path;
    QByteArray m_nativePath;
    QByteArray m_writePath; // the file replaced: the path, or the target of a symbolic link
    QByteArray m_lockPath;
    QByteArray m_lockHolder; // the file in which the lock names its holder: the lock file, or one in a lock folder
    Identity m_loaded;
    Identity m_lockedId; // the file as its own lock found it
    int m_fd = -1;
    // m_fd's file had a name when this writer last looked (just after writing it): closing it frees no
    // blocks, so it is closed here, without the look the background release takes first.
    bool m_fdLinked = false;
    int m_lockFd = -1;
    bool m_ownerInText = false;
    bool m_shared = false; // the lock file is on a share: flock and stat reach this client only
    std::chrono::steady_clock::time_point m_releasedAt; // when this writer last let go of a lock on a share
    std::chrono::steady_clock::time_point m_lockTakenAt; // when this writer asked for the lock it holds
    int m_queueFd = -1; // this host's queue for the lock on a share, while this writer is at its head
    QByteArray m_queuePath; // its file, for m_lockPath (empty: none to be had)
    QByteArray m_queueFor;
    QByteArray m_owner; // the text that names this writer in its lock file
    bool m_appendInPlace = false;
    FlushBatch* m_flushInto = nullptr;
    bool m_readsInPieces = false;
    std::thread m_prefill; // copies the loaded version into the lock file (see prefillReplacement)
    std::atomic<bool> m_prefillStop {false};
    qint64 m_prefilled = -1; // how much of it the copy holds, once it ended: the loaded version's size, or -1
    qint64 m_prefillNext = 0; // the writer's own copy: where its next piece goes, -1 once it ended early
    bool m_fileLock = false; // the write holds the file's own lock: m_lockFd is the file
    int m_guardFd = -1; // a log this writer may not write: read-locked while it is replaced
    QByteArray m_loadedBytes; // with m_appendInPlace: the loaded version's bytes as on disk
    QByteArray m_sharedBytes; // on a share: the loaded version's bytes, by which a change is seen
    mutable int m_onShare = -1; // whether the folder is on a share (-1: not asked yet)
    mutable int m_copiesBlocks = -1; // whether its file system never shares blocks between files (-1: not asked)
    // Lets a check skip the stat while nothing happened to the file (local file systems only); set up
    // once a check found the file unchanged twice, so a file read once costs no watch.
    mutable std::unique_ptr<PathWatch> m_watch;
    mutable int m_unchangedChecks = 0;
    // When a check last found the file unchanged (monotonic ns, 0: never), and this process's write count then.
    mutable long long m_checkedNs = 0;
    mutable quint64 m_checkedWrites = 0;
    mutable long long m_lookedNs = 0; // the last check asked for, reused or not
    mutable int m_quickChecks = 0;
    QString m_error;
};

} // namespace platform
