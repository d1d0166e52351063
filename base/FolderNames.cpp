#include "base/FolderNames.h"

#include "platform/PathBytes.h"

#include <QFile>

#include <algorithm>
#include <bit>

#include <cerrno>
#include <climits>

#include <dirent.h>

namespace {

// The folder part of path, with its separator ("" for a bare name).
QStringView folderOf(QStringView path)
{
    return path.left(path.lastIndexOf(u'/') + 1);
}

QStringView nameOf(QStringView path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace

FolderNames::Key FolderNames::KeySet::stored(Key key)
{
    return key == kEmpty ? 1 : key == kGone ? kGone - 1 : key;
}

size_t FolderNames::KeySet::find(Key key) const
{
    // The slot holding key, or the first empty one on its way.
    const size_t mask = m_slots.size() - 1;
    size_t at = size_t(key ^ (key >> 17)) & mask;
    while (m_slots[at] != key && m_slots[at] != kEmpty) at = (at + 1) & mask;
    return at;
}

bool FolderNames::KeySet::contains(Key key) const
{
    return !m_slots.empty() && m_slots[find(stored(key))] != kEmpty;
}

void FolderNames::KeySet::insert(Key key)
{
    // At most seven slots of ten taken, so that every search meets an empty one soon.
    if ((m_used + 1) * 10 > m_slots.size() * 7) rehash();
    const Key k = stored(key);
    const size_t at = find(k);
    if (m_slots[at] == k) return;
    m_slots[at] = k;
    ++m_used;
    ++m_live;
}

void FolderNames::KeySet::erase(Key key)
{
    if (m_slots.empty()) return;
    const size_t at = find(stored(key));
    if (m_slots[at] == kEmpty) return;
    m_slots[at] = kGone; // keeps the keys after it on their way
    --m_live;
}

void FolderNames::KeySet::rehash()
{
    std::vector<Key> old(std::bit_ceil(std::max<size_t>(16, m_live * 2 + 2)), kEmpty);
    old.swap(m_slots);
    m_used = m_live = 0;
    for (const Key k : old)
        if (k != kEmpty && k != kGone) {
            const size_t at = find(k);
            m_slots[at] = k;
            ++m_used;
            ++m_live;
        }
}

FolderNames::Key FolderNames::key(QStringView name)
{
    // FNV-1a over the UTF-16 units, folded to the key's width: the same on every run, no seed to keep.
    std::uint64_t h = 14695981039346656037ull;
    for (const QChar c : name) {
        h ^= c.unicode();
        h *= 1099511628211ull;
    }
    return Key(h ^ (h >> 32));
}

void FolderNames::read(const QString& folder, Listing& listing)
{
    listing.listed = true;
    if (DIR* dir = opendir(platform::pathBytes(folder.isEmpty() ? QStringLiteral(".") : folder).constData())) {
        while (dirent* e = readdir(dir)) listing.names.insert(key(QFile::decodeName(e->d_name)));
        closedir(dir);
    } else if (errno != ENOENT) {
        // Unreadable: asked name by name.
        listing.listed = false;
        listing.asks = INT_MIN;
    }
}

FolderNames::Answer FolderNames::Ask(QStringView path, int probesFirst)
{
    const QStringView folder = folderOf(path);
    std::lock_guard lock(m_mutex);
    auto known = m_folders.find(folder);
    if (known == m_folders.end()) known = m_folders.emplace(folder.toString(), Listing()).first;
    Listing& listing = known->second;
    if (!listing.listed && ++listing.asks > probesFirst) read(known->first, listing);
    if (!listing.listed) return Answer::Unknown;
    return listing.names.contains(key(nameOf(path))) ? Answer::Listed : Answer::Absent;
}

FolderNames::Listing* FolderNames::listed(QStringView folder)
{
    const auto it = m_folders.find(folder);
    return it != m_folders.end() && it->second.listed ? &it->second : nullptr;
}

void FolderNames::Taken(QStringView path)
{
    std::lock_guard lock(m_mutex);
    if (Listing* l = listed(folderOf(path))) l->names.insert(key(nameOf(path)));
}

void FolderNames::Removed(QStringView path)
{
    std::lock_guard lock(m_mutex);
    if (Listing* l = listed(folderOf(path))) l->names.erase(key(nameOf(path)));
}

void FolderNames::Clear()
{
    std::lock_guard lock(m_mutex);
    m_folders.clear();
}
