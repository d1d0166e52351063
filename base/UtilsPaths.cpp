/*
 * Takes POSIX paths apart and compares them as text, and asks the disk through FileAccess or plain
 * POSIX calls. The splitting functions rest on lastSeparator and dotOfExtension, so GetPath,
 * GetBaseName and GetExt joined in that order give the path back. Comparisons clean both sides
 * first. GetRelativePath answers with an empty text for a path not below the base, and IsSubPath
 * and ChangeRootPath depend on that. The one piece of shared state is the cached session kind.
 */
#include "base/UtilsPaths.h"

#include "base/UtilsFileTypes.h"
#include "base/FileAccess.h"
#include "platform/FileAttributes.h"
#include "platform/ResourceModule.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>

#include <atomic>
#include <cmath>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// -1 means not decided yet; detectSession never returns that value, so a stored result is not
// mistaken for it.
std::atomic<int> g_session {-1};

// The order decides when several signs are present: Citrix wins over RDP, and the SSH test comes
// last.
Utils::SESSION detectSession()
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Citrix sessions name themselves "ICA-..." the way Windows terminal sessions do; its Linux
    // agent also exports CITRIX_* variables.
    const QString sessionName = env.value(QStringLiteral("SESSIONNAME"));
    if (sessionName.startsWith(QLatin1String("ICA"), Qt::CaseInsensitive)) return Utils::SESSION_CITRIX;
    for (const QString& key : env.keys())
        if (key.startsWith(QLatin1String("CITRIX_"))) return Utils::SESSION_CITRIX;
    if (sessionName.startsWith(QLatin1String("RDP"), Qt::CaseInsensitive)
        || env.contains(QStringLiteral("XRDP_SESSION")) || env.contains(QStringLiteral("XRDP_SOCKET_PATH")))
        return Utils::SESSION_RDP;
    // SSH with a forwarded X display: the display names a host ("localhost:10.0"), not a local socket.
    if (env.contains(QStringLiteral("SSH_CONNECTION")) || env.contains(QStringLiteral("SSH_CLIENT"))) {
        const QString display = env.value(QStringLiteral("DISPLAY"));
        const int colon = display.indexOf(':');
        // "localhost:10.0" has its colon at 9 and counts as remote; ":0" has it at 0 and a missing
        // DISPLAY gives -1, so both fall through to the console.
        if (colon > 0) return Utils::SESSION_RDP;
    }
    return Utils::SESSION_CONSOLE;
}

int lastSeparator(const QString& path)
{
    return path.lastIndexOf('/');
}

// Position of the extension's dot in path, or -1 (a dot in a folder name does not count).
int dotOfExtension(const QString& path)
{
    const int dot = path.lastIndexOf('.');
    // Without a dot and a separator both positions are -1 and the result is -1. A leading dot
    // counts: ".profile" has an empty base name and the extension ".profile".
    return dot > lastSeparator(path) ? dot : -1;
}

// The texts go out through total and free; the returned string is always empty. decimal changes
// the unit of the total only, free space is counted in units of 1048576 bytes.
QString formatCapacity(double freeBytes, double totalBytes, unsigned totalSuffixId, unsigned freeSuffixId, bool decimal,
    QString& total, QString& free)
{
    platform::ResourceModule* module = platform::ResourceModule::current();
    const QString freeSuffix = module ? module->string(freeSuffixId) : QString();
    const QString totalSuffix = module ? module->string(totalSuffixId) : QString();
    // The unit follows the size: 524288 bytes are 0.5 MB and print as "512 KB", 1572864 bytes as
    // "1.50 MB", and from 100 MB on the decimals go.
    const double freeMb = freeBytes / 1048576.0;
    if (freeMb < 1)
        free = QString::asprintf("%.0f KB ", freeMb * 1024) + freeSuffix;
    else if (freeMb < 100)
        free = QString::asprintf("%.2f MB ", freeMb) + freeSuffix;
    else
        free = QString::asprintf("%.0f MB ", freeMb) + freeSuffix;
    const double totalMb = totalBytes / (decimal ? 1000000.0 : 1048576.0);
    // Adding just under a half before the cut rounds to the nearest number, an exact half going
    // down: 1.5 becomes 1, 1.6 becomes 2.
    total = QString::asprintf("%d MB ", int(totalMb + 0.4999999)) + totalSuffix;
    return {};
}

} // namespace

namespace UtilsTesting {
void ResetSessionCache()
{
    g_session.store(-1);
}
} // namespace UtilsTesting

