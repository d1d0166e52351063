#pragma once
// One file-operation job: copy, move, delete, rename (or only the follow-up steps) over paired source and
// target lists. Each pair takes the dictation's companions along (its XML description and, on request,
// its text document). Targets are made unique with a "#n" counter and are never overwritten: a target is
// created exclusively, and a target that appears meanwhile makes the file take the next free name (or
// fail, when the pair was added without unique names). A move inside one file system is a rename. Every
// copy is written under a partial name and renamed in once it is complete, checked and flushed
// (base/CopyEngine.h); across file systems the source is deleted only after that, in batches.
// Moves across file systems and deletes take the writers' lock of a file and fail with FOR_IN_USE
// while a program holds the file open for writing.
// In a remote session, files on the user's memory card go through the card-access module in throttled
// chunks.
#include "base/CopyEngine.h"
#include "base/CopyPlan.h"
#include "base/FileAccess.h"
#include "base/FileJob.h"
#include "base/FileList.h"
#include "base/FileOpResult.h"
#include "base/FileOpServices.h"
#include "base/FolderNames.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSet>
#include <QString>

#include <atomic>
#include <sys/stat.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace cfilefnc {
class LocalRoad;
class RemoteCardRoad;
} // namespace cfilefnc

class CFileFnc
{
public:
    enum TAG_OPERATIONS {
        OP_MOVE = 1,
        OP_COPY = 2,
        OP_DELETE = 3,
        OP_RENAME = 4,
        OP_UPDATE = 5,
        OP_MOVE_ALT = 6,
        OP_DELETE_FORCE = 7,
    };

    // Flag bits of Operate, with the values of the shell's file-operation flags.
    enum OperateFlags {
        FOF_MULTIDESTFILES = 0x1,
        FOF_SILENT = 0x4,
        FOF_RENAMEONCOLLISION = 0x8, // a target that exists at transfer time takes the next free name
        FOF_NOCONFIRMATION = 0x10,
        FOF_ALLOWUNDO = 0x40, // deletes go to the desktop trash
        FOF_FILESONLY = 0x80,
        FOF_SIMPLEPROGRESS = 0x100,
    };

    static constexpr int STATUS_UNCHANGED = 0xFFFF;

    CFileFnc(TAG_OPERATIONS operation, IOperationLog* log, const QString& ident);
    CFileFnc(TAG_OPERATIONS operation, int status, const QString& typist, bool clearAttributes, IOperationLog* log,
        const QString& ident);
    CFileFnc(const CFileFnc&) = default;
    CFileFnc& operator=(const CFileFnc&) = default;
    virtual ~CFileFnc();

    void Reset(TAG_OPERATIONS operation, IOperationLog* log, const QString& ident);
    void Reset(TAG_OPERATIONS operation, int status, const QString& typist, bool clearAttributes, IOperationLog* log,
        const QString& ident);
    void ChangeOpMode(TAG_OPERATIONS operation) { m_operation = operation; }
    // With false, AddFile enters only the named pair: no ".xml" file beside the source goes along.
    void SetCompanions(bool companions) { m_companions = companions; }

    // Adds one pair (and its companions); returns the target actually entered, empty when refused and
    // for deletes. A refused pair is not entered: it is in Refused(), for the caller to tell.
    QString AddFile(const QString& source, const QString& target, bool withText, bool unique, bool noProtectionTest);
    void AddFiles(const FileList& sources, const FileList& targets, bool withText, bool unique, bool noProtectionTest);
    // The file the copy of the pair entered at index (and its companions, theirs beside it) is read back
    // against instead of its source (FileJob::originals).
    void SetOriginal(int index, const CopyOriginal& original);
    // The source of the pair entered at index as its caller holds it open (FileJob::opened), for its copy.
    void SetOpened(int index, std::shared_ptr<OpenedSource> opened);
    // For a delete of many files, before they are added: reads the protection of the local dictations among
    // sources on threads, for AddFile to use. A source opened so is known to exist (SourceOpenedAhead).
    // originals (per source, or null): a source its comparison holds open (CopyOriginal::held) is taken
    // as it was compared, its protection as its compared bytes tell, not opened and read again.
    void ReadDeleteProtections(
        const FileList& sources, bool noProtectionTest, const std::vector<CopyOriginal>* originals = nullptr);
    bool SourceOpenedAhead(const QString& source) const { return m_held.ahead.count(source) != 0; }
    // The pairs AddFile refused, in order: result FOR_ACCESS_DENIED (a lock file: FOR_IN_USE) and why.
    const std::vector<PairOutcome>& Refused() const { return m_refused; }
    // A name neither in use on disk nor entered as a target of this job (the other dictation
    // extension counts as the same dictation).
    QString UniqueName(const QString& name, const QString* alternativeExtension) const;
    bool FilenameInUse(const QString& name, const QString* alternativeExtension) const;

