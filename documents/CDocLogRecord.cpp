/*
 * Stores the release steps of a document as numbered sections of an INI log and answers questions
 * from them. Changes open a transaction on the log's engine, take old values through it and end in
 * a commit, which an early return leaves out. Searches pin the engine, bound their loop by
 * BoundedCount and look at one key per record; readFrom then fills the object from the record that
 * matters. The static functions turn a dictation into its log path through the client, and from
 * there into a document path, which may name a file that is gone.
 */
#include "documents/CDocLogRecord.h"

#include "base/ProfileExchange.h"
#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "documents/CDocSelectDlg.h"
#include "documents/CTextFileUtil.h"
#include "platform/IniFile.h"
#include "platform/MessageCodes.h"
#include "users/CGUserData.h"
#include "users/UserContainer.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using platform::IniFile;

namespace {

const QString kInfo = QStringLiteral("INFO");
const QString kNumRecords = QStringLiteral("NUM_RECORDS");
// A running counter kept by Write and IncrementNumNotes. GetNumNotes returns it as stored and does
// not look at the records.
const QString kNoteCount = QStringLiteral("NOTE_COUNT");
const QString kWorkflowDoc = QStringLiteral("WORKFLOW_DOC");

// True only for a regular file: a folder, an empty path or a failed stat gives false. stat follows
// symbolic links, so a link to a regular file counts.
bool isFile(const QString& path)
{
    struct stat st;
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// A count key of [INFO] as an unsigned number; absent, empty or negative is 0.
unsigned countOf(IniFile& ini, const QString& key)
{
    return unsigned(std::max(0, ini.integer(kInfo, key, 0)));
}

} // namespace

CDocLogRecord::CDocLogRecord() = default;

CDocLogRecord::~CDocLogRecord() = default;

// The engine in m_ini is kept, so a later Read of the same file need not fetch it again.
void CDocLogRecord::reset()
{
    CDssFileRecord::reset();
    m_OpCode = 0;
    m_OperationName.clear();
    m_Name.clear();
    m_NxtName.clear();
    m_Notes.clear();
}

// A line break is stored as backslash-n, which every reader of the log turns back into one. A backslash of
// the text that comes before an "n" or a line break is doubled, so a path such as C:\neu reads back as written: before
// an "n", an odd run of backslashes ends in a line break and an even one is half as many backslashes. Texts
// without such a backslash are stored as before.
QString CDocLogRecord::NotesToIni(const QString& notes)
{
    QString s = notes;
    // Brings both kinds of line break to one character, so the loop has a single case and no CR is
    // left beside the escaped break.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QString out;
    out.reserve(s.size() + 8);
    qsizetype run = 0; // backslashes just before
    for (const QChar c : s) {
        if (c == u'\\') {
            ++run;
            continue;
        }
        // Example: one backslash before a line break is written as two, then backslash-n follows.
        // NotesFromIni sees three backslashes before the "n": 3 / 2 gives the one of the text, and
        // the odd count gives the line break.
        const bool escaped = c == u'n' || c == u'\n';
        out += QString(escaped ? 2 * run : run, u'\\');
        run = 0;
        out += c == u'\n' ? QStringLiteral("\\n") : QString(c);
    }
    // Backslashes at the very end have no "n" behind them, so they are written undoubled. The loop
    // only writes a run when another character follows, so they would be lost without this line.
    out += QString(run, u'\\');
    // Cleaning comes last, when the line breaks are already ordinary characters and can't be taken
    // for control characters.
    return HistoryFiles::Clean(out);
}

// Reverses NotesToIni by counting the backslashes before each "n". Before other characters and at
// the end the run is copied unchanged. A text written with bare LF comes back with CR LF.
QString CDocLogRecord::NotesFromIni(const QString& value)
{
    QString out;
    out.reserve(value.size());
    qsizetype run = 0;
    for (const QChar c : value) {
        if (c == u'\\') {
            ++run;
            continue;
        }
        if (c == u'n') {
            out += QString(run / 2, u'\\');
            out += run % 2 ? QStringLiteral("\r\n") : QStringLiteral("n");
        } else {
            out += QString(run, u'\\');
            out += c;
        }
        run = 0;
    }
    out += QString(run, u'\\');
    return out;
}

// An empty file name means the record's own log. False means the step was not committed, whether
// the folder, the transaction or a single write failed.
bool CDocLogRecord::Write(QString file, bool unused)
{
    Q_UNUSED(unused);
    if (file.isEmpty()) file = m_LogFile;
    // The first step makes the folder; the file is made by the transaction's own writer.
    if (!HistoryFiles::EnsureFolderOf(file)) return false;
    IniFile::Transaction t(HistoryFiles::Log(file));
    if (!t.isActive()) return false;
    // The step is stamped once the transaction is active, and this replaces a time the caller had
    // set on the record.
    setTime(Utils::CurrentLocalSecond());
    const QStringList lines {
        QStringLiteral("OPERATION=") + QString::number(m_OpCode),
        QStringLiteral("OPERATION_NAME=") + HistoryFiles::Clean(m_OperationName),
        QStringLiteral("NAME=") + HistoryFiles::Clean(m_Name),
        QStringLiteral("NAME_NEXT=") + HistoryFiles::Clean(m_NxtName),
        QStringLiteral("NOTES=") + NotesToIni(m_Notes),
        QStringLiteral("TIME=") + FormatDateTimeToString(m_Time),
    };
    uint32_t index = 0;
    if (!HistoryFiles::AppendRecord(t.file(), lines, index)) return false;
    // The counter goes up in the same transaction as the record, so a step with notes and its
    // count are committed together. A step without notes leaves the counter alone.
    if (!m_Notes.isEmpty() && !t->setValue(kInfo, kNoteCount, QString::number(countOf(t.file(), kNoteCount) + 1)))
        return false;
    return t.commit();
}

// Keys that are absent give 0 or an empty text, so values of a record read earlier do not survive
// in these fields.
void CDocLogRecord::readFrom(IniFile& ini, uint32_t index)
{
    const QString sec = HistoryFiles::RecordSection(index);
    m_OpCode = unsigned(ini.integer(sec, QStringLiteral("OPERATION"), 0));
    m_OperationName = ini.string(sec, QStringLiteral("OPERATION_NAME"), QString());
    m_Name = ini.string(sec, QStringLiteral("NAME"), QString());
    m_NxtName = ini.string(sec, QStringLiteral("NAME_NEXT"), QString());
    setTime(ConvertStringToOleDateTime(ini.string(sec, QStringLiteral("TIME"), QString())));
    m_Notes = NotesFromIni(ini.string(sec, QStringLiteral("NOTES"), QString()));
}

bool CDocLogRecord::Read(uint32_t index, QString file)
{
    if (file.isEmpty()) file = m_LogFile;
    if (file.isEmpty()) return false;
    // The engine of the last file read stays with the record: a listing reads record after record.
    if (!m_ini || m_ini->path() != file) m_ini = HistoryFiles::Log(file);
    // One check of the file for all keys of the record; a listing pins the file itself for all records.
    IniFile::Pin pin(*m_ini);
    // A file with sections is there; only an empty reading needs to ask whether it is.
    if (m_ini->sectionCount() == 0 && !isFile(file)) return false;
    readFrom(*m_ini, index);
    return true;
}

// Returns the highest op code, but leaves the last record in the object, not the one with the
// maximum. With op codes 3, 7, 5 the result is 7 and getOpCode() gives 5. Without a log the result
// is 0 and the object stays reset.
uint32_t CDocLogRecord::GetMaxOpCode(const QString& file)
{
    reset();
    if (!isFile(file)) return 0;
    const std::shared_ptr<IniFile> ini = HistoryFiles::Log(file);
    IniFile::Pin pin(*ini);
    const uint32_t n = HistoryFiles::BoundedCount(*ini, kNumRecords);
    uint32_t max = 0;
    for (uint32_t i = 0; i < n; ++i)
        max = std::max(max, unsigned(ini->integer(HistoryFiles::RecordSection(i), QStringLiteral("OPERATION"), 0)));
    if (n > 0) readFrom(*ini, n - 1);
    return max;
}

// A record without "OPERATION" counts as op code 0, so asking for 0 also finds such a record.
int CDocLogRecord::IsOpCodeRecorded(const unsigned long& op, const QString& file) const
{
    if (!isFile(file)) return 0;
    const std::shared_ptr<IniFile> ini = HistoryFiles::Log(file);
    IniFile::Pin pin(*ini);
    const uint32_t n = HistoryFiles::BoundedCount(*ini, kNumRecords);
    for (uint32_t i = 0; i < n; ++i)
        if (unsigned(ini->integer(HistoryFiles::RecordSection(i), QStringLiteral("OPERATION"), 0)) == op) return 1;
    return 0;
}

// Searches from the oldest record on, so the earliest match wins. A missing log returns 0 before
// the object is touched; it then still holds what it held before.
int CDocLogRecord::findName(const QString& key, const QString& name, const QString& file)
{
    if (!isFile(file)) return 0;
    const std::shared_ptr<IniFile> ini = HistoryFiles::Log(file);
    IniFile::Pin pin(*ini);
    const uint32_t n = HistoryFiles::BoundedCount(*ini, kNumRecords);
    // Only the key is looked at; the record the search ends on is read whole.
    for (uint32_t i = 0; i < n; ++i) {
        if (ini->string(HistoryFiles::RecordSection(i), key, QString()) == name) {
            readFrom(*ini, i);
            return 1;
        }
    }
    // Without a match the object holds the newest record. Callers must go by the return value, not
    // by the fields, to know whether the name was found.
    if (n > 0) readFrom(*ini, n - 1);
    return 0;
}

int CDocLogRecord::HasReceived(const QString& name, const QString& file)
{
    return findName(QStringLiteral("NAME_NEXT"), name, file);
}

int CDocLogRecord::HasSend(const QString& name, const QString& file)
{
    return findName(QStringLiteral("NAME"), name, file);
}

// Only the newest step decides: after A passes to B and B passes back to A, the answer is 1 for A
// and 0 for B. The last step stays in the object for the caller.
int CDocLogRecord::IsReleaseMe(const QString& dictation, CCollaborationClient& client)
{
    reset();
    const QString file = client.DocLogFileNameOfDssFileName(dictation);
    if (!isFile(file)) return 0;
    {
        // The inner block ends the pin before the client is asked for the user.
        const std::shared_ptr<IniFile> ini = HistoryFiles::Log(file);
        IniFile::Pin pin(*ini);
        const uint32_t n = HistoryFiles::BoundedCount(*ini, kNumRecords);
        if (n == 0) return 0;
        readFrom(*ini, n - 1);
    }
    // An empty receiver is ruled out first, so a step without one can't match a user whose name is
    // empty. The comparison is exact.
    const CGUserData* me = client.GetLoggedInUserData();
    return me && !m_NxtName.isEmpty() && m_NxtName == me->m_Name ? 1 : 0;
}

// The old count is read inside the transaction that writes the new one, so two programs adding at
// once do not both start from the same number. A missing log is not created.
void CDocLogRecord::IncrementNumNotes(const QString& file)
{
    if (!isFile(file)) return;
    IniFile::Transaction t(HistoryFiles::Log(file));
    if (!t.isActive()) return;
    if (t->setValue(kInfo, kNoteCount, QString::number(countOf(t.file(), kNoteCount) + 1))) t.commit();
}

unsigned CDocLogRecord::GetNumNotes(QString file) const
{
    if (!isFile(file)) return 0;
    return countOf(*HistoryFiles::Log(file), kNoteCount);
}

unsigned CDocLogRecord::GetNumNotes(const QString& dictation, CCollaborationClient& client) const
{
    return GetNumNotes(client.DocLogFileNameOfDssFileName(dictation));
}

// Deletes nothing itself: it hands the history folder, with a date worked out from m_DocLogDays,
// to the client for the deletion index. Nothing is entered for a dictation without a document log.
void CDocLogRecord::ValidateDocLogFileDelete(const QString& dictation, CCollaborationClient& client)
{
    if (!isFile(client.DocLogFileNameOfDssFileName(dictation))) return;
    const CGGlobalData* global = AfxGetGlobalDataPtr();
    if (!global || !global->m_RemoveDocLogs) return;
    const QString folder = client.LogFileNameOfDssFileDirectory(dictation);
    if (folder.isEmpty()) return;
    client.WriteDeleteFileLogDate({folder}, client.GetActualDateAsString(global->m_DocLogDays),
        CCollaborationClient::DEL_DOCLOG, QStringLiteral("DocLogDel.ini"));
}

bool CDocLogRecord::CreateDocLogFile(const QString& dictation, const CCollaborationClient& client, const QString& doc)
{
    if (doc.isEmpty()) return false;
    const QString file = client.DocLogFileNameOfDssFileName(dictation);
    // A quick answer without opening a transaction. A file of zero bytes does not count as a log
    // and is filled below.
    if (isFile(file) && QFileInfo(file).size() > 0) return true;
    if (!HistoryFiles::EnsureFolderOf(file)) return false;
    // The check and the writes are one transaction: a log another program made meanwhile keeps its
    // document.
    IniFile::Transaction t(HistoryFiles::Log(file));
    if (!t.isActive()) return false;
    if (t->sectionCount() > 0) return true;
    // The record count starts at 0 along with the document path, so the new log is complete before
    // its first step.
    if (!t->writeSection(kInfo, {kWorkflowDoc + u'=' + HistoryFiles::Clean(doc), kNumRecords + QStringLiteral("=0")}))
        return false;
    return t.commit();
}

void CDocLogRecord::RenameDocLogFile(const QString& dictation, const CCollaborationClient& client, const QString& doc)
{
    const QString file = client.DocLogFileNameOfDssFileName(dictation);
    if (!isFile(file)) return;
    IniFile::Transaction t(HistoryFiles::Log(file));
    if (!t.isActive()) return;
    if (t->setValue(kInfo, kWorkflowDoc, HistoryFiles::Clean(doc))) t.commit();
}

// The path is returned as stored, without a check that the document exists. It is empty when the
// log or the key is missing.
QString CDocLogRecord::GetIniFileDoc(const QString& file)
{
    if (!isFile(file)) return QString();
    return HistoryFiles::Log(file)->string(kInfo, kWorkflowDoc, QString());
}

bool CDocLogRecord::IsIniFileCreated(const QString& dictation, const CCollaborationClient& client)
{
    return isFile(client.DocLogFileNameOfDssFileName(dictation));
}

// Candidates are gathered in a fixed order: the text file beside the dictation, the one named in
// the log, then extra. 0 is returned only when the user cancels; finding nothing gives 1 with an
// empty doc.
int CDocLogRecord::GetExistingTxtDoc(
    const QString& dictation, const CCollaborationClient& client, QString& doc, unsigned* count, const QString& extra)
{
    CFiles candidates;
    const QString beside = CTextFileUtil::GetExistingTxtFile(dictation);
    if (isFile(beside)) candidates.push_back(beside);
    const QString logged = GetIniFileDoc(client.DocLogFileNameOfDssFileName(dictation));
    // The log often names the very file that lies beside the dictation; the comparison keeps it
    // from being offered twice.
    if (isFile(logged) && (candidates.empty() || logged != candidates.front())) candidates.push_back(logged);
    if (isFile(extra)) candidates.push_back(extra);

    // Counting ends here: doc stays untouched and no dialog opens.
    if (count) {
        *count = unsigned(candidates.size());
        return 1;
    }
    if (candidates.size() <= 1) {
        doc = candidates.empty() ? QString() : candidates.front();
        return 1;
    }
    CDocSelectDlg dlg(&candidates, &dictation, CDocSelectDlg::MODE_DOCUMENTS);
    if (dlg.DoModal() != platform::IDOK) return 0;
    doc = dlg.GetSelectedText();
    return 1;
}

// Either existing file, the logged document or doc, forbids the conversion. A logged path whose
// file is gone does not.
int CDocLogRecord::IsConversionAllowed(const QString& dictation, const CCollaborationClient& client, const QString& doc)
{
    if (isFile(GetIniFileDoc(client.DocLogFileNameOfDssFileName(dictation))) || isFile(doc)) return 0;
    return 1;
}

// On 0 the caller's ext keeps its old value.
int CDocLogRecord::GetExistingTxtDocExt(const QString& file, QString& ext)
{
    const QString doc = GetIniFileDoc(file);
    if (!isFile(doc)) return 0;
    ext = Utils::GetExt(doc);
    return 1;
}

int CDocLogRecord::GetExistingTxtDocExt(const QString& dictation, const CCollaborationClient& client, QString& ext)
{
    return GetExistingTxtDocExt(client.DocLogFileNameOfDssFileName(dictation), ext);
}

// The value is cut to 259 characters. An absent key empties text and gives 0.
int CDocLogRecord::ReadStepFromSelectIni(const QString& key, const QString& ini, QString& text)
{
    text = ProfileExchange::GetString(QStringLiteral("DOC_RELEASE_STEPS"), key, QString(), &ini).left(259);
    return text.isEmpty() ? 0 : 1;
}

// ---- the monitor's questions ----

bool CDocLogQueries::IsIniFileCreated(const QString& file, const CCollaborationClient& client) const
{
    return CDocLogRecord::IsIniFileCreated(file, client);
}

// A temporary record does the reading, so the query object keeps no state between calls.
bool CDocLogQueries::IsReleaseMe(const QString& file, CCollaborationClient& client) const
{
    return CDocLogRecord().IsReleaseMe(file, client) != 0;
}

// Gives the op code and the sender of the newest step. Both outputs are cleared first, so they are
// 0 and empty when false is returned.
bool CDocLogQueries::LastRelease(
    const QString& file, CCollaborationClient& client, unsigned& state, QString& name) const
{
    state = 0;
    name.clear();
    CDocLogRecord r;
    if (!r.ReadLast(client.DocLogFileNameOfDssFileName(file))) return false;
    state = r.getOpCode();
    name = r.getName();
    return true;
}
