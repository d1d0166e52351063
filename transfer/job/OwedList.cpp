/*
 * Keeps a list of files with work outstanding in a small text file, so that it outlives the
 * process. Announcing appends items to what the disk holds, and taking picks out those of one
 * entry that are ready or no longer owed. Both only note their items in m_pending; the lines leave
 * the disk when settle runs, so a run that dies before then finds them again. Files whose work
 * failed must therefore be passed to keep before settle is called.
 */
#include "transfer/job/OwedList.h"

#include "platform/LinkSafety.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file's size and modification time; none (errno 0 for another kind of file) when it is no file.
std::optional<std::pair<qint64, qint64>> sizeAndTime(const QString& path)
{
    struct stat st
    { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    if (!S_ISREG(st.st_mode)) {
        errno = 0;
        return std::nullopt;
    }
    return std::pair {qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

} // namespace

OwedList::OwedList(QString path, QByteArray kind)
    : m_path(std::move(path))
    , m_kind(std::move(kind))
{ }

std::vector<OwedList::Item> OwedList::read() const
{
    std::vector<Item> items;
    QFile file(m_path);
    if (m_path.isEmpty() || !file.open(QIODevice::ReadOnly)) return items;
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Replaced whole, never written in place: a file without its end is no list of ours.
    if (lines.size() < 3 || lines.first() != m_kind || lines[lines.size() - 2] != "end" || !lines.last().isEmpty())
        return items;
    // The text ends in a newline, so the split leaves an empty last part: one item gives four
    // parts (kind, item, end, empty) and only i = 1 is read.
    for (qsizetype i = 1; i < lines.size() - 2; ++i) {
        const QList<QByteArray> f = lines[i].split(' ');
        if (f.size() != 5) continue;
        items.push_back({f[0].toInt(), QFile::decodeName(QByteArray::fromPercentEncoding(f[3])),
            QFile::decodeName(QByteArray::fromPercentEncoding(f[4])), f[1].toLongLong(), f[2].toLongLong()});
    }
    return items;
}

bool OwedList::write(const std::vector<Item>& items) const
{
    if (m_path.isEmpty()) return false;
    // An empty list is stored as no file at all, so one that is already missing counts as success.
    if (items.empty()) return ::unlink(QFile::encodeName(m_path).constData()) == 0 || errno == ENOENT;
    QByteArray out = m_kind + '\n';
    // Percent-encoding turns a space or newline in a name into %20 or %0A, so read can rely on
    // five fields split by single spaces.
    for (const Item& item : items)
        out += QByteArray::number(item.entry) + ' ' + QByteArray::number(item.size) + ' '
            + QByteArray::number(item.mtimeNs) + ' ' + QFile::encodeName(item.source).toPercentEncoding() + ' '
            + QFile::encodeName(item.target).toPercentEncoding() + '\n';
    out += "end\n";
    struct stat own
    { };
    own.st_uid = ::getuid();
    own.st_gid = ::getgid();
    own.st_mode = S_IFREG | 0600;
    return platform::LinkSafety::ReplaceWhole(m_path, out, nullptr, &own);
}

bool OwedList::announce(int entry, const CFiles& sources, const CFiles& targets)
{
    std::vector<Item> arrived;
    for (size_t i = 0; i < sources.size() && i < targets.size(); ++i) {
        if (const auto seen = sizeAndTime(targets[i]))
            arrived.push_back({entry, sources[i], targets[i], seen->first, seen->second});
    }
    return announce(arrived);
}

bool OwedList::announce(const std::vector<Item>& added)
{
    if (added.empty()) return true;
    std::vector<Item> items = read();
    for (const Item& item : added) {
        items.push_back(item);
        m_pending.emplace_back(item.entry, item.target);
    }
    return write(items);
}

CFiles OwedList::take(int entry, const std::function<std::optional<bool>(const Item&)>& left, CFiles* changed)
{
    CFiles now;
    for (const Item& item : read()) {
        if (item.entry != entry) continue;
        const auto there = sizeAndTime(item.target);
        // An inbox that cannot be reached now (its share not there yet) keeps what it owes.
        const int err = there ? 0 : errno;
        // Only a missing file in a folder that exists counts as gone; any other error keeps the
        // item. Something there that is no regular file has err 0 and passes on as changed.
        if (err != 0 && (err != ENOENT || !QFileInfo(QFileInfo(item.target).absolutePath()).isDir())) continue;
        const bool same = there && there->first == item.size && there->second == item.mtimeNs;
        if (there && !same && changed) changed->push_back(item.target);
        // left is asked only about an unchanged file; otherwise false drops the item without
        // handing it out.
        const std::optional<bool> gone = same ? left(item) : std::optional<bool>(false);
        if (!gone) continue;
        if (*gone) now.push_back(item.target);
        m_pending.emplace_back(entry, item.target);
    }
    return now;
}

void OwedList::keep(const CFiles& targets)
{
    const std::set<QString> kept(targets.begin(), targets.end());
    std::erase_if(m_pending, [&](const std::pair<int, QString>& p) { return kept.count(p.second) > 0; });
}

// Reads the list afresh and removes every line matching a pending entry and target, duplicates
// included; items take skipped stay.
void OwedList::settle()
{
    if (m_pending.empty()) return;
    const std::set<std::pair<int, QString>> done(m_pending.begin(), m_pending.end());
    m_pending.clear();
    std::vector<Item> items = read();
    const auto end = std::remove_if(items.begin(), items.end(), [&](const Item& item) {
        return done.count({item.entry, item.target}) > 0;
    });
    if (end == items.end()) return;
    items.erase(end, items.end());
    write(items);
}
