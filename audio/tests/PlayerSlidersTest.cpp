/*
 * Checks the number maps behind the player's sliders and the level bar of the peek meter. The
 * slider maps are static functions, so tables of inputs and results suffice and no window is made.
 * The meter tests need the resource module, which their fixture makes current for the length of
 * each test. They first compare the computed bar value, then grab the painted widget and compare
 * single pixels with the button colour to tell filled parts from gaps.
 */
#include "audio/CPeekOMeter.h"
#include "audio/CPlayerSliders.h"
#include "platform/ResourceModule.h"
#include "testsupport/TestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Holding the map as a function pointer lets one table cover both directions of all three scales.
struct ScaleCase
{
    const char* name;
    int32_t (*map)(int32_t);
    int32_t in;
    int32_t out;
};

// Each side of the normal value is stretched on its own to half of the slider. Speed runs from 500
// to 2000 with its middle at 1250, so 750, halfway from 500 to 1000, lands halfway from 500 to
// 1250, at 875. The volume figures fit a lowest value of 4096: 20000 gives 4096 + 15904 * 30720 /
// 28672 = 21136. Input beyond the ends is clamped.
TEST(PlayerSliders, ScalesPutTheNormalValueInTheMiddle)
{
    const ScaleCase cases[] = {
        {"speed normal", CPlayerSliders::Val2SliderValSpeed, 1000, 1250},
        {"speed below", CPlayerSliders::Val2SliderValSpeed, 750, 875},
        {"speed above", CPlayerSliders::Val2SliderValSpeed, 1500, 1625},
        {"speed under lowest", CPlayerSliders::Val2SliderValSpeed, 400, 500},
        {"speed over highest", CPlayerSliders::Val2SliderValSpeed, 2500, 2000},
        {"speed back", CPlayerSliders::SliderVal2ValSpeed, 875, 750},
        {"speed middle back", CPlayerSliders::SliderVal2ValSpeed, 1250, 1000},
        {"volume normal", CPlayerSliders::Val2SliderValVolume, 32768, 34816},
        {"volume below", CPlayerSliders::Val2SliderValVolume, 20000, 21136},
        {"volume highest", CPlayerSliders::Val2SliderValVolume, 65536, 65536},
        {"volume over highest", CPlayerSliders::Val2SliderValVolume, 90000, 65536},
        {"volume back", CPlayerSliders::SliderVal2ValVolume, 34816, 32768},
        {"tone under lowest", CPlayerSliders::Val2SliderValTone, -150, -100},
        {"tone over highest", CPlayerSliders::SliderVal2ValTone, 150, 100},
    };
    for (const ScaleCase& c : cases) EXPECT_EQ(c.map(c.in), c.out) << c.name;
    for (int v = -100; v <= 100; ++v) {
        EXPECT_EQ(CPlayerSliders::Val2SliderValTone(v), v);
        EXPECT_EQ(CPlayerSliders::SliderVal2ValTone(v), v);
    }
}

TEST(PlayerSliders, ExtremeBoundsDoNotOverflow)
{
    constexpr int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    // An identity map over the whole 32-bit span: its differences do not fit in 32 bits.
    for (int32_t v : {-1000, -1, 0, 1, 1000, 123456789}) EXPECT_EQ(CPlayerSliders::Val2Val1(v, lo, hi, 0, 0), v) << v;
    // A "to" far outside the bounds cannot carry the result past 32 bits.
    const int32_t r = CPlayerSliders::Val2Val1(hi - 1, lo, hi, lo + 1, hi);
    EXPECT_GE(r, lo);
    EXPECT_LE(r, hi);
}

// TearDown() runs before the members are destroyed, so the current module pointer is cleared while
// the module it refers to is still alive. The fixture keeps ownership and hands out only a raw
// pointer.
class PeekOMeter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        ASSERT_TRUE(module);
        platform::ResourceModule::setCurrent(module.get());
    }
    void TearDown() override { platform::ResourceModule::setCurrent(nullptr); }

    std::unique_ptr<platform::ResourceModule> module;
};

