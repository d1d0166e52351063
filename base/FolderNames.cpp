#include "base/FolderNames.h"

#include "platform/PathBytes.h"

#include <QFile>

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

std::uint64_t FolderNames::key(QStringView name)
{
    // FNV-1a over the UTF-16 units: the same on every run, no seed to keep.
    std::uint64_t h = 14695981039346656037ull;
    for (const QChar c : name) {
        h ^= c.unicode();
        h *= 1099511628211ull;
    }
    return h;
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
    return listing.names.count(key(nameOf(path))) ? Answer::Listed : Answer::Absent;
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
