#pragma once
// Files replaced whole, many at once: each is written beside its place under a partial name as it is
// added, and at the commit all of them are flushed together (once per file system, not once per file),
// renamed over their places, and their folders flushed. A crash leaves each file as it was or whole; what
// it left half written is a dead writer's partial file, which the next copy into that folder removes.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <set>
#include <vector>

#include <sys/types.h>

namespace Utils {

class ReplaceBatch
{
public:
    ReplaceBatch() = default;
    ReplaceBatch(const ReplaceBatch&) = delete;
    ReplaceBatch& operator=(const ReplaceBatch&) = delete;
    // What was added and not committed is removed.
    ~ReplaceBatch();

    // Writes bytes beside path, following a link only as LinkSafety allows (as LinkSafety::ReplaceWhole):
    // the new file keeps the owner, group and mode of the one it replaces, else has 0666 less the umask.
    // false with *error (naming the file).
    bool add(const QString& path, const QByteArray& bytes, QString* error);
    // Takes a partial file another writer made beside path and wrote (base/PartialFiles.h): it lands at
    // the commit as the added ones do; `replaces`, a file of path's folder, goes right after its rename,
    // before the folder's flush, so that a kill leaves one of the two. false with *error.
    bool adopt(const QString& partial, const QString& path, const QString& replaces, QString* error);
    // Whether a file added or adopted is to land at path.
    bool takes(const QString& path) const { return m_paths.count(path) != 0; }
    // Flushes what was added, renames each over its place and flushes their folders: the paths added
    // that now hold their bytes, in the order added. A failure is told in *errors, one line per file.
    QStringList commit(QStringList* errors = nullptr);

private:
    struct Entry
    {
        QString path;
        QByteArray target; // path with the links it may follow resolved
        QByteArray partial;
        QByteArray replaces;
        dev_t dev = 0;
        int folder = -1;
        bool remote = false;
    };
    struct Folder
    {
        int fd = -1;
        dev_t dev = 0;
        bool remote = false; // a share's: syncfs does not reach its server
    };
    int folderOf(const QByteArray& target, Entry& e);
    void clear();

    std::vector<Entry> m_entries;
    std::set<QString> m_paths;
    std::map<QByteArray, Folder> m_folders;
};

} // namespace Utils
