#pragma once
// Decides, for one source folder, which dictation and audio files a transfer takes and where each goes:
// it walks the folder pattern by pattern, rejects what it cannot take (with a protocol line, often an
// error line and an archive mark so that the next run skips the file), finds the author's or typist's
// inbox, checks the destination and finds the backup or mail-copy folder. It fills parallel lists for
// the file operations of the job.
//
// Header author and typist are keys into the user list only: they never become part of a path.
#include "base/CFiles.h"
#include "base/CopyEngine.h"
#include "base/FileJob.h"
#include "cards/CMmcFileFind.h"
#include "dictfile/DictationHeader.h"
#include "transfer/job/ScannedFiles.h"

#include <QString>

#include <memory>

class CCollaborationClient;
class CGObjList;
class CVessikonData;

// Strings of the transfer job. Where the classic ids are taken by other texts of the language module,
// the job uses ids of its own.
namespace TransferStrings {
constexpr unsigned IDS_ENTRY_ERRORS = 26643; // files of an entry could not be transferred (details)
constexpr unsigned IDS_NO_TARGET_FOLDER = 11078; // %1 is no folder
constexpr unsigned IDS_COPY_FOLDER_UNUSABLE = 11085; // %1
constexpr unsigned IDS_NO_AUTHOR_FOLDER = 11124; // %1 ident, %2 file
constexpr unsigned IDS_NO_TYPIST_FOLDER = 11125; // %1 ident, %2 file
constexpr unsigned IDS_BAD_HEADER = 11126; // %1 file name
constexpr unsigned IDS_COPY_FOLDER_FAILED = 11134; // %1 folder
constexpr unsigned IDS_CHOOSE_FOLDER = 11135;
constexpr unsigned IDS_NO_BACKUP_FOLDER = 11136;
constexpr unsigned IDS_NO_MAIL_COPY_FOLDER = 11137;
constexpr unsigned IDS_BACKUP_FOLDER = 11138; // %1 folder
constexpr unsigned IDS_MAIL_COPY_FOLDER = 11139; // %1 folder
constexpr unsigned IDS_NO_INBOX = 11141;
constexpr unsigned IDS_NO_OUTBOX = 11142;
constexpr unsigned IDS_FILE_NOT_COPIED = 11143; // %1 file, %2 what went wrong
constexpr unsigned IDS_SOURCE_NOT_REMOVED = 26644; // %1 file, %2 what went wrong
constexpr unsigned IDS_SOURCE_WRITE_PROTECTED = 26649; // %1 file, %2 what went wrong
constexpr unsigned IDS_SOURCE_UNDESCRIBED = 26650; // %1 file, %2 why its description was not written
constexpr unsigned IDS_NO_TYPIST_NAMED = 26645; // %1 file
constexpr unsigned IDS_FILE_STAYS_NO_FOLDER = 26646; // %1 file, %2 its missing destination folder
constexpr unsigned IDS_FILE_STAYS_BAD_HEADER = 26647; // %1 file
constexpr unsigned IDS_HISTORIES_TELL_COPY = 26648; // %1 how many
constexpr unsigned IDS_BACKUP_NOT_MADE = 26651; // %1 file, %2 what went wrong
constexpr unsigned IDS_MAIL_COPY_NOT_MADE = 26652; // %1 file, %2 what went wrong
constexpr unsigned IDS_MAIL_WRITE_PROTECTED = 26653; // %1 file, %2 what went wrong
constexpr unsigned IDS_RECORDING = 7202;
constexpr unsigned IDS_FOLDER_TITLE = 11511;
constexpr unsigned IDS_LINK_SKIPPED = 5114; // %1 file name
constexpr unsigned IDS_NAME_NOT_TEXT = 5116; // %1 the name, its stray bytes as \xnn
constexpr unsigned IDS_FOLDER_UNREADABLE = 5115; // %1 folder, %2 the system's words for the cause
} // namespace TransferStrings

