#pragma once
// Logs made of numbered INI record sections: "[INFO]" "NUM_RECORDS" and sections "RECORD%.8i". The
// operation history of a dictation and the document log derive from it. Every change of a log is one
// transaction of the INI engine: the count is read, the section written and the count raised under the
// file's lock, so programs on several workstations append without losing or mixing records. A new
// record goes into the file in place (its section appended, then the count's digits rewritten); readers
// go by the count, and a writer puts aside a section it finds beyond the count (left by a writer killed
// in between) before it writes its own.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace platform {
class IniFile;
}

namespace HistoryFiles {
// "RECORD%.8i" of n.
QString RecordSection(uint32_t n);
// [INFO] key of the file, bounded by the sections the file holds (a hostile count never makes a reader
// loop); 0 when missing or negative.
uint32_t BoundedCount(platform::IniFile& ini, const QString& key);
// The records of a log that are there: its bounded NUM_RECORDS, taken back past records whose sections are
// missing at its end (a count that reached the disk before its record did).
uint32_t HeldRecords(platform::IniFile& ini);
// Line breaks, NUL and other control characters become blanks: a value stays one line.
QString Clean(const QString& text);
// The INI engine of a log file, appending in place. Every reader and writer of a history file goes
// through it: files appended in place need all their writers alike.
std::shared_ptr<platform::IniFile> Log(const QString& file);
// The records that the caller's transaction on a log appends: the count is read once and written once,
// after their sections (a count never names a record that is not there yet).
class Appending
{
public:
    explicit Appending(platform::IniFile& ini);
    Appending(const Appending&) = delete;
    Appending& operator=(const Appending&) = delete;
    platform::IniFile& ini() const { return m_ini; }
    // The records the log holds, those appended so far included.
    uint32_t count() const { return m_count; }
    // Record n = count() is written as one section from the "key=value" lines (a section already at n,
    // left uncounted by a writer killed in between, is set aside first, never mixed with it). False when a
    // write is refused; index gets n.
    bool append(const QStringList& lines, uint32_t& index);
    // The same from the section's text as the file takes it (see IniFile::appendSectionText): "key=value"
    // lines in UTF-8, each ended by lineEnd().
    bool append(const QByteArray& text, uint32_t& index);
    QByteArray lineEnd() const;
    // Records the count names that are missing (a damaged file) are closed up once, the records there
    // keeping their order: every record appended then lies inside the count a reader bounds by the
    // sections the file holds. append does it first; a writer that looks records up by index first
    // calls it before. False when a record could not be moved.
    bool closeGaps();
    // The last record was changed in place (a merge): its count is written too.
    void touch() { m_dirty = true; }
    // NUM_RECORDS becomes count() when anything went in; false when that write is refused.
    bool finish();

private:
    platform::IniFile& m_ini;
    uint32_t m_count;
    bool m_dirty = false;
    bool m_gapsClosed = false;
};
// One record appended as Appending does, in the caller's transaction.
bool AppendRecord(platform::IniFile& ini, const QStringList& lines, uint32_t& index);
// A UUID in the 8-4-4-4-12 hexadecimal form; anything else is no UUID.
bool IsValidUuid(const QString& uuid);
// The folder of a log file is there (made with its missing parents when not); false for an empty name,
// a log name that is a folder, or a folder that cannot be made.
bool EnsureFolderOf(const QString& file);
// After a log's file could not be opened: true when its folder is there now (missing and made, or made
// meanwhile by another writer), so the open is worth one more try.
bool MakeMissingFolderOf(const QString& file);
// Makes a new log's folder ahead of its first record, when missing; its first writer then makes the file
// without looking for it first (SharedTextFile::expectNew). True only when this call made the folder (so
// that a log no record went into can be taken away again).
bool MakeNewLog(const QString& file);
// Takes away an empty log and its folder, when nothing else is in it.
void RemoveEmptyLog(const QString& file);
} // namespace HistoryFiles

class CDssFileRecord
{
public:
    CDssFileRecord();
    virtual ~CDssFileRecord();
    CDssFileRecord(const CDssFileRecord&) = default;
    CDssFileRecord& operator=(const CDssFileRecord&) = default;

    virtual bool Write(QString file, bool merge) = 0;
    virtual bool Read(uint32_t index, QString file) = 0;
    // Empties the log-file path and sets the time to now; the UUID stays.
    virtual void reset() = 0;

    QDateTime getTime() const { return m_Time; }

    uint32_t ReadNumRecords(QString file) const;
    static bool WriteNumRecords(const QString& file, uint32_t count);
    // Resets, then reads record NUM_RECORDS - 1 (of the record's own file when file is empty).
    bool ReadLast(QString file);
    static QString FormatDateTimeToString(const QDateTime& time);
    // The same appended to bytes.
    static void AppendDateTime(QByteArray& out, const QDateTime& time);
    static QDateTime ConvertStringToOleDateTime(const QString& text);
    static void ModifyString(QString& s);

protected:
    // True when the file exists or was made now (also when another program made it meanwhile).
    static bool EnsureFileExists(const QString& file);
    const QString& getUUID() const { return m_UUID; }
    void setUUID(const QString& uuid) { m_UUID = uuid; }
    const QString& getLogFile() const { return m_LogFile; }
    void setLogFile(const QString& file) { m_LogFile = file; }
    void setTime(const QDateTime& time) { m_Time = time; }

    QString m_UUID;
    QString m_LogFile;
    QDateTime m_Time;
};

inline void CDssFileRecord::reset()
{
    m_LogFile.clear();
    m_Time = QDateTime::currentDateTime();
}
