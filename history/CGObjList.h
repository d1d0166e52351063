#pragma once
// The protocol of file operations: a text file of fixed-width lines, one per file a job handled, which
// several programs append to and the protocol list shows newest first. UTF-8 with CR LF; widths count
// characters. Appends and the trim run under the protocol's lock file, so programs writing together
// lose no line, and the trim replaces the file in one rename, so a crash leaves the old file or the new.
#include "base/FileOpServices.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <atomic>
#include <mutex>

class QTreeWidget;
template<class T> class CListBase2;

class CGObjList : public IOperationLog
{
public:
    struct CProtocolInfo
    {
        QString m_strIdent;
        QString m_strAction;
        QString m_strDateTime;
        QString m_strSource;
        QString m_strTarget;
        QString m_strResult;
        QString m_strText;
        int m_nCode = 0;
    };

    static constexpr int kFields = 7;
    // Column widths in characters: ident, action, date and time, source, target, result, text.
    static constexpr int kWidths[kFields] = {8, 16, 18, 128, 128, 16, 128};
    // The header string of each list column.
    static constexpr unsigned kHeaderIds[kFields] = {10206, 10207, 10208, 10209, 10210, 10034, 10399};
    static constexpr int kLineWidth = 442;
    // A file of more than this many lines (estimated from its first line) is cut to its last kKeepLines.
    static constexpr int kTrimAbove = 400;
    static constexpr int kKeepLines = 267;
    static constexpr unsigned IDS_APPEND_FAILED = 11120;

    CGObjList();
    ~CGObjList() override;
    CGObjList(const CGObjList&) = delete;
    CGObjList& operator=(const CGObjList&) = delete;

    // Binds the list to its file and trims it: a file of more than half as many lines again as the process
    // keeps is cut to them, and never below the lines the process wrote in its current and its last run.
    void create(const QString& path);
    // How many lines the protocol files of this process keep at least (kKeepLines unless set).
    static void SetKeepLines(int lines);
    // A run of the program that writes protocols begins (see create).
    static void BeginRun();
    QString path() const;

    int addToList(const QString& ident, int operation, const QString& source, const QString& target, int result,
        const QString& text) override;
    int addToList(const CProtocolInfo& entry);
    void beginBatch() override;
    void endBatch() override;
    // Lines written since the last call reach the disk (nothing to do without them).
    bool sync() override;
    bool announceAhead(const QString& ident, int operation, const CFiles& sources) override;
    void settleAhead() override;
    bool announced() const override;
    std::vector<bool> holdsLines(
        const QString& ident, int operation, const std::vector<std::pair<QString, QString>>& pairs) override;
    void writeOwed(const QString& ident, const std::function<std::optional<bool>(const QString&)>& happened) override;
    // Where a program's announced operation stays aside (beside the protocol, one per program ident).
    QString aheadPath(const QString& ident) const;
    CProtocolInfo GetLastObj() const;

    // Fills a report list with the file's entries, the newest on top (images: 0 success, 1 error).
    void fillListCtrl(CListBase2<QTreeWidget>& list, int unused = 0);

    // The pieces, public for the list dialog and tests.
    static QString ActionText(int operation);
    static QString FormatLine(const CProtocolInfo& entry);
    static CProtocolInfo ParseLine(const QString& line);
    static QString FormatDateTime(const QDateTime& time);
    // The entries of a protocol file in file order (blank lines skipped); ok false when it cannot be read.
    static QList<CProtocolInfo> ReadEntries(const QString& path, bool* ok = nullptr);

private:
    // Appends whole lines to the file under its lock file; false (reported) when they cannot be.
    bool appendLines(const QString& path, const QByteArray& lines, bool report = true);
    // Writes the open batch's lines when they pass kBatchBytes, or all of them when it is the last part.
    void writeBatched(bool last);
    // The lines one announcement file owes (see writeOwed); the file goes once nothing of it is owed.
    void writeOwedOf(
        const QString& aside, const QString& ident, const std::function<std::optional<bool>(const QString&)>& happened);
    // A batch's lines are written in parts of about this size.
    static constexpr qsizetype kBatchBytes = 256 * 1024;
    // What a part holds beyond kBatchBytes: the line that passed it (a line in any script stays within).
    static constexpr qsizetype kBatchSlack = 4 * (kLineWidth + 2);

    QString m_strPath;
    CProtocolInfo m_lastObj;
    int m_batchDepth = 0;
    QByteArray m_batched;
    bool m_batchReported = false;
    std::atomic<bool> m_unsynced {false};
    QString m_ahead; // the announced operation's file, until its lines are on the disk
    mutable std::mutex m_mutex;
    std::mutex m_writeMutex;
};
