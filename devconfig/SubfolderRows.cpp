/*
 * Sorts rows into lettered folders and names, orders them and tells when two are the same; the
 * kind is settled first, so text is compared only within one kind.
 */
#include "devconfig/SubfolderRows.h"

namespace devconfig {

bool IsFixedSubfolder(const QString& row)
{
    if (row.size() != 1) return false;
    const QChar c = row[0].toUpper();
    // Six letters put the bound at 'G': "f" passes, "G" is a name.
    return c >= u'A' && c.unicode() < u'A' + kFixedSubfolders;
}

bool SubfolderRowLess(const QString& a, const QString& b)
{
    const bool fa = IsFixedSubfolder(a), fb = IsFixedSubfolder(b);
    if (fa != fb) return fb; // a name before a letter
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

bool SameSubfolderRow(const QString& a, const QString& b)
{
    return IsFixedSubfolder(a) == IsFixedSubfolder(b) && a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace devconfig
