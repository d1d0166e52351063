#pragma once
// The half of a program's application object that knows users, memory cards and dictation histories at
// once: every file operation on dictations that goes through the card container is recorded in the
// history file of each dictation ("<history base>/<UUID>/SysLog.ini"), and programs record further
// operations through LogOp and LogOpPost.
//
// The comment that records carry and the suspension of logging belong to the thread that sets them:
// the transfer worker's records never carry a comment set on the UI thread.
#include "cards/CMMCContainerEx.h"
#include "dictfile/DssServices.h"
#include "dictfile/DictationHeader.h"
#include "history/CDssFileRecord.h"
#include "users/UserContainer.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class CDssFileHeader;
class CViaData;
namespace platform {
class FlushBatch;
}

// What a send changed in a dictation's header, as it was before: the sender fills one per file, so that
// a failed send can put them back. Date and time are the received stamp (YYMMDD, HHMMSS).
struct _STATUSFILEMAP
{
    int status = CDssHeader::STATUS_NONE;
    QString date;
    QString time;
    QString typist;
};

class CCollaborationClient : public CUserContainer, public CMMCContainerEx, public IDssCollaborationClient
{
    class HeaderMemo;

public:
    enum tagOperations : int {
        OP_NONE = 0,
        OP_CREATE = 1,
        OP_2 = 2,
        OP_SEND_MAIL = 3,
        OP_SEND_LAN = 4,
        OP_COPY = 5,
        OP_MOVE = 6,
        OP_RENAME = 7,
        OP_DELETE = 8,
        OP_STATUS = 9,
        OP_TAKE_OVER = 10,
        OP_SAVE_AS = 11,
        OP_12 = 12,
        OP_13 = 13,
        OP_14 = 14,
        OP_15 = 15,
        OP_16 = 16,
    };
    enum tagSpecialOwners : int { OWNER_NOBODY = 0 };
    static constexpr unsigned IDS_NOBODY = 10068, IDS_NONE = 10194, IDS_VIA_MAIL = 10361, IDS_VIA_NETWORK = 10362;
    enum DelDateState : int { DEL_SYSLOG = 1, DEL_DOCLOG = 2, DEL_BOTH = 3, DEL_ALL = 4 };
    enum LOGMODE : int { LOGMODE_DOCLOG = 0, LOGMODE_SYSLOG = 1 };
    // Pre-path (any case) to the status it had; see LogOpPost.
    using StatusMap = QMap<QString, int>;

    // One operation record of SysLog.ini.
    class CDescrRecord
    {
    public:
        CDescrRecord() { reset(); }
        void reset();
        // Appends (or, with merge, continues the last record when its POST_PATH is this PRE_PATH) in one
        // transaction of the file; an empty file means m_LogFile. With into, the write's flush is owed to
        // that batch, else made before this answers.
        bool Write(QString file, bool merge, platform::FlushBatch* into = nullptr);
        bool Read(uint32_t index, QString file);
        bool ReadLast(QString file);
        uint32_t ReadNumRecords(QString file) const;
        static bool WriteNumRecords(const QString& file, uint32_t count);
        static QString FormatDateTimeToString(const QDateTime& time)
        {
            return CDssFileRecord::FormatDateTimeToString(time);
        }
        static QDateTime ConvertStringToOleDateTime(const QString& text)
        {
            return CDssFileRecord::ConvertStringToOleDateTime(text);
        }
        static void ModifyString(QString& s) { CDssFileRecord::ModifyString(s); }

        QString m_UUID;
        QString m_LogFile;
        uint32_t m_nIndex = 0;
        uint32_t m_nRecord = 0;
        QDateTime m_Time;
        tagOperations m_Operation = OP_NONE;
        QString m_Ident;
        QString m_DictLength;
        QString m_AdditionalInfo;
        int m_PreStatus = CDssHeader::STATUS_NONE;
        QString m_PrePath;
        int m_PostStatus = CDssHeader::STATUS_NONE;
        QString m_PostPath;
        // Names the operation across runs (key OPERATION_ID; readers that do not know it pass it by): a
        // record whose id its history holds already is not written again. With m_Reconcile the record
        // held is made to name this one's paths and statuses instead (the name a copy finally took, the
        // status its header got).
        QString m_OperationId;
        bool m_Reconcile = false;
        // A record held that names another folder (an inbox changed after the run that wrote it was killed)
        // where its file never arrived is made to name this one's, as with m_Reconcile.
        bool m_ReconcileMoved = false;
        // Set by the write: the history held the record's id already (an earlier run wrote it).
        bool m_Held = false;
        // A step whose road goes on with the record of this id: held without it, the earlier run's road
        // ended there (its copy went no further), and this record is an operation of its own, written
        // under OwnOperationId (the write leaves that id in m_OperationId).
        QString m_HeldOnlyWith;
        static QString OwnOperationId(const QString& id, const QString& postPath);

