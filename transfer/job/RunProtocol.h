#pragma once
// The run's protocol lines of its copies and deletes, as an observer of the jobs. A line names the file
// the run took (a job may work on the private copy of it), and a failed copy's line says why. The lines
// are kept per file and written in the order of the files, in one batch, by Write or at the end: a later
// job on the same file (a second try, the copy on from the private folder) replaces its line.
#include "base/CFiles.h"
#include "base/FileJob.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class IOperationLog;

class RunProtocol final : public IFileJobObserver
{
public:
    // The program's name in its protocol lines.
    static const QString& Ident();
    // What a copy's line says when the file could not be copied (FOR_OK: one not whole); into: the folder that the copy was to
    // go into, when it had to be there (a FOR_PATH_NOT_FOUND then says that it does not exist).
    static QString NotCopiedText(const QString& file, int code, const QString& into = QString());
    // What a delete's line says when the file arrived but stays in its source.
    static QString NotRemovedText(const QString& file, int code);

    enum class Lines {
        All, // every pair's
        Done, // only the pairs that were done
        Failed, // only the pairs that failed (a private copy, whose file a later step tells)
    };
    // files: what the lines name, one per file of the run; destinations: what a failed copy's line names
    // as its target (empty: the name the job used).
    RunProtocol(IOperationLog* log, CFiles files, Lines lines = Lines::All, CFiles destinations = {});
    ~RunProtocol() override;
    RunProtocol(const RunProtocol&) = delete;
    RunProtocol& operator=(const RunProtocol&) = delete;

    // What besides a good outcome a pair needs to count as done (a copy that must be whole).
    void SetDone(std::function<bool(const PairOutcome&)> done) { m_done = std::move(done); }
    // A copy beside the road (a backup, a mail copy), whose file goes on all the same: its failed line
    // says so with this text (the string's %1 file, %2 what went wrong), not that the file stays.
    void SetAsideText(unsigned id) { m_asideText = id; }
    // This observer for the next job, whose pair k stands for the file at[k] (the k-th when at is empty).
    IFileJobObserver* Watch(std::vector<size_t> at = {});
    // The line of a file that the run kept out of the copy that would have carried it on.
    void Refused(size_t file, const QString& target, int result, const QString& text);
    // A line of the run's own, written after the files' lines.
    void Note(const QString& source, const QString& target, int result, const QString& text);
    // Writes the kept lines.
    void Write();

    void jobStarted(const FileJob& job) override;
    void pairDone(const FileJob& job, const PairOutcome& outcome) override;

private:
    struct Line
    {
        int operation = FileJob::Copy;
        QString target;
        int result = 0;
        QString text;
        bool arrived = false; // the copy an interrupted run made, found in place
    };

    IOperationLog* m_log;
    CFiles m_files;
    Lines m_lines;
    CFiles m_destinations;
    std::function<bool(const PairOutcome&)> m_done;
    unsigned m_asideText = 0;
    std::vector<size_t> m_next, m_at;
    size_t m_pair = 0;
    std::vector<std::optional<Line>> m_kept;
    std::vector<std::pair<QString, Line>> m_notes;
};
