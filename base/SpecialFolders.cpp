/*
 * Turns numbered special folders and their bracketed placeholders into Linux directories, and
 * builds file paths below them. A row of kRows ties a placeholder and its number to a Place, and
 * placePath finds the directory for it through Qt, the environment, user-dirs.dirs or a fixed
 * system path. SpecialFolderPath starts from the number; ExpandFolderPlaceholder finds the row by
 * its text and then goes the same way. AppendSubFolderAndFile adds a subfolder and file name to
 * such a folder or to the program's own. Directories are looked up at each call, while the
 * program's path is kept from the first one. Failure shows as an empty string, with false where a
 * bool is returned.
 */
#include "base/SpecialFolders.h"

#include "base/UtilsPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

namespace Utils {

namespace {

// Where each special folder lives on a Linux desktop. docs/paths-and-file-operations.md shows the table.
enum class Place {
    Applications,
    Documents,
    Favorites,
    Autostart,
    Recent,
    SendTo,
    Music,
    Videos,
    Desktop,
    NetHood,
    Templates,
    SysApplications,
    SysAutostart,
    Config,
    PrintHood,
    Data,
    Cache,
    Cookies,
    History,
    SysConfig,
    SysEtc,
    SysLib,
    Opt,
    Pictures,
    Home,
    SysShare,
    SysTemplates,
    Public,
    Themes,
    Locale,
    CdBurn,
};

// Several rows may share a place: <Startup> and <AltStartup> both lead to Autostart.
struct Row
{
    FolderPlaceholder ph;
    Place place;
};

// The position of a row is what FindFolderPlaceholder returns, and it is the same in the table
// given out by FolderPlaceholderTable. Numbers must stay unique: SpecialFolderPath stops at the
// first match, and expansion looks the folder up by number as well, so a second row with the same
// number would get the first one's place.
const Row kRows[] = {
    {{"<ProgramsFolder>", 2}, Place::Applications},
    {{"<Documents>", 5}, Place::Documents},
    {{"<Favorites>", 6}, Place::Favorites},
    {{"<Startup>", 7}, Place::Autostart},
    {{"<Recent>", 8}, Place::Recent},
    {{"<SentTo>", 9}, Place::SendTo},
    {{"<StartMenu>", 11}, Place::Applications},
    {{"<Music>", 13}, Place::Music},
    {{"<Video>", 14}, Place::Videos},
    {{"<Desktop>", 16}, Place::Desktop},
    {{"<NetHood>", 19}, Place::NetHood},
    {{"<Templates>", 21}, Place::Templates},
    {{"<CommonStartMenu>", 22}, Place::SysApplications},
    {{"<CommonProgramsFolder>", 23}, Place::SysApplications},
    {{"<CommonStartup>", 24}, Place::SysAutostart},
    {{"<CommonDesktop>", 25}, Place::Desktop},
    {{"<AppData>", 26}, Place::Config},
    {{"<PrintHood>", 27}, Place::PrintHood},
    {{"<LocalAppData>", 28}, Place::Data},
    {{"<AltStartup>", 29}, Place::Autostart},
    {{"<CommonAltStartup>", 30}, Place::SysAutostart},
    {{"<CommonFavorites>", 31}, Place::Favorites},
    {{"<InternetCache>", 32}, Place::Cache},
    {{"<Cookies>", 33}, Place::Cookies},
    {{"<History>", 34}, Place::History},
    {{"<CommonAppData>", 35}, Place::SysConfig},
    {{"<Windows>", 36}, Place::SysEtc},
    {{"<System>", 37}, Place::SysLib},
    {{"<ProgramFiles>", 38}, Place::Opt},
    {{"<Pictures>", 39}, Place::Pictures},
    {{"<Profile>", 40}, Place::Home},
    {{"<SystemX86>", 41}, Place::SysLib},
    {{"<ProgramFilesX86>", 42}, Place::Opt},
    {{"<CommonFiles>", 43}, Place::SysShare},
    {{"<CommonFilesX86>", 44}, Place::SysShare},
    {{"<CommonTemplates>", 45}, Place::SysTemplates},
    {{"<CommonDocuments>", 46}, Place::Public},
    {{"<CommonAdminTools>", 47}, Place::SysApplications},
    {{"<AdminTools>", 48}, Place::Applications},
    {{"<CommonMusic>", 53}, Place::Public},
    {{"<CommonPictures>", 54}, Place::Public},
    {{"<CommonVideo>", 55}, Place::Public},
    {{"<Resources>", 56}, Place::Themes},
    {{"<LocalizedResources>", 57}, Place::Locale},
    {{"<CDBurn>", 59}, Place::CdBurn},
};
constexpr int kRowCount = int(sizeof(kRows) / sizeof(kRows[0]));
// Adding or removing a row stops the build until this count is changed with it.
static_assert(kRowCount == 45);

QString writable(QStandardPaths::StandardLocation loc)
{
    return QStandardPaths::writableLocation(loc);
}

// A variable that is unset or holds a relative path is ignored: XDG_STATE_HOME=state gives the
// fallback, not a folder below the current directory.
QString envDir(const char* var, const QString& fallback)
{
    const QString v = qEnvironmentVariable(var);
    return v.startsWith('/') ? v : fallback;
}

// A user directory from user-dirs.dirs that Qt does not expose (templates, public share).
QString userDir(const char* key, const QString& fallbackName)
{
    const QString home = QDir::homePath();
    QFile f(writable(QStandardPaths::GenericConfigLocation) + QStringLiteral("/user-dirs.dirs"));
    if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&f);
        // The equals sign is part of the prefix, so a longer key that begins with the same letters
        // doesn't match. Comment lines fail the test too, as they start with #.
        const QString prefix = QLatin1String(key) + '=';
        while (!in.atEnd()) {
            QString line = in.readLine().trimmed();
            if (!line.startsWith(prefix)) continue;
            QString value = line.mid(prefix.size());
            if (value.startsWith('"') && value.endsWith('"') && value.size() >= 2)
                value = value.mid(1, value.size() - 2);
            // With /home/u as home, "$HOME/Vorlagen" has lost its quotes by now and becomes
            // /home/u/Vorlagen.
            value.replace(QLatin1String("$HOME"), home);
            // A relative value, or one that is the home folder itself, is passed over and the
            // search goes on; otherwise the whole home would serve as the templates or public
            // folder. The first line that fits wins.
            if (value.startsWith('/') && value != home) return QDir::cleanPath(value);
        }
    }
    // Reached when the file can't be opened or no line in it fits. The folder named here need not
    // exist.
    return home + '/' + fallbackName;
}