        // Takes back the records of these ids from the end of the history (an operation they announced
        // did not happen); one that another record follows stays. False when one could not be taken.
        static bool takeBack(const QString& file, const QStringList& ids, platform::FlushBatch* into = nullptr);

    private:
        friend class CCollaborationClient;
        // The record written into a transaction of its history the caller holds (its folder is there); the
        // caller finishes log once the transaction's records are in.
        // Reconcile (the record its id names is there), merge (it continues the last one) or append.
        bool writeInto(HistoryFiles::Appending& log, bool merge);
        // Whether the record held at m_nRecord names a file in another folder than this one, not there.
        bool heldElsewhere(platform::IniFile& ini) const;
        // Whether the history holds this record's id already (m_nRecord: where).
        bool heldIn(platform::IniFile& ini, uint32_t count);
        static bool idIn(platform::IniFile& ini, uint32_t count, const QString& id);
        // Whether merging it continues the last record (m_nRecord: that one).
        bool continuesLast(platform::IniFile& ini, uint32_t count);
        // Writes the keys of this use (the record keys' table) into record m_nRecord.
        bool setKeys(platform::IniFile& ini, uint8_t use) const;
        bool appendTo(HistoryFiles::Appending& log);
        // takeBack in one transaction; nothingLeft: the history held nothing else and was emptied.
        static bool takeBackIn(
            const QString& file, const QStringList& ids, bool& nothingLeft, platform::FlushBatch* into);
    };

    CCollaborationClient();
    ~CCollaborationClient() override;

    using CMMCContainerEx::InitInstance;
    int InitInstance(const QString& config, const QString& second, unsigned iconId, const QString& user, bool login,
        bool localFallback, bool withoutUserFile) override;
    // Ends the card half, then the user half; also reached as the card container's ExitInstance.
    int ExitInstance() override;

    // ---- history ----
    // False while this thread suspended logging; otherwise the global logging switch.
    bool IsLoggingAllowed() const override;
    // The logged-in user's ident, else the program's.
    QString GetIdent() const;
    QString GetLogPath() const { return m_LogPath; }

    // This thread's comment for the records it writes (IDssCollaborationClient).
    QString GetComment() const override;
    void SetComment(const QString& comment) override;
    // Suspends this thread's logging (around a send's own file operation); answers the previous state.
    bool SuspendLogging(bool suspend);

    // Records done outside a job. False when a record could not be made or written; unwritten, when
    // given, receives each history file that could not be written: the caller tells the user
    // (FileJobTell::UnwrittenHistories).
    bool LogOp(
        int op, const QString& file, const QString& newPath, const QString& ident, QStringList* unwritten) override;
    bool LogOp(int op, const QString& file, const QString& newPath, const QString& ident)
    {
        return LogOp(op, file, newPath, ident, nullptr);
    }
    bool LogOp(tagOperations op, const CFiles& files, const CFiles& newPaths, const CFiles& idents,
        QStringList* unwritten = nullptr);
    bool LogOpPost(
        tagOperations op, const QString& file, const QString& prePath, int preStatus, QStringList* unwritten = nullptr);
    bool LogOpPost(tagOperations op, const CFiles& files, const CFiles& prePaths, const StatusMap& statuses,
        QStringList* unwritten = nullptr);
    static tagOperations ConvertFileFnc2Collaboration(CFileFnc::TAG_OPERATIONS kind);

    // While one lives, the headers the client reads, or is told of (HeaderTeller), serve the records made
    // meanwhile as long as their files stay as they were; what it kept goes when the last one ends. most:
    // the files kept at most from now on (what the holder's next steps will ask for), so that a long list
    // costs no more memory than a part of it.
    class KeptHeaders
    {
    public:
        explicit KeptHeaders(CCollaborationClient& client, size_t most = SIZE_MAX);
        ~KeptHeaders();
        KeptHeaders(const KeptHeaders&) = delete;
        KeptHeaders& operator=(const KeptHeaders&) = delete;

    private:
        CCollaborationClient& m_client;
    };
    // Tells the client headers read elsewhere (a transfer's scan) while a KeptHeaders is open; does nothing
    // otherwise. Safe on several threads at once.
    class HeaderTeller
    {
    public:
        explicit HeaderTeller(const CCollaborationClient& client);
        // The file as a stat finds it, taken before its header is read.
        struct Seen
        {
            uint64_t dev = 0, ino = 0;
            int64_t size = 0, mtimeNs = 0, ctimeNs = 0;
            int64_t takenAt = 0; // the clock just before the stat
            bool known = false;
        };
        Seen Before(const QString& file) const;
        // The header read from the file after Before.
        void Tell(const Seen& seen, const CDssHeader& header) const;
        // The same, also kept by the file's path for PrepareRecords' assumed.
        void Tell(const QString& file, const Seen& seen, const CDssHeader& header) const;

