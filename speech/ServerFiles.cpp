/*
 * Builds Windows-1252 INI text and puts files into shared folders so that a reader meets them
 * whole or not at all. Bytes go into a partial file beside the target, are flushed, and take their
 * final name by a rename that fails on a taken name. WriteServerFile and WriteServerFileAs do this
 * in one call. A job of several files splits it: stage, FlushFiles over the partials, then
 * PublishStaged, in that order, because PublishStaged does not flush. ReplaceWithCopy is the
 * exception that renames over an existing file.
 */
#include "speech/ServerFiles.h"

#include "base/CopyEngine.h"
#include "base/FileOpResult.h"
#include "base/PartialFiles.h"
#include "base/UniqueFd.h"
#include "base/UtilsFolders.h"
#include "platform/FdIo.h"
#include "platform/TextCodec.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/aio_abi.h>
#include <set>
#include <vector>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace speech {

namespace {

// Other_Control covers tab, CR and LF, so a value that passes cannot break its line in two.
bool hasControl(const QString& text)
{
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control) return true;
    return false;
}

// Writes the bytes into a new partial file beside target and flushes them; the partial's path, or an
// empty text with errno in error.
QString writePartial(const QString& target, const QByteArray& bytes, int& error, bool& created)
{
    QString partial;
    created = false;
    UniqueFd fd(Utils::CreatePartialFile(target, partial, 0644));
    if (!fd) {
        error = errno;
        return {};
    }
    // From here on a failure counts as Write instead of Create; the callers read this flag to tell
    // the two apart.
    created = true;
    if (!FdIo::WriteFull(fd.get(), bytes.constData(), size_t(bytes.size())) || ::fsync(fd.get()) != 0) {
        // Saved before the unlink, which may change errno.
        error = errno;
        ::unlink(QFile::encodeName(partial).constData());
        return {};
    }
    // Closing can still report a failed write, so the partial does not count until Close answers
    // 0.
    if (const int rc = fd.Close()) {
        error = rc;
        ::unlink(QFile::encodeName(partial).constData());
        return {};
    }
    return partial;
}

} // namespace

bool IsServerValue(const QString& text)
{
    if (hasControl(text)) return false;
    // The text must survive the trip there and back: "Müller" does, "Łódź" does not, since Ł has
    // no place in the code page. An empty text passes, which lets an empty m_refused mean that
    // nothing was refused.
    return platform::fromWindows1252(platform::toWindows1252(text)) == text;
}

bool IsListableName(const QString& name)
{
    // Characters outside Windows-1252 pass here, so a listed name can still be refused by
    // IsServerValue when it becomes a value.
    return !name.isEmpty() && !hasControl(name);
}

void ServerFileText::add(const QString& line)
{
    m_lines << line;
}

void ServerFileText::section(const QString& name)
{
    // The line is added even when its name is refused, and bytes() does not look at m_refused, so
    // isValid() has to be asked before the bytes are used.
    if (!IsServerValue(name) && m_refused.isEmpty()) m_refused = name;
    add(u'[' + name + u']');
}

void ServerFileText::entry(const QString& key, const QString& value)
{
    // The key is tested before the value, so it is the one remembered when both are refused.
    for (const QString* text : {&key, &value})
        if (!IsServerValue(*text) && m_refused.isEmpty()) m_refused = *text;
    add(key + u'=' + value);
}

