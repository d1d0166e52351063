#pragma once
// One operation on dictation files as a value: what is done (the operation and its pairs), how (named
// options and fields) and who watches (observers). The layers below the caller each answer one outcome
// per pair; observers (protocol list, history recorder, progress display) see each pair as it is done and
// the end of the job, and write what they keep once, at the end. A job never asks the user anything
// itself: what the user must hear travels in the result, and questions go through the asking interface
// (base/AskUser.h) that the caller supplies.
#include "base/FileList.h"
#include "base/FileOpResult.h"

#include <QByteArray>
#include <QFlags>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

enum class FileJobOption : unsigned {
    UniqueNames = 1u << 0, // every target takes the next free "#n" name; never an overwrite either way
    WithText = 1u << 1, // the dictation's text document travels with it
    Verify = 1u << 2, // copies are read back from the medium and compared before they get their names
    KeepSourceMarks = 1u << 3, // a copy leaves the sources' archive marks as they are
    TemporaryNames = 1u << 4, // asked for by older callers; every copy goes through a partial name anyway
    Protocol = 1u << 5, // the protocol list observes the job
    History = 1u << 6, // the application object's history recorder observes the job
    Pauses = 1u << 7, // the card's settling pauses (before deleting the sources of a move, after a removal)
    AllowUndo = 1u << 8, // deletes go to the desktop trash
    RenameOnCollision = 1u << 9, // a target that appears meanwhile makes the pair take the next free name
    SkipProtectionTest = 1u << 10, // a delete does not refuse write-protected dictations
    ClearAttributes = 1u << 11, // the copies lose read-only, archive and hidden
    QuietCardChecks = 1u << 12, // the card checks do not report through OnSetMMCStatus
    MergeHistory = 1u << 13, // a history record continues the last one when it follows on from it
    TargetsOnCard = 1u << 14, // the client's card, reached through the card-access module
    SourcesOnCard = 1u << 15,
    // A target that already holds the source's dictation whole (a copy an interrupted run left, under the
    // name asked for or one of its "#n" names) is taken as the pair's copy instead of a second one; moves
    // always do so.
    TakeArrivedCopies = 1u << 16,
    // Only the named files: no ".xml" file or text document beside a source goes along with it (files
    // that are no dictations, such as the card's own lists).
    NoCompanions = 1u << 17,
    // Each target is a folder that must be there: the source keeps its name in it, and a folder that is
    // gone fails its pairs (FOR_PATH_NOT_FOUND) instead of being made again or taken as a file's name.
    IntoExistingFolders = 1u << 18,
    // With Verify: the copies are compared where they are carried on, by a job that names their sources as
    // its originals (FileJob::originals), not here. A header change is still checked against the source,
    // and what it wrote is told (PairOutcome::head) for that comparison.
    ComparedOnward = 1u << 19,
    // With originals: each original compared stays open for the delete of it that follows
    // (PairOutcome::held), which then neither opens nor reads it again. With ComparedOnward: each source
    // stays open (PairOutcome::held) for the comparison onward, which takes it as its original's
    // (CopyOriginal::held) instead of opening it again.
    HoldOriginals = 1u << 20,
    // With ComparedOnward: each copy made where a close reports no late write error (in memory, a local
    // disk) stays open past its naming (PairOutcome::carried), while descriptors are plenty, for the job
    // that copies it on to take (FileJob::opened) instead of opening it again.
    CarryCopies = 1u << 21,
};
Q_DECLARE_FLAGS(FileJobOptions, FileJobOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(FileJobOptions)

// Where a job shows its progress.
struct FileJobProgress
{
    enum Target { None, Dialog, Window };
    Target target = None;
    unsigned window = 0; // a handle from CMMCContainerEx::ProgressWindowHandle, for Window
    long endTimeout = 0; // how long the display stays after a job that went well (ms)
    QString title; // the engine's own progress service, when set
};

// Why a pair was kept out of a job before anything was done to it.
enum class PairRefusal {
    None,
    WriteProtected, // a delete of a write-protected dictation
    AboveAccessLevel, // a delete of a dictation above the logged-in user's access level
    LockFile, // a writers' lock file ("<file>.lck", result FOR_IN_USE): it belongs to its holder
};

// What a copy's header change wrote into its first bytes: the runs of bytes it changed, each with what it
// found there and what it left (none: it changed nothing). Elsewhere the copy holds its source's bytes.
struct ChangedHead
{
    struct Run
    {
        qint32 at = 0, size = 0; // within the first 16 KiB
    };
    // The runs, then their bytes as the change found them, then as it left them, one run after another: in
    // one piece, shared by each copy of this record (a job keeps one per pair). Empty: no change.
    QByteArray changes;
    qint64 bytes = 0; // how far into the file the runs reach
};

// A file as a job looked at it: which one, its length and its change times (nanoseconds). A file whose
// times and length are the same has not been written since (CopyEngine::Unchanged). Unknown: inode 0.
struct FileSeen
{
    quint64 dev = 0, ino = 0;
    qint64 size = 0, ctimeNs = 0, mtimeNs = 0;
    bool known() const { return ino != 0; }
    bool operator==(const FileSeen&) const = default;
};

// A file that travelled with a dictation (its description, its text document), by its extension, as the
// job saw it (PairOutcome::seen).
struct CompanionSeen
{
    QString ext;
    FileSeen seen;
};

// An original as a copy's comparison opened it, kept open for its delete (base/CopyEngine.h).
struct HeldOriginal;
// A source opened before its job, for its copy to take (base/CopyEngine.h).
struct OpenedSource;

// What became of one pair.
struct PairOutcome
{
    QString source;
    QString plannedTarget; // the target as the caller gave it
    QString finalTarget; // the name the job used (it may take the next free one at publish time)
    int result = FOR_FAILED; // FileOpResult code, or the card container's own (RESULT_SOURCE_KEPT)
    bool written = false; // the target is there, whole
    bool verified = false; // read back from the medium and found equal to its source
    bool flushed = false; // its data and name reached the medium before the job answered
    bool deleted = false; // the source went (a move or a delete)
    PairRefusal refused = PairRefusal::None; // result FOR_ACCESS_DENIED (a lock file: FOR_IN_USE): the caller says why
    bool arrived = false; // finalTarget already held the dictation (an interrupted run's copy): nothing written
    int headerStatus = -1; // the status the job wrote into the target's header (-1: none it knows of)
    ChangedHead head; // what the header change wrote into the copy, when the job changed its first bytes
    // A copy's source (its original, where it was compared with one) as its bytes were compared, or as it
    // was opened where no comparison was made: a later delete takes only that very file, unchanged.
    FileSeen seen;
    // Its companions that went along, each seen as above.
    std::vector<CompanionSeen> companions;
    // The original compared, still open (FileJobOption::HoldOriginals), while descriptors are plenty; with
    // ComparedOnward, the source as it was copied.
    std::shared_ptr<HeldOriginal> held;
    // The copy (finalTarget) still open (FileJobOption::CarryCopies), for the job that copies it on.
    std::shared_ptr<OpenedSource> carried;
};

// The file a copy of a copy must equal (FileJobOption::ComparedOnward): the first copy's source, and its
// first bytes as the first copy's header change left them.
// For a delete, the file as it was compared: it goes only while its path still names it, unchanged.
struct CopyOriginal
{
    QString path;
    ChangedHead head;
    FileSeen seen; // the original as the first copy opened it (a delete: as it was compared)
    // A delete: the file as its comparison held it open (PairOutcome::held), taken instead of opening it.
    // A copy of a copy: the original as the first copy kept it open, compared instead of opening it.
    std::shared_ptr<HeldOriginal> held;
    // A delete of a file as it was compared: its companions as their copies saw them. One not among them
    // (never copied, or come since) stays, and so does one changed since. None given: the companions
    // beside it go as they are (no copy of them was made to compare).
    std::optional<std::vector<CompanionSeen>> companions;
};

class IFileJobObserver;
class IAskUser;
class FolderNames;

struct FileJob
{
    enum Operation : int {
        Move = 1,
        Copy = 2,
        Delete = 3,
        Rename = 4,
        Update = 5,
        MoveAlt = 6,
        DeleteForce = 7,
    };
    static constexpr int StatusUnchanged = 0xFFFF;

    Operation operation = Copy;
    FileList sources;
    FileList targets; // one per source; a folder takes the source's name
    FileJobOptions options;
    int status = StatusUnchanged; // a new status for the copies' headers
    QString typist; // a new typist for the copies' headers (empty: unchanged)
    QString ident; // the protocol's name of the program
    FileJobProgress progress;
    std::vector<IFileJobObserver*> observers;
    IAskUser* ask = nullptr; // null: the process's (base/AskUser.h)
    // Per pair, or empty: the file its copy is read back against instead of its source (a path left empty:
    // the source). A companion is read back against its original's companion. A delete takes a pair's
    // file only while it is the one seen there.
    std::vector<CopyOriginal> originals;
    // Per pair, or empty: the source as the caller holds it open already (a scan read its header). Its
    // copy takes that descriptor while the source's name still leads to it, instead of opening it again;
    // one not taken is closed with the job.
    std::vector<std::shared_ptr<OpenedSource>> opened;
    // The names of the folders it works in as its caller's earlier jobs left them (null: the job reads the
    // folders it asks about often for itself).
    FolderNames* names = nullptr;

    bool has(FileJobOption o) const { return options.testFlag(o); }
    bool isDelete() const { return operation == Delete || operation == DeleteForce; }
    bool removesSources() const
    {
        return operation == Move || operation == MoveAlt || operation == Rename || isDelete();
    }
    void attach(IFileJobObserver* observer)
    {
        if (observer) observers.push_back(observer);
    }
};

// What the job answers: one outcome per pair, the first failure, and what the user should be told.
struct FileJobResult
{
    std::vector<PairOutcome> pairs;
    int result = FOR_OK; // 0, or the first failure
    bool cancelled = false;
    bool cardNotReady = false; // the card was not ready (or gone) after the job: the caller says so
    // History files whose records of this job could not be written; the job itself went as its
    // result says, and the caller tells the user.
    QStringList unwrittenHistories;
    bool ok() const { return result == FOR_OK && !cardNotReady; }
};

// Watches a job. Calls come from the job's calling thread, in pair order.
class IFileJobObserver
{
public:
    virtual ~IFileJobObserver() = default;
    virtual void jobStarted(const FileJob& job) { Q_UNUSED(job); }
    // Before a pair is carried out; false asks the job to stop (a user abort).
    virtual bool pairStarting(const FileJob& job, size_t index, size_t count)
    {
        Q_UNUSED(job);
        Q_UNUSED(index);
        Q_UNUSED(count);
        return true;
    }
    virtual void pairDone(const FileJob& job, const PairOutcome& outcome)
    {
        Q_UNUSED(job);
        Q_UNUSED(outcome);
    }
    // Once per job that runs, before anything it does can be seen (its first flush, name or removal):
    // what the observer must have durable with the job's first flush is written by its return.
    virtual void beforeVisible(const FileJob& job) { Q_UNUSED(job); }
    // The end of the job: the observer writes what it kept, once.
    virtual void jobFinished(const FileJob& job, const FileJobResult& result)
    {
        Q_UNUSED(job);
        Q_UNUSED(result);
    }
};

// What the caller tells the user of a job's result, through its asking interface: each refused pair
// (a warning naming it) and the histories that could not be written (one message, the files in its
// details).
namespace FileJobTell {
enum : unsigned {
    IDS_DELETE_WRITE_PROTECTED = 10323,
    IDS_DELETE_ACCESS_LEVEL = 11088,
    IDS_HISTORY_NOT_WRITTEN = 10590,
};
void Refusals(const std::vector<PairOutcome>& pairs, IAskUser& ask);
void UnwrittenHistories(const QStringList& files, IAskUser& ask);
} // namespace FileJobTell

// Calls every observer of a job, each hook by the observer's own name.
namespace FileJobEvents {
void jobStarted(const FileJob& job);
bool pairStarting(const FileJob& job, size_t index, size_t count);
void pairDone(const FileJob& job, const PairOutcome& outcome);
void beforeVisible(const FileJob& job);
void jobFinished(const FileJob& job, const FileJobResult& result);
} // namespace FileJobEvents