// Protocol kinds of the scanner's entries.
enum TransferProtocolKind : int {
    TPK_NOTE = 0,
    TPK_NO_USER_FOLDER = 1,
    TPK_BAD_HEADER = 2,
    TPK_BAD_FOLDER = 3,
    TPK_SKIPPED_LINK = 4,
};

// The file being examined: its header, the finder walking its folder, and where rejections go.
class CTransferFileEntry : public CDssHeader
{
public:
    explicit CTransferFileEntry(CGObjList* protocol);

    // Reads the header of m_strPath into this entry; false (and the header invalid) when it cannot.
    bool ReadHeader();
    // ReadHeader for the finder's current file: the headers of the files listed after it that a scan reads
    // too are read with it, on a few threads, and taken from there when their turn comes.
    bool ReadListedHeader();
    // Whether block 1 carried "dss", "ds2" or "enc" when the header was read.
    bool IsHeaderValid() const { return m_bHeaderValid; }
    // Why the file could not be read when its header was not valid (an errno; 0: it was read).
    int ReadError() const { return m_readError; }
    // A header judged without reading the file: no read error of an earlier file stays.
    void SetHeaderValid(bool valid)
    {
        m_bHeaderValid = valid;
        m_readError = 0;
    }
    // Sets or clears the archive mark of the file.
    void SetArchive(bool on) const;
    // One protocol line for the file (application ident "VESSIK").
    void Protocol(int action, const QString& information, int kind, const QString& message) const;
    // Appends a line (ended by CR LF) to the caller's error text.
    void AppendError(const QString& line) const;

    CMmcFileFind m_finder;
    CGObjList* m_pProtocol;
    int m_nAction = FileJob::Move; // FileJob::Move or FileJob::Copy
    QString m_strPath;
    QString* m_pErrorText = nullptr;
    QString* m_pMessage = nullptr;
    // Told the headers read ahead, so that the history records made next need not read them again.
    const CCollaborationClient* m_pClient = nullptr;
    // The file whose header ReadListedHeader read, still open for its copy (null: none kept).
    std::shared_ptr<OpenedSource> m_opened;

private:
    // With keep, a valid header's file stays open there while descriptors are to spare.
    static bool readHeaderOf(CDssHeader& header, const QString& path, std::shared_ptr<OpenedSource>* keep = nullptr,
        int* readError = nullptr);

    bool m_bHeaderValid = false;
    int m_readError = 0;
    // Headers read ahead of the finder, in its order.
    struct Ahead
    {
        QString path;
        CDssHeader header;
        bool valid = false;
        int readError = 0;
        std::shared_ptr<OpenedSource> opened;
    };
    std::vector<Ahead> m_ahead;
    size_t m_aheadNext = 0;
};

class CTransferScanner
{
public:
    // Binds the client's current protocol list (a CGObjList) to the protocol file.
    CTransferScanner(CVessikonData& settings, CCollaborationClient* client);

    // 0 mail only, 1 move only, 2 move, then mail the rest. Null: the recorder of another maker.
    int GetMode(const int* index) const;

    // Fills the four parallel lists; false when a backup-copy folder cannot be used (11085 shown).
    bool ScanSource(const QString& source, QString& error, CFiles& idents, CFiles& sources, CFiles& targets,
        CFiles& copies, bool takeAll, const int* index);
    // The same into the compact list a long entry's move keeps.
    bool ScanSource(const QString& source, QString& error, ScannedFiles& files, bool takeAll, const int* index);
    // The files to mail and their mail-copy folders; false when a mail-copy folder cannot be used.
    bool ScanForMail(const QString& source, CFiles& files, CFiles& copies, bool takeAll, const int* index);
    // The recorder road: ScanSource (ScanForMail) with take-all and no entry over the folder and every
    // folder below it, in pre-order; the walk stays on the folder's file system and follows no link
    // (TransferDevice.cpp). The first false ends it.
    bool ScanTree(
        const QString& folder, QString& error, CFiles& idents, CFiles& sources, CFiles& targets, CFiles& copies);
    bool ScanMailTree(const QString& folder, CFiles& files, CFiles& copies);

