#pragma once
// A field for keyboard shortcuts. Values keep the Windows hot-key form (virtual-key code in bits 0-7,
// HOTKEYF_ bits in 8-15), since stored shortcuts use it; the texts are made of the key names that
// QKeySequence gives. While the grab is in force (GrabAllHotkeys) every key of the display comes here, so
// combinations that other programs use can be typed too.
#include "controls/SubclassDlgItem.h"

#include <QLineEdit>
#include <QString>

#include <cstdint>
#include <memory>

struct _XDisplay;

class CHotKeyCtrl2 : public QLineEdit, public CSubclassWnd
{
    Q_OBJECT
public:
    using DWORD = std::uint32_t;
    using BYTE = std::uint8_t;

    static constexpr unsigned HOTKEYF_SHIFT = 0x01;
    static constexpr unsigned HOTKEYF_CONTROL = 0x02;
    static constexpr unsigned HOTKEYF_ALT = 0x04;
    static constexpr unsigned HOTKEYF_EXT = 0x08;
    // The number of the message posted to the parent on focus loss.
    static constexpr unsigned kKillFocusMessage = 0x0400 + 210;

    explicit CHotKeyCtrl2(QWidget* parent = nullptr);
    ~CHotKeyCtrl2() override;

    // Conversions between values and texts.
    static QString Hotkey2String(DWORD hotkey);
    static DWORD String2Hotkey(const QString& text);
    // The second form carries the value: "Ctrl + A [0577]".
    static QString Hotkey2String2(DWORD hotkey);
    static DWORD String2Hotkey2(const QString& text);

    // The keyboard's names of the modifier keys.
    static QString CtrlName();
    static QString AltName();
    static QString ShiftName();
    // The name of a virtual key (empty when unknown).
    static QString KeyName(BYTE vk);

    // Playing keys back into the display's input, as if the user pressed them.
    class KeyInjector
    {
    public:
        virtual ~KeyInjector() = default;
        virtual bool isDown(BYTE vk) = 0;
        virtual void send(BYTE vk, bool release, bool extended) = 0;
        virtual bool numLockOn() = 0;
    };
    // The injector of the X display the application runs on; null elsewhere.
    static KeyInjector* SystemInjector();
    // An injector into a given X display (XTest), e.g. one a test started.
    static std::unique_ptr<KeyInjector> MakeX11Injector(_XDisplay* display);
    static void ExecuteHotkey(DWORD hotkey);
    static void ExecuteHotkey(BYTE vk, BYTE modifiers);
    static void ExecuteHotkey(const QString& text);
    static void ExecuteHotkey2(const QString& text);
    static void ToggleCapsLock();
    // The same through a given injector.
    static void ExecuteHotkey(KeyInjector& injector, DWORD hotkey);
    static void ExecuteHotkey(KeyInjector& injector, BYTE vk, BYTE modifiers);
    static void ToggleCapsLock(KeyInjector& injector);

    void SetHotKey(DWORD hotkey);
    DWORD GetHotKey() const { return m_hotkey; }
    QString GetWindowText() const;
    void SetWindowText(const QString* text);
    void SetWindowText(const QString& text) { SetWindowText(&text); }
    QString GetWindowText2() const;
    void SetWindowText2(const QString* text);
    void SetWindowText2(const QString& text) { SetWindowText2(&text); }

    void GrabAllHotkeys();
    void ReleaseAllHotkeys();
    bool AreHotkeysGrabbed() const { return m_bHotkeysGrabbed; }
    // Keys that keep their own function while the grab is in force.
    static bool IsExcludedFromGrab(BYTE vk);

signals:
    // Focus loss (the message WM_USER+210 to the parent), queued; newFocus is the widget that has it now.
    void hotKeyKillFocus(QWidget* newFocus);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool m_bHotkeysGrabbed = false;
    DWORD m_hotkey = 0;
};
