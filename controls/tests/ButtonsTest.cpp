/*
 * Checks CXPButton and CButtonEx by grabbing them into images and reading pixels back, and by
 * asking CButtonEx for its ids, texts, icons and blink phase. Hovering is simulated with sent
 * events, while blinking and press notifications need the event loop and are awaited with
 * spinUntil. Tests that load texts, icons or bitmaps run on the ControlsTest fixture; the table
 * test only stores ids and does without it. Where styles, painting or loaded resources matter,
 * PreSubclassWindow is called by hand first.
 */
#include "ControlsFixture.h"
#include "controls/CButtonEx.h"
#include "controls/CXPButton.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>

namespace {

using Ids = CButtonEx::Ids;

// Drops the alpha byte so that a pixel can be compared with a plain 0xRRGGBB value.
QRgb rgb(const QImage& image, int x, int y)
{
    return image.pixel(x, y) & 0xFFFFFF;
}

// Sends the event straight to the widget, so the hover state changes before the call returns and
// without moving the real pointer.
void hover(QWidget* w, bool on)
{
    if (on) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(w, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(w, &leave);
    }
}

// Scans row by row from the top, so for a solid square icon the result is its top left corner;
// (-1, -1) when the colour does not occur.
QPoint firstPixelOf(const QImage& image, QRgb colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (rgb(image, x, y) == (colour & 0xFFFFFF)) return {x, y};
    return {-1, -1};
}

// Samples the middle of a 16 by 16 rendering. A null icon gives 0xDEAD, which matches none of the
// colours the tests expect.
QRgb iconColour(const QIcon& icon)
{
    return icon.isNull() ? 0xDEAD : icon.pixmap(16, 16).toImage().pixel(8, 8) & 0xFFFFFF;
}

} // namespace

TEST_F(ControlsTest, XPButtonPaintsOutlineGradientAndFrames)
{
    CXPButton button(true);
    button.PreSubclassWindow();
    button.resize(80, 30);
    QImage shot = button.grab().toImage();
    EXPECT_EQ(rgb(shot, 40, 0), 0x000000u) << "outline";
    EXPECT_EQ(rgb(shot, 40, 29), 0x000000u);
    EXPECT_NE(rgb(shot, 0, 0), 0x000000u) << "rounded corner";
    // The gradient covers rows 2 to 27 of the 30, so row 2 is step 0 of 26 and row 27 is step 25.
    for (int y = 2; y < 28; ++y)
        EXPECT_EQ(rgb(shot, 40, y), CXPButton::GradientColor(y - 2, 26, false, false) & 0xFFFFFF) << "row " << y;
    // At the last step red and green are 255 - 20 = 235 and blue is 255 - 12 = 243.
    EXPECT_EQ(CXPButton::GradientColor(25, 26, false, false) & 0xFFFFFF,
        qRgb(255 - 60 / 3, 255 - 60 / 3, 255 - 60 / 5) & 0xFFFFFF);

    hover(&button, true);
    EXPECT_TRUE(button.isHovering());
    shot = button.grab().toImage();
    // The frame lies just inside the outline: column 2 on the left, column 77 of 80 on the right,
    // row 2 at the top.
    EXPECT_EQ(rgb(shot, 2, 15), CXPButton::kHoverLeft & 0xFFFFFF);
    EXPECT_EQ(rgb(shot, 77, 15), CXPButton::kHoverRight & 0xFFFFFF);
    EXPECT_EQ(rgb(shot, 40, 2), CXPButton::kHoverTop & 0xFFFFFF);
    EXPECT_EQ(rgb(shot, 40, 10), CXPButton::GradientColor(8, 26, true, false) & 0xFFFFFF) << "hover gradient";
    hover(&button, false);
    shot = button.grab().toImage();
    EXPECT_EQ(rgb(shot, 2, 15), CXPButton::GradientColor(13, 26, false, false) & 0xFFFFFF)
        << "leaving removes the frame";

    // Keyboard focus needs a shown, active window, so this button gets a parent, and the test
    // waits until the focus has arrived.
    QWidget window;
    auto* focused = new CXPButton(true, &window);
    focused->PreSubclassWindow();
    focused->resize(80, 30);
    window.show();
    window.activateWindow();
    focused->setFocus();
    ASSERT_TRUE(spinUntil([&] { return focused->hasFocus(); }));
    // Should the pointer happen to lie over the new window, the button would count as hovered; the
    // leave event rules that out before the focus colours are read.
    hover(focused, false);
    shot = focused->grab().toImage();
    EXPECT_EQ(rgb(shot, 2, 15), CXPButton::kFocusLeft & 0xFFFFFF);
    EXPECT_EQ(rgb(shot, 40, 10), CXPButton::GradientColor(8, 26, false, true) & 0xFFFFFF) << "focus shade";
    hover(focused, true);
    shot = focused->grab().toImage();
    EXPECT_EQ(rgb(shot, 2, 15), CXPButton::kHoverLeft & 0xFFFFFF) << "hover wins over focus";
    // The frame shows the hover colours alone, but the gradient is computed with both the hover
    // and the focus flag.
    EXPECT_EQ(rgb(shot, 40, 10), CXPButton::GradientColor(8, 26, true, true) & 0xFFFFFF);
}

