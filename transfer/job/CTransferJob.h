#pragma once
// One run over all sources, on the job runner's worker. It works on a snapshot of the settings and owns
// what a run builds (result flags, the progress dialog, the tip's counter), so the window that the GUI
// thread reads holds none of it.
#include "base/CFiles.h"
#include "base/FileJob.h"
#include "base/FolderNames.h"
#include "platform/ServiceRoot.h"
#include "transfer/CVessikonData.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sys/types.h>
#include <utility>
#include <vector>

class IOperationLog;

class CPostwell;
class CProgressDlgRequest;
class CCollaborationClient;
class HistoryRecorder;

// What a run needs of the program around it. Unset members do nothing.
struct TransferJobHost
{
    // Sets the tray tip (queued to the GUI thread).
    std::function<void(const QString&)> setTip;
    // The text the tip shows now.
    std::function<QString()> tip;
    // The program's mail object (CVessikonApp::GetMailContainer when unset and the application is one).
    std::function<CPostwell*()> mailContainer;
};

class CTransferScanner;
class ScannedFiles;

class CTransferJob
{
public:
    CTransferJob(CVessikonData& settings, CCollaborationClient* client, TransferJobHost host = {});
    ~CTransferJob();
    CTransferJob(const CTransferJob&) = delete;
    CTransferJob& operator=(const CTransferJob&) = delete;

    // Card entries and user folders (TransferSource.cpp).
    void TransferSource(int index);
    QString GetSourcePathIfPresent(int index) const;
    void ReadDeviceSubfolders();
    // undescribed (where given) receives each target whose description did not land, with the reason;
    // waiting (where given) each target left as it arrived because the program is ending while its
    // password is asked for: it stays owed, and the next run asks again.
    void PostProcessTargets(CFiles& targets, int index, std::vector<std::pair<QString, QString>>* undescribed = nullptr,
        CFiles* waiting = nullptr);
    // Deletes sources (when the entry moves), each pair's outcome in the result, parallel to sources;
    // no pairs when nothing was to be deleted. Without record the histories do not observe the delete
    // (its records were written ahead).
    // history: an observer of the delete (the history's recorder of a road written ahead). compared: per
    // source, the file as its copy was compared (it is deleted only while it is still so).
    // Takes from their cards the mailed sources a killed run or a failed delete left there (OwedList);
    // answers those it took as mailed. error: a line for each that stays.
    CFiles deleteOwedMailSources(const int* index, QString& error);
    // Copying, the mailed sources a run could not mark get their mark: answers those not to mail again.
    CFiles markOwedMailSources(const int* index);
    // Deletes mailed sources, each only as mailed (its CopyOriginal); their histories tell each delete
    // under an id of the source as mailed, so that the run after a kill between record and delete writes
    // it once.
    FileJobResult deleteMailed(const CFiles& sources, const int* index, const std::vector<CopyOriginal>& mailed);
    FileJobResult deleteSources(const CFiles& sources, const int* index, bool record = true,
        IFileJobObserver* history = nullptr, const std::vector<CopyOriginal>* compared = nullptr);
    // Writes the delete lines a run cut in its deletes owed the protocol.
    void writeOwedLines(IOperationLog& protocol);
    // Converts the copies whose conversion a killed run owes (OwedList) once their sources left.
    void convertOwed(int index);
    // Copies the scanned files into the temporary folder, then into their destinations; records,
    // post-processes, makes the backup copies and deletes (or marks) exactly the sources whose copy is
    // complete. Files that fail get a protocol line and a line in error. A long list goes that whole road
    // in slices (of 1,024 files), one after the other, and keeps no slice's written paths: it answers the
    // last target (the copy written, else the destination folder of a file that failed).
    QString MoveFiles(int index, int deleteAfter, const QString& tempFolder, ScannedFiles& files, QString& error);
    // The entry's errors in a warning; what it reached (the last file moved, the mail address) in the tray's tip.
    void ReportEntry(const QString& error, const QString& reached);
    // A fresh private temporary folder for one entry; folders of killed runs go on the first call.
    static QString MakeEntryTempFolder();
    // Warns why MakeEntryTempFolder, just called, answered no folder (its errno).
    static void SayNoTempFolder();

    // The mail half of an entry in modes 0 and 2 (MailHandOff.cpp): scans the source for mail, mails,
    // copies, deletes what was sent when deleteAfter is 1, and reports the result.
    void MailHalf(const QString& source, int index, int mode, int deleteAfter, const QString& tempFolder);
    // Takes from the mail's lists (copies parallel to sources, or empty) what the move half delivered
    // (NoteDeliveredStays): the lines that say why those stay.
    QString TakeDeliveredStays(CFiles& sources, CFiles& copies);
    void ReportMailResult(const QString& error, const int* index);
    // Steps 2 and 3 of the mail half over scanned lists: copies the sources into the temporary folder,
    // mails the whole copies, then copies, deletes (deleteAfter 1) and logs only the sources whose own mail
    // was accepted. Returns the mail error.
    QString MailScanned(
        const CFiles& sources, const CFiles& copies, const int* index, int deleteAfter, const QString& tempFolder);

