#include "base/PartialFiles.h"

#include "platform/ShareLock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <dirent.h>
#include <filesystem>
#include <system_error>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QLatin1String kSuffix(".part");
const QLatin1String kMarker(".~");
// The longest suffix of a target (without its dot) a partial name keeps at its end.
constexpr qsizetype kMaxKeptSuffix = 16;
constexpr qint64 kForeignAgeSeconds = 24 * 60 * 60;

// The start of the machine's id: two machines may well share a host name.
QString machineId()
{
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile f(QString::fromLatin1(path));
        if (!f.open(QIODevice::ReadOnly)) continue;
        QString id;
        for (const char c : f.read(64).trimmed())
            if (QChar::fromLatin1(c).isLetterOrNumber()) id += QChar::fromLatin1(c);
        if (!id.isEmpty()) return id.left(16);
    }
    return {};
}

// Host name and machine id without characters that would make the name ambiguous.
QString hostTag()
{
    static const QString tag = [] {
        char buf[256] = {};
        QString h = gethostname(buf, sizeof buf - 1) == 0 ? QString::fromLocal8Bit(buf) : QString();
        for (QChar& c : h)
            if (!c.isLetterOrNumber() && c != '-') c = '_';
        if (h.isEmpty()) h = QStringLiteral("host");
        const QString id = machineId();
        return id.isEmpty() ? h : h + '_' + id;
    }();
    return tag;
}

// This process's id, asked again only in a forked child.
std::atomic<pid_t> g_pid {0};

