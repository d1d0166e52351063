/*
 * Lists, clears and creates folders and finds free file names. The folder walks share listEntries,
 * which reports links without following them, so clearing and listing do not wander out through a
 * link. GetSubDirectories and AppendDirContent append to the caller's list and return its whole
 * length, earlier entries included. Unique names come from counting up a "#n" suffix until a test
 * finds one free, while temporary files and folders are claimed by creating them.
 */
#include "base/UtilsFolders.h"
#include "platform/ShareLock.h"

#include "base/UtilsFileTypes.h"
#include "base/FileAccess.h"
#include "base/UtilsPaths.h"
#include "platform/FileAttributes.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Utils {

namespace {

const char* const kTypeExt[] = {".dss", ".ds2", ".wav", ".mp3", ".wma", ".amr", ".m4a"};

bool isOfType(const QString& name, int type)
{
    // A number outside 0 to 6, such as IDX_NONE, means no filter.
    if (type < 0 || type > 6) return true;
    return name.endsWith(QLatin1String(kTypeExt[type]), Qt::CaseInsensitive);
}

struct Entry
{
    QString path;
    bool isDir = false; // a real folder, never a link to one
    bool isLink = false;
};

// The folder's entries without "." and "..", in name order; links are reported, not followed.
QList<Entry> listEntries(const QString& folder)
{
    QList<Entry> out;
    const QByteArray f = QFile::encodeName(folder);
    DIR* dir = opendir(f.constData());
    if (!dir) return out;
    // Belongs to dir and is closed by closedir, so it is not closed separately.
    const int dfd = dirfd(dir);
    while (dirent* e = readdir(dir)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        struct stat st
        { };
        // Looked up relative to the open folder; an entry that vanished since readdir is skipped.
        if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        Entry en;
        en.path = AddFileNameToPath(folder, QFile::decodeName(e->d_name));
        en.isDir = S_ISDIR(st.st_mode);
        en.isLink = S_ISLNK(st.st_mode);
        out.push_back(en);
    }
    closedir(dir);
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
    return out;
}

} // namespace

