#pragma once
// The start's wait for a configuration that is not there yet (a share mounted after login): the
// program's icon says what it waits for in its tip and its menu, whose Exit ends the wait. The file is
// looked for again every poll interval, for as long as the session lasts; nothing else is asked meanwhile.
#include "controls/CTrayIcon2.h"
#include "platform/ServiceRoot.h"

#include <QMenu>
#include <QObject>
#include <QString>

class QEventLoop;

class ConfigurationWait : public QObject
{
    Q_OBJECT
public:
    static constexpr unsigned IDS_TIP_WAITING = 5117; // %1 the program, %2 the configuration file
    static constexpr unsigned IDI_WAITING = 5108; // the icon of the program that is not ready
    static constexpr unsigned IDR_TRAY = 104;
    static constexpr unsigned ID_APP_EXIT = 57665;
    static constexpr unsigned WM_WAIT_TRAY = 0x8000 + 2;
    // Milliseconds between two looks for the file; an empty slot: two seconds.
    using Poll = platform::ServiceFunction<struct ConfigurationPollTag, int()>;

    ConfigurationWait(const QString& path, const QString& program);
    ~ConfigurationWait() override;

    // Shows the icon and waits: true once the file is there, false after Exit or when every event loop
    // of the program was asked to end (a signal).
    bool Wait();
    // What the tip and the menu's first item say.
    QString Text() const { return m_text; }
    QMenu& Menu() { return m_menu; }
    CTrayIcon2& TrayIcon() { return m_icon; }
    // As the menu's Exit.
    void Exit();

private:
    QString m_path;
    QString m_text;
    CTrayIcon2 m_icon;
    QMenu m_menu;
    QEventLoop* m_loop = nullptr;
    bool m_exit = false;
};
