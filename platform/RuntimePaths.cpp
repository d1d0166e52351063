#include "platform/RuntimePaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A folder of this user that nobody else may enter and that the user can write into: Qt passes over one
// of other rights (0500 say) and every lock, member file and run block would fail in it.
bool isPrivateDir(const QByteArray& path)
{
    struct stat st
    { };
    if (::lstat(path.constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0777) == 0700;
}

QByteArray hashHex(const QByteArray& data, int chars)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex().left(chars);
}

// path as a private folder of this user: made (0700) where missing, else taken only when it is one.
bool ownPrivateDir(const QByteArray& path)
{
    return (::mkdir(path.constData(), 0700) == 0 || errno == EEXIST) && isPrivateDir(path);
}

} // namespace

bool settleRuntimeFolder(QString* why)
{
    const QByteArray given = qgetenv("XDG_RUNTIME_DIR");
    if (!given.isEmpty() && isPrivateDir(given)) return true;
    const QByteArray tmp = qgetenv("TMPDIR");
    const QByteArray usual = (tmp.isEmpty() ? QByteArray("/tmp") : tmp) + "/runtime-" + QByteArray::number(::getuid());
    QByteArray folder = usual;
    if (!ownPrivateDir(folder)) {
        // Another user's, or no folder: one in the home, which nobody else can make first.
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        const QByteArray cache = QFile::encodeName(QDir::homePath()) + "/.cache";
        folder = cache + "/zuruzi-runtime-" + QByteArray(host);
        if (::mkdir(cache.constData(), 0700) != 0 && errno != EEXIST) folder.clear();
        if (!folder.isEmpty() && !ownPrivateDir(folder)) folder.clear();
    }
    if (folder.isEmpty()) {
        if (why)
            *why = QStringLiteral("no private runtime folder: %1 is not this user's own, and none could be made in %2")
                       .arg(QFile::decodeName(usual), QDir::homePath() + QStringLiteral("/.cache"));
        return false;
    }
    qputenv("XDG_RUNTIME_DIR", folder);
    return true;
}

QString runtimeDir()
{
    // Qt checks $XDG_RUNTIME_DIR and otherwise makes /tmp/runtime-<user> with mode 0700.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty()) return {};
    const QString dir = base + QStringLiteral("/zuruzi");
    const QByteArray native = QFile::encodeName(dir);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return {};
    if (!isPrivateDir(native)) return {};
    return dir;
}

QString encodeObjectName(const QString& name, int maxLength)
{
    const QByteArray utf8 = name.toUtf8();
    QString out;
    for (char ch : utf8) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
            || (c == '.' && !out.isEmpty()))
            out += QChar(c);
        else
            out += u'%' + QStringLiteral("%1").arg(c, 2, 16, QChar('0')).toUpper();
    }
    if (out.size() > maxLength) out = out.left(maxLength - 17) + '~' + QString::fromLatin1(hashHex(utf8, 16));
    return out;
}

QString runtimeFile(const QString& name, const QString& suffix)
{
    const QString dir = runtimeDir();
    if (dir.isEmpty()) return {};
    return dir + '/' + encodeObjectName(name) + suffix;
}

QByteArray sharedMemoryName(const QString& name)
{
    // /dev/shm is shared by all users and sessions: the name carries the user id and the runtime folder.
    const QByteArray session = hashHex(QFile::encodeName(runtimeDir()), 8);
    return "/zuruzi-" + QByteArray::number(::getuid()) + '-' + session + '-' + encodeObjectName(name, 160).toLatin1();
}

} // namespace platform
