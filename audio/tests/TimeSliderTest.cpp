/*
 * Drives the time slider dialog through its setters, its buttons and synthetic mouse events, and
 * checks the texts, layout, beeps and reports that come out. A fixture loads the resource module,
 * builds and shows the dialog and connects a receiver that records each report in the order it
 * arrives. The tests compare those records with what the dialog shows. The resources must be
 * current before the dialog is created, and the dialog must be gone before they are withdrawn.
 * Positions and ranges are in milliseconds.
 */
#include "audio/AudioServices.h"
#include "audio/CTimeSliderDialog.h"
#include "controls/ResUtils.h"
#include "dictfile/DictationMarks.h"
#include "platform/ResourceModule.h"
#include "testsupport/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Stores each kind of report in its own list and answers true to all of them. A test can clear a
// list to look only at what the next step reports.
struct Player : ITimeSliderMessageReceiver
{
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
    bool ITimeSlider_OnPosInChange(const CTimeSliderDialog&, unsigned long p, bool first) override
    {
        tracking.emplace_back(p, first);
        return true;
    }
    bool ITimeSlider_OnRestZeit(const CTimeSliderDialog&, bool remaining) override
    {
        remainingReports.push_back(remaining);
        return true;
    }
    std::vector<unsigned long> positions;
    std::vector<std::pair<long, long>> selections;
    // The flag marks the first report of a drag, so a test can tell where a new drag begins.
    std::vector<std::pair<unsigned long, bool>> tracking;
    std::vector<bool> remainingReports;
};

class TimeSlider : public ::testing::Test
{
protected:
    void SetUp() override
    {
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        ASSERT_TRUE(module);
        // Must come before NewDialog, since the dialog is built while this module is the current
        // one.
        platform::ResourceModule::setCurrent(module.get());
        dialog.reset(CTimeSliderDialog::NewDialog(false, true));
        ASSERT_TRUE(dialog->slider());
        dialog->m_receiver = &player;
        dialog->show();
        QApplication::processEvents();
    }
    // The dialog goes first, while the resources are still current and the player it points to
    // still exists. The module itself is released later, with the fixture's members.
    void TearDown() override
    {
        dialog.reset();
        platform::ResourceModule::setCurrent(nullptr);
    }
    // The controls carry their numeric id as object name. An id that does not exist gives a null
    // pointer.
    QWidget* control(int id) const { return dialog->findChild<QWidget*>(QString::number(id)); }
    // Tries label, then edit field, and takes everything else for a button. The id must therefore
    // belong to one of these three, as the last cast is used without a check.
    QString text(int id) const
    {
        QWidget* w = control(id);
        if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
        if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
        return qobject_cast<QAbstractButton*>(w)->text();
    }
    // Uses the slider's own channel and conversion, so the tests do not depend on fixed pixel
    // positions.
    int xOf(unsigned long pos) const
    {
        const QRect r = dialog->slider()->GetRealChannelRect();
        return int(PosSliderMath::PosToWindowX(pos, dialog->GetRange(), r.x(), r.width()));
    }
    void mouse(QEvent::Type type, int x, Qt::KeyboardModifiers mods)
    {
        CPosSlider* s = dialog->slider();
        const QPoint local(x, s->ThumbRect().center().y());
        // Follows Qt's rule for mouse events: a move names no button of its own but lists the left
        // one as held, and a release names the left button while none is held any more.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, local, s->mapToGlobal(local), button, buttons, mods);
        QApplication::sendEvent(s, &event);
    }
    void drag(unsigned long from, unsigned long to, Qt::KeyboardModifiers mods)
    {
        // Puts the thumb under the pointer before the press, so the press grabs it at the start
        // position. The move by one pixel then begins the drag close to that position, before the
        // larger moves follow.
        dialog->SetPos(from);
        mouse(QEvent::MouseButtonPress, xOf(from), mods);
        mouse(QEvent::MouseMove, xOf(from) + 1, mods);
        mouse(QEvent::MouseMove, (xOf(from) + xOf(to)) / 2, mods);
        mouse(QEvent::MouseMove, xOf(to), mods);
        mouse(QEvent::MouseButtonRelease, xOf(to), mods);
    }

    std::unique_ptr<platform::ResourceModule> module;
    std::unique_ptr<CTimeSliderDialog> dialog;
    Player player;
};

