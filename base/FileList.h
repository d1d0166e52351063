#pragma once
// The list type that folder scans and file-operation jobs take and fill: an ordered list of paths.
// Only the vector operations (size, indexing, push_back, clear, iteration) are used.
#include <QStringList>

using FileList = QStringList;