pid_t ownPid()
{
    static const bool registered = [] { return pthread_atfork(nullptr, nullptr, [] { g_pid = 0; }) == 0; }();
    pid_t pid = g_pid.load(std::memory_order_relaxed);
    if (!registered || pid == 0) {
        pid = getpid();
        g_pid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

// The random part of a partial name: a counter from a random start per thread. The exclusive create
// is the test; the random start only keeps two writers from trying the same names in turn.
bool randomTag(unsigned char (&r)[4])
{
    thread_local quint32 next = 0;
    thread_local bool seeded = false;
    if (!seeded) {
        if (getrandom(&next, sizeof next, 0) != ssize_t(sizeof next)) return false;
        seeded = true;
    }
    const quint32 v = next;
    next = next * 1664525u + 1013904223u;
    memcpy(r, &v, sizeof r);
    return true;
}

// The longest start of name that takes at most bytes bytes in UTF-8, whole characters only.
QStringView fitted(QStringView name, qsizetype bytes)
{
    qsizetype used = 0, i = 0;
    while (i < name.size()) {
        const char16_t c = name[i].unicode();
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < name.size() && name[i + 1].isLowSurrogate();
        const qsizetype len = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (used + len > bytes) break;
        used += len;
        i += pair ? 2 : 1;
    }
    return name.left(i);
}

struct PartialName
{
    QString host;
    qint64 pid = 0;
};

// The length of a name without the target's suffix a partial name may end in (".part.wav"): the whole
// length where it ends in ".part"; -1 where it is no partial name.
qsizetype withoutKeptSuffix(QStringView name)
{
    if (name.endsWith(kSuffix)) return name.size();
    const qsizetype dot = name.lastIndexOf(u'.');
    const qsizetype len = name.size() - dot - 1;
    if (dot <= 0 || len < 1 || len > kMaxKeptSuffix) return -1;
    return name.left(dot).endsWith(kSuffix) ? dot : -1;
}

// ".<final name>.~<host>.<pid>.<hex>.part", maybe followed by the target's suffix
bool parse(const QString& whole, PartialName& out)
{
    const qsizetype end = withoutKeptSuffix(whole);
    if (end < 0 || !whole.startsWith('.')) return false;
    const QString fileName = whole.left(end);
    const int marker = fileName.lastIndexOf(kMarker);
    if (marker <= 0) return false;
    const QStringList parts
        = fileName.mid(marker + kMarker.size(), fileName.size() - marker - kMarker.size() - kSuffix.size()).split('.');
    if (parts.size() != 3 || parts[0].isEmpty() || parts[2].isEmpty()) return false;
    bool ok = false;
    out.host = parts[0];
    out.pid = parts[1].toLongLong(&ok);
    return ok && out.pid > 0;
}

} // namespace

int Utils::CreatePartialFile(const QString& target, QString& partialPath, mode_t mode, bool readable)
{
    return CreatePartialFileAt(AT_FDCWD, target, partialPath, mode, readable);
}

namespace {
// Makes a new partial name for `target` with `make` (given the name to make, relative to folderFd): until
// one is free, or make fails otherwise. make answers a descriptor or 0, or -1 with errno set.
template<typename Make>
int makePartial(int folderFd, const QString& target, QString& partialPath, Make make, bool keepSuffix = false)
{
    const qsizetype slash = target.lastIndexOf(u'/');
    const QStringView folder = QStringView(target).left(slash + 1);
    const QStringView name = QStringView(target).mid(slash + 1);
    if (name.isEmpty()) {
        errno = EINVAL;
        return -1;
    }
    // What every partial name of this process shares, made once per thread (again in a forked child).
    thread_local pid_t tailPid = 0;
    thread_local QString tail;
    if (tailPid != ownPid()) {
        tailPid = ownPid();
        tail = kMarker + hostTag() + u'.' + QString::number(tailPid) + u'.';
    }
    // A partial name may not pass what a file name may be (NAME_MAX bytes): of a long target name it keeps
    // what fits; the name only tells people whose file it is, nothing looks it up.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QStringView suffix
        = keepSuffix && dot > 0 && name.size() - dot - 1 <= kMaxKeptSuffix ? name.mid(dot) : QStringView();
    const qsizetype room = NAME_MAX - 1 - QFile::encodeName(tail).size() - 8 - kSuffix.size()
        - QFile::encodeName(suffix.toString()).size();
    const QStringView kept = fitted(name, room);
    QString partialName;
    partialName.reserve(1 + kept.size() + tail.size() + 8 + kSuffix.size() + suffix.size());
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char r[4];
        if (!randomTag(r)) return -1;
        static const char digits[] = "0123456789abcdef";
        char hex[8];
        for (int i = 0; i < 4; ++i) {
            hex[2 * i] = digits[r[i] >> 4];
            hex[2 * i + 1] = digits[r[i] & 15];
        }
        partialName.clear();
        partialName.append(u'.').append(kept).append(tail).append(QLatin1String(hex, 8)).append(kSuffix).append(suffix);
        partialPath.clear();
        partialPath.reserve(folder.size() + partialName.size());
        partialPath.append(folder).append(partialName);
        const int made = make(QFile::encodeName(folderFd == AT_FDCWD ? partialPath : partialName).constData());
        if (made >= 0 || errno != EEXIST) return made;
    }
    errno = EEXIST;
    return -1;
}
} // namespace