// Half a second still rounds down, and one millisecond more rounds up. The results match adding
// 499 and cutting to whole seconds: 1500 gives 1999 and so 1 second, 1501 gives 2000 and so 2
// seconds.
TEST_F(TimeSlider, FormatTimeRoundsAndCountsDown)
{
    struct Case
    {
        const char* name;
        unsigned long range, ms;
        // With remaining set, the time is the range less the position, 60000 - 15000 = 45 seconds,
        // and it stops at zero past the end. Absolute overrides remaining for the one call.
        bool remaining, absolute;
        const char* expected;
    };
    const Case cases[] = {
        {"half a second down", 60000, 1500, false, false, "0:00:01"},
        {"past half up", 60000, 1501, false, false, "0:00:02"},
        {"just below the hour", 4000000, 3599500, false, false, "0:59:59"},
        {"rounds to the hour", 4000000, 3599501, false, false, "1:00:00"},
        {"ten hours", 36000000, 36000000, false, false, "10:00:00"},
        {"remaining", 60000, 15000, true, false, "0:00:45"},
        {"absolute", 60000, 15000, true, true, "0:00:15"},
        {"past the range", 60000, 70000, true, false, "0:00:00"},
        {"at the end", 60000, 60000, true, false, "0:00:00"},
    };
    for (const Case& c : cases) {
        dialog->SetShowRemainTime(c.remaining);
        dialog->SetRange(c.range);
        EXPECT_EQ(dialog->FormatTime(c.ms, c.absolute), c.expected) << c.name;
    }
}

TEST_F(TimeSlider, TheTimeDisplayShowsAbsoluteTimeWhileRecording)
{
    dialog->SetRange(60000);
    dialog->SetShowRemainTime(true);
    // Switching the display is reported once, with the new state.
    EXPECT_EQ(player.remainingReports, (std::vector<bool> {true}));
    dialog->SetPos(15000);
    EXPECT_EQ(text(CTimeSliderDialog::IDC_TIME), "0:00:45");
    // Recording overrides the remaining display without switching it off: position 16000 shows as
    // 16 seconds, not as the 44 that remain of the minute.
    dialog->SetRecord(true);
    dialog->SetPos(16000);
    EXPECT_EQ(text(CTimeSliderDialog::IDC_TIME), "0:00:16");
    EXPECT_FALSE(dialog->slider()->isEnabled()) << "no seeking while recording";

    // The elapsed/remaining button toggles and tells the player the position again.
    dialog->SetRecord(false);
    dialog->SetPos(16000);
    ASSERT_TRUE(control(CTimeSliderDialog::IDC_REMAIN)->isEnabled());
    // The remaining display is still on from before the recording, so this click turns it off and
    // the same position now reads as elapsed time.
    qobject_cast<QAbstractButton*>(control(CTimeSliderDialog::IDC_REMAIN))->click();
    EXPECT_FALSE(dialog->IsShowRemainTime());
    EXPECT_EQ(player.positions.back(), 16000u);
    EXPECT_EQ(text(CTimeSliderDialog::IDC_TIME), "0:00:16");
}

TEST_F(TimeSlider, InfoAndPositionTexts)
{
    CDssInfos infos;
    // Five marks of 500 milliseconds, with the end counted in, and gaps between them: the second
    // runs from 3000 to 3499.
    for (uint32_t s : {1000u, 3000u, 5000u, 7000u, 9000u}) {
        CDssInfos::CInfo r;
        r.Set(s, s + 499);
        infos.Add(r);
    }
    dialog->SetRange(60000);
    dialog->SetInfos(&infos);
    // The index counts from zero, while the text counts from one. A negative index stands for no
    // mark.
    EXPECT_EQ(dialog->FormatInfo(2, true), "Instruction 3 of 5");
    EXPECT_EQ(dialog->FormatInfo(2, false), "3 / 5");
    EXPECT_EQ(dialog->FormatInfo(-1, false), "No instruction");
    // Lies inside the second mark, 3000 to 3499, so the display gives 2 of 5.
    dialog->SetPos(3200);
    EXPECT_EQ(text(CTimeSliderDialog::IDC_INFO), "2 / 5");
    // Replaces the text whatever index or form is asked for, and the display changes at once
    // without a new position.
    dialog->SetInfoReplacement("Recording");
    EXPECT_EQ(dialog->FormatInfo(2, true), "Recording");
    EXPECT_EQ(text(CTimeSliderDialog::IDC_INFO), "Recording");
    dialog->SetInfoReplacement(QString());

    EXPECT_EQ(dialog->FormatPosAndRange(15000, 60000, false), "0:00:15 / 0:01:00");
    // A range of -1 stands for the dialog's own range, here 60000. The last argument puts the word
    // for elapsed or remaining in front.
    EXPECT_EQ(dialog->FormatPosAndRange(15000, -1, true), "Elapsed 0:00:15 / 0:01:00");
    EXPECT_EQ(dialog->FormatPosAndRange(-1, -1, false), "0:00:03 / 0:01:00") << "the stored position";
    EXPECT_EQ(dialog->FormatPosAndSelection(1000, 2000, 3000, false), "0:00:01, selection 0:00:02 - 0:00:03");
    // Without a selection the text falls back to position and range.
    EXPECT_EQ(dialog->FormatPosAndSelection(1000, -1, -1, true), "0:00:01 / 0:01:00");
    dialog->SetShowRemainTime(true);
    EXPECT_EQ(dialog->FormatPosAndRange(15000, 60000, true), "Remaining 0:00:45 / 0:01:00");
    // The marks are a local object, while the dialog lives on until TearDown, so they are taken
    // out of it before they go.
    dialog->SetInfos(nullptr);
}

