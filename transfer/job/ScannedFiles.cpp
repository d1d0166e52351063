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

void ScannedFiles::add(const QString& path, const QString& target, const QString& ident, const QString& copy)
{
    // The folder keeps its separator, so that folder and name give the path back exactly.
    const qsizetype cut = path.lastIndexOf(u'/') + 1;
    m_names.append(QStringView(path).mid(cut));
    m_files.push_back({uint32_t(m_names.size()), m_folders.of(path.left(cut)), m_targets.of(target), m_idents.of(ident),
        m_copies.of(copy)});
    if (!copy.isEmpty()) m_anyCopy = true;
}

void ScannedFiles::clearCopies()
{
    const uint32_t none = m_copies.of(QString());
    for (File& file : m_files) file.copy = none;
    m_anyCopy = false;
}

void ScannedFiles::finish()
{
    for (Table* table : {&m_folders, &m_targets, &m_idents, &m_copies}) {
        table->index = {};
        table->texts.shrink_to_fit();
    }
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
        const uint32_t start = i ? m_files[i - 1].nameEnd : 0;
        const QString& folder = m_folders.texts[file.folder];
        QString path;
        path.reserve(folder.size() + qsizetype(file.nameEnd - start));
        path.append(folder).append(QStringView(m_names).mid(start, file.nameEnd - start));
        out.sources.push_back(std::move(path));
        out.targets.push_back(m_targets.texts[file.target]);
        out.idents.push_back(m_idents.texts[file.ident]);
        if (m_anyCopy) out.copies.push_back(m_copies.texts[file.copy]);
    }
    return out;
}

void ScannedFiles::appendTo(CFiles& idents, CFiles& sources, CFiles& targets, CFiles& copies) const
{
    Lists all = lists(0, size());
    auto append = [](CFiles& to, CFiles& from) {
        for (QString& text : from) to.push_back(std::move(text));
    };
    append(idents, all.idents);
    append(sources, all.sources);
    append(targets, all.targets);
    append(copies, all.copies);
}
