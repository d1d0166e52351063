#pragma once
// Finding the entry of a list that stands for a name the user stored earlier (a speaker, a receiver, an
// engine user). Names are compared without regard to case.
#include <QString>

class QComboBox;

namespace speech {

// The index of the entry for name; -1 when there is none or name is empty. An entry equal to name wins,
// so a stored "Ann" never becomes "Anna"; otherwise the first entry that begins with name (for a name no
// longer listed whole). Both looks run from the entry after `after` to the end, then from the top,
// wrapping around; an `after` of -1 looks from the top.
int FindStoredEntry(const QComboBox& list, const QString& name, int after = -1);

} // namespace speech