TEST_F(TimeSlider, ToolTipsAreBuiltOnDemandAndCut)
{
    dialog->SetRange(60000);
    dialog->SetPos(15000);
    // As long as nothing is selected, the tip of the start button is a fixed text from the
    // resources. With a selection it becomes the start time.
    EXPECT_EQ(dialog->TipText(control(CTimeSliderDialog::IDC_SEL_START)), ResUtils::LoadString(1120));
    dialog->SetSelection(2000, 3000, true, true);
    EXPECT_EQ(dialog->TipText(control(CTimeSliderDialog::IDC_SEL_START)), "0:00:02");
    EXPECT_EQ(dialog->TipText(control(CTimeSliderDialog::IDC_SEL_END)), "0:00:03");
    EXPECT_EQ(
        dialog->TipText(control(CTimeSliderDialog::IDC_SLIDER)), "0:00:15 / 0:01:00, selection 0:00:02 - 0:00:03");
    EXPECT_EQ(dialog->TipText(control(CTimeSliderDialog::IDC_TIME)), "Elapsed 0:00:15 / 0:01:00");
    // A widget that is not one of the known controls gets no tip.
    EXPECT_EQ(dialog->TipText(dialog.get()), QString());

    dialog->SetFreeText("Letter", QString(100, 'x'));
    EXPECT_EQ(text(CTimeSliderDialog::IDC_FREE_TEXT), "Letter");
    // The tip has its own text, separate from the one displayed, and is cut to 79 of the 100
    // characters.
    EXPECT_EQ(dialog->TipText(control(CTimeSliderDialog::IDC_FREE_TEXT)), QString(79, 'x'));
    dialog->SetFreeText("Letter", QString());
    EXPECT_EQ(dialog->TipText(control(CTimeSliderDialog::IDC_FREE_TEXT)), "Letter") << "no tip: the text";
    // A character outside the basic plane at the cut is left out whole.
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");
    // The clef takes two UTF-16 units. After 78 letters only one unit is left of 79, so the whole
    // character is dropped; after 77 letters both fit and only the b is cut.
    EXPECT_EQ(CTimeSliderDialog::CutText(QString(78, 'a') + clef + "b", 79), QString(78, 'a'));
    EXPECT_EQ(CTimeSliderDialog::CutText(QString(77, 'a') + clef + "b", 79), QString(77, 'a') + clef);

    control(CTimeSliderDialog::IDC_SEL_CLEAR)->setEnabled(false);
    EXPECT_EQ(dialog->TipText(control(CTimeSliderDialog::IDC_SEL_CLEAR)), QString()) << "disabled";
}

