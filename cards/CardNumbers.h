#pragma once
// Numbers in recorder texts ("VERSION", firmware heads, folder and file names) read the way the
// recorders' own tools read them: leading blanks, a sign, then decimal digits up to the first other
// character. Unlike atoi, nothing overflows: a number too large for 32 bits saturates.
#include <QByteArrayView>
#include <QStringView>

#include <cstdint>

namespace CardNumbers {

int32_t LeadingInt(QStringView text);
int32_t LeadingInt(QByteArrayView bytes);

} // namespace CardNumbers
