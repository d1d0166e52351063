/*
 * Records a shortcut typed into a read-only field, converts shortcuts between values and text, and
 * replays them as key events. A key press is looked up in kKeys, packed with its modifier bits
 * into a 16-bit value and passed to SetHotKey, which keeps it and shows its name. The text
 * conversions use the same table, so values and names fit each other. Playback runs from the
 * ExecuteHotkey overloads through play to a KeyInjector; the forms that take no injector use the
 * application's X display and do nothing where there is none.
 */
#include "controls/CHotKeyCtrl2.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMetaObject>
#include <QPointer>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <array>

namespace {

constexpr CHotKeyCtrl2::BYTE VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_NUMLOCK = 0x90;

// One virtual key: its Qt key (on the keypad or not), its X key symbol, and whether Windows counts it as
// an extended key (stored values carry HOTKEYF_EXT for those).
struct KeyEntry
{
    CHotKeyCtrl2::BYTE vk;
    int qtKey;
    // Tells apart keys that share a Qt key: Qt::Key_0 is 0x30 on the main row and 0x60 on the
    // keypad.
    bool keypad;
    unsigned long keysym;
    // String2Hotkey and keyPressEvent both derive HOTKEYF_EXT from this, so a parsed shortcut and
    // a typed one give the same value.
    bool extended;
};

// The one table from virtual-key codes to Qt keys.
const std::array kKeys = std::to_array<KeyEntry>({
    {0x08, Qt::Key_Backspace, false, XK_BackSpace, false},
    {0x09, Qt::Key_Tab, false, XK_Tab, false},
    {0x0C, Qt::Key_Clear, false, XK_Clear, false},
    {0x0D, Qt::Key_Return, false, XK_Return, false},
    {0x10, Qt::Key_Shift, false, XK_Shift_L, false},
    {0x11, Qt::Key_Control, false, XK_Control_L, false},
    {0x12, Qt::Key_Alt, false, XK_Alt_L, false},
    {0x13, Qt::Key_Pause, false, XK_Pause, false},
    {0x14, Qt::Key_CapsLock, false, XK_Caps_Lock, false},
    {0x1B, Qt::Key_Escape, false, XK_Escape, false},
    {0x20, Qt::Key_Space, false, XK_space, false},
    {0x21, Qt::Key_PageUp, false, XK_Prior, true},
    {0x22, Qt::Key_PageDown, false, XK_Next, true},
    {0x23, Qt::Key_End, false, XK_End, true},
    {0x24, Qt::Key_Home, false, XK_Home, true},
    {0x25, Qt::Key_Left, false, XK_Left, true},
    {0x26, Qt::Key_Up, false, XK_Up, true},
    {0x27, Qt::Key_Right, false, XK_Right, true},
    {0x28, Qt::Key_Down, false, XK_Down, true},
    {0x2C, Qt::Key_Print, false, XK_Print, true},
    {0x2D, Qt::Key_Insert, false, XK_Insert, true},
    {0x2E, Qt::Key_Delete, false, XK_Delete, true},
    {0x2F, Qt::Key_Help, false, XK_Help, false},
    {0x30, Qt::Key_0, false, XK_0, false},
    {0x31, Qt::Key_1, false, XK_1, false},
    {0x32, Qt::Key_2, false, XK_2, false},
    {0x33, Qt::Key_3, false, XK_3, false},
    {0x34, Qt::Key_4, false, XK_4, false},
    {0x35, Qt::Key_5, false, XK_5, false},
    {0x36, Qt::Key_6, false, XK_6, false},
    {0x37, Qt::Key_7, false, XK_7, false},
    {0x38, Qt::Key_8, false, XK_8, false},
    {0x39, Qt::Key_9, false, XK_9, false},
    {0x41, Qt::Key_A, false, XK_a, false},
    {0x42, Qt::Key_B, false, XK_b, false},
    {0x43, Qt::Key_C, false, XK_c, false},
    {0x44, Qt::Key_D, false, XK_d, false},
    {0x45, Qt::Key_E, false, XK_e, false},
    {0x46, Qt::Key_F, false, XK_f, false},
    {0x47, Qt::Key_G, false, XK_g, false},
    {0x48, Qt::Key_H, false, XK_h, false},
    {0x49, Qt::Key_I, false, XK_i, false},
    {0x4A, Qt::Key_J, false, XK_j, false},
    {0x4B, Qt::Key_K, false, XK_k, false},
    {0x4C, Qt::Key_L, false, XK_l, false},
    {0x4D, Qt::Key_M, false, XK_m, false},
    {0x4E, Qt::Key_N, false, XK_n, false},
    {0x4F, Qt::Key_O, false, XK_o, false},
    {0x50, Qt::Key_P, false, XK_p, false},
    {0x51, Qt::Key_Q, false, XK_q, false},
    {0x52, Qt::Key_R, false, XK_r, false},
    {0x53, Qt::Key_S, false, XK_s, false},
    {0x54, Qt::Key_T, false, XK_t, false},
    {0x55, Qt::Key_U, false, XK_u, false},
    {0x56, Qt::Key_V, false, XK_v, false},
    {0x57, Qt::Key_W, false, XK_w, false},
    {0x58, Qt::Key_X, false, XK_x, false},
    {0x59, Qt::Key_Y, false, XK_y, false},
    {0x5A, Qt::Key_Z, false, XK_z, false},
    {0x5B, Qt::Key_Meta, false, XK_Super_L, true},
    {0x5D, Qt::Key_Menu, false, XK_Menu, true},
    {0x60, Qt::Key_0, true, XK_KP_0, false},
    {0x61, Qt::Key_1, true, XK_KP_1, false},
    {0x62, Qt::Key_2, true, XK_KP_2, false},
    {0x63, Qt::Key_3, true, XK_KP_3, false},
    {0x64, Qt::Key_4, true, XK_KP_4, false},
    {0x65, Qt::Key_5, true, XK_KP_5, false},
    {0x66, Qt::Key_6, true, XK_KP_6, false},
    {0x67, Qt::Key_7, true, XK_KP_7, false},
    {0x68, Qt::Key_8, true, XK_KP_8, false},
    {0x69, Qt::Key_9, true, XK_KP_9, false},
    {0x6A, Qt::Key_Asterisk, true, XK_KP_Multiply, false},
    {0x6B, Qt::Key_Plus, true, XK_KP_Add, false},
    {0x6D, Qt::Key_Minus, true, XK_KP_Subtract, false},
    {0x6E, Qt::Key_Period, true, XK_KP_Decimal, false},
    {0x6F, Qt::Key_Slash, true, XK_KP_Divide, true},
    {0x70, Qt::Key_F1, false, XK_F1, false},
    {0x71, Qt::Key_F2, false, XK_F2, false},
    {0x72, Qt::Key_F3, false, XK_F3, false},
    {0x73, Qt::Key_F4, false, XK_F4, false},
    {0x74, Qt::Key_F5, false, XK_F5, false},
    {0x75, Qt::Key_F6, false, XK_F6, false},
    {0x76, Qt::Key_F7, false, XK_F7, false},
    {0x77, Qt::Key_F8, false, XK_F8, false},
    {0x78, Qt::Key_F9, false, XK_F9, false},
    {0x79, Qt::Key_F10, false, XK_F10, false},
    {0x7A, Qt::Key_F11, false, XK_F11, false},
    {0x7B, Qt::Key_F12, false, XK_F12, false},
    {0x7C, Qt::Key_F13, false, XK_F13, false},
    {0x7D, Qt::Key_F14, false, XK_F14, false},
    {0x7E, Qt::Key_F15, false, XK_F15, false},
    {0x7F, Qt::Key_F16, false, XK_F16, false},
    {0x80, Qt::Key_F17, false, XK_F17, false},
    {0x81, Qt::Key_F18, false, XK_F18, false},
    {0x82, Qt::Key_F19, false, XK_F19, false},
    {0x83, Qt::Key_F20, false, XK_F20, false},
    {0x84, Qt::Key_F21, false, XK_F21, false},
    {0x85, Qt::Key_F22, false, XK_F22, false},
    {0x86, Qt::Key_F23, false, XK_F23, false},
    {0x87, Qt::Key_F24, false, XK_F24, false},
    {0x90, Qt::Key_NumLock, false, XK_Num_Lock, true},
    {0x91, Qt::Key_ScrollLock, false, XK_Scroll_Lock, false},
    {0xBA, Qt::Key_Semicolon, false, XK_semicolon, false},
    {0xBB, Qt::Key_Plus, false, XK_plus, false},
    {0xBC, Qt::Key_Comma, false, XK_comma, false},
    {0xBD, Qt::Key_Minus, false, XK_minus, false},
    {0xBE, Qt::Key_Period, false, XK_period, false},
    {0xBF, Qt::Key_Slash, false, XK_slash, false},
    {0xC0, Qt::Key_QuoteLeft, false, XK_grave, false},
    {0xDB, Qt::Key_BracketLeft, false, XK_bracketleft, false},
    {0xDC, Qt::Key_Backslash, false, XK_backslash, false},
    {0xDD, Qt::Key_BracketRight, false, XK_bracketright, false},
    {0xDE, Qt::Key_Apostrophe, false, XK_apostrophe, false},
    {0xE2, Qt::Key_Less, false, XK_less, false},
});

const KeyEntry* entryOf(CHotKeyCtrl2::BYTE vk)
{
    for (const KeyEntry& e : kKeys)
        if (e.vk == vk) return &e;
    return nullptr;
}

// The first pass needs both the key and the keypad flag to match, so keypad 5 gives 0x65 and not
// 0x35. Qt reports the keypad's Enter as Key_Enter, which has no row, so it ends as Return, 0x0D.
// Null means the key has no virtual-key code here.
const KeyEntry* entryOfQtKey(int key, bool keypad)
{
    for (const KeyEntry& e : kKeys)
        if (e.qtKey == key && e.keypad == keypad) return &e;
    if (keypad) // keys of the keypad that have no keypad entry of their own (Enter, arrows without Num Lock)
        for (const KeyEntry& e : kKeys)
            if (e.qtKey == key) return &e;
    if (key == Qt::Key_Enter) return entryOf(0x0D);
    return nullptr;
}

QString nativeName(int key, bool keypad)
{
    return QKeySequence(QKeyCombination(keypad ? Qt::KeypadModifier : Qt::NoModifier, Qt::Key(key)))
        .toString(QKeySequence::NativeText);
}

// A plus inside a key name is no separator.
const QString kPlusMarker = QStringLiteral("PLUS_MARKER");

QString marked(QString name)
{
    return name.replace(QLatin1Char('+'), kPlusMarker);
}

// Playback into an X display through the XTest extension; key state from XQueryKeymap.
class XTestInjector final : public CHotKeyCtrl2::KeyInjector
{
public:
    // Borrows the display, which must stay open as long as the injector is used and is not closed
    // here.
    explicit XTestInjector(Display* display)
        : m_display(display)
    { }
    bool isDown(CHotKeyCtrl2::BYTE vk) override
    {
        const KeyCode code = keyCode(vk);
        if (!code) return false;
        char keys[32] = {};
        XQueryKeymap(m_display, keys);
        // The key map holds one bit per key code: code 38 is bit 6 of byte 4.
        return (keys[code / 8] >> (code % 8)) & 1;
    }
    void send(CHotKeyCtrl2::BYTE vk, bool release, bool) override
    {
        const KeyCode code = keyCode(vk);
        if (!code) return;
        // The extended flag is not needed, because the X key code already names the physical key.
        // CurrentTime is 0 and stands for no delay. Without the flush the event could wait in
        // Xlib's output buffer.
        XTestFakeKeyEvent(m_display, code, release ? False : True, CurrentTime);
        XFlush(m_display);
    }
    bool numLockOn() override
    {
        unsigned state = 0;
        pointerState(state);
        const KeyCode code = keyCode(VK_NUMLOCK);
        // Must come before the scan: unused slots of the modifier map hold 0, so a code of 0 would
        // match them.
        if (!code) return false;
        XModifierKeymap* map = XGetModifierMapping(m_display);
        bool on = false;
        if (map) {
            // X does not fix which modifier Num Lock is bound to, so the eight rows of the map are
            // searched for its key code and the bit of that row is tested in the state. With the
            // key in row 4, the bit is 0x10.
            for (int mod = 0; mod < 8 && !on; ++mod)
                for (int k = 0; k < map->max_keypermod; ++k)
                    if (map->modifiermap[mod * map->max_keypermod + k] == code && (state & (1u << mod))) on = true;
            XFreeModifiermap(map);
        }
        return on;
    }

private:
    KeyCode keyCode(CHotKeyCtrl2::BYTE vk) const
    {
        const KeyEntry* e = entryOf(vk);
        return e ? XKeysymToKeycode(m_display, e->keysym) : 0;
    }
    void pointerState(unsigned& state) const
    {
        Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &rx, &ry, &wx, &wy, &state);
    }
    Display* m_display;
};

