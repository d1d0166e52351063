// Button codes to events: the order of down, up and click events, with ticks driven by the test.
#include "MicStatTestSupport.h"

#include "audio/CHardwareBase.h"

#include <gtest/gtest.h>

using audiotest::Recorder;

namespace {

// A byte source whose hold the test switches, as an exchange of the serial driver does.
class HeldBase : public CHardwareBase
{
public:
    using CHardwareBase::CHardwareBase;
    using CHardwareBase::DisabledCharsAvail;
    using CHardwareBase::ReplayDeferred;
    bool hold = false;

protected:
    // CHardwareBase asks this before it handles a code; while it is true, codes are deferred.
    bool IsMicStatDisabled() const override { return hold; }
};

// A script: hex bytes, "t<n>" for n ticks, "h" to hold codes back, "H" to end the hold.
void play(HeldBase& base, const QString& script)
{
    // Steps run strictly from left to right. No hex byte begins with t or h, so the prefixes
    // cannot be confused with codes, and the case of h and H matters.
    for (const QString& step : script.split(' ', Qt::SkipEmptyParts)) {
        if (step.startsWith('t')) {
            for (int i = step.mid(1).toInt(); i > 0; --i) base.OnTimer();
        } else if (step == "h") {
            base.hold = true;
        } else if (step == "H") {
            // The hold has to end before the replay, since IsMicStatDisabled would otherwise still
            // answer true for the replayed codes.
            base.hold = false;
            base.ReplayDeferred();
        } else {
            base.ReceiveCharCB(static_cast<unsigned char>(step.toUInt(nullptr, 16)));
        }
    }
}

struct ClickCase
{
    const char* name;
    const char* script;
    const char* buttons; // the button events, "|" between them
    // The times and the flag have defaults, so a case names them only where it departs from them.
    unsigned long doubleClickMs = 500;
    unsigned long longClickMs = 1000;
    bool tx310 = false;
};

// One tick stands for 50 ms, so the default 500 ms are 10 ticks and 1000 ms are 20. The
// double-click time counts from the press: 90 t1 80 t8 makes 9 ticks and no click yet, t9 makes 10
// and the click comes. A long click comes at tick 20 and not at 19. Once a long or double click
// has been reported, the release gives click 80 instead of a click of the button. With the long
// click off, detection ends after 18000 ticks, which is 15 minutes.
const ClickCase kCases[] = {
    {"ReleasedButtonBeforeDoubleClickTime", "90 t1 80 t8", "down 90|up 90"},
    {"ClickWhenDoubleClickTimeHasPassed", "90 t1 80 t9", "down 90|up 90|click 90"},
    {"SecondPressIsDoubleClick", "90 80 90 80", "down 90|up 90|down 90|double 90|up 90|click 80"},
    {"HeldUntilJustBeforeLongClick", "90 t19", "down 90"},
    {"LongClickWhileHeldThenReleaseIsPlayClick", "90 t20 t30 80", "down 90|long 90|up 90|click 80"},
    {"PressAfterLongClickIsFirstPress", "90 t20 80 90 80 t10", "down 90|long 90|up 90|click 80|down 90|up 90|click 90"},
    {"Tx310RecTwiceIsIndexClick", "86 80 86", "down 86|up 86|down 86|click 8C", 500, 1000, true},
    {"DoubleClickTimeZeroClicksAtRelease", "90 80", "down 90|up 90|click 90|click 80", 0},
    {"LongClickOffStillDetectingAtFifteenMinutes", "90 t18000 80 t1", "down 90|up 90|click 90", 500, 0},
    {"LongClickOffEndsSilentlyAfterFifteenMinutes", "90 t18001 80", "down 90|up 90|click 80", 500, 0},
    {"PlayStateWithoutDetectionIsClick", "83", "click 83"},
    {"CommandCodesAndZeroAreDropped", "00 10 11 12 13 16 17 18 19 1A 1B", ""},
    {"SecondButtonWhileFirstHeldPostsNoCodeZeroClick", "90 91 80 t10", "down 90|down 91|up 91|click 91"},
    {"OtherButtonAfterReleaseClicksTheFirst", "90 80 91", "down 90|up 90|down 91|click 90"},
    {"SecondStateChangeAfterReleaseClicksAtOnce", "90 80 83", "down 90|up 90|click 90|click 83"},
    {"HeldCodesAreDetectedAfterTheHoldInOrder", "h 90 80 H t10", "down 90|up 90|click 90"},
    {"UnnamedCodesAreNoButtons", "84 95 7F", ""},
};

// gtest finds this through the namespace of ClickCase and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const ClickCase& c, std::ostream* os)
{
    *os << c.name;
}

class ClickTiming : public ::testing::TestWithParam<ClickCase>
{ };

TEST_P(ClickTiming, ButtonEvents)
{
    const ClickCase& c = GetParam();
    Recorder caller;
    HeldBase base(&caller);
    // From here time passes only through the t steps of the script, so the result does not depend
    // on the machine's speed.
    base.UseExternalTicks(true);
    // The mode is set before the times because it affects which double-click times are accepted.
    base.SetTX310SpecialMode(c.tx310);
    base.SetDoubleClickMS(c.doubleClickMs);
    base.SetLongClickMS(c.longClickMs);
    play(base, QString::fromLatin1(c.script));
    EXPECT_EQ(caller.buttons().join('|'), QString::fromLatin1(c.buttons)) << c.script;
}

// gtest needs unique test names of letters, digits and underscores, which limits what a case may
// be called.
INSTANTIATE_TEST_SUITE_P(Cases, ClickTiming, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.name); });

