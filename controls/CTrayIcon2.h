#pragma once
// One icon in the notification area: its picture, its tip and the window and message that receive its
// clicks. The item is a StatusNotifierItem on the session bus when a watcher runs there (it comes back by
// itself when the notification host restarts); where the desktop has only the older tray, Qt's tray icon.
// Clicks reach the notification window queued as (message, icon id, mouse message).
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <memory>

namespace platform {
class ResourceModule;
class StatusNotifierItem;
} // namespace platform
class QSystemTrayIcon;

class CTrayIcon2 : public QObject
{
    Q_OBJECT
public:
    // Mouse messages of the callbacks.
    static constexpr unsigned WM_LBUTTONUP = 0x0202;
    static constexpr unsigned WM_LBUTTONDBLCLK = 0x0203;
    static constexpr unsigned WM_RBUTTONUP = 0x0205;
    static constexpr unsigned WM_MBUTTONUP = 0x0208;
    // Shell commands and flags, as the last call used them.
    enum Command { NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2, NIM_SETFOCUS = 3 };
    static constexpr unsigned NIF_MESSAGE = 0x1;
    static constexpr unsigned NIF_ICON = 0x2;
    static constexpr unsigned NIF_TIP = 0x4;
    static constexpr int kTipLength = 128;

    // Takes the tip from the string with the icon's id; shows nothing yet.
    explicit CTrayIcon2(unsigned id, QObject* parent = nullptr);
    ~CTrayIcon2() override;

    void SetNotificationWnd(QObject* window, unsigned callbackMessage);
    // The core: a null icon removes the icon; a null tip keeps the tip held.
    bool SetIcon(const QIcon& icon, const QString* tip);
    bool SetIcon(const QIcon& icon, const QString& tip) { return SetIcon(icon, &tip); }
    // The icon resource id of the language module (0 removes), with a tip or keeping the one held.
    bool SetIcon(unsigned resourceId, const QString* tip);
    // Takes the tip from the string with that id first.
    bool SetIcon(unsigned resourceId);
    // The icon with that resource id in the current language module at the icon's size (null: none), read
    // once: a state's icon is set again and again.
    QIcon ResourceIcon(unsigned resourceId);
    // A system icon by its Windows name ("IDI_INFORMATION", "IDI_WARNING", "IDI_ERROR", "IDI_QUESTION",
    // "IDI_APPLICATION"); false for no name or an unknown one.
    bool SetStandardIcon(const char* name, const QString* tip);
    // Changes the tip of the shown icon; does nothing (and keeps nothing) while none is shown.
    bool SetTip(const QString& tip);
    bool SetFocus();
    void SetImageSize(QSize size) { m_iconSize = size; }
    QSize GetImageSize() const { return m_iconSize; }
    QIcon GetHICON() const { return m_icon; }
    QObject* GetHWND() const { return m_window; }
    QString GetTip() const { return m_tip; }
    unsigned GetID() const { return m_id; }

    // Non-zero when wParam is this icon's id.
    virtual long OnTrayNotification(quintptr wParam, quintptr lParam);

    // What the last shell call carried (for diagnostics and tests).
    int lastCommand() const { return m_lastCommand; }
    unsigned lastFlags() const { return m_lastFlags; }
    int shellCalls() const { return m_shellCalls; }
    platform::StatusNotifierItem* statusNotifierItem() const { return m_item.get(); }

signals:
    // The callback message to the notification window: message, wParam the icon id, lParam the mouse message.
    void trayMessage(unsigned message, quintptr wParam, quintptr lParam);

private:
    bool shellNotify(Command command);
    void callback(unsigned mouseMessage);
    bool addItem();
    void dropItem();

    unsigned m_id;
    QIcon m_icon;
    QString m_tip;
    QPointer<QObject> m_window;
    unsigned m_callbackMessage = 0;
    QPointer<QObject> m_activeWindow;
    unsigned m_activeMessage = 0;
    QSize m_iconSize {16, 16};
    int m_lastCommand = -1;
    unsigned m_lastFlags = 0;
    int m_shellCalls = 0;
    std::unique_ptr<platform::StatusNotifierItem> m_item;
    std::unique_ptr<QSystemTrayIcon> m_sysTray;
    // The icons read so far, for this module and size.
    QHash<unsigned, QIcon> m_loaded;
    const platform::ResourceModule* m_loadedModule = nullptr;
    QSize m_loadedSize;
};
