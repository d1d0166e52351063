#pragma once
// The document log of a dictation ("DocLog.ini" beside its history): which text document belongs to the
// dictation ([INFO] "WORKFLOW_DOC") and every release step by which the document went from one user to
// the next (sections "RECORD%.8i"). One object is one step; the static operations answer for a log as a
// whole.
//
// Every access goes through the history's log engine (HistoryFiles::Log): a step is appended in one
// transaction under the file's own lock, so two workstations releasing one document at once both keep
// their step. Loops over the records are bounded by the sections the file holds. Notes keep their line
// breaks in the single-line form (CR LF as backslash-n).
#include "history/CCollaborationClient.h"
#include "history/CDssFileRecord.h"
#include "history/CDssMonitoring.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace platform {
class IniFile;
}

class CDocLogRecord : public CDssFileRecord
{
public:
    CDocLogRecord();
    CDocLogRecord(const CDocLogRecord&) = default;
    CDocLogRecord& operator=(const CDocLogRecord&) = default;
    ~CDocLogRecord() override;

    void setOpCode(const unsigned& op) { m_OpCode = op; }
    unsigned getOpCode() const { return m_OpCode; }
    void setName(const QString& name) { m_Name = name; }
    QString getName() const { return m_Name; }
    void setNxtName(const QString& name) { m_NxtName = name; }
    QString getNxtName() const { return m_NxtName; }
    void setNotes(const QString& notes) { m_Notes = notes; }
    QString getNotes() const { return m_Notes; }

    // Base reset, then op code 0 and the texts emptied.
    void reset() override;
    // Appends this step as the log's next record (folders made when missing); the flag is not used.
    bool Write(QString file, bool unused) override;
    // Fills this record from record index (of the record's own log when file is empty). False only
    // when the file is not there; a missing section reads as an empty step.
    bool Read(uint32_t index, QString file) override;

    // ---- questions about one log; the last record read stays in this object ----
    uint32_t GetMaxOpCode(const QString& file);
    // Reads only "OPERATION" and leaves this object alone.
    int IsOpCodeRecorded(const unsigned long& op, const QString& file) const;
    // Some step names the user as receiver / as sender (exact, case-sensitive).
    int HasReceived(const QString& name, const QString& file);
    int HasSend(const QString& name, const QString& file);
    // The dictation's last step passes the document to the logged-in user.
    int IsReleaseMe(const QString& dictation, CCollaborationClient& client);
    void IncrementNumNotes(const QString& file);
    unsigned GetNumNotes(QString file) const;
    unsigned GetNumNotes(const QString& dictation, CCollaborationClient& client) const;
    // Enters the dictation's history folder in the deletion index of document logs, when the global
    // settings ask for it.
    void ValidateDocLogFileDelete(const QString& dictation, CCollaborationClient& client);

    // ---- a dictation's log ----
    // Creates the log with its document path; a log found there is left as it is. True when the log
    // exists afterwards; false for an empty document path or a dictation without history.
    static bool CreateDocLogFile(const QString& dictation, const CCollaborationClient& client, const QString& doc);
    // Replaces the document path of an existing log.
    static void RenameDocLogFile(const QString& dictation, const CCollaborationClient& client, const QString& doc);
    static QString GetIniFileDoc(const QString& file);
    static bool IsIniFileCreated(const QString& dictation, const CCollaborationClient& client);
    // The dictation's existing text document; with several candidates the user chooses in the selection
    // dialog (0 when cancelled). With count given, only the candidates are counted.
    static int GetExistingTxtDoc(const QString& dictation, const CCollaborationClient& client, QString& doc,
        unsigned* count, const QString& extra);
    static int IsConversionAllowed(const QString& dictation, const CCollaborationClient& client, const QString& doc);
    static int GetExistingTxtDocExt(const QString& file, QString& ext);
    static int GetExistingTxtDocExt(const QString& dictation, const CCollaborationClient& client, QString& ext);

    // Notes as stored: LF and CR LF become CR LF in the single-line form, other control characters blanks.
    static QString NotesToIni(const QString& notes);
    static QString NotesFromIni(const QString& value);

private:
    // One value of [DOC_RELEASE_STEPS] of a group definition file; 1 when it is not empty.
    static int ReadStepFromSelectIni(const QString& key, const QString& ini, QString& text);
    // The first record whose key equals name (exact), read into this object; 1 when found.
    int findName(const QString& key, const QString& name, const QString& file);
    // Fills the record from section index of an engine the caller holds (pinned for a loop).
    void readFrom(platform::IniFile& ini, uint32_t index);

    unsigned m_OpCode = 0;
    QString m_OperationName;
    QString m_Name;
    QString m_NxtName;
    QString m_Notes;
    std::shared_ptr<platform::IniFile> m_ini;
};

// The document-log questions of the history monitor and the finished-dictation notice, answered from
// the dictation's document log.
class CDocLogQueries : public IDocLogQueries
{
public:
    bool IsIniFileCreated(const QString& file, const CCollaborationClient& client) const override;
    bool IsReleaseMe(const QString& file, CCollaborationClient& client) const override;
    bool LastRelease(const QString& file, CCollaborationClient& client, unsigned& state, QString& name) const override;
};
