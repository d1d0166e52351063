#pragma once
// Fills printf-style conversions of a template text from the language module with values, without
// handing the text to printf: each conversion ending in one of s S c C d i o u x X e E f g G n p takes
// the next value. Text values are inserted as they are (c and C take the first character); numbers are
// written in decimal (d i u, also e E f g G p), octal (o) or hexadecimal (x X). Flags '-' and '0', a
// width and a precision (the most characters of a text) are honoured. "%%" gives one percent sign.
// %n takes its value but writes nothing. A '%' without a conversion is copied as it stands.
#include <QString>
#include <QVariant>

#include <functional>

namespace TemplateText {

// nextValue is called once per conversion, in order; it may return a QString or an integer.
QString expand(const QString& text, const std::function<QVariant()>& nextValue);
// The values in order; missing values are empty texts.
QString expand(const QString& text, const QVariantList& values);

} // namespace TemplateText