// One key event: a press always, a release only when the key is down. Reports whether it was down.
bool keyEvent(CHotKeyCtrl2::KeyInjector& injector, CHotKeyCtrl2::BYTE vk, bool press, bool extended)
{
    // Read before sending, since play uses the answer to restore the key later.
    const bool wasDown = injector.isDown(vk);
    if (press)
        injector.send(vk, false, extended);
    else if (wasDown)
        injector.send(vk, true, extended);
    return wasDown;
}

// Plays one shortcut and then puts the modifiers back as they were. For Ctrl+A with Shift held,
// Shift is released, Ctrl pressed, A pressed and released, Shift pressed again and Ctrl released.
// A zero key code plays nothing, not even the modifiers.
void play(CHotKeyCtrl2::KeyInjector& injector, CHotKeyCtrl2::BYTE vk, CHotKeyCtrl2::BYTE modifiers, bool numLockOff)
{
    if (!vk) return;
    // Num Lock is queried only on request, and the one flag decides both toggles, so it is
    // switched back on only if it was on here.
    const bool numLock = numLockOff && injector.numLockOn();
    if (numLock) CHotKeyCtrl2::ToggleCapsLock(injector);
    const CHotKeyCtrl2::BYTE mods[3] = {VK_SHIFT, VK_CONTROL, VK_MENU};
    const unsigned bits[3] = {CHotKeyCtrl2::HOTKEYF_SHIFT, CHotKeyCtrl2::HOTKEYF_CONTROL, CHotKeyCtrl2::HOTKEYF_ALT};
    bool before[3];
    for (int i = 0; i < 3; ++i) before[i] = keyEvent(injector, mods[i], modifiers & bits[i], false);
    const bool extended = modifiers & CHotKeyCtrl2::HOTKEYF_EXT;
    // A key already held is released first, so that the press counts as a new one; keyWasDown then
    // decides whether the key ends up held or released.
    const bool keyWasDown = keyEvent(injector, vk, false, extended);
    keyEvent(injector, vk, true, extended);
    keyEvent(injector, vk, keyWasDown, extended);
    for (int i = 0; i < 3; ++i) keyEvent(injector, mods[i], before[i], false);
    if (numLock) CHotKeyCtrl2::ToggleCapsLock(injector);
}

} // namespace

