/*
 * Keeps the level as given and derives the bar value from it, so that a new exponent can be
 * applied to the current level. Setup runs from the constructor and again on PreSubclassWindow,
 * which rebuilds range, colours and mask and sets the level to 0 but leaves the exponent.
 */
#include "audio/CPeekOMeter.h"

#include "controls/CRgnX.h"

#include <QApplication>
#include <QPalette>

#include <algorithm>
#include <cmath>

CPeekOMeter::CPeekOMeter(QWidget* parent)
    : CProgressCtrlX(parent)
{
    // A meter made in code looks like one taken over from a template; a changed style takes effect on
    // PreSubclassWindow or SetVert.
    PreSubclassWindow();
}

CPeekOMeter::~CPeekOMeter() = default;

int CPeekOMeter::BarValue(double level, double exponent)
{
    if (!(level > 0)) return 0; // also NaN
    // Level 50 gives 5000 at exponent 1 and 2500 at exponent 2. Adding just under a half before
    // the cut rounds to the nearest step; above 100 percent the clamp holds the bar at 10000.
    const double bar = std::pow(level * 0.01, exponent) * kBarMax + 0.499999;
    return int(std::clamp(std::trunc(bar), 0.0, double(kBarMax)));
}

void CPeekOMeter::SetPos(double level)
{
    if (!(level >= 0)) level = 0;
    m_level = level;
    CProgress::SetPos(BarValue(level, m_exponent));
    update();
}

void CPeekOMeter::SetExp(double exponent)
{
    // Negated so that NaN is refused too.
    if (!(exponent >= 0.1)) return;
    m_exponent = exponent;
    SetPos(m_level);
}

void CPeekOMeter::SetVert(bool vertical)
{
    if (vertical != GetVert()) _SetVert(vertical);
}

void CPeekOMeter::_SetVert(bool vertical)
{
    if (vertical)
        ModifyPaintStyle(0, PBS_VERTICAL);
    else
        ModifyPaintStyle(PBS_VERTICAL, 0);
    const int direction = vertical ? CGradient::BottomToTop : CGradient::LeftToRight;
    if (this->direction() != direction) setDirection(direction);
    if (!(GetPaintStyle() & PBS_SMOOTH)) {
        CRgnX segments;
        if (segments.CreateFromBitmap(
                vertical ? kVerticalSegments : kHorizontalSegments, qRgb(255, 255, 255), qRgb(16, 16, 16)))
            SetRgn(QRegion(segments));
        else
            SetRgn(std::nullopt);
    } else {
        SetRgn(std::nullopt);
    }
    update();
}

void CPeekOMeter::PreSubclassWindow()
{
    CProgressCtrlX::PreSubclassWindow();
    SetRange32(0, kBarMax);
    update();
    SetBackgroundColor(QApplication::palette().color(QPalette::Dark));
    ClearCache();
    const QRgb teal = qRgb(0, 130, 130), green = qRgb(30, 255, 30), yellow = qRgb(255, 230, 0), red = qRgb(255, 0, 0);
    SetColors({teal, teal, green, green, green, green, green, green, yellow, yellow, red, red});
    // SetVert would return at once here, as the direction has not changed, and leave the mask
    // unset.
    _SetVert(GetVert());
    SetPos(0.0);
}
