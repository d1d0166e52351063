/*
 * Matches a whole name against a wildcard pattern in one loop with a single fallback point, and
 * uses that to thin out a folder listing that Qt has already filtered and sorted.
 */
#include "platform/NameMatch.h"

namespace platform {

bool nameMatches(QStringView name, QStringView pattern)
{
    // Greedy with one point to return to: the last '*' takes one more character when the rest fails.
    qsizetype n = 0, p = 0, star = -1, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || pattern[p].toCaseFolded() == name[n].toCaseFolded())) {
            ++p;
            ++n;
        } else if (star >= 0) {
            // For "aab" against "*ab", 'b' fails at n = 1, so p goes back to 1 and n to 1, and the
            // rest matches.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

QStringList matchingEntries(const QDir& dir, QStringView pattern, QDir::Filters filters, QDir::SortFlags sort)
{
    QStringList names = dir.entryList(filters, sort);
    names.removeIf([pattern](const QString& name) { return !nameMatches(name, pattern); });
    return names;
}

} // namespace platform