    // Runs the pairs added so far: every pair is tried, and each one's outcome comes back in order
    // (companions included). The observers see the job start, each pair and its end; with the
    // Protocol option the job's protocol list is one of them. A progress title shows the process's
    // progress service (FileOpServices::Progress), which may stop the job.
    // Options used here: Verify, KeepSourceMarks, ClearAttributes, AllowUndo, RenameOnCollision,
    // Protocol, TargetsOnCard, SourcesOnCard, TakeArrivedCopies; those set with the constructor and setters
    // count too. Moves always take a copy an interrupted run left (PairOutcome::arrived).
    FileJobResult Run(FileJobOptions options, const std::vector<IFileJobObserver*>& observers = {},
        const QString& progressTitle = QString());
    // Runs a job on this engine alone (no card container, no history beyond the job's observers). One
    // outcome per pair of the job, in order: a pair kept out has FOR_ACCESS_DENIED and its refusal. The
    // result is the first failure of the pairs that ran.
    static FileJobResult RunJob(const FileJob& job);
    // The same with the shell's words: 0 on success, else the first failure (-1 or a FileOpResult
    // code); FileResult tells each pair's outcome.
    int Operate(bool allowUndo, int shellFlags, const char* progressTitle, bool targetsOnCard, bool sourcesOnCard,
        bool viaTempNames, bool noRecords);
    // The shell's flag word as options (FOF_ALLOWUNDO, FOF_RENAMEONCOLLISION; the others change nothing).
    static FileJobOptions ShellOptions(int shellFlags);
    // Operate's arguments as options, decoded once.
    static FileJobOptions OperateOptions(
        bool allowUndo, int shellFlags, bool targetsOnCard, bool sourcesOnCard, bool viaTempNames, bool noRecords);

    // With verification, a copy counts as done only when it reads back from the medium equal to its
    // source (the card route: the bytes read back through the module have the checksum of those sent);
    // a copy that differs is removed and its pair fails with FOR_WRITE_FAULT.
    void SetVerifyCopies(bool on) { m_options.setFlag(FileJobOption::Verify, on); }
    // A copy of a dictation marks its source (archive) unless this is off.
    void SetMarkSources(bool on) { m_options.setFlag(FileJobOption::KeepSourceMarks, !on); }
    // With true, every target AddFile gets is a folder that must be there (IntoExistingFolders).
    void SetIntoExistingFolders(bool on) { m_options.setFlag(FileJobOption::IntoExistingFolders, on); }
    // The names of folders kept over many jobs (FileJob::names); null: the job's own.
    void SetFolderNames(FolderNames* names) { m_names = names ? names : &m_ownNames; }
    bool VerifyCopies() const { return m_options.testFlag(FileJobOption::Verify); }

    const FileList& Sources() const { return m_sources; }
    const FileList& Targets() const { return m_targets; }
    TAG_OPERATIONS Operation() const { return m_operation; }
    // The outcome of pair index in the last run.
    int FileResult(int index) const;
    const std::vector<PairOutcome>& Outcomes() const { return m_outcomes; }

    static long CalculateDelayTime(long kbytes);
    static long CalculateDelayTimeDynamic(unsigned long startTicks, unsigned long nowTicks, long kbytes);

    // Bandwidth limits of remote sessions (KB/s) and the last pause of each direction (ms); -1 until
    // read from the machine settings, once per process.
    static std::atomic<long> m_lMaxFileUpLoadKByte;
    static std::atomic<long> m_lMaxFileDownLoadKByte;
    static std::atomic<long> m_lMaxFileUpLoadDelayTime;
    static std::atomic<long> m_lMaxFileDownLoadDelayTime;

protected:
    QString ToFile(int index) const;

private:
    // The roads a run takes (base/LocalRoad.h, base/RemoteCardRoad.h): they work on the job's lists.
    friend class cfilefnc::LocalRoad;
    friend class cfilefnc::RemoteCardRoad;

private:
    struct PairInfo
    {
        bool unique = false;
        int companionOf = -1; // index of the dictation this companion travels with
        QString asked; // the target before a "#n" name was chosen
        CopyOriginal original; // what the copy is read back against (no path: its source)
        std::shared_ptr<OpenedSource> opened; // the source held open already (SetOpened)
        // A companion of a dictation deleted as compared that no copy of it saw: it stays.
        bool unseen = false;
    };

