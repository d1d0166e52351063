/*
 * Maps classic font values onto QFont: 90 tenths become 9 points, and sizes of zero or less change
 * nothing.
 */
#include "controls/CFontEx.h"

CFontEx::CFontEx()
{
    setFamily(QStringLiteral("MS Shell Dlg"));
    setPixelSize(10);
}

void CFontEx::SetWeight(int lfWeight)
{
    setWeight(lfWeight <= 0 ? QFont::Normal : QFont::Weight(qBound(100, lfWeight, 900)));
}

void CFontEx::SetPointSize(int tenths)
{
    if (tenths > 0) setPointSizeF(tenths / 10.0);
}