    private:
        std::shared_ptr<HeaderMemo> m_memo;
    };

    // Records a program writes ahead of its operations: each file's record of op as its header tells
    // now (a long list read on a few threads, each header once while KeptHeaders holds it), with this
    // thread's comment. made[i] is false where the file has no history (no dictation, no usable UUID).
    // With giveUuid a dictation off the card without a usable UUID gets one first, as a job's recorder
    // gives it.
    void PrepareRecords(const CFiles& files, std::vector<CDescrRecord>& records, std::vector<char>& made,
        tagOperations op, bool giveUuid = false) const;
    // What PrepareRecords takes from the calling thread (the user, the comment, the open KeptHeaders'
    // memo), taken by one thread for records another one prepares (beside other work).
    class RecordContext;
    RecordContext ThisThreadsRecordContext() const;
    void PrepareRecords(const RecordContext& context, const CFiles& files, std::vector<CDescrRecord>& records,
        std::vector<char>& made, tagOperations op) const;
    // The same, taking a header told by its path (HeaderTeller) without looking at the file: assumed[i] is
    // then the file as it was seen before that header was read, and the caller uses record i only once it
    // knows the file it works with is still that one (a copy's source as the copy opened it); it prepares
    // the others again without assumed. assumed[i].known is false where the file was looked at.
    void PrepareRecords(const RecordContext& context, const CFiles& files, std::vector<CDescrRecord>& records,
        std::vector<char>& made, tagOperations op, std::vector<HeaderTeller::Seen>& assumed) const;
    // Writes records as one operation's; the history files that could not be written go into unwritten.
    // With into, their flush is owed to that batch, else made once before this answers.
    bool WriteRecords(std::vector<CDescrRecord>& records, QStringList* unwritten, platform::FlushBatch* into = nullptr);
    // Takes back records written ahead (by file, their ids), flushed as WriteRecords' are.
    bool TakeBackRecords(const std::vector<std::pair<QString, QStringList>>& byFile, QStringList* unwritten,
        platform::FlushBatch* into = nullptr);

    // 0 made and recorded; 2 made, but its history record could not be made or written.
    unsigned CreateDSS(const QString& file, bool overwrite);
    unsigned CreateDSS(const QString& file, const CDssHeader& header, int what, bool overwrite);
    unsigned CreateDSS(const QString& file, CDssFileHeader& source, int what, bool overwrite);
    bool LogHeaderData(const QString& file, bool unused = false);

    // ---- status changes, device messages and protests (history/StatusMessages.cpp) ----
    // The new status is written first; the author is told only of a status the dictation got. Answers
    // status, or 0xFFFF when it could not be written.
    int SetDSSStatus(const QString& file, int status, bool flag);
    bool SetDSSLastPosition(const QString& file, uint32_t position);
    bool SetDSSLastMark(const QString& file, uint32_t start, uint32_t end);
    bool SetDSSTermin(const QString& file, const QDateTime& time);
    // Records a send just made (statuses: pre-path, any case, to its status before) and puts the sent
    // dictations away into the out box or leaves them in the work box with status 200. unwritten, when
    // given, receives the history files that could not be written.
    void PostDssSend(const CFiles& files, const CViaData& via, const QMap<QString, _STATUSFILEMAP>& statuses,
        const QDateTime& termin, QStringList* unwritten = nullptr);
    static bool IsMessagingStatusRequested(const CDssHeader& header, int kmsStatus);
    bool CreateMessageOnStatusChange(CDssHeader& header, int kmsStatus, const QString& file);
    // 0 done (also nothing to pass), 1 a folder is missing, 2 the move failed.
    int TransferMessage(const QString& sourceFolder, const QString& targetFolder);
    // The waiting messages of the recorder on the card whose root starts with drive (a letter, or '/').
    int TransferMessage(char drive);
    // Records a protest of the logged-in user (author or typist) in the dictation's history and header;
    // false, writing nothing, when nobody is logged in.
    bool LogProtestNotes(const QString& file, bool author);
    // The protest text's pieces between " | ", trimmed, without the empty ones.
    static QStringList SplitProtests(const QString& text);

    static QString GetOPName(int op);
    static QString GetSOName(int owner);

    // ---- paths (empty: no history for the input) ----
    static QString UUIDOfDssFileName(const QString& file);
    QString LogFileNameOfUUID(const QString& uuid) const;
    QString DocLogFileNameOfUUID(const QString& uuid) const;
    QString LogFileNameOfDssFileName(const QString& file) const;
    QString DocLogFileNameOfDssFileName(const QString& file) const;
    QString LogFileNameOfDssFileDirectory(const QString& file) const;

