/*
 * Lists the files that match a pattern, either through the module's search functions for the
 * client drive or by reading a local folder. FindFile() chooses the road and fetches one entry
 * ahead into m_next; FindNextFile() moves it to m_found, which the getters read, and fetches
 * another. They therefore describe nothing until FindNextFile() has been called once. The module
 * road asks for entries one at a time, while the local road gathers the whole listing in m_local
 * during FindFile(). Close() ends either road and is run before each new search.
 */
#include "cards/CMmcFileFind.h"

#include "base/MmcRedirect.h"
#include "base/ParallelWork.h"
#include "cards/CMmcBinding.h"
#include "platform/FileAttributes.h"
#include "platform/NameMatch.h"
#include "platform/TextCodec.h"

#include <cerrno>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>

namespace {

QDateTime fromFileTime(uint64_t ft)
{
    constexpr uint64_t epochDiff = 116444736000000000ull; // 1601 to 1970 in 100 ns
    // Times before 1970, and so also a zero field, give an invalid QDateTime. Otherwise 10000
    // units make a millisecond: epochDiff plus 10000000 is one second past the epoch.
    if (ft < epochDiff) return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(qint64((ft - epochDiff) / 10000), Qt::UTC);
}

// In UTC, as the module road gives them: turning each into local time would take the C library's
// time-zone lock once per file of a scan.
QDateTime utcTime(const struct statx_timestamp& t)
{
    // Cut down to whole milliseconds: 5 s and 250999999 ns give 5250.
    return QDateTime::fromMSecsSinceEpoch(t.tv_sec * 1000 + t.tv_nsec / 1000000, Qt::UTC);
}

bool hasWildcard(const QString& s)
{
    return s.contains(u'*') || s.contains(u'?');
}

// "_fullpath": the absolute, cleaned form; client-drive paths keep their drive.
QString fullPath(const QString& pattern)
{
    QString p = pattern;
    p.replace(u'\\', u'/');
    if (p.size() >= 2 && p[1] == u':' && p[0].isLetter()) return QDir::cleanPath(p);
    return QDir::cleanPath(QDir::current().absoluteFilePath(p));
}

} // namespace

// A null binding means the installed route, if that is a CMmcBinding. When the cast gives null as
// well, each search takes the local road.
CMmcFileFind::CMmcFileFind(CMmcBinding* binding)
    : m_binding(binding ? binding : dynamic_cast<CMmcBinding*>(MmcRedirect::Get()))
{ }

CMmcFileFind::~CMmcFileFind()
{
    Close();
}

bool CMmcFileFind::MatchesPattern(const QString& name, const QString& pattern)
{
    // "*.*" also takes names without a dot, as on Windows, so it cannot be left to a literal
    // reading of the dot.
    if (pattern == QLatin1String("*") || pattern == QLatin1String("*.*")) return true;
    if (!hasWildcard(pattern)) return name.compare(pattern, Qt::CaseInsensitive) == 0;
    // Called for every file of a listing, so no expression is built.
    return platform::nameMatches(name, pattern);
}

bool CMmcFileFind::EntryFromFindData(const HlFindData& data, Entry& entry)
{
    // The name field may be filled to its end without a NUL, so the length is bounded by the
    // array.
    const size_t len = qstrnlen(data.fileName, sizeof data.fileName);
    if (len == 0) return false;
    for (size_t i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(data.fileName[i]);
        // The name is later joined to the folder by GetFilePath(); a separator inside it would
        // point to another place.
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    }
    entry.name = platform::fromWindows1252(data.fileName, qsizetype(len));
    entry.attributes = data.attributes;
    const bool dots = entry.name == QLatin1String(".") || entry.name == QLatin1String("..");
    // On false the entry may already hold the name and attributes, so callers must not use it
    // then.
    if (dots && !(entry.attributes & platform::FA_DIRECTORY)) return false;
    entry.size = data.fileSize > uint64_t(INT64_MAX) ? INT64_MAX : qint64(data.fileSize);
    entry.created = fromFileTime(data.creationTime);
    entry.accessed = fromFileTime(data.lastAccessTime);
    entry.written = fromFileTime(data.lastWriteTime);
    return true;
}

void CMmcFileFind::Close()
{
    // The module's handle is given back before it is forgotten. With m_search null afterwards, a
    // second Close() does nothing to the module; m_lastError is left alone for the caller to read.
    if (m_search && m_binding) m_binding->FindClose(m_search);
    m_search = nullptr;
    m_open = false;
    m_hasNext = false;
    m_local.clear();
    m_localIndex = 0;
    m_found = Entry {};
    m_next = Entry {};
    m_root.clear();
}

bool CMmcFileFind::fetchNext()
{
    if (m_viaModule) {
        HlFindData data;
        for (;;) {
            // Cleared on each round, so nothing of the former entry is left in fields the module
            // does not fill.
            std::memset(&data, 0, sizeof data);
            if (!m_binding->FindNext(m_search, &data)) return false;
            // An entry that is refused is skipped and the search goes on; only the module's own
            // end stops it.
            if (EntryFromFindData(data, m_next)) return true;
        }
    }
    if (m_localIndex >= m_local.size()) return false;
    m_next = m_local[m_localIndex++];
    return true;
}

