#include "ControlsFixture.h"
#include "controls/CHotKeyCtrl2.h"
#include "testsupport/XvfbServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>
#include <vector>

namespace {

using DWORD = CHotKeyCtrl2::DWORD;
constexpr DWORD CTRL = CHotKeyCtrl2::HOTKEYF_CONTROL << 8, SHIFT = CHotKeyCtrl2::HOTKEYF_SHIFT << 8,
                ALT = CHotKeyCtrl2::HOTKEYF_ALT << 8, EXT = CHotKeyCtrl2::HOTKEYF_EXT << 8;

} // namespace

TEST(HotKeyText, ValuesToTexts)
{
    const struct
    {
        DWORD value;
        const char* text;
    } cases[] = {
        {0, ""},
        {CTRL | SHIFT, ""}, // no key code: no hot key
        {0x41, "A"},
        {CTRL | 0x41, "Ctrl + A"},
        {CTRL | SHIFT | ALT | 0x74, "Ctrl + Shift + Alt + F5"}, // always in this order
        {CTRL | 0xBB, "Ctrl + +"},
        {SHIFT | EXT | 0x26, "Shift + Up"},
    };
    for (const auto& c : cases) EXPECT_EQ(CHotKeyCtrl2::Hotkey2String(c.value), c.text) << c.value;
}

TEST(HotKeyText, TextsToValues)
{
    const struct
    {
        const char* text;
        DWORD value;
    } cases[] = {
        {"", 0},
        {"A", 0x41},
        {"ctrl + a", CTRL | 0x41}, // names in any case
        {"SHIFT + cTrL + F5", CTRL | SHIFT | 0x74},
        {"Alt + Ctrl + Shift + Z", CTRL | SHIFT | ALT | 0x5A},
        {"Ctrl + +", CTRL | 0xBB}, // the plus key after a separator
        {"+", 0xBB},
        {"Shift + Up", SHIFT | EXT | 0x26}, // extended keys carry the flag
        {"Ctrl + NoSuchKey", CTRL}, // an unknown key name: modifiers only
        {"Ctrl + Shift", CTRL | SHIFT},
    };
    for (const auto& c : cases) EXPECT_EQ(CHotKeyCtrl2::String2Hotkey(c.text), c.value) << c.text;
}

TEST(HotKeyText, EveryNamedKeyRoundTrips)
{
    // Keypad names such as "Num++" hold a plus of their own.
    int named = 0;
    for (DWORD vk = 1; vk < 256; ++vk) {
        if (CHotKeyCtrl2::KeyName(vk).isEmpty() || (vk >= 0x10 && vk <= 0x12)) continue; // modifiers name no key
        ++named;
        for (DWORD mods : {DWORD(0), CTRL, CTRL | ALT, SHIFT | CTRL | ALT}) {
            const DWORD value = mods | vk;
            const DWORD back = CHotKeyCtrl2::String2Hotkey(CHotKeyCtrl2::Hotkey2String(value));
            EXPECT_EQ(back & ~EXT, value) << CHotKeyCtrl2::Hotkey2String(value).toStdString();
        }
    }
    EXPECT_GT(named, 100);
}

