/*
 * Turns an edited list into a new version of one section of an ini file. Both public writers check
 * and trim their entries first, then hand an edit function to rewrite, which opens the
 * transaction, reads the section's lines, calls the function on them and writes the result if it
 * differs. The merge therefore works on the lines read inside the transaction, not on those an
 * editor loaded earlier.
 */
#include "users/SelectLists.h"

#include "platform/IniFile.h"
#include "users/UserContainer.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <functional>

namespace users {

namespace {

bool containsFolded(const QStringList& list, const QString& entry)
{
    return list.contains(entry, Qt::CaseInsensitive);
}

QString cleaned(const QString& entry, int maxLength)
{
    const QString t = entry.trimmed();
    // The cut can leave a blank at the new end, hence the second trim: with a limit of 4, "abc
    // def" becomes "abc".
    return maxLength > 0 ? UserContainer::CutToCharacters(t, unsigned(maxLength)).toString().trimmed() : t;
}

bool refused(const QString& entry, QString* error)
{
    if (error) *error = QStringLiteral("\"%1\" cannot be an entry of the list").arg(entry);
    return false;
}

bool rewrite(platform::IniFile& ini, const QString& section,
    const std::function<QStringList(const QStringList& held)>& edit, QString* error)
{
    auto fail = [&](const QString& text) {
        if (error) *error = text;
        return false;
    };
    platform::IniFile::Transaction t(ini);
    if (!t.isActive()) return fail(t.errorString());
    const QStringList held = t->sectionLines(section);
    const QStringList next = edit(held);
    // Unchanged: nothing written (a commit without a change writes nothing, and ends a joined
    // transaction without dooming the caller's).
    if (next != held) {
        // Tested only when there is something to write, so a change without effect succeeds on a
        // read-only file too.
        if (!selectFileWritable(ini.path(), error)) return false;
        if (!t->writeSection(section, next)) return fail(t->errorString());
    }
    if (!t.commit()) return fail(t.errorString());
    return true;
}

} // namespace

bool selectFileWritable(const QString& path, QString* error)
{
    // The new version would be renamed over a file its owner made read-only: a shared group file is
    // protected that way on purpose.
    // No write bit at all is read-only also for a process that could write it anyway.
    struct stat st
    { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return true; // missing: written new
    // The mask covers owner, group and others: mode 0444 is refused even for root, while 0644
    // passes it and then depends on this process's own rights.
    if ((st.st_mode & 0222) != 0 && QFileInfo(path).isWritable()) return true;
    if (error) *error = QStringLiteral("the file is read-only");
    return false;
}

ListChanges ListChanges::between(const QStringList& before, const QStringList& after)
{
    ListChanges c;
    // From "Letter", "Memo" to "letter", "Report" only Report is added and only Memo removed. The
    // second test drops repeats.
    for (const QString& e : after)
        if (!containsFolded(before, e) && !containsFolded(c.added, e)) c.added << e;
    for (const QString& e : before)
        if (!containsFolded(after, e) && !containsFolded(c.removed, e)) c.removed << e;
    return c;
}

QStringList applyListChanges(const QStringList& held, const ListChanges& changes, int maxLength)
{
    QStringList out, shown;
    for (const QString& e : held) {
        // The comparison uses the shown form, but out gets the entry as held, so an overlong one
        // that stays is not shortened.
        if (containsFolded(changes.removed, cleaned(e, maxLength))) continue;
        out << e;
        shown << cleaned(e, maxLength);
    }
    for (const QString& e : changes.added)
        if (!containsFolded(shown, e)) {
            out << e;
            // Remembered here too, so a repeat within the added entries goes in once.
            shown << e;
        }
    return out;
}

bool validListEntry(const QString& entry)
{
    const QString t = entry.trimmed();
    if (t.isEmpty() || t.startsWith(u'[') || t.startsWith(u';') || t.startsWith(u'=')) return false;
    return !t.contains(u'\r') && !t.contains(u'\n') && !t.contains(QChar(0));
}

bool applySelectListChanges(
    platform::IniFile& ini, const QString& section, const ListChanges& changes, int maxLength, QString* error)
{
    if (changes.isEmpty()) return true;
    ListChanges clean;
    for (const QString& e : changes.added) {
        // One bad entry refuses the whole change before the transaction opens.
        if (!validListEntry(e)) return refused(e, error);
        clean.added << cleaned(e, maxLength);
    }
    for (const QString& e : changes.removed) clean.removed << e.trimmed();
    return rewrite(
        ini, section, [&](const QStringList& held) { return applyListChanges(held, clean, maxLength); }, error);
}

bool writeSelectList(
    platform::IniFile& ini, const QString& section, const QStringList& entries, int maxLength, QString* error)
{
    QStringList lines;
    for (const QString& e : entries) {
        // Skipped before the check, which would refuse a blank entry.
        if (e.trimmed().isEmpty()) continue;
        if (!validListEntry(e)) return refused(e, error);
        lines << cleaned(e, maxLength);
    }
    return rewrite(
        ini, section, [&](const QStringList&) { return lines; }, error);
}

} // namespace users
