/*
 * Hands out temporary files and folders for audio inside one folder per user. MakeFile and Dir
 * both ask Folder() first, which tests the folder anew on each call, and give an empty result when
 * it finds none. Dir removes its folder when it goes; a file from MakeFile stays until the caller
 * removes it.
 */
#include "dictfile/container/DssPrivateTemp.h"
#include "platform/RuntimePaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool isPrivateDir(const QByteArray& path)
{
    struct stat st
    { };
    // lstat does not follow links, so a symbolic link under this name is refused. Mode 0700
    // passes, 0750 does not.
    if (::lstat(path.constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0077) == 0;
}

QString sanitizedBase(const QString& hint, QString* extension)
{
    const QFileInfo info(hint);
    QString base;
    // "Dr. A.ds2" gives the base "Dr__A" and the extension ".ds2".
    for (const QChar c : info.completeBaseName().left(24))
        base += (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')) ? c : QLatin1Char('_');
    if (base.isEmpty()) base = QStringLiteral("audio");
    QString ext;
    for (const QChar c : info.suffix().left(8))
        if (c.isLetterOrNumber()) ext += c;
    *extension = ext.isEmpty() ? QString() : QLatin1Char('.') + ext;
    return base;
}
} // namespace

QString DssPrivateTemp::Folder()
{
    // Audio can be large: the temporary folder first, the (often memory-backed) runtime folder second.
    const QString dir = QDir::tempPath() + QStringLiteral("/zuruzi-audio-") + QString::number(::getuid());
    const QByteArray native = QFile::encodeName(dir);
    // EEXIST may also mean a file, a link or another user's folder, hence the test that follows.
    if (::mkdir(native.constData(), 0700) == 0 || errno == EEXIST) {
        if (isPrivateDir(native)) return dir;
    }
    const QString runtime = platform::runtimeDir();
    return runtime.isEmpty() || !isPrivateDir(QFile::encodeName(runtime)) ? QString() : runtime;
}

QString DssPrivateTemp::MakeFile(const QString& nameHint)
{
    const QString folder = Folder();
    if (folder.isEmpty()) return {};
    QString ext;
    const QString base = sanitizedBase(nameHint, &ext);
    QByteArray templ = QFile::encodeName(folder + QLatin1Char('/') + base + QStringLiteral("XXXXXX") + ext);
    // mkstemps needs the suffix length in bytes, not characters, to find the six X before it; it
    // writes the chosen name into templ.
    const int fd = ::mkstemps(templ.data(), int(QFile::encodeName(ext).size()));
    if (fd < 0) return {};
    ::close(fd);
    return QFile::decodeName(templ);
}

DssPrivateTemp::Dir::Dir()
{
    const QString folder = Folder();
    if (folder.isEmpty()) return;
    QByteArray templ = QFile::encodeName(folder + QStringLiteral("/convXXXXXX"));
    if (::mkdtemp(templ.data())) m_path = QFile::decodeName(templ);
}

DssPrivateTemp::Dir::~Dir()
{
    // An empty path would make QDir mean the current folder, and its contents would be deleted.
    if (!m_path.isEmpty()) QDir(m_path).removeRecursively();
}