bool CMmcFileFind::FindFile(const QString& pattern, unsigned)
{
    Close();
    m_lastError = 0;
    m_lastErrno = 0;
    // The replacement also guarantees a first character for the p[0] test further down.
    const QString p = pattern.isEmpty() ? QStringLiteral("*.*") : pattern;
    m_viaModule = false;
    if (m_binding && m_binding->IsActive(MmcRedirect::FEATURE_FILES)) {
        const QChar letter = m_binding->ClientDriveLetter();
        m_viaModule = !letter.isNull() && p[0].toUpper() == letter && p.size() >= 2 && p[1] == u':';
    }
    const QString full = fullPath(p);
    const int cut = full.lastIndexOf(u'/');
    const QString name = cut >= 0 ? full.mid(cut + 1) : QString();
    if (cut < 0 || name.isEmpty()) {
        m_lastError = ERROR_INVALID_NAME;
        return false;
    }
    if (m_viaModule) {
        HlFindData data;
        std::memset(&data, 0, sizeof data);
        int error = 0;
        void* search = m_binding->FindFirst(full, &data, &error);
        // Null and the invalid handle both mean failure; an error of 0 is replaced so that the
        // caller does not read it as success.
        if (search == HL_INVALID_HANDLE || !search) {
            m_lastError = error ? error : ERROR_FILE_NOT_FOUND;
            return false;
        }
        m_search = search;
        m_open = true;
        bool found = EntryFromFindData(data, m_next);
        // FindFirst() has already delivered one entry. If that one is refused, fetchNext() carries
        // on with m_search, which must be set by now.
        if (!found) found = fetchNext();
        if (!found) {
            Close();
            m_lastError = ERROR_FILE_NOT_FOUND;
            return false;
        }
    } else {
        const QString folder = cut == 0 ? QStringLiteral("/") : full.left(cut);
        const QByteArray nativeFolder = QFile::encodeName(folder);
        DIR* dir = ::opendir(nativeFolder.constData());
        if (!dir) {
            // Saved at once, as later library calls may overwrite errno.
            m_lastErrno = errno;
            m_lastError = m_lastErrno == EACCES || m_lastErrno == EPERM ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
            return false;
        }
        const bool isRoot = folder == QLatin1String("/");
        // The names alone, sorted as a sorted listing would be: that listing holds a file information of
        // every entry while it sorts, megabytes for a card of thousands of dictations.
        // Names whose bytes are no text do not come back from their decoded form: kept by their bytes.
        QStringList names;
        std::vector<std::pair<QString, QByteArray>> undecodable;
        while (const dirent* d = ::readdir(dir)) {
            QString n = QFile::decodeName(d->d_name);
            // A name that does not encode back to the same bytes could not be opened by its text,
            // so its raw bytes are kept beside it.
            if (QFile::encodeName(n) != QByteArrayView(d->d_name))
                undecodable.emplace_back(std::move(n), QByteArray(d->d_name));
            else
                names.push_back(std::move(n));
        }
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            const int r = a.compare(b, Qt::CaseInsensitive);
            // Names equal but for case are ordered by their exact characters, which makes the
            // order independent of readdir(): "b", "a", "A" become "A", "a", "b".
            return r != 0 ? r < 0 : a < b;
        });
        if (isRoot) names.removeIf([](const QString& n) { return n == u"." || n == u".."; });
        // Each entry is looked at once, by its name in the open folder; the folder's kind of volume
        // (FAT keeps the archive mark itself) is asked once.
        const int dfd = ::dirfd(dir);
        const bool onFat = platform::IsOnFat(dfd);
        // Filtered before any entry is looked at, so files outside the pattern cost no statx()
        // call.
        names.removeIf([&](const QString& n) { return !MatchesPattern(n, name); });
        std::erase_if(undecodable, [&](const auto& u) { return !MatchesPattern(u.first, name); });
        // Sized in advance: each task writes only its own element k, and the vector must not grow
        // while they run.
        m_local.resize(size_t(names.size()));
        timespec listedAt {};
        ::clock_gettime(CLOCK_REALTIME, &listedAt);
        // Taken before the first entry is looked at, so no details in the list were read earlier
        // than this time.
        m_listedAtNs = int64_t(listedAt.tv_sec) * 1000000000LL + listedAt.tv_nsec;
        // A long folder's entries are looked at on a few threads, each entry by one of them.
        Utils::ForEachParallel(Utils::ParallelWork::Other, m_local.size(), [&](size_t k) {
            const QString& n = names.at(qsizetype(k));
            const QByteArray native = QFile::encodeName(n);
            const QByteArray path = (isRoot ? QByteArray() : nativeFolder) + '/' + native;
            Entry& e = m_local[k];
            e.name = n;
            struct statx st
            { };
            const unsigned basic = STATX_BASIC_STATS | STATX_BTIME;
            // A file deleted since the listing fails here and stays in the list with its name
            // alone.
            if (::statx(dfd, native.constData(), AT_SYMLINK_NOFOLLOW, basic, &st) == 0) {
                // Judged before links are followed, so a link is not regular and
                // UpcomingFilesSeen() passes it over.
                e.regular = S_ISREG(st.stx_mode);
                if (e.regular)
                    e.identity = {uint64_t(makedev(st.stx_dev_major, st.stx_dev_minor)), st.stx_ino,
                        int64_t(st.stx_size), st.stx_mtime.tv_sec * 1000000000LL + st.stx_mtime.tv_nsec,
                        st.stx_ctime.tv_sec * 1000000000LL + st.stx_ctime.tv_nsec};
                e.attributes = unsigned(platform::GetFileAttributes(path, st.stx_mode, onFat));
                // A link tells the kind, size and times of what it leads to.
                if (S_ISLNK(st.stx_mode) && ::statx(dfd, native.constData(), 0, basic, &st) != 0) st = {};
                const bool isDir = S_ISDIR(st.stx_mode);
                if (isDir) e.attributes |= platform::FA_DIRECTORY;
                // A link that leads nowhere has had st reset, so its mask is 0 and size and times
                // keep their defaults.
                if (st.stx_mask != 0) {
                    e.size = isDir ? 0 : qint64(st.stx_size);
                    // Not each file system records a birth time; the time of the last status
                    // change stands in.
                    e.created = utcTime((st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_ctime);
                    e.accessed = utcTime(st.stx_atime);
                    e.written = utcTime(st.stx_mtime);
                }
            }
        });
        ::closedir(dir);
        // After the others: they are only told of, nothing is done to them.
        for (auto& [n, bytes] : undecodable) {
            // Appending may move the vector's elements, so it has to wait until the parallel work
            // is done.
            Entry& e = m_local.emplace_back();
            e.name = std::move(n);
            e.undecodable = std::move(bytes);
        }
        if (m_local.empty()) {
            m_lastError = ERROR_FILE_NOT_FOUND;
            return false;
        }
        m_open = true;
        fetchNext();
    }
    m_hasNext = true;
    // For a file in the root this is empty, and GetFilePath() then adds the single slash.
    m_root = full.left(cut);
    return true;
}