TEST(ClickTimingOrder, PressAndReleaseOfF1InExactOrderWithPreviousCodes)
{
    Recorder caller;
    HeldBase base(&caller);
    base.UseExternalTicks(true);
    play(base, "90 80 t10");
    const QStringList expected {"raw 90", "down 90", "received 90", "raw 80", "up 90", "received 80", "click 90"};
    // Stops on a mismatch, as the indexes below rely on exactly these seven events. Each byte
    // gives its raw event first, then the button event, then the received one; the click comes
    // from a tick and has neither raw nor received event.
    ASSERT_EQ(caller.described(), expected);
    // lParam: the previous received code; for buttons the kind above the previous button code.
    const auto& e = caller.events;
    // Kind 3 is down; the low word is 0 because no button code came before.
    EXPECT_EQ(e[1].lParam, 3 << 16);
    EXPECT_EQ(e[2].lParam, 0);
    EXPECT_EQ(e[4].lParam, (4 << 16) | 0x90);
    EXPECT_EQ(e[5].lParam, 0x90);
    // A click is kind 0, so only the previous button code is left in the value.
    EXPECT_EQ(e[6].lParam, 0x90);
}

TEST(ClickTimingOrder, WhileHeldOnlyRawEventsAndCodesWaitInOrder)
{
    Recorder caller;
    HeldBase base(&caller);
    base.UseExternalTicks(true);
    play(base, "h 90 14 80 91");
    EXPECT_EQ(caller.described(), QStringList({"raw 90", "raw 14", "raw 80", "raw 91"}));
    // Four bytes came in but three wait: 90, 80 and 91. Byte 14 gets its raw event and is not
    // deferred.
    EXPECT_EQ(base.DisabledCharsAvail(), 3);
    // The last received byte is updated even during the hold, while the last play state changes
    // only when a code is really handled.
    EXPECT_EQ(base.GetLastReceivedChar(), 0x91);
    EXPECT_EQ(base.GetLastReceivedPlayMicStat(), 0);
    // A byte that comes after the hold goes behind the deferred ones.
    base.hold = false;
    // ReplayDeferred is not called here: the arrival of the next byte alone has to release the
    // waiting codes ahead of itself.
    play(base, "83");
    EXPECT_EQ(base.DisabledCharsAvail(), 0);
    // The press of 91 settles the open click of 90, and 83 then ends the press of 91. No click 91
    // follows because no tick does.
    EXPECT_EQ(caller.buttons(), QStringList({"down 90", "up 90", "down 91", "click 90", "up 91"}));
    EXPECT_EQ(base.GetLastReceivedPlayMicStat(), 0x83);
}

TEST(ClickTimingOrder, TicksOfAnEndedDetectionAreIgnored)
{
    Recorder caller;
    HeldBase base(&caller);
    base.UseExternalTicks(true);
    // The first 50 ticks come before any press. The last 50 come with the button still down, far
    // over the 20 of a long click, but the double click has already ended the detection.
    play(base, "t50 90 80 90 t50");
    EXPECT_EQ(caller.buttons(), QStringList({"down 90", "up 90", "down 90", "double 90"}));
}

