#pragma once
// The numbered inserts of the Windows message formatter: "%1" ... "%99" take the inserts in order, and a
// printf conversion may follow between exclamation marks ("%1!04x!"). Escapes: "%%" percent, "%n" line
// break (CR LF), "%r" CR, "%t" tab, "%0" ends the text, "%." "%!" "% " the character itself.
// Inserts are typed values, never formats: their text is copied as it is.
#include <QString>
#include <QVariantList>

namespace platform {

// Conversions allowed between the exclamation marks: flags "-+ #0", a width and a precision in digits, the
// length prefixes h, l, ll, I32, I64, w, and one of d i u x X o c s S. Anything else (a '*' width, %n ...)
// is not a conversion: the insert is then copied as written in the text.
QString formatMessage(const QString& format, const QVariantList& inserts);

} // namespace platform