TEST(HotKeyText, SecondFormCarriesTheValue)
{
    EXPECT_EQ(CHotKeyCtrl2::Hotkey2String2(0), "");
    EXPECT_EQ(CHotKeyCtrl2::Hotkey2String2(CTRL | 0x41), "Ctrl + A [0577]");
    EXPECT_EQ(CHotKeyCtrl2::Hotkey2String2(0x41), "A [0065]");
    const struct
    {
        const char* text;
        DWORD value;
    } cases[] = {
        {"", 0},
        {" [0577]", 577}, // whatever the key names of the keyboard
        {"Strg + A [0577]", 577},
        {"A [12]", 0}, // the bracket stands too close to the end
        {"[1] x [70]xx", 70}, // the last bracket counts
        {"no value here", 0},
        {"x [12ab]", 12},
        {"x [abcd]", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(CHotKeyCtrl2::String2Hotkey2(c.text), c.value) << c.text;
}

TEST_F(ControlsTest, HotKeyFieldTakesKeysAndReportsFocusLoss)
{
    QWidget host;
    auto* field = new CHotKeyCtrl2(&host);
    auto* other = new QLineEdit(&host);
    other->move(0, 40);
    host.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host, 120000));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_F7, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(field->GetHotKey(), CTRL | ALT | 0x76);
    EXPECT_EQ(field->text(), "Ctrl + Alt + F7");
    EXPECT_EQ(field->GetWindowText2(), "Ctrl + Alt + F7 [1654]");
    field->SetWindowText2(QStringLiteral("X [0577]"));
    EXPECT_EQ(field->GetWindowText(), "Ctrl + A");
    field->SetWindowText(nullptr);
    EXPECT_EQ(field->GetHotKey(), 0u);

    // While grabbed, excluded keys keep their editing function and others become the value.
    field->SetWindowText(QStringLiteral("Ctrl + A"));
    field->GrabAllHotkeys();
    EXPECT_EQ(QWidget::keyboardGrabber(), field);
    field->setCursorPosition(0);
    QTest::keyClick(field, Qt::Key_End);
    EXPECT_EQ(field->GetHotKey(), CTRL | 0x41);
    EXPECT_EQ(field->cursorPosition(), field->text().size());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->GetHotKey(), 0x0Du);
    field->ReleaseAllHotkeys();
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);

    QSignalSpy lost(field, &CHotKeyCtrl2::hotKeyKillFocus);
    other->setFocus();
    EXPECT_EQ(lost.count(), 0); // posted, not sent
    ASSERT_TRUE(lost.wait(120000));
    EXPECT_EQ(lost.first().first().value<QWidget*>(), other);

    // Hiding the field never leaves the keys grabbed.
    field->GrabAllHotkeys();
    field->hide();
    EXPECT_FALSE(field->AreHotkeysGrabbed());
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
}

namespace {

// A private X server for the playback test.
class PlaybackDisplay
{
public:
    PlaybackDisplay()
        : m_server(QStringLiteral("320x240x24"))
    {
        if (!m_server.name().isEmpty()) m_display = XOpenDisplay(m_server.name().toLatin1().constData());
    }
    ~PlaybackDisplay()
    {
        if (m_display) XCloseDisplay(m_display);
    }
    Display* display() const { return m_display; }
    QString name() const { return m_server.name(); }

private:
    testsupport::XvfbServer m_server;
    Display* m_display = nullptr;
};

struct KeySeen
{
    bool press;
    unsigned long keysym;
    bool operator==(const KeySeen&) const = default;
};

// The keys the window has seen; waits for `expected` of them (bounded only against hanging), since the
// player's events travel through the server on another connection.
std::vector<KeySeen> drain(Display* display, size_t expected = 0)
{
    std::vector<KeySeen> seen;
    for (QDeadlineTimer bound(120000);;) {
        XSync(display, False);
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == KeyPress || e.type == KeyRelease)
                seen.push_back({e.type == KeyPress, XLookupKeysym(&e.xkey, 0)});
        }
        if (seen.size() >= expected || bound.hasExpired()) return seen;
        QThread::msleep(10);
    }
}

// The keys the window has seen up to a key the player presses now: the server hands on one client's
// events in order, so whatever the player sent before comes first. The marker itself is left out.
std::vector<KeySeen> drainUpToMarker(Display* display, Display* player)
{
    constexpr unsigned long kMarker = XK_F12;
    XTestFakeKeyEvent(player, XKeysymToKeycode(player, kMarker), True, CurrentTime);
    XTestFakeKeyEvent(player, XKeysymToKeycode(player, kMarker), False, CurrentTime);
    XSync(player, False);
    std::vector<KeySeen> seen;
    for (QDeadlineTimer bound(120000); !bound.hasExpired();) {
        std::vector<KeySeen> more = drain(display, 1);
        seen.insert(seen.end(), more.begin(), more.end());
        if (seen.size() >= 2 && seen.back() == KeySeen {false, kMarker}) {
            seen.resize(seen.size() - 2);
            return seen;
        }
    }
    ADD_FAILURE() << "the marker key never came";
    return seen;
}

} // namespace