void ServerFileText::lines(const QString& text)
{
    // "a\n\nb\n" splits into "a", "", "b" and ""; dropping the last piece leaves three lines, the
    // blank one kept. Lines ended by CR LF are refused, as the CR stays in the piece and is a
    // control character.
    QStringList parts = text.split(u'\n');
    // The text ends with a line feed; the piece after it is no line.
    if (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
    for (const QString& line : parts) {
        if (!IsServerValue(line) && m_refused.isEmpty()) m_refused = line;
        add(line);
    }
}

QByteArray ServerFileText::bytes() const
{
    QByteArray out;
    for (const QString& line : m_lines) {
        out += platform::toWindows1252(line);
        out += "\r\n";
    }
    return out;
}

WriteResult WriteServerFile(const QString& folder, const QString& name,
    const std::function<QByteArray(const QString& claimedName)>& content,
    const std::function<bool(const QString& path)>& taken)
{
    WriteResult result;
    // base ends with a slash, so target.mid(base.size()) below is the bare file name.
    const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
    // Names found taken by the rename itself: another writer claimed them between look and rename.
    std::set<QString> lost;
    const auto inUse = [&](const QString& path) {
        // exists() follows links and answers false for a dangling one, yet its name is taken too,
        // hence isSymLink().
        return lost.count(path) || QFileInfo::exists(path) || QFileInfo(path).isSymLink() || (taken && taken(path));
    };
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString target = Utils::NextUniqueName(base + name, inUse);
        if (target.isEmpty()) break;
        bool created = false;
        // The content is made anew in each round, because it may depend on the claimed name, which
        // changes from round to round.
        const QString partial = writePartial(target, content(target.mid(base.size())), result.error, created);
        if (partial.isEmpty()) {
            result.failure = created ? WriteFailure::Write : WriteFailure::Create;
            result.failedPath = target;
            return result;
        }
        const int rc = CopyEngine::RenameNoReplace(partial, target);
        if (rc == 0) {
            // The data was flushed in writePartial; this makes the new name itself durable.
            CopyEngine::SyncFolderOf(target);
            result.path = target;
            return result;
        }
        ::unlink(QFile::encodeName(partial).constData());
        // Another name can help only against EEXIST; other errors end the search at once.
        if (rc != EEXIST) {
            result.failure = WriteFailure::Claim;
            result.error = rc;
            result.failedPath = target;
            return result;
        }
        // Keeps the next round from choosing this name again, even if the other writer's file has
        // gone by then.
        lost.insert(target);
    }
    // Reached when NextUniqueName finds no name or 1000 rounds were lost to other writers.
    result.failure = WriteFailure::Claim;
    result.error = EEXIST;
    result.failedPath = base + name;
    return result;
}

WriteResult WriteServerFileAs(const QString& path, const QByteArray& bytes)
{
    WriteResult result;
    bool created = false;
    const QString partial = writePartial(path, bytes, result.error, created);
    if (partial.isEmpty()) {
        result.failure = created ? WriteFailure::Write : WriteFailure::Create;
        result.failedPath = path;
        return result;
    }
    // The rename tests and claims the name in one step, so no look beforehand is needed, and its
    // error reaches the caller unchanged.
    const int rc = CopyEngine::RenameNoReplace(partial, path);
    if (rc != 0) {
        ::unlink(QFile::encodeName(partial).constData());
        result.failure = WriteFailure::Claim;
        result.error = rc;
        result.failedPath = path;
        return result;
    }
    CopyEngine::SyncFolderOf(path);
    result.path = path;
    return result;
}

WriteResult StageServerCopy(const QString& source, const QString& path, StagedServerFile& out)
{
    WriteResult result;
    out = StagedServerFile {path, QString()};
    // Set ahead for the failure returns below and cleared on success.
    result.failedPath = path;
    struct stat folder
    { };
    // Stage is given the device number of the target folder, so that folder must exist already.
    if (::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &folder) != 0) {
        result.failure = WriteFailure::Create;
        result.error = errno;
        return result;
    }
    CopyEngine::Staged staged;
    // The engine's answer is not an errno, so EIO is reported in its place.
    if (CopyEngine::Stage(source, path, folder.st_dev, false, staged) != FOR_OK) {
        result.failure = WriteFailure::Write;
        result.error = EIO;
        return result;
    }
    if (staged.isDir) {
        CopyEngine::Discard(staged);
        result.failure = WriteFailure::Write;
        result.error = EISDIR;
        return result;
    }
    // Filled in last: after a failure it is empty, and DiscardStaged on out does nothing.
    out.partial = staged.partial;
    result.failedPath.clear();
    return result;
}