TEST(ClickTimingOrder, WithoutCallerNothingIsPostedAndLaterCallerSeesOnlyLaterEvents)
{
    HeldBase base(nullptr);
    base.UseExternalTicks(true);
    play(base, "90 80 t10 83");
    // The state is kept up to date without a caller; only the events are lost.
    EXPECT_EQ(base.GetLastReceivedPlayMicStat(), 0x83);
    Recorder caller;
    base.SetCallerWnd(&caller);
    play(base, "91 t20");
    EXPECT_EQ(caller.buttons(), QStringList({"down 91", "long 91"}));
}

TEST(ClickTimingOrder, RemovePendingKeepsRawEvents)
{
    Recorder caller;
    HeldBase base(&caller);
    base.UseExternalTicks(true);
    play(base, "90 80 t10");
    base.RemovePendingMsg();
    // Of the seven events that this script produces, the five down, up, received and click events
    // are taken back.
    EXPECT_EQ(caller.described(), QStringList({"raw 90", "raw 80"}));
}

TEST(ClickTimingOrder, OwnTimerOnTheObjectsThreadReportsTheClick)
{
    Recorder caller;
    HeldBase base(&caller);
    play(base, "90 80");
    // Only an upper limit for a busy machine; the loop ends as soon as the click is there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The object's own timer runs on this thread, so it fires only while events are processed
    // here.
    while (!caller.buttons().contains("click 90") && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(caller.buttons(), QStringList({"down 90", "up 90", "click 90"}));
}

TEST(ClickTimingSettings, Tx310KeepsDoubleClickTimeAndLimitsFollowTheTimes)
{
    CHardwareBase base;
    base.SetDoubleClickMS(0);
    EXPECT_EQ(base.GetDoubleClickMS(), 0u);
    base.SetTX310SpecialMode(true);
    base.SetDoubleClickMS(0);
    // Outside this mode a zero is accepted, as above; with the mode on, the time stands at 500.
    EXPECT_EQ(base.GetDoubleClickMS(), 500u);

    // The long-click limit is in whole ticks: 120 ms is two.
    Recorder caller;
    HeldBase fast(&caller);
    fast.UseExternalTicks(true);
    fast.SetLongClickMS(120);
    play(fast, "90 t1");
    EXPECT_EQ(caller.buttons(), QStringList({"down 90"}));
    // The detection goes on across the two calls of play: the second tick in all reaches the
    // limit, 120 / 50 rounded down.
    play(fast, "t1");
    EXPECT_EQ(caller.buttons(), QStringList({"down 90", "long 90"}));
}

TEST(MicStatNames, NamesAndKinds)
{
    struct Case
    {
        unsigned char code;
        unsigned long lParam;
        const char* name;
    };
    // The high word of lParam selects the ending: 0 click, 1 long click, 2 doubleclick, 3 down, 4
    // up. Code 1B with kind 5 gets no ending at all. The low word carries the previous code and
    // does not change the name, as the last case shows.
    const Case cases[] = {
        {0x90, 0, "F1 click"},
        {0x86, 1ul << 16, "rec long click"},
        {0x42, 2ul << 16, "unsupported micstat: 'B', 0x42, 66 doubleclick"},
        {0x00, 3ul << 16, "unsupported micstat: 0x0, 0 down"},
        {0x8E, 4ul << 16, "rec stop up"},
        {0x1B, 5ul << 16, "PC: ask mute"},
        {0xFF, 0x90, "unsupported micstat: '\xC3\xBF', 0xFF, 255 click"},
    };
    for (const Case& c : cases) EXPECT_EQ(CHardwareBase::MicStatName(c.code, c.lParam), QString::fromUtf8(c.name));
}

TEST(MicStatNames, ClassesOfEveryCode)
{
    QList<int> play, buttons;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
    // loop.
    for (int c = 0; c < 256; ++c) {
        if (CHardwareBase::IsPlayMicStat(uchar(c))) play << c;
        if (CHardwareBase::IsButMicStat(uchar(c))) buttons << c;
        EXPECT_EQ(CHardwareBase::IsExtendedMicStat(uchar(c)), CHardwareBase::IsButMicStat(uchar(c)));
        EXPECT_EQ(CHardwareBase::IsPlayOrButMicStat(uchar(c)),
            CHardwareBase::IsPlayMicStat(uchar(c)) || CHardwareBase::IsButMicStat(uchar(c)));
    }
    // The full lists are compared, so a code that is added to a class by mistake fails as well as
    // one that is lost.
    EXPECT_EQ(play, QList<int>({0x80, 0x81, 0x82, 0x83, 0x8D, 0x8E}));
    EXPECT_EQ(buttons, QList<int>({0x86, 0x8C, 0x8F, 0x90, 0x91, 0x92, 0x93, 0x94}));
}

} // namespace