namespace Utils {

SESSION GetSession()
{
    // Threads that arrive together may each run the detection and store their result; no lock is
    // held.
    int s = g_session.load();
    if (s == -1) {
        s = detectSession();
        g_session.store(s);
    }
    return SESSION(s);
}

QString GetDrive(const QString&)
{
    return {};
}

// Without a separator the position is -1, so left(0) gives an empty folder.
QString GetPath(const QString& path)
{
    return path.left(lastSeparator(path) + 1);
}

QString GetFileName(const QString& path)
{
    return path.mid(lastSeparator(path) + 1);
}

// Only the last dot splits: "/a/b.c/memo.x.dss" gives "memo.x".
QString GetBaseName(const QString& path)
{
    const int start = lastSeparator(path) + 1;
    const int dot = dotOfExtension(path);
    return dot < 0 ? path.mid(start) : path.mid(start, dot - start);
}

QString GetExt(const QString& path)
{
    const int dot = dotOfExtension(path);
    return dot < 0 ? QString() : path.mid(dot);
}

QString GetNoExt(const QString& path)
{
    const int dot = dotOfExtension(path);
    return dot < 0 ? path : path.left(dot);
}

// Removing takes off a single slash and turns "/" into an empty text; WithoutTrailingSlashes
// strips them all but keeps the root.
void PathEndsWithSlash(QString& path, bool add)
{
    if (add) {
        if (!path.endsWith('/')) path += '/';
    } else if (path.endsWith('/')) {
        path.chop(1);
    }
}

QString WithoutTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    return path;
}

QString AddFileNameToPath(const QString& folder, const QString& name)
{
    // Made at its size in one go: a long job keeps several such paths per file, and appends left each
    // with the room they grow by, near as much again.
    const bool slash = folder.endsWith(u'/');
    QString out;
    out.reserve(folder.size() + (slash ? 0 : 1) + name.size());
    out.append(folder);
    if (!slash) out.append(u'/');
    out.append(name);
    return out;
}

// Index 0 of an absolute path is the empty text before its first slash. A null out only tests
// whether the part exists; otherwise out is emptied first and stays empty on failure.
bool ParsePath(QString path, int index, QString* out)
{
    if (out) out->clear();
    if (path.size() >= 2 && path.startsWith(QLatin1String("//"))) {
        if (index == 0) {
            if (out) *out = QStringLiteral("Network Neighborhood");
            return true;
        }
        // With one of the two slashes gone, "//server/share" splits into "", "server", "share", so
        // index 1 is the server.
        path.remove(0, 1);
    }
    const QStringList parts = path.split('/');
    const int last = int(parts.size()) - 1;
    int i = index;
    // Negative indexes count back from the last part, -1 being the one before it: in "/a/b/c" the
    // last part is number 3, and -1 gives number 2, "b".
    if (index < 0) i = last + index;
    if (i < 0 || i > last) return false;
    if (out) *out = parts[i];
    return true;
}

// The character itself goes too: "/a/b/memo" cut at '/' becomes "...memo". Without it the path
// stays as it is.
void HidePathBeforeChar(QString& path, QChar c)
{
    const int pos = path.lastIndexOf(c);
    if (pos >= 0) path = QStringLiteral("...") + path.mid(pos + 1);
}

// The highest set bit wins: mask 5 has bits 0 and 2 and gives 'C'. A mask without any of the 26
// bits gives '@'.
char DevBitsToDriveChar(unsigned long unitMask)
{
    char letter = '@';
    for (int bit = 0; bit < 26; ++bit)
        if (unitMask & (1UL << bit)) letter = char('A' + bit);
    return letter;
}

QString DevBitsToDriveString(unsigned long unitMask)
{
    return QString::asprintf("%c:\\", DevBitsToDriveChar(unitMask));
}

// Works on the text alone, without looking at the disk or resolving links: "/a//b/../c/" becomes
// "/a/c".
QString CleanFileName(const QString& path)
{
    if (path.isEmpty()) return {};
    // The root stays "/": an empty text would mean the current folder.
    return QDir::cleanPath(path);
}

QString CleanRelativeFileName(const QString& path)
{
    return CleanFileName(path);
}

// Case is ignored even where the file system tells it apart. With dictation set, "/a/memo.dss"
// equals "/a/MEMO.DS2", while a dictation never equals a file of another type.
bool IsSameFileName(const QString& a, const QString& b, bool dictation)
{
    QString ca = CleanFileName(a);
    QString cb = CleanFileName(b);
    if (dictation) {
        const bool da = Utils::IsDssFileName(ca);
        const bool db = Utils::IsDssFileName(cb);
        if (da != db) return false;
        if (da) {
            ca = GetNoExt(ca);
            cb = GetNoExt(cb);
        }
    }
    return ca.compare(cb, Qt::CaseInsensitive) == 0;
}

QString GetRelativePath(const QString& path, const QString& base, bool keepDots)
{
    if (base.isEmpty() || path.isEmpty()) return {};
    QString rel = QDir(CleanFileName(base)).relativeFilePath(CleanFileName(path));
    if (keepDots) return rel;
    int i = 0;
    // Skips leading "./" steps. A lone "." (the base itself) or a start of ".." gives an empty
    // result, while a dot that begins a name, as in ".cache/x", ends the loop and is kept.
    while (i < rel.size() && rel[i] == '.') {
        const QChar next = i + 1 < rel.size() ? rel[i + 1] : QChar();
        if (next == '/') {
            i += 2;
        } else if (next.isNull() || next == '.') {
            return {};
        } else {
            break;
        }
    }
    return rel.mid(i);
}

bool IsSubPath(const QString& path, const QString& base, bool strict)
{
    // Equality has to be settled first, because GetRelativePath returns an empty text both for the
    // base itself and for a path outside it.
    if (IsSameFileName(path, base, false)) return !strict;
    return !GetRelativePath(path, base, false).isEmpty();
}

