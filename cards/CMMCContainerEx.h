#pragma once
// The card container plus the one file operation on dictations (DssAction) that every program uses: a
// move onto or off the card is a copy, checked against its source and flushed, then the card is checked
// and only then are the sources deleted. It also keeps private copies of the card's two configuration
// files, so the recorder's configuration can be edited off the card and written back in one step.
#include "base/AskUser.h"
#include "base/CFileFnc.h"
#include "base/CFiles.h"
#include "base/FileJob.h"
#include "base/FileOpServices.h"
#include "cards/CMMCContainer.h"
#include "dictfile/DictationHeader.h"
#include "platform/ServiceRoot.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

class CMMCContainerEx : public CMMCContainer
{
public:
    using DWORD = quint32;

    // Bits of the flags word.
    enum : DWORD {
        DSSACT_WITH_TEXT = 0x1, // the dictation's text document travels with it
        DSSACT_UNIQUE = 0x2, // every target gets a unique name; undo defaults to off
        DSSACT_DELETE_PROTECTED = 0x4, // a delete does not refuse protected dictations
        DSSACT_NO_PROTOCOL = 0x8,
        DSSACT_PROGRESS_WINDOW = 0x10, // the sixth argument is a progress window handle (ProgressWindowHandle)
        DSSACT_UNDO_OFF = 0x20,
        DSSACT_UNDO_ON = 0x40,
        DSSACT_ATTRIBUTES = 0x100,
        DSSACT_TEMP_NAMES = 0x1000,
        DSSACT_KEEP_SOURCE_MARKS = 0x2000, // a copy leaves the sources' archive marks as they are
        DSSACT_MERGE_HISTORY = 0x10000, // a history record continues the last one when it follows on
        DSSACT_QUIET_CHECKS = 0x40000000, // the card checks do not report through OnSetMMCStatus
        DSSACT_NO_HOOK = 0x80000000, // the base _DssAction runs directly
    };
    // A pair that was not carried out because the card was not ready (or not flushed) after its copy:
    // the copy is at the target and the source was kept.
    static constexpr int RESULT_SOURCE_KEPT = -2;
    // "Memory card not ready", told by TellUser.
    static constexpr unsigned IDS_JOB_CARD_NOT_READY = 7590;

    explicit CMMCContainerEx(bool adoptArrivingCards = true);
    ~CMMCContainerEx() override;

    void OnMMCDeviceChange(const QString& root, bool arrived, bool configured) override;

    // Runs a job on dictations: through the application object's hook (_DssAction) when the job asks for
    // History, else the card container's own operation. One outcome per pair, in order; the outcome's
    // final target is the name the job used. Nothing is shown to the user: see TellUser.
    FileJobResult Run(FileJob job);
    // What the user is told of a job's result, through the asking interface given: each refused pair,
    // "memory card not ready" when the card was not ready after it, the histories not written.
    static void TellUser(const FileJobResult& result, IAskUser& ask);
    // The flags word and sixth argument of DssAction as a job, decoded once; the protocol list and
    // ident are this container's.
    FileJob MakeJob(const CFiles& sources, CFileFnc::TAG_OPERATIONS op, const CFiles& targets,
        CDssHeader::tagStatus status, DWORD flags, DWORD progress) const;

    // Run, then TellUser through the job's asking interface; targets and results, when given, receive
    // each pair's final name and code. True when the job went well.
    bool RunAndTell(FileJob job, CFiles* targets = nullptr, std::vector<int>* results = nullptr);

    // The word form over RunAndTell: targets receives the names actually
    // used. With fileResults, it receives one FileOpResult code per pair (FOR_OK; FOR_FILE_NOT_FOUND for
    // a skipped missing source; the job's code; RESULT_SOURCE_KEPT).
    bool DssAction(const CFiles& sources, CFileFnc::TAG_OPERATIONS op, CFiles& targets, CDssHeader::tagStatus status,
        DWORD flags, DWORD progress, std::vector<int>* fileResults = nullptr);
    bool DssAction(const QString& source, CFileFnc::TAG_OPERATIONS op, const QString& target,
        CDssHeader::tagStatus status, DWORD flags, DWORD progress);
    // Every source into one target folder; false at once for no sources.
    bool DssAction(const CFiles& sources, CFileFnc::TAG_OPERATIONS op, const QString& target,
        CDssHeader::tagStatus status, DWORD flags, DWORD progress);

    // The firmware update wizard (cards/CMMCContainerExFirmware.cpp): its DoModal result, or -1 before
    // a wizard was shown.
    int UploadFirmware(const QString& hexFolder, const QString& newVersion, const QString& backupFolder);