WriteResult StageServerFile(const QString& path, const QByteArray& bytes, StagedServerFile& out)
{
    WriteResult result;
    out = StagedServerFile {path, QString()};
    QString partial;
    UniqueFd fd(Utils::CreatePartialFile(path, partial, 0644));
    if (!fd) {
        result.failure = WriteFailure::Create;
        result.error = errno;
        result.failedPath = path;
        return result;
    }
    int error = 0;
    // No fsync here, unlike writePartial; the caller flushes the partials of a job together
    // through FlushFiles.
    if (!FdIo::WriteFull(fd.get(), bytes.constData(), size_t(bytes.size())))
        error = errno;
    else
        error = fd.Close();
    if (error != 0) {
        fd.reset();
        ::unlink(QFile::encodeName(partial).constData());
        result.failure = WriteFailure::Write;
        result.error = error;
        result.failedPath = path;
        return result;
    }
    out.partial = partial;
    return result;
}

WriteResult PublishStaged(StagedServerFile& file)
{
    WriteResult result;
    // On failure file.partial is cleared but file.path stays, so the caller can still report it.
    if (const int rc = CopyEngine::RenameNoReplace(file.partial, file.path)) {
        DiscardStaged(file);
        result.failure = WriteFailure::Claim;
        result.error = rc;
        result.failedPath = file.path;
        return result;
    }
    file.partial.clear();
    result.path = file.path;
    return result;
}

void DiscardStaged(StagedServerFile& file)
{
    // A second call, or one after PublishStaged, does nothing because the partial's path has been
    // cleared.
    if (!file.partial.isEmpty()) ::unlink(QFile::encodeName(file.partial).constData());
    file.partial.clear();
}

namespace {

// The kernel's asynchronous flush requests: one context per thread, made on first use. Where the kernel
// has none (or refuses one), the flushes run one after the other.
class FlushQueue
{
public:
    // Bounds both the kernel context and the arrays in flushTogether, so n there must not exceed
    // it.
    static constexpr int Depth = 16;
    ~FlushQueue()
    {
        if (m_context) ::syscall(SYS_io_destroy, m_context);
    }
    aio_context_t context()
    {
        // io_setup wants a zeroed context on entry. m_refused spares the thread a new try at each
        // flush once the kernel has said no.
        if (!m_context && !m_refused && ::syscall(SYS_io_setup, Depth, &m_context) != 0) {
            m_context = 0;
            m_refused = true;
        }
        return m_context;
    }
    // After an error that leaves requests unaccounted for: destroying the context waits for them.
    void drop()
    {
        if (m_context) ::syscall(SYS_io_destroy, m_context);
        // m_refused stays false, so the next context() call sets up a new context.
        m_context = 0;
    }

private:
    aio_context_t m_context = 0;
    bool m_refused = false;
};

thread_local FlushQueue t_flushQueue;

// Data flushes of fds[0..n) all in flight at once. Answers how many were submitted (their results in
// errors[]), all of them complete; the rest are the caller's.
int flushTogether(const int* fds, int n, int* errors)
{
    const aio_context_t context = t_flushQueue.context();
    if (!context || n <= 0) return 0;
    iocb blocks[FlushQueue::Depth];
    iocb* list[FlushQueue::Depth];
    std::memset(blocks, 0, sizeof blocks);
    for (int i = 0; i < n; ++i) {
        blocks[i].aio_fildes = uint32_t(fds[i]);
        blocks[i].aio_lio_opcode = IOCB_CMD_FDSYNC;
        // Completions may arrive in any order; this index comes back in the event and leads to the
        // right slot of errors.
        blocks[i].aio_data = uint64_t(i);
        list[i] = &blocks[i];
    }
    long submitted;
    do submitted = ::syscall(SYS_io_submit, context, long(n), list);
    while (submitted < 0 && errno == EINTR);
    // Nothing was accepted; 0 tells FlushFiles to flush the rest itself. A count below n is no
    // error either, as the caller goes on after the accepted ones.
    if (submitted <= 0) return 0;
    io_event events[FlushQueue::Depth];
    long done = 0;
    while (done < submitted) {
        // Minimum and maximum are both the number outstanding, so the call waits for the remaining
        // requests.
        const long got = ::syscall(SYS_io_getevents, context, submitted - done, submitted - done, events, nullptr);
        if (got < 0) {
            if (errno == EINTR) continue;
            // The blocks must not go while the kernel may still use them.
            t_flushQueue.drop();
            // Which results are missing is unknown, so the submitted files are flushed again, one
            // by one.
            for (long i = 0; i < submitted; ++i) errors[i] = ::fdatasync(fds[i]) == 0 ? 0 : errno;
            return int(submitted);
        }
        // A negative res is the negated errno.
        for (long i = 0; i < got; ++i) errors[events[i].data] = events[i].res < 0 ? int(-events[i].res) : 0;
        done += got;
    }
    return int(submitted);
}

} // namespace

