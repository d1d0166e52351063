/*
 * Holds one value as a kind plus either a number or a text, and converts it between kinds.
 * ChangeType does the work: a text goes through parseNumber and, for an integer, on through
 * toInt32, and the object is assigned only after these have succeeded. ConvertedTo runs ChangeType
 * on a copy. Booleans are kept as -1 or 0, so their number can be handed on as it stands when the
 * target is an integer or a text.
 */
#include "cards/CKorvoVariant.h"

#include "base/ComException.h"
#include "platform/TextCodec.h"

#include <QByteArray>

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || (u >= '\t' && u <= '\r');
}

bool isDecimalDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// A text read as an automation number in its plain form: blanks around it, an optional sign, digits
// with an optional fraction and an optional exponent. Answers 0 or a failure code.
qint32 parseNumber(const QString& text, double& out)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && isBlank(text[i])) ++i;
    // Collects the spelling from_chars accepts: a leading plus is dropped because from_chars
    // refuses it, while a minus and the sign of an exponent are kept.
    QByteArray plain;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        if (text[i] == u'-') plain += '-';
        ++i;
    }
    int digits = 0;
    while (i < n && isDecimalDigit(text[i])) {
        plain += char(text[i].unicode());
        ++digits;
        ++i;
    }
    if (i < n && text[i] == u'.') {
        plain += '.';
        ++i;
        while (i < n && isDecimalDigit(text[i])) {
            plain += char(text[i].unicode());
            ++digits;
            ++i;
        }
    }
    // Digits on either side of the point are enough: "5." and ".5" pass, "." and "-" do not.
    if (digits == 0) return CKorvoVariant::TypeMismatch;
    bool negativeExponent = false;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        plain += 'e';
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-')) {
            negativeExponent = text[i] == u'-';
            plain += char(text[i].unicode());
            ++i;
        }
        int expDigits = 0;
        while (i < n && isDecimalDigit(text[i])) {
            plain += char(text[i].unicode());
            ++expDigits;
            ++i;
        }
        // An exponent mark needs digits after it, so "1e" and "1e+" are refused rather than read
        // as 1.
        if (expDigits == 0) return CKorvoVariant::TypeMismatch;
    }
    while (i < n && isBlank(text[i])) ++i;
    // Anything left after the trailing blanks makes the whole text a mismatch: "12 kg" does not
    // convert to 12.
    if (i != n) return CKorvoVariant::TypeMismatch;

    // from_chars is independent of the process locale, which Qt sets from the environment.
    const char* begin = plain.constData();
    const char* end = begin + plain.size();
    auto [ptr, ec] = std::from_chars(begin, end, out);
    // Out of range, from_chars does not write to out, so the zero is set here: "1e-999" reads as
    // 0, while "1e999" is an overflow.
    if (ec == std::errc::result_out_of_range) {
        if (!negativeExponent) return CKorvoVariant::Overflow;
        out = 0.0;
        return ComResult::Ok;
    }
    if (ec != std::errc() || ptr != end) return CKorvoVariant::TypeMismatch;
    return ComResult::Ok;
}

// A number to a 32-bit integer: halves round to the even neighbour.
qint32 toInt32(double value, qint32& out)
{
    // In the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
    const double rounded = std::nearbyint(value);
    // Tested after rounding and before the cast, which is undefined for a value that does not fit:
    // 2147483647.4 passes as 2147483647, 2147483647.5 rounds up and overflows. In this negated
    // form a NaN would be refused too.
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) return CKorvoVariant::Overflow;
    out = qint32(rounded);
    return ComResult::Ok;
}

bool sameLetters(const QString& text, const char* word)
{
    return text.compare(QLatin1StringView(word), Qt::CaseInsensitive) == 0;
}

} // namespace

CKorvoVariant::CKorvoVariant(bool value)
    : m_kind(Kind::Bool)
    , m_number(value ? -1 : 0)
{ }

CKorvoVariant::CKorvoVariant(qint32 value)
    : m_kind(Kind::Int32)
    , m_number(value)
{ }

CKorvoVariant::CKorvoVariant(const QString& text)
    : m_kind(Kind::Text)
    , m_text(text)
{ }

CKorvoVariant CKorvoVariant::FromDefault(const KorvoDefault& value)
{
    switch (value.kind) {
    case Kind::Empty: return {};
    case Kind::Bool: return CKorvoVariant(value.number != 0);
    case Kind::Int32: return CKorvoVariant(value.number);
    // A null pointer still gives the kind Text, with an empty text, and not Empty.
    case Kind::Text:
        return CKorvoVariant(
            value.text ? platform::fromWindows1252(value.text, qsizetype(std::strlen(value.text))) : QString());
    }
    return {};
}

void CKorvoVariant::Clear()
{
    m_kind = Kind::Empty;
    m_number = 0;
    m_text.clear();
}

CKorvoVariant CKorvoVariant::ConvertedTo(Kind target, qint32* result) const
{
    // The conversion runs on a copy; if it fails, the caller gets the unconverted value back and
    // can tell only by *result.
    CKorvoVariant out = *this;
    const qint32 hr = out.ChangeType(target);
    if (result) *result = hr;
    return hr == ComResult::Ok ? out : *this;
}

qint32 CKorvoVariant::ChangeType(Kind target)
{
    // The cases below rely on this return, since they name only the other kinds: an Int32 that
    // reached its own case would come out as 0.
    if (target == m_kind) return ComResult::Ok;
    switch (target) {
    case Kind::Empty: Clear(); return ComResult::Ok;

    case Kind::Bool: {
        // Stays false for Empty, which neither branch below names.
        bool value = false;
        if (m_kind == Kind::Int32) {
            value = m_number != 0;
        } else if (m_kind == Kind::Text) {
            if (sameLetters(m_text, "True") || sameLetters(m_text, "#TRUE#")) {
                value = true;
            } else if (sameLetters(m_text, "False") || sameLetters(m_text, "#FALSE#")) {
                value = false;
            } else {
                // Any other text must read as a number, and it is not rounded first: "0.4" is true
                // as a boolean although it gives 0 as an integer.
                double number = 0;
                const qint32 hr = parseNumber(m_text, number);
                if (hr != ComResult::Ok) return hr;
                value = number != 0.0;
            }
        }
        *this = CKorvoVariant(value);
        return ComResult::Ok;
    }

    case Kind::Int32: {
        qint32 value = 0;
        if (m_kind == Kind::Bool) {
            value = m_number;
        } else if (m_kind == Kind::Text) {
            double number = 0;
            qint32 hr = parseNumber(m_text, number);
            if (hr == ComResult::Ok) hr = toInt32(number, value);
            // Leaves before the assignment below, so a text that does not convert is kept.
            if (hr != ComResult::Ok) return hr;
        }
        *this = CKorvoVariant(value);
        return ComResult::Ok;
    }

    case Kind::Text: {
        // Empty becomes the empty text; a boolean its number, as no flag asks for words.
        const QString text = m_kind == Kind::Empty ? QString() : QString::number(m_number);
        *this = CKorvoVariant(text);
        return ComResult::Ok;
    }
    }
    return ComResult::Fail;
}

bool CKorvoVariant::operator==(const CKorvoVariant& other) const
{
    // Kinds are not converted for the comparison: a true boolean and the integer -1 differ,
    // although both hold -1.
    if (m_kind != other.m_kind) return false;
    if (m_kind == Kind::Text) return m_text == other.m_text;
    return m_number == other.m_number;
}
