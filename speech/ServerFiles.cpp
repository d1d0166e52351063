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

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace speech {

namespace {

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
    created = true;
    if (!FdIo::WriteFull(fd.get(), bytes.constData(), size_t(bytes.size())) || ::fsync(fd.get()) != 0) {
        error = errno;
        ::unlink(QFile::encodeName(partial).constData());
        return {};
    }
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
    return platform::fromWindows1252(platform::toWindows1252(text)) == text;
}

bool IsListableName(const QString& name)
{
    return !name.isEmpty() && !hasControl(name);
}

void ServerFileText::add(const QString& line)
{
    m_lines << line;
}

void ServerFileText::section(const QString& name)
{
    if (!IsServerValue(name) && m_refused.isEmpty()) m_refused = name;
    add(u'[' + name + u']');
}

void ServerFileText::entry(const QString& key, const QString& value)
{
    for (const QString* text : {&key, &value})
        if (!IsServerValue(*text) && m_refused.isEmpty()) m_refused = *text;
    add(key + u'=' + value);
}

void ServerFileText::lines(const QString& text)
{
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
    const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
    // Names found taken by the rename itself: another writer claimed them between look and rename.
    std::set<QString> lost;
    const auto inUse = [&](const QString& path) {
        return lost.count(path) || QFileInfo::exists(path) || QFileInfo(path).isSymLink() || (taken && taken(path));
    };
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString target = Utils::NextUniqueName(base + name, inUse);
        if (target.isEmpty()) break;
        bool created = false;
        const QString partial = writePartial(target, content(target.mid(base.size())), result.error, created);
        if (partial.isEmpty()) {
            result.failure = created ? WriteFailure::Write : WriteFailure::Create;
            result.failedPath = target;
            return result;
        }
        const int rc = CopyEngine::RenameNoReplace(partial, target);
        if (rc == 0) {
            CopyEngine::SyncFolderOf(target);
            result.path = target;
            return result;
        }
        ::unlink(QFile::encodeName(partial).constData());
        if (rc != EEXIST) {
            result.failure = WriteFailure::Claim;
            result.error = rc;
            result.failedPath = target;
            return result;
        }
        lost.insert(target);
    }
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
    result.failedPath = path;
    struct stat folder
    { };
    if (::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &folder) != 0) {
        result.failure = WriteFailure::Create;
        result.error = errno;
        return result;
    }
    CopyEngine::Staged staged;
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
    if (!file.partial.isEmpty()) ::unlink(QFile::encodeName(file.partial).constData());
    file.partial.clear();
}

int FlushFiles(const QStringList& paths)
{
    std::vector<UniqueFd> fds;
    for (const QString& path : paths) {
        UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
        if (!fd) return errno;
        // Only a hint: where it is refused the flush below still writes the data.
        ::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
        fds.push_back(std::move(fd));
    }
    for (const UniqueFd& fd : fds)
        if (::fdatasync(fd.get()) != 0) return errno;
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
    out = f.read(maxBytes + 1);
    if (out.size() > maxBytes) {
        out.clear();
        return false;
    }
    return f.error() == QFileDevice::NoError;
}

} // namespace speech