int FlushFiles(const QStringList& paths)
{
    std::vector<UniqueFd> fds;
    std::vector<int> raw;
    for (const QString& path : paths) {
        UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
        // Files are opened before the first flush, so one that cannot be opened ends the call with
        // nothing flushed.
        if (!fd) return errno;
        // Taken before the move; fds keeps the descriptors open while raw hands them to the kernel
        // as a plain array.
        raw.push_back(fd.get());
        fds.push_back(std::move(fd));
    }
    // All flushes in flight at once: the device gets the files' writes together and their cache
    // flushes merge, where one after the other each waited for a cache flush of its own.
    std::vector<int> errors(raw.size(), 0);
    size_t next = 0;
    // 20 files go as 16 and then 4. If the second call submits nothing, next stays at 16 and the
    // loop below flushes files 16 to 19.
    while (next < raw.size()) {
        const int n = flushTogether(
            raw.data() + next, int(std::min<size_t>(FlushQueue::Depth, raw.size() - next)), errors.data() + next);
        if (n == 0) break;
        next += size_t(n);
    }
    for (size_t i = next; i < raw.size(); ++i)
        if (::fdatasync(raw[i]) != 0) errors[i] = errno;
    // An error does not stop the other flushes; the first in list order is answered.
    for (const int error : errors)
        if (error != 0) return error;
    return 0;
}

int ReplaceWithCopy(const QString& source, const QString& target)
{
    UniqueFd in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    if (!in) return errno;
    QString partial;
    UniqueFd out(Utils::CreatePartialFile(target, partial, 0644));
    if (!out) return errno;
    const auto fail = [&](int error) {
        out.reset();
        ::unlink(QFile::encodeName(partial).constData());
        return error;
    };
    // The replaced document keeps its permission bits.
    struct stat st
    { };
    // Without an existing target the copy keeps the mode it was created with.
    if (::stat(QFile::encodeName(target).constData(), &st) == 0) ::fchmod(out.get(), st.st_mode & 07777);
    char buffer[65536];
    for (;;) {
        const ssize_t n = FdIo::ReadFull(in.get(), buffer, sizeof buffer);
        if (n < 0) return fail(errno);
        if (n == 0) break;
        if (!FdIo::WriteFull(out.get(), buffer, size_t(n))) return fail(errno);
    }
    if (::fsync(out.get()) != 0) return fail(errno);
    if (const int rc = out.Close()) return fail(rc);
    // Plain rename, which replaces: until this step target is the old version, and a failure
    // before it leaves target untouched.
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0) {
        const int error = errno;
        ::unlink(QFile::encodeName(partial).constData());
        return error;
    }
    CopyEngine::SyncFolderOf(target);
    return 0;
}

bool ReadSmallFile(const QString& path, QByteArray& out, qint64 maxBytes)
{
    out.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    // One byte more than allowed shows a larger file without reading it whole: with maxBytes 100,
    // a file of 100 bytes gives 100 and passes, a longer one gives 101 and is refused.
    out = f.read(maxBytes + 1);
    if (out.size() > maxBytes) {
        out.clear();
        return false;
    }
    // An empty result can be an empty file or a failed read; the error state tells them apart.
    return f.error() == QFileDevice::NoError;
}

} // namespace speech
