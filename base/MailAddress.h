#pragma once
// Mail addresses taken from settings, dialogs and dictation headers are outside data.
#include <QString>

namespace Utils {

// One plain address: not empty, no blanks or controls (CR, LF, NUL ...), no ",", ";", "<", ">", so it can
// name neither a list nor a further header line. Leading and trailing blanks are ignored.
bool IsPlainMailAddress(const QString& address);

} // namespace Utils
