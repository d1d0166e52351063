/*
 * Tests the dictation position slider from its arithmetic up to its context menu. Positions in the
 * caller's range are mapped onto a fixed inner trackbar range of 25000 steps, and onto window
 * columns for painting and mouse clicks. The fixture shows a slider with a recording receiver, and
 * its mark list takes part once a test passes it to SetInfos(). Tests set the range first, since
 * the position, the selection and the columns all depend on it. A right click moves the position
 * and builds the menu, whose items are then triggered by id, and the outcome is read from both the
 * slider and the receiver.
 */
#include "audio/CPosSlider.h"
#include "controls/ResUtils.h"
#include "dictfile/DictationMarks.h"
#include "platform/ResourceModule.h"
#include "testsupport/TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

using namespace PosSliderMath;

// The inner value is value * 25000 / range, so 333 of 1000 becomes 8325. A range of 0 gives 0 in
// both directions instead of a division by zero, and negative values pass through unchanged.
TEST(PosSliderMath, UnitConversions)
{
    // With this range one inner step is worth 1440 positions, and the product with 25000 is
    // 900000000000, far past 32 bits.
    constexpr unsigned long tenHours = 36000000;
    struct Case
    {
        long value;
        unsigned long range;
        long inner;
    };
    const Case outer[] = {
        {500, 1000, 12500},
        {333, 1000, 8325},
        {0, 1000, 0},
        {1000, 1000, 25000},
        {700, 0, 0},
        {-5, 1000, -5},
        {18000000, tenHours, 12500},
        {long(tenHours), tenHours, 25000},
    };
    for (const Case& c : outer) EXPECT_EQ(OuterToSlider(c.value, c.range), c.inner) << c.value << " of " << c.range;
    // Back from the trackbar: 25000 times a long range does not fit in 32 bits.
    const Case inner[] = {
        {500, 1000, 12500},
        {333, 1000, 8325},
        {18000000, tenHours, 12500},
        {long(tenHours), tenHours, 25000},
        {1440, tenHours, 1},
        {35998560, tenHours, 24999},
        {0, 0, 12500},
        {-1, 1000, -1},
    };
    // The same struct serves the way back, with inner as the input and value as the expected
    // result: 24999 * 1440 = 35998560.
    for (const Case& c : inner) EXPECT_EQ(SliderToOuter(c.inner, c.range), c.value) << c.inner << " of " << c.range;
}

// The last two arguments are the left edge and the width of the channel: position 500 of 1000 lies
// at 10 + 500 * 200 / 1000 = 110. With no width or no range, a position falls on the left edge and
// a column gives position 0. A negative width counts as empty too.
TEST(PosSliderMath, WindowConversionsNeverDivideByZero)
{
    EXPECT_EQ(PosToWindowX(500, 1000, 10, 200), 110);
    EXPECT_EQ(PosToWindowX(0, 1000, 10, 200), 10);
    EXPECT_EQ(PosToWindowX(1000, 1000, 10, 200), 210);
    EXPECT_EQ(WindowXToPos(110, 1000, 10, 200), 500);
    EXPECT_EQ(WindowXToPos(5, 1000, 10, 200), 0) << "left of the channel";
    EXPECT_EQ(WindowXToPos(400, 1000, 10, 200), 1000) << "right of the channel";
    // An empty channel (a slider narrower than its thumb) or an empty range.
    EXPECT_EQ(PosToWindowX(500, 1000, 10, 0), 10);
    EXPECT_EQ(PosToWindowX(500, 0, 10, 200), 10);
    EXPECT_EQ(WindowXToPos(110, 1000, 10, 0), 0);
    EXPECT_EQ(WindowXToPos(110, 0, 10, 200), 0);
    EXPECT_EQ(WindowXToPos(110, 1000, 10, -4), 0);
}