    // The mail hand-off (Mail*.cpp). sent receives one flag per file: its mail was accepted. sources,
    // parallel to files, are what gets the archive mark once a file's mail was accepted (null: the files).
    // True when every file was accepted (an empty list at once).
    using MailGroups = std::map<QString, CFiles>;
    bool SendMails(QString& error, const CFiles& files, const int* index, std::vector<bool>* sent = nullptr,
        const CFiles* sources = nullptr);
    // Files whose header names a recipient go to its group; a header address that is not one plain
    // address is refused (kind-4 protocol line) and the file is not mailed at all.
    void GroupByHeaderRecipient(const CFiles& files, MailGroups& groups, CFiles& refused);
    void SendGroups(const MailGroups& groups, CPostwell* mail);
    int SendToEntryAddress(
        const MailGroups& groups, const CFiles& files, const CFiles& refused, CPostwell* mail, const int* index);
    int SendMail(const QString& recipient, const CFiles& files, CPostwell* mail);
    // One mail through the MAPI container or SMTP: its result, and error saying why it was not accepted.
    int SendMapi(QString& error, const CFiles& files, const QString& recipient, CPostwell& mail);
    int SendSmtp(QString& error, const CFiles& files, const QString& recipient);
    // One protocol line per file of a mail: info names the way and the recipient, kind 4 a failure.
    void LogMail(const CFiles& files, const QString& info, int kind, const QString& message);
    static constexpr int kMailFailedKind = 4; // a protocol line's kind for a file not mailed
    CPostwell* GetMailContainer();
    // A header address fit to be a recipient: one plain address, no line breaks or list separators.
    static bool IsPlainMailAddress(const QString& address);
    // The sender of the program's mails: the address given on the mail page, else the user's own ("EMAIL",
    // else "POP3_EMAIL_ADDRESS" of the user logged in, of the system's login, or of the only user), else the
    // SMTP login when it is an address. Empty when none is known: then nothing is sent.
    static void MailSender(const CVessikonData& data, CCollaborationClient* client, QString& name, QString& address);

    // The recorder of another maker (TransferDevice.cpp).
    void TransferDevice(const QString& drive);
    // Backup copies, copy into the targets, history and (deleteMode 1) deletion of the recorder files:
    // with backups on, each file goes on from its own whole backup copy and one whose backup failed stays
    // where it is; without, from the recorder. A file is deleted only once its own target copy is there
    // whole. False when a copy failed. stays receives a line for each file that stays, with why.
    bool DeviceMove(CFiles& copies, const CFiles& sources, const CFiles& idents, int deleteMode, CFiles& targets,
        const int* index, QString* stays = nullptr);

    // How CopyEach copies.
    struct CopyHow
    {
        bool keepSourceMarks = false; // the sources keep their archive marks
        bool takeArrived = true; // a copy an interrupted run left in the destination is taken, not made again
        bool record = true; // the histories observe the copy
        std::vector<PairOutcome>* outcomes = nullptr; // receives the job's pairs
        IFileJobObserver* protocol = nullptr; // the run's protocol lines of the copy (RunProtocol::Watch)
        IFileJobObserver* beside = nullptr; // another observer of the copy
        // to names folders that must be there: one that went away fails its files, nothing takes its place
        bool intoExistingFolders = false;
        // the copies are not compared here: a copy on from them compares with their sources (originals)
        bool comparedOnward = false;
        const std::vector<CopyOriginal>* originals = nullptr; // per pair, what its copy is compared with
        bool keepStatus = false; // the copies keep their sources' status (copies that have status 200 already)
        // the originals compared stay open for their delete (PairOutcome::held), while descriptors are plenty;
        // with comparedOnward, the sources stay open so for the comparison of the copies on
        bool holdOriginals = false;
        // per pair, the source as the caller holds it open already (FileJob::opened)
        const std::vector<std::shared_ptr<OpenedSource>>* opened = nullptr;
        // with comparedOnward, each copy stays open for the copy on, which takes it (PairOutcome::carried)
        bool carryCopies = false;
    };
    // Copies each file of from to its place in to (status 200, unless the copies keep their sources') in one
    // operation; to gets the paths written.
    // One result per file, FOR_FAILED where none came back.
    std::vector<int> CopyEach(const CFiles& from, CFiles& to, const CopyHow& how);
    std::vector<int> CopyEach(const CFiles& from, CFiles& to) { return CopyEach(from, to, CopyHow()); }