bool CMmcFileFind::FindNextFile()
{
    if (!m_open || !m_hasNext) {
        m_lastError = ERROR_NO_MORE_FILES;
        return false;
    }
    // The result tells whether another file follows, not whether this one is valid. With files a
    // and b, the first call gives true and a, the second false and b; a caller must still handle
    // the entry after that first false.
    m_found = m_next;
    m_hasNext = fetchNext();
    if (!m_hasNext) m_lastError = ERROR_NO_MORE_FILES;
    return m_hasNext;
}

std::vector<QString> CMmcFileFind::UpcomingFiles(size_t max, unsigned withoutMask) const
{
    std::vector<QString> paths;
    for (auto& [path, identity] : UpcomingFilesSeen(max, withoutMask)) paths.push_back(std::move(path));
    return paths;
}

std::vector<std::pair<QString, CMmcFileFind::Identity>> CMmcFileFind::UpcomingFilesSeen(
    size_t max, unsigned withoutMask) const
{
    std::vector<std::pair<QString, Identity>> paths;
    // The module road has no list to look ahead in, and once m_hasNext is false m_next only
    // repeats the file already delivered.
    if (!m_open || m_viaModule || !m_hasNext) return paths;
    const QString folder = m_root.endsWith(u'/') || m_root.endsWith(u'\\') ? m_root : m_root + u'/';
    auto take = [&](const Entry& e) {
        if (e.regular && (e.attributes & withoutMask) == 0) paths.emplace_back(folder + e.name, e.identity);
    };
    take(m_next);
    // m_next was taken from the position before m_localIndex, so the loop starts without repeating
    // it. The index itself does not move, and the search goes on undisturbed.
    for (size_t i = m_localIndex; i < m_local.size() && paths.size() < max; ++i) take(m_local[i]);
    // m_next is added without looking at max, so a max of 0 needs this cut.
    if (paths.size() > max) paths.resize(max);
    return paths;
}

QString CMmcFileFind::GetFileName() const
{
    return m_found.name;
}

QString CMmcFileFind::GetFilePath() const
{
    if (m_root.endsWith(u'/') || m_root.endsWith(u'\\')) return m_root + m_found.name;
    return m_root + u'/' + m_found.name;
}

QString CMmcFileFind::GetFileTitle() const
{
    const int dot = m_found.name.lastIndexOf(u'.');
    // "a.b.dss" gives "a.b", "notes" stays whole, and ".dss" gives an empty title.
    return dot > 0 ? m_found.name.left(dot) : (dot == 0 ? QString() : m_found.name);
}

QString CMmcFileFind::GetFileURL() const
{
    return QStringLiteral("file://") + GetFilePath();
}

bool CMmcFileFind::IsDots() const
{
    // The name alone does not decide; the entry must also be marked as a directory.
    return IsDirectory() && (m_found.name == QLatin1String(".") || m_found.name == QLatin1String(".."));
}