CHotKeyCtrl2::CHotKeyCtrl2(QWidget* parent)
    : QLineEdit(parent)
{
    setReadOnly(true);
    setContextMenuPolicy(Qt::NoContextMenu);
}

CHotKeyCtrl2::~CHotKeyCtrl2()
{
    ReleaseAllHotkeys();
}

// The name a modifier has in front of a key ("Ctrl" in "Ctrl+A"), which is not the name of its own key.
QString modifierName(Qt::KeyboardModifier modifier)
{
    // The name is cut out of a sample shortcut: "Ctrl+A" less "A" is "Ctrl+", and without the plus
    // it is "Ctrl".
    const QString key = nativeName(Qt::Key_A, false);
    QString full = QKeySequence(QKeyCombination(modifier, Qt::Key_A)).toString(QKeySequence::NativeText);
    full.chop(key.size());
    if (full.endsWith(QLatin1Char('+'))) full.chop(1);
    return full;
}

QString CHotKeyCtrl2::CtrlName()
{
    return modifierName(Qt::ControlModifier);
}

QString CHotKeyCtrl2::AltName()
{
    return modifierName(Qt::AltModifier);
}

QString CHotKeyCtrl2::ShiftName()
{
    return modifierName(Qt::ShiftModifier);
}

QString CHotKeyCtrl2::KeyName(BYTE vk)
{
    const KeyEntry* e = entryOf(vk);
    return e ? nativeName(e->qtKey, e->keypad) : QString();
}