// Records what the slider reports, in order, so tests can check the number of reports as well as
// the latest one. The two flags let a test play an owner that adds an item or cancels the menu.
struct Receiver : IPosSliderMessageReceiver
{
    bool IPosSlider_OnInitContextMenu(const IPosSlider&, QMenu& popup) override
    {
        // The item carries its id as unsigned data, the same form in which menuIds() and trigger()
        // read the ids of the slider's own items.
        if (extraItem) popup.addAction("extra")->setData(500u);
        // Returning false makes the slider drop the menu, and contextMenu() is then null.
        return allowMenu;
    }
    bool IPosSlider_OnContextMenu(const IPosSlider&, unsigned long id) override
    {
        commands.push_back(id);
        return true;
    }
    bool IPosSlider_OnPosChange(const IPosSlider&, unsigned long p) override
    {
        positions.push_back(p);
        return true;
    }
    bool IPosSlider_OnSelChanged(const IPosSlider&, long s, long e) override
    {
        selections.emplace_back(s, e);
        return true;
    }
    bool allowMenu = true;
    bool extraItem = false;
    std::vector<unsigned long> commands, positions;
    std::vector<std::pair<long, long>> selections;
};

// Shows a slider 400 pixels wide under a current resource module. The marks are prepared here but
// not attached, so each test decides whether the slider knows them.
class PosSlider : public ::testing::Test
{
protected:
    void SetUp() override
    {
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        ASSERT_TRUE(module);
        platform::ResourceModule::setCurrent(module.get());
        slider.m_receiver = &receiver;
        slider.resize(400, 40);
        slider.show();
        // Marks at 1000..2999 and one at 6000 only; a frame is one millisecond.
        CDssInfos::CInfo a, b;
        a.Set(1000, 2999);
        b.Set(6000, 6000);
        infos.Add(a);
        infos.Add(b);
    }
    void TearDown() override { platform::ResourceModule::setCurrent(nullptr); }

    std::pair<long, long> selection() const { return {slider.GetSelectionStart(), slider.GetSelectionEnd()}; }
    // Uses the slider's present range and channel, so it must be called after SetRange(). Many
    // positions share one column, and clicking the result need not give back exactly the same
    // position.
    int xOf(unsigned long pos) const
    {
        const QRect r = slider.GetRealChannelRect();
        return int(PosToWindowX(pos, slider.GetRange(), r.x(), r.width()));
    }
    void rightClick(int x)
    {
        QTest::mousePress(&slider, Qt::RightButton, {}, QPoint(x, slider.height() / 2));
        QTest::mouseRelease(&slider, Qt::RightButton, {}, QPoint(x, slider.height() / 2));
    }
    // An empty list stands for both a missing menu and a menu without items. An action without an
    // id would appear as 0, so an unexpected entry cannot go unnoticed.
    std::vector<unsigned> menuIds() const
    {
        std::vector<unsigned> ids;
        if (slider.contextMenu())
            for (QAction* a : slider.contextMenu()->actions()) ids.push_back(a->data().toUInt());
        return ids;
    }
    // Acts on the menu left by the latest right click, so rightClick() must come first and the
    // menu must not have been cancelled. It returns right after triggering and does not walk on
    // through a menu that the command may have affected.
    void trigger(unsigned id)
    {
        for (QAction* a : slider.contextMenu()->actions())
            if (a->data().toUInt() == id) return a->trigger();
        ADD_FAILURE() << "no menu item " << id;
    }
    // Columns that hold a pixel of the mark colour.
    std::set<int> markColumns()
    {
        // Only exact matches with the mark colour count, so the channel, the thumb and blended
        // edge pixels stay out of the set.
        const QImage img = slider.grab().toImage();
        std::set<int> columns;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixel(x, y) == CPosSlider::kMarkColor) columns.insert(x);
        return columns;
    }

    std::unique_ptr<platform::ResourceModule> module;
    CPosSlider slider;
    Receiver receiver;
    CDssInfos infos;
};