TEST(HotKeyPlayback, AFocusedXWindowReceivesThePressesInOrder)
{
    if (QStandardPaths::findExecutable("Xvfb").isEmpty()) GTEST_SKIP() << "no Xvfb";
    PlaybackDisplay server;
    ASSERT_NE(server.display(), nullptr);
    Display* d = server.display();
    const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 100, 100, 0, 0, 0);
    XSelectInput(d, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(d, window);
    for (XEvent e;;) {
        XNextEvent(d, &e);
        if (e.type == MapNotify) break;
    }
    XSetInputFocus(d, window, RevertToParent, CurrentTime);
    XSync(d, False);

    // The player is a program of its own with its own connection.
    Display* player = XOpenDisplay(server.name().toLatin1().constData());
    ASSERT_NE(player, nullptr);
    {
        auto injector = CHotKeyCtrl2::MakeX11Injector(player);
        drain(d);
        CHotKeyCtrl2::ExecuteHotkey(*injector, CTRL | 0x41);
        const std::vector<KeySeen> ctrlA {{true, XK_Control_L}, {true, XK_a}, {false, XK_a}, {false, XK_Control_L}};
        EXPECT_EQ(drain(d, ctrlA.size()), ctrlA);

        // Shift held by the user: released for a key without it, pressed again afterwards.
        XTestFakeKeyEvent(player, XKeysymToKeycode(player, XK_Shift_L), True, CurrentTime);
        XSync(player, False);
        drain(d, 1);
        CHotKeyCtrl2::ExecuteHotkey(*injector, 0x74);
        const std::vector<KeySeen> f5 {{false, XK_Shift_L}, {true, XK_F5}, {false, XK_F5}, {true, XK_Shift_L}};
        EXPECT_EQ(drain(d, f5.size()), f5);
        EXPECT_TRUE(injector->isDown(0x10));

        // With Shift in the hot key as well: it stays held afterwards.
        CHotKeyCtrl2::ExecuteHotkey(*injector, SHIFT | 0x41);
        // (The server drops presses of a key that is down already.)
        const std::vector<KeySeen> shiftA {{true, XK_a}, {false, XK_a}};
        const std::vector<KeySeen> seen = drain(d, shiftA.size());
        EXPECT_EQ(seen, shiftA);
        EXPECT_TRUE(injector->isDown(0x10));
        EXPECT_FALSE(injector->isDown(0x41));

        // The two-byte form switches Num Lock off around the key and on again.
        XTestFakeKeyEvent(player, XKeysymToKeycode(player, XK_Shift_L), False, CurrentTime);
        CHotKeyCtrl2::ToggleCapsLock(*injector);
        XSync(player, False);
        ASSERT_TRUE(injector->numLockOn());
        drain(d);
        CHotKeyCtrl2::ExecuteHotkey(*injector, CHotKeyCtrl2::BYTE(0x74), CHotKeyCtrl2::BYTE(0));
        const std::vector<KeySeen> numLock {{true, XK_Num_Lock}, {false, XK_Num_Lock}, {true, XK_F5}, {false, XK_F5},
            {true, XK_Num_Lock}, {false, XK_Num_Lock}};
        EXPECT_EQ(drain(d, numLock.size()), numLock);
        EXPECT_TRUE(injector->numLockOn());
        CHotKeyCtrl2::ExecuteHotkey(*injector, CHotKeyCtrl2::DWORD(0x74)); // the value form leaves it alone
        EXPECT_EQ(drain(d, 2).size(), 2u);
        CHotKeyCtrl2::ToggleCapsLock(*injector);
        XSync(player, False);
        EXPECT_FALSE(injector->numLockOn());
        XTestFakeKeyEvent(player, XKeysymToKeycode(player, XK_Shift_L), True, CurrentTime);
        XSync(player, False);
        drain(d);

        // No key code: nothing at all.
        CHotKeyCtrl2::ExecuteHotkey(*injector, CTRL);
        EXPECT_TRUE(drainUpToMarker(d, player).empty());
        XTestFakeKeyEvent(player, XKeysymToKeycode(player, XK_Shift_L), False, CurrentTime);
        XSync(player, False);
    }
    XCloseDisplay(player);
}
