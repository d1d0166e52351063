#pragma once
// The local copy engine of file-operation jobs. A copy is written beside its target under a partial name
// (base/PartialFiles.h) and checked; it gets its name only after it has been flushed, by a rename that
// never replaces a file, and the folder is flushed after the rename. A source that moves away is removed
// only after both flushes. Flushing is done for a batch of copies at once (one syncfs per target file
// system, one folder flush per target folder; each copy's data starts for the disk once written, so the
// flush mostly waits for writes under way), so a kill or a power loss at any moment leaves either the
// source or a complete copy under its name, and at most a partial file that the next run removes.
#include "base/FileOpServices.h"
#include "base/UniqueFd.h"
#include "platform/ServiceRoot.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <vector>

// The original of a copy as VerifyStaged compared it, kept open for the delete of it that follows: its
// descriptor (not locked), its look after the comparison and, for a dictation, its protection as the bytes
// compared tell it. Each holds a share of the descriptors a process keeps so (a quarter of its limit):
// past that none is kept, and the delete opens the file itself. The descriptor is closed with the last
// holder unless a delete took it.
struct HeldOriginal
{
    HeldOriginal() = default;
    HeldOriginal(const HeldOriginal&) = delete;
    HeldOriginal& operator=(const HeldOriginal&) = delete;
    ~HeldOriginal();
    // The descriptor, for the delete that takes it over.
    UniqueFd take();

    UniqueFd fd;
    struct stat st
    { };
    bool protectionRead = false; // protection tells what the header says (nullopt: no header to read)
    std::optional<IDictationHeaderService::Protection> protection;
    // Carried from the copy that opened it (CopyEngine::HoldSource), not compared yet: st is that copy's
    // look at it, taken after the coarse real-time clock read lookedAt.
    bool carried = false;
    timespec lookedAt {};
    // Whether its file system is FAT, where a look at the slice's originals asked (LearnFileSystems).
    std::optional<bool> onFat;
};

// A source opened before its copy was decided on (a scan's read of its header), kept open for that copy:
// it copies from this descriptor instead of opening the file by its name again. It holds a share of the
// descriptors HeldOriginal holds: past them Open keeps none. The descriptor is closed with the last holder
// unless a copy took it.
struct OpenedSource
{
    OpenedSource(const OpenedSource&) = delete;
    OpenedSource& operator=(const OpenedSource&) = delete;
    ~OpenedSource();
    // path opened for reading as OpenSource opens it (not locked), or null when no share is left or the
    // open fails.
    static std::shared_ptr<OpenedSource> Open(const QString& path);
    // fd kept so (fd is left empty), or null when no share is left (fd stays as it was).
    static std::shared_ptr<OpenedSource> Keep(UniqueFd& fd);
    // The descriptor, for the copy that takes it over.
    UniqueFd take();
    int get() const { return m_fd.get(); }

private:
    OpenedSource() = default;
    UniqueFd m_fd;
    bool m_share = false;
};