// The order is fixed as Ctrl, Shift, Alt and then the key, so 0x0241 gives "Ctrl + A" where the
// keys have those names. HOTKEYF_EXT is not shown, and modifiers without a key give an empty text.
QString CHotKeyCtrl2::Hotkey2String(DWORD hotkey)
{
    const BYTE vk = hotkey & 0xFF;
    if (!vk) return {};
    const unsigned mods = (hotkey >> 8) & 0xFF;
    QString text;
    if (mods & HOTKEYF_CONTROL) text += CtrlName() + QStringLiteral(" + ");
    if (mods & HOTKEYF_SHIFT) text += ShiftName() + QStringLiteral(" + ");
    if (mods & HOTKEYF_ALT) text += AltName() + QStringLiteral(" + ");
    return text + KeyName(vk);
}

// Reads what Hotkey2String writes, with the modifiers in any order and case ignored. The key's row
// supplies HOTKEYF_EXT, so that bit comes back although the text lacks it. An unknown key name
// leaves the low byte 0 while recognised modifiers stay in the value; of several unrecognised
// pieces the last one counts.
CHotKeyCtrl2::DWORD CHotKeyCtrl2::String2Hotkey(const QString& text)
{
    QString copy = text;
    // A plus key after a separator is marked up front: "Ctrl + +" becomes "Ctrl + PLUS_MARKER",
    // the form that the comparison below uses.
    copy.replace(QStringLiteral("+ +"), QStringLiteral("+ ") + kPlusMarker);
    unsigned mods = 0;
    QString keyName;
    for (const QString& piece : copy.split(QStringLiteral(" + "))) {
        if (piece.compare(CtrlName(), Qt::CaseInsensitive) == 0)
            mods |= HOTKEYF_CONTROL;
        else if (piece.compare(AltName(), Qt::CaseInsensitive) == 0)
            mods |= HOTKEYF_ALT;
        else if (piece.compare(ShiftName(), Qt::CaseInsensitive) == 0)
            mods |= HOTKEYF_SHIFT;
        else
            keyName = piece;
    }
    // Names with a plus inside ("Num++") are compared in the marked form on both sides.
    keyName = marked(keyName);
    BYTE vk = 0;
    if (!keyName.isEmpty()) {
        for (const KeyEntry& e : kKeys) {
            if (marked(nativeName(e.qtKey, e.keypad)).compare(keyName, Qt::CaseInsensitive) == 0) {
                vk = e.vk;
                if (e.extended) mods |= HOTKEYF_EXT;
                break;
            }
        }
    }
    return (mods << 8) | vk;
}

