/*
 * Packs scanned files into shared tables and a name buffer, and unpacks any slice of them into
 * parallel lists. Adding a file enters its four texts in their tables, combines the indexes into a
 * place, and stores where its name ends; reading follows the same indexes back. Adding belongs
 * before finish, which drops the lookups: a text added afterwards would be entered a second time.
 */
#include "transfer/job/ScannedFiles.h"

#include <algorithm>

uint32_t ScannedFiles::Table::of(const QString& text)
{
    const auto it = index.constFind(text);
    if (it != index.constEnd()) return *it;
    const auto at = uint32_t(texts.size());
    texts.push_back(text);
    index.insert(text, at);
    return at;
}

void ScannedFiles::add(const QString& path, const QString& target, const QString& ident, const QString& copy,
    std::shared_ptr<OpenedSource> opened)
{
    // The index is taken before the file is pushed, so m_opened stays sorted by it, as the binary
    // search in takeOpened needs.
    if (opened) m_opened.emplace_back(uint32_t(m_files.size()), std::move(opened));
    // The folder keeps its separator, so that folder and name give the path back exactly. A name that UTF-8
    // cannot give back (a lone surrogate) is kept whole as a folder of its own, with an empty name.
    qsizetype cut = path.lastIndexOf(u'/') + 1;
    const QStringView name = QStringView(path).mid(cut);
    if (name.isValidUtf16())
        m_names.append(name.toUtf8());
    else
        cut = path.size();
    const Place place {m_folders.of(path.left(cut)), m_targets.of(target), m_idents.of(ident), m_copies.of(copy)};
    const auto [at, added] = m_placeIndex.try_emplace(place, uint32_t(m_places.size()));
    if (added) m_places.push_back(place);
    // Names "a.ds2" and "bc.ds2" store the ends 5 and 11, so the second name is bytes 5 to 11.
    m_files.push_back({uint32_t(m_names.size()), at->second});
    if (!copy.isEmpty()) m_anyCopy = true;
}

void ScannedFiles::clearCopies()
{
    const uint32_t none = m_copies.of(QString());
    // Files refer to places by position, so rewriting the places reaches every file; places that
    // become equal may stay side by side.
    for (Place& place : m_places) place[3] = none;
    m_anyCopy = false;
}

void ScannedFiles::finish()
{
    for (Table* table : {&m_folders, &m_targets, &m_idents, &m_copies}) {
        table->index = {};
        table->texts.shrink_to_fit();
    }
    m_placeIndex.clear();
    m_places.shrink_to_fit();
    m_names.squeeze();
    m_files.shrink_to_fit();
}

ScannedFiles::Lists ScannedFiles::lists(size_t begin, size_t end) const
{
    end = std::min(end, m_files.size());
    Lists out;
    if (begin >= end) return out;
    const size_t n = end - begin;
    for (CFiles* list : {&out.idents, &out.sources, &out.targets}) list->reserve(n);
    if (m_anyCopy) out.copies.reserve(n);
    for (size_t i = begin; i < end; ++i) {
        const File& file = m_files[i];
        // The first file has no predecessor, so its name starts at 0.
        const uint32_t start = i ? m_files[i - 1].nameEnd : 0;
        const Place& place = m_places[file.place];
        const QString& folder = m_folders.texts[place[0]];
        const QByteArrayView name = QByteArrayView(m_names).sliced(start, file.nameEnd - start);
        QString path;
        path.reserve(folder.size() + name.size());
        path.append(folder).append(QString::fromUtf8(name));
        out.sources.push_back(std::move(path));
        out.targets.push_back(m_targets.texts[place[1]]);
        out.idents.push_back(m_idents.texts[place[2]]);
        if (m_anyCopy) out.copies.push_back(m_copies.texts[place[3]]);
    }
    return out;
}

std::vector<std::shared_ptr<OpenedSource>> ScannedFiles::takeOpened(size_t begin, size_t end)
{
    std::vector<std::shared_ptr<OpenedSource>> out;
    end = std::min(end, m_files.size());
    const auto from = std::lower_bound(
        m_opened.begin(), m_opened.end(), begin, [](const auto& held, size_t at) { return held.first < at; });
    auto to = from;
    for (; to != m_opened.end() && to->first < end; ++to) {
        // Sized at the first hit only, so an empty result means none was held; slots without an
        // open file stay null.
        if (out.empty()) out.resize(end - begin);
        out[to->first - begin] = std::move(to->second);
    }
    m_opened.erase(from, to);
    return out;
}

void ScannedFiles::appendTo(CFiles& idents, CFiles& sources, CFiles& targets, CFiles& copies) const
{
    // The lists are this call's own, so their strings can be moved out. Without any copy folder,
    // copies gains nothing while the other three grow.
    Lists all = lists(0, size());
    auto append = [](CFiles& to, CFiles& from) {
        for (QString& text : from) to.push_back(std::move(text));
    };
    append(idents, all.idents);
    append(sources, all.sources);
    append(targets, all.targets);
    append(copies, all.copies);
}