QString placePath(Place p)
{
    const QString data = writable(QStandardPaths::GenericDataLocation);
    switch (p) {
    case Place::Applications: return writable(QStandardPaths::ApplicationsLocation);
    case Place::Documents: return writable(QStandardPaths::DocumentsLocation);
    case Place::Favorites: return data + QStringLiteral("/favorites");
    case Place::Autostart: return writable(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
    case Place::Recent: return data + QStringLiteral("/recent");
    case Place::SendTo: return data + QStringLiteral("/sendto");
    case Place::Music: return writable(QStandardPaths::MusicLocation);
    case Place::Videos: return writable(QStandardPaths::MoviesLocation);
    case Place::Desktop: return writable(QStandardPaths::DesktopLocation);
    case Place::NetHood: return data + QStringLiteral("/nethood");
    case Place::Templates: return userDir("XDG_TEMPLATES_DIR", QStringLiteral("Templates"));
    case Place::SysApplications: return QStringLiteral("/usr/share/applications");
    case Place::SysAutostart: return QStringLiteral("/etc/xdg/autostart");
    case Place::Config: return writable(QStandardPaths::GenericConfigLocation);
    case Place::PrintHood: return data + QStringLiteral("/printhood");
    case Place::Data: return data;
    case Place::Cache: return writable(QStandardPaths::GenericCacheLocation);
    case Place::Cookies: return data + QStringLiteral("/cookies");
    case Place::History: return envDir("XDG_STATE_HOME", QDir::homePath() + QStringLiteral("/.local/state"));
    case Place::SysConfig: {
        const QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
        // The variable is a list separated by colons, most important first, and just its first
        // entry is used: /etc/xdg/kde:/etc/xdg gives /etc/xdg/kde. An empty or relative first
        // entry gives /etc/xdg, even if a later one is absolute.
        const QString first = dirs.section(':', 0, 0);
        return first.startsWith('/') ? first : QStringLiteral("/etc/xdg");
    }
    case Place::SysEtc: return QStringLiteral("/etc");
    case Place::SysLib: return QStringLiteral("/usr/lib");
    case Place::Opt: return QStringLiteral("/opt");
    case Place::Pictures: return writable(QStandardPaths::PicturesLocation);
    case Place::Home: return QDir::homePath();
    case Place::SysShare: return QStringLiteral("/usr/share");
    case Place::SysTemplates: return QStringLiteral("/usr/share/templates");
    case Place::Public: return userDir("XDG_PUBLICSHARE_DIR", QStringLiteral("Public"));
    case Place::Themes: return QStringLiteral("/usr/share/themes");
    case Place::Locale: return QStringLiteral("/usr/share/locale");
    case Place::CdBurn: return writable(QStandardPaths::GenericCacheLocation) + QStringLiteral("/cdburn");
    }
    // The switch has a case for each Place and no default, so a compiler that warns about
    // unhandled enumerators points out a new one without a path. A value that matches no case
    // gives an empty string, which SpecialFolderPath treats as failure.
    return {};
}

// The running program's file does not change: resolved once (a name of many parts costs a look at each).
QString programPath()
{
    static const QString path = [] {
        const QFileInfo exe(QStringLiteral("/proc/self/exe"));
        // The canonical path follows the link to the real program file. An empty result is kept
        // for the life of the process too, and GetModuleFolderFilePath then returns false.
        return exe.exists() ? exe.canonicalFilePath() : QString();
    }();
    return path;
}

} // namespace

