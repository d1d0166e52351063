#pragma once
// Other programs' top-level windows on the X display: which there are, their titles and processes, bringing
// one to the front and asking one to close. Works on Qt's own X11 connection, or on a display a caller
// opened; without X11 (Wayland, offscreen) there is none and callers watch processes instead.
#include <QList>
#include <QString>

#include <optional>

struct _XDisplay;

class DesktopWindows
{
public:
    using WindowId = unsigned long;

    // Titles are read up to this many characters.
    static constexpr int kTitleChars = 400;

    // Works on display, which stays the caller's.
    explicit DesktopWindows(_XDisplay* display);
    DesktopWindows(const DesktopWindows&) = delete;
    DesktopWindows& operator=(const DesktopWindows&) = delete;

    // The one installed in the service root, else one on Qt's X11 connection; null without X11.
    static DesktopWindows* current();

    // The program windows: _NET_CLIENT_LIST where a window manager publishes it, else the root's mapped
    // children (a bare server has no manager).
    QList<WindowId> clientWindows() const;
    // _NET_WM_NAME, else WM_NAME; nullopt when the window is gone.
    std::optional<QString> title(WindowId window) const;
    // _NET_WM_PID; 0 when the window does not say.
    qint64 processId(WindowId window) const;
    bool exists(WindowId window) const;
    bool isViewable(WindowId window) const;
    // WM_TRANSIENT_FOR followed to its end: the program's main window of a dialog.
    WindowId topOwner(WindowId window) const;

    // The first viewable main window of a process, 0 when it shows none.
    WindowId findOfProcess(qint64 pid) const;
    // The first program window whose title holds text (case-sensitive), 0 when none.
    WindowId findTitled(const QString& text, QString* titleOut = nullptr) const;

    // _NET_ACTIVE_WINDOW where the manager supports it, else restacking to the top.
    bool raise(WindowId window) const;
    // Asks the program to close the window (WM_DELETE_WINDOW), so it asks its own questions first; false
    // when the window does not take the request.
    bool close(WindowId window) const;

private:
    unsigned long atom(const char* name) const;
    bool supported(unsigned long atom) const;
    // Without an error trap of its own: the caller holds one.
    std::optional<QString> readTitle(WindowId window) const;

    _XDisplay* m_display;
    unsigned long m_netWmName;
    unsigned long m_utf8;
};