TEST_F(PosSlider, PositionMapsOntoTheInnerRange)
{
    EXPECT_EQ(slider.maximum(), CPosSlider::m_InnerMax);
    slider.SetRange(1000);
    slider.SetPos(500);
    EXPECT_EQ(slider.value(), 12500);
    slider.SetPos(333);
    EXPECT_EQ(slider.value(), 8325);
    EXPECT_EQ(slider.GetPos(true), 333u);

    // Position 800 no longer fits into a range of 500, so it is pulled down to 500, which is the
    // far end of the trackbar at 25000.
    slider.SetPos(800);
    slider.SetRange(500);
    EXPECT_EQ(slider.GetPos(), 500u) << "a lowered range moves the position";
    EXPECT_EQ(slider.value(), 25000);

    slider.SetRange(0);
    EXPECT_EQ(slider.value(), 0) << "range 0 puts the thumb at 0";
    slider.SetPos(700);
    EXPECT_EQ(slider.value(), 0);
}

// SetSelection() swaps reversed ends, reads a negative end as the end of the range and clears on a
// negative start. The setters for a single end do not swap: a start of 800 against an end of 700
// clears the selection. Without a selection, they fill in the other end with 0 or the range.
// Cleared is reported as -1 for both ends.
TEST_F(PosSlider, SelectionRules)
{
    struct Case
    {
        const char* name;
        // Starts the case from a selection of 100 to 700, which shows whether the call changes,
        // keeps or clears what was there.
        bool startWithSelection;
        std::function<void(CPosSlider&)> act;
        std::pair<long, long> expected;
    };
    const Case cases[] = {
        {"reversed", false, [](CPosSlider& s) { s.SetSelection(700, 200); }, {200, 700}},
        {"open end", false, [](CPosSlider& s) { s.SetSelection(300, -5); }, {300, 1000}},
        {"beyond the range", false, [](CPosSlider& s) { s.SetSelection(200, 5000); }, {200, 1000}},
        {"open end after the range", false, [](CPosSlider& s) { s.SetSelection(1500, -1); }, {1000, 1000}},
        {"negative start", true, [](CPosSlider& s) { s.SetSelection(-1, 500); }, {-1, -1}},
        {"start after the end", true, [](CPosSlider& s) { s.SetSelectionStart(800); }, {-1, -1}},
        {"end before the start", true, [](CPosSlider& s) { s.SetSelectionEnd(50); }, {-1, -1}},
        {"new start", true, [](CPosSlider& s) { s.SetSelectionStart(50); }, {50, 700}},
        {"new end", true, [](CPosSlider& s) { s.SetSelectionEnd(900); }, {100, 900}},
        {"start without selection", false, [](CPosSlider& s) { s.SetSelectionStart(400); }, {400, 1000}},
        {"end without selection", false, [](CPosSlider& s) { s.SetSelectionEnd(400); }, {0, 400}},
        {"disabled", true, [](CPosSlider& s) { s.EnableSelection(false); }, {-1, -1}},
        {"set while disabled", false,
            [](CPosSlider& s) {
                // While selection is disabled, all three setters must be ignored, not stored for
                // later.
                s.EnableSelection(false);
                s.SetSelection(1, 2);
                s.SetSelectionStart(5);
                s.SetSelectionEnd(9);
            },
            {-1, -1}},
        {"lowered range", true, [](CPosSlider& s) { s.SetRange(500); }, {100, 500}},
    };
    // A new slider for each case keeps a selection or a disabled state from leaking into the next
    // one.
    for (const Case& c : cases) {
        CPosSlider s;
        s.SetRange(1000);
        if (c.startWithSelection) s.SetSelection(100, 700);
        c.act(s);
        EXPECT_EQ(std::make_pair(s.GetSelectionStart(), s.GetSelectionEnd()), c.expected) << c.name;
        EXPECT_EQ(s.IsSelection(), c.expected.first >= 0) << c.name;
    }

    slider.SetRange(1000);
    slider.SetSelection(100, 700);
    // The ends go through the same scaling as the position: 100 * 25000 / 1000 = 2500 and 700 *
    // 25000 / 1000 = 17500.
    EXPECT_EQ(slider.innerSelection(), std::make_pair(2500L, 17500L)) << "the band in trackbar units";
    // Selection start at the end of the selection clears it rather than leaving it empty.
    slider.SetPos(700);
    // The command takes the current position as the new start. At 700 it meets the existing end,
    // and the receiver must be told of the cleared selection as well.
    slider.OnSelStart();
    EXPECT_EQ(selection(), std::make_pair(-1L, -1L));
    EXPECT_EQ(slider.innerSelection(), std::make_pair(-1L, -1L));
    EXPECT_EQ(receiver.selections.back(), std::make_pair(-1L, -1L));
    slider.SetSelection(100, 700);
    slider.SetPos(100);
    slider.OnSelEnd();
    EXPECT_EQ(selection(), std::make_pair(-1L, -1L));
}