const FolderPlaceholder* FolderPlaceholderTable(int* count)
{
    // Shared by all callers and alive until the program ends, so nobody frees it. It is filled
    // through the initialiser of a local static, which C++ runs once even if several threads
    // arrive together.
    static FolderPlaceholder table[kRowCount];
    static const bool filled = [] {
        for (int i = 0; i < kRowCount; ++i) table[i] = kRows[i].ph;
        return true;
    }();
    (void)filled;
    if (count) *count = kRowCount;
    return table;
}

QString SpecialFolderPath(int csidl, bool create)
{
    for (const Row& r : kRows) {
        if (r.ph.csidl != csidl) continue;
        QString path = placePath(r.place);
        if (path.isEmpty()) return {};
        // mkpath also makes missing parents and succeeds for a folder that is already there, so
        // this fails only where a folder is missing and can't be made, such as a system one
        // without the rights.
        if (create && !QDir().mkpath(path)) return {};
        return QDir::cleanPath(path);
    }
    return {};
}

QString ProgramBaseName()
{
    return GetBaseName(programPath());
}

// Null and empty mean different things here. A null subFolder stands for the program's base name
// and an empty one for no subfolder; a null file stands for the base name with .ini and an empty
// one for the folder itself, ended by a separator. For a program named app and the buffer
// /home/u/.config, two nulls give /home/u/.config/app/app.ini.
bool AppendSubFolderAndFile(QString& buffer, const char* file, const char* subFolder, bool create)
{
    const QString program = ProgramBaseName();
    bool ok = true;
    if (!subFolder) {
        ok = !program.isEmpty();
        if (ok) AppendPathInPlace(buffer, program);
    } else if (*subFolder) {
        AppendPathInPlace(buffer, QString::fromUtf8(subFolder));
    }
    // Done before the file name is added, so the folders are made but not the file.
    if (ok && create && !QFileInfo(buffer).isDir()) ok = QDir().mkpath(buffer);
    if (ok) {
        if (!file) {
            ok = !program.isEmpty();
            if (ok) AppendPathInPlace(buffer, program + QStringLiteral(".ini"));
        } else if (!*file) {
            AddTrailingBackslash(buffer);
        } else {
            AppendPathInPlace(buffer, QString::fromUtf8(file));
        }
    }
    // Any failure empties the buffer, including the folder the caller put in, so that a half-built
    // path can't be taken for a result.
    if (!ok || buffer.isEmpty()) {
        buffer.clear();
        return false;
    }
    return true;
}

bool GetSpecialFolderFilePath(QString& out, int csidl, const char* file, const char* subFolder, bool create)
{
    // With create, the special folder is made here and the subfolder in the next step; if the
    // second fails, the first stays on disk.
    out = SpecialFolderPath(csidl, create);
    if (out.isEmpty()) return false;
    return AppendSubFolderAndFile(out, file, subFolder, create);
}