TEST_F(ControlsTest, XPButtonPressedContentMovesAndLookSwitchesOff)
{
    CXPButton button(true);
    // The styles have to be in place before PreSubclassWindow, which turns the button type into
    // owner-draw and takes the static edge away. Both come back when the look is switched off
    // below.
    button.setProperty("buttonStyle", CXPButton::BS_ICON | CXPButton::BS_LEFT | CXPButton::BS_TOP);
    button.setProperty("exStyle", CXPButton::WS_EX_STATICEDGE);
    button.PreSubclassWindow();
    EXPECT_EQ(button.GetStyle() & CXPButton::BS_TYPEMASK, CXPButton::BS_OWNERDRAW);
    EXPECT_EQ(button.GetExStyle(), 0u);
    QPixmap red(16, 16);
    red.fill(Qt::red);
    button.setIcon(QIcon(red));
    button.setIconSize(QSize(16, 16));
    button.resize(60, 30);
    EXPECT_EQ(firstPixelOf(button.grab().toImage(), qRgb(255, 0, 0)), QPoint(4, 4)) << "left and top aligned";
    button.setDown(true);
    EXPECT_EQ(firstPixelOf(button.grab().toImage(), qRgb(255, 0, 0)), QPoint(5, 5)) << "pressed: one right, one down";
    button.setDown(false);

    EXPECT_TRUE(button.SetXPStyle(false));
    EXPECT_EQ(button.GetStyle(), CXPButton::BS_ICON | CXPButton::BS_LEFT | CXPButton::BS_TOP);
    EXPECT_EQ(button.GetExStyle(), CXPButton::WS_EX_STATICEDGE);

    // With the look off it paints as a plain button.
    CXPButton plainXp(true);
    plainXp.PreSubclassWindow();
    plainXp.setText("Go");
    plainXp.resize(60, 30);
    plainXp.SetXPStyle(false);
    QPushButton plain("Go");
    plain.resize(60, 30);
    // Whole images are compared, so a remainder of the outline, the gradient or the text placement
    // would show up.
    EXPECT_EQ(plainXp.grab().toImage(), plain.grab().toImage());
}

