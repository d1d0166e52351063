/*
 * Weighs the digits by their distance from the end and returns what the sum lacks to a multiple of
 * ten.
 */
#include "base/Gs1CheckDigit.h"

namespace Utils {

int Gs1CheckDigit(QStringView digits)
{
    if (digits.isEmpty()) return -1;
    int sum = 0;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = digits[i].unicode();
        if (c < u'0' || c > u'9') return -1;
        sum += (c - u'0') * (((n - 1 - i) % 2 == 0) ? 3 : 1);
    }
    // "12" sums to 1 + 6 = 7 and gives 3; the outer remainder turns 10 into 0.
    return (10 - sum % 10) % 10;
}

} // namespace Utils