QString CHotKeyCtrl2::Hotkey2String2(DWORD hotkey)
{
    if (!hotkey) return {};
    // Pads to four decimal digits, so 0x0241, which is 577, gives [0577]. String2Hotkey2 returns 0
    // for a text with fewer than four characters after the bracket.
    return QStringLiteral("%1 [%2]").arg(Hotkey2String(hotkey)).arg(QString::asprintf("%.4i", int(hotkey)));
}

// Only the number is read; the name in front of it is ignored, so the result does not depend on
// the key names in use.
CHotKeyCtrl2::DWORD CHotKeyCtrl2::String2Hotkey2(const QString& text)
{
    if (text.isEmpty()) return 0;
    // The last bracket counts, because the key name can be a bracket itself, as in "[ [0219]".
    const qsizetype pos = text.lastIndexOf(QLatin1Char('['));
    if (pos < 0 || pos >= text.size() - 4) return 0;
    DWORD value = 0;
    // isDigit also accepts the digits of other scripts, for which subtracting '0' would give a
    // wrong number, hence the ASCII test.
    for (qsizetype i = pos + 1; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i)
        value = value * 10 + DWORD(text[i].unicode() - '0'); // wraps like the 32-bit value it stands for
    return value;
}

CHotKeyCtrl2::KeyInjector* CHotKeyCtrl2::SystemInjector()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display()) return nullptr;
    // Made once, on the first call that finds a display, and kept until the program ends; callers
    // do not own it.
    static XTestInjector injector(x11->display());
    return &injector;
}

std::unique_ptr<CHotKeyCtrl2::KeyInjector> CHotKeyCtrl2::MakeX11Injector(_XDisplay* display)
{
    if (!display) return nullptr;
    return std::make_unique<XTestInjector>(display);
}

// This form leaves Num Lock alone; the overload with separate codes switches it off during
// playback.
void CHotKeyCtrl2::ExecuteHotkey(KeyInjector& injector, DWORD hotkey)
{
    play(injector, hotkey & 0xFF, (hotkey >> 8) & 0xFF, false);
}

void CHotKeyCtrl2::ExecuteHotkey(KeyInjector& injector, BYTE vk, BYTE modifiers)
{
    play(injector, vk, modifiers, true);
}

// Presses and releases Num Lock, which play uses to switch it off before a shortcut and on again
// afterwards.
void CHotKeyCtrl2::ToggleCapsLock(KeyInjector& injector)
{
    injector.send(VK_NUMLOCK, false, true);
    injector.send(VK_NUMLOCK, true, true);
}

void CHotKeyCtrl2::ExecuteHotkey(DWORD hotkey)
{
    if (KeyInjector* injector = SystemInjector()) ExecuteHotkey(*injector, hotkey);
}

void CHotKeyCtrl2::ExecuteHotkey(BYTE vk, BYTE modifiers)
{
    if (KeyInjector* injector = SystemInjector()) ExecuteHotkey(*injector, vk, modifiers);
}

