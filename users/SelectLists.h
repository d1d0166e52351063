#pragma once
// The lists of the group definition file (work types, groups, categories, device subfolder names) edited
// by several administrators at once: an editor keeps what it added and removed, and a write applies only
// that to the list as the file holds it under the lock, so another workstation's change made meanwhile
// stays. Entries compare without regard to case.
#include <QString>
#include <QStringList>

namespace platform {
class IniFile;
}

namespace users {

struct ListChanges
{
    QStringList added;
    QStringList removed;

    bool isEmpty() const { return added.isEmpty() && removed.isEmpty(); }
    // What turns before into after: the entries of after that before lacks, and those of before that
    // after lacks.
    static ListChanges between(const QStringList& before, const QStringList& after);
};

// held without the entries removed, then the added ones it does not hold yet, in their order. An entry
// held is compared as a reader shows it: trimmed and cut to maxLength characters (0: no limit).
QStringList applyListChanges(const QStringList& held, const ListChanges& changes, int maxLength = 0);

// A list entry that can be a line of its section: not blank, no line break or NUL, not starting with "["
// (a header), ";" (a comment) or "=".
bool validListEntry(const QString& entry);

// False, with the reason in error, when the file exists and this process may not write it (which the
// replace of a new version would otherwise pass over).
bool selectFileWritable(const QString& path, QString* error = nullptr);

// Applies the changes to the section's entries as the file holds them now, in one transaction (or the
// caller's open one on this thread); the other sections and the rest of the file keep every byte. Added
// entries are trimmed and cut to maxLength characters (0: no limit). Writes nothing when the section
// would stay as it is. False, with the reason in error, when the file could not be locked, read or
// written, or an entry cannot be a line.
bool applySelectListChanges(platform::IniFile& ini, const QString& section, const ListChanges& changes, int maxLength,
    QString* error = nullptr);
// The section becomes exactly these entries (blank ones left out), the same way.
bool writeSelectList(platform::IniFile& ini, const QString& section, const QStringList& entries, int maxLength,
    QString* error = nullptr);

} // namespace users