bool IsRelPath(const QString& path)
{
    return !path.startsWith('/');
}

// An absolute path comes back untouched, not cleaned. A relative one is joined and cleaned: "../c"
// on "/a/b" gives "/a/c".
QString MakeAbsPath(const QString& path, const QString& base, bool* wasRelative)
{
    const bool rel = IsRelPath(path);
    if (wasRelative) *wasRelative = rel;
    if (!rel) return path;
    return QDir::cleanPath(AddFileNameToPath(base, path));
}

// "/old/x/m.dss" moved from "/old" to "/new" gives "/new/x/m.dss". The old root itself, like a
// path outside it, gives an empty text.
QString ChangeRootPath(const QString& path, const QString& oldRoot, const QString& newRoot)
{
    const QString rel = GetRelativePath(path, oldRoot, false);
    if (rel.isEmpty()) return {};
    return AddFileNameToPath(newRoot, rel);
}

namespace {
bool hasForbiddenNameChar(const QString& name)
{
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    for (QChar c : name)
        if (forbidden.contains(c) || c.isNull()) return true;
    return false;
}
} // namespace

bool IsValidFileName(const QString& name)
{
    // A name never names the folder itself, its parent, or a path.
    if (name.isEmpty() || name.size() > 256 || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    return !hasForbiddenNameChar(name);
}

bool IsValidFileName(const char* name)
{
    if (!name) return false;
    // Decoding comes before the check, so the limit of 256 counts UTF-16 units and not bytes.
    const QString n = QString::fromUtf8(name);
    return IsValidFileName(n);
}

// The caller's path is trimmed in place even when the answer is false. Backslash and colon are
// allowed here, unlike in a file name.
bool IsValidPathName(QString& path)
{
    path = path.trimmed();
    if (path.isEmpty() || !path.startsWith('/')) return false;
    if (path.contains(QLatin1String("//"))) return false;
    static const QString forbidden = QStringLiteral("\"*<>?|");
    for (QChar c : path)
        if (forbidden.contains(c) || c.isNull()) return false;
    return true;
}

bool FileExists(const QString& path, bool card)
{
    if (path.isEmpty()) return false;
    QStringList candidates;
    if (Utils::IsDssFileName(path)) {
        // Both dictation extensions have four characters with their dot, so cutting four leaves
        // the stem.
        const QString stem = path.left(path.size() - 4);
        candidates << stem + QStringLiteral(".dss") << stem + QStringLiteral(".ds2");
        // Recorders write upper-case names; the twin of MEMO.DSS is MEMO.DS2 as well.
        candidates << stem + QStringLiteral(".DSS") << stem + QStringLiteral(".DS2");
        // The path as given covers mixed-case extensions such as ".Dss", which the four built
        // names miss.
        candidates << path;
    } else {
        candidates << path;
    }
    IFileAccess& files = FileAccess::For(path, card);
    for (const QString& c : candidates)
        if (files.Exists(c)) return true;
    return false;
}

bool IsValidDirectory(const QString& path, int accessMode)
{
    return !path.isEmpty() && FileAccess::For(path).IsDirectory(path, accessMode);
}

// Tries 11 times with a pause of 100 ms after each failure, so a false answer blocks the calling
// thread for about 1.1 seconds.
bool FileAccessOK(const QString& path, bool write)
{
    const QByteArray p = QFile::encodeName(path);
    const int mode = write ? (R_OK | W_OK) : R_OK;
    for (int attempt = 0; attempt < 11; ++attempt) {
        if (!p.isEmpty() && access(p.constData(), mode) == 0) return true;
        QThread::msleep(100);
    }
    return false;
}

bool SetFileAttributesA(const QString& path, bool archive, bool readOnly, bool card)
{
    IFileAccess& files = card ? FileAccess::Card() : FileAccess::Local();
    // Each of the two attributes lands in exactly one mask, the bits to set or the bits to clear,
    // so both end up defined whatever they were before.
    const unsigned ro = platform::FA_READONLY, ar = platform::FA_ARCHIVE;
    return files.ChangeAttributes(
        path, (archive ? ar : 0) | (readOnly ? ro : 0), (archive ? 0 : ar) | (readOnly ? 0 : ro));
}

// path is emptied only on success; after a failure it still names the file. The C library's remove
// also deletes an empty folder.
bool deleteFile(QString& path)
{
    if (::remove(QFile::encodeName(path).constData()) != 0) return false;
    path.clear();
    return true;
}

// Returns 0 in every case; a failed query shows only in total and free being left empty.
int GetVolumeCapacity(
    const QString& path, QString& total, unsigned totalSuffixId, QString& free, unsigned freeSuffixId, bool decimal)
{
    total.clear();
    free.clear();
    double freeBytes = 0, totalBytes = 0;
    if (FileAccess::For(path).Capacity(path, freeBytes, totalBytes))
        formatCapacity(freeBytes, totalBytes, totalSuffixId, freeSuffixId, decimal, total, free);
    return 0;
}

} // namespace Utils