    void readBandwidthLimits();
    bool isDelete() const { return m_operation == OP_DELETE || m_operation == OP_DELETE_FORCE; }
    bool isMove() const { return m_operation == OP_MOVE || m_operation == OP_MOVE_ALT || m_operation == OP_RENAME; }
    void appendPair(
        const QString& source, const QString& target, bool unique, int companionOf, const QString& asked = QString());
    // cleanSource: QDir::cleanPath(source), when the caller has it.
    void appendPair(const QString& source, const QString& cleanSource, const QString& target, bool unique,
        int companionOf, const QString& asked);
    // A copy of pair index's source that an interrupted run left under the name asked for or one of its
    // "#n" names; empty when there is none.
    // seen: the source (or original) as it was found the same.
    QString arrivedCopy(int index, const QString& source, FileSeen* seen = nullptr);
    // The files that travel with a dictation being added.
    struct Companions
    {
        bool xml = false; // its description beside it
        QString textExt; // its text document's extension, when one goes along
    };
    // Keeps a pair out of the job (Refused()); returns the empty target AddFile answers then.
    QString refuse(const QString& source, const QString& target, int result, PairRefusal why);
    // The next "#n" name free for the dictation and its companions.
    QString freeTarget(const QString& entered, const Companions& with);
    // Why a delete of source may not take it (its protection, the user's access level).
    PairRefusal deleteRefusal(const QString& source, bool noProtectionTest);
    bool takesArrivedCopies() const;
    // What the pair's copy is read back against when it is not its source (SetOriginal), else null.
    const CopyOriginal* originalOf(int index) const;
    bool targetIsFolder(const QString& target);
    bool nameTaken(const QString& path);
    // While the job runs: whether a name exists now. A folder asked about often is read once, the names
    // this job gives files there are added as it goes (noteTaken), and a name found there is asked again.
    bool existsNow(const QString& path);
    void noteTaken(const QString& path);
    bool has(FileJobOption o) const { return m_run.testFlag(o); }
    // Refuses a job whose lists cannot be carried out; FOR_OK when it may run.
    int checkPairs();
    // The job as its observers see it.
    FileJob jobView(const std::vector<IFileJobObserver*>& observers) const;
    void resetOutcomes();
    void runPairs(const FileJob& view, FileJobResult& result);
    // Tells the observers, once per run, before the first change anyone else can see.
    void beforeVisible();
    QString nextFreeTarget(int index, const QString& target) const;
    void setTarget(int index, const QString& target);
    bool mayRename(int index) const;

    FileList m_sources;
    FileList m_targets;
    TAG_OPERATIONS m_operation = OP_COPY;
    QString m_typist;
    FileJobOptions m_options; // set with the constructor and the setters
    FileJobOptions m_run; // those of the running job
    bool m_cardSources = false; // the running job goes through the card-access module
    bool m_cardTargets = false;
    QString m_ident;
    IOperationLog* m_log = nullptr;
    int m_status = STATUS_UNCHANGED;
    std::vector<PairInfo> m_info;
    QHash<QString, int> m_takenTargets; // case-folded entered targets, with their count
    bool m_companions = true;
    std::vector<PairOutcome> m_refused;
    QHash<QString, int> m_sourceIndex; // the pair of each source added (a companion is not added twice)
    std::vector<int> m_results;
    std::vector<PairOutcome> m_outcomes;
    // The outcome of the last copy over these lists: a delete that follows it (a move done as copy and
    // delete) leaves every source whose copy failed.
    std::vector<int> m_copyResults;
    // The running job, until its observers were told that its changes become visible.
    const FileJob* m_notYetVisible = nullptr;
    // The last target asked about in AddFile and whether it is a folder: a job adds many files to one.
    QString m_probedTarget;
    bool m_probedIsFolder = false;
    // The names of folders that AddFile, or the run's search for arrived copies, asked about often, read
    // once (local folders only): the job's own, or those its caller keeps over many jobs (FileJob::names).
    FolderNames m_ownNames;
    FolderNames* m_names = &m_ownNames;

    // A delete's source as its protection test opened it, kept for the run: the lock and the removal
    // use that descriptor instead of a second open (past the cap on held descriptors only the file's
    // identity is kept, and it is opened again). A copy of the job opens its sources afresh.
    struct HeldSource
    {
        UniqueFd fd;
        struct stat st;
        bool compared = false; // opened by the comparison of its copy (FileJob::originals' held)
    };
    // A protection read ahead of AddFile (ReadDeleteProtections).
    struct ReadAhead
    {
        HeldSource held;
        std::optional<IDictationHeaderService::Protection> protection;
    };
    struct HeldSources
    {
        std::map<int, HeldSource> byPair;
        std::map<QString, ReadAhead> ahead;
        int open = 0; // descriptors held in both, until the run
        HeldSources() = default;
        HeldSources(const HeldSources&) { }
        HeldSources& operator=(const HeldSources&)
        {
            clear();
            return *this;
        }
        void clear()
        {
            byPair.clear();
            ahead.clear();
            open = 0;
        }
    };
    HeldSources m_held;
    // Whether a delete reads its dictations' protection: with a test of it or for a logged-in user
    // (userAccess: that user's level).
    bool readsProtection(bool noProtectionTest, std::optional<unsigned>& userAccess) const;
    // Opens a local dictation and reads its protection; false when it is no regular file that opens.
    static bool readAhead(IDictationHeaderService& headers, const QString& source, ReadAhead& read);
    // Reads the protection of a local dictation to be deleted through a descriptor held for pair index.
    std::optional<IDictationHeaderService::Protection> readProtectionHeld(
        IDictationHeaderService& headers, const QString& source, int index);
};
