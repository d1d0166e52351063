/*
 * Takes paths apart into drive, folders, title and extension, puts them together again, and builds
 * full paths below a chosen folder. The Split, Replace and Combine functions share split and make,
 * which work on the text alone and never look at the disk. The relative-path functions differ in
 * the folder they start from; GetModuleRelativePath then appends the parts and applies the length
 * limit for them. Overloads that return a QString drop the success flag of their bool twin, so
 * their callers see a failure as an empty string. The placeholder functions look up rows in the
 * table that base owns.
 */
#include "netwizard/PathFunctions.h"

#include "base/SpecialFolders.h"
#include "platform/RegistryStore.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace netwizard {

namespace {

// The parts of a path: drive ("E:"), folders (ending in "/"), title, extension (with its dot).
struct Parts
{
    // The order matters: the Combine functions fill this struct by position.
    QString drive, dir, title, ext;
};

// "E:/data/v1.2/net.old.ini" gives drive "E:", dir "/data/v1.2/", title "net.old" and ext ".ini".
Parts split(const QString& path)
{
    Parts p;
    QString rest = path;
    if (rest.size() >= 2 && rest[1] == u':' && rest[0].isLetter()) {
        p.drive = rest.left(2);
        rest = rest.mid(2);
    }
    // Without a slash the index is -1, so dir becomes left(0), which is empty, and the name
    // becomes the whole rest.
    const qsizetype slash = rest.lastIndexOf(u'/');
    p.dir = rest.left(slash + 1);
    const QString name = rest.mid(slash + 1);
    // The dot is looked for in the name only, so one in a folder name doesn't count. A name such
    // as ".profile" has an empty title and is all extension.
    const qsizetype dot = name.lastIndexOf(u'.');
    p.title = dot < 0 ? name : name.left(dot);
    p.ext = dot < 0 ? QString() : name.mid(dot);
    return p;
}

QString make(const Parts& p)
{
    QString out = p.drive + p.dir;
    // A replaced dir may come without its final slash. An empty dir gets none, so "E:" with
    // "a.ini" stays "E:a.ini" and isn't moved to the root.
    if (!p.dir.isEmpty() && !out.endsWith(u'/')) out += u'/';
    out += p.title;
    if (!p.ext.isEmpty()) out += p.ext.startsWith(u'.') ? p.ext : u'.' + p.ext;
    return out;
}

} // namespace

QString SplitDrive(const QString& path)
{
    return split(path).drive;
}
QString SplitDir(const QString& path)
{
    return split(path).dir;
}
QString SplitFileTitle(const QString& path)
{
    return split(path).title;
}
QString SplitExtension(const QString& path)
{
    return split(path).ext;
}
QString GetFileNameOfPath(const QString& path)
{
    const Parts p = split(path);
    return p.title + p.ext;
}

QString ReplaceDrive(const QString& path, const QString& drive)
{
    Parts p = split(path);
    p.drive = drive;
    return make(p);
}
QString ReplaceDir(const QString& path, const QString& dir)
{
    Parts p = split(path);
    p.dir = dir;
    return make(p);
}
// The new title isn't split again: "c.txt" put into "a/b.ini" gives "a/c.txt.ini".
QString ReplaceFileTitle(const QString& path, const QString& title)
{
    Parts p = split(path);
    p.title = title;
    return make(p);
}
QString ReplaceExtension(const QString& path, const QString& extension)
{
    Parts p = split(path);
    p.ext = extension;
    return make(p);
}

QString CombineFileWithFolderOf(const QString& a, const QString& b)
{
    const Parts pa = split(a), pb = split(b);
    return make({pb.drive, pb.dir, pa.title, pa.ext});
}

QString CombineFolderWithFileOf(const QString& a, const QString& b)
{
    const Parts pa = split(a), pb = split(b);
    return make({pa.drive, pa.dir, pb.title, pb.ext});
}

bool GetModuleRelativePath(QString& path, const char* file, const char* subFolder, bool create)
{
    // An empty path means the caller found no folder, and is refused before anything is appended
    // or created. The length is tested on the finished path: 259 characters pass, 260 fail.
    if (path.isEmpty() || !Utils::AppendSubFolderAndFile(path, file, subFolder, create)
        || path.size() > kMaxPathChars) {
        path.clear();
        return false;
    }
    return true;
}