    // The steps, public for the recorder road and the tests.
    bool Accept(CTransferFileEntry& entry, bool takeAll, int pass) const;
    bool CheckStatus(CTransferFileEntry& entry) const;
    bool ResolveUserFolder(
        CTransferFileEntry& entry, QString& folder, QString& ident, int index, bool mark, int action) const;
    bool CheckTargetFolder(CTransferFileEntry& entry, const QString& folder, bool mark, int action) const;
    bool AddBackupCopy(CTransferFileEntry& entry, CFiles& copies, QString& error, const int* index);
    bool AddMailCopy(CFiles& files, QString& error, const int* index);
    // Adds folder, or with the structure kept (index then set) the entry's own folder below root, which
    // becomes the client's work box.
    void AddCopyFolder(CFiles& copies, QString folder, const QString& root, bool keepStructure, const int* index) const;
    // Kind 1 the backup copy, 0 the mail copy; true with the chosen folder in folder.
    bool AskForFolder(int kind, QString& folder) const;
    // Whether a copy folder (kind as AskForFolder) can be written, when not and ask is set after the user
    // chose another; a declined choice empties copies and error, an unusable folder becomes the error.
    enum class FolderCheck { AsItWas, Chosen, Declined, Unusable };
    FolderCheck CheckCopyFolder(int kind, QString& folder, bool ask, CFiles& copies, QString& error) const;
    // The folder of a user's backup copy by the backup target: inbox, out box or the fixed folder.
    bool GetCopyFolder(const QString& ident, QString& folder) const;

    // "Protocol.txt" in the program's configuration folder (beside "Vessik.ini"); an older one in
    // $XDG_DATA_HOME/Vessikon is copied there once, never over an existing file.
    static QString GetProtocolFilePath();
    // "OwedConversions" beside it: the conversions a killed run left to the next (OwedConversions).
    static QString GetOwedConversionsFilePath();
    static constexpr char kOwedConversionsKind[] = "zuruzi owed conversions 1";
    // "OwedMailDeletes" beside it: the mailed sources a killed run left on their card (OwedList).
    static QString GetOwedMailDeletesFilePath();
    static constexpr char kOwedMailDeletesKind[] = "zuruzi owed mail deletes 1";
    // "*.dss", "*.ds2", "*.wav", "*.mp3" for passes 0 to 3, else empty.
    static QString PatternOfPass(int pass);
    // Whether ScanSource and ScanForMail take the pass for the entry (null: the recorder road, which
    // takes "*.dss" and "*.ds2").
    bool ScanPass(int pass, const int* index) const;
    bool MailPass(int pass, const int* index) const;

    CGObjList* Protocol() const { return m_pProtocol; }
    // Files ScanSource accepted in this scanner's life.
    int AcceptedCount() const { return m_nAccepted; }

protected:
    // The stages of ScanSource.
    struct SourceScan;
    enum class Route { Take, Skip, EndPass };
    void noteUnreadable(CTransferFileEntry& entry, const QString& source, SourceScan& scan) const;
    // Where an accepted file goes (folder, and the user it goes to); EndPass when no file of the pattern can.
    Route routeFile(CTransferFileEntry& entry, int pass, const SourceScan& scan, QString& folder, QString& ident) const;
    // The file's backup-copy folder (empty: none).
    QString backupFolderOf(CTransferFileEntry& entry, int pass, SourceScan& scan);

    CVessikonData& m_data;
    CCollaborationClient* m_client;
    CGObjList* m_pProtocol = nullptr;
    int m_nAccepted = 0;
    // The destination folder found usable in the current scan.
    mutable QString m_checkedFolder;
};