TEST_F(TimeSlider, SelectModesWithoutSelectionHideTheButtons)
{
    dialog->SetRange(10000);
    for (auto mode : {CTimeSliderDialog::NOSELECT_TOP, CTimeSliderDialog::NOSELECT_BOTTOM}) {
        // Each round goes back to a mode with selection and makes one, so that the change of mode
        // really has something to remove.
        dialog->SetSelectMode(CTimeSliderDialog::SELECT_TOP);
        dialog->SetSelection(100, 200, true, true);
        ASSERT_TRUE(dialog->IsSelection());
        dialog->SetSelectMode(mode);
        EXPECT_FALSE(dialog->IsSelection()) << mode;
        // Drops the reports made so far, so the comparison sees only what the refused selection
        // causes: a single report of -1 and -1, meaning none.
        player.selections.clear();
        dialog->SetSelection(100, 200, true, true);
        EXPECT_FALSE(dialog->IsSelection()) << mode;
        EXPECT_EQ(player.selections, (std::vector<std::pair<long, long>> {{-1, -1}})) << mode;
        for (int id :
            {CTimeSliderDialog::IDC_SEL_START, CTimeSliderDialog::IDC_SEL_END, CTimeSliderDialog::IDC_SEL_CLEAR})
            EXPECT_TRUE(control(id)->isHidden()) << mode << " " << id;
    }
    dialog->SetSelectMode(CTimeSliderDialog::SELECT_BOTTOM);
    for (int id : {CTimeSliderDialog::IDC_SEL_START, CTimeSliderDialog::IDC_SEL_END, CTimeSliderDialog::IDC_SEL_CLEAR})
        EXPECT_FALSE(control(id)->isHidden()) << id;

    // The buttons act at the stored position and report through the dialog.
    dialog->SetPos(3000);
    // With nothing selected yet, the start button takes the position as start and the end of the
    // range as end, which gives 3000 to 10000.
    qobject_cast<QAbstractButton*>(control(CTimeSliderDialog::IDC_SEL_START))->click();
    EXPECT_EQ(player.selections.back(), std::make_pair(3000L, 10000L));
    dialog->SetPos(7000);
    // Keeps the start and moves only the end to the new position, so the selection becomes 3000 to
    // 7000.
    qobject_cast<QAbstractButton*>(control(CTimeSliderDialog::IDC_SEL_END))->click();
    EXPECT_EQ(player.selections.back(), std::make_pair(3000L, 7000L));
    qobject_cast<QAbstractButton*>(control(CTimeSliderDialog::IDC_SEL_CLEAR))->click();
    EXPECT_FALSE(dialog->IsSelection());
}

TEST_F(TimeSlider, ShiftDragSelectsAndPlainDragDoesNot)
{
    // A wide dialog gives each pixel fewer milliseconds, which keeps the tolerance below small.
    dialog->resize(800, 72);
    QApplication::processEvents();
    dialog->SetRange(10000);
    // Two pixels expressed in milliseconds, because a mouse position can only hit whole pixels. A
    // channel 500 pixels wide would allow 2 * 10000 / 500 = 40.
    const double tolerance = 2.0 * 10000 / dialog->slider()->GetRealChannelRect().width();

    drag(1000, 4000, Qt::NoModifier);
    EXPECT_FALSE(dialog->IsSelection());
    ASSERT_GE(player.tracking.size(), 2u);
    EXPECT_TRUE(player.tracking.front().second);
    // Only the opening report of a drag carries the flag, so at least two reports are needed to
    // see both values.
    EXPECT_FALSE(player.tracking.back().second);
    EXPECT_NEAR(double(player.positions.back()), 4000.0, tolerance) << "the drag's end is reported";

    // Removes the reports of the plain drag, so front and back below belong to the drag with
    // Shift.
    player.tracking.clear();
    drag(1000, 4000, Qt::ShiftModifier);
    ASSERT_GE(player.tracking.size(), 2u);
    EXPECT_TRUE(player.tracking.front().second) << "a new drag starts again";
    // The selection must match the tracked positions exactly. Only the comparison with 1000 and
    // 4000 needs the tolerance, since those values pass through pixels.
    EXPECT_EQ(dialog->GetSelectionStart(), long(player.tracking.front().first));
    EXPECT_EQ(dialog->GetSelectionEnd(), long(player.tracking.back().first));
    EXPECT_NEAR(double(dialog->GetSelectionStart()), 1000.0, tolerance);
    EXPECT_NEAR(double(dialog->GetSelectionEnd()), 4000.0, tolerance);
    EXPECT_EQ(player.selections.back(), std::make_pair(dialog->GetSelectionStart(), dialog->GetSelectionEnd()));
}

TEST_F(TimeSlider, InfoBeepSoundsOncePerCrossing)
{
    int beeps = 0;
    // Replaces the beep for as long as the variable lives. It is declared after the counter it
    // changes, so it is gone before the counter is.
    auto hook = platform::ServiceGuard<audio::InfoBeep>::value([&](unsigned type) {
        EXPECT_EQ(type, CTimeSliderDialog::kExclamation);
        ++beeps;
    });
    CDssInfos infos;
    CDssInfos::CInfo a, b;
    a.Set(2000, 3999);
    b.Set(6000, 6999);
    infos.Add(a);
    infos.Add(b);
    dialog->SetRange(10000);
    dialog->SetPos(1000);
    EXPECT_EQ(beeps, 0) << "no beep without marks";
    dialog->SetInfos(&infos);
    // Starts the count afresh, so the steps do not depend on whether setting the marks made a
    // sound.
    beeps = 0;

    struct Step
    {
        unsigned long pos;
        // A running total since the reset, not the beeps of this one step.
        int beeps;
    };
    // One move gives at most one beep, however many marks it passes: from 1000 to 8000 both marks
    // are crossed, but the total rises only from 3 to 4. Moves within the same mark or gap stay
    // silent.
    const Step steps[] = {
        {1500, 0}, // the same gap
        {2500, 1}, // into the first mark
        {3500, 1},
        {5000, 2}, // into the second gap
        {1000, 3}, // back over the mark, from one gap into another
        {8000, 4}, // over the second mark into the last gap
        {9000, 4},
    };
    for (const Step& s : steps) {
        dialog->SetPos(s.pos);
        EXPECT_EQ(beeps, s.beeps) << s.pos;
    }

    dialog->SetInfoBeep(false);
    // These two moves go into the first mark and out again, which would add two beeps if the sound
    // were on.
    dialog->SetPos(2500);
    dialog->SetPos(5000);
    EXPECT_EQ(beeps, 4) << "the beep is off";
    dialog->SetInfos(nullptr);
}

