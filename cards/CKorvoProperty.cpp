/*
 * Cuts one property's part out of a stored configuration value and puts a new part back while
 * keeping the rest. The row's field has two meanings: for numbers it is a bit mask, for texts the
 * 1-based number of a segment between separators. Numeric texts pass through ParseLong before the
 * mask is applied, while string texts go through findSegment. No method changes the row or stores
 * anything; the caller supplies the old value and keeps the result.
 */
#include "cards/CKorvoProperty.h"

#include "base/ComException.h"

#include <QList>

#include <bit>
#include <limits>

namespace {

// One character at i, a surrogate pair taken whole, so a separator never splits one.
char32_t codePointAt(const QString& text, qsizetype i, qsizetype& length)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        length = 2;
        return QChar::surrogateToUcs4(c, text[i + 1]);
    }
    length = 1;
    return c.unicode();
}

// Where the run of characters that are not separators, starting at from, ends.
qsizetype spanEnd(const QString& text, qsizetype from, const QList<uint>& separators)
{
    qsizetype i = from;
    while (i < text.size()) {
        qsizetype length = 1;
        const char32_t cp = codePointAt(text, i, length);
        if (separators.contains(uint(cp))) break;
        i += length;
    }
    return i;
}

// A half-open range from begin to end; found tells an empty segment from a missing one.
struct Segment
{
    bool found = false;
    qsizetype begin = 0;
    qsizetype end = 0;
};

// The n-th (1-based) segment of the text; empty segments count, and a separator at the very end
// opens no further segment.
Segment findSegment(const QString& text, int n, const QString& separators)
{
    QList<uint> seps;
    for (qsizetype i = 0, length = 1; i < separators.size(); i += length)
        seps << uint(codePointAt(separators, i, length));
    qsizetype pos = 0;
    while (n > 0) {
        if (pos >= text.size()) return {};
        const qsizetype end = spanEnd(text, pos, seps);
        // With "a;;b" and separator ";", n = 2 gives the empty range 2 to 2 and n = 3 gives 3 to
        // 4. In "a;" segment 2 does not exist, and an empty text has not even a first one.
        if (--n == 0) return {true, pos, end};
        if (end >= text.size()) return {};
        qsizetype length = 1;
        codePointAt(text, end, length);
        pos = end + length;
    }
    return {};
}

} // namespace

quint32 CKorvoProperty::UnpackNumeric(quint32 value, IniValueFields mask)
{
    const quint32 bits = quint32(mask);
    // For 0 countr_zero yields 32, and shifting a 32-bit value that far is undefined.
    if (bits == 0) return 0; // nothing selected (the terminator row's field)
    const int shift = std::countr_zero(bits);
    return (value >> shift) & (bits >> shift);
}

quint32 CKorvoProperty::PackNumeric(quint32 iniValue, IniValueFields mask, quint32 propertyValue)
{
    const quint32 bits = quint32(mask);
    if (bits == 0) return iniValue;
    const int shift = std::countr_zero(bits);
    // Bits that do not fit the mask are cut off: putting 0x13 into 0xA5 under mask 0xF0 gives
    // 0x35.
    return ((propertyValue << shift) & bits) | (iniValue & ~bits);
}

quint32 CKorvoProperty::UnpackNumeric(quint32 iniValue) const
{
    return UnpackNumeric(iniValue, m_Field);
}

qint32 CKorvoProperty::UnpackNumeric(const QString& iniText) const
{
    qint32 parsed = 0;
    if (!ParseLong(iniText, parsed)) {
        qint32 hr = ComResult::Ok;
        const CKorvoVariant number = Default().ConvertedTo(CKorvoVariant::Kind::Int32, &hr);
        if (hr != ComResult::Ok) AfxThrowComException(hr);
        return number.IntValue();
    }
    return qint32(UnpackNumeric(quint32(parsed), m_Field));
}

quint32 CKorvoProperty::PackNumeric(quint32 propertyValue, quint32 iniValue) const
{
    // The static overload takes the old value first, the members take the new one first; swapped
    // arguments would still compile.
    return PackNumeric(iniValue, m_Field, propertyValue);
}

quint32 CKorvoProperty::PackNumeric(quint32 propertyValue, const QString& iniText) const
{
    qint32 parsed = 0;
    if (!ParseLong(iniText, parsed)) parsed = 0;
    return PackNumeric(quint32(parsed), m_Field, propertyValue);
}

QString CKorvoProperty::UnpackString(const QString& iniText, const QString& separators) const
{
    // Fields -1 and 0 name no segment, so such rows give a null string.
    if (m_Field <= 0 || iniText.isNull()) return QString();
    const Segment segment = findSegment(iniText, m_Field, separators);
    if (!segment.found) return QString();
    return iniText.mid(segment.begin, segment.end - segment.begin);
}

QString CKorvoProperty::PackString(const QString& value, const QString& iniText, const QString& separators) const
{
    if (m_Field <= 0 || iniText.isNull()) return iniText;
    const Segment segment = findSegment(iniText, m_Field, separators);
    if (!segment.found) return iniText;
    // The value goes in as it is and must hold no separator, or later segments would change their
    // numbers. Field 2 of "1;2;3" set to "9" gives "1;9;3".
    return iniText.left(segment.begin) + value + iniText.mid(segment.end);
}

bool CKorvoProperty::ParseLong(const QString& text, qint32& value)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto blank = [](char16_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < n && blank(text[i].unicode())) ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Accumulate the magnitude in 64 bits and stop growing once past the 32-bit range.
    constexpr qint64 limit = qint64(std::numeric_limits<qint32>::max()) + 1;
    qint64 magnitude = 0;
    bool any = false;
    while (i < n && text[i].unicode() >= '0' && text[i].unicode() <= '9') {
        any = true;
        // Further digits are still consumed but no longer counted, so the 64-bit magnitude cannot
        // overflow however long the text is.
        if (magnitude <= limit) magnitude = magnitude * 10 + (text[i].unicode() - '0');
        ++i;
    }
    if (!any) {
        value = 0;
        return false;
    }
    // A magnitude equal to limit is already the 32-bit minimum when negative, but one too many
    // when positive: "2147483648" gives 2147483647.
    if (negative)
        value = magnitude >= limit ? std::numeric_limits<qint32>::min() : qint32(-magnitude);
    else
        value = magnitude >= limit ? std::numeric_limits<qint32>::max() : qint32(magnitude);
    return true;
}