QString GetSpecialFolderFilePath(int csidl, const char* file, const char* subFolder, bool create)
{
    QString out;
    // The bool is dropped because a failure leaves out empty.
    GetSpecialFolderFilePath(out, csidl, file, subFolder, create);
    return out;
}

bool GetModuleFolderFilePath(QString& out, const char* file, const char* subFolder)
{
    const QString exe = programPath();
    out = exe.isEmpty() ? QString() : GetPath(exe);
    if (out.isEmpty()) return false;
    // Passes false for create: a missing subfolder beside the program is not made, and the path is
    // still returned.
    return AppendSubFolderAndFile(out, file, subFolder, false);
}

QString GetModuleFolderFilePath(const char* file, const char* subFolder)
{
    QString out;
    GetModuleFolderFilePath(out, file, subFolder);
    return out;
}

// Counts the brackets: <Music>/a gives 7. Text that doesn't start with a bracket gives 0, and
// empty text or an unclosed bracket gives -1, so callers must tell 0 from a failure.
int GetPlaceholderLength(const QString& text)
{
    if (text.isEmpty()) return -1;
    if (text[0] != '<') return 0;
    const int close = text.indexOf('>');
    return close < 0 ? -1 : close + 1;
}

// Compares the whole text with its brackets and with case: <music> or Music gives -1.
int FindFolderPlaceholder(const QString& placeholder)
{
    for (int i = 0; i < kRowCount; ++i)
        if (placeholder == QLatin1String(kRows[i].ph.placeholder)) return i;
    return -1;
}

bool ExpandFolderPlaceholder(QString& out, const QString& text)
{
    // Cleared before text is read, so out and text must not be the same string.
    out.clear();
    const int len = GetPlaceholderLength(text);
    if (len < 0) return false;
    // A placeholder is recognised at the very start only; other text is passed through unchanged
    // and counts as success.
    if (len == 0) {
        out = text;
        return true;
    }
    const int row = FindFolderPlaceholder(text.left(len));
    if (row < 0) return false;
    const QString folder = SpecialFolderPath(kRows[row].ph.csidl, false);
    if (folder.isEmpty()) return false;
    // No separator is put in: <Music>/a.ogg works, while <Music>a.ogg would run the folder's name
    // and the file's together.
    out = folder + text.mid(len);
    return true;
}

// Empty means that the expansion failed; the form with the bool says the same without a test of
// the string.
QString ExpandFolderPlaceholder(const QString& text)
{
    QString out;
    ExpandFolderPlaceholder(out, text);
    return out;
}

QString GetFileTitle(const QString& path)
{
    return GetBaseName(path);
}
QString GetFileExtension(const QString& path)
{
    return GetExt(path);
}
QString GetFolderOfPath(const QString& path)
{
    return GetPath(path);
}
QString GetNameWithExtension(const QString& path)
{
    return GetFileName(path);
}
QString PlaceInFolderOf(const QString& nameSource, const QString& folderSource)
{
    // Nothing is put between the two parts, so this relies on GetPath keeping the separator at the
    // end. /a/x.txt placed in the folder of /b/y.txt gives /b/x.txt.
    return GetPath(folderSource) + GetFileName(nameSource);
}
// The same result as PlaceInFolderOf with the arguments in the opposite order; swapped by mistake,
// they still compile.
QString ReplaceFileName(const QString& folderSource, const QString& nameSource)
{
    return GetPath(folderSource) + GetFileName(nameSource);
}

QString AppendPath(const QString& path, const QString& part)
{
    QString out = path;
    // The reference returned is to the local string and is copied into the result before that
    // string goes away.
    return AppendPathInPlace(out, part);
}

// Leading slashes of part are dropped, so an absolute part still lands below path: /a with //b
// gives /a/b.
QString& AppendPathInPlace(QString& path, const QString& part)
{
    QString p = part;
    while (p.startsWith('/')) p.remove(0, 1);
    // A part that is empty or only slashes leaves path as it was, without a separator added at its
    // end.
    if (p.isEmpty()) return path;
    // An empty path gets no separator, so the result stays relative: nothing with /b gives b, not
    // a path from the root.
    if (!path.isEmpty()) PathEndsWithSlash(path, true);
    path += p;
    return path;
}

QString WithTrailingBackslash(const QString& path)
{
    QString out = path;
    return AddTrailingBackslash(out);
}

QString& AddTrailingBackslash(QString& path)
{
    PathEndsWithSlash(path, true);
    return path;
}

} // namespace Utils
