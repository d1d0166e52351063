/*
 * Walks a combo box once around, returning an equal entry at once and keeping the first prefix
 * match as the fallback.
 */
#include "speech/StoredEntry.h"

#include <QComboBox>

namespace speech {

int FindStoredEntry(const QComboBox& list, const QString& name, int after)
{
    const int count = list.count();
    if (name.isEmpty() || count == 0) return -1;
    // With 5 entries, after 3 gives the order 4, 0, 1, 2, 3; after 5 starts at 0.
    const int first = after < 0 || after >= count ? 0 : after + 1;
    int prefix = -1;
    for (int n = 0; n < count; ++n) {
        const int i = (first + n) % count;
        const QString entry = list.itemText(i);
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return i;
        if (prefix < 0 && entry.startsWith(name, Qt::CaseInsensitive)) prefix = i;
    }
    return prefix;
}

} // namespace speech
