#pragma once
// A tagged number: a signed or unsigned 32-bit integer or a double, converted between the three with
// saturation. The numeric edit keeps its value and its bounds in it.
#include <QtGlobal>

class CNumberValue
{
public:
    enum Type : int { Invalid = 0, Signed = 1, Unsigned = 2, Double = 3 };

    explicit CNumberValue(Type type = Invalid);
    CNumberValue(qint32 value);
    CNumberValue(quint32 value);
    CNumberValue(double value);

    int GetType() const;

    qint32 AsLong() const { return AsInt(); }
    qint32 AsInt() const;
    quint32 AsUnsigned() const { return AsUInt(); }
    quint32 AsUInt() const;
    double AsDouble() const;

    // Types 1 to 3: becomes a value of that type made from source. Type 0: keeps its own type and takes
    // the source's value through the matching conversion (an invalid value takes the whole source).
    CNumberValue& Convert(const CNumberValue& source, int type = Invalid);
    // The smallest and the largest value of its type.
    void SetMin();
    void SetMax();
    // For a value a conversion overflowed to: -1 at the bottom, 1 at the top (infinities become the
    // largest finite doubles), else 0.
    int CheckOverflow();
    // -1 below lower, 1 above upper, 0 inside; with store a value outside becomes the bound it crossed.
    // A double that is not a number counts as below.
    int ClampToRange(const CNumberValue& lower, const CNumberValue& upper, bool store);

    bool operator==(const CNumberValue& other) const;

private:
    union {
        qint32 i;
        quint32 u;
        double d;
        quint64 raw;
    } m_value;
    int m_type = Invalid;
};
