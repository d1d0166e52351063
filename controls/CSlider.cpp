/*
 * Builds a QSlider whose own tool tip slot starts empty.
 */
#include "controls/CSlider.h"

CSlider::CSlider(QWidget* parent)
    : QSlider(parent)
    , CToolTipExtender(0)
{ }
