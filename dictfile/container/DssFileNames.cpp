/*
 * Finds names for copies of a dictation and does the file steps around replacing one: an empty
 * partial file or a second link beside it, and flushes of a file or its folder. MakeUniqueDssName
 * and MakeDssTempFileName only look for a free name and create nothing, while the two partial
 * functions create the entry and hand back its name with the descriptor already closed. The rename
 * itself is the caller's, with SyncFile before it and SyncFolderOf after it.
 */
#include "dictfile/container/DssFileNames.h"

#include "platform/FdIo.h"

#include "base/PartialFiles.h"
#include "base/UtilsFolders.h"
#include "base/UtilsPaths.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// folder + name + ext gives the path back unchanged; folder and ext may be empty.
struct SplitPath
{
    QString folder; // with its trailing separator
    QString name;
    QString ext; // with its dot
};

SplitPath split(const QString& path)
{
    SplitPath s;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    s.folder = path.left(slash + 1);
    const QString file = path.mid(slash + 1);
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    // A dot in first place belongs to the name: ".dss" has no extension, while "A.b.ds2" splits
    // into "A.b" and ".ds2".
    if (dot > 0) {
        s.name = file.left(dot);
        s.ext = file.mid(dot);
    } else {
        s.name = file;
    }
    return s;
}

bool exists(const QString& path)
{
    return ::access(path.toLocal8Bit().constData(), F_OK) == 0;
}
} // namespace

bool DssNameExists(const QString& path)
{
    if (exists(path)) return true;
    const SplitPath s = split(path);
    if (s.ext.isEmpty()) return false;
    const QString upper = s.folder + s.name + s.ext.toUpper();
    const QString lower = s.folder + s.name + s.ext.toLower();
    // "A.Dss" is also looked for as "A.DSS" and "A.dss"; a form equal to path was already tested
    // above.
    return (upper != path && exists(upper)) || (lower != path && exists(lower));
}

void MakeUniqueDssName(QString& path)
{
    if (!DssNameExists(path)) return;
    // A numbered name must be free in both dictation forms.
    path = Utils::NextUniqueName(path, [](const QString& candidate) {
        const QString base = Utils::GetNoExt(candidate);
        return DssNameExists(base + QLatin1String(".dss")) || DssNameExists(base + QLatin1String(".ds2"));
    });
}

QString Utils::MakeDssTempFileName(const QString& path, bool useTempFolder)
{
    SplitPath s = split(path);
    if (useTempFolder) {
        QByteArray dir = qgetenv("TEMP");
        // With neither variable set, the copy stays in the file's own folder.
        if (dir.isEmpty()) dir = qgetenv("TMP");
        if (!dir.isEmpty()) {
            s.folder = QString::fromLocal8Bit(dir);
            if (!s.folder.endsWith(QLatin1Char('/'))) s.folder += QLatin1Char('/');
        }
    }
    if (!s.ext.isEmpty()) s.ext[s.ext.size() - 1] = QLatin1Char('_');
    const std::time_t now = std::time(nullptr);
    std::tm tm {};
    localtime_r(&now, &tm);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, ".%Y.%m.%d %H.%M.%S", &tm);
    const QString base = s.folder + s.name + QString::fromLatin1(stamp);
    QString candidate = base + s.ext;
    // Copies made within one second share the stamp, so the second gets " - 0" before its
    // extension and the third " - 1".
    for (int i = 0; exists(candidate); ++i) candidate = base + QStringLiteral(" - %1").arg(i) + s.ext;
    return candidate;
}

QString DssFileUtils::TempCopyName(const QString& path)
{
    return Utils::MakeDssTempFileName(path, false);
}

QString DssFileUtils::NewPartialCopy(const QString& path)
{
    Utils::RemoveDeadPartials(QFileInfo(path).absolutePath());
    QString partial;
    const int fd = Utils::CreatePartialFile(path, partial);
    if (fd < 0) return QString();
    // The copy takes the dictation's place, and so its owner, group and access rights.
    struct stat st
    { };
    // If path does not exist yet, stat fails and the partial file keeps the owner and rights it
    // was created with.
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) FdIo::KeepOwner(fd, st);
    ::close(fd);
    return partial;
}

bool DssFileUtils::LinkPartialCopy(const QString& path, QString& partial)
{
    // The name comes from an exclusive create, so it is this process's own; the link then takes it.
    const int fd = Utils::CreatePartialFile(path, partial);
    if (fd < 0) return false;
    ::close(fd);
    const QByteArray name = QFile::encodeName(partial);
    // link() refuses an existing name, so the empty placeholder must go first. Afterwards both
    // names lead to the same file, and bytes written through one show under the other.
    if (::unlink(name.constData()) != 0 || ::link(QFile::encodeName(path).constData(), name.constData()) != 0) {
        ::unlink(name.constData());
        partial.clear();
        return false;
    }
    return true;
}

void DssFileUtils::SyncFolderOf(const QString& path)
{
    const int fd
        = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is passed over silently; the caller learns nothing of it.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool DssFileUtils::SyncFile(const QString& path)
{
    // fsync works on the file and not on one descriptor's writes, so a read-only descriptor also
    // flushes data written through one closed earlier.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}