int Utils::CreatePartialFileAt(int folderFd, const QString& target, QString& partialPath, mode_t mode, bool readable)
{
    return makePartial(folderFd, target, partialPath, [&](const char* name) {
        return ::openat(folderFd, name, (readable ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    });
}

int Utils::CreateSuffixedPartialFile(const QString& target, QString& partialPath, mode_t mode)
{
    return makePartial(
        AT_FDCWD, target, partialPath,
        [&](const char* name) { return ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode); }, true);
}

int Utils::CreatePartialFolder(const QString& target, QString& partialPath)
{
    return CreatePartialFolderAt(AT_FDCWD, target, partialPath);
}

int Utils::CreatePartialFolderAt(int folderFd, const QString& target, QString& partialPath)
{
    const int made
        = makePartial(folderFd, target, partialPath, [&](const char* name) { return ::mkdirat(folderFd, name, 0777); });
    return made == 0 ? 0 : errno;
}

namespace {
// An unnamed file is named through its descriptor's entry in /proc (no capability needed for that). The
// folder of the process's descriptors is held open, so that a name costs no walk of /proc; a child of a
// fork would see its parent's through it, so it names by path.
std::atomic<int> descriptorFolder {-1};

bool namesThroughProc()
{
    static const bool usable = [] {
        const int fd = ::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        descriptorFolder.store(fd);
        pthread_atfork(nullptr, nullptr, [] { descriptorFolder.store(-1); });
        return true;
    }();
    return usable;
}
} // namespace

int Utils::CreateUnnamedFileAt(int folderFd, mode_t mode)
{
    if (!namesThroughProc()) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
}

int Utils::NameUnnamedFileAt(int fd, int folderFd, const QString& name)
{
    char path[32];
    int from = namesThroughProc() ? descriptorFolder.load() : -1;
    if (from >= 0) {
        snprintf(path, sizeof path, "%d", fd);
    } else {
        snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
        from = AT_FDCWD;
    }
    // A link never replaces: a name taken meanwhile, even by a link of another user, answers EEXIST.
    const QByteArray to = QFile::encodeName(name);
    return ::linkat(from, path, folderFd, to.constData(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

QString Utils::OpenFilePath(int fd)
{
    return QStringLiteral("/proc/self/fd/") + QString::number(fd);
}

bool Utils::IsPartialName(const QString& fileName)
{
    PartialName p;
    return parse(fileName, p);
}

bool Utils::IsDeadPartial(const QString& path)
{
    PartialName p;
    if (!parse(path.mid(path.lastIndexOf('/') + 1), p)) return false;
    if (p.host == hostTag()) {
        if (p.pid == ownPid()) return false;
        return ::kill(static_cast<pid_t>(p.pid), 0) != 0 && errno == ESRCH;
    }
    struct stat st
    { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return QDateTime::currentSecsSinceEpoch() - qint64(st.st_mtime) > kForeignAgeSeconds;
}

int Utils::RemoveDeadPartials(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder).constData(),
        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    const int removed = RemoveDeadPartials(fd, folder, false);
    ::close(fd);
    return removed;
}

namespace {
// A regular file or a folder, never a link.
bool isFileOrFolder(int folderFd, const dirent& e)
{
    if (e.d_type == DT_REG || e.d_type == DT_DIR) return true;
    if (e.d_type != DT_UNKNOWN) return false;
    struct stat st
    { };
    return ::fstatat(folderFd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
}
} // namespace

int Utils::RemoveDeadPartials(int folderFd, const QString& folder, bool alsoFolders)
{
    const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return 0;
    }
    int removed = 0;
    int onShare = -1; // asked at the first lock seen
    while (dirent* e = ::readdir(dir)) {
        const size_t len = strlen(e->d_name);
        // A lock a dead writer left on a share goes too, judged as a writer taking it judges it: else
        // it would stay in the folder for good once nobody writes that name again.
        if (len > 4 && strcasecmp(e->d_name + len - 4, ".lck") == 0) {
            if (onShare < 0) onShare = platform::ShareLocks::FlockIsLocalFd(dirfd(dir)) ? 1 : 0;
            if (onShare && isFileOrFolder(dirfd(dir), *e)
                && platform::ShareLocks::RemoveLeftBehind(
                       QFile::encodeName(QDir(folder).filePath(QFile::decodeName(e->d_name))))
                    == platform::ShareLocks::LockState::Removed)
                ++removed;
            continue;
        }
        // Only names of the partial-file form are looked at more closely.
        if (e->d_name[0] != '.' || len < 6 || !strstr(e->d_name, ".part")) continue;
        const QString name = QFile::decodeName(e->d_name);
        const QString path = QDir(folder).filePath(name);
        if (!IsPartialName(name) || !IsDeadPartial(path)) continue;
        struct stat st
        { };
        if (::fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // Only regular files (and folders, when asked) are ours; a link with such a name is left alone.
        if (S_ISREG(st.st_mode)) {
            if (::unlinkat(dirfd(dir), e->d_name, 0) == 0) ++removed;
        } else if (alsoFolders && S_ISDIR(st.st_mode)) {
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), ec);
            ++removed;
        }
    }
    ::closedir(dir);
    return removed;
}