TEST(ButtonExTables, ResourceIds)
{
    CButtonEx b;
    struct Case
    {
        Ids in;
        Ids stored;
    } cases[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {{0, 2, 3, 4, 5, 6, 7, 8}, {0, 0, 0, 0, 0, 0, 0, 0}}, // no normal id: nothing
        {{1, 2, 3, 4, 0, 6, 7, 8}, {1, 2, 3, 4, 0, 0, 0, 0}}, // no blink normal: no blink phase
    };
    // The eight ids are four states of phase 0 followed by four of phase 1: i = 5 is read back as
    // state 1 of phase 1. SetResources returns true even where a missing normal id makes it store
    // zeros.
    for (int type = 0; type < 3; ++type) {
        for (const Case& c : cases) {
            ASSERT_TRUE(b.SetResources(type, c.in));
            for (int i = 0; i < 8; ++i) EXPECT_EQ(b.GetResource(i % 4, i / 4, type), c.stored[i]) << type << " " << i;
        }
    }
    // Types run from 0 to 2, states from 0 to 3 and phases from 0 to 1; each call here goes one
    // past an end.
    EXPECT_FALSE(b.SetResources(3, cases[0].in));
    EXPECT_EQ(b.GetResource(4, 0, 0), 0u);
    EXPECT_EQ(b.GetResource(0, 2, 0), 0u);

    // One id at a time: other states need the phase's normal id, phase 1 also phase 0's.
    CButtonEx one;
    // The arguments are id, state, phase and type. State 1 is refused here because phase 0 has no
    // normal id yet.
    EXPECT_FALSE(one.SetResource(7, 1, 0, 0));
    EXPECT_EQ(one.GetResource(1, 0, 0), 0u);
    EXPECT_TRUE(one.SetResource(9, 0, 1, 0)) << "a normal id is always stored";
    // Phase 1 has its own normal id by now, 9, yet state 3 still has to wait for phase 0's; once
    // that is set, the same call succeeds.
    EXPECT_FALSE(one.SetResource(7, 3, 1, 0)) << "phase 0 has no normal id";
    EXPECT_TRUE(one.SetResource(5, 0, 0, 0));
    EXPECT_TRUE(one.SetResource(7, 3, 1, 0));
    EXPECT_EQ(one.GetResource(3, 1, 0), 7u);
    EXPECT_FALSE(one.SetResource(7, 4, 0, 0));
    EXPECT_FALSE(one.SetResource(7, 0, 0, 3));

    // The state fallback.
    auto has = [](std::initializer_list<std::pair<int, int>> entries) {
        // Copying an initializer_list does not copy its elements, so the predicate may be used
        // only within the full expression that creates it, as in the calls below. Its pairs are
        // phase first, then state.
        return [entries](int p, int s) {
            for (auto e : entries)
                if (e.first == p && e.second == s) return true;
            return false;
        };
    };
    // For phase 1, state 3 the search goes from the exact entry to the same state in phase 0 and
    // then to phase 0's normal entry. The third call shows that phase 1's own normal entry is
    // passed over.
    EXPECT_EQ(CButtonEx::Fallback(1, 3, has({{0, 0}, {1, 0}, {1, 3}})), std::make_pair(1, 3));
    EXPECT_EQ(CButtonEx::Fallback(1, 3, has({{0, 0}, {1, 0}, {0, 3}})), std::make_pair(0, 3));
    EXPECT_EQ(CButtonEx::Fallback(1, 3, has({{0, 0}, {1, 0}})), std::make_pair(0, 0));
    EXPECT_EQ(CButtonEx::Fallback(0, 2, has({{0, 0}})), std::make_pair(0, 0));
}