    // A job of this run: checked, recorded in the histories, no progress display of its own, and its card
    // checks quiet (the run is what they would start). Its names of folders are the run's.
    FileJob RunJob(FileJob::Operation operation, const CFiles& sources, const CFiles& targets, FileJobOptions options,
        int status = FileJob::StatusUnchanged);
    // What the user sees of a job's result.
    static void ShowJobResult(const FileJobResult& result);
    // Tells what of a road's histories could not be written.
    static void TellUnwritten(HistoryRecorder& road);

    // Opens the run's progress dialog once, when the settings show it; the run does not wait for it.
    void ShowProgress();
    // Ends the run's progress dialog, if one is open.
    void EndProgress();

    // Whether a card or a recorder was there when the run began: without, no entry reads its files.
    void SetSourcesPresent(bool present) { m_bSourcesPresent = present; }
    bool SourcesPresent() const { return m_bSourcesPresent; }

    // Whether folder is the destination the entry set out for (always for one it did not note).
    bool sameDestination(const QString& folder) const;
    // A dictation the move half delivered but left on its card (its delete, mark or description failed),
    // with why (empty: nothing to tell). Moving, then mailing the rest, it is not the rest: it stays for
    // the next run's move, as mailed too it would reach its typist twice.
    void NoteDeliveredStays(const QString& source, const QString& why);
    // The run's names of the folders its jobs choose names in; what the run removes itself is told here.
    FolderNames& folderNames() { return m_folderNames; }

    // What the run did so far (ResultFlag bits); TakeResultFlags answers them and starts over.
    enum ResultFlag : int { BackupsMade = 1, FilesMoved = 2, DescriptionWritten = 4, Converted = 8 };
    int ResultFlags() const { return m_nResultFlags; }
    int TakeResultFlags() { return std::exchange(m_nResultFlags, 0); }
    void NoteResult(int flags) { m_nResultFlags |= flags; }

private:
    // The move half of an entry in modes 1 and 2: scan, move, and in mode 1 report the entry.
    void moveHalf(CTransferScanner& scanner, const QString& source, int index, int mode, int deleteAfter,
        const QString& tempFolder);
    // Copies the mailed files' private copies (sentTemps) into their mail-copy folders (to), one line each
    // in the protocol naming its source.
    void makeMailCopies(const CFiles& sentSources, const CFiles& sentTemps, CFiles to);
    // MoveFiles over one slice of an entry's files: the card road (CardRoad.h).
    // opened: the sources as the scan holds them open (FileJob::opened).
    void moveSlice(int index, int deleteAfter, const QString& tempFolder, const CFiles& sources, CFiles& targets,
        const CFiles& idents, const CFiles& copies, QString& error,
        std::vector<std::shared_ptr<OpenedSource>> opened = {});

    CVessikonData& m_data;
    CCollaborationClient* m_client;
    TransferJobHost m_host;
    int m_nResultFlags = 0; // ResultFlag bits
    int m_nFileCounter = 0;
    bool m_bSourcesPresent = false;
    std::unique_ptr<CProgressDlgRequest> m_pProgress;
    // The entry's destination folders as its move began (file system, inode; zeros: not there).
    using FolderId = std::pair<dev_t, ino_t>;
    std::map<QString, FolderId> m_destinations;
    // The folders the run's jobs choose names in (card, inbox, its private folders), each read once a run
    // and kept up to date with what the run makes and removes there.
    FolderNames m_folderNames;

    // While SendMails runs: the file each attachment stands for, and the attachments accepted.
    std::map<QString, QString> m_mailSourceOf;
    CFiles m_mailAccepted;
    // Told the sources of each mail the server took, before they get their marks.
    std::function<void(const CFiles& sources)> m_mailTaken;
    // The entry's dictations the move half delivered but left on the card, and the lines that say why.
    std::set<QString> m_deliveredStays;
    QString m_deliveredStaysText;
};

// Test hook: called at each step of an entry's file road ("scanned", then for each slice "temporary copies",
// "destinations checked", "history written", "targets copied", "protocol written", "copies made", "sources
// deleted" or "sources marked", "post-processed").
namespace TransferJobTesting {
// A slot of the service root; SetStepHook installs one (null empties it).
using StepHook = platform::ServiceFunction<struct TransferStepHookTag, void(const char* step, const QString& path)>;
void SetStepHook(std::function<void(const char* step, const QString& path)> hook);
// How many files of an entry go their road together (0: the program's own number).
using SliceSize = platform::ServiceFunction<struct TransferSliceSizeTag, size_t()>;
void SetSliceSize(size_t files);
} // namespace TransferJobTesting