bool GetBaseRelativePath(QString& out, const QString& base, const char* file, const char* subFolder, bool create)
{
    out = base.isEmpty() ? QDir::currentPath() : base;
    // Clearing an overlong base makes the next call fail at its empty test, before it can create a
    // folder.
    if (out.size() > kMaxPathChars) out.clear();
    return GetModuleRelativePath(out, file, subFolder, create);
}

QString GetBaseRelativePath(const QString& base, const char* file, const char* subFolder, bool create)
{
    QString out;
    GetBaseRelativePath(out, base, file, subFolder, create);
    return out;
}

bool GetSpecialFolderRelativePath(QString& out, int csidl, const char* file, const char* subFolder, bool create)
{
    out = Utils::SpecialFolderPath(csidl, create);
    return GetModuleRelativePath(out, file, subFolder, create);
}

QString GetSpecialFolderRelativePath(int csidl, const char* file, const char* subFolder, bool create)
{
    QString out;
    GetSpecialFolderRelativePath(out, csidl, file, subFolder, create);
    return out;
}

bool GetModuleFolderRelativePath(QString& out, const char* file, const char* subFolder, bool create)
{
    Utils::GetModuleFolderFilePath(out, "", ""); // the program's folder
    return GetModuleRelativePath(out, file, subFolder, create);
}

QString GetModuleFolderRelativePath(const char* file, const char* subFolder)
{
    QString out;
    GetModuleFolderRelativePath(out, file, subFolder, false);
    return out;
}

int FindPlaceholderByName(const QString& name)
{
    return Utils::FindFolderPlaceholder(name);
}

// When several rows share a number, the first one in the table wins.
int FindPlaceholderById(int csidl)
{
    int count = 0;
    const Utils::FolderPlaceholder* table = Utils::FolderPlaceholderTable(&count);
    for (int i = 0; i < count; ++i)
        if (table[i].csidl == csidl) return i;
    return -1;
}

// Only the leading placeholder is cut out and looked up, so text after it doesn't disturb the
// whole-name comparison.
int GetPlaceholderFolderId(const QString& text)
{
    const int length = Utils::GetPlaceholderLength(text);
    if (length <= 0) return -1;
    const int row = Utils::FindFolderPlaceholder(text.left(length));
    if (row < 0) return -1;
    return Utils::FolderPlaceholderTable(nullptr)[row].csidl;
}

bool GetPlaceholderName(QString& out, int csidl, const char* file, const char* subFolder)
{
    // Cleared first, so that an unknown number can't leave the caller's old text in out.
    out.clear();
    const int row = FindPlaceholderById(csidl);
    if (row < 0) return false;
    out = QString::fromLatin1(Utils::FolderPlaceholderTable(nullptr)[row].placeholder);
    return Utils::AppendSubFolderAndFile(out, file, subFolder, false);
}

QString GetPlaceholderName(int csidl, const char* file, const char* subFolder)
{
    QString out;
    GetPlaceholderName(out, csidl, file, subFolder);
    return out;
}

bool ExpandFolderPlaceholderW(QString& out, const QString& text)
{
    if (!Utils::ExpandFolderPlaceholder(out, text) || out.size() > kMaxPathChars) {
        out.clear();
        return false;
    }
    return true;
}

QString ExpandFolderPlaceholderW(const QString& text)
{
    QString out;
    ExpandFolderPlaceholderW(out, text);
    return out;
}

// The answer comes from file permissions, not from a user id or group. access() checks with the
// real user id of the process, not the effective one.
bool IsUserAdmin()
{
    const QString file = platform::RegistryStore::instance(platform::RegistryStore::Root::LocalMachine)->path();
    if (file.isEmpty()) return false;
    auto writable = [](const QString& path) { return ::access(QFile::encodeName(path).constData(), W_OK) == 0; };
    // An existing file must be writable itself; a missing one is decided by the folder test alone.
    if (QFileInfo::exists(file) && !writable(file)) return false;
    // The store writes its lock file and each new version beside the file, and makes missing folders.
    QString folder = QFileInfo(file).absolutePath();
    // Climbs to the nearest existing folder: for "/a/b/c/file" with only "/a" present it tries
    // "/a/b/c", "/a/b", then "/a". A folder that is its own parent ends the climb, which keeps the
    // loop finite.
    while (!QFileInfo::exists(folder)) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder) return false;
        folder = parent;
    }
    return writable(folder);
}

} // namespace netwizard