    // Copies the card's two files into the private folder (header first) and notes the SHA-256 of each.
    bool CreateTempCopies(const QString& headFile, const QString& confFile);
    // What RestoreTempCopiesChecked found.
    enum class Restore {
        Done, // both card files replaced (or there were no copies)
        Failed, // a path was empty or the copy to the card failed; failedFile names the card file
        CardChanged, // a card file no longer holds what the copies were made from: nothing was written
    };
    // Replaces the card files with the copies only while both still hold what the copies were made from
    // (another recorder's card under the same mount point, or a change by another program, is never
    // overwritten); after a replace the noted digests are those of the new files.
    Restore RestoreTempCopiesChecked(
        const QString& headFile, const QString& confFile, bool progressDialog, QString* failedFile = nullptr);
    bool RestoreTempCopies(const QString& headFile, const QString& confFile, bool progressDialog)
    {
        return RestoreTempCopiesChecked(headFile, confFile, progressDialog) == Restore::Done;
    }
    // Replaces files on a card with the given sources so that a card pulled at any moment keeps each old
    // file or its new one whole: each source is copied (read back and compared) beside its card file as
    // "<name>.new", the card is flushed, and only then are the new files renamed over the old ones. On the
    // client drive of a remote session, which cannot rename, the checked copy replaces the old file in
    // place. With progressDialog the copy shows the progress window. True when every file was replaced.
    bool ReplaceCardFiles(const CFiles& sources, const CFiles& cardFiles, bool progressDialog);
    void RemoveTempCopies();
    // The copies (head file, configuration file); empty when there are none.
    CFiles TempCopies() const;
    // Held while a caller reads or edits the copies: a card removal meanwhile discards them only
    // when the lock is released.
    class CopiesLock
    {
    public:
        explicit CopiesLock(CMMCContainerEx& c);
        ~CopiesLock();
        CopiesLock(const CopiesLock&) = delete;
        CopiesLock& operator=(const CopiesLock&) = delete;

    private:
        CMMCContainerEx& m_c;
    };

    QString GetIdent() const;
    // Set by the application object: the protocol list every job writes to, and the source name of
    // its entries ("VESSIK" in the transfer program).
    void SetIdent(const QString& ident);
    void SetProtocolList(IOperationLog* log) { m_pObjList.store(log); }
    IOperationLog* ProtocolList() const { return m_pObjList.load(); }

    // A handle for a progress window, the sixth argument with DSSACT_PROGRESS_WINDOW; a window that
    // has gone answers no receiver.
    static DWORD ProgressWindowHandle(QObject* window);

    // The pauses of a card operation (1000 ms before deleting the sources of a move, and after a
    // removal): a slot of the service root, the real sleep while it is empty. Tests and benchmarks
    // shorten it; SetPauseFunction installs one (null empties the slot).
    using Pause = platform::ServiceFunction<struct CardPauseTag, void(unsigned ms)>;
    static void SetPauseFunction(std::function<void(unsigned ms)> pause);

    // What became of one pair (base/FileJob.h).
    using PairOutcome = ::PairOutcome;

protected:
    static bool IsSet(DWORD flags, DWORD mask) { return (flags & mask) != 0; }
    // The operation. An override attaches its observers to the job and answers
    // CMMCContainerEx::_DssAction(job); the observers see each pair's outcome and the end of the job.
    virtual FileJobResult _DssAction(FileJob& job);

private:
    struct Road;
    bool flushCard();
    // Flushes the file system a card file lies on; false when its volume (mountPoint, when not empty)
    // has left meanwhile.
    bool flushCardOf(const QString& cardFile, const QString& mountPoint);
    void removeCopiesLocked();
    // Copies the card's two files into folder (targets: the copies), checked, and notes their digests.
    bool copyIntoFolder(const QString& headFile, const QString& confFile, const QString& folder, CFiles& targets,
        std::vector<QByteArray>& digests);
    void releaseCopies();
    bool replaceCardFile(const QString& copy, const QString& cardFile, FileJobProgress::Target progress);
    bool replaceCardFiles(const CFiles& sources, const CFiles& cardFiles, bool progressDialog,
        const std::function<bool()>& beforeRename, QString* failedFile);
    // The stages of replaceCardFiles: the checked copies beside the card files, the flush of their volumes,
    // the renames over the old files.
    struct Staging;
    bool stageOnCard(Staging& s, FileJobProgress::Target progress);
    bool flushVolumes(Staging& s);
    static bool renameStaged(Staging& s);

    std::atomic<IOperationLog*> m_pObjList {nullptr};
    mutable std::mutex m_identMutex;
    QString m_strIdent;

    // The copies live in a private folder of their own; guarded by m_copiesMutex.
    mutable std::mutex m_copiesMutex;
    CFiles m_tempCopies;
    QString m_tempFolder;
    QString m_copiesRoot; // the card the copies were taken from
    std::vector<QByteArray> m_copiesDigests; // SHA-256 of each card file as the copies hold it
    std::atomic<int> m_copiesUsers {0};
    std::atomic<bool> m_removeWhenFree {false};
};

// The application object as a CMMCContainerEx; null when it is none.
CMMCContainerEx* AfxGetMMCContainerExAppPtr();
// The same as a reference; throws CUserException when it is none.
CMMCContainerEx& AfxGetMMCContainerExApp();