TEST_F(PosSlider, MarksAreDrawnUnderTheChannel)
{
    slider.SetRange(10000);
    slider.SetInfos(&infos);
    const std::set<int> columns = markColumns();
    ASSERT_FALSE(columns.empty());
    // The mark includes its last position 2999, so it reaches to about the column of 3000. The
    // final column is left out because rounding may put the edge on either side of it.
    for (int x = xOf(1000); x < xOf(3000) - 1; ++x) EXPECT_TRUE(columns.count(x)) << "wide mark, column " << x;
    // One position of 10000 is less than a twentieth of a pixel on this slider, so without a
    // minimum width the mark would vanish.
    const int narrow = xOf(6000);
    EXPECT_TRUE(columns.count(narrow) && columns.count(narrow + 1)) << "a one-frame mark is two pixels wide";
    EXPECT_FALSE(columns.count(xOf(5000)));
    EXPECT_FALSE(columns.count(xOf(8000)));

    slider.setEnabled(false);
    EXPECT_TRUE(markColumns().empty()) << "no marks while disabled";
    slider.setEnabled(true);
    slider.SetRange(0);
    EXPECT_TRUE(markColumns().empty()) << "no marks at range 0";
    slider.SetRange(10000);
    slider.SetInfos(nullptr);
    EXPECT_TRUE(markColumns().empty());
}

TEST_F(PosSlider, RightClickMovesThePositionAndTheLeftEndIsZero)
{
    slider.SetRange(10000);
    slider.SetInfos(&infos);
    slider.SetPos(5000);
    const QRect channel = slider.GetRealChannelRect();
    rightClick(xOf(2000));
    // One column covers range / width positions, so the click can miss 2000 by up to that amount.
    EXPECT_NEAR(double(slider.GetPos()), 2000.0, 10000.0 / channel.width());
    ASSERT_EQ(receiver.positions.size(), 1u);
    EXPECT_EQ(receiver.positions.back(), slider.GetPos());

    rightClick(channel.left());
    EXPECT_EQ(slider.GetPos(), 0u);
    // Column 0 also maps to position 0, where the slider already is. The click still opens a menu,
    // which the section command below uses, but adds no third entry to the reports.
    rightClick(0);
    EXPECT_EQ(receiver.positions.size(), 2u) << "no report when the position stays";
    trigger(CPosSlider::ID_SELECT_SECTION);
    EXPECT_FALSE(slider.IsSelection()) << "the section command does nothing at position 0";
}

// The click only has to land somewhere in the right section, as the ends come from the marks and
// not from the column. The gap at 4500 runs from 2999 + 1 to 6000 - 1. After the last mark there
// is no next start, so the range closes the gap.
TEST_F(PosSlider, SectionCommandSelectsTheMarkOrTheGapAroundTheClick)
{
    slider.SetRange(10000);
    slider.SetInfos(&infos);
    rightClick(xOf(2000));
    trigger(CPosSlider::ID_SELECT_SECTION);
    EXPECT_EQ(selection(), std::make_pair(1000L, 2999L));
    EXPECT_EQ(receiver.selections.back(), std::make_pair(1000L, 2999L));

    rightClick(xOf(8000));
    trigger(CPosSlider::ID_SELECT_SECTION);
    EXPECT_EQ(selection(), std::make_pair(6001L, 10000L)) << "the last gap runs to the range";

    rightClick(xOf(4500));
    trigger(CPosSlider::ID_SELECT_SECTION);
    EXPECT_EQ(selection(), std::make_pair(3000L, 5999L));
}