// Walks the path one '/' at a time: for "/a/b" it makes "/a", then "/a/b". Returns 0 on success, 1
// for a path refused by its form (null, not absolute, or a '/' at the end of more than "/"), and 2
// when a part is no folder afterwards. With checkOnly the disk is not touched.
int CreateDirectoryRecursive(const char* path, bool checkOnly)
{
    if (!path) return 1;
    const QString p = QFile::decodeName(path);
    if (!p.startsWith('/')) return 1;
    if (p == QLatin1String("/")) return (checkOnly || access("/", F_OK) == 0) ? 0 : 2;
    int pos = 1;
    while (pos < p.size()) {
        int next = p.indexOf('/', pos);
        const bool trailing = next == p.size() - 1;
        const QString part = next < 0 ? p : p.left(next);
        if (!checkOnly) {
            const QByteArray enc = QFile::encodeName(part);
            // The result is not needed: mkdir fails on an existing folder, and the stat below
            // decides. stat follows links, so a link to a folder is accepted.
            mkdir(enc.constData(), 0777);
            struct stat st
            { };
            if (stat(enc.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return 2;
        }
        if (next < 0) return 0;
        if (trailing) return 1;
        pos = next + 1;
    }
    return 0;
}

// Empties the folder but keeps it. Sub-folders go first, since rmdir needs them empty; the first
// failure stops the work, and what was removed by then stays removed. A link to a folder is not
// isDir, so its target is left alone.
bool ClearDirectory(const QString& folder)
{
    if (folder.isEmpty() || !IsValidDirectory(folder, 0)) return false;
    const QList<Entry> entries = listEntries(folder);
    for (const Entry& e : entries) {
        if (!e.isDir) continue;
        if (!ClearDirectory(e.path) || rmdir(QFile::encodeName(e.path).constData()) != 0) return false;
    }
    for (const Entry& e : entries) {
        if (e.isDir) continue;
        // A read-only file is kept and fails the call; a link is removed as a link.
        if (!e.isLink && (platform::GetFileAttributes(e.path) & platform::FA_READONLY)) return false;
        if (unlink(QFile::encodeName(e.path).constData()) != 0) return false;
    }
    return true;
}

// Lists one level, without descending. A null list serves for counting.
int GetSubDirectories(QString folder, FileList* list, bool skipRelated)
{
    FileList own;
    FileList& out = list ? *list : own;
    if (!IsValidDirectory(folder, 0)) return 0;
    for (const Entry& e : listEntries(folder)) {
        if (!e.isDir) continue;
        if (skipRelated && IsRelatedDirectory(e.path)) continue;
        out.push_back(e.path);
    }
    return int(out.size());
}

// Recognises the folder saved beside a web page: "/a/Letter_files" belongs to "/a/Letter.htm" or
// "/a/Letter.html". The first suffix that fits decides, with regard to case.
bool IsRelatedDirectory(const QString& folder)
{
    static const char* const suffixes[] = {".files", "-filer", "_files", "_bylos", "_fails", "_pliki", "-Dateien",
        "_fajlovi", "_fitxers", "_soubory", "_fichiers", "_archivos", "_arquivos", "_datoteke", "_dosyalar",
        "_bestanden", "_ficheiros", "_tiedostot", "_elemei", "_failid", "_file", "_fitxategiak"};
    if (!IsValidDirectory(folder, 0)) return false;
    QString f = folder;
    PathEndsWithSlash(f, false);
    for (const char* s : suffixes) {
        const QString suffix = QLatin1String(s);
        if (!f.endsWith(suffix)) continue;
        // No suffix repeats its first character, so the last one found is where the suffix begins.
        const QString page = f.left(f.lastIndexOf(suffix[0]));
        const QString pageName = GetFileName(page);
        if (pageName.isEmpty()) return false;
        const QStringList found
            = QDir(GetPath(page)).entryList({pageName + QStringLiteral(".htm*")}, QDir::Files | QDir::Hidden);
        return !found.isEmpty();
    }
    return false;
}

// Adds the folder's own matching entries first, then those of its sub-folders. Folders pass
// through the same filters as files and may be listed too; a sub-folder that fails them is still
// walked when recursive is set.
int AppendDirContent(const QString& folder, FileList& list, int type, unsigned attributeMask, bool recursive)
{
    if (!IsValidDirectory(folder, 0)) return 0;
    QList<QString> subFolders;
    for (const Entry& e : listEntries(folder)) {
        if (e.isLink) continue; // never leaves the folder through a link
        if (recursive && e.isDir) subFolders.push_back(e.path);
        // One common bit is enough, not the whole mask.
        const bool attrOk
            = attributeMask == ALL_ATTRIBUTES || (unsigned(platform::GetFileAttributes(e.path)) & attributeMask);
        if (attrOk && isOfType(e.path, type)) list.push_back(e.path);
    }
    for (const QString& sub : subFolders) {
        FileList inner;
        AppendDirContent(sub, inner, type, attributeMask, recursive);
        for (const QString& s : inner) list.push_back(s);
    }
    return int(list.size());
}

int GetDirContent(const QString& folder, FileList* list, int type, unsigned attributeMask, bool recursive)
{
    FileList own;
    return AppendDirContent(folder, list ? *list : own, type, attributeMask, recursive);
}

namespace {
// AppendDirContent of types 0 and 1 at once, recursive: one listing of each folder for both lists.
void appendDssAndDs2(const QString& folder, FileList& dss, FileList& ds2)
{
    // Link rule and order must stay those of AppendDirContent, or the lists would differ from two
    // separate walks.
    if (!IsValidDirectory(folder, 0)) return;
    QList<QString> subFolders;
    for (const Entry& e : listEntries(folder)) {
        if (e.isLink) continue;
        if (e.isDir) subFolders.push_back(e.path);
        if (isOfType(e.path, 0)) dss.push_back(e.path);
        if (isOfType(e.path, 1)) ds2.push_back(e.path);
    }
    for (const QString& sub : subFolders) appendDssAndDs2(sub, dss, ds2);
}
} // namespace

void RecursiveDssFileScan(const QString& folder, FileList& list)
{
    // The DSS files of the whole tree first, then the DS2 files, as two separate walks would give them.
    FileList ds2;
    appendDssAndDs2(folder, list, ds2);
    for (QString& f : ds2) list.push_back(std::move(f));
}

// Looks for the file's name in root's direct sub-folders, leaving out those of saved web pages and
// going no deeper, and in the end for path itself.
bool FileExistsInDirAndSubdirs(const QString& path, const QString& root, bool card)
{
    if (IsSubPath(path, root, false)) {
        FileList subs;
        GetSubDirectories(root, &subs, true);
        const QString name = GetFileName(path);
        for (const QString& sub : subs)
            if (FileExists(AddFileNameToPath(sub, name), card)) return true;
    }
    return FileExists(path, card);
}

// Creates an empty file and returns its path; "letter.dss" gives a name such as "letAb12Cd.tmp".
// The file stays on disk to hold the name, so the caller has to delete it.
QString TempFileName(const QString& name)
{
    const QString tempDir = QDir::tempPath();
    if (tempDir.isEmpty()) return {};
    QString prefix = GetFileName(name);
    if (prefix.isEmpty()) prefix = QStringLiteral("tempfile.tmp");
    prefix = prefix.left(3);
    QByteArray templ = QFile::encodeName(AddFileNameToPath(tempDir, prefix + QStringLiteral("XXXXXX.tmp")));
    // 4 is the length of ".tmp", which stands behind the six X.
    const int fd = mkstemps(templ.data(), 4);
    if (fd < 0) return {};
    close(fd);
    return QFile::decodeName(templ);
}

QString MakeTempDir(const QString& folder)
{
    QString base = folder;
    if (base.isEmpty()) {
        base = QDir::tempPath();
        if (base.isEmpty()) return folder;
        PathEndsWithSlash(base, true);
    }
    // Tries HVS0000.tmp up to HVSfffff.tmp. A folder given by the caller is used as a plain prefix
    // and must bring its own '/'.
    for (unsigned counter = 0; counter < 0x100000; ++counter) {
        const QString candidate = base + QString::asprintf("HVS%04x.tmp", counter);
        // mkdir is the existence test, so two processes never get the same folder.
        if (mkdir(QFile::encodeName(candidate).constData(), 0700) == 0) return candidate;
        // Just a taken name is worth another try; other errors, such as a missing parent folder,
        // end the search.
        if (errno != EEXIST) return {};
    }
    return {};
}

bool RemoveTempDir(const QString& folder)
{
    return ClearDirectory(folder) && rmdir(QFile::encodeName(folder).constData()) == 0;
}

bool FilenameInUse(const QString& name, const QString* alternativeExtension)
{
    IFileAccess& files = FileAccess::For(name);
    // A share's client may still remember a name another machine removed: asked afresh before a copy
    // takes a number because of it.
    const auto taken = [&](const QString& n) {
        if (!files.Exists(n)) return false;
        return files.OnCard() || platform::ShareLocks::ExistsFresh(QFile::encodeName(n));
    };
    if (taken(name)) return true;
    // A name also counts as taken through its twin: "a.dss" with ".ds2" is refused while "a.ds2"
    // exists.
    if (alternativeExtension && !alternativeExtension->isEmpty())
        return taken(Utils::ChangeExt(name, *alternativeExtension));
    return false;
}

// "Letter#12" becomes "Letter" and 12; on false both arguments are unchanged.
bool SplitNameCounter(QString& base, long long& counter)
{
    const qsizetype hash = base.lastIndexOf(u'#');
    if (hash < 0) return false;
    const QString digits = base.mid(hash + 1);
    bool ok = false;
    const long long n = digits.toLongLong(&ok);
    // The first-digit test turns away "#+5", which toLongLong accepts. Excluding INT_MAX leaves
    // NextUniqueName at least one number to try.
    if (!ok || digits.isEmpty() || !digits[0].isDigit() || n < 0 || n >= INT_MAX) return false;
    counter = n;
    base = base.left(hash);
    return true;
}

// A free name comes back unchanged. A taken "a.dss" leads to "a#0.dss", "a#1.dss" and so on; a
// taken "a#4.dss" counts on to "a#5.dss" and does not become "a#4#0.dss". Empty when the numbers
// run out.
QString NextUniqueName(const QString& name, const std::function<bool(const QString&)>& inUse)
{
    if (!inUse(name)) return name;
    const QString folder = GetPath(name);
    QString base = GetBaseName(name);
    const QString ext = GetExt(name);
    long long counter = 0;
    SplitNameCounter(base, counter);
    for (; counter < INT_MAX; ++counter) {
        const QString candidate = folder + base + '#' + QString::number(counter) + ext;
        if (!inUse(candidate)) return candidate;
    }
    return {};
}

QString UniqueName(const QString& name, const QString* alternativeExtension)
{
    return NextUniqueName(name, [&](const QString& n) { return FilenameInUse(n, alternativeExtension); });
}

// Expects a name without extension, as the last character must be a digit: "Letter#12" gives 12
// and prefix "Letter". 0 stands for no number and also for "#0", but prefix is set just in the
// second case.
int GetFileNr(QString* prefix, const QString& name)
{
    const int hash = name.lastIndexOf('#');
    if (hash < 0 || name.isEmpty() || !name.back().isDigit()) return 0;
    bool ok = false;
    const int n = name.mid(hash + 1).toInt(&ok);
    if (!ok) return 0;
    if (prefix) *prefix = name.left(hash);
    return n;
}

} // namespace Utils
