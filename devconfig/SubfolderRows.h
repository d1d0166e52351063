#pragma once
// The rows of the recorder subfolder list: the six lettered folders every recorder has (A to F) and the
// named subfolders of the office. Names come first in case-insensitive order, then the letters.
#include <QString>

namespace devconfig {

inline constexpr int kFixedSubfolders = 6;
inline constexpr int kMaxNamedSubfolders = 26;

// One character that is a letter from A to F in either case.
bool IsFixedSubfolder(const QString& row);
// The row order of the list.
bool SubfolderRowLess(const QString& a, const QString& b);
// Rows of the same kind that are equal ignoring case.
bool SameSubfolderRow(const QString& a, const QString& b);

} // namespace devconfig