    // ---- deletion of history files ----
    bool WriteDeleteFileLogDate(
        const QStringList& names, const QString& date, DelDateState state, QString indexFile = QString()) const;
    void DeleteDictationLogFiles(DelDateState which);
    void DeleteDocLogFiles();
    static void GetDeletePath(QString& name, LOGMODE mode);
    QString GetActualDateAsString(int days) const;

protected:
    // Runs the card container's operation recorded by the history's recorder (HistoryRecorder::recordJob).
    FileJobResult _DssAction(FileJob& job) override;
    virtual bool _PostCreateDSS(const QString& file);
    // The history base: folder + "_SysLogs", made when missing; empty (false) when folder is no folder.
    bool SetBasePath(const QString& folder);

private:
    friend class HistoryRecorder;
    class HeaderMemo;
    QString RecordOfDSS(const QString& file, CDescrRecord& record, tagOperations op) const;
    // What the records of one batch share, taken once by the thread that starts it: the ident (behind the
    // card half's lock, which the batch's reader threads would otherwise queue on) and the kept headers.
    struct Reading
    {
        QString ident;
        std::shared_ptr<HeaderMemo> memo;
    };
    Reading reading() const;
    QString RecordOfDSS(const QString& file, CDescrRecord& record, tagOperations op, const Reading& shared,
        HeaderTeller::Seen* assumed = nullptr) const;
    uint32_t RecordsOfDSSs(const CFiles& files, std::vector<CDescrRecord>& records, tagOperations op) const;
    // Writes the records of one operation, one transaction per history file; false when any could not
    // be written (each such file goes into unwritten, when given). With into, their flush is owed to that
    // batch, else made once before this answers.
    bool writeRecords(const std::vector<CDescrRecord*>& records, bool merge, QStringList* unwritten,
        platform::FlushBatch* into = nullptr);
    bool writeNow(
        const std::vector<std::pair<CDescrRecord*, bool>>& records, QStringList* unwritten, platform::FlushBatch* into);
    // Fills the records by read(index, record), a long list on a few threads; each gets this thread's
    // comment.
    void readRecords(std::vector<CDescrRecord>& records, const std::function<void(size_t, CDescrRecord&)>& read) const;
    void readRecords(std::vector<CDescrRecord>& records, const std::function<void(size_t, CDescrRecord&)>& read,
        const QString& comment) const;
    void prepareRecords(const CFiles& files, std::vector<CDescrRecord>& records, std::vector<char>& made,
        tagOperations op, bool giveUuid, const Reading& shared, const QString& comment,
        std::vector<HeaderTeller::Seen>* assumed = nullptr) const;
    // The records whose flag is set, in order; all becomes false when one is not.
    static std::vector<CDescrRecord*> preparedOnes(
        std::vector<CDescrRecord>& records, const std::vector<char>& prepared, bool& all);
    bool prepareOne(tagOperations op, const QString& file, const QString& prePath, int preStatus,
        const QString& postPath, const QString& ident, bool post, CDescrRecord& r, const Reading& shared) const;
    bool logOne(tagOperations op, const QString& file, const QString& prePath, int preStatus, const QString& postPath,
        const QString& ident, bool post, QStringList* unwritten);
    bool logList(
        tagOperations op, const CFiles& files, const CFiles& newPaths, const CFiles& idents, QStringList* unwritten);
    // A UUID for a dictation that has none (or none usable as a folder name); empty when it cannot be made.
    static QString ensureUuid(const QString& file);
    // True the first time the operations under the open KeptHeaders want this history made ahead (or none
    // is open).
    static bool firstMakeAhead(const Reading& shared, const QString& log);
    // A history folder named in a deletion index as the folder of that UUID in this base; empty for
    // anything else.
    QString ownHistoryFolder(const QString& name) const;
    void deleteDue(const QString& indexName, bool docLogs, DelDateState which);

    // The headers read while a KeptHeaders is open, by the file's identity: a dictation whose file did not
    // change since is not read again (the delete that follows the copy step reads the sources the copy
    // step read). Made afresh by the first one, gone when the last one ends.
    class HeaderMemo;
    std::shared_ptr<HeaderMemo> headerMemo() const;
    void startHeaderMemo(bool open);

    QString m_LogPath;
    mutable std::mutex m_memoMutex;
    std::shared_ptr<HeaderMemo> m_memo;
};

class CCollaborationClient::RecordContext
{
    friend class CCollaborationClient;
    QString m_ident, m_comment;
    std::shared_ptr<HeaderMemo> m_memo;
};

// The application object as a collaboration client; null when it is none.
CCollaborationClient* AfxGetCollaborationClientAppPtr();
