#pragma once
// The dictation files of one folder whose headers satisfy a set of conditions, and one file-operation
// job (copy, move, delete) over them. Entries that are folders, and files whose header cannot be read,
// never enter the list.
#include "base/CFiles.h"
#include "../container/CDssHeader.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <variant>
#include <vector>

class CDssPropFileLst
{
public:
    enum DssProperty {
        PROP_STATUS = 1,
        PROP_CREATION_TIME = 2,
        PROP_RECORD_FINISHED_TIME = 3,
        PROP_TERMIN = 4,
        PROP_RECEIVED_TIME = 5,
        PROP_TRANSCRIPTION_FINISHED_TIME = 6,
        PROP_AUTHOR = 7,
        PROP_TYPIST = 8,
        PROP_WORKTYPE = 9,
        PROP_GROUP = 10
    };
    enum OperandKind { KIND_NONE = 0, KIND_INT = 1, KIND_TEXT = 2, KIND_TIME = 3 };

    // One condition: property, comparison code (negative: the negation) and operand. Copies copy the
    // operand, so a command that was copied from can still be tested.
    class CCmd
    {
    public:
        CCmd(int property, int code, int value);
        CCmd(int property, int code, const QString& text);
        CCmd(int property, int code, const QDateTime& time);

        bool IsValid() const { return m_kind != KIND_NONE; }
        // With strictDates a condition on a date never holds for a date the header lacks or cannot give.
        bool CheckFile(const CDssHeader& header, bool strictDates = false) const;
        int GetProperty() const { return m_property; }
        int GetCode() const { return m_code; }
        int GetKind() const { return m_kind; }

        // Seconds since 1970 as a signed 32-bit number; -1 for an invalid time.
        static int32_t TimeValue(const QDateTime& time);

    private:
        int m_property;
        int m_code;
        int m_kind = KIND_NONE;
        std::variant<std::monostate, int32_t, QByteArray> m_operand;
        int64_t m_wall = 0; // a time operand as local date and time of day, for strict lists
    };

    CDssPropFileLst() { m_cmds.reserve(2); }
    explicit CDssPropFileLst(const QString& folder)
        : m_folder(folder)
    {
        m_cmds.reserve(2);
    }
    CDssPropFileLst(const CDssPropFileLst&) = default;
    CDssPropFileLst& operator=(const CDssPropFileLst&) = default;
    virtual ~CDssPropFileLst() = default;

    void cd(const QString& folder);
    bool AddCmd(int property, int code, CDssHeader::tagStatus status);
    bool AddCmd(int property, int code, int value);
    bool AddCmd(int property, int code, const QString& text);
    bool AddCmd(int property, int code, const char* text) { return AddCmd(property, code, QString::fromUtf8(text)); }
    bool AddCmd(int property, int code, const QDateTime& time);
    // Starts a further set of conditions: a file is then listed when every condition of one set holds.
    void AddAlternative();
    // A strict list takes no links (neither to files nor their targets), and its conditions on dates never
    // hold for a date the header lacks or cannot give (otherwise such a date compares as -1). It compares
    // dates as the local date and time of day they show, which needs no time-zone lookup per file.
    void SetStrict(bool strict)
    {
        m_strict = strict;
        m_scanned = false;
    }
    bool IsStrict() const { return m_strict; }

    // Appends the matching dictations of the folder (pattern matched ignoring case). Without force a scan
    // that is up to date does nothing. A folder that cannot be read gives a warning and adds nothing.
    bool ScanDir(const QString& pattern, bool force);
    // The same for several patterns with one reading of the folder: the files of the first pattern, then
    // those of the next that are not listed yet, and so on.
    bool ScanDir(const QStringList& patterns, bool force);
    const CFiles& GetList() const { return m_files; }
    // Whether the file would be listed now: a regular file (no link when strict) whose header opens and
    // satisfies the conditions; it need not lie in the list's folder.
    bool CheckFile(const QString& path) const;
    // One job of the operation (1 move, 2 copy, 3 delete; 4 rename is refused) over the kept files into
    // the target folder under unique names; true when the job succeeded.
    bool FileCmd(int operation, const QString& target, bool flag);

private:
    bool Append(CCmd cmd);
    bool Matches(const CDssHeader& header) const;

    QString m_folder;
    CFiles m_files;
    std::vector<CCmd> m_cmds;
    std::vector<size_t> m_alternatives; // where each further set of conditions begins in m_cmds
    bool m_scanned = false;
    bool m_strict = false;
};