TEST_F(ControlsTest, ButtonExTextsFollowStateAndPhase)
{
    CButtonEx b;
    b.PreSubclassWindow();
    // 100 is phase 0's normal text and 103 its disabled one; 104 is phase 1's normal text, and the
    // zeros after it leave the other states of that phase to the fallback.
    ASSERT_TRUE(b.LoadTexts({100, 101, 102, 103, 104, 0, 0, 0}));
    EXPECT_EQ(b.text(), "Normal");
    b.setEnabled(false);
    EXPECT_EQ(b.text(), "Disabled");
    b.ChangeBlink(1);
    EXPECT_EQ(b.text(), "Disabled") << "phase 1 has no disabled text: phase 0's";
    b.setEnabled(true);
    EXPECT_EQ(b.text(), "Blinking");

    // While texts are loaded, a text other than the one for the current state and phase is refused
    // and the shown one stays.
    EXPECT_FALSE(b.SetWindowText("Something else")) << "not the state's text";
    EXPECT_EQ(b.text(), "Blinking");
    EXPECT_TRUE(b.SetWindowText("Blinking"));
    EXPECT_FALSE(b.LoadTexts({0, 101, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(b.GetResource(0, 0, CButtonEx::RT_TEXTS), 100u) << "a first id of 0 changes nothing";

    // A text set this way ends the tie to the loaded ones, so SetWindowText then accepts a text
    // that belongs to no state.
    EXPECT_TRUE(b.SetText("Free"));
    EXPECT_TRUE(b.SetWindowText("Anything"));
    EXPECT_EQ(b.text(), "Anything");

    // No string has the id 4711, and that is enough to make the call fail although 100 exists.
    EXPECT_FALSE(b.LoadTexts({100, 4711, 0, 0, 0, 0, 0, 0})) << "a missing string";
    EXPECT_FALSE(b.LoadBitmaps({0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ControlsTest, ButtonExIconsBlinkAndShareImages)
{
    CButtonEx b;
    b.PreSubclassWindow();
    b.SetImageSize(QSize(16, 16));
    // The colours tell the icons apart: 500 is red, 503, the disabled one, is yellow, and 501,
    // phase 1's normal icon, is green.
    ASSERT_TRUE(b.LoadIcons({500, 0, 0, 503, 501, 0, 0, 0}));
    EXPECT_TRUE(b._IsIcon());
    EXPECT_TRUE(b.GetStyle() & CXPButton::BS_ICON);
    EXPECT_EQ(iconColour(b.icon()), 0xFF0000u);

    b.Blink(true, 30);
    const int timer = b.BlinkTimerId();
    ASSERT_NE(timer, 0);
    // If a repeated call restarted the timer, calling often enough would put off the next phase
    // change each time.
    b.Blink(true, 30);
    EXPECT_EQ(b.BlinkTimerId(), timer) << "same period: the timer runs on";
    ASSERT_TRUE(spinUntil([&] { return b.GetBlinkMode() == CButtonEx::BLINK_1; }));
    EXPECT_EQ(iconColour(b.icon()), 0x00FF00u);
    ASSERT_TRUE(spinUntil([&] { return b.GetBlinkMode() == CButtonEx::BLINK_0; }));
    EXPECT_EQ(iconColour(b.icon()), 0xFF0000u);
    b.Blink(true, 40);
    EXPECT_EQ(b.BlinkPeriod(), 40u);
    ASSERT_TRUE(spinUntil([&] { return b.GetBlinkMode() == CButtonEx::BLINK_1; }));
    // Stopped while phase 1 is showing, so that the return to phase 0 can be told from never
    // having left it.
    b.Blink(false, 500);
    EXPECT_FALSE(b.IsBlink());
    EXPECT_EQ(b.GetBlinkMode(), CButtonEx::BLINK_0) << "stopping returns to phase 0";

    // Disabled: phase 1 has no disabled icon, so both phases show phase 0's, painted as it is.
    b.setEnabled(false);
    ASSERT_TRUE(b.disabledIcon());
    EXPECT_EQ(iconColour(b.icon()), 0xFFFF00u);
    b.ChangeBlink(1);
    EXPECT_EQ(iconColour(b.icon()), 0xFFFF00u);
    EXPECT_EQ(iconColour(*b.disabledIcon()), 0xFFFF00u);
    // Qt normally greys the icon of a disabled button. Pure yellow in the middle of the grabbed
    // image shows that the disabled icon is drawn unaltered.
    b.resize(40, 40);
    const QImage shot = b.grab().toImage();
    EXPECT_EQ(rgb(shot, 20, 20), 0xFFFF00u);
    b.ChangeBlink(0);

    // One icon in both phases stays shown after new icons come in.
    const QIcon shared = ResUtils::LoadIcon(502, 16, 16, 0);
    ASSERT_TRUE(b.SetIcon(shared, shared, true));
    b.setEnabled(true);
    EXPECT_EQ(iconColour(b.GetIconEx(0, 0)), 0x0000FFu);
    EXPECT_EQ(iconColour(b.GetIconEx(0, 1)), 0x0000FFu);
    // The new set has the icon in phase 0 only, so the old phase 1 entry is dropped; the image it
    // shared must survive that.
    ASSERT_TRUE(b.SetIcon(shared, QIcon(), true));
    EXPECT_EQ(iconColour(b.icon()), 0x0000FFu);

    // Unlike LoadTexts, which keeps its ids in this case, LoadIcons also clears what was loaded
    // before.
    EXPECT_FALSE(b.LoadIcons({0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(b.GetIconEx(0, 0).isNull()) << "a first id of 0 removes the icons";
    EXPECT_FALSE(b._IsIcon());
}

TEST_F(ControlsTest, ButtonExBitmapsPerPhase)
{
    CButtonEx b;
    b.PreSubclassWindow();
    ASSERT_TRUE(b.LoadBitmaps({610, 0, 0, 0, 611, 0, 0, 0}));
    EXPECT_TRUE(b._IsBitmap());
    EXPECT_EQ(b.GetStyle() & CXPButton::BS_TYPEMASK, CXPButton::BS_OWNERDRAW);
    b.resize(24, 24);
    // The bitmap is checked on the painted button: 610 shows as red in phase 0 and 611 as green in
    // phase 1.
    EXPECT_EQ(rgb(b.grab().toImage(), 10, 10), 0xFF0000u);
    b.ChangeBlink(1);
    EXPECT_EQ(rgb(b.grab().toImage(), 10, 10), 0x00FF00u);
}

TEST_F(ControlsTest, ButtonExReportsPressesQueued)
{
    QWidget parent;
    auto* b = new CButtonEx(&parent);
    // Until InitTexts assigns an id, the notification carries the object name read as a number.
    b->setObjectName("1234");
    b->PreSubclassWindow();
    b->resize(40, 20);
    QList<std::pair<int, unsigned>> got;
    QObject::connect(b, &CButtonEx::pressNotify, [&](int down, unsigned id) { got.append({down, id}); });
    const QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, b->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent runs the handler before it returns, so a list that is still empty afterwards
    // proves that the notification waits for the event loop.
    QApplication::sendEvent(b, &press);
    EXPECT_TRUE(got.isEmpty()) << "posted, not sent";
    QMouseEvent release(
        QEvent::MouseButtonRelease, at, b->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(b, &release);
    ASSERT_TRUE(spinUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got[0], std::make_pair(1, 1234u));
    EXPECT_EQ(got[1], std::make_pair(0, 1234u));

    got.clear();
    ASSERT_TRUE(b->InitTexts(1, {100, 0, 0, 0, 0, 0, 0, 0}));
    // No release follows this time, so a single entry is expected, now with the id 1 given to
    // InitTexts.
    QApplication::sendEvent(b, &press);
    ASSERT_TRUE(spinUntil([&] { return got.size() == 1; }));
    EXPECT_EQ(got[0], std::make_pair(1, 1u));
}

TEST_F(ControlsTest, ButtonExReloadsFromTheOtherModule)
{
    CButtonEx b;
    b.PreSubclassWindow();
    ASSERT_TRUE(b.LoadTexts({100, 0, 0, 103, 0, 0, 0, 0}));
    b.SetToolTipID(120);
    ASSERT_TRUE(b.GetToolTipCtrl());
    EXPECT_EQ(b.GetToolTipCtrl()->GetText(&b), "Eject the card");
    EXPECT_EQ(b.GetToolTipCtrl()->GetToolFlags(&b) & CToolTip::TTF_SUBCLASS, CToolTip::TTF_SUBCLASS);

    // Only the current module changes here. The button keeps its ids, and Reload looks the same
    // ones up again, the tooltip's 120 included.
    platform::ResourceModule::setCurrent(german.get());
    b.Reload(); // false for a button without icons: re-installing no icons counts as a failed step
    EXPECT_EQ(b.text(), "Normal (de)");
    EXPECT_EQ(b.GetToolTipCtrl()->GetText(&b), "Karte auswerfen");
    b.setEnabled(false);
    EXPECT_EQ(b.text(), "Gesperrt");

    // An icon button reloads its icons from the module too.
    CButtonEx icons;
    icons.PreSubclassWindow();
    icons.SetImageSize(QSize(16, 16));
    // The German module is still current, so icon 500 is cyan here and turns red only after the
    // switch to the English module and a Reload.
    ASSERT_TRUE(icons.LoadIcons({500, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(iconColour(icons.icon()), 0x00FFFFu);
    platform::ResourceModule::setCurrent(english.get());
    EXPECT_TRUE(icons.Reload());
    EXPECT_EQ(iconColour(icons.icon()), 0xFF0000u);
}
