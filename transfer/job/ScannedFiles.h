#pragma once
// The files a scan accepted, held for the whole move of an entry in a compact form: a long card's paths,
// destinations, idents and backup-copy folders would otherwise cost four strings a file for the whole run.
// Each file keeps its name in one shared buffer (UTF-8: a card's names are mostly ASCII) and one index into
// the table of the distinct places met (folder, destination, ident and backup-copy folder, each an index
// into a table of the distinct texts): 8 bytes and its name's. A slice's parallel lists are made when the
// slice moves.
#include "base/CFiles.h"
#include "base/CopyEngine.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class ScannedFiles
{
public:
    // The parallel lists of files [begin, end): copies stays empty when no file has a backup-copy folder.
    struct Lists
    {
        CFiles idents, sources, targets, copies;
    };

    // opened: the file as the scan holds it open for its copy (null: none).
    void add(const QString& path, const QString& target, const QString& ident, const QString& copy,
        std::shared_ptr<OpenedSource> opened = nullptr);
    // No file has a backup-copy folder any more (the user declined to choose one).
    void clearCopies();
    // Drops what only adding needs and the room growth left over.
    void finish();

    size_t size() const { return m_files.size(); }
    bool empty() const { return m_files.empty(); }
    bool anyCopy() const { return m_anyCopy; }
    // Each destination once, in the order first met.
    const std::vector<QString>& targets() const { return m_targets.texts; }
    Lists lists(size_t begin, size_t end) const;
    // The files [begin, end) as the scan holds them open, one per file (null: none), handed over: none
    // of them stays held here. Empty when none is.
    std::vector<std::shared_ptr<OpenedSource>> takeOpened(size_t begin, size_t end);
    // Appends this scan's lists to the four lists (copies only when a file has a backup-copy folder).
    void appendTo(CFiles& idents, CFiles& sources, CFiles& targets, CFiles& copies) const;

private:
    struct Table
    {
        std::vector<QString> texts;
        QHash<QString, uint32_t> index;
        uint32_t of(const QString& text);
    };
    // Indexes into the tables of folders, destinations, idents and backup-copy folders.
    using Place = std::array<uint32_t, 4>;
    struct File
    {
        uint32_t nameEnd; // in m_names; the name starts where the previous file's ends
        uint32_t place;
    };
    QByteArray m_names;
    std::vector<File> m_files;
    std::vector<Place> m_places;
    std::map<Place, uint32_t> m_placeIndex; // while adding
    Table m_folders, m_targets, m_idents, m_copies;
    // The files held open, by index, in order: only as many as descriptors are to spare.
    std::vector<std::pair<uint32_t, std::shared_ptr<OpenedSource>>> m_opened;
    bool m_anyCopy = false;
};
