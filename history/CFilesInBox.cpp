/*
 * Reads a folder into a list of supervised files, then merges a finished list into the state kept
 * for that folder. List is static and touches no member, so a failed or stopped scan leaves the
 * previous state as it was. Apply compares the new list with the stored one, then replaces it.
 */
#include "history/CFilesInBox.h"

#include "base/UtilsFileTypes.h"
#include "base/UtilsPaths.h"

#include <QFile>
#include <QSet>

#include <dirent.h>
#include <sys/stat.h>

bool CFilesInBox::IsSupervisedEntry(const QString& name)
{
    return Utils::IsKorvoSoftSupportedAudioFileExtension(name);
}

CFilesInBox::ListResult CFilesInBox::List(const QString& folder, const std::function<bool()>& keepGoing, CFiles& found)
{
    found.clear();
    if (!Utils::IsValidDirectory(folder, 0)) return LIST_INVALID;
    const QByteArray native = QFile::encodeName(folder);
    DIR* dir = opendir(native.constData());
    if (!dir) return LIST_INVALID;
    QString prefix = folder;
    if (!prefix.endsWith(u'/')) prefix += u'/';
    // The stat below gets the entry's raw bytes, so a name that does not survive decoding is still
    // found.
    const QByteArray nativePrefix = native.endsWith('/') ? native : native + '/';
    ListResult result = LIST_DONE;
    for (;;) {
        if (!keepGoing()) {
            result = LIST_STOPPED;
            break;
        }
        const dirent* e = readdir(dir);
        if (!e) break;
        const char* raw = e->d_name;
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0))) continue;
        if (e->d_type == DT_DIR) continue;
        const QString name = QFile::decodeName(raw);
        // The cheap test first: most entries of a busy folder are other files.
        if (!IsSupervisedEntry(name)) continue;
        if (e->d_type != DT_REG) {
            // A link or a file system without types: what it leads to must not be a folder.
            struct stat st;
            // stat follows links; where it fails, as on a dangling link, the entry is kept.
            if (stat((nativePrefix + raw).constData(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        }
        found.push_back(prefix + name);
    }
    closedir(dir);
    // Given to Apply, a partial list would make files not yet read look removed.
    if (result == LIST_STOPPED) found.clear();
    return result;
}

void CFilesInBox::Apply(CFiles found)
{
    QSet<QString> old;
    old.reserve(qsizetype(files.size()));
    for (const QString& f : files) old.insert(f.toCaseFolded());
    int count = 0;
    int firstInScan = -1;
    for (size_t i = 0; i < found.size(); ++i) {
        if (old.contains(found[i].toCaseFolded())) continue;
        ++count;
        if (firstInScan < 0) firstInScan = int(i);
    }
    // Reads the old files, so it must precede the move below. With old a, b, firstNew 1 and found
    // c, b, c counts as new but firstNew stays on b.
    if (firstNew >= 0) firstNew = size_t(firstNew) < files.size() ? found.find_index(files[size_t(firstNew)]) : -1;
    if (firstNew < 0 && firstInScan >= 0) firstNew = firstInScan;
    newCount = count;
    files = std::move(found);
}
