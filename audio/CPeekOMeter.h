#pragma once
// The recording level meter: a gradient bar from 0 to 10000 whose level is given in percent and shaped by
// an exponent; without the smooth style it is cut into segments by a bitmap mask.
#include "controls/CProgressCtrlX.h"

class CPeekOMeter : public CProgressCtrlX
{
    Q_OBJECT
public:
    // Paint-style bit of a meter drawn in one piece.
    static constexpr quint32 PBS_SMOOTH = 0x0001;
    static constexpr int kBarMax = 10000;
    static constexpr unsigned kHorizontalSegments = 6000;
    static constexpr unsigned kVerticalSegments = 6002;

    explicit CPeekOMeter(QWidget* parent = nullptr);
    ~CPeekOMeter() override;

    void PreSubclassWindow() override;

    // A level below 0 or not a number counts as 0.
    void SetPos(double level);
    double GetPos() const { return m_level; }
    void SetExp(double exponent);
    double GetExp() const { return m_exponent; }
    void SetVert(bool vertical);
    bool GetVert() const { return GetPaintStyle() & PBS_VERTICAL; }
    int barValue() const { return CProgress::GetPos(); }

    // The bar value of a level and an exponent.
    static int BarValue(double level, double exponent);

private:
    int SetPos(int) { return 0; }
    void _SetVert(bool vertical);

    double m_exponent = 1.0;
    double m_level = 0.0;
};
