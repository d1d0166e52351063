// The long lines of a large registry file (10 MB of hex data, say) as the index found them, kept in the user's
// cache with the identity of the version they were found in: the next program that loads that version passes
// over them without reading them, and a small write copies them in the kernel. The file itself keeps its
// format; the cache is only ever a shortcut, checked against the version before it is taken.
#include "platform/RegistryStore.h"

#include "platform/FdIo.h"
#include "platform/RegistryText.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr quint32 kMagic = 0x5a524958;
constexpr quint32 kFormat = 1;
constexpr qsizetype kEdge = 64; // bytes at each end of a long line compared with the version
constexpr qint64 kMaxCacheFile = 4 << 20;

std::atomic<quint64> g_linesFromCache {0};

// The version on fd: device, inode, size and both times. A version changed in any way gets a new ctime.
struct VersionId
{
    quint64 dev = 0, ino = 0;
    qint64 size = 0, mtimeNs = 0, ctimeNs = 0;
    bool operator==(const VersionId&) const = default;
};

bool versionOf(int fd, VersionId* id)
{
    struct stat st
    { };
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *id = {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
        qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
        qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
    return true;
}

QDataStream& operator<<(QDataStream& s, const VersionId& id)
{
    return s << id.dev << id.ino << id.size << id.mtimeNs << id.ctimeNs;
}
QDataStream& operator>>(QDataStream& s, VersionId& id)
{
    return s >> id.dev >> id.ino >> id.size >> id.mtimeNs >> id.ctimeNs;
}

// In the user's own cache (not beside the file, where on a shared folder anybody could put one), by the path.
QString cacheFileOf(const QString& path)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty() || path.isEmpty()) return {};
    const QByteArray key
        = QCryptographicHash::hash(QFileInfo(path).absoluteFilePath().toUtf8(), QCryptographicHash::Sha1).toHex();
    return base + QStringLiteral("/Halvorn Systems GmbH/registry-index/") + QString::fromLatin1(key);
}

QByteArray readSmallOwnFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {};
    struct stat st
    { };
    QByteArray out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_size > 0
        && st.st_size <= kMaxCacheFile) {
        out.resize(qsizetype(st.st_size));
        if (FdIo::PreadFull(fd, out.data(), size_t(out.size()), 0) != ssize_t(out.size())) out.clear();
    }
    ::close(fd);
    return out;
}

} // namespace

quint64 RegistryStore::linesFromCache()
{
    return g_linesFromCache.load();
}

// Takes the long lines of the version just loaded from the cache when they were found in this very version and
// its bytes still stand where they were; true when taken (m_longLines and m_hasNul then hold them).
bool RegistryStore::loadCachedLines()
{
    VersionId id;
    if (!m_onDisk || !versionOf(m_file->loadedDescriptor(), &id) || id.size != textSize()) return false;
    const QByteArray file = readSmallOwnFile(cacheFileOf(m_path));
    constexpr qsizetype kSum = 20;
    if (file.size() <= kSum) return false;
    const QByteArray payload = file.first(file.size() - kSum);
    if (QCryptographicHash::hash(payload, QCryptographicHash::Sha1) != file.last(kSum)) return false;
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0, format = 0, count = 0;
    QString path;
    VersionId cached;
    bool hasNul = true;
    qint8 lineEnd = 0;
    in >> magic >> format >> path >> cached >> hasNul >> lineEnd >> count;
    if (in.status() != QDataStream::Ok || magic != kMagic || format != kFormat
        || path != QFileInfo(m_path).absoluteFilePath() || !(cached == id) || count > 100000)
        return false;
    std::vector<LongLine> lines;
    qsizetype before = 0;
    for (quint32 i = 0; i < count; ++i) {
        qint64 start = 0, next = 0;
        quint8 flags = 0;
        QString name;
        QByteArray head, tail;
        in >> start >> next >> flags >> name >> head >> tail;
        if (in.status() != QDataStream::Ok || start < before || next - start <= regtext::kJoinWhole || next > id.size)
            return false;
        // The line's ends as they stand: a version changed in place within the clock's tick keeps its times.
        const qsizetype edge = std::min(kEdge, qsizetype(next - start));
        if (head != textMid(start, edge) || tail != textMid(next - edge, edge)
            || (next < id.size && tail.back() != char(lineEnd)))
            return false;
        lines.push_back({start, next, (flags & 1) != 0, name, (flags & 2) != 0, (flags & 4) != 0});
        before = next;
    }
    if (!in.atEnd()) return false;
    m_longLines = std::move(lines);
    m_hasNul = hasNul;
    g_linesFromCache += m_longLines.size();
    return true;
}

// Keeps the long lines of the version loaded now (just indexed, or just written) for the next program. Not
// flushed: a cache lost or cut by a crash is found wrong and not taken.
void RegistryStore::saveCachedLines() const
{
    VersionId id;
    if (!m_onDisk || m_longLines.empty() || !versionOf(m_file->loadedDescriptor(), &id) || id.size != textSize())
        return;
    const QString target = cacheFileOf(m_path);
    if (target.isEmpty()) return;
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << kMagic << kFormat << QFileInfo(m_path).absoluteFilePath() << id << m_hasNul << qint8(m_eol.back())
            << quint32(m_longLines.size());
        for (const LongLine& l : m_longLines) {
            const qsizetype edge = std::min(kEdge, l.next - l.start);
            const QByteArray head = textMid(l.start, edge), tail = textMid(l.next - edge, edge);
            if (head.size() != edge || tail.size() != edge) return;
            out << qint64(l.start) << qint64(l.next)
                << quint8((l.value ? 1 : 0) | (l.unchecked ? 2 : 0) | (l.broken ? 4 : 0)) << l.name << head << tail;
        }
    }
    payload += QCryptographicHash::hash(payload, QCryptographicHash::Sha1);
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(folder)) return;
    QByteArray temp = QFile::encodeName(target) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return;
    const bool ok = FdIo::PwriteFull(fd, payload.constData(), size_t(payload.size()), 0);
    ::close(fd);
    if (!ok || ::rename(temp.constData(), QFile::encodeName(target).constData()) != 0) ::unlink(temp.constData());
}

} // namespace platform
