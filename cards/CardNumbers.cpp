/*
 * Both LeadingInt overloads feed one template parser, each through a lambda that returns the
 * character at an index as an int, so UTF-16 text and raw bytes follow the same rules. Text
 * without leading digits gives 0.
 */
#include "cards/CardNumbers.h"

#include <limits>

namespace CardNumbers {

namespace {
template<class Text, class CharOf> int32_t parse(const Text& t, CharOf charOf)
{
    qsizetype i = 0;
    const qsizetype n = t.size();
    while (i < n && (charOf(i) == ' ' || (charOf(i) >= '\t' && charOf(i) <= '\r'))) ++i;
    bool negative = false;
    if (i < n && (charOf(i) == '+' || charOf(i) == '-')) negative = charOf(i++) == '-';
    int64_t value = 0;
    // 2^31, the magnitude of the smallest int32_t. Capping there keeps value * 10 + 9 well inside
    // int64_t.
    constexpr int64_t limit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    for (; i < n && charOf(i) >= '0' && charOf(i) <= '9'; ++i) {
        value = value * 10 + (charOf(i) - '0');
        if (value > limit) value = limit; // saturate, and keep reading the digits cheaply
    }
    // "-2147483648" reaches the limit and comes out exact, while "2147483648" becomes 2147483647.
    if (negative) return value >= limit ? std::numeric_limits<int32_t>::min() : int32_t(-value);
    return value >= limit ? std::numeric_limits<int32_t>::max() : int32_t(value);
}
} // namespace

int32_t LeadingInt(QStringView text)
{
    return parse(text, [&](qsizetype i) { return int(text[i].unicode()); });
}

int32_t LeadingInt(QByteArrayView bytes)
{
    return parse(bytes, [&](qsizetype i) { return int(static_cast<unsigned char>(bytes[i])); });
}

} // namespace CardNumbers
