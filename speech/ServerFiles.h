#pragma once
// Request and job files for the speech servers. A server reads them from a share that many workstations
// use at once, so a file is written whole under a partial name in the target folder, flushed, and only
// then named, by a rename that never replaces: the name claim. A taken name gets the next "#n".
// Text is Windows-1252 with CR LF line ends, as the servers read it.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace speech {

// True when text can be one value of a server file unchanged: no control character, and every
// character in Windows-1252.
bool IsServerValue(const QString& text);
// True when a folder name may be offered as a server's user, vocabulary or speaker.
bool IsListableName(const QString& name);

// The lines of one INI text, in the order added. A value that IsServerValue refuses is remembered and
// makes the text unwritable; it is never written altered.
class ServerFileText
{
public:
    void section(const QString& name);
    void entry(const QString& key, const QString& value);
    // Lines ended by LF, as the engines' checks return them.
    void lines(const QString& text);

    bool isValid() const { return m_refused.isEmpty(); }
    // The first value refused, empty when none was.
    const QString& refused() const { return m_refused; }
    // Windows-1252, every line ended by CR LF.
    QByteArray bytes() const;

private:
    void add(const QString& line);
    QStringList m_lines;
    QString m_refused;
};

// Where a write stopped.
enum class WriteFailure { None, Create, Write, Claim };

struct WriteResult
{
    QString path; // the name claimed; empty on failure
    WriteFailure failure = WriteFailure::None;
    int error = 0; // errno
    QString failedPath; // the file that could not be created or named
    bool ok() const { return failure == WriteFailure::None; }
};

// Writes the bytes that content makes for the claimed name (a file name without folder) into folder,
// named name or the next "#n" of it that taken calls free (taken gets full paths; a name that exists in
// folder is always taken). The file is complete and flushed before it appears under its name.
WriteResult WriteServerFile(const QString& folder, const QString& name,
    const std::function<QByteArray(const QString& claimedName)>& content,
    const std::function<bool(const QString& path)>& taken = {});

// Writes bytes under exactly path, complete and flushed before it appears; fails with Claim (EEXIST)
// when the name is taken, never replacing it.
WriteResult WriteServerFileAs(const QString& path, const QByteArray& bytes);

// One file of a job on its way into a server's folder: complete under a partial name beside path, not
// yet flushed nor named. The files of one job are flushed together (FlushFiles), then named one by one
// (PublishStaged), and their folder flushed once.
struct StagedServerFile
{
    QString path;
    QString partial; // empty once published or discarded
};

// Copies source beside path by the copy engine; Write on failure, nothing left.
WriteResult StageServerCopy(const QString& source, const QString& path, StagedServerFile& out);
// Writes bytes beside path; Create or Write on failure, nothing left.
WriteResult StageServerFile(const QString& path, const QByteArray& bytes, StagedServerFile& out);
// Names a staged file by a rename that never replaces: Claim (EEXIST when the name is taken). The
// partial goes when it cannot be named.
WriteResult PublishStaged(StagedServerFile& file);
void DiscardStaged(StagedServerFile& file);
// Flushes the data of the files (staged partials, or files changed in place), all at once where the
// kernel takes asynchronous flushes, else one after the other. 0 or the first errno.
int FlushFiles(const QStringList& paths);

// Copies source over target: written beside target, flushed, then renamed over it, so that target is
// always one whole version. 0 or an errno.
int ReplaceWithCopy(const QString& source, const QString& target);

// Reads at most maxBytes of a file; false when it cannot be read or is larger.
bool ReadSmallFile(const QString& path, QByteArray& out, qint64 maxBytes);

} // namespace speech
