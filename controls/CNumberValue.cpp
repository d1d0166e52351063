/*
 * Holds one number as a type tag plus a union and converts it between signed, unsigned and double
 * by saturating rather than wrapping. The As functions read the union member the tag selects, and
 * Convert builds on them to change or keep the tag. The limit, overflow and range functions then
 * work in the value's own type. The tag is read through GetType, so an invalid value converts to
 * zero and is never reported as out of range.
 */
#include "controls/CNumberValue.h"

#include <cmath>
#include <limits>

namespace {
constexpr double kMaxDouble = std::numeric_limits<double>::max();
}

CNumberValue::CNumberValue(Type type)
    : m_type(type)
{
    // Clears all eight bytes, so whichever member the tag selects reads as zero.
    m_value.raw = 0;
}

CNumberValue::CNumberValue(qint32 value)
    : m_type(Signed)
{
    m_value.raw = 0;
    m_value.i = value;
}

CNumberValue::CNumberValue(quint32 value)
    : m_type(Unsigned)
{
    m_value.raw = 0;
    m_value.u = value;
}

CNumberValue::CNumberValue(double value)
    : m_type(Double)
{
    m_value.d = value;
}

int CNumberValue::GetType() const
{
    // A tag outside the enum counts as Invalid, which sends the switches on it to their default
    // branch.
    return m_type >= Invalid && m_type <= Double ? m_type : Invalid;
}

qint32 CNumberValue::AsInt() const
{
    switch (GetType()) {
    case Signed: return m_value.i;
    case Unsigned: return m_value.u > 0x7FFFFFFFu ? 0x7FFFFFFF : qint32(m_value.u);
    case Double:
        // NaN is tested first because it fails every ordered comparison and would reach the cast,
        // which is undefined for it. It becomes the minimum, which CheckOverflow then reports as
        // -1. Values in range are truncated: 2.9 gives 2.
        if (std::isnan(m_value.d) || m_value.d < -2147483648.0) return std::numeric_limits<qint32>::min();
        if (m_value.d > 2147483647.0) return std::numeric_limits<qint32>::max();
        return qint32(m_value.d);
    default: return 0;
    }
}

quint32 CNumberValue::AsUInt() const
{
    switch (GetType()) {
    // A negative number stops at 0: -5 gives 0, not 4294967291.
    case Signed: return m_value.i < 0 ? 0u : quint32(m_value.i);
    case Unsigned: return m_value.u;
    case Double:
        if (std::isnan(m_value.d) || m_value.d < 0.0) return 0u;
        if (m_value.d > 4294967295.0) return 0xFFFFFFFFu;
        return quint32(m_value.d);
    default: return 0u;
    }
}

double CNumberValue::AsDouble() const
{
    switch (GetType()) {
    case Signed: return m_value.i;
    case Unsigned: return m_value.u;
    case Double: return m_value.d;
    default: return 0.0;
    }
}

CNumberValue& CNumberValue::Convert(const CNumberValue& source, int type)
{
    switch (type) {
    case Signed: *this = CNumberValue(source.AsInt()); break;
    case Unsigned: *this = CNumberValue(source.AsUInt()); break;
    case Double: *this = CNumberValue(source.AsDouble()); break;
    // The tag stays: an Unsigned value taking Signed -5 remains Unsigned and holds 0.
    default:
        switch (GetType()) {
        case Signed: m_value.i = source.AsInt(); break;
        case Unsigned: m_value.u = source.AsUInt(); break;
        case Double: m_value.d = source.AsDouble(); break;
        default: *this = source; break;
        }
        break;
    }
    return *this;
}

void CNumberValue::SetMin()
{
    switch (GetType()) {
    case Signed: m_value.i = std::numeric_limits<qint32>::min(); break;
    case Unsigned: m_value.u = 0; break;
    case Double: m_value.d = -kMaxDouble; break;
    default: break;
    }
}

void CNumberValue::SetMax()
{
    switch (GetType()) {
    case Signed: m_value.i = std::numeric_limits<qint32>::max(); break;
    case Unsigned: m_value.u = 0xFFFFFFFFu; break;
    case Double: m_value.d = kMaxDouble; break;
    default: break;
    }
}

// Saturation leaves no flag, so the type's limit itself stands for overflow, and a value that was
// 2147483647 from the start also gives 1. Unsigned reports the top only; 0 returns 0.
int CNumberValue::CheckOverflow()
{
    switch (GetType()) {
    case Signed:
        if (m_value.i == std::numeric_limits<qint32>::min()) return -1;
        if (m_value.i == std::numeric_limits<qint32>::max()) return 1;
        return 0;
    case Unsigned: return m_value.u == 0xFFFFFFFFu ? 1 : 0;
    case Double:
        if (m_value.d == -HUGE_VAL) {
            // Storing the finite limit means a second call returns 0, unlike the integer cases.
            m_value.d = -kMaxDouble;
            return -1;
        }
        if (m_value.d == HUGE_VAL) {
            m_value.d = kMaxDouble;
            return 1;
        }
        return 0;
    default: return 0;
    }
}

int CNumberValue::ClampToRange(const CNumberValue& lower, const CNumberValue& upper, bool store)
{
    switch (GetType()) {
    case Signed: {
        const qint32 lo = lower.AsInt(), hi = upper.AsInt();
        if (m_value.i < lo) {
            if (store) m_value.i = lo;
            return -1;
        }
        if (m_value.i > hi) {
            if (store) m_value.i = hi;
            return 1;
        }
        return 0;
    }
    case Unsigned: {
        // The bounds are converted to this type first: a Signed lower bound of -10 becomes 0 and
        // excludes nothing.
        const quint32 lo = lower.AsUInt(), hi = upper.AsUInt();
        if (m_value.u < lo) {
            if (store) m_value.u = lo;
            return -1;
        }
        if (m_value.u > hi) {
            if (store) m_value.u = hi;
            return 1;
        }
        return 0;
    }
    case Double: {
        const double lo = lower.AsDouble(), hi = upper.AsDouble();
        // Not a number is never a value inside the bounds.
        if (std::isnan(m_value.d) || m_value.d == -HUGE_VAL || m_value.d < lo) {
            if (store) m_value.d = lo;
            return -1;
        }
        if (m_value.d == HUGE_VAL || m_value.d > hi) {
            if (store) m_value.d = hi;
            return 1;
        }
        return 0;
    }
    default: return 0;
    }
}

bool CNumberValue::operator==(const CNumberValue& other) const
{
    if (GetType() != other.GetType()) return false;
    switch (GetType()) {
    case Signed: return m_value.i == other.m_value.i;
    case Unsigned: return m_value.u == other.m_value.u;
    // NaN differs from itself under ==, so two NaNs are matched explicitly.
    case Double: return m_value.d == other.m_value.d || (std::isnan(m_value.d) && std::isnan(other.m_value.d));
    default: return true;
    }
}
