#pragma once
// File names against a pattern ('*' any run of characters, '?' one, the rest ignoring case), as a folder
// listing's name filter and a card's file search read it, without the regular expression a filter builds.
#include <QDir>
#include <QString>
#include <QStringList>

namespace platform {

bool nameMatches(QStringView name, QStringView pattern);
// The entries of dir (filters and sort as QDir::entryList) whose names match pattern.
QStringList matchingEntries(
    const QDir& dir, QStringView pattern, QDir::Filters filters, QDir::SortFlags sort = QDir::NoSort);

} // namespace platform