TEST_F(TimeSlider, LayoutInEachSelectMode)
{
    dialog->resize(600, 80);
    QApplication::processEvents();
    // The controls may sit in an inner widget with the id 1000. If there is none, the dialog
    // itself is the area to measure against.
    const QRect client = control(1000) ? control(1000)->rect() : dialog->rect();
    const int h = control(CTimeSliderDialog::IDC_SEL_START)->height();
    for (auto mode : {CTimeSliderDialog::NOSELECT_TOP, CTimeSliderDialog::NOSELECT_BOTTOM,
             CTimeSliderDialog::SELECT_TOP, CTimeSliderDialog::SELECT_BOTTOM}) {
        dialog->SetSelectMode(mode);
        const bool bottom = mode == CTimeSliderDialog::SELECT_BOTTOM || mode == CTimeSliderDialog::NOSELECT_BOTTOM;
        // In the bottom modes the selection buttons stand on the lower edge, and the rest ends
        // three pixels above them. With a height of 80 and buttons of 20, top is 60 and limit 57.
        // In the top modes the rest reaches down to the full height.
        const int top = bottom ? client.height() - h : 0;
        const int limit = bottom ? top - 3 : client.height();
        // The vertical place is checked in all four modes, so the buttons must be moved even while
        // a mode hides them.
        for (int id :
            {CTimeSliderDialog::IDC_SEL_START, CTimeSliderDialog::IDC_SEL_END, CTimeSliderDialog::IDC_SEL_CLEAR})
            EXPECT_EQ(control(id)->y(), top) << mode << " " << id;
        const QRect remain = control(CTimeSliderDialog::IDC_REMAIN)->geometry();
        // The left edge of the right-hand column, which holds the remaining button and the time.
        // The slider and the mark display both end one pixel before it.
        const int c = remain.x();
        EXPECT_EQ(remain.x() + remain.width(), client.width()) << mode;
        const QRect time = control(CTimeSliderDialog::IDC_TIME)->geometry();
        EXPECT_EQ(time.x(), c);
        EXPECT_EQ(time.x() + time.width(), client.width());
        EXPECT_EQ(time.y() + time.height(), limit) << mode;
        const QRect info = control(CTimeSliderDialog::IDC_INFO)->geometry();
        // The edges are computed as x plus width because QRect::right() gives one less than that.
        // The free text in turn ends one pixel before the mark display.
        EXPECT_EQ(info.x() + info.width(), c - 1);
        const QRect freeText = control(CTimeSliderDialog::IDC_FREE_TEXT)->geometry();
        EXPECT_EQ(freeText.x() + freeText.width(), info.x() - 1);
        const QRect slider = dialog->slider()->geometry();
        EXPECT_EQ(slider.x(), 0);
        EXPECT_EQ(slider.x() + slider.width(), c - 1);
        EXPECT_EQ(slider.y() + slider.height(), limit) << mode;
    }
}

// Checks the state right after SetUp, before any setter is called: range and position are zero,
// and the displays already show texts for an empty dictation instead of staying blank.
TEST_F(TimeSlider, ANewDialogShowsAnEmptyDictation)
{
    EXPECT_EQ(dialog->GetRange(), 0u);
    EXPECT_EQ(dialog->GetPos(), 0u);
    EXPECT_FALSE(dialog->IsSelection());
    EXPECT_FALSE(dialog->HasInfos());
    EXPECT_EQ(text(CTimeSliderDialog::IDC_TIME), "0:00:00");
    EXPECT_EQ(text(CTimeSliderDialog::IDC_INFO), "No instruction");
}

} // namespace