// The section item needs marks and the clearing item needs a selection, so each appears only when
// it has something to act on. The lists are compared in order, which fixes the sequence of the
// items as well.
TEST_F(PosSlider, ContextMenuItemsFollowTheState)
{
    using Ids = std::vector<unsigned>;
    constexpr unsigned sec = CPosSlider::ID_SELECT_SECTION, all = CPosSlider::ID_SELECT_ALL,
                       st = CPosSlider::ID_SEL_START, en = CPosSlider::ID_SEL_END, none = CPosSlider::ID_SELECT_NONE;
    slider.SetRange(10000);

    rightClick(xOf(5000));
    EXPECT_EQ(menuIds(), (Ids {all, st, en})) << "no marks, no selection";

    slider.SetInfos(&infos);
    slider.SetSelection(100, 200);
    rightClick(xOf(2000));
    EXPECT_EQ(menuIds(), (Ids {sec, all, st, en, none}));
    // The first item keeps one id but changes its text with the place clicked, so the text is what
    // tells a mark from a gap.
    EXPECT_EQ(slider.contextMenu()->actions().front()->text(), ResUtils::LoadString(1060)) << "in a mark";
    rightClick(xOf(4500));
    EXPECT_EQ(slider.contextMenu()->actions().front()->text(), ResUtils::LoadString(1061)) << "in a gap";

    trigger(all);
    EXPECT_EQ(selection(), std::make_pair(0L, 10000L));
    EXPECT_EQ(receiver.selections.back(), std::make_pair(0L, 10000L));
    rightClick(xOf(4500));
    trigger(none);
    EXPECT_FALSE(slider.IsSelection());
    EXPECT_EQ(receiver.selections.back(), std::make_pair(-1L, -1L));

    receiver.extraItem = true;
    rightClick(xOf(4500));
    EXPECT_EQ(menuIds(), (Ids {500, sec, all, st, en})) << "the owner's items come first";
    // An id that the owner added goes back to the owner through IPosSlider_OnContextMenu(), while
    // the slider carries out its own ids itself, as the selection checks above show.
    trigger(500);
    EXPECT_EQ(receiver.commands, (std::vector<unsigned long> {500}));

    // The owner's item remains when the slider has none of its own to offer, so the menu is still
    // built with just that one.
    slider.EnableSelection(false);
    rightClick(xOf(4500));
    EXPECT_EQ(menuIds(), (Ids {500})) << "no selection items while the selection is disabled";
    slider.EnableSelection(true);
    slider.SetRange(0);
    rightClick(5);
    EXPECT_EQ(menuIds(), (Ids {500})) << "none at range 0";

    receiver.allowMenu = false;
    rightClick(5);
    EXPECT_EQ(slider.contextMenu(), nullptr) << "the owner cancelled the menu";
}

// At 10 pixels wide the channel may have little or no width left, and the range is 0 as well.
// Clicks at both edges and in the middle, with either button, must leave the position at 0.
TEST_F(PosSlider, NarrowSliderAtRangeZeroTakesClicks)
{
    CPosSlider narrow;
    narrow.m_receiver = &receiver;
    narrow.resize(10, 30);
    narrow.show();
    narrow.SetRange(0);
    narrow.SetInfos(&infos);
    EXPECT_LE(narrow.GetRealChannelRect().width(), 0 + narrow.width());
    for (int x : {0, 5, 9}) {
        QTest::mousePress(&narrow, Qt::RightButton, {}, QPoint(x, 15));
        QTest::mouseRelease(&narrow, Qt::RightButton, {}, QPoint(x, 15));
        QTest::mouseClick(&narrow, Qt::LeftButton, {}, QPoint(x, 15));
        EXPECT_EQ(narrow.GetPos(), 0u);
    }
    // With a real range the narrow channel alone is the special case, and a click at the right
    // edge must still give a position within the range.
    narrow.SetRange(1000);
    QTest::mousePress(&narrow, Qt::RightButton, {}, QPoint(9, 15));
    QTest::mouseRelease(&narrow, Qt::RightButton, {}, QPoint(9, 15));
    EXPECT_LE(narrow.GetPos(), 1000u);
    (void)narrow.grab();
}

} // namespace
