#pragma once
// Writing a record's section without undoing other workstations' changes: a record remembers what it
// last read or wrote (its baseline) and a write sends only the keys that differ from it. A key the file
// did not have when the record was read is written while it is still missing or when the record changed
// it, and only keys the file had are removed.
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace platform {
class IniFile;
}

namespace users {

struct SectionEntry
{
    QString key;
    QString value;
    // Non-zero for a flag word that every workstation changes: the bits this record holds. A write sets
    // only the bits that differ from the baseline, over the value in the file under the lock.
    quint32 flagBits = 0;
};
using SectionEntries = std::vector<SectionEntry>;

class SectionBaseline
{
public:
    // Forgets everything: the next write sends every key.
    void clear();
    bool isEmpty() const { return m_written.isEmpty() && m_fileKeys.isEmpty(); }
    // The record as read: the keys present in the file's section, and the entries the record would
    // write for what it read.
    void set(const QSet<QString>& foldedFileKeys, const SectionEntries& entries);
    const QSet<QString>& fileKeys() const { return m_fileKeys; }
    bool hadKey(const QString& key) const { return m_fileKeys.contains(key.toLower()); }
    std::optional<QString> written(const QString& key) const;

    // Applies the changes to the section inside the caller's open transaction on ini. obsolete names
    // (folded) keys of the file the record no longer writes and that are to be removed. A section the
    // file does not hold is written whole. Updates the baseline to the new state (call commit() after
    // the transaction committed, or discard the returned state).
    struct Pending
    {
        QSet<QString> fileKeys;
        QHash<QString, QString> written;
    };
    bool apply(platform::IniFile& ini, const QString& section, const SectionEntries& desired,
        const std::function<bool(const QString& foldedKey)>& obsolete, Pending* out) const;
    void commit(Pending&& pending);

private:
    QSet<QString> m_fileKeys; // folded
    QHash<QString, QString> m_written; // folded key -> value
};

} // namespace users