void CHotKeyCtrl2::ExecuteHotkey(const QString& text)
{
    ExecuteHotkey(String2Hotkey(text));
}

void CHotKeyCtrl2::ExecuteHotkey2(const QString& text)
{
    ExecuteHotkey(String2Hotkey2(text));
}

void CHotKeyCtrl2::ToggleCapsLock()
{
    if (KeyInjector* injector = SystemInjector()) ToggleCapsLock(*injector);
}

void CHotKeyCtrl2::SetHotKey(DWORD hotkey)
{
    m_hotkey = hotkey & 0xFFFF;
    setText(Hotkey2String(m_hotkey));
}

QString CHotKeyCtrl2::GetWindowText() const
{
    return Hotkey2String(m_hotkey);
}

void CHotKeyCtrl2::SetWindowText(const QString* text)
{
    SetHotKey(text ? String2Hotkey(*text) : 0);
}

QString CHotKeyCtrl2::GetWindowText2() const
{
    return Hotkey2String2(m_hotkey);
}

void CHotKeyCtrl2::SetWindowText2(const QString* text)
{
    SetHotKey(text ? String2Hotkey2(*text) : 0);
}

bool CHotKeyCtrl2::IsExcludedFromGrab(BYTE vk)
{
    // Covers among others the modifiers, Page Up to Home, Insert, Delete, the keypad and Num Lock.
    // keyPressEvent hands these to QLineEdit during a grab, so they cannot be recorded then.
    return (vk >= 0x10 && vk <= 0x12) || (vk >= 0x21 && vk <= 0x24) || vk == 0x2A || vk == 0x2D || vk == 0x2E
        || (vk >= 0x60 && vk <= 0x6F) || vk == 0x90;
}

void CHotKeyCtrl2::GrabAllHotkeys()
{
    // The flag keeps grabs and releases paired when either method is called twice.
    if (m_bHotkeysGrabbed) return;
    grabKeyboard();
    m_bHotkeysGrabbed = true;
}

void CHotKeyCtrl2::ReleaseAllHotkeys()
{
    if (!m_bHotkeysGrabbed) return;
    releaseKeyboard();
    m_bHotkeysGrabbed = false;
}

void CHotKeyCtrl2::keyPressEvent(QKeyEvent* event)
{
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    const KeyEntry* e = entryOfQtKey(event->key(), keypad);
    const BYTE vk = e ? e->vk : 0;
    if (m_bHotkeysGrabbed && (!vk || IsExcludedFromGrab(vk))) {
        QLineEdit::keyPressEvent(event); // keeps its editing function
        return;
    }
    if (!m_bHotkeysGrabbed) {
        // Without the grab, the keys that leave a field keep doing so.
        const int key = event->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Return || key == Qt::Key_Enter
            || key == Qt::Key_Escape) {
            // An ignored key event goes on to the parent widget, so a dialog can act on Return or
            // Escape. Under the grab those two are recorded instead.
            event->ignore();
            return;
        }
    }
    // A modifier alone is no shortcut, and a key without a table row cannot be stored; both are
    // swallowed and the value stays. Past this point e is not null.
    if (!vk || vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) {
        event->accept();
        return;
    }
    unsigned mods = 0;
    if (event->modifiers() & Qt::ShiftModifier) mods |= HOTKEYF_SHIFT;
    if (event->modifiers() & Qt::ControlModifier) mods |= HOTKEYF_CONTROL;
    if (event->modifiers() & Qt::AltModifier) mods |= HOTKEYF_ALT;
    if (e->extended) mods |= HOTKEYF_EXT;
    // Ctrl+Delete gives the flags 0x02 | 0x08 = 0x0A and so the value 0x0A2E.
    SetHotKey((mods << 8) | vk);
    event->accept();
}

void CHotKeyCtrl2::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // The QPointer turns null if that widget is destroyed before the queued call runs, and with
    // this as the context the call is dropped when the field itself goes first. Queuing lets the
    // focus change finish before receivers act.
    QPointer<QWidget> focus = QApplication::focusWidget();
    QMetaObject::invokeMethod(
        this, [this, focus] { emit hotKeyKillFocus(focus.data()); }, Qt::QueuedConnection);
}

void CHotKeyCtrl2::hideEvent(QHideEvent* event)
{
    // A grab that outlives the field would keep the display's keys.
    ReleaseAllHotkeys();
    QLineEdit::hideEvent(event);
}