// The bar is 10000 * (level / 100) ^ exponent, so 50 with exponent 2 gives 2500 and with 0.5 gives
// 7071. The level must be limited to 0..100 before the power is taken: a negative base with
// exponent 0.5 would yield NaN, which has no meaningful integer value.
TEST_F(PeekOMeter, LevelAndExponentGiveTheBar)
{
    struct Case
    {
        double level, exponent;
        int bar;
    };
    const Case cases[] = {
        {50, 1, 5000},
        {50, 2, 2500},
        {50, 0.5, 7071},
        {100, 1, 10000},
        {120, 1, 10000},
        {0, 1, 0},
        {-5, 1, 0},
        {-5, 0.5, 0},
        {std::nan(""), 1, 0},
    };
    for (const Case& c : cases) {
        CPeekOMeter meter;
        meter.SetExp(c.exponent);
        meter.SetPos(c.level);
        EXPECT_EQ(meter.barValue(), c.bar) << c.level << "^" << c.exponent;
    }

    CPeekOMeter meter;
    meter.SetPos(-5.0);
    EXPECT_EQ(meter.GetPos(), 0.0) << "a level below 0 counts as 0";
    meter.SetPos(50.0);
    // An exponent as small as 0.05 does not take effect: the exponent reads 1 and the bar stays
    // linear.
    meter.SetExp(0.05);
    EXPECT_EQ(meter.GetExp(), 1.0);
    EXPECT_EQ(meter.barValue(), 5000);
    meter.SetExp(2);
    EXPECT_EQ(meter.barValue(), 2500) << "a new exponent applies the stored level at once";
    EXPECT_EQ(meter.GetPos(), 50.0);
}

// The segment pictures leave every eighth pair of pixels out: columns (or rows counted from the far end)
// 6 and 7 of each 8.
bool inGap(int i)
{
    return i % 8 >= 6;
}

TEST_F(PeekOMeter, SegmentsUnlessSmoothInBothOrientations)
{
    CPeekOMeter meter;
    meter.resize(200, 20);
    meter.SetPos(100.0);
    meter.show();
    // Gaps show the plain button colour, so a pixel equal to it counts as unfilled.
    const QRgb face = meter.palette().color(QPalette::Button).rgb();

    QImage img = meter.grab().toImage();
    for (int x : {3, 6, 7, 8, 100, 102}) EXPECT_EQ(img.pixel(x, 10) == face, inGap(x)) << "horizontal, column " << x;

    meter.SetVert(true);
    meter.resize(20, 200);
    meter.SetPos(50.0);
    // Of the rows tested first, only 153 falls in a gap: 799 - 153 = 646, which leaves 6 when
    // divided by 8. Row 150 gives 649, which leaves 1 and is filled.
    img = meter.grab().toImage();
    // Rows of the picture count from its top, which is 800 pixels tall; the bar fills from the bottom.
    for (int y : {150, 151, 153, 190, 199})
        EXPECT_EQ(img.pixel(10, y) == face, inGap(799 - y)) << "vertical, row " << y;
    for (int y : {10, 40})
        EXPECT_NE(img.pixel(10, y), img.pixel(10, 190)) << "the upper half stays empty at 50 percent";

    CPeekOMeter smooth;
    smooth.SetPaintStyle(CPeekOMeter::PBS_SMOOTH);
    smooth.PreSubclassWindow();
    smooth.resize(200, 20);
    smooth.SetPos(100.0);
    smooth.show();
    img = smooth.grab().toImage();
    // Columns 6 and 7 are the first gap of the segmented bar above, so colour there shows that the
    // smooth style paints straight through.
    EXPECT_NE(img.pixel(6, 10), face) << "no gaps without segments";
    EXPECT_NE(img.pixel(7, 10), face);

    smooth.SetVert(true);
    smooth.resize(20, 200);
    smooth.SetPos(50.0);
    img = smooth.grab().toImage();
    EXPECT_TRUE(smooth.GetVert());
    EXPECT_EQ(smooth.direction(), CGradient::BottomToTop);
    EXPECT_NE(img.pixel(10, 199 - 8 * 4 - 1), face) << "a smooth vertical bar has no gaps either";
    EXPECT_NE(img.pixel(10, 10), img.pixel(10, 190));
    smooth.SetVert(false);
    EXPECT_EQ(smooth.direction(), CGradient::LeftToRight);
}

} // namespace
