#pragma once
// File names against a shell pattern ('*' any run of characters, '?' one), case-insensitive as a folder
// listing's name filter is, without the regular expression such a filter builds for each listing.
#include <QDir>
#include <QString>
#include <QStringList>

namespace platform {

bool nameMatches(QStringView name, QStringView pattern);
// The entries of dir (filters and sort as QDir::entryList) whose names match pattern.
QStringList matchingEntries(
    const QDir& dir, QStringView pattern, QDir::Filters filters, QDir::SortFlags sort = QDir::NoSort);

} // namespace platform