namespace CopyEngine {

// Renames without replacing an existing target: 0 or an errno (EEXIST when the name is taken).
int RenameNoReplace(const QString& from, const QString& to);
// Removes a file, a link or a folder tree (never following links): a FileOpResult code.
int RemovePath(const QString& path);
// Flushes the folder of path (its entries): 0 or an errno.
int SyncFolderOf(const QString& path);
// Opens a file or folder without following a link. With lock, a regular file also gets the writers'
// lock (an exclusive flock, as programs writing a dictation hold it): FOR_IN_USE while one holds it.
// On a file system that locks exclusively only what is open for writing (NFS: EBADF), fd is opened for
// reading and writing instead.
int OpenSource(const QString& path, bool lock, UniqueFd& fd, struct stat& st);
// Whether the file at arrived holds the dictation of source whole, so that a copy of source would only
// double it: the same bytes, or for dictations the same UUID, size and audio (a copy takes a new status
// or typist into its header on the way).
// With seen, the source as it was compared (unknown unless it was found the same).
bool SameDictation(const QString& arrived, const QString& source, FileSeen* seen = nullptr);

// The file as a stat saw it, and whether it is still so (not written, not replaced).
FileSeen Seen(const struct stat& st);
bool Unchanged(const FileSeen& seen, const struct stat& now);
// The file at path after a change of one's own that touched only its ctime (an archive mark): as it is
// now when nothing else changed since seen, else seen, so that a later write still shows.
FileSeen SeenAfterOwnMark(const FileSeen& seen, const QString& path);
// Stats the open file once its times tell any later write: a file written within the file clock's current
// step (whose next write could leave its times as they are) is looked at again after it. FOR_OK, or
// FOR_SOURCE_CHANGED when it is still being written to. With lookedAt, st already holds a look at the file
// taken after the coarse real-time clock read lookedAt: it counts as the first. onFat: the file system's
// kind where it is known already.
int LookSettled(int fd, struct stat& st, const timespec* lookedAt = nullptr, std::optional<bool> onFat = {});

// One copy on its way: written, checked, not yet flushed nor under its name.
struct Staged
{
    QString partial; // the partial file (or folder) holding the copy; empty when nothing is staged
    // The copy has no name until it is published: partial is then the path of its descriptor, which stays
    // open until then.
    bool unnamed = false;
    UniqueFd source; // kept open, and locked for moves, until the source is removed
    bool isDir = false;
    bool inMemory = false; // on a file system in memory (tmpfs): nothing below the pages to read back from
    bool onFat = false; // on a FAT volume, where a new file takes the archive attribute
    // In memory or on a local disk, where a close reports no late write error: the copy may stay open
    // past its naming.
    bool quietClose = false;
    dev_t dev = 0; // the copy's file system, where known
    // The mode the copy was made with, where its folder's file system gives a new file 0666 less the umask
    // (no default ACL there); 0: not known without a look.
    mode_t madeMode = 0;
    // The partial file, open for reading and writing from its creation until it is published or discarded
    // (only when Stage was asked to keep it): the header update, the read-back and the check use it
    // instead of opening the file by its long name again.
    UniqueFd copy;
    qint64 bytes = 0;
    // Where the copy's first bytes were changed on purpose (a new header): the read-back compares them with
    // what the change left, and the source's with what it found.
    ChangedHead head;
    FileSeen sourceSeen; // the source as it was opened for the copy
    // That look itself, and the coarse real-time clock just before it (a file).
    struct stat sourceSt
    { };
    timespec sourceLookedAt {};
    FileSeen compared; // the source as VerifyStaged compared it (RemoveSource takes only that file)
    // The source's times, for KeepSourceTimes, when Stage left them to be given after a header update.
    timespec sourceTimes[2] {};
    bool timesPending = false;
};

// What the caller does to a staged copy afterwards, so that Stage leaves out what that repeats or undoes.
struct Afterwards
{
    // VerifyStaged compares the whole copy with the source as it is then, and both lengths with the
    // source's length at the copy: the look at the source once its data is copied is left to it.
    bool verify = false;
    // A header is written into the copy, which makes it modified then: the source's times are given
    // only by KeepSourceTimes, when that write did not happen.
    bool newHeader = false;
    // The source is a copy of this file (its modification time, ns): a source modified since it was made
    // (its header written) has only the times of its making, which the copy does not take.
    std::optional<qint64> copyOfMtimeNs;
};

// A target folder as TargetFolders::Prepare found it, held open for the job: copies are made in it through
// its descriptor, and its file system is asked once, not per file.
struct TargetFolder
{
    int fd = -1;
    dev_t dev = 0;
    bool inMemory = false; // tmpfs or ramfs
    bool onFat = false;
    bool umaskMode = false; // a file made in it has 0666 less the umask (a local file system, no default ACL)
    bool quietClose = false; // in memory or on a local disk (Staged::quietClose)
};

// Tells the originals carried open whether their file systems are FAT, asking once per device: their
// comparisons' settling then need not ask each.
void LearnFileSystems(std::vector<CopyOriginal>& originals);

// Copies source (a regular file, or a folder tree whose links are copied as links) beside target under
// a partial name. targetDev (from TargetFolders::Prepare) saves asking the kernel per file whether it
// copies between the two file systems. With keepCopyOpen a copied file stays open in out.copy, to be
// closed by CloseCopy before it is published. With folder (target's folder, from Prepare) the partial
// file is made through the folder's descriptor and takes the folder's file system. On failure nothing
// is left. A FileOpResult code. after: see Afterwards (only with keepCopyOpen).
// With opened (a source that is not locked), the copy is made from its descriptor while it is the file
// named, the source's name as looked at last (its lstat) before; else the source is opened by its name.
int Stage(const QString& source, const QString& target, dev_t targetDev, bool lockSource, Staged& out,
    bool keepCopyOpen = false, const TargetFolder* folder = nullptr, Afterwards after = {},
    OpenedSource* opened = nullptr, const struct stat* named = nullptr);
// Starts a staged copy's first bytes for the disk, which Stage left out of its early writeback for a
// header update that is now done.
void StartHeadWriteback(const Staged& staged);
// Gives a staged copy its source's times where Stage left them for after a header update that did not
// write.
void KeepSourceTimes(Staged& staged);
// Closes the descriptor Stage kept of a copy; a late write error (a network file system reports it at
// the close) fails the copy: a FileOpResult code.
int CloseCopy(Staged& staged);
// The descriptor Stage kept of a published copy, for the job that copies it on (FileJob::opened), where
// its close reports nothing (Staged::quietClose) and descriptors are plenty (a share as OpenedSource
// holds): null otherwise, the descriptor left to be closed.
std::shared_ptr<OpenedSource> CarryCopy(Staged& staged);
// Clears the read-only and archive attributes of a staged copy. A file the job has just made on a disk
// has no archive mark and is writable unless the umask said otherwise: only that is looked at there
// (known: the copy's mode when the caller has just asked for it).
void ClearStagedAttributes(const Staged& staged, mode_t known = 0);
// Lets change rewrite the first bytes of a staged copy (a new header); when it did, checks the bytes it
// found against the source's and keeps their hash as changed, so that the copy can be read back after
// the flush: FOR_OK, or FOR_WRITE_FAULT when the copy's first bytes differed from the source's. A change
// that leaves the bytes as they were needs no check of its own: VerifyStaged then compares them with
// the source with the rest. change gets the bytes as they were read and the copy's length; when it
// leaves them current, they are not read again. keepsHead: change works on the bytes it gets alone and
// keeps them current (IDictationHeaderService::KeepsKnownHead); then they are read once, from the source,
// as the copy's are the same bytes: that the copy held them shows at its read-back.
int ChangeHead(
    Staged& staged, const std::function<void(IDictationHeaderService::KnownHead&)>& change, bool keepsHead = false);
// Whether VerifyStaged reads a flushed staged copy back around the page cache (direct I/O on a local
// disk that takes it), so that ReadBackAhead has nothing to do for it.
bool ReadsBackDirectly(const Staged& staged);
// Threads for comparing a batch read back directly: each read waits for the disk, none is read ahead.
// Eight keep the disk's queue fuller than four (a checked copy of 1,000 dictations about 7% sooner on two
// cores) and no longer raise a long card's peak.
constexpr unsigned kDirectReadThreads = 8;
// Drops the cached pages of a flushed staged copy and has the kernel read it back from the medium
// ahead of VerifyStaged; asking for a whole batch first lets the reads run together. Nothing for a
// copy read back directly.
void ReadBackAhead(const Staged& staged);
// Compares a staged copy, read back after ReadBackAhead (or directly from the medium: a direct read, and
// a read-back whose direct reads are refused, first waits for the copy's pages to reach the disk, so a copy
// not yet flushed may be compared too), with its source
// (its first bytes with what ChangeHead kept): FOR_OK, or FOR_WRITE_FAULT when they differ. With head,
// the copy's first bytes as compared (up to 16 KiB) are left there, for a header update that follows;
// with mode, the copy's mode. A copy read back directly keeps its descriptor in direct I/O: it is only
// closed afterwards. With original, the copy is compared with that file instead of its source (a copy of
// a copy whose first copy was not compared), its first bytes with the original's head where the first
// copy's header change wrote them and this copy's did not.
// A source (or original) written since the copy was made, or while it is compared, answers
// FOR_SOURCE_CHANGED; with compared, the file as its bytes were compared.
// With keep (and an original), the original compared stays open in *keep while descriptors are plenty.
// An original carried open (CopyOriginal::held, from HoldSource) is read through that descriptor, not
// opened by its name again: its look at the first copy is the first of its settling, and it is the one
// kept.
int VerifyStaged(const Staged& staged, std::vector<char>* head = nullptr, mode_t* mode = nullptr,
    const CopyOriginal* original = nullptr, FileSeen* compared = nullptr,
    std::shared_ptr<HeldOriginal>* keep = nullptr);
// The source of a copy kept open, with its look as Stage opened it, for the comparison of a copy made of
// that copy (CopyOriginal::held), while descriptors are plenty (null past that, or for a folder).
std::shared_ptr<HeldOriginal> HoldSource(Staged& staged);
// Compares a file, through the page cache, with the original it was copied from as VerifyStaged does:
// FOR_OK, FOR_WRITE_FAULT when they differ, or why one could not be read.
int CompareWithOriginal(const QString& copy, const CopyOriginal& original, FileSeen* compared = nullptr);
// What a staged copy's header change wrote (none when its first bytes are as copied).
ChangedHead HeadOf(const Staged& staged);
// Removes the source of a published copy: a FileOpResult code. Only while the name still leads to the
// source held open and that is as it was compared (else as it was copied): FOR_SOURCE_CHANGED otherwise.
int RemoveSource(const QString& source, const Staged& staged);
// Removes a staged copy that will not be published.
void Discard(Staged& staged);

// The target folders of one job: each is made when missing, cleared of dead writers' partial files and
// opened once; flushes are done per batch for the folders written since the last one.
class TargetFolders
{
public:
    // makeMissing: a folder that is not there is made (else its copies fail with FOR_PATH_NOT_FOUND).
    explicit TargetFolders(bool makeMissing = true)
        : m_makeMissing(makeMissing)
    { }
    TargetFolders(const TargetFolders&) = delete;
    TargetFolders& operator=(const TargetFolders&) = delete;
    // The folder of target, ready for a copy (made when missing, if the job makes folders), and its file
    // system: a FileOpResult code. With folder, the open folder as Stage takes it (valid as long as this
    // object).
    int Prepare(const QString& target, dev_t& dev, TargetFolder* folder = nullptr);
    // Data was written below the folder of target; a renamed entry went into it.
    void DataWritten(const QString& target);
    void Renamed(const QString& target);
    // Flushes the data written since the last call (syncfs on each file system): 0 or an errno.
    int FlushData();
    // Flushes the folders that received renames since the last call: 0 or an errno.
    int FlushRenames();
    // The held folder of target, for renames into it by bare names, while it still lies at its path
    // (looked at once per flush of the data): its descriptor, or -1 where names go by their paths.
    int HeldFolder(const QString& target);

private:
    struct Folder
    {
        UniqueFd fd;
        int result = 0;
        dev_t dev = 0;
        bool inMemory = false;
        bool onFat = false;
        bool umaskMode = false;
        bool quietClose = false;
        bool dataPending = false;
        bool renamePending = false;
        ino_t ino = 0;
        unsigned lookedAt = 0; // the data flush in which HeldFolder last found it at its path
        bool atPath = false;
    };
    Folder* find(const QString& target);
    std::map<QString, Folder> m_folders;
    unsigned m_dataFlushes = 1;
    bool m_makeMissing = true;
};

// Renames from to to, two names in the open folder folder (the folder parts of the paths are not
// walked), without replacing a file there: 0 or an errno, as RenameNoReplace.
int RenameNoReplaceAt(int folder, const QString& from, const QString& to);
// Names an unnamed staged copy `to` (its bare name) in the folder open as `folder`, its own folder,
// never replacing: 0 or the errno.
int NameStagedAt(const Staged& staged, int folder, const QString& to);
// Closes a descriptor of a file whose name is gone and that was never written through it, on a helper
// thread, a batch at a time: its last close frees the file's pages. Nothing waits for it; past a few dozen
// in flight it is closed here.
void CloseLater(UniqueFd& fd);
// Closes what is left of a batch and returns once every descriptor handed to CloseLater is closed: a job leaves no file of its card open
// behind it, which would keep the card from being ejected.
void WaitForLaterCloses();

// The engine's seams, slots of the service root (tests fill them through FileFncTesting): a fault
// injected after a copy's data is written (a non-zero errno fails that copy), and each durability step.
using FaultHook
    = platform::ServiceFunction<struct CopyFaultHookTag, int(const QString& source, const QString& written)>;
using StepHook = platform::ServiceFunction<struct CopyStepHookTag, void(const char* step, const QString& path)>;
// Asked before a copy is switched to direct reads for its read-back: a non-zero errno refuses it there,
// as a file system that does not take direct I/O does.
using DirectReadHook = platform::ServiceFunction<struct CopyDirectReadHookTag, int(const QString& copy)>;

// Asked after each block of a copy's data (source: the file read; written: the partial file, or the path of an
// unnamed file's descriptor; copied: the bytes up to the block's end).
using BlockHook = platform::ServiceFunction<struct CopyBlockHookTag,
    void(const QString& source, const QString& written, qint64 copied)>;

// Tells the step hook of a durability step.
void step(const char* name, const QString& path);

// Quitting: with true, a copy under way stops at its next block (FOR_CANCELLED, its partial file removed),
// a read-back at its next chunk, and no job starts another pair; false lets jobs run again.
void RequestStop(bool stop = true);
bool StopRequested();
// While one is held, a stop request waits: what finishes work already done (the removal of the sources
// whose copies arrived) runs to its end, so that quitting leaves no dictation in two places.
class StopHold
{
public:
    StopHold();
    ~StopHold();
    StopHold(const StopHold&) = delete;
    StopHold& operator=(const StopHold&) = delete;
};

} // namespace CopyEngine

namespace FileFncTesting {
// Called after the data of a copy is written, before it is checked and flushed (written: the partial
// file, or the path of an unnamed copy's descriptor); a non-zero errno makes that copy fail there. Null
// removes the hook.
void SetCopyFaultHook(std::function<int(const QString& source, const QString& written)> hook);
// Called at each durability step of a job: "data flushed", "published", "folder flushed",
// "removing source" (a delete's, just before its file goes), "source removed", with the folder, target or
// source concerned. Null removes the hook.
void SetStepHook(std::function<void(const char* step, const QString& path)> hook);
// Called before a flushed copy (as the copy fault hook names it) is read back directly; a non-zero errno refuses
// direct reads for it. Null removes the hook.
void SetDirectReadHook(std::function<int(const QString& copy)> hook);
// Called after each block (at most 8 MiB) of a copy's data is written. Null removes the hook.
void SetBlockHook(std::function<void(const QString& source, const QString& written, qint64 copied)> hook);
} // namespace FileFncTesting
